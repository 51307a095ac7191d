#include "plugin/Mesh3DUtils.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "obj/OBJLinkBuild.h"
#include "obj/OBJSmoothingFaces.h"
#include "obj/OBJWorkers.h"
#include "plugin/Mesh3DTransfer.h"
#include "system/Hooks.h"
#include "system/Workers.h"

using WavefrontOBJ::OBJFace;
using WavefrontOBJ::OBJLinkCorners;
using WavefrontOBJ::OBJLinks;
using WavefrontOBJ::OBJModel;
using WavefrontOBJ::OBJSmoothingFaces;
using WavefrontOBJ::OBJWorkShare;

namespace {

// One host array of fixed-size records, or nothing when any link on the way
// to its data is missing.
struct Records {
  unsigned char* data = nullptr;
  std::uint32_t count = 0;
  std::uint32_t size = 0;

  explicit operator bool() const { return data != nullptr; }
  unsigned char& Byte(std::uint32_t record, std::size_t offset) const {
    return data[static_cast<std::size_t>(record) * size + offset];
  }
};

Records RecordsOf(const AMemArray* array) {
  Records r;
  if (!array || !array->Data()) return r;
  r.data = array->Data();
  r.count = array->Count();
  r.size = array->ElementSize();
  return r;
}

// A vertex attribute record too small to hold the mask byte counts as an
// absent array, as crease records of the wrong size do.
Records VertexAttributes(const AMash3D* mesh) {
  Records r = mesh ? RecordsOf(mesh->VertexAttributes()) : Records();
  return r.size > AMash3D::kMaskByte ? r : Records();
}

Records FaceCreases(const AMash3DDXF* mesh) {
  Records r = mesh ? RecordsOf(mesh->FaceCreases()) : Records();
  return r.size == AMash3DDXF::kCreaseRecordSize ? r : Records();
}

// The corners of a face as the transfers read them: count vertex indices,
// from the face's record or from the corners the link build kept.
struct Corners {
  const std::uint32_t* vertex;
  std::uint32_t count;
};

Corners CornersOf(const OBJFace& face) { return Corners{face._vertexIndices, face.cornerCount()}; }

// The corners the model's link build kept, when they are those of all its
// faces; null otherwise (no links yet, lists built by a caller, or faces
// added since).
const OBJLinkCorners* KeptCorners(const OBJModel& model) {
  const OBJLinkCorners* kept = model._links ? model._links->_corners : nullptr;
  return kept && kept->faceCount() == model.faceCount() ? kept : nullptr;
}

void FetchEarly(const void* p) { __builtin_prefetch(p); }

// Bits of edge e in a crease byte; edges from 4 on have none.
unsigned char EdgeBits(std::uint32_t e) { return e < 4 ? static_cast<unsigned char>(3u << (2 * e)) : 0; }

// Calls visit(face index) for every entry of one vertex's link list, overflow
// nodes included, in list order.
template <typename Visit>
void ForEachLink(const OBJLinks& list, Visit&& visit) {
  for (const OBJLinks* node = &list; node; node = node->_next) {
    const std::uint32_t n = std::min(node->_count, OBJLinks::kNodeSize);
    for (std::uint32_t i = 0; i < n; ++i) visit(node->_faces[i]);
  }
}

// Numbers 64-bit keys 0, 1, 2, ... in order of first insertion: an
// open-addressing hash table, at most half full. Throws std::bad_alloc as
// the standard containers do.
class DenseIds {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  std::uint32_t size() const { return _size; }
  // Room for n keys without growing.
  void Reserve(std::size_t n) {
    std::size_t places = _slots.empty() ? 64 : _slots.size();
    while (2 * n > places) places *= 2;
    if (places > _slots.size()) Grow(places);
  }
  // The number of key; a new key gets the next one.
  std::uint32_t Insert(std::uint64_t key) {
    if (2 * (std::size_t(_size) + 1) > _slots.size()) Grow(_slots.empty() ? 64 : _slots.size() * 2);
    std::size_t i = Home(key);
    for (; _slots[i].id != kNone; i = (i + 1) & _mask) {
      if (_slots[i].key == key) return _slots[i].id;
    }
    _slots[i] = Slot{key, _size};
    return _size++;
  }
  // The number of key, or kNone.
  std::uint32_t Find(std::uint64_t key) const {
    if (_slots.empty()) return kNone;
    for (std::size_t i = Home(key); _slots[i].id != kNone; i = (i + 1) & _mask) {
      if (_slots[i].key == key) return _slots[i].id;
    }
    return kNone;
  }

 private:
  struct Slot {
    std::uint64_t key;
    std::uint32_t id;
  };
  std::size_t Home(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> _shift) & _mask;
  }
  void Grow(std::size_t places) {
    std::vector<Slot> old(places, Slot{0, kNone});
    old.swap(_slots);
    _mask = _slots.size() - 1;
    _shift = 64;
    for (std::size_t n = _slots.size(); n > 1; n >>= 1) --_shift;
    for (const Slot& s : old) {
      if (s.id == kNone) continue;
      std::size_t i = Home(s.key);
      while (_slots[i].id != kNone) i = (i + 1) & _mask;
      _slots[i] = s;
    }
  }
  std::vector<Slot> _slots;
  std::size_t _mask = 0;
  unsigned _shift = 64;
  std::uint32_t _size = 0;
};

// Zero-filled elements from calloc, which takes a large block straight from
// the kernel: its pages cost nothing until first used, so a per-vertex or
// per-face set of which a transfer touches one region pays for that region
// only. Throws std::bad_alloc as the standard containers do.
template <typename T>
class Zeroed {
 public:
  explicit Zeroed(std::size_t n) : _items(static_cast<T*>(std::calloc(n ? n : 1, sizeof(T)))) {
    if (!_items) throw std::bad_alloc();
  }
  T& operator[](std::size_t i) const { return _items.get()[i]; }

 private:
  struct Free {
    void operator()(T* p) const { std::free(p); }
  };
  std::unique_ptr<T, Free> _items;
};

// What a crease search knows of a vertex from its link list: bit i for
// entry i of the list's first node when that face is outside, kLongList when
// the list runs on into overflow nodes, kTouches when any entry of the whole
// list is outside.
constexpr std::uint32_t kOutsideEntries = (1u << OBJLinks::kNodeSize) - 1;
constexpr std::uint32_t kLongList = 1u << 16;
constexpr std::uint32_t kTouches = 1u << 17;

// What a crease search knows of the vertices one thread asked about lately,
// by the vertex's low bits: a vertex is the first corner of an edge in each
// face around it, and those faces lie near each other in a list. A set over
// every vertex would cost a fresh page wherever the selection reaches, read
// first and then written: two page faults.
struct TouchCache {
  static constexpr std::uint32_t kSize = 4096;
  struct Entry {
    std::uint32_t vertex, known;
  };
  TouchCache() { std::fill(std::begin(entries), std::end(entries), Entry{0xFFFFFFFFu, 0}); }
  Entry entries[kSize];
};

// How many of wanted's entries (bits below 12) of from's first node are
// among the first nb entries of to's, comparing entry by entry.
__attribute__((noinline)) std::uint32_t HeldInLonger(const OBJLinks& from, std::uint32_t wanted, const OBJLinks& to,
                                                     std::uint32_t nb) {
  std::uint32_t held = 0;
  for (std::uint32_t i = 0; wanted >> i; ++i) {
    if (!((wanted >> i) & 1u)) continue;
    for (std::uint32_t j = 0; j < nb; ++j) {
      if (to._faces[j] == from._faces[i]) {
        ++held;
        break;
      }
    }
  }
  return held;
}

// The same; nearly always (a vertex of at most four faces at both ends, as
// in a quad mesh) with the first four entries of each list compared all
// with all at once. Past nb, to's entries are taken as ~0u, which no
// wanted entry is (an outside face is below the face count).
inline __attribute__((always_inline)) std::uint32_t HeldIn(const OBJLinks& from, std::uint32_t wanted,
                                                           const OBJLinks& to, std::uint32_t nb) {
#if defined(__SSE2__)
  if (wanted < 16 && nb <= 4) {
    alignas(16) static const std::uint32_t kPast[5][4] = {
        {~0u, ~0u, ~0u, ~0u}, {0, ~0u, ~0u, ~0u}, {0, 0, ~0u, ~0u}, {0, 0, 0, ~0u}, {0, 0, 0, 0}};
    static const std::uint8_t kBits[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from._faces));
    const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(to._faces)),
                                   _mm_load_si128(reinterpret_cast<const __m128i*>(kPast[nb])));
    const __m128i hit = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi32(a, b), _mm_cmpeq_epi32(a, _mm_shuffle_epi32(b, 0x39))),
        _mm_or_si128(_mm_cmpeq_epi32(a, _mm_shuffle_epi32(b, 0x4E)), _mm_cmpeq_epi32(a, _mm_shuffle_epi32(b, 0x93))));
    return kBits[static_cast<std::uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(hit))) & wanted];
  }
#endif
  return HeldInLonger(from, wanted, to, nb);
}

// The search of one crease transfer. inList(g) tells whether face g (below
// the face count) is selected; a face is outside when it is stored and not
// selected, so no face is its own neighbour.
//
// The findings of an edge from vertex a to vertex b are the entries of a's
// link list that are outside and also occur in b's, so they depend on (a, b)
// only. Only edges whose first vertex has an outside face can have any. When
// both lists are one node each (12 faces or fewer, as nearly all are), the
// edge is counted at once: which of a's entries are outside is known from
// a's list alone, once for all the faces around a, and b's entries are each
// compared with several of a's at a time. The others are counted together
// from the other side: every outside face in their vertices' lists is taken
// once with the vertices whose lists hold it, and each pair of those
// vertices that is such an edge gets the face. The cost is linear in the
// lengths of the lists (times the square of a face's corners), however many
// faces share a vertex. Memory is taken while faces are noted and counted,
// before anything is written.
//
// Noting the faces, which reads every selected face and the lists at its
// corners, runs on threads in chunks of items (list entries): an edge
// counted at once leaves its bits in its item's byte and its findings in
// its chunk's sum, and the few edges to be counted together are taken in
// chunk order, as the one-thread walk takes them.
template <typename InList>
class CreaseSearch {
 public:
  // A search over items items, each of at most one face.
  CreaseSearch(const OBJModel& model, InList inList, std::uint32_t items)
      : _links(*model._links),
        _lists(model._links->size()),
        _row(WavefrontOBJ::ListsInARow(*model._links)),
        _faceCount(model.faceCount()),
        _inList(inList),
        _items(items),
        _bits(items) {}

  // Notes the edges whose first vertex has an outside face, of the faces
  // that selected(first, end, visit) hands to visit(item, f, corners) for
  // the items first to end - 1: the plan's sample on the calling thread,
  // then the rest in chunks of items on the threads it pays for.
  template <typename Selected>
  void Faces(const Mesh3DTransfer::CreasePlan& plan, Selected selected) {
    const std::uint32_t sample = std::min(_items, plan.sampleItems);
    const std::uint32_t rest = _items - sample;
    OBJWorkShare share = plan.share;
    _found.resize((sample ? 1 : 0) + share.Chunks(rest));
    std::atomic<bool> failed{false};
    auto walk = [&](std::uint32_t first, std::uint32_t end, Found& found) {
      try {
        std::unique_ptr<TouchCache> recent(new TouchCache());
        selected(first, end, [&](std::uint32_t item, std::uint32_t, Corners corners) {
          if (_row && corners.count == 4) {
            Quad(item, corners.vertex, *recent, found);
          } else {
            Face(item, corners, *recent, found);
          }
        });
      } catch (...) {
        failed = true;  // no memory for the edges
      }
    };
    if (sample) {
      walk(0, sample, _found[0]);
      share.threads = ThreadsForTheRest(plan, sample, _found[0].border, rest);
    }
    Found* const rests = &_found[sample ? 1 : 0];
    WavefrontOBJ::ForEachItemChunk(share, rest, [&](std::uint32_t chunk, std::uint32_t first, std::uint32_t end) {
      walk(sample + first, sample + end, rests[chunk]);
    });
    if (failed) throw std::bad_alloc();
  }

  // Asks early for the link lists at the corners, for a face that Faces
  // will note soon.
  void FetchLists(Corners corners) const {
    for (std::uint32_t c = 0; c < corners.count; ++c) {
      if (corners.vertex[c] < _lists) FetchList(List(corners.vertex[c]));
    }
  }

  // Counts the findings of the edges not counted at once; once, after the
  // faces.
  void Count() {
    std::size_t total = 0;
    for (const Found& chunk : _found) total += chunk.together.size();
    if (total == 0) return;
    DenseIds edgeIds;  // distinct (a, b) of those edges
    edgeIds.Reserve(total);
    std::vector<std::uint32_t> ends;  // their vertices
    _edgeOf.reserve(total);
    for (const Found& chunk : _found) {
      for (const Together& noted : chunk.together) {
        _edgeOf.push_back(edgeIds.Insert(Key(noted.a, noted.b)));
        ends.push_back(noted.a);
        ends.push_back(noted.b);
      }
    }
    std::sort(ends.begin(), ends.end());
    ends.erase(std::unique(ends.begin(), ends.end()), ends.end());

    // (outside face, vertex) for every outside entry in the ends' lists,
    // the face numbered densely.
    DenseIds faceIds;
    faceIds.Reserve(ends.size());
    std::vector<std::uint32_t> faceOf, vertexOf;
    for (std::size_t k = 0; k < ends.size(); ++k) {
      if (k + kListsAhead < ends.size()) FetchList(List(ends[k + kListsAhead]));
      const std::uint32_t v = ends[k];
      ForEachLink(List(v), [&](std::uint32_t g) {
        if (!Outside(g)) return;
        faceOf.push_back(faceIds.Insert(g));
        vertexOf.push_back(v);
      });
    }
    // Grouped by face, keeping the order: the entries of one vertex (a face
    // listed twice at a vertex) stay side by side.
    std::vector<std::uint32_t> start(std::size_t(faceIds.size()) + 1, 0);
    for (std::uint32_t id : faceOf) ++start[id + 1];
    for (std::uint32_t id = 0; id < faceIds.size(); ++id) start[id + 1] += start[id];
    std::vector<std::uint32_t> byFace(vertexOf.size());
    std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
    for (std::size_t i = 0; i < faceOf.size(); ++i) byFace[next[faceOf[i]]++] = vertexOf[i];

    _findings.assign(edgeIds.size(), 0);
    struct Holder {
      std::uint32_t vertex, times;
    };
    std::vector<Holder> holders;
    for (std::uint32_t id = 0; id < faceIds.size(); ++id) {
      holders.clear();
      for (std::uint32_t i = start[id]; i < start[id + 1]; ++i) {
        if (!holders.empty() && holders.back().vertex == byFace[i]) {
          ++holders.back().times;
        } else {
          holders.push_back(Holder{byFace[i], 1});
        }
      }
      // Each time the face is listed at a it is one finding of (a, b).
      for (const Holder& a : holders) {
        for (const Holder& b : holders) {
          const std::uint32_t edge = edgeIds.Find(Key(a.vertex, b.vertex));
          if (edge != DenseIds::kNone) _findings[edge] += a.times;
        }
      }
    }
  }

  // ORs the bits of every edge with findings into its face's crease
  // record (item i's face is entries[i]); returns the findings of all
  // edges. Writes only.
  std::uint64_t Write(const Records& creases, const std::uint32_t* entries) const {
    // In locals: the byte stores could alias anything read through a
    // pointer.
    unsigned char* const bytes = creases.data + AMash3DDXF::kCreaseByte;
    const std::size_t size = creases.size;
    const unsigned char* const bits = &_bits[0];
    const std::uint32_t items = _items;
    // Most items of a large selection have no bits: they are passed over
    // kBitsBlock at a time.
    for (std::uint32_t i = 0; i < items; i += kBitsBlock) {
      const std::uint32_t end = items - i < kBitsBlock ? items : i + kBitsBlock;
      if (end - i == kBitsBlock && NoBits(bits + i)) continue;
      for (std::uint32_t k = i; k < end; ++k) {
        if (bits[k]) bytes[entries[k] * size] |= bits[k];
      }
    }
    std::uint64_t findings = 0;
    std::size_t k = 0;  // numbers the edges counted together, as Count did
    for (const Found& chunk : _found) {
      findings += chunk.findings;
      for (const Together& noted : chunk.together) {
        const std::uint32_t here = _findings[_edgeOf[k++]];
        if (here == 0) continue;
        bytes[entries[noted.item] * size] |= EdgeBits(noted.corner);
        findings += here;
      }
    }
    return findings;
  }

 private:
  // An edge counted together, from this corner of the face of this item.
  struct Together {
    std::uint32_t item, corner, a, b;
  };
  // What one chunk found: the findings of its edges counted at once, its
  // edges counted together, and its faces with an outside face at a corner.
  struct Found {
    std::uint64_t findings = 0;
    std::vector<Together> together;
    std::uint32_t border = 0;
  };

  // The threads that pay for the rest of the items, by what the sample
  // found: its faces cost a unit each and a face at the border about two
  // more (its edges are compared), and so the rest's work is reckoned.
  static unsigned ThreadsForTheRest(const Mesh3DTransfer::CreasePlan& plan, std::uint32_t sample,
                                    std::uint32_t border, std::uint32_t rest) {
    const std::uint64_t units = (std::uint64_t(sample) + 2 * std::uint64_t(border)) * rest / sample;
    if (units < plan.threadedFromUnits || plan.unitsPerThread == 0) return 1;
    const std::uint64_t paid = units / plan.unitsPerThread;
    return paid < plan.share.threads ? static_cast<unsigned>(paid < 1 ? 1 : paid) : plan.share.threads;
  }
  static constexpr std::uint32_t kBitsBlock = 16;
  // Whether the kBitsBlock bytes at p are all 0.
  static bool NoBits(const unsigned char* p) {
#if defined(__SSE2__)
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_setzero_si128())) == 0xFFFF;
#else
    std::uint32_t words[kBitsBlock / 4];
    std::memcpy(words, p, kBitsBlock);
    return (words[0] | words[1] | words[2] | words[3]) == 0;
#endif
  }
  static std::uint64_t Key(std::uint32_t a, std::uint32_t b) { return std::uint64_t(a) << 32 | b; }
  static constexpr std::size_t kListsAhead = 8, kRecordsAhead = 16;

  // Face for a face of four corners, as most are: each corner's vertex is
  // looked up once, and a face with no outside face at any corner (most of
  // a selection's) costs nothing more.
  void Quad(std::uint32_t item, const std::uint32_t* vertex, TouchCache& recent, Found& found) const {
    const std::uint32_t lists = _lists;
    const OBJLinks* const row = _row;
    const std::uint32_t v0 = vertex[0], v1 = vertex[1], v2 = vertex[2], v3 = vertex[3];
    if (v0 >= lists || v1 >= lists || v2 >= lists || v3 >= lists) return Face(item, Corners{vertex, 4}, recent, found);
    const std::uint32_t k0 = Known(v0, recent), k1 = Known(v1, recent), k2 = Known(v2, recent), k3 = Known(v3, recent);
    if (!((k0 | k1 | k2 | k3) & kTouches)) return;
    ++found.border;
    std::uint32_t findings = 0;
    unsigned bits = 0;
    auto edge = [&](std::uint32_t e, std::uint32_t a, std::uint32_t b, std::uint32_t k) __attribute__((always_inline)) {
      if (!(k & kTouches)) return;
      const OBJLinks& to = row[b];
      if ((k & kLongList) || to._next) {
        found.together.push_back(Together{item, e, a, b});
        return;
      }
      const std::uint32_t here = HeldIn(row[a], k & kOutsideEntries, to, std::min(to._count, OBJLinks::kNodeSize));
      findings += here;
      bits |= here ? 3u << (2 * e) : 0u;
    };
    edge(0, v0, v1, k0);
    edge(1, v1, v2, k1);
    edge(2, v2, v3, k2);
    edge(3, v3, v0, k3);
    found.findings += findings;
    if (bits) _bits[item] = static_cast<unsigned char>(bits);
  }

  void Face(std::uint32_t item, Corners corners, TouchCache& recent, Found& found) const {
    const std::uint32_t n = corners.count;
    const std::uint32_t lists = _lists;
    std::uint32_t findings = 0;
    unsigned bits = 0;
    for (std::uint32_t e = 0; e < n; ++e) {
      const std::uint32_t a = corners.vertex[e];
      const std::uint32_t b = corners.vertex[e + 1 < n ? e + 1 : 0];
      // A vertex without a link list has no faces.
      if (a >= lists || b >= lists) continue;
      const std::uint32_t known = Known(a, recent);
      if (!(known & kTouches)) continue;
      const OBJLinks& to = List(b);
      if ((known & kLongList) || to._next) {
        found.together.push_back(Together{item, e, a, b});
        continue;
      }
      const std::uint32_t here =
          HeldIn(List(a), known & kOutsideEntries, to, std::min(to._count, OBJLinks::kNodeSize));
      findings += here;
      bits |= here ? EdgeBits(e) : 0u;
    }
    found.findings += findings;
    if (bits) _bits[item] = static_cast<unsigned char>(bits);
  }

  // What the search knows of vertex v (kOutsideEntries, kLongList,
  // kTouches): the thread's recent answer, or one found now from v's list
  // (and kept in recent). The test is copied into the loop: through the
  // object, what it reads would be loaded again for every entry.
  inline __attribute__((always_inline)) std::uint32_t Known(std::uint32_t v, TouchCache& recent) const {
    TouchCache::Entry& known = recent.entries[v % TouchCache::kSize];
    if (known.vertex == v) return known.known;
    const OBJLinks& list = List(v);
    if (list._next) return KnownOfLong(v, recent);
    const InList inList = _inList;
    const std::uint32_t faceCount = _faceCount;
    const std::uint32_t n = std::min(list._count, OBJLinks::kNodeSize);
    const std::uint32_t* const g = list._faces;
    std::uint32_t answer = 0;
    if (n == 4 && g[0] < faceCount && g[1] < faceCount && g[2] < faceCount && g[3] < faceCount) {
      // As at nearly every vertex of a quad mesh.
      answer = std::uint32_t(!inList(g[0])) | std::uint32_t(!inList(g[1])) << 1 | std::uint32_t(!inList(g[2])) << 2 |
               std::uint32_t(!inList(g[3])) << 3;
    } else {
      for (std::uint32_t i = 0; i < n; ++i) answer |= std::uint32_t(g[i] < faceCount && !inList(g[i])) << i;
    }
    if (answer) answer |= kTouches;
    known = TouchCache::Entry{v, answer};
    return answer;
  }

  // The same for a list that runs on into overflow nodes.
  __attribute__((noinline)) std::uint32_t KnownOfLong(std::uint32_t v, TouchCache& recent) const {
    const InList inList = _inList;
    const std::uint32_t faceCount = _faceCount;
    auto outside = [inList, faceCount](std::uint32_t g) { return g < faceCount && !inList(g); };
    const OBJLinks& list = List(v);
    const std::uint32_t n = std::min(list._count, OBJLinks::kNodeSize);
    std::uint32_t answer = kLongList;
    for (std::uint32_t i = 0; i < n; ++i) answer |= std::uint32_t(outside(list._faces[i])) << i;
    bool touches = (answer & kOutsideEntries) != 0;
    for (const OBJLinks* node = list._next; node && !touches; node = node->_next) {
      const std::uint32_t count = std::min(node->_count, OBJLinks::kNodeSize);
      std::uint32_t i = 0;
      while (i < count && !outside(node->_faces[i])) ++i;
      touches = i < count;
    }
    if (touches) answer |= kTouches;
    recent.entries[v % TouchCache::kSize] = TouchCache::Entry{v, answer};
    return answer;
  }

  // A list's entries and its link to more, which lie on two cache lines for
  // most lists (56 bytes each, in a row).
  static void FetchList(const OBJLinks& list) {
    FetchEarly(&list);
    FetchEarly(&list._next);
  }

  // Vertex v's list; found without a division when the lists lie in a row.
  const OBJLinks& List(std::uint32_t v) const { return _row ? _row[v] : _links[v]; }

  bool Outside(std::uint32_t g) const { return g < _faceCount && !_inList(g); }

  const WavefrontOBJ::OBJLinkArray& _links;
  const std::uint32_t _lists;  // their count
  const OBJLinks* _row;        // the lists as one array, or null
  const std::uint32_t _faceCount;
  InList _inList;
  const std::uint32_t _items;
  Zeroed<unsigned char> _bits;          // per item, the bits of its edges counted at once
  std::vector<Found> _found;            // per chunk
  std::vector<std::uint32_t> _edgeOf;   // per edge counted together (in chunk order), its distinct (a, b)
  std::vector<std::uint32_t> _findings; // per distinct (a, b) counted together
};

template <typename InList>
CreaseSearch<InList> MakeCreaseSearch(const OBJModel& model, InList inList, std::uint32_t items) {
  return CreaseSearch<InList>(model, inList, items);
}

// A set of faces of the model, one bit per face. Threads may add faces at
// once when each adds those of its own runs of 32 faces.
class FaceSet {
 public:
  // The set's membership test, as a value to copy into loops.
  struct Has {
    const std::uint32_t* words;
    bool operator()(std::uint32_t f) const { return (words[f / 32] >> (f % 32)) & 1u; }
  };

  explicit FaceSet(std::uint32_t faceCount) : _words(faceCount / 32 + 1) {}
  void Add(std::uint32_t f) { _words[f / 32] |= 1u << (f % 32); }
  Has Test() const { return Has{&_words[0]}; }

 private:
  Zeroed<std::uint32_t> _words;
};

// Face indices in list order: a group's list, or the faces of a smoothing id.
struct FaceList {
  const std::uint32_t* entries;
  std::uint32_t count;
};

FaceList ListOf(const WavefrontOBJ::OBJElementList& list) { return FaceList{list._faces.data(), list.size()}; }

// The faces of a list that exist (validFace, without reading them).
FaceSet ListedFaces(const OBJModel& model, FaceList list) {
  const std::uint32_t faceCount = model.faceCount();
  FaceSet set(faceCount);
  for (std::uint32_t i = 0; i < list.count; ++i) {
    if (list.entries[i] < faceCount) set.Add(list.entries[i]);
  }
  return set;
}

// Faces are large and lie far apart, so walking a list of them waits on
// memory for each one; asking for a face some places ahead hides that wait,
// and so does asking for what lies at its corners once its corners are
// there.
constexpr std::uint32_t kFetchAhead = 32;
constexpr std::uint32_t kCornersAhead = 16;

// Calls visit(i, f, corners) for every face f = entries[i] of list entries
// first to end - 1 that exists, in list order, reading the corners the link
// build kept when there are; from those, ahead(corners) for the face some
// places ahead, so that what visit reads at its corners can be fetched
// early. Otherwise each
// entry's face is looked up once, when it is fetched, and kept until its
// turn: finding a face in its block takes a division.
template <typename Visit, typename Ahead>
void ForEachListedFace(const OBJModel& model, FaceList list, std::uint32_t first, std::uint32_t end, Visit&& visit,
                       Ahead&& ahead) {
  const std::uint32_t faceCount = model.faceCount();
  if (const OBJLinkCorners* kept = KeptCorners(model)) {
    // In locals: the visits' byte stores could alias anything read through
    // a pointer.
    const std::uint32_t* const entries = list.entries;
    const std::uint32_t* const slots = kept->vertices(0);
    const std::uint8_t* const counts = kept->counts();
    auto cornersOf = [&](std::uint32_t f, std::uint32_t n) {
      return n != OBJLinkCorners::kInRecord ? Corners{slots + std::size_t(OBJLinkCorners::kSlots) * f, n}
                                            : CornersOf((*model._faces)[f]);
    };
    for (std::uint32_t i = first; i < end; ++i) {
      if (end - i > kFetchAhead && entries[i + kFetchAhead] < faceCount) {
        FetchEarly(slots + std::size_t(OBJLinkCorners::kSlots) * entries[i + kFetchAhead]);
      }
      if (end - i > kCornersAhead && entries[i + kCornersAhead] < faceCount) {
        const std::uint32_t g = entries[i + kCornersAhead];
        ahead(cornersOf(g, counts[g]));
      }
      const std::uint32_t f = entries[i];
      if (f >= faceCount) continue;
      visit(i, f, cornersOf(f, counts[f]));
    }
    return;
  }
  static_assert((kFetchAhead & (kFetchAhead - 1)) == 0, "a ring of a power of two");
  const OBJFace* fetched[kFetchAhead];
  auto fetch = [&](std::uint32_t i) {
    const OBJFace* face = model.validFace(list.entries[i]);
    if (face) {
      FetchEarly(&face->_vertexCount);
      FetchEarly(&face->_vertexIndices[3]);  // faces do not start on a cache line
    }
    fetched[i % kFetchAhead] = face;
  };
  for (std::uint32_t i = first; i < end && i - first < kFetchAhead; ++i) fetch(i);
  for (std::uint32_t i = first; i < end; ++i) {
    const OBJFace* face = fetched[i % kFetchAhead];
    if (end - i > kFetchAhead) fetch(i + kFetchAhead);
    if (face) visit(i, list.entries[i], CornersOf(*face));
  }
}

// Work shares. The transfers take the threads HARLUNE_THREADS allows, in
// chunks of a list (a group's, or the faces of a smoothing id) that pay for
// starting a thread. Starting a thread costs the caller tens of
// microseconds, and a thread newly woken on another core runs at half speed
// for a while, so a list's chunk is a millisecond of work or more: a face
// read from the corners the link build kept costs a few nanoseconds to mask
// and about twenty to search for creases, one read from its record three
// times as many. (Measured on the 1M-quad grid: masking or creasing a group
// of 62,500 faces took longer on two or more threads than on one.)
constexpr std::uint32_t kKeptListChunk = static_cast<std::uint32_t>(Sys_ThreadedFrom(131072));
constexpr std::uint32_t kRecordListChunk = static_cast<std::uint32_t>(Sys_ThreadedFrom(32768));
OBJWorkShare ListShare(const OBJModel* model) {
  return OBJWorkShare{Sys_WorkerThreads(), model && KeptCorners(*model) ? kKeptListChunk : kRecordListChunk};
}
// A crease transfer decides by its work. Measured on the 1M-quad grid on
// this machine: a worker started by the call runs about 50 microseconds
// after the call starts it, each further start costs the calling thread
// about 30, and a face costs about 8 nanoseconds inside a selection and 20
// at its border (the unit below is the inside face). Creasing one of 16
// groups (62,500 faces, 0.5 ms on one thread) took a third less time on 3
// or 4 threads; the 15,625 faces of a smoothing id all at the border (0.3
// ms) took longer on 2. So the rest is shared out from about 0.45 ms of
// work (57,344 units), one thread for each 16,384 units, in chunks of
// 4,096 items that threads claim as they come.
constexpr std::uint32_t kCreaseSampleItems = static_cast<std::uint32_t>(Sys_ThreadedFrom(4096));
constexpr std::uint32_t kCreaseChunkItems = static_cast<std::uint32_t>(Sys_ThreadedFrom(4096));
constexpr std::uint64_t kCreaseThreadedFrom = Sys_ThreadedFrom(57344);
constexpr std::uint64_t kCreaseUnitsPerThread = Sys_ThreadedFrom(16384);
Mesh3DTransfer::CreasePlan CreasePlanByWork() {
  return Mesh3DTransfer::CreasePlan{OBJWorkShare{Sys_WorkerThreads(), kCreaseChunkItems}, kCreaseSampleItems,
                                    kCreaseThreadedFrom, kCreaseUnitsPerThread};
}

// The faces by smoothing id that the model keeps, or builds now (reading
// every face's record on the threads the walk may take), with in withId the
// faces of the id at position index of the model's table; null when the
// index is not below the table's count or memory runs out.
const OBJSmoothingFaces* FacesWithId(OBJModel& model, std::uint32_t index, unsigned threads,
                                     OBJSmoothingFaces::Faces& withId) {
  if (index >= std::min(model._smoothingGroupCount, OBJModel::kMaxSmoothingGroups)) return nullptr;
  const auto* byId = OBJSmoothingFaces::Of(model, OBJWorkShare{threads, WavefrontOBJ::kSmoothingChunkFaces});
  return byId && byId->FacesWith(model._smoothingGroups[index], withId) ? byId : nullptr;
}

std::int32_t Result(std::uint64_t n) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(n)); }

// Writes the mask into byte 2 of the attribute record of each corner's
// vertex. Threads masking at once may write one vertex's byte, all with the
// same value: the store is atomic so that they do not race (on x86 it is
// the plain store). A byte store may alias anything, so what the loop needs
// is held in locals: read through the references, each would be loaded
// again (and a counter stored again) after every store.
std::uint32_t MaskFace(Corners corners, const Records& attributes, std::uint8_t value) {
  unsigned char* const bytes = attributes.data + AMash3D::kMaskByte;
  const std::size_t size = attributes.size;
  const std::uint32_t count = attributes.count;
  const std::uint32_t* const vertex = corners.vertex;
  const std::uint32_t cornerCount = corners.count;
  std::uint32_t writes = 0;
  for (std::uint32_t c = 0; c < cornerCount; ++c) {
    const std::uint32_t v = vertex[c];
    if (v >= count) continue;
    __atomic_store_n(bytes + v * size, value, __ATOMIC_RELAXED);
    ++writes;
  }
  return writes;
}

// Masks the faces that each(first, end, visit) hands to visit, for the
// items of n in chunks on threads; returns the writes.
template <typename Each>
std::uint64_t MaskFaces(const OBJWorkShare& share, std::uint32_t n, const Records& attributes, std::uint8_t value,
                        Each each) {
  std::atomic<std::uint64_t> writes{0};
  WavefrontOBJ::ForEachItemChunk(share, n, [&](std::uint32_t, std::uint32_t first, std::uint32_t end) {
    std::uint64_t mine = 0;
    each(first, end, [&](std::uint32_t, std::uint32_t, Corners corners) { mine += MaskFace(corners, attributes, value); });
    writes += mine;
  });
  return writes;
}

const char kSubdivOffline[] = "Subdiv data is currently compressed or offline. Please reload and try again";
const char kAttributesOffline[] =
    "Mesh attributes-data is currently compressed or offline. Please reload and try again";
const char kPointsOffline[] = "Mesh point-data is currently compressed or offline. Please reload and try again";

}  // namespace

bool Mesh3D_IsLoaded(AMash3DDXF* mesh) {
  if (!mesh) return false;
  const struct {
    const AMemArray* array;
    const char* message;
  } checks[] = {
      {mesh->SubdivData(), kSubdivOffline},
      {mesh->VertexAttributes(), kAttributesOffline},
      {mesh->SecondVertexAttributes(), kAttributesOffline},
      {mesh->PointData(), kPointsOffline},
      {mesh->SecondPointData(), kPointsOffline},
  };
  for (const auto& check : checks) {
    const AMem* block = check.array ? check.array->Block() : nullptr;
    if (block && !block->IsAvailable()) {
      Sys_SystemMsgOk(check.message, nullptr);
      return false;
    }
  }
  return true;
}

std::uint32_t Mesh3D_GetVertexAttribCount(AMash3D* mesh) {
  // A header without its block or data is an absent array, as for the mask.
  const Records attributes = VertexAttributes(mesh);
  return attributes ? attributes.count : 0;
}

std::int32_t Mesh3D_ClearAllCreasing(AMash3DDXF* mesh) {
  const Records creases = FaceCreases(mesh);
  if (!creases) return -1;
  for (std::uint32_t i = 0; i < creases.count; ++i) creases.Byte(i, AMash3DDXF::kCreaseByte) = 0;
  return Result(creases.count);
}

std::int32_t Mesh3D_MaskGroupFromOBJ(AMash3D* mesh, OBJModel* model, std::uint32_t groupIndex,
                                     std::uint8_t maskValue) {
  return Mesh3DTransfer::MaskGroup(mesh, model, groupIndex, maskValue, ListShare(model));
}

std::int32_t Mesh3D_MaskSmoothingGroupFromOBJ(AMash3D* mesh, OBJModel* model, std::uint32_t smoothingIndex,
                                              std::uint8_t maskValue) {
  return Mesh3DTransfer::MaskSmoothingGroup(mesh, model, smoothingIndex, maskValue, ListShare(model));
}

std::int32_t Mesh3D_CreaseGroupsFromOBJ(AMash3DDXF* mesh, OBJModel* model, std::uint32_t groupIndex) {
  return Mesh3DTransfer::CreaseGroup(mesh, model, groupIndex, CreasePlanByWork());
}

std::int32_t Mesh3D_CreaseSmoothingGroupFromOBJ(AMash3DDXF* mesh, OBJModel* model, std::uint32_t smoothingIndex) {
  return Mesh3DTransfer::CreaseSmoothingGroup(mesh, model, smoothingIndex, CreasePlanByWork());
}

namespace {

// Masks the faces of the list; -1 without an attribute array.
std::int32_t MaskList(AMash3D* mesh, const OBJModel& model, FaceList list, std::uint8_t maskValue,
                      const OBJWorkShare& share) {
  const Records attributes = VertexAttributes(mesh);
  if (!attributes) return -1;
  return Result(MaskFaces(share, list.count, attributes, maskValue,
                          [&](std::uint32_t first, std::uint32_t end, auto&& visit) {
                            ForEachListedFace(model, list, first, end, visit, [](Corners) {});
                          }));
}

// Creases the border of the faces of the list, on links the model already
// has; inList(g) tells whether face g (below the face count) is listed.
template <typename InList>
std::int32_t CreaseList(const Records& creases, const OBJModel& model, FaceList list, InList inList,
                        const Mesh3DTransfer::CreasePlan& plan) {
  auto search = MakeCreaseSearch(model, inList, list.count);
  search.Faces(plan, [&](std::uint32_t first, std::uint32_t end, auto&& visit) {
    ForEachListedFace(model, list, first, end, visit, [&](Corners corners) { search.FetchLists(corners); });
  });
  search.Count();
  return Result(search.Write(creases, list.entries));
}

// The crease records when they match the model's faces, or none.
Records CreasesFor(const AMash3DDXF* mesh, const OBJModel& model) {
  const Records creases = FaceCreases(mesh);
  return creases && creases.count == model.faceCount() ? creases : Records();
}

}  // namespace

namespace Mesh3DTransfer {

std::int32_t MaskGroup(AMash3D* mesh, OBJModel* model, std::uint32_t groupIndex, std::uint8_t maskValue,
                       const OBJWorkShare& share) {
  try {
    if (!model || groupIndex >= model->_groupNames.size() || !VertexAttributes(mesh)) return -1;
    const FaceList list = ListOf(model->getGroupElements(model->_groupNames[groupIndex]));
    return MaskList(mesh, *model, list, maskValue, share);
  } catch (...) {
    return -1;  // an unknown group name, before anything is written
  }
}

std::int32_t MaskSmoothingGroup(AMash3D* mesh, OBJModel* model, std::uint32_t smoothingIndex, std::uint8_t maskValue,
                                const OBJWorkShare& share) {
  try {
    OBJSmoothingFaces::Faces withId{nullptr, 0, 0};
    if (!model || !VertexAttributes(mesh) || !FacesWithId(*model, smoothingIndex, share.threads, withId)) return -1;
    return MaskList(mesh, *model, FaceList{withId.faces, withId.count}, maskValue, share);
  } catch (...) {
    return -1;  // no memory to start the threads, before anything is written
  }
}

std::int32_t CreaseGroup(AMash3DDXF* mesh, OBJModel* model, std::uint32_t groupIndex, const OBJWorkShare& share) {
  return CreaseGroup(mesh, model, groupIndex, CreasePlan{share, 0, 0, 0});
}

std::int32_t CreaseSmoothingGroup(AMash3DDXF* mesh, OBJModel* model, std::uint32_t smoothingIndex,
                                  const OBJWorkShare& share) {
  return CreaseSmoothingGroup(mesh, model, smoothingIndex, CreasePlan{share, 0, 0, 0});
}

std::int32_t CreaseGroup(AMash3DDXF* mesh, OBJModel* model, std::uint32_t groupIndex, const CreasePlan& plan) {
  try {
    if (!model || groupIndex >= model->_groupNames.size()) return -1;
    const Records creases = CreasesFor(mesh, *model);
    if (!creases) return -1;
    const FaceList list = ListOf(model->getGroupElements(model->_groupNames[groupIndex]));
    if (!model->LinkVertsToFaces()) return -1;
    // The group's own list, scanned once, answers every membership question.
    const FaceSet inGroup = ListedFaces(*model, list);
    return CreaseList(creases, *model, list, inGroup.Test(), plan);
  } catch (...) {
    return -1;  // an unknown group name or no memory, before anything is written
  }
}

std::int32_t CreaseSmoothingGroup(AMash3DDXF* mesh, OBJModel* model, std::uint32_t smoothingIndex,
                                  const CreasePlan& plan) {
  try {
    if (!model || smoothingIndex >= std::min(model->_smoothingGroupCount, OBJModel::kMaxSmoothingGroups)) return -1;
    const Records creases = CreasesFor(mesh, *model);
    if (!creases || !model->LinkVertsToFaces()) return -1;
    OBJSmoothingFaces::Faces withId{nullptr, 0, 0};
    const OBJSmoothingFaces* byId = FacesWithId(*model, smoothingIndex, plan.share.threads, withId);
    if (!byId) return -1;
    return CreaseList(creases, *model, FaceList{withId.faces, withId.count}, byId->Test(withId), plan);
  } catch (...) {
    return -1;  // no memory for the links or the faces by id, before anything is written
  }
}

}  // namespace Mesh3DTransfer
