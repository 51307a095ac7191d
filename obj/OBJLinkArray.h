#pragma once
// Block array of per-vertex face lists; frees every list's overflow chain.
#include "OBJBasic.h"
#include "OBJBlockArray.h"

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
};

}  // namespace WavefrontOBJ
