#pragma once
// Fault injection for the tests of this executable: the global operator new
// and delete are replaced by ones that go to malloc and free, and that can
// be told to fail one chosen allocation, as a program out of memory would.
#include <cstdint>

namespace FaultTest {

// The allocation n from now on (0: the next) fails: std::bad_alloc, or null
// for the nothrow forms. Every other allocation succeeds.
void FailAllocation(std::uint64_t n);
// No allocation fails any more. Returns whether the chosen one was reached.
bool StopFailing();

}  // namespace FaultTest
