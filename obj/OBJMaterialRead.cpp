// The material library reader: "newmtl" entries with their colours, scalars
// and texture maps, keywords in any case.
//
// Choices where the format says nothing: a "newmtl" line without a name
// makes a material with an empty name; a map line without a word, and a
// number that cannot be read (missing, malformed or out of range), leave
// the field (or that component of a colour) as it was.
//
// As in the OBJ reader: a byte-order mark at the start decides how the bytes
// are read, numbers have a "." decimal point whatever the process's locale,
// and sentences quote at most 1024 characters of their line and share the
// bound of _message (ReadText::Messages).
#include <locale>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>

#include "obj/OBJLineReader.h"
#include "obj/OBJModel.h"
#include "obj/OBJReadText.h"
#include "obj/OBJTextEncoding.h"
#include "obj/OBJTextScan.h"
#include "system/FloatingPoint.h"

namespace WavefrontOBJ {
namespace {

using namespace TextScan;

class MTLTextParser {
 public:
  MTLTextParser(const std::string& path, std::vector<OBJMaterial*>& materials, bool strict,
                ReadText::Messages& messages)
      : _path(path), _directory(OBJModel::getPath(path)), _materials(materials), _strict(strict),
        _messages(messages) {}

  // As the OBJ parser's Run: never throws; lack of memory (the only
  // exception the parsing can meet) stops the read with its sentence.
  template <typename NextLine>
  ReadText::LibraryRead Run(NextLine next) noexcept {
    try {
      const char* line;
      std::size_t length;
      for (++_lineNumber; next(line, length); ++_lineNumber) {
        if (!Line(line, length)) return ReadText::LibraryRead::kFailed;
      }
      return ReadText::LibraryRead::kRead;
    } catch (...) {
      Stopped("Out of memory at line ");
    }
    return ReadText::LibraryRead::kOutOfMemory;
  }

  void Stopped(const char* text) noexcept { _messages.Stop(text, _lineNumber, _path); }

 private:
  bool Line(const char* s, std::size_t n) {
    const char* const end = s + n;
    const char* p = SkipSpace(s, end);
    if (p == end || *p == '#') return true;
    const char* keywordEnd = SkipWord(p, end);
    std::string keyword(p, keywordEnd);
    for (char& c : keyword) c = Lower(c);
    const char* rest = keywordEnd;

    if (keyword == "newmtl") {
      std::unique_ptr<OBJMaterial> material(new OBJMaterial());
      FirstWord(rest, end, material->_name);
      _materials.push_back(material.get());
      _current = material.release();
      return true;
    }
    if (!_current) {
      _messages.Stop({" line \"", ReadText::Quoted(s, n), "\" for newmtl in ", _path});
      return false;
    }
    OBJMaterial& m = *_current;
    if (keyword == "ns") return Numbers(rest, end, &m._ns, 1);
    if (keyword == "d") return Numbers(rest, end, &m._d, 1);
    if (keyword == "illum") return Numbers(rest, end, &m._illum, 1);
    if (keyword == "ni") return Numbers(rest, end, &m._ni, 1);
    if (keyword == "kd") return Numbers(rest, end, m._kd, 3);
    if (keyword == "ka") return Numbers(rest, end, m._ka, 3);
    if (keyword == "ks") return Numbers(rest, end, m._ks, 3);
    if (keyword == "map_kd") return Map(rest, end, m._mapKd, true);
    if (keyword == "map_ks") return Map(rest, end, m._mapKs, true);
    if (keyword == "map_ka") return Map(rest, end, m._mapKa, false);
    if (keyword == "map_bump") return Map(rest, end, m._mapBump, true);
    if (keyword == "map_d") return Map(rest, end, m._mapD, true);
    const std::string line = ReadText::Quoted(s, n);
    if (_strict) {
      _messages.Stop({" line \"", line, "\" in ", _path, " in not valid.\n"});
      return false;
    }
    _messages.Note({" line \"", line, "\" in ", _path, " in not valid.\n"});
    return true;
  }

  // Whitespace-separated doubles as an input stream reads them; reading
  // stops at the first that cannot be read.
  static bool Numbers(const char* p, const char* end, double* fields, int count) {
    std::istringstream in(std::string(p, end));
    in.imbue(std::locale::classic());
    for (int i = 0; i < count; ++i) {
      double value;
      if (!(in >> value)) break;
      fields[i] = value;
    }
    return true;
  }

  // Only the first word is the file name; the ambient map keeps it as
  // written, the others are placed next to the library.
  bool Map(const char* p, const char* end, std::string& field, bool inDirectory) {
    std::string word;
    if (FirstWord(p, end, word)) field = inDirectory ? _directory + word : word;
    return true;
  }

  static bool FirstWord(const char* p, const char* end, std::string& word) {
    p = SkipSpace(p, end);
    if (p == end) return false;
    word.assign(p, SkipWord(p, end));
    return true;
  }

  const std::string& _path;
  const std::string _directory;
  std::vector<OBJMaterial*>& _materials;
  const bool _strict;
  ReadText::Messages& _messages;
  OBJMaterial* _current = nullptr;  // the last material made, owned through _materials
  std::uint32_t _lineNumber = 0;
};

}  // namespace

bool ReadMaterialText(OBJModel& model, const char* data, std::size_t size, const std::string& path,
                      std::vector<OBJMaterial*>& materials, bool strict) {
  ReadText::Messages messages(model._message);
  ReadText::LibraryRead result = ReadText::LibraryRead::kOutOfMemory;
  try {
    std::string converted;
    const std::string_view text = TextEncoding::EightBitText(data, size, converted);
    MTLTextParser parser(path, materials, strict, messages);
    const char* p = text.data();
    const char* const end = p + text.size();
    result = parser.Run([&](const char*& line, std::size_t& length) {
      if (p >= end) return false;
      const char* feed = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      line = p;
      length = static_cast<std::size_t>((feed ? feed : end) - p);
      p = feed ? feed + 1 : end;
      return true;
    });
  } catch (...) {
    messages.Stop({"Out of memory reading ", path, "\n"});
  }
  messages.Finish();
  return result == ReadText::LibraryRead::kRead;
}

namespace ReadText {

LibraryRead ReadMaterialFile(const std::string& path, std::vector<OBJMaterial*>& materials, bool strict,
                             Messages& messages) {
  try {
    const OBJReadFile file(path);
    if (!file.IsOpen()) {
      messages.Stop({"Materials file missing: ", path});
      return LibraryRead::kFailed;
    }
    MTLTextParser parser(path, materials, strict, messages);
    OBJLineReader lines(file.Descriptor(), std::size_t(64) << 10);
    const LibraryRead result =
        parser.Run([&](const char*& line, std::size_t& length) { return lines.Next(line, length); });
    if (result != LibraryRead::kRead) return result;
    if (lines.Failed()) {
      parser.Stopped("Read error at line ");
      return LibraryRead::kFailed;
    }
    return LibraryRead::kRead;
  } catch (...) {
    messages.Stop({"Out of memory reading ", path, "\n"});
  }
  return LibraryRead::kOutOfMemory;
}

}  // namespace ReadText

bool OBJModel::readMaterialFile(std::string path, std::vector<OBJMaterial*>& materials, bool strict) {
  const Sys_DefaultFloatingPoint numbers;  // as OBJModel::read
  ReadText::Messages messages(_message);
  const ReadText::LibraryRead result = ReadText::ReadMaterialFile(path, materials, strict, messages);
  messages.Finish();
  return result == ReadText::LibraryRead::kRead;
}

std::string OBJModel::getPath(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace WavefrontOBJ
