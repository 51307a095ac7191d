#include "obj/OBJBasic.h"

#include <cmath>
#include <new>

#include "obj/OBJVectorArray.h"

namespace WavefrontOBJ {

const OBJFace gNullFace;
const OBJLinks gZeroLinks;
const OBJVector gZeroVector;

void OBJVector::rotate(float a, float b, float c) {
  // About z by c.
  const float x1 = static_cast<float>(x * std::cos(double(c)) - y * std::sin(double(c)));
  const float y1 = static_cast<float>(x * std::sin(double(c)) + y * std::cos(double(c)));
  // About y by b.
  const float x2 = static_cast<float>(x1 * std::cos(double(b)) + z * std::sin(double(b)));
  const float z2 = static_cast<float>(-x1 * std::sin(double(b)) + z * std::cos(double(b)));
  // About x by a.
  const float y3 = static_cast<float>(y1 * std::cos(double(a)) - z2 * std::sin(double(a)));
  const float z3 = static_cast<float>(y1 * std::sin(double(a)) + z2 * std::cos(double(a)));
  x = x2;
  y = y3;
  z = z3;
}

OBJVector OBJVector::cross(const OBJVector& o) const {
  return OBJVector(y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x, 1.0f);
}

OBJVector OBJVector::normalizeTo1() const {
  const float s = 1.0f / std::sqrt(x * x + y * y + z * z);
  return OBJVector(x * s, y * s, z * s, w * s);
}

bool OBJFace::addVertex(std::uint32_t vertexIndex, std::uint32_t textureIndex, std::uint32_t normalIndex,
                        bool hasTexture, bool hasNormal) {
  for (std::uint32_t i = 0; i < _vertexCount; ++i) {
    if (_vertexIndices[i] == vertexIndex) return true;
  }
  if (_vertexCount >= kMaxCorners) return false;
  _vertexIndices[_vertexCount] = vertexIndex;
  _textureIndices[_vertexCount] = textureIndex;
  _normalIndices[_vertexCount] = normalIndex;
  _hasTexture = hasTexture;
  _hasNormal = hasNormal;
  ++_vertexCount;
  return true;
}

OBJVector OBJFace::getNormal(const OBJVectorArray& positions) const {
  if (_vertexCount < 3) return OBJVector();
  const OBJVector& p0 = positions[_vertexIndices[0]];
  const OBJVector& p1 = positions[_vertexIndices[1]];
  const OBJVector& p2 = positions[_vertexIndices[2]];
  const OBJVector e1(p1.x - p0.x, p1.y - p0.y, p1.z - p0.z);
  const OBJVector e2(p2.x - p0.x, p2.y - p0.y, p2.z - p0.z);
  return e1.cross(e2).normalizeTo1();
}

OBJVector OBJFace::getCenter(const OBJVectorArray& positions) const {
  float sx = 0.0f, sy = 0.0f, sz = 0.0f;
  for (std::uint32_t i = 0; i < _vertexCount; ++i) {
    const OBJVector& p = positions[_vertexIndices[i]];
    sx += p.x;
    sy += p.y;
    sz += p.z;
  }
  const float n = static_cast<float>(_vertexCount);
  return OBJVector(sx / n, sy / n, sz / n, 1.0f);
}

void OBJFace::ComputeNormalAndCenter(const OBJVectorArray& positions) {
  _normal = getNormal(positions);
  _center = getCenter(positions);
}

void OBJFace::ReverseFace() {
  for (std::uint32_t i = 0; i < _vertexCount / 2; ++i) {
    const std::uint32_t t = _vertexIndices[i];
    _vertexIndices[i] = _vertexIndices[_vertexCount - 1 - i];
    _vertexIndices[_vertexCount - 1 - i] = t;
  }
}

void OBJElementList::addFace(std::uint32_t faceIndex) {
  // Geometric growth keeps large groups linear to build; the content is the
  // same as growing by fixed steps.
  if (_faces.size() == _faces.capacity()) _faces.reserve(_faces.capacity() * 2 + 1024);
  _faces.push_back(faceIndex);
}

bool OBJLinks::push_back(std::uint32_t faceIndex) {
  OBJLinks* node = this;
  while (node->_count >= kNodeSize) {
    if (!node->_next) {
      node->_next = new (std::nothrow) OBJLinks();
      if (!node->_next) return false;
    }
    node = node->_next;
  }
  node->_faces[node->_count++] = faceIndex;
  return true;
}

std::uint32_t OBJLinks::size() const {
  std::uint32_t n = 0;
  for (const OBJLinks* node = this; node; node = node->_next) n += node->_count;
  return n;
}

std::uint32_t OBJLinks::operator[](std::uint32_t i) const {
  const OBJLinks* node = this;
  while (i >= kNodeSize) {
    i -= kNodeSize;
    node = node->_next;
  }
  return node->_faces[i];
}

void OBJLinks::FreeChain() {
  OBJLinks* node = _next;
  while (node) {
    OBJLinks* next = node->_next;
    delete node;
    node = next;
  }
  _next = nullptr;
  _count = 0;
}

}  // namespace WavefrontOBJ
