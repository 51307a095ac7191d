// The PSD loaders' worker threads (see PSDWorkers.h): how many a load
// uses, what each has of its own, and the bands claimed one by one by
// whichever threads run.
#include "image/PSDWorkers.h"

#include <atomic>
#include <cstdint>

#include "image/PSDBands.h"
#include "system/Workers.h"

namespace PSD {

namespace {

// Encoded bytes of all planes a band of rows holds at most (but one row,
// whatever its size): what a worker reads from a file at a time.
constexpr std::int64_t kBandBytes = 512 * 1024;
// Decoded image bytes that make one more worker worth its start.
constexpr std::int64_t kImageBytesPerThread = 1 << 20;
constexpr unsigned kMaxWorkers = 16;

// The threads a load of imageBytes in bandCount bands uses.
unsigned WorkerCount(const LoadOptions& options, std::int64_t imageBytes, std::int64_t bandCount) {
  std::int64_t n = options.threads;
  if (n == 0) {
    n = Sys_WorkerThreads();
    const std::int64_t worth = imageBytes / kImageBytesPerThread;
    if (worth < n) n = worth;
  }
  if (n > bandCount) n = bandCount;
  if (n > kMaxWorkers) n = kMaxWorkers;
  return n < 1 ? 1u : static_cast<unsigned>(n);
}

// Decodes bands until none is left or one has failed.
void Work(const Decoder& decoder, Worker& worker, std::atomic<std::int64_t>& next, std::atomic<bool>& failed) {
  for (;;) {
    const std::int64_t b = next.fetch_add(1);
    if (b >= decoder.bandCount() || failed.load()) return;
    if (!decoder.DecodeBand(worker, decoder.band(b))) {
      failed.store(true);
      return;
    }
  }
}

}  // namespace

bool Decode(ABitMap& image, const Plane* const planes[4], const Source& source, const LoadOptions& options) {
  Decoder decoder(image, planes, source);
  if (!decoder.Plan(options.bandBytes > 0 ? options.bandBytes : kBandBytes)) return false;
  const std::int64_t imageBytes = std::int64_t{image.width} * image.height * 4;
  const unsigned wanted = WorkerCount(options, imageBytes, decoder.bandCount());
  // The workers' buffers are made here, on the calling thread (the
  // allocator is not shared between threads); a worker that cannot have
  // them is left out.
  Worker workers[kMaxWorkers];
  unsigned count = 0;
  while (count < wanted && decoder.Prepare(workers[count])) ++count;
  if (count == 0) return false;
  // Each thread takes a worker of its own, and the bands are claimed one by
  // one: those a thread that could not start would have taken are decoded
  // by the threads that did, down to the calling thread alone.
  std::atomic<unsigned> nextWorker{0};
  std::atomic<std::int64_t> next{0};
  std::atomic<bool> failed{false};
  Sys_RunOnThreads(count, [&](const Sys_Crew&) { Work(decoder, workers[nextWorker.fetch_add(1)], next, failed); });
  return !failed.load();
}

}  // namespace PSD
