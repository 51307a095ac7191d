#pragma once
// The size of the host mesh that the host would make of an OBJ file: one
// vertex per "v" line and one face per "f" line (the line's first word, in
// any case). Texture coordinates, normals and every other line add nothing.
#include <cstdint>
#include <istream>
#include <string_view>

namespace HostScript {

struct OBJCounts {
  std::uint64_t vertices = 0;
  std::uint64_t faces = 0;
};

OBJCounts CountOBJElements(std::istream& in);

// The keyword of an OBJ line when its first word is one character ('v',
// 'f', 'g', ... lower-cased), else 0. The word ends at the first blank or
// control character (tab, CR); an indented line has none.
char OBJLineKeyword(std::string_view line);

}  // namespace HostScript
