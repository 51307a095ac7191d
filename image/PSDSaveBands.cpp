// The PSD writers' work on worker threads (see PSDSave.h): planes gathered
// in bands of rows by any number of threads, and bands written in order by
// the calling thread while the other threads gather the next ones.
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "image/PSDFile.h"
#include "image/PSDSave.h"
#include "system/LargeBlocks.h"
#include "system/Workers.h"

namespace PSD {

namespace {

// Bytes of planes a band holds: what a thread gathers at a time, and in
// four pieces what a flat save writes at a time (smaller pieces write
// slower).
constexpr std::int64_t kBandBytes = static_cast<std::int64_t>(Sys_ThreadedFrom(std::size_t(4) << 20));
// Bytes of planes that make one more thread worth its start.
constexpr std::int64_t kBytesPerThread = static_cast<std::int64_t>(Sys_ThreadedFrom(std::size_t(4) << 20));
constexpr unsigned kMaxThreads = 16;
// The threads of a save whose calling thread writes: its writes are the
// floor, two threads gathering keep ahead of them, and more would only take
// memory bandwidth from them.
constexpr unsigned kMaxWritingThreads = 3;

// The threads asked for bytes of planes in count pieces, at most most by
// the library's rule.
unsigned Threads(const SaveOptions& options, std::int64_t bytes, std::int64_t count, unsigned most) {
  std::int64_t n = options.threads;
  if (n == 0) {
    n = Sys_WorkerThreads();
    if (n > most) n = most;
    if (bytes / kBytesPerThread < n) n = bytes / kBytesPerThread;
  }
  if (n > count) n = count;
  if (n > kMaxThreads) n = kMaxThreads;
  return n < 1 ? 1u : static_cast<unsigned>(n);
}

// Bands gathered ahead of the writer into a ring of slots, one band a
// slot. A band is gathered by the thread that claims it, and the writer
// claims the band it is to write next when no thread has, so that the
// writing thread alone finishes the save. A worker claims a band only once
// its slot is free (the band a ring before it written) and then never
// waits; the writer waits only for bands claimed, which their threads are
// gathering.
class Pipeline {
 public:
  using Gather = std::function<void(std::int64_t, char*)>;
  using Write = std::function<bool(std::int64_t, const char*)>;
  static constexpr unsigned kMaxSlots = kMaxThreads + 2;

  // storage: slots x bandBytes bytes (storageBytes in whole pages) from
  // LargeBlocks::Map, advised for huge pages when hugePages.
  Pipeline(std::int64_t bands, std::int64_t bandBytes, unsigned slots, char* storage, std::size_t storageBytes,
           bool hugePages, const Gather& gather, const Write& write)
      : bands_(bands),
        bandBytes_(bandBytes),
        slots_(slots),
        storage_(storage),
        storageBytes_(storageBytes),
        pages_(LargeBlocks::PagePlan::Chosen, hugePages),
        gather_(gather),
        write_(write) {
    for (std::int64_t& band : ready_) band = -1;
  }

  // The calling thread's share: every band in order. False when a write
  // failed.
  bool WriteAll() {
    bool written = true;
    for (std::int64_t b = 0; written && b < bands_; ++b) {
      if (ClaimFirst(b)) {
        GatherBand(b);
      } else {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return ready_[b % slots_] == b; });
      }
      written = write_(b, Slot(b));
      const std::lock_guard<std::mutex> lock(mutex_);
      written_ = b + 1;
      stopped_ = !written || written_ == bands_;
      changed_.notify_all();
    }
    return written;
  }

  // A worker's share: bands claimed ahead of the writer.
  void GatherAhead() {
    for (std::int64_t b; (b = ClaimAhead()) >= 0;) {
      GatherBand(b);
      const std::lock_guard<std::mutex> lock(mutex_);
      ready_[b % slots_] = b;
      changed_.notify_all();
    }
  }

 private:
  char* Slot(std::int64_t b) const { return storage_ + (b % slots_) * bandBytes_; }

  // Gathers band b into its slot, whose pages the first band in it
  // faults in (the slow-fault rule of system/LargeBlocks.h).
  void GatherBand(std::int64_t b) {
    char* slot = Slot(b);
    if (b < slots_ && pages_.Provide(slot, slot + bandBytes_)) LargeBlocks::Advise(storage_, storageBytes_, false);
    gather_(b, slot);
  }

  // Claims band b for the writer when no thread has claimed it.
  bool ClaimFirst(std::int64_t b) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (claimed_ != b) return false;
    ++claimed_;
    return true;
  }

  // The next band once its slot is free; -1 when none is left or the
  // writer has stopped.
  std::int64_t ClaimAhead() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || claimed_ >= bands_ || claimed_ < written_ + slots_; });
    return stopped_ || claimed_ >= bands_ ? -1 : claimed_++;
  }

  const std::int64_t bands_, bandBytes_;
  const unsigned slots_;
  char* const storage_;
  const std::size_t storageBytes_;
  LargeBlocks::FaultWatch pages_;
  const Gather& gather_;
  const Write& write_;
  // The state below changes under the mutex, and every change is told to
  // all (at most kMaxWritingThreads by the library's rule) while it is held.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::int64_t claimed_ = 0, written_ = 0;  // bands claimed and written so far
  bool stopped_ = false;                    // the writer is done, or failed
  std::int64_t ready_[kMaxSlots];           // the band gathered into each slot, or -1
};

}  // namespace

std::int64_t BandBytes(const SaveOptions& options) { return options.bandBytes > 0 ? options.bandBytes : kBandBytes; }

void GatherPlanes(int planeCount, std::int64_t rows, std::int64_t rowBytes, const SaveOptions& options,
                  const std::function<void(int, std::int64_t, std::int64_t)>& fill) {
  if (planeCount < 1 || rows < 1) return;
  std::int64_t rowsPerBand = BandBytes(options) / (rowBytes > 0 ? rowBytes : 1);
  if (rowsPerBand < 1) rowsPerBand = 1;
  if (rowsPerBand > rows) rowsPerBand = rows;
  const std::int64_t bandsPerPlane = (rows + rowsPerBand - 1) / rowsPerBand;
  const std::int64_t count = planeCount * bandsPerPlane;
  const unsigned threads = Threads(options, planeCount * rows * rowBytes, count, kMaxThreads);
  Sys_ForEachChunk(threads, static_cast<std::size_t>(count), [&](std::size_t i) {
    const std::int64_t y0 = static_cast<std::int64_t>(i) % bandsPerPlane * rowsPerBand;
    const std::int64_t y1 = y0 + rowsPerBand < rows ? y0 + rowsPerBand : rows;
    fill(static_cast<int>(static_cast<std::int64_t>(i) / bandsPerPlane), y0, y1);
  });
}

bool WriteBandsInOrder(std::int64_t bands, std::int64_t bandBytes, const SaveOptions& options,
                       const std::function<void(std::int64_t, char*)>& gather,
                       const std::function<bool(std::int64_t, const char*)>& write) {
  if (bands < 1) return true;
  const unsigned threads = Threads(options, bands * bandBytes, bands, kMaxWritingThreads);
  // A slot for the band being written, one for each worker's, and two more
  // so that the workers need not wait for a write to end.
  const unsigned slots = threads > 1 ? threads + 2 : 1;
  if (bandBytes < 1 || bandBytes > kMaxBytes / slots) return false;
  // The slots straight from the kernel, on huge pages while they come fast:
  // the first band waits for its slot's pages.
  const std::size_t storageBytes = LargeBlocks::Rounded(static_cast<std::size_t>(bandBytes * slots));
  char* storage = static_cast<char*>(LargeBlocks::Map(storageBytes));
  if (!storage) return false;
  const bool hugePages = storageBytes >= LargeBlocks::kHugePage && !LargeBlocks::HugePagesSlowLately() &&
                         LargeBlocks::Advise(storage, storageBytes, true);
  Pipeline pipeline(bands, bandBytes, slots, storage, storageBytes, hugePages, gather, write);
  bool written = false;
  Sys_RunOnThreads(threads, [&](const Sys_Crew& crew) {
    if (crew.OnCaller()) {
      written = pipeline.WriteAll();
    } else {
      pipeline.GatherAhead();
    }
  });
  LargeBlocks::Unmap(storage, storageBytes);
  return written;
}

}  // namespace PSD
