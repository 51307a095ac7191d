#pragma once
// Worker threads inside one call: started, given their work and joined
// before the call returns, so that the library keeps no thread between
// calls. How many a call may use is OBJReadThreads (HARLUNE_THREADS, in
// obj/OBJReadText.h).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace WavefrontOBJ {

// Runs work on the calling thread and on up to threads - 1 others with small
// stacks (address space is scarce in a 32-bit process), and joins them all
// before it returns. A thread that cannot be started leaves its share to the
// others. work must not throw.
void RunOnThreads(unsigned threads, const std::function<void()>& work);

// Calls task(i) for every chunk index below count, the chunks shared out
// among up to threads threads (the calling thread alone for one chunk).
template <typename Task>
void ForEachChunk(unsigned threads, std::size_t count, Task task) {
  std::atomic<std::size_t> next{0};
  RunOnThreads(threads < count ? threads : static_cast<unsigned>(count), [&] {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) task(i);
  });
}

// How a call shares out n items: chunks of chunkItems items (the last one
// shorter), on at most threads threads. Starting a thread costs tens of
// microseconds, so the chunks are large enough to pay for one.
struct OBJWorkShare {
  unsigned threads;
  std::uint32_t chunkItems;

  std::uint32_t Chunks(std::uint32_t n) const {
    const std::uint32_t size = chunkItems ? chunkItems : 1;
    return n / size + (n % size != 0);
  }
  // Threads for n items: 1 when they make one chunk.
  unsigned ThreadsFor(std::uint32_t n) const {
    const std::uint32_t chunks = Chunks(n);
    return threads < 2 || chunks < 2 ? 1 : threads < chunks ? threads : chunks;
  }
};

// Calls task(chunk, first, end) for every chunk of n items, with the chunk's
// number and its items first to end - 1, chunks shared out as share says.
template <typename Task>
void ForEachItemChunk(const OBJWorkShare& share, std::uint32_t n, Task task) {
  const std::uint32_t size = share.chunkItems ? share.chunkItems : 1;
  ForEachChunk(share.ThreadsFor(n), share.Chunks(n), [&](std::size_t i) {
    const std::uint32_t first = static_cast<std::uint32_t>(i) * size;
    task(static_cast<std::uint32_t>(i), first, n - first < size ? n : first + size);
  });
}

}  // namespace WavefrontOBJ
