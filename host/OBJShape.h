#pragma once
// The shape of an OBJ file as the substitute host keeps it for the render
// command: the position of every "v" line, the corners of every "f" line and
// the group of every face, counted exactly as CountOBJElements counts them,
// so that vertex v and face f are host records v and f.
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "host/OBJCounts.h"

namespace HostScript {

struct OBJShape {
  // A corner whose index is 0, not a number, or (relative) before the first
  // vertex.
  static constexpr std::uint32_t kNoVertex = UINT32_MAX;

  std::vector<float> positions;             // x, y, z per vertex; missing numbers are 0
  std::vector<std::uint32_t> faceStarts{0};  // face f's corners are corners[faceStarts[f] .. faceStarts[f + 1])
  std::vector<std::uint32_t> corners;       // 0-based vertex indices, or kNoVertex
  std::vector<std::int32_t> faceGroups;     // index into groupNames of the face's first group
  // Group names in the order faces first use them (the order the library
  // numbers its groups in); a "g" line without a name, and the faces before
  // any "g" line, use "default".
  std::vector<std::string> groupNames;

  std::uint32_t VertexCount() const { return static_cast<std::uint32_t>(positions.size() / 3); }
  std::uint32_t FaceCount() const { return static_cast<std::uint32_t>(faceGroups.size()); }
};

// Reads the shape of an OBJ text. Returns the counts, as CountOBJElements
// gives them for the same text. Throws std::bad_alloc when memory runs out.
OBJCounts ReadOBJShape(std::istream& in, OBJShape& shape);

}  // namespace HostScript
