#pragma once
// Block array of faces. Growth only adds blocks: a stored face is never copied.
#include <memory>

#include "OBJBasic.h"
#include "OBJBlockArray.h"

namespace WavefrontOBJ {

class OBJVectorArray;

class HARLUNE_EXPORT OBJFaceArray : public OBJBlockArray<OBJFace> {
 public:
  explicit OBJFaceArray(std::uint32_t blockSize) : OBJBlockArray<OBJFace>(blockSize) {}

  // Stores face at the end, copying only its used corner slots (the others
  // are left zero), and of the texture and normal tables only those its
  // flags mark as used: without its flag a table means nothing and stays
  // zero. False and no change when a block cannot be had.
  bool push_back(const OBJFace& face);
  // Copies face into the stored slot index (below size()) as push_back
  // would into a new one; the slot must still be as allocated (zero).
  void Store(std::uint32_t index, const OBJFace& face);

  void ComputeNormalsAndCenters(const OBJVectorArray& positions);
  void RenderNormals(float, float*) {}

  // Faces with exactly cornerCount corners.
  std::uint32_t FaceTypeCount(std::uint32_t cornerCount) const;
  // The vertex indices of those faces, cornerCount per face, in face order;
  // count receives the number of faces. Null when there are none or memory
  // ran out. The caller owns the buffer.
  std::unique_ptr<std::uint32_t[]> ExtractFaceIndices(std::uint32_t cornerCount, std::uint32_t& count) const;
};

}  // namespace WavefrontOBJ
