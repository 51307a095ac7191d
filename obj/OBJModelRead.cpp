// The OBJ reader: a line-by-line parser of a small fixed grammar that fills
// an OBJModel. Lines come from a file in large chunks (OBJLineReader) or
// from memory (ReadOBJText); the parser never allocates per line or per
// token on the common lines ("v", "vn", "vt", "f").
//
// Choices where the grammar says nothing:
// - components missing from a "v", "vn" or "vt" line are 0;
// - a face line without a corner token, and an "s", "usemtl" or "mtllib"
//   line without a word, change nothing;
// - an "s" word that is not a number keeps the current id, which is then
//   recorded like any numbered id;
// - when memory runs out, or the file cannot be read to its end, the read
//   stops with false and a sentence naming the line;
// - a line holding a NUL byte stops the read in both modes: the file is not
//   text. A byte-order mark at the start decides how the bytes are read
//   (OBJTextEncoding.h): UTF-16 text is converted, so its zero bytes are no
//   NUL bytes of the text;
// - a name given twice on one "g" line counts once, and a library named by a
//   second "mtllib" line (by any path to the same file) is not read again;
// - sentences quote at most 1024 characters of their line, and _message is
//   bounded (ReadText::Messages);
// - lack of memory in the material library stops the read in both modes,
//   with the library reader's sentence.
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <locale>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>

#include "obj/OBJLineReader.h"
#include "obj/OBJModel.h"
#include "obj/OBJReadText.h"
#include "obj/OBJTextEncoding.h"
#include "obj/OBJTextScan.h"

namespace WavefrontOBJ {

namespace {

using namespace TextScan;

struct FileCloser {
  std::FILE* file;
  ~FileCloser() { std::fclose(file); }
};

// What a parser does with the lines it is given. Whole and PositionsOnly
// read a file in order (see OBJReadScope). The parallel read cuts a file into
// chunks and parses each twice on worker threads: Vectors writes the vectors
// of a chunk into slots reserved for them; Faces checks the faces of a chunk
// against the counts before each line and writes them into their slots, with
// the smoothing id and material that one parser, replaying the sparse lines
// ("g", "s", "usemtl", "mtllib") of all chunks in file order, found for them.
enum class ParseMode { Whole, PositionsOnly, Vectors, Faces };

// The smoothing id and material in force after a sparse line.
struct SparseState {
  std::uint32_t smoothingId = 0;
  std::int32_t material = -1;
};

class OBJTextParser {
 public:
  // Sentences go to messages: the model's, or a worker's own.
  OBJTextParser(OBJModel& model, const std::string& path, bool strict, ParseMode mode,
                ReadText::Messages& messages)
      : _model(model), _path(path), _strict(strict), _mode(mode), _messages(messages) {
    if (mode == ParseMode::Whole || mode == ParseMode::PositionsOnly) {
      _groupNames.emplace_back("default");
      _groupLists.push_back(FindGroup(_groupNames.back()));
    }
    _scratch.reserve(64);
  }

  // Runs next(line, length) until it gives no more lines or a line stops the
  // read. Never throws: lack of memory and any other failure stop the read
  // with a sentence.
  template <typename NextLine>
  bool Run(NextLine next) noexcept {
    try {
      const char* line;
      std::size_t length;
      bool hasNul;
      // _lineNumber is the line being read, also while next() fetches it.
      for (++_lineNumber; next(line, length, hasNul); ++_lineNumber) {
        if (!Line(line, length, hasNul)) return false;
      }
      return true;
    } catch (const std::bad_alloc&) {
      Stopped("Out of memory at line ");
    } catch (const std::length_error&) {
      Stopped("Out of memory at line ");
    } catch (...) {
      Stopped("Read failed at line ");
    }
    return false;
  }

  // The file could not be read past the lines handled so far.
  void ReadError() noexcept { Stopped("Read error at line "); }

 private:
  // One line, without its line feed; s[n] is a line feed (the readers
  // promise it), where the quick scanners stop. False when the read stops at
  // the line.
  bool Line(const char* s, std::size_t n, bool hasNul) {
    if (n == 0) return true;
    // A NUL byte never occurs in a text file: the file is binary (or broken)
    // and reading on would build a model out of noise.
    if (hasNul) {
      Stopped("Not a text file: NUL byte at line ");
      return false;
    }
    const char* const end = s + n;
    // Only the characters before the first space are lower-cased, so the
    // keyword tests lower-case as they go.
    switch (Lower(s[0])) {
      case '#':
        return true;
      case 'v': {
        const char second = n > 1 ? Lower(s[1]) : '\0';
        if (second == 'n') return VectorLine(*_model._normals, _normalCount, false, s + 2, end);
        if (second == 't') return VectorLine(*_model._textureCoords, _coordinateCount, false, s + 2, end);
        return VectorLine(*_model._vertices, _positionCount, true, s + 1, end);
      }
      case 'g':
        return Replayed() || Group(s, n);
      case 'f':
        return _mode == ParseMode::Vectors || Face(s, n);
      case 'm':
        if (Keyword(s, n, "mtllib")) return Replayed() || MaterialLibrary(s, n);
        break;
      case 'u':
        if (Keyword(s, n, "usemtl")) return Replayed() || UseMaterial(s, n);
        break;
      case 's':
        return Replayed() || Smoothing(s, n);
      case 'o':
      case ' ':
        return true;
      default:
        break;
    }
    return Problem({"Line \"", Quote(s, n), "\" in ", _path, " has error."});
  }

  // A line that changes the smoothing id, the material or the groups is
  // done (true) in the parallel passes, which take its outcome from the
  // replay; false when it is to be read here.
  bool Replayed() {
    if (_mode == ParseMode::Whole || _mode == ParseMode::PositionsOnly) return false;
    if (_mode == ParseMode::Faces) {
      if (_stateIndex >= _stateCount) {
        _failed = true;
      } else {
        _smoothingId = _states[_stateIndex].smoothingId;
        _material = _states[_stateIndex].material;
        ++_stateIndex;
      }
    }
    return true;
  }

 public:
  static bool Keyword(const char* s, std::size_t n, const char* keyword) {
    for (std::size_t i = 0; keyword[i]; ++i) {
      if (i >= n || Lower(s[i]) != keyword[i]) return false;
    }
    return true;
  }

  // --- The parallel read (ParallelRead below) ---

  // Where a chunk's vectors and faces go: the counts of all chunks before
  // it, the faces' slots [firstFace, endFace), and the states after each of
  // its sparse lines.
  void PlaceChunk(std::uint32_t positions, std::uint32_t coordinates, std::uint32_t normals, std::uint32_t firstFace,
                  std::uint32_t endFace, SparseState start, const SparseState* states, std::size_t stateCount) {
    _positionCount = positions;
    _coordinateCount = coordinates;
    _normalCount = normals;
    _nextFace = firstFace;
    _faceEnd = endFace;
    _smoothingId = start.smoothingId;
    _material = start.material;
    _states = states;
    _stateCount = stateCount;
    _stateIndex = 0;
  }

  // Parses the lines of [begin, end), which ends after a line feed or at the
  // end of the text. True when every line was read as the chunk's first
  // scan expected (whether a sentence was written is the caller's to see).
  bool ParseChunk(const char* begin, const char* end) noexcept {
    std::string last;
    const char* p = begin;
    const bool done = Run([&](const char*& line, std::size_t& length, bool& hasNul) {
      if (p >= end) return false;
      NextLine(p, end, line, length, last);
      hasNul = false;
      return true;
    });
    return done && !_failed && _nextFace == _faceEnd && _stateIndex == _stateCount;
  }

  // One sparse line of the replay, read as the one-pass reader reads it.
  bool ReplayLine(const char* s, std::size_t n) {
    _logOverflow = false;
    return Line(s, n, false);
  }

  // The faces [first, last) are added, in the current groups and material:
  // what AddFace does for the lists, for a run of faces at once.
  void AddFaceRun(std::uint32_t first, std::uint32_t last) {
    if (first >= last) return;
    if (_material != -1) {
      OBJElementList& list = _model._materialFaces[static_cast<std::size_t>(_material)];
      for (std::uint32_t f = first; f < last; ++f) list.addFace(f);
    }
    for (std::uint32_t f = first; f < last; ++f) AddToGroups(f);
  }

  SparseState State() const { return {_smoothingId, _material}; }

  // After ParseChunk: whether the chunk's vectors were as many as its scan
  // counted (the counts are the bases plus the chunk's own).
  bool EndsAt(std::uint32_t positions, std::uint32_t coordinates, std::uint32_t normals) const {
    return _positionCount == positions && _coordinateCount == coordinates && _normalCount == normals;
  }

  // The line at p in [p, end), advancing p past its line feed; a last line
  // without one is copied into last with one, as the parser needs.
  static void NextLine(const char*& p, const char* end, const char*& line, std::size_t& length, std::string& last) {
    const char* feed = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    line = p;
    length = static_cast<std::size_t>((feed ? feed : end) - p);
    if (!feed) {
      last.assign(p, length);
      last += '\n';
      line = last.data();
    }
    p = feed ? feed + 1 : end;
  }

 private:

  // A vector line as the mode says: appended (Whole, and positions when
  // PositionsOnly), written into its slot (Vectors) or only counted, for the
  // face checks (the numbers of a vector line never stop a read).
  bool VectorLine(OBJVectorArray& array, std::uint32_t& count, bool position, const char* p, const char* end) {
    switch (_mode) {
      case ParseMode::PositionsOnly:
        if (position) return Vector(array, p, end);
        ++count;
        return true;
      case ParseMode::Vectors:
        ParseVector(p, end, array[count++]);
        return true;
      case ParseMode::Faces:
        ++count;
        return true;
      case ParseMode::Whole:
        break;
    }
    return Vector(array, p, end);
  }

  // Positions, texture coordinates and normals read so far.
  std::uint32_t PositionCount() const {
    return _mode == ParseMode::Faces ? _positionCount : _model._vertices->size();
  }
  std::uint32_t CoordinateCount() const {
    return _mode == ParseMode::Whole ? _model._textureCoords->size() : _coordinateCount;
  }
  std::uint32_t NormalCount() const { return _mode == ParseMode::Whole ? _model._normals->size() : _normalCount; }

  // The numbers of a "v" (from its 2nd character), "vn" or "vt" line (3rd).
  // Missing components are 0 (so a "vt" line of two numbers has z 0).
  bool Vector(OBJVectorArray& array, const char* p, const char* end) {
    OBJVector* slot = array.Append();
    if (!slot) return OutOfMemory();
    ParseVector(p, end, *slot);
    return true;
  }

  void ParseVector(const char* p, const char* end, OBJVector& out) {
    float c[3] = {0.0f, 0.0f, 0.0f};
    for (int got = 0; got < 3; ++got) {
      // Mostly one space before the number.
      if (*p == ' ' && !IsSpace(p[1])) {
        ++p;
      } else {
        p = SkipSpace(p, end);
        if (p == end) break;
      }
      const char* next = QuickDecimal(p, c[got]);
      if (!next) {
        ScanFloats(p, end, c + got, 3 - got, _scratch);
        break;
      }
      p = next;
    }
    out = OBJVector(c[0], c[1], c[2], 1.0f);
  }

  // The common number of vector lines, [-]digits[.digits] with at most 9
  // digits in all and ending at white space, as ScanFloats converts it (and
  // so as sscanf does): with m < 2^24 and 10^k for k <= 9 both exact in
  // float, m / 10^k is one correctly rounded division. Scans up to the line
  // feed after the line without testing the end. Returns the position after
  // the number, or null for any other text (out untouched).
  static const char* QuickDecimal(const char* p, float& out) {
    static const float kPowersOfTen[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f};
    const bool negative = *p == '-';
    const char* q = p + negative;
    const char* const digits = q;
    std::uint32_t m = 0;
    q = Digits(q, m);
    std::ptrdiff_t count = q - digits;
    std::ptrdiff_t fraction = 0;
    if (*q == '.') {
      const char* const f = ++q;
      q = Digits(q, m);
      fraction = q - f;
      count += fraction;
    }
    if (!IsSpace(*q) || count == 0 || count > 9 || m >= (1u << 24)) return nullptr;
    const float f = static_cast<float>(static_cast<std::int32_t>(m)) / kPowersOfTen[fraction];
    out = negative ? -f : f;
    return q;
  }

  bool Face(const char* s, std::size_t n) {
    const char* const end = s + n;
    const char* p = SkipSpace(s + 1, end);
    if (p == end) return true;
    CornerForm form;
    if (QuickCorners(p, end, form)) return AddFace(form);
    form = CornerFormOf(p, end);
    const std::uint32_t positions = PositionCount();
    const std::uint32_t coordinates = CoordinateCount();
    const std::uint32_t normals = NormalCount();
    OBJFace& face = _face;
    face._vertexCount = 0;
    for (;;) {
      std::int32_t v = 0, t = 0, nv = 0;
      const char* tokenEnd = ScanCornerToken(p, end, form, v, t, nv);
      if (!tokenEnd) return Problem({"Error for vertex at (", Quote(s, n), ")\n"});
      std::uint32_t vi = 0, ti = 0, ni = 0;
      if (!Resolve(v, positions, vi, "Vertex 0 invalid at (", "Vertex not found at (", s, n)) return false;
      if (form.hasTexture &&
          !Resolve(t, coordinates, ti, "Coordinate of texture 0 invalid at (", "Coordinate of texture invalid at (", s,
                   n)) {
        return false;
      }
      if (form.hasNormal &&
          !Resolve(nv, normals, ni, "Normal of vertex 0 invalid at ", "Usage of non valid normal for vertex at (", s,
                   n)) {
        return false;
      }
      if (!AddCorner(face, vi, ti, ni)) {
        _messages.Stop({"ERROR: Max face vertex count of 8 exceeded.\n"});
        return false;
      }
      p = SkipSpace(tokenEnd, end);
      if (p == end) break;
    }
    return AddFace(form);
  }

  // The corners of the common face lines, read into _face: tokens of plain
  // digits and '/' separators (the form is the shape of the first token:
  // "7", "7/3", "7/3/5" or "7//5", as CornerFormOf finds it), each index
  // within the elements read so far, at most 88 distinct vertices. False,
  // with nothing stored, for anything else: the general reading above then
  // gives the same result or the problem's sentence.
  bool QuickCorners(const char* p, const char* end, CornerForm& form) {
    std::uint32_t v = 0;
    const char* q = QuickIndex(p, v);
    if (!q) return false;
    form.hasTexture = false;
    form.hasNormal = false;
    if (*q == '/') {
      form.hasNormal = q[1] == '/';
      if (!form.hasNormal) {
        std::uint32_t t = 0;
        q = QuickIndex(q + 1, t);
        if (!q) return false;
        form.hasTexture = true;
        form.hasNormal = *q == '/';
      }
    }
    if (form.hasTexture) {
      return form.hasNormal ? QuickCorners<true, true>(p, end) : QuickCorners<true, false>(p, end);
    }
    return form.hasNormal ? QuickCorners<false, true>(p, end) : QuickCorners<false, false>(p, end);
  }

  template <bool kTexture, bool kNormal>
  bool QuickCorners(const char* p, const char* end) {
    const std::uint32_t positions = PositionCount();
    const std::uint32_t coordinates = CoordinateCount();
    const std::uint32_t normals = NormalCount();
    OBJFace& face = _face;
    face._vertexCount = 0;
    for (;;) {
      std::uint32_t v = 0, t = 0, nv = 0;
      p = QuickIndex(p, v);
      if (!p || v - 1 >= positions) return false;
      if (kTexture || kNormal) {
        if (*p != '/') return false;
        ++p;
      }
      if (kTexture) {
        p = QuickIndex(p, t);
        if (!p || t - 1 >= coordinates) return false;
      }
      if (kNormal) {
        if (*p != '/') return false;
        p = QuickIndex(p + 1, nv);
        if (!p || nv - 1 >= normals) return false;
      }
      if (!AddCorner(face, v - 1, kTexture ? t - 1 : 0, kNormal ? nv - 1 : 0)) return false;
      // Mostly one space and the next token.
      if (*p == ' ' && IsDigit(p[1])) {
        ++p;
        continue;
      }
      if (p == end) return true;
      if (!IsSpace(*p)) return false;
      p = SkipSpace(p + 1, end);
      if (p == end) return true;
    }
  }

  // 1 to 9 digits, stopping at the first other character (at the latest
  // the line feed after the line). Null for anything else.
  static const char* QuickIndex(const char* p, std::uint32_t& value) {
    const char* const start = p;
    std::uint32_t v = 0;
    p = Digits(p, v);
    if (p == start || p - start > 9) return nullptr;
    value = v;
    return p;
  }

  // Appends the decimal digits at p to value (modulo 2^32), two at a time;
  // returns the position after them. Reads a character after a digit only,
  // so never past the line feed after the line.
  static const char* Digits(const char* p, std::uint32_t& value) {
    std::uint32_t v = value;
    for (;;) {
      const std::uint32_t a = static_cast<unsigned char>(p[0] - '0');
      if (a >= 10) break;
      const std::uint32_t b = static_cast<unsigned char>(p[1] - '0');
      if (b >= 10) {
        v = v * 10 + a;
        ++p;
        break;
      }
      v = v * 100 + a * 10 + b;
      p += 2;
    }
    value = v;
    return p;
  }

  // Stores _face, its corners read, as the model's next face.
  bool AddFace(CornerForm form) {
    // Its corners are checked; reading positions only, that is all.
    if (_mode == ParseMode::PositionsOnly) return true;
    OBJFace& face = _face;
    face._hasTexture = form.hasTexture;
    face._hasNormal = form.hasNormal;
    face._smoothingGroup = _smoothingId;
    face._materialIndex = _material;
    // What OBJModel::addFace does, with positions looked up through the
    // block cache instead of a division per corner.
    face.ComputeNormalAndCenterWith([this](std::uint32_t i) -> const OBJVector& { return Position(i); });
    if (_mode == ParseMode::Faces) {
      // The replay keeps the group and material lists.
      if (_nextFace >= _faceEnd) {
        _failed = true;
        return false;
      }
      _model._faces->Store(_nextFace++, face);
      return true;
    }
    const std::uint32_t index = _model._faces->size();
    if (!_model._faces->push_back(face)) return OutOfMemory();
    if (_material != -1) _model._materialFaces[static_cast<std::size_t>(_material)].addFace(index);
    AddToGroups(index);
    return true;
  }

  // The face joins the current groups; a group is made by its first face.
  void AddToGroups(std::uint32_t index) {
    for (std::size_t g = 0; g < _groupNames.size(); ++g) {
      if (!_groupLists[g]) {
        _model.addFaceToGroup(_groupNames[g], index);
        _groupLists[g] = FindGroup(_groupNames[g]);
      } else {
        _groupLists[g]->addFace(index);
      }
    }
  }

  // Position i (below the count): the block of the last lookup is kept, as
  // the corners of a face and of its neighbours mostly share a block.
  const OBJVector& Position(std::uint32_t i) {
    const OBJVectorArray& positions = *_model._vertices;
    if (!_block || i - _blockFirst >= positions._blockSize) {
      const std::uint32_t b = i / positions._blockSize;
      _blockFirst = b * positions._blockSize;
      _block = positions._blocks[b];
    }
    return _block[i - _blockFirst];
  }

  // OBJFace::addVertex on the parser's face: a vertex already in the face
  // is dropped; false for an 89th corner.
  static bool AddCorner(OBJFace& face, std::uint32_t v, std::uint32_t t, std::uint32_t n) {
    const std::uint32_t count = face._vertexCount;
    for (std::uint32_t i = 0; i < count; ++i) {
      if (face._vertexIndices[i] == v) return true;
    }
    if (count >= OBJFace::kMaxCorners) return false;
    face._vertexIndices[count] = v;
    face._textureIndices[count] = t;
    face._normalIndices[count] = n;
    face._vertexCount = count + 1;
    return true;
  }

  // A 1-based index (negative: counted back from the last element read)
  // into 0-based, against the count read so far.
  bool Resolve(std::int32_t value, std::uint32_t count, std::uint32_t& index, const char* zeroText,
               const char* rangeText, const char* s, std::size_t n) {
    if (value == 0) return Fail(zeroText, s, n);
    if (value > 0) {
      if (static_cast<std::uint32_t>(value) > count) return Fail(rangeText, s, n);
      index = static_cast<std::uint32_t>(value) - 1;
    } else {
      const std::uint32_t back = 0u - static_cast<std::uint32_t>(value);
      if (back > count) return Fail(rangeText, s, n);
      index = count - back;
    }
    return true;
  }

  bool Fail(const char* text, const char* s, std::size_t n) {
    _messages.Stop({text, Quote(s, n), ") in ", _path, "\n"});
    return false;
  }

  bool Group(const char* s, std::size_t n) {
    // No face is stored when reading positions only, so no group is either.
    if (_mode == ParseMode::PositionsOnly) return true;
    const char* const end = s + n;
    _groupNames.clear();
    _groupLists.clear();
    for (const char* p = SkipSpace(s + 1, end); p < end; p = SkipSpace(p, end)) {
      const char* wordEnd = SkipWord(p, end);
      _groupNames.push_back(Text(s, n, p, wordEnd));
      p = wordEnd;
    }
    if (_groupNames.empty()) _groupNames.emplace_back("default");
    DropRepeatedNames();
    for (const std::string& name : _groupNames) _groupLists.push_back(FindGroup(name));
    return true;
  }

  // A name given more than once on a "g" line counts once, at its first
  // place. Sorted, so that a line of many names costs n log n.
  void DropRepeatedNames() {
    const std::size_t count = _groupNames.size();
    if (count < 2) return;
    std::vector<std::uint32_t> order(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = static_cast<std::uint32_t>(i);
    std::stable_sort(order.begin(), order.end(),
                     [this](std::uint32_t a, std::uint32_t b) { return _groupNames[a] < _groupNames[b]; });
    std::vector<bool> repeated(count, false);
    for (std::size_t i = 1; i < count; ++i) {
      if (_groupNames[order[i]] == _groupNames[order[i - 1]]) repeated[order[i]] = true;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (repeated[i]) continue;
      if (kept != i) _groupNames[kept] = std::move(_groupNames[i]);
      ++kept;
    }
    _groupNames.resize(kept);
  }

  OBJElementList* FindGroup(const std::string& name) {
    const auto it = _model._groups.find(name);
    return it == _model._groups.end() ? nullptr : &it->second;
  }

  // A library is read once per read of the OBJ file: naming it again (by
  // any path that resolves to the same file) adds nothing, so its
  // materials keep their first indices.
  bool MaterialLibrary(const char* s, std::size_t n) {
    std::string name;
    if (!FirstWord(s, n, 6, name)) return true;
    const std::string library = OBJModel::getPath(_path) + name;
    std::string resolved = Resolved(library);
    if (std::find(_libraries.begin(), _libraries.end(), resolved) != _libraries.end()) return true;
    std::vector<OBJMaterial*> materials;
    struct Release {
      std::vector<OBJMaterial*>& list;
      ~Release() {
        for (OBJMaterial* m : list) delete m;
      }
    } release{materials};
    switch (ReadText::ReadMaterialFile(library, materials, _strict, _messages)) {
      case ReadText::LibraryRead::kRead:
        for (const OBJMaterial* m : materials) _model.addMaterial(*m);
        _libraries.push_back(std::move(resolved));
        return true;
      case ReadText::LibraryRead::kOutOfMemory:
        // The material reader's sentence ends the message.
        return false;
      case ReadText::LibraryRead::kFailed:
        break;
    }
    if (_strict) return false;
    _messages.Clear();
    return true;
  }

  // The path of the file that path names, with symbolic links, "." and
  // ".." resolved; the path as written when it names no file.
  static std::string Resolved(const std::string& path) {
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::canonical(path, error);
    return error ? path : resolved.string();
  }

  bool UseMaterial(const char* s, std::size_t n) {
    std::string name;
    if (!FirstWord(s, n, 6, name)) return true;
    _material = _model.getMaterialIndex(name);
    if (_material == -1 && _strict) {
      _messages.Stop({"Material ", ReadText::Quoted(name.data(), name.size()), " in ", _path, " not found."});
      return false;
    }
    return true;
  }

  bool Smoothing(const char* s, std::size_t n) {
    const char* const end = s + n;
    const char* p = SkipSpace(s + 1, end);
    if (p == end) return true;
    const char* wordEnd = SkipWord(p, end);
    if (wordEnd - p == 3 && Lower(p[0]) == 'o' && Lower(p[1]) == 'f' && Lower(p[2]) == 'f') {
      _smoothingId = 0;
      return true;
    }
    ScanUnsigned(p, wordEnd, _smoothingId);
    std::uint32_t& count = _model._smoothingGroupCount;
    for (std::uint32_t i = 0; i < count && i < OBJModel::kMaxSmoothingGroups; ++i) {
      if (_model._smoothingGroups[i] == _smoothingId) return true;
    }
    if (count >= OBJModel::kMaxSmoothingGroups) {
      if (_logOverflow) LogSmoothingOverflow(Text(s, n, s, s + n));
      return false;
    }
    _model._smoothingGroups[count++] = _smoothingId;
    return true;
  }

  void LogSmoothingOverflow(const std::string& line) {
    std::FILE* log = std::fopen("error_objmodel_read.txt", "a");
    if (!log) return;
    std::fprintf(log, "ERROR: _smoothingGroupCount = %d\n", static_cast<int>(_model._smoothingGroupCount));
    std::fputs("line = ", log);
    std::fwrite(line.data(), 1, line.size(), log);
    std::fputs("\n", log);
    std::fclose(log);
  }

  // The first word of the line after its first `skip` characters.
  static bool FirstWord(const char* s, std::size_t n, std::size_t skip, std::string& word) {
    const char* const end = s + n;
    const char* p = SkipSpace(s + (skip < n ? skip : n), end);
    if (p == end) return false;
    word = Text(s, n, p, SkipWord(p, end));
    return true;
  }

  // Characters [p, e) of line s as read: lower-cased before its first space.
  static std::string Text(const char* s, std::size_t n, const char* p, const char* e) {
    std::string text(p, e);
    const void* space = std::memchr(s, ' ', n);
    const char* lowerEnd = space ? static_cast<const char*>(space) : s + n;
    for (std::size_t i = 0; p + i < lowerEnd && i < text.size(); ++i) text[i] = Lower(text[i]);
    return text;
  }

  // The line as a sentence quotes it: as read, cut after its first
  // OBJModel::kQuotedLineLimit characters.
  static std::string Quote(const char* s, std::size_t n) {
    const std::size_t q = ReadText::QuotedLength(s, n);
    std::string text = Text(s, n, s, s + q);
    if (q < n) text += "...";
    return text;
  }

  bool OutOfMemory() {
    Stopped("Out of memory at line ");
    return false;
  }

  void Stopped(const char* text) noexcept { _messages.Stop(text, _lineNumber, _path); }

  // A problem that stops a strict read and is passed over in a lenient one.
  bool Problem(std::initializer_list<std::string_view> pieces) {
    if (_strict) {
      _messages.Stop(pieces);
      return false;
    }
    _messages.Note(pieces);
    return true;
  }

  OBJModel& _model;
  const std::string& _path;
  const bool _strict;
  const ParseMode _mode;
  ReadText::Messages& _messages;
  std::vector<std::string> _libraries;      // resolved paths of the libraries read
  // The vectors before the line, where the model's arrays do not count them
  // (positions in Faces; texture coordinates and normals in every mode but
  // Whole); in Vectors, the next slots.
  std::uint32_t _positionCount = 0;
  std::uint32_t _coordinateCount = 0;
  std::uint32_t _normalCount = 0;
  // Faces: the chunk's slots and the states after each of its sparse lines.
  std::uint32_t _nextFace = 0;
  std::uint32_t _faceEnd = 0;
  const SparseState* _states = nullptr;
  std::size_t _stateCount = 0;
  std::size_t _stateIndex = 0;
  bool _failed = false;       // a parallel pass found the chunk unlike its first scan
  bool _logOverflow = true;   // the replay leaves the overflow's log to the read that follows it
  std::vector<std::string> _groupNames;     // the current groups
  std::vector<OBJElementList*> _groupLists; // their face lists; null until the group exists
  std::int32_t _material = -1;
  std::uint32_t _smoothingId = 0;
  std::uint32_t _lineNumber = 0;
  OBJFace _face;                            // rebuilt for every face line
  const OBJVector* _block = nullptr;        // the position block of the last lookup
  std::uint32_t _blockFirst = 0;            // index of its first position
  std::string _scratch;                     // for numbers that need the C library
};

ParseMode ModeOf(OBJReadScope scope) {
  return scope == OBJReadScope::PositionsOnly ? ParseMode::PositionsOnly : ParseMode::Whole;
}

// --- The parallel read ---
//
// A large text is cut into chunks at line feeds. Workers scan the chunks for
// their counts and sparse lines; prefix sums of the counts give each chunk
// its first position, coordinate, normal and face; all slots are allocated
// at once; one parser replays the sparse lines in file order (groups,
// smoothing ids, materials and the libraries they come from, as the one-pass
// reader meets them) and keeps the group and material lists; then workers
// write the vectors into their slots and, once all are there, check and
// write the faces into theirs. Any line the one-pass reader would report or
// stop at, and anything unexpected, hands the whole text back to the
// one-pass reader on an emptied model: the parallel read only ever produces
// the model the one-pass reader would, without a message.

struct SparseLine {
  const char* text;
  std::size_t length;
  std::uint32_t facesBefore;  // faces of the chunk before the line
};

struct Chunk {
  const char* begin;
  const char* end;  // after a line feed, or the end of the text
  // The first scan.
  std::uint32_t positions = 0, coordinates = 0, normals = 0, faces = 0;
  std::vector<SparseLine> sparse;
  bool plain = true;  // no line that the one-pass reader would report or stop at
  // The placement and the replay.
  std::uint32_t positionBase = 0, coordinateBase = 0, normalBase = 0, faceBase = 0;
  SparseState start;
  std::vector<SparseState> states;  // after each sparse line
  bool written = false;             // both parallel passes went as the scan expected
};

// The first scan: a line's kind as OBJTextParser::Line dispatches it.
void ScanChunk(Chunk& c) noexcept {
  try {
    const std::size_t size = static_cast<std::size_t>(c.end - c.begin);
    if (std::memchr(c.begin, '\0', size)) {
      c.plain = false;
      return;
    }
    for (const char* p = c.begin; p < c.end;) {
      const char* feed = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(c.end - p)));
      const char* const s = p;
      const char* const lineEnd = feed ? feed : c.end;
      const std::size_t n = static_cast<std::size_t>(lineEnd - s);
      p = feed ? feed + 1 : c.end;
      if (n == 0) continue;
      switch (Lower(s[0])) {
        case '#':
        case 'o':
        case ' ':
          break;
        case 'v': {
          const char second = n > 1 ? Lower(s[1]) : '\0';
          ++(second == 'n' ? c.normals : second == 't' ? c.coordinates : c.positions);
          break;
        }
        case 'f':
          if (SkipSpace(s + 1, lineEnd) != lineEnd) ++c.faces;
          break;
        case 'm':
        case 'u':
          if (!OBJTextParser::Keyword(s, n, Lower(s[0]) == 'm' ? "mtllib" : "usemtl")) {
            c.plain = false;
            return;
          }
          c.sparse.push_back({s, n, c.faces});
          break;
        case 'g':
        case 's':
          c.sparse.push_back({s, n, c.faces});
          break;
        default:
          c.plain = false;
          return;
      }
    }
  } catch (...) {
    c.plain = false;
  }
}

// Runs work on the calling thread and on up to threads - 1 others with small
// stacks (address space is scarce in a 32-bit process), and joins them. A
// thread that cannot be started leaves its share to the others.
void RunOnThreads(unsigned threads, const std::function<void()>& work) {
  constexpr std::size_t kStack = std::size_t(512) << 10;
  std::vector<pthread_t> started;
  started.reserve(threads);
  pthread_attr_t attributes;
  const bool haveAttributes = pthread_attr_init(&attributes) == 0;
  if (haveAttributes) pthread_attr_setstacksize(&attributes, kStack);
  struct Entry {
    static void* Run(void* argument) {
      (*static_cast<const std::function<void()>*>(argument))();
      return nullptr;
    }
  };
  for (unsigned i = 1; i < threads; ++i) {
    pthread_t thread;
    if (pthread_create(&thread, haveAttributes ? &attributes : nullptr, &Entry::Run,
                       const_cast<std::function<void()>*>(&work)) != 0) {
      break;
    }
    started.push_back(thread);
  }
  if (haveAttributes) pthread_attr_destroy(&attributes);
  work();
  for (pthread_t thread : started) pthread_join(thread, nullptr);
}

// Calls task(i) for every chunk index, the chunks shared out among threads.
template <typename Task>
void ForEachChunk(unsigned threads, std::size_t count, Task task) {
  std::atomic<std::size_t> next{0};
  RunOnThreads(threads < count ? threads : static_cast<unsigned>(count), [&] {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) task(i);
  });
}

// Hands the whole pages inside [begin, end) of a file mapping back to the
// kernel; they read again from the file if touched.
void ReleasePages(const char* begin, const char* end) {
  constexpr std::uintptr_t kPage = 4096;
  const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(begin) + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(end) & ~(kPage - 1);
  if (first < last) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

bool ModelIsEmpty(const OBJModel& m) {
  return m._vertices->size() == 0 && m._normals->size() == 0 && m._textureCoords->size() == 0 &&
         m._faces->size() == 0 && m._materials.empty() && m._materialFaces.empty() && m._groupNames.empty() &&
         m._groups.empty() && m._smoothingGroupCount == 0 && !m._links;
}

// Back to an empty model with the same block sizes.
void EmptyModel(OBJModel& m) {
  m._vertices = std::make_unique<OBJVectorArray>(m._vertices->_blockSize);
  m._normals = std::make_unique<OBJVectorArray>(m._normals->_blockSize);
  m._textureCoords = std::make_unique<OBJVectorArray>(m._textureCoords->_blockSize);
  m._faces = std::make_unique<OBJFaceArray>(m._faces->_blockSize);
  m._materials.clear();
  m._materialFaces.clear();
  m._groupNames.clear();
  m._groups.clear();
  m._smoothingGroupCount = 0;
  std::memset(m._smoothingGroups, 0, sizeof m._smoothingGroups);
  m._message.clear();
}

// Cuts [data, data + size) into about size / chunkBytes chunks at line feeds.
std::vector<Chunk> CutIntoChunks(const char* data, std::size_t size, std::size_t chunkBytes) {
  constexpr std::size_t kMaxChunks = 4096;
  if (chunkBytes < size / kMaxChunks) chunkBytes = size / kMaxChunks;
  if (chunkBytes == 0) chunkBytes = 1;
  std::vector<Chunk> chunks;
  const char* const end = data + size;
  for (const char* begin = data; begin < end;) {
    const char* cut = end;
    if (static_cast<std::size_t>(end - begin) > chunkBytes) {
      const char* target = begin + chunkBytes;
      const void* feed = std::memchr(target, '\n', static_cast<std::size_t>(end - target));
      if (feed) cut = static_cast<const char*>(feed) + 1;
    }
    Chunk c;
    c.begin = begin;
    c.end = cut;
    chunks.push_back(std::move(c));
    begin = cut;
  }
  return chunks;
}

enum class ParallelOutcome { Read, NotHandled };

// Reads the text into an empty model on threads, or gives NotHandled with
// the model emptied again, for the one-pass reader.
// mapped: data is a private file mapping, whose pages a chunk hands back
// once its faces are written (so that the text does not add to the peak).
ParallelOutcome ParallelRead(OBJModel& model, const char* data, std::size_t size, const std::string& path,
                             bool strict, unsigned threads, std::size_t chunkBytes, bool mapped) noexcept {
  if (threads < 2 || size == 0 || !ModelIsEmpty(model)) return ParallelOutcome::NotHandled;
  // Byte-order marks and other encodings are the one-pass reader's.
  const unsigned char first = static_cast<unsigned char>(data[0]);
  if (first == 0xEF || first == 0xFE || first == 0xFF) return ParallelOutcome::NotHandled;
  try {
    model._message.clear();
    std::vector<Chunk> chunks = CutIntoChunks(data, size, chunkBytes);
    const std::size_t count = chunks.size();
    ForEachChunk(threads, count, [&](std::size_t i) { ScanChunk(chunks[i]); });

    std::uint64_t positions = 0, coordinates = 0, normals = 0, faces = 0;
    for (Chunk& c : chunks) {
      if (!c.plain) return ParallelOutcome::NotHandled;
      c.positionBase = static_cast<std::uint32_t>(positions);
      c.coordinateBase = static_cast<std::uint32_t>(coordinates);
      c.normalBase = static_cast<std::uint32_t>(normals);
      c.faceBase = static_cast<std::uint32_t>(faces);
      positions += c.positions;
      coordinates += c.coordinates;
      normals += c.normals;
      faces += c.faces;
    }
    if ((positions | coordinates | normals | faces) > UINT32_MAX) return ParallelOutcome::NotHandled;

    // Small pages: the kernel hands out fresh huge pages to many threads at
    // once far more slowly than small ones (measured: the first read after
    // the memory lay idle took 0.45 s instead of 0.13 s on 15 threads).
    bool ok = model._vertices->Resize(static_cast<std::uint32_t>(positions), false) &&
              model._textureCoords->Resize(static_cast<std::uint32_t>(coordinates), false) &&
              model._normals->Resize(static_cast<std::uint32_t>(normals), false) &&
              model._faces->Resize(static_cast<std::uint32_t>(faces), false);


    // The sparse lines in file order, as the one-pass reader meets them.
    if (ok) {
      ReadText::Messages messages(model._message);
      OBJTextParser replay(model, path, strict, ParseMode::Whole, messages);
      std::uint32_t run = 0;
      std::string last;
      for (Chunk& c : chunks) {
        c.start = replay.State();
        c.states.reserve(c.sparse.size());
        for (const SparseLine& line : c.sparse) {
          const std::uint32_t before = c.faceBase + line.facesBefore;
          replay.AddFaceRun(run, before);
          run = before;
          const char* text = line.text;
          if (text + line.length == data + size) {  // the last line, without a line feed
            last.assign(text, line.length);
            last += '\n';
            text = last.data();
          }
          if (!replay.ReplayLine(text, line.length) || !model._message.empty()) {
            ok = false;
            break;
          }
          c.states.push_back(replay.State());
        }
        if (!ok) break;
      }
      if (ok) replay.AddFaceRun(run, static_cast<std::uint32_t>(faces));
    }

    // Vectors, then (every position in place) faces.
    for (ParseMode mode : {ParseMode::Vectors, ParseMode::Faces}) {
      if (!ok) break;
      ForEachChunk(threads, count, [&](std::size_t i) {
        Chunk& c = chunks[i];
        c.written = false;
        std::string text;
        ReadText::Messages messages(text);
        OBJTextParser parser(model, path, strict, mode, messages);
        const bool faces = mode == ParseMode::Faces;
        parser.PlaceChunk(c.positionBase, c.coordinateBase, c.normalBase, faces ? c.faceBase : 0,
                          faces ? c.faceBase + c.faces : 0, c.start, faces ? c.states.data() : nullptr,
                          faces ? c.states.size() : 0);
        c.written = parser.ParseChunk(c.begin, c.end) &&
                    parser.EndsAt(c.positionBase + c.positions, c.coordinateBase + c.coordinates,
                                  c.normalBase + c.normals);
        messages.Finish();
        c.written = c.written && text.empty();
        if (faces && mapped && c.written) ReleasePages(c.begin, c.end);
      });
      for (const Chunk& c : chunks) ok = ok && c.written;
    }
    if (ok) return ParallelOutcome::Read;
  } catch (...) {
  }
  try {
    EmptyModel(model);
  } catch (...) {
  }
  return ParallelOutcome::NotHandled;
}

}  // namespace

bool ReadOBJText(OBJModel& model, const char* data, std::size_t size, const std::string& path, bool strict,
                 OBJReadScope scope) {
  model._message.clear();
  ReadText::Messages messages(model._message);
  bool done = false;
  try {
    std::string converted;
    const std::string_view text = TextEncoding::EightBitText(data, size, converted);
    OBJTextParser parser(model, path, strict, ModeOf(scope), messages);
    const char* p = text.data();
    const char* const end = p + text.size();
    // The first NUL from p on, searched again only once p has passed it.
    const char* nul = p != end ? static_cast<const char*>(std::memchr(p, '\0', text.size())) : nullptr;
    // The parser relies on a line feed after every line: a last line without
    // one is handed over as a copy that has it.
    std::string last;
    done = parser.Run([&](const char*& line, std::size_t& length, bool& hasNul) {
      if (p >= end) return false;
      const char* feed = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      line = p;
      length = static_cast<std::size_t>((feed ? feed : end) - p);
      if (nul && nul < p) nul = static_cast<const char*>(std::memchr(p, '\0', static_cast<std::size_t>(end - p)));
      hasNul = nul && nul < p + length;
      if (!feed) {
        last.assign(p, length);
        last += '\n';
        line = last.data();
      }
      p = feed ? feed + 1 : end;
      return true;
    });
  } catch (...) {
    messages.Stop({"Out of memory reading ", path, "\n"});
  }
  messages.Finish();
  return done;
}

unsigned OBJReadThreads() {
  constexpr unsigned long kMaxThreads = 16;
  unsigned long n = 0;
  if (const char* text = std::getenv("HARLUNE_THREADS")) {
    char* end = nullptr;
    errno = 0;
    n = std::strtoul(text, &end, 10);
    const bool readable = end != text && *end == '\0' && errno == 0 && std::strchr(text, '-') == nullptr;
    if (!readable) n = 0;
  }
  if (n == 0) n = std::thread::hardware_concurrency();
  if (n == 0) n = 1;
  return static_cast<unsigned>(n < kMaxThreads ? n : kMaxThreads);
}

bool ReadOBJTextParallel(OBJModel& model, const char* data, std::size_t size, const std::string& path, bool strict,
                         unsigned threads, std::size_t chunkBytes) {
  if (ParallelRead(model, data, size, path, strict, threads, chunkBytes, false) == ParallelOutcome::Read) return true;
  return ReadOBJText(model, data, size, path, strict);
}

namespace {

// The file at path mapped whole, read-only; empty when it is not a regular
// file or cannot be mapped (the one-pass reader then says why, if need be).
class MappedFile {
 public:
  explicit MappedFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
        static_cast<unsigned long long>(info.st_size) < SIZE_MAX / 2) {
      const std::size_t size = static_cast<std::size_t>(info.st_size);
      void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
      if (data != MAP_FAILED) {
        _data = static_cast<const char*>(data);
        _size = size;
        madvise(data, size, MADV_WILLNEED);
      }
    }
    close(fd);
  }
  ~MappedFile() {
    if (_data) munmap(const_cast<char*>(_data), _size);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  const char* data() const { return _data; }
  std::size_t size() const { return _size; }

 private:
  const char* _data = nullptr;
  std::size_t _size = 0;
};

// Below this size the one-pass reader is as fast: threads and a second scan
// do not pay.
constexpr std::size_t kParallelMinBytes = std::size_t(4) << 20;

// Chunks per thread: enough for the threads to even out uneven chunks.
constexpr std::size_t kChunksPerThread = 8;

bool ReadInParallel(OBJModel& model, const std::string& path, bool strict) {
  const unsigned threads = OBJReadThreads();
  if (threads < 2) return false;
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<unsigned long long>(info.st_size) < kParallelMinBytes) {
    return false;
  }
  const MappedFile file(path);
  if (!file.data()) return false;
  const std::size_t chunkBytes = file.size() / (threads * kChunksPerThread) + 1;
  return ParallelRead(model, file.data(), file.size(), path, strict, threads, chunkBytes, true) ==
         ParallelOutcome::Read;
}

}  // namespace

bool OBJModel::read(std::string path, bool strict) { return ReadOBJFile(*this, path, strict, OBJReadScope::Whole); }

bool ReadOBJFile(OBJModel& model, const std::string& path, bool strict, OBJReadScope scope) {
  if (scope == OBJReadScope::Whole && ReadInParallel(model, path, strict)) return true;
  std::string& message = model._message;
  message.clear();
  ReadText::Messages messages(message);
  bool done = false;
  try {
    std::error_code error;
    std::FILE* file = std::filesystem::is_directory(path, error) ? nullptr : std::fopen(path.c_str(), "rb");
    if (!file) {
      message = "OBJ file not found: " + path;
      return false;
    }
    FileCloser closer{file};
    OBJTextParser parser(model, path, strict, ModeOf(scope), messages);
    OBJLineReader lines(file);
    done = parser.Run([&](const char*& line, std::size_t& length, bool& hasNul) {
      if (!lines.Next(line, length)) return false;
      hasNul = lines.LineHasNul();
      return true;
    });
    if (done && lines.Failed()) {
      parser.ReadError();
      done = false;
    }
  } catch (...) {
    messages.Stop({"Out of memory reading ", path, "\n"});
  }
  messages.Finish();
  return done;
}

bool OBJModel::readVertexInfo(std::string token, bool hasTexture, bool hasNormal, int& vertex, int& texture,
                              int& normal) {
  TextScan::CornerForm form;
  form.hasTexture = hasTexture;
  form.hasNormal = hasNormal;
  return TextScan::ScanCorner(token.data(), token.data() + token.size(), form, vertex, texture, normal);
}

namespace {

// Numbers of OBJ text have a "." decimal point whatever locale the stream
// was made with (the process's, by default): the classic locale while they
// are read.
class ClassicNumbers {
 public:
  explicit ClassicNumbers(std::istream& in) : _in(in), _previous(in.imbue(std::locale::classic())) {}
  ~ClassicNumbers() { _in.imbue(_previous); }
  ClassicNumbers(const ClassicNumbers&) = delete;
  ClassicNumbers& operator=(const ClassicNumbers&) = delete;

 private:
  std::istream& _in;
  const std::locale _previous;
};

}  // namespace

std::istream& OBJModel::readThreeDouble(double* values, std::istream& in) {
  ClassicNumbers classic(in);
  return in >> values[0] >> values[1] >> values[2];
}

std::istream& OBJModel::readOBJVector(OBJVector& v, std::istream& in) {
  ClassicNumbers classic(in);
  float* const c[4] = {&v.x, &v.y, &v.z, &v.w};
  for (float* component : c) {
    float value = 0.0f;
    *component = (in >> value) ? value : 0.0f;
  }
  return in;
}

}  // namespace WavefrontOBJ
