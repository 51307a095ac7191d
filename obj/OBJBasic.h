#pragma once
// The value types of the Wavefront OBJ model: vectors, faces of up to 88
// corners, lists of face indices and per-vertex chains of face indices.
// Field order and sizes are part of the library's interface.
#include <cmath>
#include <cstdint>
#include <vector>

#include "../system/Export.h"

namespace WavefrontOBJ {

class OBJVectorArray;

// Four floats; w is 1 in every vector read from a file and in a default one.
// Holds positions, normals, texture coordinates (u, v, w in x, y, z), face
// normals and centres.
class HARLUNE_EXPORT OBJVector {
 public:
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 1.0f;

  OBJVector() = default;
  OBJVector(float x_, float y_, float z_, float w_ = 1.0f) : x(x_), y(y_), z(z_), w(w_) {}

  // Rotates (x, y, z) about z by c, then y by b, then x by a (radians),
  // in double precision with each intermediate rounded to float.
  void rotate(float a, float b, float c);
  // this x o, with w = 1.
  OBJVector cross(const OBJVector& o) const {
    return OBJVector(y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x, 1.0f);
  }
  // All four components scaled by 1 / |(x, y, z)|; no guard for length 0.
  OBJVector normalizeTo1() const {
    const float s = 1.0f / std::sqrt(x * x + y * y + z * z);
    return OBJVector(x * s, y * s, z * s, w * s);
  }
};

// A polygon. Corner i uses position _vertexIndices[i] (0-based) and, when the
// flags say so, texture coordinate _textureIndices[i] and normal
// _normalIndices[i]. 1104 bytes.
class HARLUNE_EXPORT OBJFace {
 public:
  static constexpr std::uint32_t kMaxCorners = 88;

  std::uint32_t _vertexCount = 0;
  std::uint32_t _vertexIndices[kMaxCorners] = {};
  std::uint32_t _textureIndices[kMaxCorners] = {};
  std::uint32_t _normalIndices[kMaxCorners] = {};
  bool _hasTexture = false;
  bool _hasNormal = false;
  std::uint32_t _smoothingGroup = 0;   // the id after "s", 0 for none
  std::int32_t _materialIndex = -1;    // into the model's materials, -1 for none
  OBJVector _normal;                   // computed when added to a model
  OBJVector _center;

  OBJFace() = default;

  // The corners the slots hold: _vertexCount, but at most 88, whoever
  // filled the face. Nothing reads a slot at or beyond this.
  std::uint32_t cornerCount() const { return _vertexCount < kMaxCorners ? _vertexCount : kMaxCorners; }

  // Appends a corner. A vertex already in the face leaves it unchanged (true);
  // an 89th corner is refused (false). The flags of the face become those of
  // the last corner added.
  bool addVertex(std::uint32_t vertexIndex, std::uint32_t textureIndex, std::uint32_t normalIndex,
                 bool hasTexture, bool hasNormal);

  // Unit normal from corners 0, 1 and 2; (0, 0, 0, 1) for fewer corners.
  // A corner naming no stored position counts as the origin.
  OBJVector getNormal(const OBJVectorArray& positions) const;
  // Mean of the corner positions, w = 1; a missing position counts as the
  // origin, as for the normal.
  OBJVector getCenter(const OBJVectorArray& positions) const;
  void ComputeNormalAndCenter(const OBJVectorArray& positions);

  // The same three with positions from position(i) -> const OBJVector&, for
  // callers with a faster lookup than the array's (the reader): one
  // arithmetic, so the results are the same bits.
  template <typename Position>
  OBJVector NormalWith(Position&& position) const {
    if (_vertexCount < 3) return OBJVector();
    const OBJVector& p0 = position(_vertexIndices[0]);
    const OBJVector& p1 = position(_vertexIndices[1]);
    const OBJVector& p2 = position(_vertexIndices[2]);
    const OBJVector e1(p1.x - p0.x, p1.y - p0.y, p1.z - p0.z);
    const OBJVector e2(p2.x - p0.x, p2.y - p0.y, p2.z - p0.z);
    return e1.cross(e2).normalizeTo1();
  }
  template <typename Position>
  OBJVector CenterWith(Position&& position) const {
    float sx = 0.0f, sy = 0.0f, sz = 0.0f;
    const std::uint32_t corners = cornerCount();
    for (std::uint32_t i = 0; i < corners; ++i) {
      const OBJVector& p = position(_vertexIndices[i]);
      sx += p.x;
      sy += p.y;
      sz += p.z;
    }
    const float n = static_cast<float>(corners);
    return OBJVector(sx / n, sy / n, sz / n, 1.0f);
  }
  template <typename Position>
  void ComputeNormalAndCenterWith(Position&& position) {
    _normal = NormalWith(position);
    _center = CenterWith(position);
  }
  // Reverses the order of the vertex indices only.
  void ReverseFace();
  void RenderNormal(float) {}
};

// Face indices in the order added; copies deeply.
class HARLUNE_EXPORT OBJElementList {
 public:
  std::vector<std::uint32_t> _faces;

  void addFace(std::uint32_t faceIndex);
  std::uint32_t size() const { return static_cast<std::uint32_t>(_faces.size()); }
  std::uint32_t operator[](std::uint32_t i) const { return _faces[i]; }
  std::vector<std::uint32_t>::const_iterator begin() const { return _faces.begin(); }
  std::vector<std::uint32_t>::const_iterator end() const { return _faces.end(); }
};

// The faces that use one vertex: 12 inline, the rest in a chain of overflow
// nodes. All-zero bytes are an empty list. A list does not free its chain:
// the link array that holds it does (FreeChain).
class HARLUNE_EXPORT OBJLinks {
 public:
  static constexpr std::uint32_t kNodeSize = 12;

  std::uint32_t _count = 0;
  std::uint32_t _faces[kNodeSize] = {};
  OBJLinks* _next = nullptr;

  // Appends a face index; false only when an overflow node cannot be made.
  bool push_back(std::uint32_t faceIndex);
  // Entries in the whole chain.
  std::uint32_t size() const;
  // Entry i of the chain; i below size().
  std::uint32_t operator[](std::uint32_t i) const;
  // Frees the overflow nodes and empties the list.
  void FreeChain();
};

// A new empty overflow node for a link list, or null when memory ran out.
// Freed by FreeChain of the list it joins.
HARLUNE_EXPORT OBJLinks* NewLinkNode();
// Appends a face index to the chain whose last node is tail, so that a long
// list is built without walking it from its head for every entry: a full
// tail gets a new node, which becomes tail. False when no node can be had.
inline bool AppendToLinkTail(OBJLinks*& tail, std::uint32_t faceIndex) {
  if (tail->_count >= OBJLinks::kNodeSize) {
    OBJLinks* node = NewLinkNode();
    if (!node) return false;
    tail->_next = node;
    tail = node;
  }
  tail->_faces[tail->_count++] = faceIndex;
  return true;
}

HARLUNE_EXPORT extern const OBJFace gNullFace;
HARLUNE_EXPORT extern const OBJLinks gZeroLinks;
HARLUNE_EXPORT extern const OBJVector gZeroVector;

}  // namespace WavefrontOBJ
