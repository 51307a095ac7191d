#include "obj/OBJPages.h"

#include <sys/mman.h>
#include <time.h>

#include <atomic>
#include <cstdint>

namespace WavefrontOBJ {
namespace Pages {
namespace {

std::int64_t ThreadNanoseconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

std::int64_t MonotonicSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec);
}

// When a huge fault was last slow (monotonic seconds), or very long ago.
std::atomic<std::int64_t> sSlowAt{INT64_MIN / 2};

// Writes a zero over the zero at p and gives the thread CPU time it took.
std::int64_t TimedFault(char* p) {
  const std::int64_t start = ThreadNanoseconds();
  *static_cast<volatile char*>(p) = 0;
  return ThreadNanoseconds() - start;
}

}  // namespace

bool HugePagesSlowLately() {
  return MonotonicSeconds() - sSlowAt.load(std::memory_order_relaxed) < kSlowMemorySeconds;
}

void NoteSlowHugePages() { sSlowAt.store(MonotonicSeconds(), std::memory_order_relaxed); }

void FaultInBlock(char* begin, std::size_t length) {
  if (TimedFault(begin) <= FaultWatch::kSlowNanoseconds) return;
  NoteSlowHugePages();
  if (length > kHugePage) Advise(begin + kHugePage, length - kHugePage, false);
}

std::size_t Rounded(std::size_t bytes) {
  const std::size_t rounded = (bytes + kPage - 1) & ~(kPage - 1);
  return rounded < bytes ? 0 : rounded;
}

void* Map(std::size_t length) {
  if (length == 0 || length > SIZE_MAX - kHugePage) return nullptr;
  // Over-reserve by one huge page, then give back the ends around the
  // aligned range: the mapping is exactly length bytes.
  const std::size_t span = length + kHugePage;
  void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~(std::uintptr_t(kHugePage) - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const std::uintptr_t end = aligned + length;
  if (start + span > end) munmap(reinterpret_cast<void*>(end), start + span - end);
  return reinterpret_cast<void*>(aligned);
}

bool Advise(void* begin, std::size_t length, bool hugePages) {
  return madvise(begin, length, hugePages ? MADV_HUGEPAGE : MADV_NOHUGEPAGE) == 0;
}

bool WantsHugePages(Plan plan) { return plan != Plan::Small; }

FaultWatch::FaultWatch(Plan plan, bool hugePages)
    : _huge(hugePages),
      _slowNanoseconds(plan == Plan::Switched ? -1 : plan == Plan::Huge ? INT64_MAX : kSlowNanoseconds),
      _slowFaults(plan == Plan::Switched ? 1 : kSlowFaults) {}

bool FaultWatch::Provide(char* begin, char* end) {
  for (char* p = begin; p < end && Huge();) {
    const std::int64_t took = TimedFault(p);
    const int faults = _faults.fetch_add(1, std::memory_order_relaxed) + 1;
    if (took > _slowNanoseconds) {
      // The first worker to see enough slow faults, and more than half of
      // all so far slow, turns the rest to small pages.
      const int slow = _slow.fetch_add(1, std::memory_order_relaxed) + 1;
      if (slow >= _slowFaults && 2 * slow > faults && _huge.exchange(false, std::memory_order_relaxed)) {
        if (_slowNanoseconds == kSlowNanoseconds) NoteSlowHugePages();
        return true;
      }
    }
    // On to the next 2 MiB boundary.
    p += kHugePage - (reinterpret_cast<std::uintptr_t>(p) & (kHugePage - 1));
  }
  return false;
}

}  // namespace Pages
}  // namespace WavefrontOBJ
