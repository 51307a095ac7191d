#pragma once
// Worker threads inside one call: the parallel reader and the writer share
// them out through these and join them all before they return, so no thread
// outlives the call. How many to use is OBJReadThreads (OBJReadText.h).
#include <atomic>
#include <cstddef>
#include <functional>
#include <vector>

namespace WavefrontOBJ {

// Runs work on the calling thread and on up to threads - 1 others with small
// stacks (address space is scarce in a 32-bit process), and joins them. A
// thread that cannot be started leaves its share to the others.
void RunOnThreads(unsigned threads, const std::function<void()>& work);

// Calls task(i) for every index below count, the indices shared out among
// at most threads threads.
template <typename Task>
void ForEachChunk(unsigned threads, std::size_t count, Task task) {
  std::atomic<std::size_t> next{0};
  RunOnThreads(threads < count ? threads : static_cast<unsigned>(count), [&] {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) task(i);
  });
}

// Phase after phase on one set of threads (started once): phase p calls
// task(p, i) for every index i below counts[p], shared out among at most
// threads threads, and no index of phase p + 1 starts before every index of
// phase p is done. task must not throw.
void ForEachChunkInPhases(unsigned threads, const std::vector<std::size_t>& counts,
                          const std::function<void(std::size_t phase, std::size_t i)>& task);

}  // namespace WavefrontOBJ
