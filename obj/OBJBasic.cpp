#include "obj/OBJBasic.h"

#include <cmath>
#include <new>

#include "obj/OBJLinkBudget.h"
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

bool OBJFace::addVertex(std::uint32_t vertexIndex, std::uint32_t textureIndex, std::uint32_t normalIndex,
                        bool hasTexture, bool hasNormal) {
  for (std::uint32_t i = 0; i < cornerCount(); ++i) {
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

namespace {

// Position i of the array; a face built by a caller may name one that is not
// stored, which reads as the origin (as an unused slot of the last block
// would) instead of reading outside the array.
struct StoredPosition {
  const OBJVectorArray& positions;
  const OBJVector& operator()(std::uint32_t i) const { return i < positions.size() ? positions[i] : gZeroVector; }
};

}  // namespace

OBJVector OBJFace::getNormal(const OBJVectorArray& positions) const { return NormalWith(StoredPosition{positions}); }

OBJVector OBJFace::getCenter(const OBJVectorArray& positions) const { return CenterWith(StoredPosition{positions}); }

void OBJFace::ComputeNormalAndCenter(const OBJVectorArray& positions) {
  ComputeNormalAndCenterWith(StoredPosition{positions});
}

void OBJFace::ReverseFace() {
  const std::uint32_t n = cornerCount();
  for (std::uint32_t i = 0; i < n / 2; ++i) {
    const std::uint32_t t = _vertexIndices[i];
    _vertexIndices[i] = _vertexIndices[n - 1 - i];
    _vertexIndices[n - 1 - i] = t;
  }
}

namespace {

// Entries a face list makes room for at its first face.
constexpr std::size_t kFirstCapacity = 4;

}  // namespace

void OBJElementList::addFace(std::uint32_t faceIndex) {
  // Doubling from a few entries: a large group is built in linear time, and
  // a group of one face holds room for a few, not for a fixed step, so that
  // many small groups cost memory in proportion to their faces.
  if (_faces.size() == _faces.capacity()) {
    _faces.reserve(_faces.capacity() < kFirstCapacity ? kFirstCapacity : _faces.capacity() * 2);
  }
  _faces.push_back(faceIndex);
}

std::uint32_t gLinkNodesLeft = kLinkNodesUnlimited;

OBJLinks* NewLinkNode() {
  if (gLinkNodesLeft != kLinkNodesUnlimited) {
    if (gLinkNodesLeft == 0) return nullptr;
    --gLinkNodesLeft;
  }
  return new (std::nothrow) OBJLinks();
}

bool OBJLinks::push_back(std::uint32_t faceIndex) {
  OBJLinks* node = this;
  while (node->_count >= kNodeSize) {
    if (!node->_next) {
      node->_next = NewLinkNode();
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
