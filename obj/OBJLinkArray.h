#pragma once
// Block array of per-vertex face lists; frees every list's overflow chain.
#include "OBJBasic.h"
#include "OBJBlockArray.h"

namespace WavefrontOBJ {

class OBJLinkCorners;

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

  // The faces' corners as the model's link build read them, for its own
  // transfers; null for lists built otherwise. Owned by the array.
  const OBJLinkCorners* _corners = nullptr;

  // The one mapping of a large reserve, which holds all the lists in a row,
  // and its bytes; null and 0 for lists in blocks of their own.
  void* region() const { return _region; }
  std::size_t regionBytes() const { return _regionBytes; }

 private:
  // A large reserve takes all its blocks from one mapping on huge pages
  // (first touching tens of megabytes of lists in 4 KiB pages costs more
  // than filling them): the first _regionBlocks blocks lie there.
  void* _region = nullptr;
  std::size_t _regionBytes = 0;
  std::uint32_t _regionBlocks = 0;
};

}  // namespace WavefrontOBJ
