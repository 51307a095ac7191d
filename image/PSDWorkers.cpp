// The PSD loaders' worker threads (see PSDWorkers.h): how many a load
// uses, what each has of its own, and the bands claimed one by one by
// whichever threads run.
#include "image/PSDWorkers.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "image/PSDBands.h"
#include "system/LargeBlocks.h"
#include "system/Workers.h"

namespace PSD {

namespace {

// Encoded bytes of all planes a band of rows holds at most (but one row,
// whatever its size): what a worker reads from a file at a time.
constexpr std::int64_t kBandBytes = static_cast<std::int64_t>(Sys_ThreadedFrom(512 * 1024));
// Decoded image bytes that make one more worker worth its start.
constexpr std::int64_t kImageBytesPerThread = static_cast<std::int64_t>(Sys_ThreadedFrom(1 << 20));
constexpr unsigned kMaxWorkers = 16;

// The threads a load of imageBytes in bandCount bands asks for.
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

// What the threads of one decode share.
struct Shared {
  const Decoder& decoder;
  ABitMap& image;
  std::size_t imageBytes;
  LargeBlocks::FaultWatch pages;  // over the pixels, which the workers write first
  std::atomic<std::int64_t> next{0};
  std::atomic<bool> failed{false};
};

// Decodes bands until none is left or one has failed.
void Work(Shared& shared, Worker& worker) {
  auto* const pixels = static_cast<char*>(shared.image.pixels);
  const std::int64_t rowBytes = std::int64_t{shared.image.width} * 4;
  for (;;) {
    const std::int64_t b = shared.next.fetch_add(1);
    if (b >= shared.decoder.bandCount() || shared.failed.load()) return;
    const Band& band = shared.decoder.band(b);
    if (shared.pages.Provide(pixels + band.y0 * rowBytes, pixels + band.y1 * rowBytes)) {
      LargeBlocks::AvoidHugePagesInside(pixels, shared.imageBytes);
    }
    if (!shared.decoder.DecodeBand(worker, band)) {
      shared.failed.store(true);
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
  // A large image on huge pages while they come fast: a few hundred faults
  // instead of one per 4 KiB page, and as fast to unmap.
  const auto bytes = static_cast<std::size_t>(imageBytes);
  Shared shared{decoder, image, bytes,
                LargeBlocks::FaultWatch(LargeBlocks::PagePlan::Chosen, LargeBlocks::PreferHugePagesInside(image.pixels, bytes))};
  // Each thread takes a worker of its own, and the bands are claimed one by
  // one: those a thread that could not start would have taken are decoded
  // by the threads that did, down to the calling thread alone.
  std::atomic<unsigned> nextWorker{0};
  Sys_RunOnThreads(count, [&](const Sys_Crew&) { Work(shared, workers[nextWorker.fetch_add(1)]); });
  return !shared.failed.load();
}

}  // namespace PSD
