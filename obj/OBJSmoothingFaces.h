#pragma once
// The faces of each smoothing id, built once from the face records and kept
// by the model (OBJModel::_smoothingFaces) like the vertex-to-face links, so
// that a smoothing-group transfer or export walks the faces of its id
// instead of every face. Internal to the library.
//
// The index is the faces' ids as the build read them. It is built again
// when the model's faces or its table of ids are no longer those it was
// built from: another face array, another face count (faces added), or
// another `_smoothingGroupCount` or `_smoothingGroups` (an id recorded as the
// reader records one). A stored face whose id is changed in place, to an id
// the table already holds, is seen once the caller resets `_smoothingFaces`.
#include <cstdint>
#include <memory>

#include "obj/OBJModel.h"
#include "obj/OBJWorkers.h"
#include "system/Workers.h"

namespace WavefrontOBJ {

// Faces a chunk of the build holds, and so the least a worker thread gets.
constexpr std::uint32_t kSmoothingChunkFaces = static_cast<std::uint32_t>(Sys_ThreadedFrom(65536));

class OBJSmoothingFaces {
 public:
  // The faces carrying one id, in face order.
  struct Faces {
    const std::uint32_t* faces;
    std::uint32_t count;
    std::uint16_t slot;  // the id's place in the index
  };

  // The model's index: the one it keeps while that is still its faces', or
  // one built now (its records read on threads as share says) and kept by
  // the model. Null when memory runs out; the model then keeps none.
  static const OBJSmoothingFaces* Of(OBJModel& model, const OBJWorkShare& share);
  // The index the model keeps when it is still its faces', or null.
  static const OBJSmoothingFaces* Kept(const OBJModel& model);
  // Whether an index of the model holds the faces of id: id 0 and the ids
  // of its table.
  static bool Held(const OBJModel& model, std::uint32_t id);

  // The faces whose id is id, for id 0 and the ids of the model's table;
  // false for any other id (which the index does not hold).
  bool FacesWith(std::uint32_t id, Faces& faces) const;
  // Whether a face (below the face count) is one of faces, as a value to
  // copy into loops.
  struct Holds {
    const std::uint16_t* slotOf;
    std::uint16_t slot;
    bool operator()(std::uint32_t f) const { return slotOf[f] == slot; }
  };
  Holds Test(const Faces& faces) const { return Holds{_slotOf.get(), faces.slot}; }

  OBJSmoothingFaces(const OBJSmoothingFaces&) = delete;
  OBJSmoothingFaces& operator=(const OBJSmoothingFaces&) = delete;

 private:
  OBJSmoothingFaces() = default;
  bool Fits(const OBJModel& model) const;
  // The slot of an id: its first position in the table, then id 0 when the
  // table does not hold it; kNoSlot for the others.
  std::uint32_t SlotOf(std::uint32_t id) const;
  bool Build(const OBJFaceArray& faces, const OBJWorkShare& share);

  static constexpr std::uint32_t kNoSlot = 0xFFFFFFFFu;

  // What the index was built from.
  const OBJFaceArray* _faceArray = nullptr;
  std::uint32_t _faceCount = 0;
  std::uint32_t _tableCount = 0;
  std::uint32_t _table[OBJModel::kMaxSmoothingGroups] = {};

  std::uint32_t _slots = 0;                   // the table's entries and one for id 0
  std::unique_ptr<std::uint16_t[]> _slotOf;  // per face, its slot (0xFFFF for an id not held)
  std::unique_ptr<std::uint32_t[]> _list;    // the faces of slot 0, then of slot 1, ...
  std::unique_ptr<std::uint32_t[]> _start;   // per slot, its first entry in _list; _slots + 1 of them
};

}  // namespace WavefrontOBJ
