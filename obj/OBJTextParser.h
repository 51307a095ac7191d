#pragma once
// The parser of the OBJ grammar, shared by the one-pass reader
// (OBJModelRead.cpp) and the parallel reader (OBJModelReadParallel.cpp).
// Internal to the library: not installed.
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

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <string_view>
#include <vector>

#include "OBJModel.h"
#include "OBJReadText.h"
#include "OBJTextScan.h"
#include "../system/platform/Descriptors.h"

namespace WavefrontOBJ {
namespace OBJParse {

using namespace TextScan;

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
        // Without states (positions only, no face is stored) the lines are
        // only counted.
        if (_states) {
          _smoothingId = _states[_stateIndex].smoothingId;
          _material = _states[_stateIndex].material;
        }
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
    if (first >= last || _mode == ParseMode::PositionsOnly) return;
    if (_material != -1) {
      OBJElementList& list = _model._materialFaces[static_cast<std::size_t>(_material)];
      for (std::uint32_t f = first; f < last; ++f) list.addFace(f);
    }
    for (std::uint32_t f = first; f < last; ++f) AddToGroups(f);
  }

  SparseState State() const { return {_smoothingId, _material}; }

  // In the parallel passes, stores the positions alone (what PositionsOnly
  // keeps): texture coordinates and normals are counted, faces checked; in
  // Faces, the positions are written too, and the states may be null.
  void KeepPositionsOnly() { _keepPositionsOnly = true; }

  // After ParseChunk: whether the chunk's vectors were as many as its scan
  // counted (the counts are the bases plus the chunk's own).
  bool EndsAt(std::uint32_t positions, std::uint32_t coordinates, std::uint32_t normals) const {
    return _positionCount == positions && _coordinateCount == coordinates && _normalCount == normals;
  }

  // --- Keeping positions only: the faces proven in the first scan ---

  // The largest index of each kind on a face line.
  struct FaceNeeds {
    std::uint32_t vertex = 0, texture = 0, normal = 0;
  };

  // Whether the corners from p (the first token after the "f") to end, the
  // rest of a face line followed by a line feed, are read by QuickCorners
  // as they stand once enough elements come before them: each index at most
  // the count of its kind, needs being the largest ones. Such a line then
  // reads without a sentence. False for any other line (the parse reads
  // it), and for more than 88 corners, repeats counted.
  static bool PlainFace(const char* p, const char* end, FaceNeeds& needs) {
    CornerForm form;
    if (!QuickForm(p, form)) return false;
    if (form.hasTexture) {
      return form.hasNormal ? PlainCorners<true, true>(p, end, needs) : PlainCorners<true, false>(p, end, needs);
    }
    return form.hasNormal ? PlainCorners<false, true>(p, end, needs) : PlainCorners<false, false>(p, end, needs);
  }

  // A chunk whose face lines the first scan proved plain (PlainFace, every
  // index within the elements before its line): its positions written from
  // slot first on, every other line passed over at the speed of finding its
  // line feed. True when the chunk held count positions, as its scan found.
  bool ParsePositions(const char* begin, const char* end, std::uint32_t first, std::uint32_t count) noexcept {
    try {
      OBJVectorArray& positions = *_model._vertices;
      const std::uint32_t stop = first + count;
      std::uint32_t next = first;
      std::string last;
      for (const char* p = begin; p < end;) {
        const char* line;
        std::size_t length;
        NextLine(p, end, line, length, last);
        if (length == 0 || Lower(line[0]) != 'v') continue;
        const char second = length > 1 ? Lower(line[1]) : '\0';
        if (second == 'n' || second == 't') continue;
        if (next == stop) return false;
        ParseVector(line + 1, line + length, positions[next++]);
      }
      return next == stop;
    } catch (...) {
      return false;
    }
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
        if (_keepPositionsOnly && !position) {
          ++count;
          return true;
        }
        ParseVector(p, end, array[count++]);
        return true;
      case ParseMode::Faces:
        // Keeping positions only, a chunk is parsed once: its positions
        // are written as its faces are checked.
        if (_keepPositionsOnly && position) {
          ParseVector(p, end, array[count++]);
          return true;
        }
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
    if (!QuickForm(p, form)) return false;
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

  // The form of the token at p, when it is one that QuickCorners reads.
  static bool QuickForm(const char* p, CornerForm& form) {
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
    return true;
  }

  // QuickCorners without storing, for PlainFace.
  template <bool kTexture, bool kNormal>
  static bool PlainCorners(const char* p, const char* end, FaceNeeds& needs) {
    FaceNeeds most;
    for (std::uint32_t corners = 1;; ++corners) {
      if (corners > OBJFace::kMaxCorners) return false;
      std::uint32_t v = 0, t = 0, nv = 0;
      p = QuickIndex(p, v);
      if (!p || v == 0) return false;
      most.vertex = std::max(most.vertex, v);
      if (kTexture || kNormal) {
        if (*p != '/') return false;
        ++p;
      }
      if (kTexture) {
        p = QuickIndex(p, t);
        if (!p || t == 0) return false;
        most.texture = std::max(most.texture, t);
      }
      if (kNormal) {
        if (*p != '/') return false;
        p = QuickIndex(p + 1, nv);
        if (!p || nv == 0) return false;
        most.normal = std::max(most.normal, nv);
      }
      if (*p == ' ' && IsDigit(p[1])) {
        ++p;
        continue;
      }
      if (p == end) break;
      if (!IsSpace(*p)) return false;
      p = SkipSpace(p + 1, end);
      if (p == end) break;
    }
    needs = most;
    return true;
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
    if (_mode == ParseMode::Faces && _keepPositionsOnly) {
      if (_nextFace >= _faceEnd) {
        _failed = true;
        return false;
      }
      ++_nextFace;
      return true;
    }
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

  // Two lines appended to "error_objmodel_read.txt" in the current folder,
  // written whole with interrupted calls retried; nothing when it cannot be
  // opened.
  void LogSmoothingOverflow(const std::string& line) {
    char count[48];
    std::snprintf(count, sizeof count, "ERROR: _smoothingGroupCount = %d\n",
                  static_cast<int>(_model._smoothingGroupCount));
    std::string text = count;
    text += "line = " + line + "\n";
    const int log = Sys_OpenDescriptor("error_objmodel_read.txt", O_WRONLY | O_CREAT | O_APPEND, 0666);
    if (log < 0) return;
    Sys_WriteDescriptor(log, text.data(), text.size());
    Sys_CloseDescriptor(log);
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
  bool _keepPositionsOnly = false;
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


inline ParseMode ModeOf(OBJReadScope scope) {
  return scope == OBJReadScope::PositionsOnly ? ParseMode::PositionsOnly : ParseMode::Whole;
}

// Reads the file open at fd (size bytes, a regular file's size at its open;
// 0 for anything else) into an empty model on worker threads
// (Sys_WorkerThreads), storing what scope says, when the file is large
// enough to gain from them and holds nothing the one-pass reader would
// report or stop at; the model is then what the one-pass reader makes of the
// file. The bytes are read with pread, so the descriptor's position stays
// where it was. False, with the model as it was, when it does not take the
// file (or runs out of memory, or finds the file cut short while reading
// it): the one-pass reader then reads the same descriptor, expecting size
// bytes, so that a file cut short meanwhile fails as a read error there.
// path names the messages and locates the material libraries.
bool ReadFileInParallel(OBJModel& model, int fd, std::uint64_t size, const std::string& path, bool strict,
                        OBJReadScope scope);

}  // namespace OBJParse
}  // namespace WavefrontOBJ
