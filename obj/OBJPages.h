#pragma once
// The kernel's pages behind the large blocks (the face blocks): mappings on
// 2 MiB boundaries, the huge-page advice, and the watch that a parallel read
// keeps on how fast huge pages come.
//
// Handing out a gigabyte of face records in 4 KiB pages costs a quarter of a
// million page faults, and as much again to unmap them; in 2 MiB pages it is
// a few hundred. But a huge page needs a whole free 2 MiB of memory, and that
// can be slow to come by: memory that lay free for a while may have been
// handed back to a virtual machine's host (which must then provide and clear
// it again, 4 KiB at a time, inside the fault), or be fragmented so that the
// kernel compacts it first. Small pages are then served from memory in use
// nearby. So the parallel read starts on huge pages, times each huge fault
// (thread CPU time, which waiting for a core does not inflate), and turns the
// rest of its blocks to small pages once huge ones come slowly.
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace WavefrontOBJ {
namespace Pages {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kHugePage = std::size_t(2) << 20;

// bytes rounded up to whole pages (0 when that overflows).
std::size_t Rounded(std::size_t bytes);

// length bytes (whole pages) of zero-filled memory starting on a 2 MiB
// boundary, or null; freed with munmap, in whole pages, in any pieces.
void* Map(std::size_t length);

// Marks [begin, begin + length) for huge pages (hugePages) or against them;
// false when the kernel refuses (no transparent huge pages), which leaves the
// pages as the system gives them.
bool Advise(void* begin, std::size_t length, bool hugePages);

// Whether a huge fault in this process was slow in the last kSlowMemory
// seconds (FaultWatch, FaultInBlock): the large blocks of a growing array
// are then left on small pages from the start. A parallel read decides
// afresh each time: its own huge faults tell, and only a read on huge pages
// leaves memory that gives them fast to the next one.
constexpr int kSlowMemorySeconds = 10;
bool HugePagesSlowLately();
void NoteSlowHugePages();

// For a block just mapped and advised for huge pages, of which the caller
// alone writes: faults in its first page (a zero written over the zero at
// begin) and, when that huge fault is slow, advises the rest of the block
// (past the first 2 MiB) against huge pages and notes it.
void FaultInBlock(char* begin, std::size_t length);

// How a parallel read provides its face records' pages.
enum class Plan {
  Chosen,    // huge pages while they come fast, then small ones
  Small,     // the system's default pages, never advised
  Huge,      // huge pages throughout
  Switched,  // huge pages until the first huge fault, then small ones (tests)
};

// Whether a read that provides its pages by plan asks for huge pages (all
// but Small).
bool WantsHugePages(Plan plan);

// Shared by the workers of one read. Before a worker writes records of its
// own at [begin, end), Provide faults in the pages that range starts in
// each 2 MiB of it (a write of a zero where a zero already is, inside the
// worker's own records, so no other worker's bytes are touched) while huge
// pages are in use, timing each fault.
class FaultWatch {
 public:
  // hugePages: the blocks were advised for huge pages (WantsHugePages, and
  // the kernel did not refuse).
  FaultWatch(Plan plan, bool hugePages);
  FaultWatch(const FaultWatch&) = delete;
  FaultWatch& operator=(const FaultWatch&) = delete;

  // True for exactly one call, the one after which huge pages are no longer
  // wanted: its caller advises the remaining blocks against them.
  bool Provide(char* begin, char* end);
  bool Huge() const { return _huge.load(std::memory_order_relaxed); }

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
  std::int64_t _slowNanoseconds;
  int _slowFaults;
};

}  // namespace Pages
}  // namespace WavefrontOBJ
