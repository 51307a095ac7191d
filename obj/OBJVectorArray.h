#pragma once
// Block array of vectors: positions, normals, texture coordinates.
#include "OBJBasic.h"
#include "OBJBlockArray.h"

namespace WavefrontOBJ {

class HARLUNE_EXPORT OBJVectorArray : public OBJBlockArray<OBJVector> {
 public:
  explicit OBJVectorArray(std::uint32_t blockSize) : OBJBlockArray<OBJVector>(blockSize) {}

  // Some stored vector equals v in all four components (NaN never matches).
  bool Contains(const OBJVector& v) const;
  // Not empty, and every vector of this array is contained in other.
  bool IsSubsetOf(const OBJVectorArray& other) const;
  // Copies all vectors in order as x, y, z, w floats; buffer holds size() * 16 bytes.
  void ExtractVertices(void* buffer) const;
};

}  // namespace WavefrontOBJ
