#pragma once
// Worker threads inside one call. A call that shares its work out starts
// them, gives them their work and joins them all before it returns, so the
// library keeps no thread between calls.
//
// The library is a guest in the host's process: a thread it asks for may be
// refused (a process or cgroup limit, a crowded 32-bit address space), so
// every piece of work must be claimable by whichever threads did start, down
// to the calling thread alone, and the result must not depend on how many
// did. Workers start with every signal blocked, so the host's handlers only
// ever run on the host's own threads. Internal to the library.
#include <atomic>
#include <cstddef>
#include <functional>
#include <vector>

// The worker threads a call may use, the calling thread included: the least
// of HARLUNE_THREADS (a number from 1 on; unset, 0 or unreadable means no
// limit of its own), the CPUs the process may run on (sched_getaffinity),
// the cgroup's CPU quota (cpu.max, rounded up) and 16. With 1, every call
// works on the calling thread alone.
unsigned Sys_WorkerThreads();

// A work size (bytes, faces, pixels: the caller's unit) from which a call
// shares its work out among threads, or a share's size. The race-check
// build (HARLUNE_SMALL_THRESHOLDS) makes every such size small, so that the
// tests' small inputs take the threaded paths under the race detector; no
// other build, and nothing at run time, changes one.
constexpr std::size_t Sys_ThreadedFrom(std::size_t size) {
#if defined(HARLUNE_SMALL_THRESHOLDS) && HARLUNE_SMALL_THRESHOLDS
  return size / 4096 + 1;
#else
  return size;
#endif
}

// The CPUs a cgroup v2 cpu.max text ("QUOTA PERIOD", or "max PERIOD")
// allows, rounded up; 0 for no limit or a text that cannot be read.
unsigned Sys_CpuQuotaThreads(const char* cpuMax);

// What a share of the work knows of the threads running it.
class Sys_Crew {
 public:
  // This share runs on the calling thread. The calling thread starts its
  // share only once every other thread has been started or refused.
  bool OnCaller() const { return _onCaller; }
  // The threads running the work, the calling thread included: final on the
  // calling thread; on a worker it may still grow while threads start.
  unsigned Size() const { return _size->load(std::memory_order_acquire); }

 private:
  friend unsigned Sys_RunOnThreads(unsigned, const std::function<void(const Sys_Crew&)>&);
  Sys_Crew(bool onCaller, const std::atomic<unsigned>* size) : _onCaller(onCaller), _size(size) {}
  bool _onCaller;
  const std::atomic<unsigned>* _size;
};

// Runs work on up to threads - 1 new threads and then on the calling thread,
// joins them all and returns how many ran it (1 to threads). A thread that
// cannot be started leaves its share to the others, so work must share
// itself out (Sys_ForEachChunk does), and nothing may wait for a share that
// only a worker would do. work should not throw; if the calling thread's
// share throws, the workers are joined before the exception goes on.
//
// The stacks are small (address space is scarce in a 32-bit process) and
// the call's own, unmapped after the join: stacks of the C library's making
// stay cached in the process, and a call on threads would leave less
// address space to the next call than one on a single thread.
unsigned Sys_RunOnThreads(unsigned threads, const std::function<void(const Sys_Crew&)>& work);

// Calls task(i) for every index below count, the indices shared out among
// at most threads threads (the calling thread alone for one index).
template <typename Task>
void Sys_ForEachChunk(unsigned threads, std::size_t count, Task task) {
  std::atomic<std::size_t> next{0};
  Sys_RunOnThreads(threads < count ? threads : static_cast<unsigned>(count), [&](const Sys_Crew&) {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) task(i);
  });
}

// Phase after phase on one set of threads, started once: phase p calls
// task(p, i) for every index i below counts[p], shared out among at most
// threads threads, and no index of phase p + 1 starts before every index of
// phase p is done. task must not throw.
void Sys_ForEachChunkInPhases(unsigned threads, const std::vector<std::size_t>& counts,
                              const std::function<void(std::size_t phase, std::size_t i)>& task);
