#include "obj/OBJLinkArray.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "obj/OBJLinkBuild.h"
#include "system/LargeBlocks.h"
#include "system/Sanitizer.h"

namespace WavefrontOBJ {
namespace {

// Faces are large records read once each: fetching the one a few places
// ahead has its first cache line there when its turn comes.
constexpr std::uint32_t kPrefetchAhead = 32;

// Vertex ranges of a link build on threads; below the two markers of a face's range.
constexpr std::uint32_t kMaxRanges = 64;

// Calls visit(f, face) for faces first to end - 1, in order.
template <typename Visit>
void ForEachFace(const OBJFaceArray& faces, std::uint32_t first, std::uint32_t end, Visit&& visit) {
  ForEachFaceInBlocks(
      faces, first, end, kPrefetchAhead, [](const OBJFace& face) { __builtin_prefetch(&face); }, visit);
}

// Faults in for writing the pages of lists first to end - 1, fresh from
// reserve, before this thread fills them: a list is otherwise first read,
// then written, two faults a page. In the mapping of a large reserve the
// huge faults are timed through pages, and once they come slowly the rest of
// the mapping goes on small pages (system/LargeBlocks.h).
void FaultInLists(const OBJLinkArray& links, LargeBlocks::FaultWatch& pages, std::uint32_t first,
                  std::uint32_t end) {
  if (first >= end) return;
  if (char* const region = static_cast<char*>(links.region())) {
    char* const begin = region + std::size_t(first) * sizeof(OBJLinks);
    char* const past = region + std::size_t(end) * sizeof(OBJLinks);
    if (pages.Provide(begin, past)) LargeBlocks::Advise(region, links.regionBytes(), false);
    LargeBlocks::FaultInForWriting(begin, past);
    return;
  }
  const std::uint32_t size = links._blockSize;
  for (std::uint32_t v = first; v < end;) {
    const std::uint32_t stop = std::min(end, v - v % size + size);
    char* const begin = reinterpret_cast<char*>(&links[v]);
    LargeBlocks::FaultInForWriting(begin, begin + std::size_t(stop - v) * sizeof(OBJLinks));
    v = stop;
  }
}

// Appends to lists, keeping the last node of every list that outgrew its
// first node, so that a vertex shared by many faces is not walked from its
// head for each one. Overflow nodes are taken under nodeLock when one is
// given (NewLinkNode counts them for the tests).
class ListAppender {
 public:
  explicit ListAppender(std::mutex* nodeLock) : _nodeLock(nodeLock) {}

  bool Append(OBJLinks& list, std::uint32_t v, std::uint32_t f) {
    if (list._count < OBJLinks::kNodeSize) {
      list._faces[list._count++] = f;  // the common case, inline
      return true;
    }
    OBJLinks*& tail = _tails.emplace(v, &list).first->second;
    if (!_nodeLock || tail->_count < OBJLinks::kNodeSize) return AppendToLinkTail(tail, f);
    std::lock_guard<std::mutex> lock(*_nodeLock);
    return AppendToLinkTail(tail, f);
  }

 private:
  std::mutex* _nodeLock;
  std::unordered_map<std::uint32_t, OBJLinks*> _tails;
};

}  // namespace

OBJLinkCorners::OBJLinkCorners(void* mapping, std::size_t bytes, std::uint32_t faceCount)
    : _mapping(mapping),
      _bytes(bytes),
      _vertices(static_cast<std::uint32_t*>(mapping)),
      _counts(static_cast<std::uint8_t*>(mapping) + std::size_t(faceCount) * kSlots * sizeof(std::uint32_t)),
      _faceCount(faceCount),
      _pages(LargeBlocks::PagePlan::Chosen, true) {}

std::unique_ptr<OBJLinkCorners> OBJLinkCorners::Make(std::uint32_t faceCount) {
  const std::uint64_t bytes = std::uint64_t(faceCount) * (kSlots * sizeof(std::uint32_t) + 1);
  if (faceCount == 0 || bytes >= SIZE_MAX / 2) return nullptr;
  const std::size_t length = LargeBlocks::Rounded(static_cast<std::size_t>(bytes));
  void* mapping = LargeBlocks::MapHuge(length);
  if (!mapping) return nullptr;
  std::unique_ptr<OBJLinkCorners> corners(new (std::nothrow) OBJLinkCorners(mapping, length, faceCount));
  if (!corners) LargeBlocks::Unmap(mapping, length);
  return corners;
}

OBJLinkCorners::~OBJLinkCorners() { LargeBlocks::Unmap(_mapping, _bytes); }

void OBJLinkCorners::Provide(std::uint32_t first, std::uint32_t end) {
  char* const slots = reinterpret_cast<char*>(_vertices + std::size_t(kSlots) * first);
  char* const counts = reinterpret_cast<char*>(_counts + first);
  const bool slow = _pages.Provide(slots, slots + std::size_t(end - first) * kSlots * sizeof(std::uint32_t)) ||
                    _pages.Provide(counts, counts + (end - first));
  if (slow) LargeBlocks::Advise(_mapping, _bytes, false);
}

OBJLinkArray::~OBJLinkArray() {
  delete _corners;
  for (std::uint32_t i = 0; i < _count; ++i) (*this)[i].FreeChain();
  if (_region) {
    LargeBlocks::Unmap(_region, LargeBlocks::Rounded(_regionBytes));
    _blocks.erase(_blocks.begin(), _blocks.begin() + _regionBlocks);  // the others are the base's to free
  }
}

bool OBJLinkArray::reserve(std::uint32_t n) {
  if (_count != 0) return false;
  const std::uint32_t blocks = n / _blockSize + (n % _blockSize != 0);
  // One mapping from 2 MiB on; small models and the sanitizer build (which
  // guards each allocation) keep a block per allocation.
  const std::size_t blockBytes = std::size_t(_blockSize) * sizeof(OBJLinks);
  const std::uint64_t total = std::uint64_t(blockBytes) * blocks;
  if (!HARLUNE_ADDRESS_SANITIZER && _blocks.empty() && total >= LargeBlocks::kHugePage && total < SIZE_MAX / 2) {
    const std::size_t length = LargeBlocks::Rounded(static_cast<std::size_t>(total));
    if (void* region = LargeBlocks::MapHuge(length)) {
      try {
        _blocks.reserve(blocks);
      } catch (...) {
        LargeBlocks::Unmap(region, length);
        return false;
      }
      for (std::uint32_t b = 0; b < blocks; ++b) {
        _blocks.push_back(reinterpret_cast<OBJLinks*>(static_cast<char*>(region) + b * blockBytes));
      }
      _region = region;
      _regionBytes = static_cast<std::size_t>(total);
      _regionBlocks = blocks;
      _lastBlock = static_cast<std::int32_t>(blocks) - 1;
      _count = n;
      return true;
    }
  }
  for (std::uint32_t b = 0; b < blocks; ++b) {
    if (!AddBlock()) return false;
  }
  _count = n;
  return true;
}

bool OBJLinkArray::push_back(const OBJLinks& list) {
  OBJLinks* tail = Append();
  if (!tail) return false;
  for (const OBJLinks* node = &list; node; node = node->_next) {
    const std::uint32_t n = node->_count < OBJLinks::kNodeSize ? node->_count : OBJLinks::kNodeSize;
    for (std::uint32_t i = 0; i < n; ++i) {
      if (!AppendToLinkTail(tail, node->_faces[i])) return false;
    }
  }
  return true;
}

namespace {

// The build on one thread: each face's corners appended in face order.
bool FillOnOneThread(OBJLinkArray& links, const OBJFaceArray& faces, OBJLinkCorners* corners) {
  const std::uint32_t lists = links.size();
  LargeBlocks::FaultWatch pages(LargeBlocks::PagePlan::Chosen, true);
  FaultInLists(links, pages, 0, lists);
  if (corners) corners->Provide(0, faces.size());
  ListAppender appender(nullptr);
  bool appended = true;
  ForEachFace(faces, 0, faces.size(), [&](std::uint32_t f, const OBJFace& face) {
    if (corners) corners->Note(f, face);
    const std::uint32_t n = face.cornerCount();
    for (std::uint32_t c = 0; c < n && appended; ++c) {
      const std::uint32_t v = face._vertexIndices[c];
      if (v < lists) appended = appender.Append(links[v], v, f);
    }
  });
  return appended;
}

// The build on threads, in two passes over the faces. Each list belongs to
// one range of vertices, and each range to one thread, so no list is written
// by two threads. The first pass (NoteChunk, on chunks of faces) notes for
// every face the one range its corners lie in (or that they lie in several);
// in the second (FillRange), the thread of each range goes through the faces
// in order and appends those of its range, and the corners of its range of
// the mixed ones, so that each list gets its faces in the order of the
// one-thread build. The first pass also notes every face's corners, which
// the second reads instead of the records and the lists keep for the
// transfers. Any number of threads may share either pass, one alone too.
class RangeFill {
 public:
  RangeFill(OBJLinkArray& links, const OBJFaceArray& faces, OBJLinkCorners* corners, const OBJWorkShare& share,
            unsigned threads)
      : _links(links),
        _faces(faces),
        _corners(corners),
        _lists(links.size()),
        _faceCount(faces.size()),
        // Two ranges per thread, so that the threads even out uneven ranges.
        _ranges(std::min<std::uint32_t>({2 * threads, _lists, kMaxRanges})),
        _scale((std::uint64_t(_ranges) << 32) / _lists),
        _chunks(share.Chunks(_faceCount)),
        _chunkFaces(share.chunkItems ? share.chunkItems : 1),
        _rangeOf(_faceCount),
        _spans(std::size_t(_chunks) * _ranges),
        _listPages(LargeBlocks::PagePlan::Chosen, true) {}

  std::uint32_t chunks() const { return _chunks; }
  std::uint32_t ranges() const { return _ranges; }
  bool failed() const { return _failed; }

  // Pass 1 on one chunk of faces.
  void NoteChunk(std::uint32_t chunk) {
    const std::uint32_t first = chunk * _chunkFaces;
    const std::uint32_t end = _faceCount - first < _chunkFaces ? _faceCount : first + _chunkFaces;
    Span* mine = &_spans[std::size_t(chunk) * _ranges];
    if (_corners) _corners->Provide(first, end);
    ForEachFace(_faces, first, end, [&](std::uint32_t f, const OBJFace& face) {
      if (_corners) _corners->Note(f, face);
      std::uint8_t range = kNoRange;
      const std::uint32_t n = face.cornerCount();
      for (std::uint32_t c = 0; c < n; ++c) {
        const std::uint32_t v = face._vertexIndices[c];
        if (v >= _lists) continue;
        const std::uint8_t here = RangeOfVertex(v);
        if (here != range) {
          if (mine[here].first > f) mine[here].first = f;
          mine[here].end = f + 1;
        }
        range = range == kNoRange || range == here ? here : kMixed;
      }
      _rangeOf[f] = range;
    });
  }

  // Pass 2 on one range of vertices; every chunk is noted.
  void FillRange(std::uint8_t range) {
    Span span;
    for (std::uint32_t chunk = 0; chunk < _chunks; ++chunk) {
      const Span& part = _spans[std::size_t(chunk) * _ranges + range];
      span.first = std::min(span.first, part.first);
      span.end = std::max(span.end, part.end);
    }
    try {
      FaultInLists(_links, _listPages, FirstOfRange(range), FirstOfRange(range + 1u));
      ListAppender appender(&_nodeLock);
      auto mine = [&](std::uint32_t f) {
        const std::uint8_t r = _rangeOf[f];
        return (r == range || r == kMixed) && !_failed;
      };
      if (_corners) {
        // The first pass noted every face: read them from the notes.
        for (std::uint32_t f = span.first; f < span.end; ++f) {
          if (!mine(f)) continue;
          const std::uint32_t n = _corners->count(f);
          if (n != OBJLinkCorners::kInRecord) {
            Append(appender, range, f, _corners->vertices(f), n);
          } else {
            const OBJFace& face = _faces[f];
            Append(appender, range, f, face._vertexIndices, face.cornerCount());
          }
        }
      } else {
        ForEachFace(_faces, span.first, span.end, [&](std::uint32_t f, const OBJFace& face) {
          if (mine(f)) Append(appender, range, f, face._vertexIndices, face.cornerCount());
        });
      }
    } catch (...) {
      _failed = true;
    }
  }

 private:
  static constexpr std::uint8_t kNoRange = 0xFF, kMixed = 0xFE;
  // The first face and one past the last face of a chunk with a corner in a
  // range; a range's thread looks at those faces only.
  struct Span {
    std::uint32_t first = 0xFFFFFFFFu, end = 0;
  };

  // Vertex v lies in range v * ranges / lists, found by a multiplication.
  std::uint8_t RangeOfVertex(std::uint32_t v) const { return static_cast<std::uint8_t>((v * _scale) >> 32); }
  // The first vertex of a range, and so one past the last of the one before.
  std::uint32_t FirstOfRange(std::uint32_t range) const {
    if (range >= _ranges) return _lists;
    const std::uint64_t estimate = (std::uint64_t(range) << 32) / _scale;
    std::uint32_t v = static_cast<std::uint32_t>(std::min<std::uint64_t>(estimate, _lists));
    while (v > 0 && RangeOfVertex(v - 1) >= range) --v;
    while (v < _lists && RangeOfVertex(v) < range) ++v;
    return v;
  }
  // Appends face f's corners of the range.
  void Append(ListAppender& appender, std::uint8_t range, std::uint32_t f, const std::uint32_t* vertex,
              std::uint32_t n) {
    for (std::uint32_t c = 0; c < n; ++c) {
      const std::uint32_t v = vertex[c];
      if (v >= _lists || RangeOfVertex(v) != range) continue;
      if (!appender.Append(_links[v], v, f)) {
        _failed = true;
        return;
      }
    }
  }

  OBJLinkArray& _links;
  const OBJFaceArray& _faces;
  OBJLinkCorners* const _corners;
  const std::uint32_t _lists, _faceCount, _ranges;
  const std::uint64_t _scale;
  const std::uint32_t _chunks, _chunkFaces;
  std::vector<std::uint8_t> _rangeOf;  // per face: its range, kNoRange or kMixed
  std::vector<Span> _spans;            // per chunk and range
  std::atomic<bool> _failed{false};
  std::mutex _nodeLock;
  LargeBlocks::FaultWatch _listPages;
};

}  // namespace

bool FillLinks(OBJLinkArray& links, const OBJFaceArray& faces, const OBJWorkShare& share) {
  const unsigned threads = share.ThreadsFor(faces.size());
  // Kept on success; the build goes on without them when there is no room.
  std::unique_ptr<OBJLinkCorners> kept = OBJLinkCorners::Make(faces.size());
  try {
    bool filled;
    if (threads < 2 || links.size() == 0) {
      filled = FillOnOneThread(links, faces, kept.get());
    } else {
      RangeFill fill(links, faces, kept.get(), share, threads);
      // Both passes on one set of threads: starting a thread costs more than
      // a pass's share of a small model.
      Sys_ForEachChunkInPhases(threads, {fill.chunks(), fill.ranges()}, [&](std::size_t phase, std::size_t i) {
        if (phase == 0) {
          fill.NoteChunk(static_cast<std::uint32_t>(i));
        } else {
          fill.FillRange(static_cast<std::uint8_t>(i));
        }
      });
      filled = !fill.failed();
    }
    if (!filled) return false;
    delete links._corners;
    links._corners = kept.release();
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace WavefrontOBJ
