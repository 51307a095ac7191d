#include "tests/fault/FailingAllocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Atomic: the parallel reader allocates on several threads at once, and
// exactly one allocation is to fail.
std::atomic<bool> sArmed{false};
std::atomic<std::uint64_t> sLeft{0};  // allocations to let through before the failing one
std::atomic<bool> sReached{false};

// Null when this is the allocation chosen to fail.
void* Allocate(std::size_t size) noexcept {
  if (sArmed.load()) {
    std::uint64_t left = sLeft.load();
    for (;;) {
      if (left == 0) {
        if (sArmed.exchange(false)) {
          sReached = true;
          return nullptr;
        }
        break;
      }
      if (sLeft.compare_exchange_weak(left, left - 1)) break;
    }
  }
  return std::malloc(size ? size : 1);
}

void* AllocateOrThrow(std::size_t size) {
  void* p = Allocate(size);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

namespace FaultTest {

void FailAllocation(std::uint64_t n) {
  sLeft = n;
  sReached = false;
  sArmed = true;
}

bool StopFailing() {
  sArmed = false;
  return sReached;
}

}  // namespace FaultTest

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
