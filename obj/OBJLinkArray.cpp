#include "obj/OBJLinkArray.h"

#include <sys/mman.h>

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

// Faults in for writing the pages that lists first to end - 1 lie on, by
// a store of zero over the zero count of the first of them on each page.
// A list on a fresh page is otherwise first read, which maps the shared
// zero page, and then written, which replaces that page and must flush it
// from every other thread's TLB: two faults and a round of interrupts for
// each page instead of one fault.
void FaultInLists(const OBJLinkArray& links, std::uint32_t first, std::uint32_t end) {
  std::uintptr_t lastPage = 0;
  for (std::uint32_t v = first; v < end; ++v) {
    std::uint32_t* count = &links[v]._count;
    const std::uintptr_t page = reinterpret_cast<std::uintptr_t>(count) / LargeBlocks::kPage;
    if (page == lastPage) continue;
    *static_cast<volatile std::uint32_t*>(count) = 0;
    lastPage = page;
  }
}

// Appends to lists, keeping the last node of every list that outgrew its
// first node, so that a vertex shared by many faces is not walked from its
// head for each one. Overflow nodes are taken under nodeLock when one is
// given (NewLinkNode counts them for the tests).
class ListAppender {
 public:
  explicit ListAppender(std::mutex* nodeLock) : nodeLock_(nodeLock) {}

  bool Append(OBJLinks& list, std::uint32_t v, std::uint32_t f) {
    if (list._count < OBJLinks::kNodeSize) {
      list._faces[list._count++] = f;  // the common case, inline
      return true;
    }
    OBJLinks*& tail = tails_.emplace(v, &list).first->second;
    if (!nodeLock_ || tail->_count < OBJLinks::kNodeSize) return AppendToLinkTail(tail, f);
    std::lock_guard<std::mutex> lock(*nodeLock_);
    return AppendToLinkTail(tail, f);
  }

 private:
  std::mutex* nodeLock_;
  std::unordered_map<std::uint32_t, OBJLinks*> tails_;
};

}  // namespace

std::unique_ptr<OBJLinkCorners> OBJLinkCorners::Make(std::uint32_t faceCount) {
  const std::uint64_t bytes = std::uint64_t(faceCount) * (kSlots * sizeof(std::uint32_t) + 1);
  if (faceCount == 0 || bytes >= SIZE_MAX / 2) return nullptr;
  const std::size_t length = LargeBlocks::Rounded(static_cast<std::size_t>(bytes));
  void* mapping = length ? LargeBlocks::Map(length) : nullptr;
  if (!mapping) return nullptr;
  if (length >= LargeBlocks::kHugePage && !LargeBlocks::HugePagesSlowLately()) LargeBlocks::Advise(mapping, length, true);
  std::unique_ptr<OBJLinkCorners> corners(new (std::nothrow) OBJLinkCorners());
  if (!corners) {
    munmap(mapping, length);
    return nullptr;
  }
  corners->mapping_ = mapping;
  corners->bytes_ = length;
  corners->vertices_ = static_cast<std::uint32_t*>(mapping);
  corners->counts_ = static_cast<std::uint8_t*>(mapping) + std::size_t(faceCount) * kSlots * sizeof(std::uint32_t);
  corners->faceCount_ = faceCount;
  return corners;
}

OBJLinkCorners::~OBJLinkCorners() {
  if (mapping_) munmap(mapping_, bytes_);
}

OBJLinkArray::~OBJLinkArray() {
  delete _corners;
  for (std::uint32_t i = 0; i < _count; ++i) (*this)[i].FreeChain();
  if (_region) {
    munmap(_region, LargeBlocks::Rounded(_regionBytes));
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
  if (!HARLUNE_ADDRESS_SANITIZER && _blocks.empty() && total >= (std::uint64_t(2) << 20) && total < SIZE_MAX / 2) {
    const std::size_t length = LargeBlocks::Rounded(static_cast<std::size_t>(total));
    if (void* region = length ? LargeBlocks::Map(length) : nullptr) {
      // Huge pages unless they were slow lately (system/LargeBlocks.h).
      if (!LargeBlocks::HugePagesSlowLately()) LargeBlocks::Advise(region, length, true);
      try {
        _blocks.reserve(blocks);
      } catch (...) {
        munmap(region, length);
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

// On threads the build runs in two passes over the faces. Each list
// belongs to one range of vertices, and each range to one thread, so no
// list is written by two threads. The first pass notes for every face the
// one range its corners lie in (or that they lie in several); in the
// second, the thread of each range goes through the faces in order and
// appends those of its range, and the corners of its range of the mixed
// ones, so that each list gets its faces in the order of the one-thread
// build. The first pass also notes every face's corners, which the second
// reads instead of the records and the lists keep for the transfers.
bool FillLinks(OBJLinkArray& links, const OBJFaceArray& faces, const OBJWorkShare& share) {
  const std::uint32_t lists = links.size();
  const std::uint32_t faceCount = faces.size();
  const unsigned threads = share.ThreadsFor(faceCount);
  // Kept on success; the build goes on without them when there is no room.
  std::unique_ptr<OBJLinkCorners> kept = OBJLinkCorners::Make(faceCount);
  OBJLinkCorners* const corners = kept.get();
  auto keep = [&] {
    delete links._corners;
    links._corners = kept.release();
    return true;
  };
  try {
    if (threads < 2 || lists == 0) {
      FaultInLists(links, 0, lists);
      ListAppender appender(nullptr);
      bool appended = true;
      ForEachFace(faces, 0, faceCount, [&](std::uint32_t f, const OBJFace& face) {
        if (corners) corners->Note(f, face);
        const std::uint32_t n = face.cornerCount();
        for (std::uint32_t c = 0; c < n && appended; ++c) {
          const std::uint32_t v = face._vertexIndices[c];
          if (v < lists) appended = appender.Append(links[v], v, f);
        }
      });
      return appended && keep();
    }

    // Two ranges per thread, so that the threads even out uneven ranges;
    // vertex v lies in range v * ranges / lists, found by a multiplication.
    const std::uint32_t ranges = std::min<std::uint32_t>({2 * threads, lists, kMaxRanges});
    const std::uint64_t scale = (std::uint64_t(ranges) << 32) / lists;
    auto rangeOfVertex = [scale](std::uint32_t v) { return static_cast<std::uint8_t>((v * scale) >> 32); };
    // The first vertex of a range, and so one past the last of the one before.
    auto firstOfRange = [&](std::uint32_t range) {
      if (range >= ranges) return lists;
      const std::uint64_t estimate = (std::uint64_t(range) << 32) / scale;
      std::uint32_t v = static_cast<std::uint32_t>(std::min<std::uint64_t>(estimate, lists));
      while (v > 0 && rangeOfVertex(v - 1) >= range) --v;
      while (v < lists && rangeOfVertex(v) < range) ++v;
      return v;
    };
    constexpr std::uint8_t kNoRange = 0xFF, kMixed = 0xFE;
    std::vector<std::uint8_t> rangeOf(faceCount);
    // Per chunk and range, the first face and one past the last face with a
    // corner there; a range's thread looks at those faces only.
    struct Span {
      std::uint32_t first = 0xFFFFFFFFu, end = 0;
    };
    const std::uint32_t chunks = share.Chunks(faceCount);
    const std::uint32_t chunkFaces = share.chunkItems ? share.chunkItems : 1;
    std::vector<Span> spans(std::size_t(chunks) * ranges);
    // Pass 1 on chunk of faces.
    auto notePass = [&](std::uint32_t chunk) {
      const std::uint32_t first = chunk * chunkFaces;
      const std::uint32_t end = faceCount - first < chunkFaces ? faceCount : first + chunkFaces;
      Span* mine = &spans[std::size_t(chunk) * ranges];
      ForEachFace(faces, first, end, [&](std::uint32_t f, const OBJFace& face) {
        if (corners) corners->Note(f, face);
        std::uint8_t range = kNoRange;
        const std::uint32_t n = face.cornerCount();
        for (std::uint32_t c = 0; c < n; ++c) {
          const std::uint32_t v = face._vertexIndices[c];
          if (v >= lists) continue;
          const std::uint8_t here = rangeOfVertex(v);
          if (here != range) {
            if (mine[here].first > f) mine[here].first = f;
            mine[here].end = f + 1;
          }
          range = range == kNoRange || range == here ? here : kMixed;
        }
        rangeOf[f] = range;
      });
    };

    std::atomic<bool> failed{false};
    std::mutex nodeLock;
    // Pass 2 on one range of vertices.
    auto fillPass = [&](std::uint8_t range) {
      Span span;
      for (std::uint32_t chunk = 0; chunk < chunks; ++chunk) {
        const Span& part = spans[std::size_t(chunk) * ranges + range];
        span.first = std::min(span.first, part.first);
        span.end = std::max(span.end, part.end);
      }
      try {
        FaultInLists(links, firstOfRange(range), firstOfRange(range + 1u));
        ListAppender appender(&nodeLock);
        // Appends face f's corners of this range.
        auto append = [&](std::uint32_t f, const std::uint32_t* vertex, std::uint32_t n) {
          for (std::uint32_t c = 0; c < n; ++c) {
            const std::uint32_t v = vertex[c];
            if (v >= lists || rangeOfVertex(v) != range) continue;
            if (!appender.Append(links[v], v, f)) {
              failed = true;
              return;
            }
          }
        };
        auto mine = [&](std::uint32_t f) {
          const std::uint8_t r = rangeOf[f];
          return (r == range || r == kMixed) && !failed;
        };
        if (corners) {
          // The first pass noted every face: read them from the notes.
          for (std::uint32_t f = span.first; f < span.end; ++f) {
            if (!mine(f)) continue;
            const std::uint32_t n = corners->count(f);
            if (n != OBJLinkCorners::kInRecord) {
              append(f, corners->vertices(f), n);
            } else {
              const OBJFace& face = faces[f];
              append(f, face._vertexIndices, face.cornerCount());
            }
          }
        } else {
          ForEachFace(faces, span.first, span.end, [&](std::uint32_t f, const OBJFace& face) {
            if (mine(f)) append(f, face._vertexIndices, face.cornerCount());
          });
        }
      } catch (...) {
        failed = true;
      }
    };
    // Both passes on one set of threads: starting a thread costs more than
    // a pass's share of a small model.
    Sys_ForEachChunkInPhases(threads, {chunks, ranges}, [&](std::size_t phase, std::size_t i) {
      if (phase == 0) {
        notePass(static_cast<std::uint32_t>(i));
      } else {
        fillPass(static_cast<std::uint8_t>(i));
      }
    });
    return !failed && keep();
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace WavefrontOBJ
