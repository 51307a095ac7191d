// The parallel read.
//
// A large text is cut into chunks at line feeds. Workers scan the chunks for
// their counts and sparse lines; prefix sums of the counts give each chunk
// its first position, coordinate, normal and face; all slots are allocated
// at once; one parser replays the sparse lines in file order (groups,
// smoothing ids, materials and the libraries they come from, as the one-pass
// reader meets them) and keeps the group and material lists; then workers
// write the vectors into their slots and, once all are there, check and
// write the faces into theirs. Any line the one-pass reader would report or
// stop at, and anything unexpected, hands the whole text back to the
// one-pass reader on an emptied model: the parallel read only ever produces
// the model the one-pass reader would, without a message.
#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "obj/OBJModel.h"
#include "system/LargeBlocks.h"
#include "obj/OBJReadText.h"
#include "obj/OBJTextParser.h"
#include "obj/OBJTextScan.h"
#include "system/Workers.h"
#include "system/platform/Descriptors.h"

namespace WavefrontOBJ {

namespace {

using namespace TextScan;
using OBJParse::OBJTextParser;
using OBJParse::ParseMode;
using OBJParse::SparseState;

struct SparseLine {
  const char* text;
  std::size_t length;
  std::uint32_t facesBefore;  // faces of the chunk before the line
};

struct Chunk {
  const char* begin;
  const char* end;  // after a line feed, or the end of the text
  // The first scan.
  std::uint32_t positions = 0, coordinates = 0, normals = 0, faces = 0;
  std::vector<SparseLine> sparse;
  bool plain = true;  // no line that the one-pass reader would report or stop at
  // The placement and the replay.
  std::uint32_t positionBase = 0, coordinateBase = 0, normalBase = 0, faceBase = 0;
  SparseState start;
  std::vector<SparseState> states;  // after each sparse line
  bool written = false;             // both parallel passes went as the scan expected
};

// The first scan: a line's kind as OBJTextParser::Line dispatches it.
void ScanChunk(Chunk& c) noexcept {
  try {
    const std::size_t size = static_cast<std::size_t>(c.end - c.begin);
    if (std::memchr(c.begin, '\0', size)) {
      c.plain = false;
      return;
    }
    for (const char* p = c.begin; p < c.end;) {
      const char* feed = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(c.end - p)));
      const char* const s = p;
      const char* const lineEnd = feed ? feed : c.end;
      const std::size_t n = static_cast<std::size_t>(lineEnd - s);
      p = feed ? feed + 1 : c.end;
      if (n == 0) continue;
      switch (Lower(s[0])) {
        case '#':
        case 'o':
        case ' ':
          break;
        case 'v': {
          const char second = n > 1 ? Lower(s[1]) : '\0';
          ++(second == 'n' ? c.normals : second == 't' ? c.coordinates : c.positions);
          break;
        }
        case 'f':
          if (SkipSpace(s + 1, lineEnd) != lineEnd) ++c.faces;
          break;
        case 'm':
        case 'u':
          if (!OBJTextParser::Keyword(s, n, Lower(s[0]) == 'm' ? "mtllib" : "usemtl")) {
            c.plain = false;
            return;
          }
          c.sparse.push_back({s, n, c.faces});
          break;
        case 'g':
        case 's':
          c.sparse.push_back({s, n, c.faces});
          break;
        default:
          c.plain = false;
          return;
      }
    }
  } catch (...) {
    c.plain = false;
  }
}

// How far the passes of one read have got, for the workers that wait on
// them: a chunk's faces need every position in place and the chunk's
// states from the replay.
class Progress {
 public:
  // Adds n to one of the counts below and wakes the waiting workers.
  void Add(std::size_t Progress::*count, std::size_t n = 1) {
    {
      const std::lock_guard<std::mutex> lock(_mutex);
      this->*count += n;
    }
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
    {
      const std::lock_guard<std::mutex> lock(_mutex);
      failed = true;
    }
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

// Cuts [data, data + size) into about size / chunkBytes chunks at line feeds.
std::vector<Chunk> CutIntoChunks(const char* data, std::size_t size, std::size_t chunkBytes) {
  constexpr std::size_t kMaxChunks = 4096;
  if (chunkBytes < size / kMaxChunks) chunkBytes = size / kMaxChunks;
  if (chunkBytes == 0) chunkBytes = 1;
  std::vector<Chunk> chunks;
  const char* const end = data + size;
  for (const char* begin = data; begin < end;) {
    const char* cut = end;
    if (static_cast<std::size_t>(end - begin) > chunkBytes) {
      const char* target = begin + chunkBytes;
      const void* feed = std::memchr(target, '\n', static_cast<std::size_t>(end - target));
      if (feed) cut = static_cast<const char*>(feed) + 1;
    }
    Chunk c;
    c.begin = begin;
    c.end = cut;
    chunks.push_back(std::move(c));
    begin = cut;
  }
  return chunks;
}

enum class ParallelOutcome { Read, NotHandled };

// Whose the text's memory is: the caller's, or the read's own anonymous
// memory (FileBytes), whose pages go back to the kernel once the faces of
// the chunks on them are written, so that the text does not add to the
// peak: a chunk's whole small pages with the chunk, a huge page (OwnHuge:
// on 2 MiB boundaries from data on) once every chunk on it is done, so that
// it goes back whole instead of split.
enum class TextPages { Borrowed, Own, OwnHuge };

// Reads the text into an empty model on threads, or gives NotHandled with
// the model emptied again, for the one-pass reader.
ParallelOutcome ParallelRead(OBJModel& model, const char* data, std::size_t size, const std::string& path,
                             bool strict, unsigned threads, std::size_t chunkBytes, TextPages textPages,
                             OBJReadScope scope, LargeBlocks::PagePlan plan) noexcept {
  const bool positionsOnly = scope == OBJReadScope::PositionsOnly;
  if (threads < 2 || size == 0 || !ModelIsEmpty(model)) return ParallelOutcome::NotHandled;
  // Byte-order marks and other encodings are the one-pass reader's.
  const unsigned char first = static_cast<unsigned char>(data[0]);
  if (first == 0xEF || first == 0xFE || first == 0xFF) return ParallelOutcome::NotHandled;
  std::unique_ptr<EmptyArrays> empty;
  try {
    empty = std::make_unique<EmptyArrays>(model);
  } catch (...) {
    return ParallelOutcome::NotHandled;
  }
  try {
    model._message.clear();
    std::vector<Chunk> chunks = CutIntoChunks(data, size, chunkBytes);
    const std::size_t count = chunks.size();
    Sys_ForEachChunk(threads, count, [&](std::size_t i) { ScanChunk(chunks[i]); });

    std::uint64_t positions = 0, coordinates = 0, normals = 0, faces = 0;
    for (Chunk& c : chunks) {
      if (!c.plain) return ParallelOutcome::NotHandled;
      c.positionBase = static_cast<std::uint32_t>(positions);
      c.coordinateBase = static_cast<std::uint32_t>(coordinates);
      c.normalBase = static_cast<std::uint32_t>(normals);
      c.faceBase = static_cast<std::uint32_t>(faces);
      positions += c.positions;
      coordinates += c.coordinates;
      normals += c.normals;
      faces += c.faces;
    }
    if ((positions | coordinates | normals | faces) > UINT32_MAX) return ParallelOutcome::NotHandled;

    // Every vector slot is written by the vector pass (or the model is
    // emptied again), so only the faces' blocks need clearing; the kernel
    // clears those, on huge pages while they come fast (system/LargeBlocks.h).
    bool ok = model._vertices->Resize(static_cast<std::uint32_t>(positions), true) &&
              (positionsOnly || (model._textureCoords->Resize(static_cast<std::uint32_t>(coordinates), true) &&
                                 model._normals->Resize(static_cast<std::uint32_t>(normals), true) &&
                                 model._faces->Resize(static_cast<std::uint32_t>(faces))));
    OBJFaceArray& faceArray = *model._faces;
    LargeBlocks::FaultWatch pages(plan, ok && LargeBlocks::WantsHugePages(plan) && faceArray.AdvisePages(true));
    // Faults in the pages of the faces of c before they are written, on
    // this worker's thread (see FaultWatch).
    auto provideFaces = [&](const Chunk& c) {
      for (std::uint32_t at = c.faceBase, end = c.faceBase + c.faces; at < end && pages.Huge();) {
        const std::uint32_t slot = at % faceArray._blockSize;
        const std::uint32_t n = std::min(end - at, faceArray._blockSize - slot);
        char* const begin = reinterpret_cast<char*>(&faceArray[at]);
        if (pages.Provide(begin, begin + std::size_t(n) * sizeof(OBJFace))) faceArray.AdvisePages(false);
        at += n;
      }
    };

    // The sparse lines in file order, as the one-pass reader meets them
    // (they change only the groups, materials and smoothing ids, apart from
    // what the vector pass writes, so the two run at the same time).
    Progress progress;
    auto replayAll = [&]() noexcept {
      // However it ends, no worker waits for it any longer.
      struct Done {
        Progress& progress;
        bool whole = false;
        ~Done() {
          if (!whole) progress.Fail();
        }
      } done{progress};
      try {
        ReadText::Messages messages(model._message);
        OBJTextParser replay(model, path, strict, positionsOnly ? ParseMode::PositionsOnly : ParseMode::Whole,
                             messages);
        std::uint32_t run = 0;
        std::string last;
        for (Chunk& c : chunks) {
          c.start = replay.State();
          c.states.reserve(c.sparse.size());
          for (const SparseLine& line : c.sparse) {
            const std::uint32_t before = c.faceBase + line.facesBefore;
            replay.AddFaceRun(run, before);
            run = before;
            const char* text = line.text;
            if (text + line.length == data + size) {  // the last line, without a line feed
              last.assign(text, line.length);
              last += '\n';
              text = last.data();
            }
            if (!replay.ReplayLine(text, line.length) || !model._message.empty()) return false;
            c.states.push_back(replay.State());
          }
          progress.Add(&Progress::replayed);
        }
        replay.AddFaceRun(run, static_cast<std::uint32_t>(faces));
        done.whole = true;
        return true;
      } catch (...) {
        return false;
      }
    };

    // Chunks not yet written on each huge page of the text.
    const std::size_t hugePageCount = textPages == TextPages::OwnHuge ? (size - 1) / LargeBlocks::kHugePage + 1 : 0;
    std::unique_ptr<std::atomic<std::uint32_t>[]> chunksOnPage(new std::atomic<std::uint32_t>[hugePageCount]);
    auto pageOf = [&](const char* p) { return static_cast<std::size_t>(p - data) / LargeBlocks::kHugePage; };
    for (std::size_t h = 0; h < hugePageCount; ++h) chunksOnPage[h] = 0;
    if (hugePageCount) {
      for (const Chunk& c : chunks) {
        for (std::size_t h = pageOf(c.begin); h <= pageOf(c.end - 1); ++h) ++chunksOnPage[h];
      }
    }
    auto releaseText = [&](const Chunk& c) {
      if (textPages == TextPages::Own) LargeBlocks::ReleasePages(c.begin, c.end);
      if (textPages != TextPages::OwnHuge) return;
      for (std::size_t h = pageOf(c.begin); h <= pageOf(c.end - 1); ++h) {
        if (chunksOnPage[h].fetch_sub(1) == 1) {
          const std::size_t first = h * LargeBlocks::kHugePage;
          const std::size_t length = std::min(LargeBlocks::kHugePage, LargeBlocks::Rounded(size) - first);
          madvise(const_cast<char*>(data) + first, length, MADV_DONTNEED);
        }
      }
    };

    // A chunk's vectors (the parse leaves no face) or, every position in
    // place, its faces.
    auto parseChunk = [&](Chunk& c, ParseMode mode) noexcept {
      c.written = false;
      std::string text;
      ReadText::Messages messages(text);
      // Making the parser takes memory: running out of it on a worker thread
      // fails the chunk, as running out while parsing does.
      std::unique_ptr<OBJTextParser> made;
      try {
        made = std::make_unique<OBJTextParser>(model, path, strict, mode, messages);
      } catch (...) {
        return;
      }
      OBJTextParser& parser = *made;
      if (positionsOnly) parser.KeepPositionsOnly();
      const bool faces = mode == ParseMode::Faces;
      if (faces && !positionsOnly) provideFaces(c);
      // Keeping positions only, the one pass needs no states, only their count.
      parser.PlaceChunk(c.positionBase, c.coordinateBase, c.normalBase, faces ? c.faceBase : 0,
                        faces ? c.faceBase + c.faces : 0, c.start,
                        faces && !positionsOnly ? c.states.data() : nullptr, faces ? c.sparse.size() : 0);
      c.written = parser.ParseChunk(c.begin, c.end) &&
                  parser.EndsAt(c.positionBase + c.positions, c.coordinateBase + c.coordinates,
                                c.normalBase + c.normals);
      messages.Finish();
      c.written = c.written && text.empty();
      if (faces && c.written) releaseText(c);
    };

    // The calling thread replays (it alone reads the material libraries),
    // then joins the workers: they write the chunks' vectors (keeping
    // positions only, the one pass that writes the positions and checks the
    // faces) and then, once every position is in place, the faces of each
    // chunk as soon as the replay has made its states; the replay's group
    // and material lists wait for no face, nor the faces for the lists.
    bool replayed = false;
    if (ok) {
      std::atomic<std::size_t> nextVectors{0}, nextFaces{0};
      std::atomic<bool> vectorsWritten{true};
      const ParseMode mode = positionsOnly ? ParseMode::Faces : ParseMode::Vectors;
      Sys_RunOnThreads(threads < count + 1 ? threads : static_cast<unsigned>(count + 1), [&](const Sys_Crew& crew) {
        if (crew.OnCaller()) replayed = replayAll();
        for (std::size_t i; (i = nextVectors.fetch_add(1, std::memory_order_relaxed)) < count;) {
          parseChunk(chunks[i], mode);
          if (!chunks[i].written) vectorsWritten = false;
          progress.Add(&Progress::vectorsDone);
        }
        if (positionsOnly) return;
        progress.Await([&](const Progress& p) { return p.vectorsDone == count; });
        for (std::size_t i; vectorsWritten && (i = nextFaces.fetch_add(1, std::memory_order_relaxed)) < count;) {
          bool statesMade = false;
          progress.Await([&](const Progress& p) { return (statesMade = p.replayed > i) || p.failed; });
          if (!statesMade) return;
          parseChunk(chunks[i], ParseMode::Faces);
        }
      });
      ok = replayed && vectorsWritten;
      for (const Chunk& c : chunks) ok = ok && c.written;
    }
    if (ok) return ParallelOutcome::Read;
  } catch (...) {
  }
  EmptyModel(model, *empty);
  return ParallelOutcome::NotHandled;
}

// The bytes of the file open at fd (size bytes at its open), read on
// threads into anonymous memory of their own (not mapped from the file: a
// file cut short while it is read would then end the process with SIGBUS
// instead of failing the read). Empty when the file cannot be read whole or
// memory is short; the one-pass reader then reads it and says why, if need
// be. hugePages: on huge pages while they come fast (see FaultWatch).
class FileBytes {
 public:
  FileBytes(int fd, std::uint64_t size, unsigned threads, bool hugePages) {
    if (size == 0 || size >= SIZE_MAX / 2) return;
    _size = static_cast<std::size_t>(size);
    void* data = LargeBlocks::Map(LargeBlocks::Rounded(_size));
    if (!data) {
      _size = 0;
      return;
    }
    _huge = hugePages && LargeBlocks::WantsHugePages(LargeBlocks::PagePlan::Chosen) &&
            LargeBlocks::Advise(data, LargeBlocks::Rounded(_size), true);
    _data = static_cast<char*>(data);
    if (!ReadAll(fd, threads)) Release();
  }
  ~FileBytes() { Release(); }
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  const char* data() const { return _data; }
  std::size_t size() const { return _size; }
  bool huge() const { return _huge; }

 private:
  // Pieces of the file read at their offsets, shared out among threads.
  bool ReadAll(int fd, unsigned threads) {
    constexpr std::size_t kPiece = std::size_t(4) << 20;
    std::atomic<bool> whole{true};
    LargeBlocks::FaultWatch pages(LargeBlocks::PagePlan::Chosen, _huge);
    Sys_ForEachChunk(threads, (_size + kPiece - 1) / kPiece, [&](std::size_t i) {
      const std::size_t first = i * kPiece;
      const std::size_t last = first + kPiece < _size ? first + kPiece : _size;
      // Each piece starts on a 2 MiB boundary and is this thread's alone.
      if (pages.Provide(_data + first, _data + last)) {
        LargeBlocks::Advise(_data, LargeBlocks::Rounded(_size), false);
      }
      std::size_t got = 0;
      if (!Sys_ReadDescriptorAt(fd, _data + first, last - first, first, got) || got != last - first) whole = false;
    });
    return whole;
  }

  void Release() {
    if (_data) munmap(_data, _size);
    _data = nullptr;
    _size = 0;
  }

  char* _data = nullptr;
  std::size_t _size = 0;
  bool _huge = false;
};

// Below this size the one-pass reader is as fast: threads and a second scan
// do not pay.
constexpr std::size_t kParallelMinBytes = std::size_t(4) << 20;

// Chunks per thread: enough for the threads to even out uneven chunks.
constexpr std::size_t kChunksPerThread = 8;

bool ReadInParallel(OBJModel& model, int fd, std::uint64_t size, const std::string& path, bool strict,
                    OBJReadScope scope) {
  const unsigned threads = Sys_WorkerThreads();
  if (threads < 2 || size < kParallelMinBytes) return false;
  // Keeping positions only, the text's pages go back chunk by chunk: that
  // read serves a caller that holds a whole model already.
  const FileBytes file(fd, size, threads, scope == OBJReadScope::Whole);
  if (!file.data()) return false;
  const std::size_t chunkBytes = file.size() / (threads * kChunksPerThread) + 1;
  return ParallelRead(model, file.data(), file.size(), path, strict, threads, chunkBytes,
                      file.huge() ? TextPages::OwnHuge : TextPages::Own, scope,
                      LargeBlocks::PagePlan::Chosen) == ParallelOutcome::Read;
}

}  // namespace

bool ReadOBJTextParallel(OBJModel& model, const char* data, std::size_t size, const std::string& path, bool strict,
                         unsigned threads, std::size_t chunkBytes, OBJReadScope scope, LargeBlocks::PagePlan pages) {
  if (ParallelRead(model, data, size, path, strict, threads, chunkBytes, TextPages::Borrowed, scope, pages) ==
      ParallelOutcome::Read) {
    return true;
  }
  return ReadOBJText(model, data, size, path, strict, scope);
}

bool OBJParse::ReadFileInParallel(OBJModel& model, int fd, std::uint64_t size, const std::string& path, bool strict,
                                  OBJReadScope scope) {
  // Memory too short to start the threads leaves the file to the one-pass
  // reader, as any other failure here does.
  try {
    return ReadInParallel(model, fd, size, path, strict, scope);
  } catch (...) {
    return false;
  }
}

}  // namespace WavefrontOBJ
