#pragma once
// The OBJ and MTL parsers on text held in memory. OBJModel::read and
// OBJModel::readMaterialFile feed the lines of their files to the same
// parsers, so tests and fuzzing drive them without files; path only names
// the messages and locates the material library (for "mtllib") and the
// texture maps. Results, messages and model changes are those of the file
// readers for a file holding these bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "obj/OBJModel.h"

namespace WavefrontOBJ {

// What a read stores. PositionsOnly reads and checks the whole file as a
// whole read does (the same grammar, the same failures and messages) but
// stores only the positions (and the materials and smoothing ids, which take
// part in the checks): faces are checked against the counts read so far and
// dropped, "vt" and "vn" lines are only counted, and no group is recorded.
// It serves a caller that needs a file's positions and not a second model's
// worth of memory.
enum class OBJReadScope { Whole, PositionsOnly };

// As model.read(path, strict), storing what scope says.
bool ReadOBJFile(OBJModel& model, const std::string& path, bool strict, OBJReadScope scope);

// The worker threads a read may use: HARLUNE_THREADS when it is a number
// from 1 on, otherwise (unset, 0 or unreadable) the machine's cores; at most
// 16. With 1, every file is read by the one-pass reader.
unsigned OBJReadThreads();

// As ReadOBJText, with the parallel read on threads (and chunks of about
// chunkBytes) wherever it can take the text, whatever its size; the model,
// message and result are those of ReadOBJText. For tests and measurements.
bool ReadOBJTextParallel(OBJModel& model, const char* data, std::size_t size, const std::string& path, bool strict,
                         unsigned threads, std::size_t chunkBytes);

// As model.read(path, strict) for a file of size bytes at data.
bool ReadOBJText(OBJModel& model, const char* data, std::size_t size, const std::string& path, bool strict,
                 OBJReadScope scope = OBJReadScope::Whole);

// As model.readMaterialFile(path, materials, strict) for a file of size
// bytes at data; new materials are appended to materials, owned by the
// caller, also when the read fails.
bool ReadMaterialText(OBJModel& model, const char* data, std::size_t size, const std::string& path,
                      std::vector<OBJMaterial*>& materials, bool strict);

namespace ReadText {

// Splits [data, data + size) into lines as OBJLineReader does and hands
// each to line(text, length); stops early when line returns false. Returns
// whether every line was accepted.
template <typename LineFunction>
bool ForEachLine(const char* data, std::size_t size, LineFunction line) {
  const char* p = data;
  const char* const end = data + size;
  while (p < end) {
    const char* feed = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const char* stop = feed ? feed : end;
    if (!line(p, static_cast<std::size_t>(stop - p))) return false;
    p = feed ? feed + 1 : end;
  }
  return true;
}

// Appends the pieces to text; on lack of memory the text stays as it is.
void AppendNoThrow(std::string& text, std::initializer_list<std::string_view> pieces) noexcept;

// Appends the sentence of a read that stopped: what + the line number +
// " in " + path + a line feed ("Out of memory at line 12 in a.obj\n").
void AppendStop(std::string& text, const char* what, std::uint32_t line, const std::string& path) noexcept;

}  // namespace ReadText
}  // namespace WavefrontOBJ
