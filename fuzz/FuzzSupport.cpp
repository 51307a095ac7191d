/*
 * Backs the fuzz targets with files to read, values decoded from raw input and checks on the
 * models that come out. The scratch folder is made the first time a path in it is asked for, and
 * later calls share that one path until exit. Inputs are cut up as views into the caller's buffer,
 * so the buffer must outlive the pieces. The model checks compare bits rather than float values
 * and end in Fail at the first mismatch, so a check that returns has passed.
 */
#include "fuzz/FuzzSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace Fuzz {

using namespace WavefrontOBJ;

// abort runs no atexit handlers, so after a failed check the scratch folder and the files in it
// stay on disk.
void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "check failed: %s\n", what);
  if (!detail.empty()) std::fprintf(stderr, "%s\n", detail.c_str());
  std::fflush(stderr);
  std::abort();
}

namespace {

std::string MakeScratch() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/harlune-fuzz-XXXXXX";
  // mkdtemp writes the chosen name over the X's in place, so it needs a writable buffer with its
  // own terminating zero.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) Fail("mkdtemp", pattern);
  std::string path = name.data();
  path += '/';
  return path;
}

void RemoveScratch() {
  // The error_code overload reports failure without throwing; an exception leaving an atexit
  // handler would end the process through std::terminate.
  std::error_code ignored;
  std::filesystem::remove_all(Scratch(), ignored);
}

}  // namespace

const std::string& Scratch() {
  // Never destroyed: RemoveScratch runs at exit, after static destructors
  // registered later than it.
  static const std::string* const path = [] {
    auto* p = new std::string(MakeScratch());
    std::atexit(RemoveScratch);
    // The path is built from *p, not with ScratchPath: that would call Scratch() again while its
    // static is still being initialised, which is undefined.
    WriteFile(*p + "keep", "");
    return p;
  }();
  return *path;
}

std::string ScratchPath(std::string_view name) { return Scratch() + std::string(name); }

void WriteFile(const std::string& path, std::string_view bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) Fail("cannot write a scratch file", path);
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first in the condition so that the file is closed even after a short write. Its
  // result counts because buffered bytes may only reach the disk, and fail, at that point.
  if (std::fclose(f) != 0 || !ok) Fail("cannot write a scratch file", path);
}

void RemoveFile(const std::string& path) { std::remove(path.c_str()); }

// The previous folder is kept as an open descriptor, so fchdir can return to it without its path.
// The current folder belongs to the whole process, so other threads see the change too.
InScratch::InScratch() : _previous(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (_previous < 0 || chdir(Scratch().c_str()) != 0) Fail("cannot enter the scratch folder", Scratch());
}

InScratch::~InScratch() {
  // A relative name, so this has to run before fchdir, while the scratch folder is still current.
  std::remove("error_objmodel_read.txt");
  if (fchdir(_previous) != 0) Fail("cannot leave the scratch folder");
  close(_previous);
}

ExactCopy::ExactCopy(std::string_view bytes)
    : _bytes(new char[bytes.empty() ? 1 : bytes.size()]), _size(bytes.size()) {
  // An empty view may carry a null pointer, which memcpy must not be given even for zero bytes.
  // The one byte allocated then is outside size().
  if (!bytes.empty()) std::memcpy(_bytes.get(), bytes.data(), bytes.size());
}

// With separator "--", the input "a\n--\nb" matches at 2 and ends at 4: before is "a" (one byte,
// its line feed dropped) and after starts at 5, "b". In "x--\n--" the match at 1 is refused
// because it does not start a line, and the one at 4 is taken.
Split SplitAt(std::string_view input, std::string_view separator) {
  Split split;
  split.before = input;
  std::size_t from = 0;
  while (from <= input.size()) {
    const std::size_t at = input.find(separator, from);
    if (at == std::string_view::npos) break;
    const std::size_t end = at + separator.size();
    const bool lineStart = at == 0 || input[at - 1] == '\n';
    const bool lineEnd = end == input.size() || input[end] == '\n';
    if (lineStart && lineEnd) {
      split.found = true;
      split.before = input.substr(0, at == 0 ? 0 : at - 1);
      split.after = end == input.size() ? std::string_view() : input.substr(end + 1);
      return split;
    }
    // Moves on by one byte, not by the separator's length, so that a match overlapping the refused
    // one is still tried.
    from = at + 1;
  }
  return split;
}

std::uint8_t ByteSource::U8() {
  if (_rest.empty()) return 0;
  const auto v = static_cast<std::uint8_t>(_rest[0]);
  _rest.remove_prefix(1);
  return v;
}

// Little-endian; each byte taken in its own statement, in order.
std::uint16_t ByteSource::U16() {
  const unsigned low = U8();
  return static_cast<std::uint16_t>(low | unsigned{U8()} << 8);
}

// The bytes 78 56 34 12 (hex) give 0x12345678. If the input ends partway, the missing high bytes
// are 0.
std::uint32_t ByteSource::U32() {
  const std::uint32_t low = U16();
  return low | std::uint32_t{U16()} << 16;
}

// The span is computed unsigned because to - from can overflow an int. Range(-2, 3) has span 6; a
// byte of 10 gives 10 % 6 = 4, and -2 + 4 = 2. Spans above 65536 take four bytes.
int ByteSource::Range(int from, int to) {
  const std::uint32_t span = static_cast<std::uint32_t>(to) - static_cast<std::uint32_t>(from) + 1u;
  const std::uint32_t v = span <= 256 ? U8() : (span <= 65536 ? U16() : U32());
  return static_cast<int>(static_cast<std::uint32_t>(from) + (span ? v % span : v));
}

float ByteSource::FloatBits() {
  const std::uint32_t bits = U32();
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

std::string_view ByteSource::Take(std::size_t count) {
  const std::string_view taken = _rest.substr(0, count);
  // Removes what was really taken, not count: remove_prefix past the end is undefined, whereas
  // substr cuts count down to what is left.
  _rest.remove_prefix(taken.size());
  return taken;
}

// --- Model checks ---

namespace {

std::string At(const char* what, std::uint32_t i) { return std::string(what) + " " + std::to_string(i); }

// Comparing bytes lets a NaN equal an identical NaN and tells -0 from +0, neither of which ==
// would do.
bool SameBits(const OBJVector& a, const OBJVector& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void CheckSameVectors(const OBJVectorArray& a, const OBJVectorArray& b, const char* array, const char* what) {
  FUZZ_CHECK(a.size() == b.size(), std::string(what) + ": " + array + " counts " + std::to_string(a.size()) +
                                       " and " + std::to_string(b.size()));
  // FUZZ_CHECK evaluates its detail only on failure, so these strings cost nothing while the
  // elements match.
  for (std::uint32_t i = 0; i < a.size(); ++i) FUZZ_CHECK(SameBits(a[i], b[i]), std::string(what) + ": " + At(array, i));
}

// The index arrays are compared in full, including slots beyond _vertexCount, so two equal faces
// must agree in their unused slots as well.
bool SameFace(const OBJFace& a, const OBJFace& b) {
  return a._vertexCount == b._vertexCount &&
         std::memcmp(a._vertexIndices, b._vertexIndices, sizeof a._vertexIndices) == 0 &&
         std::memcmp(a._textureIndices, b._textureIndices, sizeof a._textureIndices) == 0 &&
         std::memcmp(a._normalIndices, b._normalIndices, sizeof a._normalIndices) == 0 &&
         a._hasTexture == b._hasTexture && a._hasNormal == b._hasNormal && a._smoothingGroup == b._smoothingGroup &&
         a._materialIndex == b._materialIndex && SameBits(a._normal, b._normal) && SameBits(a._center, b._center);
}

bool SameMaterial(const OBJMaterial& a, const OBJMaterial& b) {
  return a._name == b._name && std::memcmp(a._kd, b._kd, sizeof a._kd) == 0 &&
         std::memcmp(a._ka, b._ka, sizeof a._ka) == 0 && std::memcmp(a._ks, b._ks, sizeof a._ks) == 0 &&
         std::memcmp(&a._ns, &b._ns, sizeof a._ns) == 0 && std::memcmp(&a._d, &b._d, sizeof a._d) == 0 &&
         std::memcmp(&a._ni, &b._ni, sizeof a._ni) == 0 && std::memcmp(&a._illum, &b._illum, sizeof a._illum) == 0 &&
         a._mapKd == b._mapKd && a._mapKs == b._mapKs && a._mapKa == b._mapKa && a._mapBump == b._mapBump &&
         a._mapD == b._mapD;
}

}  // namespace

void CheckConsistent(const OBJModel& m) {
  const std::uint32_t faces = m.faceCount();
  for (std::uint32_t i = 0; i < faces; ++i) {
    const OBJFace& f = (*m._faces)[i];
    const std::string face = At("face", i);
    // Comes before the corner loop because the count bounds the reads from the fixed index arrays.
    FUZZ_CHECK(f._vertexCount >= 1 && f._vertexCount <= OBJFace::kMaxCorners, face);
    for (std::uint32_t c = 0; c < f._vertexCount; ++c) {
      FUZZ_CHECK(f._vertexIndices[c] < m.vertexCount(), face);
      FUZZ_CHECK(!f._hasTexture || f._textureIndices[c] < m._textureCoords->size(), face);
      FUZZ_CHECK(!f._hasNormal || f._normalIndices[c] < m._normals->size(), face);
      for (std::uint32_t d = 0; d < c; ++d) FUZZ_CHECK(f._vertexIndices[c] != f._vertexIndices[d], face);
    }
    // Recomputed on a copy, as the model is const, and only after the vertex indices have been
    // checked, since the calculation goes through them into the positions.
    OBJFace again = f;
    again.ComputeNormalAndCenter(*m._vertices);
    FUZZ_CHECK(SameBits(again._normal, f._normal) && SameBits(again._center, f._center), face);
    // -1 is accepted beside the real indices. The size is cast to signed because in an unsigned
    // comparison -1 would become a huge value and fail.
    FUZZ_CHECK(f._materialIndex >= -1 && f._materialIndex < static_cast<std::int32_t>(m._materials.size()), face);
  }
  FUZZ_CHECK(m._groupNames.size() == m._groups.size(), "group names and groups");
  for (const std::string& name : m._groupNames) {
    const auto it = m._groups.find(name);
    FUZZ_CHECK(it != m._groups.end(), "group " + name);
    for (std::uint32_t f : it->second) FUZZ_CHECK(f < faces, "group " + name);
  }
  FUZZ_CHECK(m._materialFaces.size() == m._materials.size(), "material face lists");
  for (const OBJElementList& list : m._materialFaces) {
    for (std::uint32_t f : list) FUZZ_CHECK(f < faces, "material face list");
  }
  FUZZ_CHECK(m._smoothingGroupCount <= OBJModel::kMaxSmoothingGroups, "smoothing-group count");
}

// Each count is compared before the loop over its elements, which indexes both models by the first
// one's size.
void CheckSame(const OBJModel& a, const OBJModel& b, const char* what) {
  const std::string w = what;
  FUZZ_CHECK(a._message == b._message, w + ": messages\n[" + a._message + "]\n[" + b._message + "]");
  CheckSameVectors(*a._vertices, *b._vertices, "position", what);
  CheckSameVectors(*a._normals, *b._normals, "normal", what);
  CheckSameVectors(*a._textureCoords, *b._textureCoords, "texture coordinate", what);
  FUZZ_CHECK(a.faceCount() == b.faceCount(), w + ": face counts");
  for (std::uint32_t i = 0; i < a.faceCount(); ++i) FUZZ_CHECK(SameFace((*a._faces)[i], (*b._faces)[i]), w + ": " + At("face", i));
  FUZZ_CHECK(a._materials.size() == b._materials.size(), w + ": material counts");
  for (std::size_t i = 0; i < a._materials.size(); ++i)
    FUZZ_CHECK(SameMaterial(a._materials[i], b._materials[i]), w + ": " + At("material", static_cast<std::uint32_t>(i)));
  FUZZ_CHECK(a._materialFaces.size() == b._materialFaces.size(), w + ": material face lists");
  for (std::size_t i = 0; i < a._materialFaces.size(); ++i)
    FUZZ_CHECK(a._materialFaces[i]._faces == b._materialFaces[i]._faces, w + ": material face lists");
  FUZZ_CHECK(a._groupNames == b._groupNames, w + ": group names");
  FUZZ_CHECK(a._groups.size() == b._groups.size(), w + ": groups");
  // Both containers are walked in step, so the groups must also come in the same order. The size
  // check above keeps j from running past its end.
  for (auto i = a._groups.begin(), j = b._groups.begin(); i != a._groups.end(); ++i, ++j)
    FUZZ_CHECK(i->first == j->first && i->second._faces == j->second._faces, w + ": group " + i->first);
  FUZZ_CHECK(a._smoothingGroupCount == b._smoothingGroupCount &&
                 std::memcmp(a._smoothingGroups, b._smoothingGroups, sizeof a._smoothingGroups) == 0,
             w + ": smoothing ids");
}

void CheckPositionsOf(const OBJModel& positions, const OBJModel& whole, const char* what) {
  const std::string w = what;
  // A positions-only read must therefore report the same problems as the whole read, including
  // those in lines whose data it does not store.
  FUZZ_CHECK(positions._message == whole._message,
             w + ": messages\n[" + positions._message + "]\n[" + whole._message + "]");
  CheckSameVectors(*positions._vertices, *whole._vertices, "position", what);
  FUZZ_CHECK(positions.faceCount() == 0 && positions._textureCoords->size() == 0 && positions._normals->size() == 0 &&
                 positions._groups.empty() && positions._groupNames.empty(),
             w + ": only positions stored");
}

// Compares the materials pointed to, in order, not the pointers; every entry must be non-null.
void CheckSameMaterials(const std::vector<OBJMaterial*>& a, const std::vector<OBJMaterial*>& b, const char* what) {
  FUZZ_CHECK(a.size() == b.size(), std::string(what) + ": material counts");
  for (std::size_t i = 0; i < a.size(); ++i)
    FUZZ_CHECK(SameMaterial(*a[i], *b[i]), std::string(what) + ": " + At("material", static_cast<std::uint32_t>(i)));
}

}  // namespace Fuzz
