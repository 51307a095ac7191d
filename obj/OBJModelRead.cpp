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
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <locale>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>
#include <system_error>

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

class OBJTextParser {
 public:
  OBJTextParser(OBJModel& model, const std::string& path, bool strict, OBJReadScope scope,
                ReadText::Messages& messages)
      : _model(model), _path(path), _strict(strict), _positionsOnly(scope == OBJReadScope::PositionsOnly),
        _messages(messages) {
    _groupNames.emplace_back("default");
    _groupLists.push_back(FindGroup(_groupNames.back()));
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
        // Reading positions only, the other vectors are counted, for the
        // face checks; their numbers never stop a read.
        if (second == 'n') return _positionsOnly ? Count(_normalCount) : Vector(*_model._normals, s + 2, end);
        if (second == 't') return _positionsOnly ? Count(_coordinateCount) : Vector(*_model._textureCoords, s + 2, end);
        return Vector(*_model._vertices, s + 1, end);
      }
      case 'g':
        return Group(s, n);
      case 'f':
        return Face(s, n);
      case 'm':
        if (Keyword(s, n, "mtllib")) return MaterialLibrary(s, n);
        break;
      case 'u':
        if (Keyword(s, n, "usemtl")) return UseMaterial(s, n);
        break;
      case 's':
        return Smoothing(s, n);
      case 'o':
      case ' ':
        return true;
      default:
        break;
    }
    return Problem({"Line \"", Quote(s, n), "\" in ", _path, " has error."});
  }

  static bool Keyword(const char* s, std::size_t n, const char* keyword) {
    for (std::size_t i = 0; keyword[i]; ++i) {
      if (i >= n || Lower(s[i]) != keyword[i]) return false;
    }
    return true;
  }

  static bool Count(std::uint32_t& count) {
    ++count;
    return true;
  }

  std::uint32_t CoordinateCount() const {
    return _positionsOnly ? _coordinateCount : _model._textureCoords->size();
  }
  std::uint32_t NormalCount() const { return _positionsOnly ? _normalCount : _model._normals->size(); }

  // The numbers of a "v" (from its 2nd character), "vn" or "vt" line (3rd).
  // Missing components are 0 (so a "vt" line of two numbers has z 0).
  bool Vector(OBJVectorArray& array, const char* p, const char* end) {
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
    OBJVector* slot = array.Append();
    if (!slot) return OutOfMemory();
    *slot = OBJVector(c[0], c[1], c[2], 1.0f);
    return true;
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
    const std::uint32_t positions = _model._vertices->size();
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
    const std::uint32_t positions = _model._vertices->size();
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
    if (_positionsOnly) return true;
    OBJFace& face = _face;
    face._hasTexture = form.hasTexture;
    face._hasNormal = form.hasNormal;
    face._smoothingGroup = _smoothingId;
    face._materialIndex = _material;
    // What OBJModel::addFace does, with positions looked up through the
    // block cache instead of a division per corner.
    face.ComputeNormalAndCenterWith([this](std::uint32_t i) -> const OBJVector& { return Position(i); });
    const std::uint32_t index = _model._faces->size();
    if (!_model._faces->push_back(face)) return OutOfMemory();
    if (_material != -1) _model._materialFaces[static_cast<std::size_t>(_material)].addFace(index);
    for (std::size_t g = 0; g < _groupNames.size(); ++g) {
      if (!_groupLists[g]) {
        _model.addFaceToGroup(_groupNames[g], index);
        _groupLists[g] = FindGroup(_groupNames[g]);
      } else {
        _groupLists[g]->addFace(index);
      }
    }
    return true;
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
    if (_positionsOnly) return true;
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
      LogSmoothingOverflow(Text(s, n, s, s + n));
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
  const bool _positionsOnly;                // faces checked, not stored; "vt" and "vn" counted
  std::uint32_t _coordinateCount = 0;       // "vt" lines, when reading positions only
  std::uint32_t _normalCount = 0;           // "vn" lines, when reading positions only
  ReadText::Messages& _messages;
  std::vector<std::string> _libraries;      // resolved paths of the libraries read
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

}  // namespace

bool ReadOBJText(OBJModel& model, const char* data, std::size_t size, const std::string& path, bool strict,
                 OBJReadScope scope) {
  model._message.clear();
  ReadText::Messages messages(model._message);
  bool done = false;
  try {
    std::string converted;
    const std::string_view text = TextEncoding::EightBitText(data, size, converted);
    OBJTextParser parser(model, path, strict, scope, messages);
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

bool OBJModel::read(std::string path, bool strict) { return ReadOBJFile(*this, path, strict, OBJReadScope::Whole); }

bool ReadOBJFile(OBJModel& model, const std::string& path, bool strict, OBJReadScope scope) {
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
    OBJTextParser parser(model, path, strict, scope, messages);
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
