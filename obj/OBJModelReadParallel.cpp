// The parallel read.
//
// A text is read in windows of whole lines (one window unless the file is
// very large, so that its bytes are never all held at once), and each
// window in steps:
//   1. cut into chunks at line feeds, which workers scan for their counts
//      and sparse lines;
//   2. prefix sums of the counts give each chunk its first position,
//      coordinate, normal and face; the window's slots are allocated at once;
//   3. the calling thread replays the sparse lines in file order (groups,
//      smoothing ids, materials and the libraries they come from, as the
//      one-pass reader meets them) and keeps the group and material lists,
//      while workers write the vectors into their slots and, once all are
//      there, check and write the faces into theirs.
// Keeping positions only (vertex replacement), step 1 also proves the face
// lines plain, as far as they can be without the counts before the chunk,
// and step 2 finishes the proof: a chunk so proven has only its positions
// parsed in step 3, every other line passed over at the speed of finding
// its line feed; any other chunk has its faces checked as a read does.
// Any line the one-pass reader would report or stop at, and anything
// unexpected, hands the whole text back to the one-pass reader on an emptied
// model: the parallel read only ever produces the model the one-pass reader
// would, without a message.
//
// Every step finishes on whichever threads started, down to the calling
// thread alone: the calling thread replays before it takes any other share,
// and the only waits are for the replay and for vectors that running
// threads have claimed.
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "obj/OBJModel.h"
#include "obj/OBJReadChunks.h"
#include "obj/OBJReadText.h"
#include "obj/OBJTextParser.h"
#include "system/LargeBlocks.h"
#include "system/Workers.h"
#include "system/platform/Descriptors.h"

namespace WavefrontOBJ {

namespace {

using OBJParse::Chunk;
using OBJParse::CutIntoChunks;
using OBJParse::OBJTextParser;
using OBJParse::ParseMode;
using OBJParse::ScanChunk;
using OBJParse::SparseLine;
using OBJParse::SparseState;
using OBJParse::TextPages;
using OBJParse::TextRelease;

// How far the passes of one window have got, for the workers that wait on
// them: a chunk's faces need every position in place and the chunk's
// states from the replay.
class Progress {
 public:
  // Adds n to one of the counts below and wakes the waiting workers (under
  // the lock, which keeps a race detector from suspecting the wake-up).
  void Add(std::size_t Progress::*count, std::size_t n = 1) {
    const std::lock_guard<std::mutex> lock(_mutex);
    this->*count += n;
    _changed.notify_all();
  }
  // Waits until ready() (called under the lock) holds.
  template <typename Ready>
  void Await(Ready ready) {
    std::unique_lock<std::mutex> lock(_mutex);
    _changed.wait(lock, [&] { return ready(*this); });
  }

  // Whether the replay ended without making every chunk's states.
  void Fail() {
    const std::lock_guard<std::mutex> lock(_mutex);
    failed = true;
    _changed.notify_all();
  }

  std::size_t vectorsDone = 0;  // chunks whose vectors are written (or failed)
  std::size_t replayed = 0;     // chunks, from the first, whose states the replay has made
  bool failed = false;          // the replay ended before making them all

 private:
  std::mutex _mutex;
  std::condition_variable _changed;
};

bool ModelIsEmpty(const OBJModel& m) {
  return m._vertices->size() == 0 && m._normals->size() == 0 && m._textureCoords->size() == 0 &&
         m._faces->size() == 0 && m._materials.empty() && m._materialFaces.empty() && m._groupNames.empty() &&
         m._groups.empty() && m._smoothingGroupCount == 0 && !m._links;
}

// Empty arrays of a model's block sizes, made before a parallel read
// touches the model, so that handing it back empty needs no memory.
struct EmptyArrays {
  std::unique_ptr<OBJVectorArray> vertices, normals, textureCoords;
  std::unique_ptr<OBJFaceArray> faces;

  explicit EmptyArrays(const OBJModel& m)
      : vertices(std::make_unique<OBJVectorArray>(m._vertices->_blockSize)),
        normals(std::make_unique<OBJVectorArray>(m._normals->_blockSize)),
        textureCoords(std::make_unique<OBJVectorArray>(m._textureCoords->_blockSize)),
        faces(std::make_unique<OBJFaceArray>(m._faces->_blockSize)) {}
};

// Back to an empty model with the same block sizes; allocates nothing, so
// that a model left by a read that ran out of memory is never handed on
// half emptied.
void EmptyModel(OBJModel& m, EmptyArrays& empty) noexcept {
  m._vertices = std::move(empty.vertices);
  m._normals = std::move(empty.normals);
  m._textureCoords = std::move(empty.textureCoords);
  m._faces = std::move(empty.faces);
  m._materials.clear();
  m._materialFaces.clear();
  m._groupNames.clear();
  m._groups.clear();
  m._smoothingGroupCount = 0;
  std::memset(m._smoothingGroups, 0, sizeof m._smoothingGroups);
  m._message.clear();
}

// One parallel read of a text into an empty model, window after window;
// what the windows share: the counts so far, the replay's parser (its
// groups, material and smoothing id go on from window to window) and how the
// face records' pages come.
class ParallelRead {
 public:
  ParallelRead(OBJModel& model, const std::string& path, bool strict, OBJReadScope scope, unsigned threads,
               LargeBlocks::PagePlan plan)
      : _model(model), _path(path), _positionsOnly(scope == OBJReadScope::PositionsOnly), _threads(threads),
        _plan(plan), _messages(model._message),
        _replay(model, path, strict, _positionsOnly ? ParseMode::PositionsOnly : ParseMode::Whole, _messages),
        _strict(strict) {}

  // Reads the next window: whole lines at [data, data + size), the last
  // window ending where the text ends (with or without a line feed), in
  // chunks of about chunkBytes. False when the one-pass reader is to read
  // the text.
  bool Window(const char* data, std::size_t size, bool last, std::size_t chunkBytes, TextPages pages) noexcept {
    try {
      if (size == 0) return false;
      // Byte-order marks and other encodings are the one-pass reader's.
      const unsigned char first = static_cast<unsigned char>(data[0]);
      if (_windows++ == 0 && (first == 0xEF || first == 0xFE || first == 0xFF)) return false;
      // 1. Chunks, scanned on the threads.
      std::vector<Chunk> chunks = CutIntoChunks(data, size, chunkBytes);
      Sys_ForEachChunk(_threads, chunks.size(), [&](std::size_t i) { ScanChunk(chunks[i], _positionsOnly); });
      // 2. Their slots.
      if (!Place(chunks)) return false;
      // 3. The replay beside the vectors, then the faces.
      TextRelease release(data, size, chunks, pages, _positionsOnly ? 2 : 1);
      return Write(chunks, last ? data + size : nullptr, release);
    } catch (...) {
      return false;
    }
  }

 private:
  // Each chunk's first slots (the counts of every chunk before it, in this
  // window and the ones before) and the window's slots, allocated at once.
  // False for a chunk that is not plain, counts past 32 bits or lack of
  // memory.
  bool Place(std::vector<Chunk>& chunks) {
    for (Chunk& c : chunks) {
      if (!c.plain) return false;
      c.positionBase = static_cast<std::uint32_t>(_positions);
      c.coordinateBase = static_cast<std::uint32_t>(_coordinates);
      c.normalBase = static_cast<std::uint32_t>(_normals);
      c.faceBase = static_cast<std::uint32_t>(_faces);
      c.facesPlain = c.facesPlain && c.needPositions <= std::int64_t(_positions) &&
                     c.needCoordinates <= std::int64_t(_coordinates) && c.needNormals <= std::int64_t(_normals);
      _positions += c.positions;
      _coordinates += c.coordinates;
      _normals += c.normals;
      _faces += c.faces;
    }
    if ((_positions | _coordinates | _normals | _faces) > UINT32_MAX) return false;
    // Every vector slot is written by a pass (or the read fails), so only
    // the faces' blocks need clearing; the kernel clears those, on huge
    // pages while they come fast (system/LargeBlocks.h).
    return _model._vertices->Resize(static_cast<std::uint32_t>(_positions), true) &&
           (_positionsOnly || (_model._textureCoords->Resize(static_cast<std::uint32_t>(_coordinates), true) &&
                               _model._normals->Resize(static_cast<std::uint32_t>(_normals), true) &&
                               _model._faces->Resize(static_cast<std::uint32_t>(_faces))));
  }

  // The calling thread replays (it alone reads the material libraries)
  // before it takes any other share; the threads write the chunks' vectors
  // (keeping positions only, the one pass, which writes the positions and
  // checks the faces the first scan could not prove) and then, once every
  // position is in place, the faces of each chunk as soon as the replay has
  // made its states. The replay's group and material lists wait for no
  // face, nor the faces for the lists.
  bool Write(std::vector<Chunk>& chunks, const char* textEnd, TextRelease& release) {
    const std::size_t count = chunks.size();
    OBJFaceArray& faceArray = *_model._faces;
    const bool hugeFaces =
        !_positionsOnly && !_smallFacePages && LargeBlocks::WantsHugePages(_plan) && faceArray.AdvisePages(true);
    LargeBlocks::FaultWatch facePages(_plan, hugeFaces);
    // On the heap: libstdc++ never destroys a mutex as far as valgrind's DRD
    // sees, so a mutex that a later thread start makes at the same stack
    // address would read to it as this one made again.
    const std::unique_ptr<Progress> owned = std::make_unique<Progress>();
    Progress& progress = *owned;
    std::atomic<std::size_t> nextVectors{0}, nextFaces{0};
    std::atomic<bool> vectorsWritten{true};
    bool replayed = false;
    const ParseMode firstPass = _positionsOnly ? ParseMode::Faces : ParseMode::Vectors;
    Sys_RunOnThreads(_threads < count + 1 ? _threads : static_cast<unsigned>(count + 1), [&](const Sys_Crew& crew) {
      if (crew.OnCaller()) replayed = Replay(chunks, textEnd, progress, release);
      for (std::size_t i; (i = nextVectors.fetch_add(1, std::memory_order_relaxed)) < count;) {
        Parse(chunks[i], firstPass, facePages);
        if (!chunks[i].written) vectorsWritten = false;
        if (_positionsOnly) release.Done(i);
        progress.Add(&Progress::vectorsDone);
      }
      if (_positionsOnly) return;
      progress.Await([&](const Progress& p) { return p.vectorsDone == count; });
      for (std::size_t i; vectorsWritten && (i = nextFaces.fetch_add(1, std::memory_order_relaxed)) < count;) {
        bool statesMade = false;
        progress.Await([&](const Progress& p) { return (statesMade = p.replayed > i) || p.failed; });
        if (!statesMade) return;
        Parse(chunks[i], ParseMode::Faces, facePages);
        release.Done(i);
      }
    });
    if (hugeFaces && !facePages.Huge()) _smallFacePages = true;
    bool ok = replayed && vectorsWritten;
    for (const Chunk& c : chunks) ok = ok && c.written;
    return ok;
  }

  // The window's sparse lines in file order, as the one-pass reader meets
  // them (they change only the groups, materials and smoothing ids, apart
  // from what the vector pass writes, so the two run at the same time).
  // textEnd: the end of the text when this is its last window, else null.
  bool Replay(std::vector<Chunk>& chunks, const char* textEnd, Progress& progress, TextRelease& release) noexcept {
    // However it ends, no worker waits for it any longer.
    struct Done {
      Progress& progress;
      bool whole = false;
      ~Done() {
        if (!whole) progress.Fail();
      }
    } done{progress};
    try {
      std::string last;
      for (std::size_t i = 0; i < chunks.size(); ++i) {
        Chunk& c = chunks[i];
        c.start = _replay.State();
        c.states.reserve(c.sparse.size());
        for (const SparseLine& line : c.sparse) {
          const std::uint32_t before = c.faceBase + line.facesBefore;
          _replay.AddFaceRun(_run, before);
          _run = before;
          const char* text = line.text;
          if (text + line.length == textEnd) {  // the last line, without a line feed
            last.assign(text, line.length);
            last += '\n';
            text = last.data();
          }
          if (!_replay.ReplayLine(text, line.length) || !_model._message.empty()) return false;
          c.states.push_back(_replay.State());
        }
        if (_positionsOnly) release.Done(i);
        progress.Add(&Progress::replayed);
      }
      _replay.AddFaceRun(_run, static_cast<std::uint32_t>(_faces));
      _run = static_cast<std::uint32_t>(_faces);
      done.whole = true;
      return true;
    } catch (...) {
      return false;
    }
  }

  // A chunk's vectors (Vectors: the parse leaves every face) or, every
  // position before it in place, its faces (Faces: with the replay's states
  // for the chunk; keeping positions only, its positions and the faces'
  // checks, which need no state, or its positions alone when the first scan
  // proved its faces plain).
  void Parse(Chunk& c, ParseMode mode, LargeBlocks::FaultWatch& facePages) noexcept {
    c.written = false;
    std::string text;
    ReadText::Messages messages(text);
    // Making the parser takes memory: running out of it on a worker thread
    // fails the chunk, as running out while parsing does.
    std::unique_ptr<OBJTextParser> made;
    try {
      made = std::make_unique<OBJTextParser>(_model, _path, _strict, mode, messages);
    } catch (...) {
      return;
    }
    OBJTextParser& parser = *made;
    if (_positionsOnly && c.facesPlain) {
      c.written = parser.ParsePositions(c.begin, c.end, c.positionBase, c.positions);
      return;
    }
    if (_positionsOnly) parser.KeepPositionsOnly();
    const bool faces = mode == ParseMode::Faces;
    const bool stored = faces && !_positionsOnly;
    if (stored) ProvideFaces(c, facePages);
    parser.PlaceChunk(c.positionBase, c.coordinateBase, c.normalBase, faces ? c.faceBase : 0,
                      faces ? c.faceBase + c.faces : 0, stored ? c.start : SparseState{},
                      stored ? c.states.data() : nullptr, faces ? c.sparse.size() : 0);
    c.written = parser.ParseChunk(c.begin, c.end) &&
                parser.EndsAt(c.positionBase + c.positions, c.coordinateBase + c.coordinates,
                              c.normalBase + c.normals);
    messages.Finish();
    c.written = c.written && text.empty();
  }

  // Faults in the pages of the faces of c before they are written, on this
  // worker's thread (see FaultWatch).
  void ProvideFaces(const Chunk& c, LargeBlocks::FaultWatch& pages) {
    OBJFaceArray& faceArray = *_model._faces;
    for (std::uint32_t at = c.faceBase, end = c.faceBase + c.faces; at < end && pages.Huge();) {
      const std::uint32_t slot = at % faceArray._blockSize;
      const std::uint32_t n = std::min(end - at, faceArray._blockSize - slot);
      char* const begin = reinterpret_cast<char*>(&faceArray[at]);
      if (pages.Provide(begin, begin + std::size_t(n) * sizeof(OBJFace))) faceArray.AdvisePages(false);
      at += n;
    }
  }

  OBJModel& _model;
  const std::string& _path;
  const bool _positionsOnly;
  const unsigned _threads;
  const LargeBlocks::PagePlan _plan;
  ReadText::Messages _messages;  // the replay's, into the model's message
  OBJTextParser _replay;
  const bool _strict;
  std::uint64_t _positions = 0, _coordinates = 0, _normals = 0, _faces = 0;  // in the windows so far
  std::uint32_t _run = 0;        // the first face not yet in the group and material lists
  std::size_t _windows = 0;      // windows begun
  bool _smallFacePages = false;  // huge faults were slow: the face records go on small pages
};

// Reads a text of size bytes into an empty model on threads, in windows of
// at most windowBytes, each fetched by fetch(offset, n) (the n bytes at
// offset, or null when they cannot be had). False, with the model emptied
// again, when the one-pass reader is to read the text.
template <typename Fetch>
bool ReadInWindows(OBJModel& model, const std::string& path, bool strict, OBJReadScope scope, unsigned threads,
                   LargeBlocks::PagePlan plan, std::uint64_t size, std::size_t windowBytes, std::size_t chunkBytes,
                   TextPages pages, Fetch fetch) noexcept {
  if (threads < 2 || size == 0 || windowBytes == 0 || !ModelIsEmpty(model)) return false;
  std::unique_ptr<EmptyArrays> empty;
  try {
    empty = std::make_unique<EmptyArrays>(model);
  } catch (...) {
    return false;
  }
  bool read = false;
  try {
    model._message.clear();
    ParallelRead windows(model, path, strict, scope, threads, plan);
    for (std::uint64_t at = 0;;) {
      const std::size_t n = size - at < windowBytes ? static_cast<std::size_t>(size - at) : windowBytes;
      const char* data = fetch(at, n);
      if (!data) break;
      const bool last = at + n == size;
      std::size_t lines = n;
      if (!last) {
        // Whole lines: the next window starts after the last line feed.
        const void* feed = memrchr(data, '\n', n);
        if (!feed) break;
        lines = static_cast<std::size_t>(static_cast<const char*>(feed) - data) + 1;
      }
      if (!windows.Window(data, lines, last, chunkBytes, pages)) break;
      at += lines;
      if (last) {
        read = true;
        break;
      }
    }
  } catch (...) {
  }
  if (!read) EmptyModel(model, *empty);
  return read;
}

// The file's bytes, a window at a time, read on threads into anonymous
// memory of the read's own (not mapped from the file: a file cut short
// while it is read would then end the process with SIGBUS instead of
// failing the read), on huge pages while they come fast (see FaultWatch).
// The window is all in memory once read in, whatever the pages, and they go
// back as the chunks on them are done (TextRelease).
class FileWindow {
 public:
  FileWindow(int fd, std::size_t bytes, unsigned threads)
      : _fd(fd), _threads(threads), _length(LargeBlocks::Rounded(bytes)) {
    _data = static_cast<char*>(LargeBlocks::Map(_length));
    if (!_data) return;
    _huge = LargeBlocks::WantsHugePages(LargeBlocks::PagePlan::Chosen) && LargeBlocks::Advise(_data, _length, true);
  }
  ~FileWindow() { LargeBlocks::Unmap(_data, _length); }
  FileWindow(const FileWindow&) = delete;
  FileWindow& operator=(const FileWindow&) = delete;

  bool Mapped() const { return _data != nullptr; }
  bool Huge() const { return _huge; }

  // The n bytes (at most the window's) at offset in the file, read in
  // pieces shared out among the threads; null when they cannot all be read
  // (a read error, or a file cut short).
  const char* Read(std::uint64_t offset, std::size_t n) {
    std::atomic<bool> whole{true};
    LargeBlocks::FaultWatch pages(LargeBlocks::PagePlan::Chosen, _huge);
    Sys_ForEachChunk(_threads, (n + kPiece - 1) / kPiece, [&](std::size_t i) {
      const std::size_t first = i * kPiece;
      const std::size_t length = std::min(kPiece, n - first);
      // Each piece is this thread's alone.
      if (pages.Provide(_data + first, _data + first + length)) LargeBlocks::Advise(_data, _length, false);
      std::size_t got = 0;
      if (!Sys_ReadDescriptorAt(_fd, _data + first, length, offset + first, got) || got != length) whole = false;
    });
    return whole ? _data : nullptr;
  }

 private:
  // Bytes a thread reads at a time: whole huge pages.
  static constexpr std::size_t kPiece = Sys_ThreadedFrom(std::size_t(4) << 20);

  const int _fd;
  const unsigned _threads;
  const std::size_t _length;
  char* _data = nullptr;
  bool _huge = false;
};

}  // namespace

OBJParallelPlan OBJParallelPlanFor(std::uint64_t fileSize, unsigned threads) {
  // Below this size the one-pass reader is as fast: threads and a second
  // scan do not pay.
  constexpr std::uint64_t kParallelMinBytes = Sys_ThreadedFrom(std::size_t(4) << 20);
  // A larger file is read a window at a time, so that its bytes are never
  // held whole beside the model in a 32-bit address space. (Not made small
  // in the race-check build: the tests' windows come through
  // ReadOBJTextParallel.)
  constexpr std::size_t kWindowBytes = std::size_t(256) << 20;
  // Chunks per thread: enough for the threads to even out uneven chunks.
  constexpr std::size_t kChunksPerThread = 8;
  OBJParallelPlan plan;
  if (threads < 2 || fileSize < kParallelMinBytes) return plan;
  plan.windowBytes = fileSize < kWindowBytes ? static_cast<std::size_t>(fileSize) : kWindowBytes;
  plan.chunkBytes = plan.windowBytes / (std::size_t(threads) * kChunksPerThread) + 1;
  return plan;
}

bool ReadOBJTextParallel(OBJModel& model, const char* data, std::size_t size, const std::string& path, bool strict,
                         unsigned threads, std::size_t chunkBytes, OBJReadScope scope, LargeBlocks::PagePlan pages,
                         std::size_t windowBytes) {
  if (ReadInWindows(model, path, strict, scope, threads, pages, size, windowBytes, chunkBytes, TextPages::Borrowed,
                    [&](std::uint64_t at, std::size_t) { return data + at; })) {
    return true;
  }
  return ReadOBJText(model, data, size, path, strict, scope);
}

bool OBJParse::ReadFileInParallel(OBJModel& model, int fd, std::uint64_t size, const std::string& path, bool strict,
                                  OBJReadScope scope) {
  // Memory too short to start the threads leaves the file to the one-pass
  // reader, as any other failure here does.
  try {
    const unsigned threads = Sys_WorkerThreads();
    const OBJParallelPlan plan = OBJParallelPlanFor(size, threads);
    if (plan.windowBytes == 0) return false;
    FileWindow window(fd, plan.windowBytes, threads);
    if (!window.Mapped()) return false;
    return ReadInWindows(model, path, strict, scope, threads, LargeBlocks::PagePlan::Chosen, size, plan.windowBytes,
                         plan.chunkBytes, window.Huge() ? TextPages::OwnHuge : TextPages::Own,
                         [&](std::uint64_t at, std::size_t n) { return window.Read(at, n); });
  } catch (...) {
    return false;
  }
}

}  // namespace WavefrontOBJ
