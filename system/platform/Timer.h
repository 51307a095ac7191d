#pragma once
// Stand-in for the platform's microsecond timer.
#include <cstdint>

namespace Platform {

// Microseconds since an arbitrary start (a monotonic clock, never goes back).
std::uint64_t Microseconds() noexcept;

}  // namespace Platform
