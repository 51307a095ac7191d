#include "obj/OBJSmoothingFaces.h"

#include <algorithm>
#include <iterator>
#include <new>

#include "obj/OBJLinkBuild.h"

namespace WavefrontOBJ {
namespace {

// A face's id lies far into its 1,104-byte record, a cache line of its own:
// asking for it some faces ahead hides the wait.
constexpr std::uint32_t kFetchAhead = 16;

// The table's ids to their slots (OBJSmoothingFaces::SlotOf), found by
// hashing: at most 257 ids in 512 places.
class SlotLookup {
 public:
  static constexpr std::uint16_t kNone = 0xFFFF;

  SlotLookup(const std::uint32_t* table, std::uint32_t count) {
    std::fill(std::begin(_slot), std::end(_slot), kNone);
    for (std::uint32_t i = 0; i < count; ++i) Insert(table[i], static_cast<std::uint16_t>(i));
    Insert(0, static_cast<std::uint16_t>(count));  // id 0 beyond the table, unless the table holds it
  }
  std::uint16_t Find(std::uint32_t id) const {
    for (std::uint32_t i = Home(id);; i = (i + 1) % kPlaces) {
      if (_slot[i] == kNone || _id[i] == id) return _slot[i];
    }
  }

 private:
  static constexpr std::uint32_t kPlaces = 512;
  static std::uint32_t Home(std::uint32_t id) { return (id * 0x9E3779B1u) >> 23; }
  void Insert(std::uint32_t id, std::uint16_t slot) {
    std::uint32_t i = Home(id);
    for (; _slot[i] != kNone; i = (i + 1) % kPlaces) {
      if (_id[i] == id) return;  // an id the table repeats keeps its first slot
    }
    _id[i] = id;
    _slot[i] = slot;
  }
  std::uint32_t _id[kPlaces] = {};
  std::uint16_t _slot[kPlaces];
};

}  // namespace

const OBJSmoothingFaces* OBJSmoothingFaces::Kept(const OBJModel& model) {
  const OBJSmoothingFaces* kept = model._smoothingFaces.get();
  return kept && kept->Fits(model) ? kept : nullptr;
}

const OBJSmoothingFaces* OBJSmoothingFaces::Of(OBJModel& model, const OBJWorkShare& share) {
  if (const OBJSmoothingFaces* kept = Kept(model)) return kept;
  model._smoothingFaces.reset();  // its memory back before the new one's is asked for
  std::unique_ptr<OBJSmoothingFaces> index(new (std::nothrow) OBJSmoothingFaces());
  if (!index) return nullptr;
  index->_faceArray = model._faces.get();
  index->_tableCount = std::min(model._smoothingGroupCount, OBJModel::kMaxSmoothingGroups);
  std::copy(model._smoothingGroups, model._smoothingGroups + index->_tableCount, index->_table);
  try {
    if (!index->Build(*model._faces, share)) return nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;  // no room to start the threads
  }
  model._smoothingFaces = std::move(index);
  return model._smoothingFaces.get();
}

bool OBJSmoothingFaces::Held(const OBJModel& model, std::uint32_t id) {
  const std::uint32_t tableCount = std::min(model._smoothingGroupCount, OBJModel::kMaxSmoothingGroups);
  return id == 0 || std::find(model._smoothingGroups, model._smoothingGroups + tableCount, id) !=
                        model._smoothingGroups + tableCount;
}

bool OBJSmoothingFaces::Fits(const OBJModel& model) const {
  const std::uint32_t tableCount = std::min(model._smoothingGroupCount, OBJModel::kMaxSmoothingGroups);
  return _faceArray == model._faces.get() && _faceCount == model._faces->size() && _tableCount == tableCount &&
         std::equal(_table, _table + tableCount, model._smoothingGroups);
}

std::uint32_t OBJSmoothingFaces::SlotOf(std::uint32_t id) const {
  for (std::uint32_t i = 0; i < _tableCount; ++i) {
    if (_table[i] == id) return i;
  }
  return id == 0 ? _tableCount : kNoSlot;
}

bool OBJSmoothingFaces::FacesWith(std::uint32_t id, Faces& faces) const {
  const std::uint32_t slot = SlotOf(id);
  if (slot == kNoSlot) return false;
  faces.faces = _list.get() + _start[slot];
  faces.count = _start[slot + 1] - _start[slot];
  faces.slot = static_cast<std::uint16_t>(slot);
  return true;
}

// Two passes over chunks of faces on one set of threads: the first reads
// each face's id into its slot, kept, and counts the slots of each chunk;
// the second places each chunk's faces in their slots' lists, after the
// faces of the same slot in the chunks before, so that every list is in face
// order whichever threads did the chunks. Any number of threads, one too.
bool OBJSmoothingFaces::Build(const OBJFaceArray& faces, const OBJWorkShare& share) {
  const std::uint32_t faceCount = faces.size();
  _faceCount = faceCount;
  _slots = _tableCount + 1;
  const std::uint32_t chunks = share.Chunks(faceCount);
  const std::uint32_t chunkFaces = share.chunkItems ? share.chunkItems : 1;
  const std::size_t cells = std::size_t(chunks) * _slots;
  _slotOf.reset(new (std::nothrow) std::uint16_t[faceCount ? faceCount : 1]);
  std::unique_ptr<std::uint32_t[]> counts(new (std::nothrow) std::uint32_t[cells ? cells : 1]());
  std::unique_ptr<std::uint32_t[]> next(new (std::nothrow) std::uint32_t[cells ? cells : 1]);
  _list.reset(new (std::nothrow) std::uint32_t[faceCount ? faceCount : 1]);
  _start.reset(new (std::nothrow) std::uint32_t[_slots + 1]);
  if (!_slotOf || !counts || !next || !_list || !_start) return false;
  std::uint16_t* const slotOf = _slotOf.get();
  const SlotLookup lookup(_table, _tableCount);

  auto range = [&](std::uint32_t chunk, std::uint32_t& first, std::uint32_t& end) {
    first = chunk * chunkFaces;
    end = faceCount - first < chunkFaces ? faceCount : first + chunkFaces;
  };
  auto noteChunk = [&](std::uint32_t chunk) {
    std::uint32_t first, end;
    range(chunk, first, end);
    std::uint32_t* const mine = &counts[std::size_t(chunk) * _slots];
    std::uint32_t lastId = 0;
    std::uint16_t lastSlot = lookup.Find(0);
    ForEachFaceInBlocks(
        faces, first, end, kFetchAhead, [](const OBJFace& face) { __builtin_prefetch(&face._smoothingGroup); },
        [&](std::uint32_t f, const OBJFace& face) {
          const std::uint32_t id = face._smoothingGroup;
          if (id != lastId) {
            lastId = id;
            lastSlot = lookup.Find(id);
          }
          slotOf[f] = lastSlot;
          if (lastSlot != SlotLookup::kNone) ++mine[lastSlot];
        });
  };
  // Where each slot's faces of each chunk go: after every face of the slots
  // before it, and after its own faces of the chunks before.
  auto placeAll = [&] {
    std::uint32_t before = 0;
    for (std::uint32_t s = 0; s < _slots; ++s) {
      for (std::uint32_t c = 0; c < chunks; ++c) {
        next[std::size_t(c) * _slots + s] = before;
        before += counts[std::size_t(c) * _slots + s];
      }
    }
  };
  auto fillChunk = [&](std::uint32_t chunk) {
    std::uint32_t* const at = &next[std::size_t(chunk) * _slots];
    std::uint32_t* const list = _list.get();
    std::uint32_t first, end;
    range(chunk, first, end);
    for (std::uint32_t f = first; f < end; ++f) {
      const std::uint16_t s = slotOf[f];
      if (s != SlotLookup::kNone) list[at[s]++] = f;
    }
  };
  // One set of threads for the three phases; the middle one is short.
  Sys_ForEachChunkInPhases(share.ThreadsFor(faceCount), {chunks, 1, chunks}, [&](std::size_t phase, std::size_t i) {
    if (phase == 0) noteChunk(static_cast<std::uint32_t>(i));
    if (phase == 1) placeAll();
    if (phase == 2) fillChunk(static_cast<std::uint32_t>(i));
  });

  _start[0] = 0;
  for (std::uint32_t s = 0; s < _slots; ++s) {
    std::uint32_t n = 0;
    for (std::uint32_t c = 0; c < chunks; ++c) n += counts[std::size_t(c) * _slots + s];
    _start[s + 1] = _start[s] + n;
  }
  return true;
}

}  // namespace WavefrontOBJ
