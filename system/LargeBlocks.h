#pragma once
// Large blocks of memory straight from the kernel, and the one rule for
// their pages, for every part of the library that holds tens of megabytes:
// the model's face records, the vertex-to-face links, a file's bytes in the
// parallel read, an export's text and a loaded image. Internal to the
// library.
//
// Handing out a gigabyte in 4 KiB pages costs a quarter of a million page
// faults, and as much again to unmap them; in 2 MiB pages it is a few
// hundred. But a huge page needs a whole free 2 MiB of memory, and that can
// be slow to come by: memory that lay free for a while may have been handed
// back to a virtual machine's host (which must then provide and clear it
// again, 4 KiB at a time, inside the fault), or be fragmented so that the
// kernel compacts it first. Small pages are then served from memory in use
// nearby. So huge pages are asked for only while they come fast: a huge
// fault that takes more than a millisecond of thread CPU time is slow, and
// once one was slow, the process keeps to small pages for kSlowMemorySeconds.
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace LargeBlocks {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kHugePage = std::size_t(2) << 20;

// bytes rounded up to whole pages (0 when that overflows).
std::size_t Rounded(std::size_t bytes);

// length bytes (whole pages) of zero-filled memory, or null; freed with
// Unmap, in whole pages, in any pieces. It starts on a 2 MiB boundary when
// the address space has room for length + 2 MiB, else wherever length alone
// fits (a crowded 32-bit process): the alignment only makes huge pages
// whole, so a block that fits is never refused for it.
void* Map(std::size_t length);

// As Map, marked for huge pages unless they were slow lately (and only from
// kHugePage on: a smaller block would not fill one).
void* MapHuge(std::size_t length);

// Gives back [begin, begin + length) (whole pages) of a Map.
void Unmap(void* begin, std::size_t length);

// Marks [begin, begin + length) (whole pages) for huge pages (hugePages) or
// against them; false when the kernel refuses (no transparent huge pages),
// which leaves the pages as the system gives them.
bool Advise(void* begin, std::size_t length, bool hugePages);

// Marks the whole 2 MiB pages inside [begin, begin + bytes), memory of any
// origin, for huge pages unless they were slow lately; blocks under
// 16 MiB are left as they are. For buffers that callers free as they
// allocated them. True when the pages were marked: writers on several
// threads then provide them through a FaultWatch.
bool PreferHugePagesInside(void* begin, std::size_t bytes);
// Marks the pages PreferHugePagesInside(begin, bytes) marked against huge
// pages, for a FaultWatch that turned to small ones.
void AvoidHugePagesInside(void* begin, std::size_t bytes);

// Hands the whole pages inside [begin, end) back to the kernel: they read
// as zeros afterwards, and the memory counts no longer.
void ReleasePages(const void* begin, const void* end);

// Faults in for writing the pages that [begin, end) lies on, fresh memory of
// which the caller alone writes that range: a zero stored over the zero at
// begin and at the first byte of each later page. Memory that is first read
// and then written takes two faults a page (the shared zero page, then its
// copy, which every other thread's TLB must forget); written first, one.
void FaultInForWriting(char* begin, char* end);

// Whether a huge fault in this process was slow in the last
// kSlowMemorySeconds seconds: large blocks are then left on small pages
// from the start.
constexpr int kSlowMemorySeconds = 10;
bool HugePagesSlowLately();
void NoteSlowHugePages();

// For a block just mapped and advised for huge pages, of which the caller
// alone writes: faults in its first page (a zero written over the zero at
// begin) and, when that huge fault is slow, advises the rest of the block
// (past the first 2 MiB) against huge pages and notes it.
void FaultInBlock(char* begin, std::size_t length);

// How the writers of one large block, on several threads, get its pages.
enum class PagePlan {
  Chosen,    // huge pages while they come fast, then small ones
  Small,     // the system's default pages, never advised
  Huge,      // huge pages throughout
  Switched,  // huge pages until the first huge fault, then small ones (tests)
};

// Whether a block provided by plan asks for huge pages (all but Small).
bool WantsHugePages(PagePlan plan);

// Shared by the writers of one block. Before a writer writes bytes of its
// own at [begin, end), Provide faults in the pages that range starts in
// each 2 MiB of it (a write of a zero where a zero already is, inside the
// writer's own bytes, so no other writer's bytes are touched) while huge
// pages are in use, timing each fault.
class FaultWatch {
 public:
  // hugePages: the block was advised for huge pages (WantsHugePages, and
  // the kernel did not refuse).
  FaultWatch(PagePlan plan, bool hugePages);
  FaultWatch(const FaultWatch&) = delete;
  FaultWatch& operator=(const FaultWatch&) = delete;

  // True for exactly one call, the one after which huge pages are no longer
  // wanted: its caller advises the rest of the block against them. After
  // that, Provide faults in nothing.
  bool Provide(char* begin, char* end);
  bool Huge() const { return _huge.load(std::memory_order_relaxed); }

  // For tests: the faults Provide has taken, and how many of them were
  // counted when huge pages were given up (-1 while they are not). A writer
  // whose fault was under way then takes no other, so the difference stays
  // below the number of writers.
  int Faults() const { return _faults.load(std::memory_order_relaxed); }
  int FaultsAtSwitch() const { return _faultsAtSwitch.load(std::memory_order_relaxed); }

  // A huge fault that takes more CPU time than this is slow: 512 small
  // faults cost about as much.
  static constexpr std::int64_t kSlowNanoseconds = 1000000;
  // Slow huge faults after which the rest goes on small pages, if they are
  // also more than half of all (one or two may be accidents).
  static constexpr int kSlowFaults = 3;

 private:
  std::atomic<bool> _huge;
  std::atomic<int> _faults{0};
  std::atomic<int> _slow{0};
  std::atomic<int> _faultsAtSwitch{-1};
  std::int64_t _slowNanoseconds;
  int _slowFaults;
};

}  // namespace LargeBlocks
