/*
 * Folds the monotonic clock's seconds and nanoseconds into one count of whole microseconds,
 * rounded down.
 */
#include "system/platform/Timer.h"

#include <time.h>

namespace Platform {

std::uint64_t Microseconds() noexcept {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

}  // namespace Platform
