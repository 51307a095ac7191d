#include "host/OBJCounts.h"

#include <string>

namespace HostScript {

char OBJLineKeyword(std::string_view line) {
  std::size_t end = 0;
  while (end < line.size() && static_cast<unsigned char>(line[end]) > ' ') ++end;
  if (end != 1) return 0;
  const char c = line[0];
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

OBJCounts CountOBJElements(std::istream& in) {
  OBJCounts counts;
  std::string line;
  while (std::getline(in, line)) {
    const char keyword = OBJLineKeyword(line);
    if (keyword == 'v') ++counts.vertices;
    if (keyword == 'f') ++counts.faces;
  }
  return counts;
}

}  // namespace HostScript
