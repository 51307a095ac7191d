#pragma once
// The search of a crease transfer (plugin/Mesh3DUtils.h): for every edge of
// the selected faces, the faces outside the selection that share it, found
// through the vertex-to-face links. Internal to Mesh3DUtils.cpp.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "obj/OBJLinkBuild.h"
#include "obj/OBJModel.h"
#include "obj/OBJWorkers.h"
#include "plugin/Mesh3DTransfer.h"

namespace Mesh3DCrease {

using WavefrontOBJ::OBJLinks;
using WavefrontOBJ::OBJModel;
using WavefrontOBJ::OBJWorkShare;

// The corners of a face as the transfers read them: count vertex indices,
// from the face's record or from the corners the link build kept.
struct Corners {
  const std::uint32_t* vertex;
  std::uint32_t count;
};

inline void FetchEarly(const void* p) { __builtin_prefetch(p); }

// Bits of edge e in a crease byte; edges from 4 on have none.
inline unsigned char EdgeBits(std::uint32_t e) { return e < 4 ? static_cast<unsigned char>(3u << (2 * e)) : 0; }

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
inline __attribute__((noinline)) std::uint32_t HeldInLonger(const OBJLinks& from, std::uint32_t wanted,
                                                            const OBJLinks& to, std::uint32_t nb) {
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
// compared with several of a's at a time. Where faces with findings follow
// one another (along a border), an edge between lists of four entries is
// counted from the two lists alone instead. The others are counted together
// from the other side: every outside face in their vertices' lists is taken
// once with the vertices whose lists hold it, and each pair of those
// vertices that is such an edge gets the face. The cost is linear in the
// lengths of the lists (times the square of a face's corners), however many
// faces share a vertex. Memory is taken while faces are noted and counted,
// before anything is written.
//
// Noting the faces, which reads every selected face and the lists at its
// corners, goes in chunks of items (list entries): a sample on the calling
// thread, then the rest on as many threads as its work pays for (a plan,
// plugin/Mesh3DTransfer.h). An edge counted at once leaves its bits in its
// item's byte and its findings in its chunk's sum, and the few edges to be
// counted together are taken in chunk order, as the one-thread walk takes
// them.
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
        std::uint32_t run = 0;  // faces with findings, one after another
        selected(first, end, [&](std::uint32_t item, std::uint32_t f, Corners corners) {
          if (_row && corners.count == 4) {
#if defined(__SSE2__)
            const bool some = run >= kAlongAfter ? QuadAlong(item, f, corners.vertex, *recent, found)
                                                 : Quad(item, corners.vertex, *recent, found);
#else
            const bool some = Quad(item, corners.vertex, *recent, found);
#endif
            run = some ? run + 1 : 0;
          } else {
            Face(item, corners, *recent, found);
            run = 0;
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
    Found* const rests = _found.data() + (sample ? 1 : 0);  // none at all for an empty list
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

  // ORs the bits of every edge with findings into its face's crease byte
  // (face g's at bytes + g * size; item i's face is entries[i]); returns the
  // findings of all edges. Writes only.
  std::uint64_t Write(unsigned char* const bytes, const std::size_t size, const std::uint32_t* entries) const {
    // In locals: the byte stores could alias anything read through a
    // pointer.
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
  // found: its faces cost a unit each and a face at the border about one
  // more (its edges are compared), and so the rest's work is reckoned.
  static unsigned ThreadsForTheRest(const Mesh3DTransfer::CreasePlan& plan, std::uint32_t sample,
                                    std::uint32_t border, std::uint32_t rest) {
    const std::uint64_t units = (std::uint64_t(sample) + border) * rest / sample;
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
  static constexpr std::size_t kListsAhead = 8;
  // Faces with findings one after another, from which the walk takes
  // QuadAlong: a run along a border, not the two faces of a narrow stripe.
  static constexpr std::uint32_t kAlongAfter = 8;

  // Face for a face of four corners, as most are, with the lists in a row:
  // each corner's vertex is looked up once, and a face with no outside face
  // at any corner (most of a large selection's) costs nothing more.
  bool Quad(std::uint32_t item, const std::uint32_t* vertex, TouchCache& recent, Found& found) const {
    const std::uint32_t lists = _lists;
    const OBJLinks* const row = _row;
    const std::uint32_t v0 = vertex[0], v1 = vertex[1], v2 = vertex[2], v3 = vertex[3];
    if (v0 >= lists || v1 >= lists || v2 >= lists || v3 >= lists) {
      Face(item, Corners{vertex, 4}, recent, found);
      return false;
    }
    const std::uint32_t k0 = Known(v0, recent), k1 = Known(v1, recent), k2 = Known(v2, recent),
                        k3 = Known(v3, recent);
    if (!((k0 | k1 | k2 | k3) & kTouches)) return false;
    ++found.border;
#if defined(__SSE2__)
    const OBJLinks& l0 = row[v0];
    const OBJLinks& l1 = row[v1];
    const OBJLinks& l2 = row[v2];
    const OBJLinks& l3 = row[v3];
    if (((l0._count ^ 4) | (l1._count ^ 4) | (l2._count ^ 4) | (l3._count ^ 4)) == 0 && !l0._next && !l1._next &&
        !l2._next && !l3._next) {
      // Each list one node of four entries, as inside a quad mesh: every
      // edge compared at once, four of a's entries with four of b's.
      static const std::uint8_t kBits[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
      const __m128i a0 = FirstFour(l0), a1 = FirstFour(l1), a2 = FirstFour(l2), a3 = FirstFour(l3);
      const std::uint32_t h0 = kBits[FourInFour(a0, a1) & k0 & 15u], h1 = kBits[FourInFour(a1, a2) & k1 & 15u],
                          h2 = kBits[FourInFour(a2, a3) & k2 & 15u], h3 = kBits[FourInFour(a3, a0) & k3 & 15u];
      const unsigned bits = (h0 ? 3u : 0u) | (h1 ? 12u : 0u) | (h2 ? 48u : 0u) | (h3 ? 192u : 0u);
      found.findings += h0 + h1 + h2 + h3;
      if (bits) _bits[item] = static_cast<unsigned char>(bits);
      return bits != 0;
    }
#endif
    std::uint32_t findings = 0;
    unsigned bits = 0;
    auto edge = [&](std::uint32_t e, std::uint32_t a, std::uint32_t b, std::uint32_t k)
                    __attribute__((always_inline)) {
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
    return findings != 0;
  }

#if defined(__SSE2__)
  // Quad along a border, where faces with findings come one after another
  // (a selection a face wide is all border): there what is known of the
  // corners costs more than it spares, and each edge is counted from its
  // two lists alone, its findings the outside faces among the entries both
  // hold, besides the face itself (which is not outside). For lists of one
  // node of four entries; Quad for the others. The same findings as Quad.
  bool QuadAlong(std::uint32_t item, std::uint32_t f, const std::uint32_t* vertex, TouchCache& recent,
                 Found& found) const {
    const std::uint32_t lists = _lists;
    const OBJLinks* const row = _row;
    const std::uint32_t v0 = vertex[0], v1 = vertex[1], v2 = vertex[2], v3 = vertex[3];
    if (v0 >= lists || v1 >= lists || v2 >= lists || v3 >= lists) return Quad(item, vertex, recent, found);
    const OBJLinks& l0 = row[v0];
    const OBJLinks& l1 = row[v1];
    const OBJLinks& l2 = row[v2];
    const OBJLinks& l3 = row[v3];
    if (((l0._count ^ 4) | (l1._count ^ 4) | (l2._count ^ 4) | (l3._count ^ 4)) != 0 || l0._next || l1._next ||
        l2._next || l3._next) {
      return Quad(item, vertex, recent, found);
    }
    const __m128i self = _mm_set1_epi32(static_cast<int>(f));
    const __m128i a0 = FirstFour(l0), a1 = FirstFour(l1), a2 = FirstFour(l2), a3 = FirstFour(l3);
    const InList inList = _inList;
    const std::uint32_t faceCount = _faceCount;
    auto count = [&](std::uint32_t shared, const OBJLinks& from) __attribute__((always_inline)) {
      std::uint32_t here = 0;
      for (; shared; shared &= shared - 1) {
        const std::uint32_t g = from._faces[__builtin_ctz(shared)];
        here += g < faceCount && !inList(g);
      }
      return here;
    };
    const std::uint32_t h0 = count(FourInFour(a0, a1) & ~Lanes(a0, self), l0);
    const std::uint32_t h1 = count(FourInFour(a1, a2) & ~Lanes(a1, self), l1);
    const std::uint32_t h2 = count(FourInFour(a2, a3) & ~Lanes(a2, self), l2);
    const std::uint32_t h3 = count(FourInFour(a3, a0) & ~Lanes(a3, self), l3);
    const unsigned bits = (h0 ? 3u : 0u) | (h1 ? 12u : 0u) | (h2 ? 48u : 0u) | (h3 ? 192u : 0u);
    found.findings += h0 + h1 + h2 + h3;
    found.border += bits != 0;
    if (bits) _bits[item] = static_cast<unsigned char>(bits);
    return bits != 0;
  }
  // Bit i when lane i of a and b are equal.
  static std::uint32_t Lanes(__m128i a, __m128i b) {
    return static_cast<std::uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(a, b))));
  }
#endif

#if defined(__SSE2__)
  static __m128i FirstFour(const OBJLinks& list) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(list._faces));
  }
  // Bit i when lane i of a is one of b's four lanes.
  static std::uint32_t FourInFour(__m128i a, __m128i b) {
    const __m128i hit = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi32(a, b), _mm_cmpeq_epi32(a, _mm_shuffle_epi32(b, 0x39))),
        _mm_or_si128(_mm_cmpeq_epi32(a, _mm_shuffle_epi32(b, 0x4E)), _mm_cmpeq_epi32(a, _mm_shuffle_epi32(b, 0x93))));
    return static_cast<std::uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(hit)));
  }
#endif

  // Notes or counts the edges of the face of item whose first vertex has
  // an outside face.
  void Face(std::uint32_t item, Corners corners, TouchCache& recent, Found& found) const {
    const std::uint32_t n = corners.count;
    const std::uint32_t lists = _lists;
    std::uint32_t findings = 0;
    unsigned bits = 0;
    bool border = false;
    for (std::uint32_t e = 0; e < n; ++e) {
      const std::uint32_t a = corners.vertex[e];
      const std::uint32_t b = corners.vertex[e + 1 < n ? e + 1 : 0];
      // A vertex without a link list has no faces.
      if (a >= lists || b >= lists) continue;
      const std::uint32_t known = Known(a, recent);
      if (!(known & kTouches)) continue;
      border = true;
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
    found.border += border;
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
  Zeroed<unsigned char> _bits;           // per item, the bits of its edges counted at once
  std::vector<Found> _found;             // per chunk, the sample's first
  std::vector<std::uint32_t> _edgeOf;    // per edge counted together (in chunk order), its distinct (a, b)
  std::vector<std::uint32_t> _findings;  // per distinct (a, b) counted together
};

template <typename InList>
CreaseSearch<InList> MakeCreaseSearch(const OBJModel& model, InList inList, std::uint32_t items) {
  return CreaseSearch<InList>(model, inList, items);
}

}  // namespace Mesh3DCrease
