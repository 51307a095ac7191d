#include "host/OBJShape.h"

#include <cstdlib>
#include <map>

namespace HostScript {

namespace {

bool IsSpace(char c) { return static_cast<unsigned char>(c) <= ' '; }

// The words of a line after its keyword.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::size_t i = 1;
  for (;;) {
    while (i < line.size() && IsSpace(line[i])) ++i;
    if (i == line.size()) return words;
    const std::size_t start = i;
    while (i < line.size() && !IsSpace(line[i])) ++i;
    words.push_back(line.substr(start, i - start));
  }
}

// The vertex of the corner word at word ("7", "7/2", "-1//3"; it ends at a
// blank or the line's NUL), resolved against the vertices read so far when
// negative.
std::uint32_t CornerVertex(const char* word, std::uint64_t verticesSoFar) {
  char* end = nullptr;
  const long long index = std::strtoll(word, &end, 10);
  if (end == word || (!IsSpace(*end) && *end != '/') || index == 0) return OBJShape::kNoVertex;
  const long long zeroBased = index > 0 ? index - 1 : static_cast<long long>(verticesSoFar) + index;
  if (zeroBased < 0 || zeroBased >= static_cast<long long>(OBJShape::kNoVertex)) return OBJShape::kNoVertex;
  return static_cast<std::uint32_t>(zeroBased);
}

}  // namespace

OBJCounts ReadOBJShape(std::istream& in, OBJShape& shape) {
  shape = OBJShape();
  OBJCounts counts;
  std::map<std::string, std::int32_t> groupIndex;
  std::vector<std::string> current{"default"};
  std::int32_t currentGroup = -1;  // index of current[0] once a face has used it
  std::string line;
  while (std::getline(in, line)) {
    const char keyword = OBJLineKeyword(line);
    if (keyword == 'v') {
      ++counts.vertices;
      const char* p = line.c_str() + 1;
      for (int k = 0; k < 3; ++k) {
        char* end = nullptr;
        const float value = std::strtof(p, &end);
        shape.positions.push_back(end == p ? 0.0f : value);
        p = end;
      }
    } else if (keyword == 'f') {
      ++counts.faces;
      // Corner words are read in place: a face line is the commonest line.
      for (std::size_t i = 1;;) {
        while (i < line.size() && IsSpace(line[i])) ++i;
        if (i == line.size()) break;
        shape.corners.push_back(CornerVertex(line.c_str() + i, counts.vertices));
        while (i < line.size() && !IsSpace(line[i])) ++i;
      }
      shape.faceStarts.push_back(static_cast<std::uint32_t>(shape.corners.size()));
      if (currentGroup < 0) {
        // The first face of these groups numbers those not seen before.
        for (const std::string& name : current) {
          const auto inserted = groupIndex.emplace(name, static_cast<std::int32_t>(shape.groupNames.size()));
          if (inserted.second) shape.groupNames.push_back(name);
        }
        currentGroup = groupIndex[current[0]];
      }
      shape.faceGroups.push_back(currentGroup);
    } else if (keyword == 'g') {
      current = Words(line);
      if (current.empty()) current.push_back("default");
      currentGroup = -1;
    }
  }
  return counts;
}

}  // namespace HostScript
