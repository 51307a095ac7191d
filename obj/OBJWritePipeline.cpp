#include "obj/OBJWritePipeline.h"

#include <emmintrin.h>
#include <pthread.h>
#include <sys/mman.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "system/LargeBlocks.h"
#include "system/Workers.h"

namespace WavefrontOBJ {
namespace {

// Room for a piece of the default split: 4096 vector lines of three
// numbers of up to ten characters, or 4096 face lines of four corners.
constexpr std::size_t kSlotBytes = std::size_t(160) << 10;

// Spins for up to about 200 microseconds while value holds seen; true when
// it changed.
template <typename T>
bool AwaitChange(const std::atomic<T>& value, T seen) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
  for (unsigned i = 1;; ++i) {
    if (value.load(std::memory_order_acquire) != seen) return true;
    _mm_pause();
    if (i % 64 == 0 && std::chrono::steady_clock::now() > until) return false;
  }
}

// The pages of slot after slot of storage (window slots of kSlotBytes) given
// back as pieces count - window .. count - 1, the last each slot holds, are
// written (written counts them), so that freeing the storage at the end,
// after the last write, has few pages left to free; stops early at quit.
void ReleaseSlots(char* storage, std::size_t window, std::size_t count, const std::atomic<std::size_t>& written,
                  const std::atomic<bool>& quit) {
  for (std::size_t piece = count - window; piece < count && !quit.load(std::memory_order_relaxed);) {
    const std::size_t now = written.load(std::memory_order_acquire);
    if (now <= piece) {
      // A slow file (a full page cache, a slow device) should not keep a
      // core spinning: past a short spin, look again every 100 microseconds.
      if (!AwaitChange(written, now)) std::this_thread::sleep_for(std::chrono::microseconds(100));
      continue;
    }
    // The whole pages inside the slot.
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(storage + piece % window * kSlotBytes);
    const std::uintptr_t first = (begin + LargeBlocks::kPage - 1) & ~(std::uintptr_t(LargeBlocks::kPage) - 1);
    const std::uintptr_t end = (begin + kSlotBytes) & ~(std::uintptr_t(LargeBlocks::kPage) - 1);
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
    ++piece;
  }
}

bool WriteOneByOne(OBJTextFile& out, std::size_t count, const OBJPieceFormat& format, const OBJPieceCheck& check,
                   const OBJPieceOpen& open) {
  for (std::size_t i = 0; check && i < count; ++i) {
    if (!check(i)) return false;
  }
  if (!open()) return false;
  OBJTextBuffer text;
  for (std::size_t i = 0; i < count; ++i) {
    text.clear();
    if (!format(i, text)) return false;
    out.Write(text.data(), text.size());
    if (!out.ok()) return false;
  }
  return true;
}

// Piece i is formatted into slot i % window once piece i - window has been
// written; the calling thread writes the pieces in order (and with fewer
// than four threads, formats one itself while the next is not ready).
//
// Waking a sleeping thread costs the waker a system call of several
// microseconds, as long as writing a small piece: the writer wakes a
// formatter only once a quarter of the window is free, and each formatter
// it wakes wakes the next while free slots remain, so that the writer pays
// for one wake per quarter window instead of one per piece. A sleeping
// writer is as slow to wake, and its wait is the export's: it spins a
// little before it sleeps.
//
// The slots start in one allocation, made and released once per export:
// buffers of their own, allocated on the formatters' threads, would each be
// a mapping of its own, and unmapping them all costs milliseconds. Even so,
// releasing its pages comes after the last write, on the export's time,
// which is why the default pieces are no larger than writes need.
bool WriteOnThreads(OBJTextFile& out, std::size_t count, unsigned threads, const OBJPieceFormat& format,
                    const OBJPieceCheck& check, const OBJPieceOpen& open) {
  struct alignas(64) Slot {  // a cache line of its own: a formatter updates its slot per line
    OBJTextBuffer text;
    bool ready = false;
  };
  const std::size_t window = count < std::size_t(2) * threads ? count : std::size_t(2) * threads;
  const std::size_t wakeRoom = window / 4 > 0 ? window / 4 : 1;
  std::unique_ptr<char[]> storage(new (std::nothrow) char[window * kSlotBytes]);
  std::vector<Slot> slots(window);
  for (std::size_t i = 0; storage && i < window; ++i) {
    slots[i].text.UseStorage(storage.get() + i * kSlotBytes, kSlotBytes);
  }
  std::mutex mutex;
  std::condition_variable pieceReady;  // the writer waits for the next piece
  std::condition_variable slotFree;    // formatters wait for room in the window
  std::size_t claimed = 0, written = 0;
  std::size_t sleeping = 0;  // formatters waiting on slotFree
  bool waking = false;       // a formatter has been woken and not yet run
  bool stop = false;
  // Counts (under the mutex) what the writer may be waiting for: checks
  // done, pieces formatted, a stop.
  std::atomic<unsigned> progress{0};
  // For the slots' release: the pieces written, and a stop or a write failure.
  std::atomic<std::size_t> writtenSoFar{0};
  std::atomic<bool> quit{false};
  bool releaser = false;
  // Checks are claimed through nextCheck and counted in checked (under the
  // mutex); the writer opens the file once all are done and passed.
  std::atomic<std::size_t> nextCheck{0};
  std::size_t checked = check ? 0 : count;
  bool passed = true, opened = false;
  // Under the mutex: whether a sleeping formatter should be woken, given
  // that room free slots are enough to wake one for.
  auto shouldWake = [&](std::size_t room) {
    if (waking || sleeping == 0 || claimed == count || claimed + room > written + window) return false;
    waking = true;
    return true;
  };

  Sys_RunOnThreads(threads, [&](const Sys_Crew& crew) {
    const bool writer = crew.OnCaller();
    // With a few formatters they outpace the file; the calling thread then
    // only writes, so that it never keeps a ready piece waiting. Its count
    // of threads is final: fewer may have started than were asked for.
    const bool helps = writer && crew.Size() < 4;
    if (check) {
      for (std::size_t i; (i = nextCheck.fetch_add(1, std::memory_order_relaxed)) < count;) {
        bool good = false;
        try {
          good = check(i);
        } catch (...) {
        }
        const std::lock_guard<std::mutex> lock(mutex);
        passed = passed && good;
        if (++checked == count) {
          progress.fetch_add(1, std::memory_order_release);
          pieceReady.notify_one();
        }
      }
    }
    std::unique_lock<std::mutex> lock(mutex);
    while (!stop) {
      if (writer && written == count) return;
      if (writer && !opened && checked == count) {
        bool good = passed;
        if (good) {
          lock.unlock();
          try {
            good = open();
          } catch (...) {
            good = false;
          }
          lock.lock();
        }
        opened = true;
        if (!good) stop = true;
        continue;
      }
      if (writer && opened && slots[written % window].ready) {
        Slot& slot = slots[written % window];
        lock.unlock();
        out.Write(slot.text.data(), slot.text.size());
        const bool good = out.ok();
        lock.lock();
        slot.ready = false;
        ++written;
        writtenSoFar.store(written, std::memory_order_release);
        if (!good) stop = true;
        if (shouldWake(wakeRoom)) {
          lock.unlock();
          slotFree.notify_one();
          lock.lock();
        }
        continue;
      }
      if ((!writer || helps) && claimed < count && claimed < written + window) {
        const std::size_t i = claimed++;
        Slot& slot = slots[i % window];
        // Pass a wake on while there is room for another formatter; the
        // last piece claimed lets every sleeper go.
        const bool last = claimed == count;
        const bool wake = !writer && shouldWake(1);
        lock.unlock();
        if (last) {
          slotFree.notify_all();
        } else if (wake) {
          slotFree.notify_one();
        }
        bool good = false;
        try {
          slot.text.clear();
          good = format(i, slot.text);
        } catch (...) {
        }
        lock.lock();
        slot.ready = true;
        if (!good) stop = true;
        progress.fetch_add(1, std::memory_order_release);
        if (i == written || stop) pieceReady.notify_one();
        continue;
      }
      if (writer) {
        // Nothing to write yet: the formatters must be at work on it.
        if (shouldWake(1)) {
          lock.unlock();
          slotFree.notify_one();
          lock.lock();
          continue;
        }
        const unsigned seen = progress.load(std::memory_order_relaxed);
        lock.unlock();
        const bool changed = AwaitChange(progress, seen);
        lock.lock();
        if (!changed && progress.load(std::memory_order_relaxed) == seen) pieceReady.wait(lock);
      } else if (claimed == count) {
        // The first formatter out of work releases the pages of each slot
        // once its last piece is written, while the writer writes the rest.
        if (releaser || !storage) return;
        releaser = true;
        lock.unlock();
        ReleaseSlots(storage.get(), window, count, writtenSoFar, quit);
        return;
      } else {
        ++sleeping;
        slotFree.wait(lock);
        --sleeping;
        waking = false;
      }
    }
    quit.store(true, std::memory_order_relaxed);
    // Wake every waiter to see the stop.
    pieceReady.notify_all();
    slotFree.notify_all();
  });
  return !stop && written == count;
}

}  // namespace

bool WritePieces(OBJTextFile& out, std::size_t count, unsigned threads, const OBJPieceFormat& format,
                 const OBJPieceCheck& check, const OBJPieceOpen& open) noexcept {
  try {
    if (threads < 2 || count < 2) return WriteOneByOne(out, count, format, check, open);
    return WriteOnThreads(out, count, threads < count ? threads : static_cast<unsigned>(count), format, check, open);
  } catch (...) {
    return false;
  }
}

}  // namespace WavefrontOBJ
