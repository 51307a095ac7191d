#pragma once
// What the fuzz targets share: a scratch folder for the files they read and
// write, splitting an input into named sections, and the checks on a model
// (its own consistency, and that two reads gave the same model).
//
// A failed check prints what failed to standard error and aborts, which
// libFuzzer reports as a crash and the replay test as a failure.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "obj/OBJMaterial.h"
#include "obj/OBJModel.h"

namespace Fuzz {

// Prints "check failed: what" and detail, then aborts.
[[noreturn]] void Fail(const char* what, const std::string& detail = std::string());

#define FUZZ_CHECK(condition, detail)                    \
  do {                                                   \
    if (!(condition)) ::Fuzz::Fail(#condition, detail); \
  } while (0)

// --- The scratch folder ---

// The absolute path of this process's scratch folder, with a trailing '/';
// made on first use (under $TMPDIR or /tmp) and removed at exit. It always
// holds the file "keep", so that it is never empty and cannot be removed by
// a target's own file deletion.
const std::string& Scratch();
// Scratch() + name.
std::string ScratchPath(std::string_view name);
// Writes the bytes to the file (replacing it); aborts when it cannot.
void WriteFile(const std::string& path, std::string_view bytes);
// Removes the file if it is there.
void RemoveFile(const std::string& path);

// While one lives, the current folder is the scratch folder, so that files a
// read writes beside the program (the reader's error log) land there; the
// error log is removed again when it ends.
class InScratch {
 public:
  InScratch();
  ~InScratch();
  InScratch(const InScratch&) = delete;
  InScratch& operator=(const InScratch&) = delete;

 private:
  int _previous;
};

// --- Inputs ---

// A copy of bytes in an allocation of exactly their size, so that the
// sanitizer catches a read past their end (a section of an input is
// followed by the rest of the input).
class ExactCopy {
 public:
  explicit ExactCopy(std::string_view bytes);
  const char* data() const { return _bytes.get(); }
  std::size_t size() const { return _size; }
  std::string_view view() const { return std::string_view(_bytes.get(), _size); }

 private:
  std::unique_ptr<char[]> _bytes;
  std::size_t _size;
};

// The input split at the first line that reads exactly `separator` (the line
// feed before it, if any, and the one after it belong to the separator):
// `before` is everything in front of it, `after` everything behind it and
// `found` says whether there was one. Without it, `before` is all.
struct Split {
  std::string_view before;
  std::string_view after;
  bool found = false;
};
Split SplitAt(std::string_view input, std::string_view separator);

// Values taken off the front of an input in order, for the targets that
// decode operations from bytes. Past the end every value is 0, so that any
// input decodes to something.
class ByteSource {
 public:
  explicit ByteSource(std::string_view input) : _rest(input) {}
  bool empty() const { return _rest.empty(); }
  std::size_t left() const { return _rest.size(); }
  std::uint8_t U8();
  std::uint16_t U16();
  std::uint32_t U32();
  std::int32_t S32() { return static_cast<std::int32_t>(U32()); }
  bool Bool() { return (U8() & 1) != 0; }
  // from to to (inclusive), from one byte (two when the range is wider).
  int Range(int from, int to);
  // The bits of four bytes as a float (any value: NaN, infinities).
  float FloatBits();
  // Up to count bytes (fewer at the end).
  std::string_view Take(std::size_t count);

 private:
  std::string_view _rest;
};

// --- Model checks ---

// The invariants of a model that a reader filled: corner counts 1 to 88,
// every index within its array, no vertex twice in a face, face normals and
// centres as the model's own arithmetic gives them, material and group lists
// naming existing faces.
void CheckConsistent(const WavefrontOBJ::OBJModel& model);

// Two models hold the same bits: positions, normals, texture coordinates,
// faces, materials, groups, smoothing ids and _message. `what` names the
// pair in the failure.
void CheckSame(const WavefrontOBJ::OBJModel& a, const WavefrontOBJ::OBJModel& b, const char* what);
// A positions-only read of a file against the whole read of it: the same
// _message and positions, and nothing else stored (no face, texture
// coordinate, normal or group).
void CheckPositionsOf(const WavefrontOBJ::OBJModel& positions, const WavefrontOBJ::OBJModel& whole, const char* what);
void CheckSameMaterials(const std::vector<WavefrontOBJ::OBJMaterial*>& a,
                        const std::vector<WavefrontOBJ::OBJMaterial*>& b, const char* what);

}  // namespace Fuzz
