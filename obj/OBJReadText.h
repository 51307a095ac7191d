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

#include "OBJModel.h"
#include "../system/LargeBlocks.h"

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

// As ReadOBJText, with the parallel read on threads (and chunks of about
// chunkBytes, in windows of at most windowBytes) wherever it can take the
// text, whatever its size; the model, message and result are those of
// ReadOBJText. pages: how the face records' pages are provided (the file
// read chooses). For tests and measurements.
bool ReadOBJTextParallel(OBJModel& model, const char* data, std::size_t size, const std::string& path, bool strict,
                         unsigned threads, std::size_t chunkBytes, OBJReadScope scope = OBJReadScope::Whole,
                         LargeBlocks::PagePlan pages = LargeBlocks::PagePlan::Chosen,
                         std::size_t windowBytes = SIZE_MAX);

// How a file read shares its work out: windowBytes 0 leaves the file to
// the one-pass reader; otherwise the file is read in windows of that many
// bytes (the last one shorter), cut into chunks of about chunkBytes.
struct OBJParallelPlan {
  std::size_t windowBytes = 0;
  std::size_t chunkBytes = 0;
};
// The plan for a regular file of fileSize bytes (any size: files past 4 GiB
// too) on threads threads.
OBJParallelPlan OBJParallelPlanFor(std::uint64_t fileSize, unsigned threads);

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

// How many characters of a line of n at s a sentence quotes: all of them, or
// the first OBJModel::kQuotedLineLimit, less the start of a UTF-8 character
// that the limit would split; a cut quote is followed by "...".
std::size_t QuotedLength(const char* s, std::size_t n);
// The line as a sentence quotes it, "..." included when cut.
std::string Quoted(const char* s, std::size_t n);

// The sentences of one read, appended to a model's _message within
// OBJModel::kMessageLimit bytes: once a sentence does not fit, it and every
// later problem are only counted, and Finish appends the count ("More
// problems not listed: 12\n") and then the sentence that stopped the read,
// which is always kept. Nothing here throws: a sentence that cannot be
// built for lack of memory is dropped. The OBJ reader hands its Messages to
// the material reader, so that both share the bound.
class Messages {
 public:
  // Borrows text (the model's _message); sentences already there count
  // against the bound.
  explicit Messages(std::string& text) noexcept : _text(text) {}
  Messages(const Messages&) = delete;
  Messages& operator=(const Messages&) = delete;

  // A problem after which the read goes on.
  void Note(std::initializer_list<std::string_view> pieces) noexcept;
  // The problem that ends the read.
  void Stop(std::initializer_list<std::string_view> pieces) noexcept;
  // Stop with what + the line number + " in " + path + a line feed
  // ("Out of memory at line 12 in a.obj\n").
  void Stop(const char* what, std::uint32_t line, const std::string& path) noexcept;
  // Empties the text and forgets the problems counted.
  void Clear() noexcept;
  // The end of the read: appends the count of problems not listed, if any,
  // and the stopping sentence held back.
  void Finish() noexcept;

 private:
  bool Fits(std::initializer_list<std::string_view> pieces) const noexcept;

  std::string& _text;
  bool _full = false;           // a sentence did not fit: later ones are counted
  std::uint64_t _notListed = 0;  // problems counted instead of listed
  std::string _stop;            // the stopping sentence, when it did not fit
};

// Result of a material library read for the OBJ reader, which must tell
// lack of memory from a library that is missing or wrong.
enum class LibraryRead { kRead, kFailed, kOutOfMemory };

// OBJModel::readMaterialFile(path, materials, strict) with the sentences
// going through messages (Finish is left to the caller).
LibraryRead ReadMaterialFile(const std::string& path, std::vector<OBJMaterial*>& materials, bool strict,
                             Messages& messages);

}  // namespace ReadText
}  // namespace WavefrontOBJ
