#include "obj/OBJWritePipeline.h"

#include <emmintrin.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "system/LargeBlocks.h"
#include "system/Workers.h"

namespace WavefrontOBJ {
namespace {

// Room for a piece of the default split: 4096 vector lines of three
// numbers of up to ten characters, or 4096 face lines of four corners. A
// larger piece outgrows its slot into an allocation of its own.
constexpr std::size_t kSlotBytes = std::size_t(160) << 10;

// With fewer threads than this, formatting is the slower side of an export:
// the writer formats ahead too while the next piece is not ready. From it
// on, the formatters outpace the file, and the writer formats only a piece
// that nobody has taken, so that it never keeps a ready piece waiting.
constexpr unsigned kWriterFormatsAheadBelow = 4;

// Spins for up to about 200 microseconds while value holds seen; true when
// it changed.
bool AwaitChange(const std::atomic<unsigned>& value, unsigned seen) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
  for (unsigned i = 1;; ++i) {
    if (value.load(std::memory_order_acquire) != seen) return true;
    _mm_pause();
    if (i % 64 == 0 && std::chrono::steady_clock::now() > until) return false;
  }
}

// The pieces in flight between the formatters and the writer. Piece i is
// formatted into slot i % size and written from there, in order:
//  - pieces are claimed in order, and only while the window has room:
//    written <= claimed <= min(written + size, count), so a slot is reused
//    only once its last piece is written;
//  - a slot's text belongs to the thread that claimed its piece until
//    Finish, then to the writer until Written;
//  - the writer waits only for the next piece in order, which some thread
//    has claimed and will finish, and claims the next piece itself when
//    nobody has: every piece gets done on whichever threads started, down
//    to the calling thread alone. A formatter waits only for room, which
//    the writer makes;
//  - a failure (a format, a write) stops everything: nothing more is
//    claimed or written, and every waiter is woken to see it.
// Waking a sleeping formatter costs the waker a system call of several
// microseconds, as long as writing a small piece: the writer wakes one only
// once a quarter of the window is free, and each one woken passes the wake
// on while free slots remain.
class PieceWindow {
 public:
  enum class Step { kWrite, kFormat, kDone };

  PieceWindow(std::size_t count, std::size_t size, char* storage)
      : _count(count), _size(size), _wakeRoom(size / 4 > 0 ? size / 4 : 1), _slots(size) {
    for (std::size_t i = 0; storage && i < size; ++i) _slots[i].text.UseStorage(storage + i * kSlotBytes, kSlotBytes);
  }

  OBJTextBuffer& Text(std::size_t piece) { return _slots[piece % _size].text; }

  // For a formatter: the next piece to format, once there is room for it;
  // false when none is left or the export stopped.
  bool Claim(std::size_t& piece) {
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;) {
      if (_stopped || _claimed == _count) return false;
      if (HasRoom()) break;
      ++_sleeping;
      _slotFree.wait(lock);
      --_sleeping;
      _waking = false;
    }
    piece = TakeNext(lock, true);
    return true;
  }

  // piece is formatted (good) or gave the export up.
  void Finish(std::size_t piece, bool good) {
    std::unique_lock<std::mutex> lock(_mutex);
    _slots[piece % _size].ready = true;
    const bool awaited = piece == _written;
    if (!good) return Stop(lock);
    _finished.fetch_add(1, std::memory_order_release);
    lock.unlock();
    if (awaited) _nextReady.notify_one();
  }

  // For the writer: kWrite with the next piece when it is formatted, else
  // kFormat with a piece it claimed to format itself (the next one when
  // nobody has claimed it; with formatsAhead any there is room for), else
  // waits; kDone when every piece is written or the export stopped.
  Step AwaitNext(bool formatsAhead, std::size_t& piece) {
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;) {
      if (_stopped || _written == _count) return Step::kDone;
      if (_slots[_written % _size].ready) {
        piece = _written;
        return Step::kWrite;
      }
      if (_claimed < _count && HasRoom() && (formatsAhead || _claimed == _written)) {
        piece = TakeNext(lock, false);
        return Step::kFormat;
      }
      // The next piece is being formatted: spin a little, as a sleeping
      // writer is slow to wake and its wait is the export's, then sleep.
      const unsigned seen = _finished.load(std::memory_order_relaxed);
      lock.unlock();
      const bool changed = AwaitChange(_finished, seen);
      lock.lock();
      if (!changed && !_stopped && !_slots[_written % _size].ready) _nextReady.wait(lock);
    }
  }

  // The next piece is written (good) or its write failed.
  void Written(bool good) {
    std::unique_lock<std::mutex> lock(_mutex);
    _slots[_written % _size].ready = false;
    ++_written;
    if (!good) return Stop(lock);
    const bool wake = ShouldWake(_wakeRoom);
    lock.unlock();
    if (wake) _slotFree.notify_one();
  }

  bool Complete() {
    const std::lock_guard<std::mutex> lock(_mutex);
    return !_stopped && _written == _count;
  }

 private:
  struct alignas(64) Slot {  // a cache line of its own: a formatter updates its slot per line
    OBJTextBuffer text;
    bool ready = false;
  };

  bool HasRoom() const { return _claimed < _written + _size; }

  // Under the lock: whether to wake a sleeping formatter, given room free
  // slots are enough to wake one for; one wake is under way at a time.
  bool ShouldWake(std::size_t room) {
    if (_waking || _sleeping == 0 || _claimed == _count || _claimed + room > _written + _size) return false;
    _waking = true;
    return true;
  }

  // Claims the next piece and unlocks: the last piece claimed lets every
  // sleeper go; a woken formatter (passWake) passes the wake on.
  std::size_t TakeNext(std::unique_lock<std::mutex>& lock, bool passWake) {
    const std::size_t piece = _claimed++;
    const bool last = _claimed == _count;
    const bool wake = !last && passWake && ShouldWake(1);
    lock.unlock();
    if (last) {
      _slotFree.notify_all();
    } else if (wake) {
      _slotFree.notify_one();
    }
    return piece;
  }

  void Stop(std::unique_lock<std::mutex>& lock) {
    _stopped = true;
    _finished.fetch_add(1, std::memory_order_release);
    lock.unlock();
    _nextReady.notify_all();
    _slotFree.notify_all();
  }

  const std::size_t _count, _size, _wakeRoom;
  std::vector<Slot> _slots;
  std::mutex _mutex;
  std::condition_variable _nextReady;  // the writer waits for the next piece
  std::condition_variable _slotFree;   // formatters wait for room
  std::size_t _claimed = 0, _written = 0;
  std::size_t _sleeping = 0;  // formatters waiting on _slotFree
  bool _waking = false;       // a formatter has been woken and not yet run
  bool _stopped = false;
  std::atomic<unsigned> _finished{0};  // pieces finished and stops, for the writer's spin
};

bool FormatInto(const OBJPieceFormat& format, std::size_t piece, OBJTextBuffer& text) noexcept {
  try {
    text.clear();
    return format(piece, text);
  } catch (...) {
    return false;
  }
}

// A formatter (a worker thread): formats the pieces it claims until none is
// left.
void Formatter(PieceWindow& window, const OBJPieceFormat& format) {
  for (std::size_t piece; window.Claim(piece);) window.Finish(piece, FormatInto(format, piece, window.Text(piece)));
}

// The writer (the calling thread): writes the pieces in order, formatting
// one itself whenever the window says so.
bool Writer(PieceWindow& window, OBJTextFile& out, const OBJPieceFormat& format, bool formatsAhead) {
  for (;;) {
    std::size_t piece = 0;
    switch (window.AwaitNext(formatsAhead, piece)) {
      case PieceWindow::Step::kWrite: {
        const OBJTextBuffer& text = window.Text(piece);
        out.Write(text.data(), text.size());
        window.Written(out.ok());
        break;
      }
      case PieceWindow::Step::kFormat:
        window.Finish(piece, FormatInto(format, piece, window.Text(piece)));
        break;
      case PieceWindow::Step::kDone:
        return window.Complete();
    }
  }
}

// The slots' storage: one block per export, made and given back once, on
// the system's small pages (huge pages made the exports after the first
// slower, scarce after a load). Null when it cannot be had: the slots then
// allocate as they grow.
class SlotStorage {
 public:
  explicit SlotStorage(std::size_t bytes) : _length(LargeBlocks::Rounded(bytes)) {
    _block = _length ? static_cast<char*>(LargeBlocks::Map(_length)) : nullptr;
  }
  ~SlotStorage() {
    if (_block) LargeBlocks::Unmap(_block, _length);
  }
  SlotStorage(const SlotStorage&) = delete;
  SlotStorage& operator=(const SlotStorage&) = delete;

  char* Block() const { return _block; }

 private:
  std::size_t _length;
  char* _block;
};

}  // namespace

bool WritePieces(OBJTextFile& out, std::size_t count, unsigned threads, const OBJPieceFormat& format) noexcept {
  try {
    if (count == 0) return out.ok();
    if (threads > count) threads = static_cast<unsigned>(count);
    if (threads == 0) threads = 1;
    const std::size_t size = count < std::size_t(2) * threads ? count : std::size_t(2) * threads;
    SlotStorage storage(size * kSlotBytes);
    PieceWindow window(count, size, storage.Block());
    bool complete = false;
    Sys_RunOnThreads(threads, [&](const Sys_Crew& crew) {
      if (!crew.OnCaller()) return Formatter(window, format);
      // The calling thread's count is final: fewer may have started than
      // were asked for.
      complete = Writer(window, out, format, crew.Size() < kWriterFormatsAheadBelow);
    });
    return complete;
  } catch (...) {
    return false;
  }
}

}  // namespace WavefrontOBJ
