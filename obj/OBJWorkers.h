#pragma once
// How the link build and the mask and crease transfers share out their
// faces among the worker threads of the system layer (system/Workers.h),
// which follow HARLUNE_THREADS (Sys_WorkerThreads).
#include <cstdint>

#include "../system/Workers.h"

namespace WavefrontOBJ {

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
  Sys_ForEachChunk(share.ThreadsFor(n), share.Chunks(n), [&](std::size_t i) {
    const std::uint32_t first = static_cast<std::uint32_t>(i) * size;
    task(static_cast<std::uint32_t>(i), first, n - first < size ? n : first + size);
  });
}

}  // namespace WavefrontOBJ
