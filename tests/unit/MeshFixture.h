#pragma once
// In-memory OBJ models and matching host mesh records for the mask and crease
// tests.
#include <cstdint>
#include <vector>

#include "obj/OBJModel.h"
#include "tests/plugin/HostMeshBytes.h"

namespace MeshTest {

using WavefrontOBJ::OBJFace;
using WavefrontOBJ::OBJModel;
using WavefrontOBJ::OBJVector;

// One face: its corners, the groups it goes into (in order; a name may
// repeat) and its smoothing id.
struct FaceSpec {
  std::vector<std::uint32_t> corners;
  std::vector<const char*> groups;
  std::uint32_t smoothing = 0;
};

// Registers the id in the model's table of smoothing ids, as the reader does
// on first use.
inline void NoteSmoothingId(OBJModel& m, std::uint32_t id) {
  for (std::uint32_t i = 0; i < m._smoothingGroupCount; ++i) {
    if (m._smoothingGroups[i] == id) return;
  }
  m._smoothingGroups[m._smoothingGroupCount++] = id;
}

inline void AddFace(OBJModel& m, const FaceSpec& shape) {
  OBJFace f;
  for (std::uint32_t v : shape.corners) f.addVertex(v, 0, 0, false, false);
  f._smoothingGroup = shape.smoothing;
  m.addFace(f);
  for (const char* g : shape.groups) m.addFaceToGroup(g, m.faceCount() - 1);
  NoteSmoothingId(m, shape.smoothing);
}

inline void Build(OBJModel& m, std::uint32_t positions, const std::vector<FaceSpec>& faces) {
  for (std::uint32_t i = 0; i < positions; ++i) m._vertices->push_back(OBJVector(float(i % 7), float(i / 7), 0));
  for (const FaceSpec& shape : faces) AddFace(m, shape);
}

// A grid of w x h quads over (w + 1) x (h + 1) positions, row by row; face
// (x, y) goes into group groupOf(x, y) with smoothing id idOf(x, y).
template <typename GroupOf, typename IdOf>
void BuildGrid(OBJModel& m, std::uint32_t w, std::uint32_t h, GroupOf groupOf, IdOf idOf) {
  for (std::uint32_t y = 0; y <= h; ++y) {
    for (std::uint32_t x = 0; x <= w; ++x) m._vertices->push_back(OBJVector(float(x), float(y), 0));
  }
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint32_t a = y * (w + 1) + x;
      AddFace(m, {{a, a + 1, a + w + 2, a + w + 1}, {groupOf(x, y)}, static_cast<std::uint32_t>(idOf(x, y))});
    }
  }
}

inline void SetUpHost(HostMesh& host, const OBJModel& m, unsigned char fill = 0x00) {
  SetUpHost(host, m.vertexCount(), m.faceCount(), fill);
}

}  // namespace MeshTest
