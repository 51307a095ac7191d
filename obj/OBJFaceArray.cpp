#include "obj/OBJFaceArray.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "obj/OBJVectorArray.h"

namespace WavefrontOBJ {


namespace {

void CopyFace(OBJFace* slot, const OBJFace& face) {
  // Slots start zeroed and are written once, so only the used corners, the
  // tables the flags make meaningful and the fixed fields need copying.
  const std::uint32_t n = face._vertexCount <= OBJFace::kMaxCorners ? face._vertexCount : OBJFace::kMaxCorners;
  slot->_vertexCount = face._vertexCount;
  std::memcpy(slot->_vertexIndices, face._vertexIndices, n * sizeof(std::uint32_t));
  if (face._hasTexture) std::memcpy(slot->_textureIndices, face._textureIndices, n * sizeof(std::uint32_t));
  if (face._hasNormal) std::memcpy(slot->_normalIndices, face._normalIndices, n * sizeof(std::uint32_t));
  // Field by field, so that the padding after the flags stays zero: a
  // stored face's bytes depend on its fields only.
  slot->_hasTexture = face._hasTexture;
  slot->_hasNormal = face._hasNormal;
  slot->_smoothingGroup = face._smoothingGroup;
  slot->_materialIndex = face._materialIndex;
  slot->_normal = face._normal;
  slot->_center = face._center;
}

}  // namespace

bool OBJFaceArray::push_back(const OBJFace& face) {
  OBJFace* slot = Append();
  if (!slot) return false;
  CopyFace(slot, face);
  return true;
}

void OBJFaceArray::Store(std::uint32_t index, const OBJFace& face) { CopyFace(&(*this)[index], face); }

void OBJFaceArray::ComputeNormalsAndCenters(const OBJVectorArray& positions) {
  for (std::uint32_t i = 0; i < _count; ++i) (*this)[i].ComputeNormalAndCenter(positions);
}

std::uint32_t OBJFaceArray::FaceTypeCount(std::uint32_t cornerCount) const {
  std::uint32_t n = 0;
  // A face claiming more than 88 corners has 88, as everywhere else.
  for (std::uint32_t i = 0; i < _count; ++i) n += (*this)[i].cornerCount() == cornerCount;
  return n;
}

std::unique_ptr<std::uint32_t[]> OBJFaceArray::ExtractFaceIndices(std::uint32_t cornerCount,
                                                                  std::uint32_t& count) const {
  count = FaceTypeCount(cornerCount);
  if (count == 0) return nullptr;
  const unsigned long long total = static_cast<unsigned long long>(count) * cornerCount;
  if (total > SIZE_MAX / sizeof(std::uint32_t)) return nullptr;
  std::unique_ptr<std::uint32_t[]> buffer(new (std::nothrow) std::uint32_t[static_cast<std::size_t>(total)]);
  if (!buffer) return nullptr;
  std::uint32_t* out = buffer.get();
  for (std::uint32_t i = 0; i < _count; ++i) {
    const OBJFace& f = (*this)[i];
    if (f.cornerCount() != cornerCount) continue;
    std::memcpy(out, f._vertexIndices, cornerCount * sizeof(std::uint32_t));
    out += cornerCount;
  }
  return buffer;
}

}  // namespace WavefrontOBJ
