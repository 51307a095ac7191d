#pragma once
// Worker threads inside one call. A call that shares its work out starts
// them, gives them their work and joins them all before it returns, so the
// library keeps no thread between calls. Internal to the library.
#include <atomic>
#include <cstddef>
#include <functional>

// The worker threads a call may use: HARLUNE_THREADS when it is a number
// from 1 on, otherwise (unset, 0 or unreadable) the machine's cores; at most
// 16. With 1, every call works on the calling thread alone.
unsigned Sys_WorkerThreads();

// Runs work on the calling thread and on up to threads - 1 others, and joins
// them. A thread that cannot be started leaves its share to the others, so
// work must share itself out (Sys_ForEachChunk does). work must not throw.
// The stacks are small (address space is scarce in a 32-bit process) and
// the call's own, unmapped after the join: stacks of the C library's making
// stay cached in the process, and a call on threads would leave less
// address space to the next call than one on a single thread.
void Sys_RunOnThreads(unsigned threads, const std::function<void()>& work);

// Calls task(i) for every index below count, the indices shared out among
// at most threads threads (the calling thread alone for one index).
template <typename Task>
void Sys_ForEachChunk(unsigned threads, std::size_t count, Task task) {
  std::atomic<std::size_t> next{0};
  Sys_RunOnThreads(threads < count ? threads : static_cast<unsigned>(count), [&] {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) task(i);
  });
}
