/*
 * Creates a model's arrays and keeps its lists in step as faces, materials and groups are added. A
 * face is stored first, then listed under its material by its position in _faces; group membership
 * is recorded by a separate addFaceToGroup call. Material lookups scan in order, while groups are
 * found through a map.
 */
#include "obj/OBJModel.h"

#include <cstring>
#include <stdexcept>

#include "obj/OBJSmoothingFaces.h"

namespace WavefrontOBJ {

OBJModel::OBJModel(bool smallModel) {
  const std::uint32_t vectors = smallModel ? 4000 : 16000;
  _vertices = std::make_unique<OBJVectorArray>(vectors);
  _normals = std::make_unique<OBJVectorArray>(vectors);
  _textureCoords = std::make_unique<OBJVectorArray>(smallModel ? 8000 : 32000);
  _faces = std::make_unique<OBJFaceArray>(vectors);
}

// Defaulted here because the header only declares OBJSmoothingFaces, and unique_ptr needs the
// complete type to delete it.
OBJModel::~OBJModel() = default;

void OBJModel::addFace(OBJFace& face) {
  face.ComputeNormalAndCenter(*_vertices);
  if (!_faces->push_back(face)) return;
  // Any index other than -1 must belong to a material already added, since it selects the list
  // directly.
  if (face._materialIndex != -1) {
    _materialFaces[static_cast<std::size_t>(face._materialIndex)].addFace(_faces->size() - 1);
  }
}

void OBJModel::addMaterial(const OBJMaterial& material) {
  // Room in the face lists first, so that lack of memory changes neither.
  if (_materialFaces.size() == _materialFaces.capacity()) _materialFaces.reserve(_materialFaces.size() * 2 + 1);
  _materials.push_back(material);
  _materialFaces.emplace_back();
}

std::int32_t OBJModel::getMaterialIndex(const std::string& name) const {
  for (std::size_t i = 0; i < _materials.size(); ++i) {
    if (_materials[i]._name == name) return static_cast<std::int32_t>(i);
  }
  return -1;
}

const OBJMaterial& OBJModel::getMaterial(const std::string& name) const {
  // An unknown name gives -1, which at() rejects with std::out_of_range.
  return _materials.at(static_cast<std::size_t>(getMaterialIndex(name)));
}

const OBJElementList& OBJModel::getGroupElements(const std::string& name) const {
  const auto it = _groups.find(name);
  if (it == _groups.end()) throw std::out_of_range("Out of bounds");
  return it->second;
}

void OBJModel::addFaceToGroup(const std::string& name, std::uint32_t faceIndex) {
  auto it = _groups.find(name);
  if (it == _groups.end()) {
    // The name goes into both or neither, also when memory runs out.
    it = _groups.emplace(name, OBJElementList()).first;
    try {
      _groupNames.push_back(name);
    } catch (...) {
      _groups.erase(it);
      throw;
    }
  }
  it->second.addFace(faceIndex);
}

bool OBJModel::IsSubsetOf(const OBJModel& other) const { return _vertices->IsSubsetOf(*other._vertices); }

void OBJModel::FlipAxis(std::int32_t axis) {
  for (std::uint32_t i = 0; i < _vertices->size(); ++i) {
    OBJVector& v = (*_vertices)[i];
    float& c = axis == 0 ? v.x : axis == 1 ? v.y : v.z;
    std::uint32_t bits;
    std::memcpy(&bits, &c, sizeof bits);
    // Toggling the sign bit turns 1.5 into -1.5 and 0.0 into -0.0; a second flip restores the
    // exact bits.
    bits ^= 0x80000000u;
    std::memcpy(&c, &bits, sizeof bits);
  }
  _faces->ComputeNormalsAndCenters(*_vertices);
}

bool OBJModel::SwapVertices(OBJModel& other) {
  if (_vertices->size() != other._vertices->size()) return false;
  // Only the pointers change hands. The equal counts mean a vertex index in range before the swap
  // is still in range after it.
  _vertices.swap(other._vertices);
  return true;
}

}  // namespace WavefrontOBJ
