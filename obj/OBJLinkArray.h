#pragma once
// Block array of per-vertex face lists; frees every list's overflow chain.
#include "obj/OBJBasic.h"
#include "obj/OBJBlockArray.h"
#include "obj/OBJFaceArray.h"
#include "obj/OBJWorkers.h"

namespace WavefrontOBJ {

class HARLUNE_EXPORT OBJLinkArray : public OBJBlockArray<OBJLinks> {
 public:
  explicit OBJLinkArray(std::uint32_t blockSize) : OBJBlockArray<OBJLinks>(blockSize) {}
  ~OBJLinkArray();

  // On an empty array: n empty lists in zero-filled blocks. False when the
  // array already holds elements or a block cannot be had (blocks made so
  // far stay).
  bool reserve(std::uint32_t n);
  // Appends a copy of list, with its own copy of the overflow chain.
  bool push_back(const OBJLinks& list);

 private:
  // A large reserve takes all its blocks from one mapping on huge pages
  // (first touching tens of megabytes of lists in 4 KiB pages costs more
  // than filling them): the first _regionBlocks blocks lie there.
  void* _region = nullptr;
  std::size_t _regionBytes = 0;
  std::uint32_t _regionBlocks = 0;
};

// On lists made by reserve: appends each face's index to the list of each
// corner's vertex, faces in order, so that every list holds the faces using
// its vertex in increasing order; corners naming no list are skipped. The
// faces are shared out in chunks among threads as share says; every list is
// the same for every share. False when an overflow node cannot be had: the
// lists are then partial, for the caller to drop.
bool FillLinks(OBJLinkArray& links, const OBJFaceArray& faces, const OBJWorkShare& share);
// Faces a chunk of the model's link build holds, and so the least a worker
// thread gets.
constexpr std::uint32_t kLinkChunkFaces = 65536;

}  // namespace WavefrontOBJ
