#include "system/LargeBlocks.h"

#include <sys/mman.h>
#include <time.h>

#include <atomic>
#include <cstdint>

namespace LargeBlocks {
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
  if (length == 0) return nullptr;
  if (length <= SIZE_MAX - kHugePage) {
    // Over-reserve by one huge page, then give back the ends around the
    // aligned range: the mapping is exactly length bytes.
    const std::size_t span = length + kHugePage;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw != MAP_FAILED) {
      const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw);
      const std::uintptr_t aligned = (start + kHugePage - 1) & ~(std::uintptr_t(kHugePage) - 1);
      if (aligned > start) munmap(raw, aligned - start);
      const std::uintptr_t end = aligned + length;
      if (start + span > end) munmap(reinterpret_cast<void*>(end), start + span - end);
      return reinterpret_cast<void*>(aligned);
    }
  }
  // No room for the reservation: the bare length, wherever it fits.
  void* plain = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return plain == MAP_FAILED ? nullptr : plain;
}

void* MapHuge(std::size_t length) {
  void* block = Map(length);
  if (block && length >= kHugePage && !HugePagesSlowLately()) Advise(block, length, true);
  return block;
}

void Unmap(void* begin, std::size_t length) {
  if (begin && length) munmap(begin, length);
}

namespace {

// Marks the whole 2 MiB pages inside [begin, begin + bytes) with advice.
bool AdviseHugePagesInside(void* begin, std::size_t bytes, int advice) {
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(begin);
  const std::uintptr_t first = (start + kHugePage - 1) & ~(std::uintptr_t(kHugePage) - 1);
  const std::uintptr_t last = (start + bytes) & ~(std::uintptr_t(kHugePage) - 1);
  return first < last && madvise(reinterpret_cast<void*>(first), last - first, advice) == 0;
}

}  // namespace

bool PreferHugePagesInside(void* begin, std::size_t bytes) {
  if (bytes < 8 * kHugePage || HugePagesSlowLately()) return false;
  return AdviseHugePagesInside(begin, bytes, MADV_HUGEPAGE);
}

void AvoidHugePagesInside(void* begin, std::size_t bytes) {
  if (bytes >= 8 * kHugePage) AdviseHugePagesInside(begin, bytes, MADV_NOHUGEPAGE);
}

void ReleasePages(const void* begin, const void* end) {
  const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(begin) + kPage - 1) & ~(std::uintptr_t(kPage) - 1);
  const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(end) & ~(std::uintptr_t(kPage) - 1);
  if (first < last) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

void FaultInForWriting(char* begin, char* end) {
  for (char* p = begin; p < end; p += kPage - (reinterpret_cast<std::uintptr_t>(p) & (kPage - 1))) {
    *static_cast<volatile char*>(p) = 0;
  }
}

bool Advise(void* begin, std::size_t length, bool hugePages) {
  return madvise(begin, length, hugePages ? MADV_HUGEPAGE : MADV_NOHUGEPAGE) == 0;
}

bool WantsHugePages(PagePlan plan) { return plan != PagePlan::Small; }

FaultWatch::FaultWatch(PagePlan plan, bool hugePages)
    : _huge(hugePages),
      _slowNanoseconds(plan == PagePlan::Switched ? -1 : plan == PagePlan::Huge ? INT64_MAX : kSlowNanoseconds),
      _slowFaults(plan == PagePlan::Switched ? 1 : kSlowFaults) {}

bool FaultWatch::Provide(char* begin, char* end) {
  for (char* p = begin; p < end && Huge();) {
    const std::int64_t took = TimedFault(p);
    const int faults = _faults.fetch_add(1, std::memory_order_relaxed) + 1;
    if (took > _slowNanoseconds) {
      // The first worker to see enough slow faults, and more than half of
      // all so far slow, turns the rest to small pages.
      const int slow = _slow.fetch_add(1, std::memory_order_relaxed) + 1;
      if (slow >= _slowFaults && 2 * slow > faults && _huge.exchange(false, std::memory_order_relaxed)) {
        _faultsAtSwitch.store(_faults.load(std::memory_order_relaxed), std::memory_order_relaxed);
        if (_slowNanoseconds == kSlowNanoseconds) NoteSlowHugePages();
        return true;
      }
    }
    // On to the next 2 MiB boundary.
    p += kHugePage - (reinterpret_cast<std::uintptr_t>(p) & (kHugePage - 1));
  }
  return false;
}

}  // namespace LargeBlocks
