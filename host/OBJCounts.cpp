#include "host/OBJCounts.h"

#include <string>

namespace HostScript {

OBJCounts CountOBJElements(std::istream& in) {
  OBJCounts counts;
  std::string line;
  while (std::getline(in, line)) {
    // A keyword ends at the first blank or control character (tab, CR).
    std::size_t end = 0;
    while (end < line.size() && static_cast<unsigned char>(line[end]) > ' ') ++end;
    if (end != 1) continue;
    const char c = line[0];
    if (c == 'v' || c == 'V') ++counts.vertices;
    if (c == 'f' || c == 'F') ++counts.faces;
  }
  return counts;
}

}  // namespace HostScript
