#pragma once
// The size of the host mesh that the host would make of an OBJ file: one
// vertex per "v" line and one face per "f" line (the line's first word, in
// any case). Texture coordinates, normals and every other line add nothing.
#include <cstdint>
#include <istream>

namespace HostScript {

struct OBJCounts {
  std::uint64_t vertices = 0;
  std::uint64_t faces = 0;
};

OBJCounts CountOBJElements(std::istream& in);

}  // namespace HostScript
