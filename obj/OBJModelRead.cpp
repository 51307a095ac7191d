// The OBJ reader: a line-by-line parser of a small fixed grammar
// (OBJTextParser.h) that fills an OBJModel. Lines come from a file in large
// chunks (OBJLineReader) or from memory (ReadOBJText); large files are read
// on worker threads where they can be (OBJModelReadParallel.cpp), with the
// same result. A file is opened once: the threads and the one-pass reader
// after them read the same descriptor.
#include <cstddef>
#include <cstring>
#include <locale>
#include <string>
#include <string_view>

#include "obj/OBJLineReader.h"
#include "obj/OBJModel.h"
#include "obj/OBJReadText.h"
#include "obj/OBJTextEncoding.h"
#include "obj/OBJTextParser.h"
#include "obj/OBJTextScan.h"
#include "system/FloatingPoint.h"

namespace WavefrontOBJ {

namespace {

using OBJParse::ModeOf;
using OBJParse::OBJTextParser;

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

// The numbers are read in the default floating-point environment whatever
// the caller computes in (the C library's conversions round as the x87 says,
// ours as SSE does); the read's worker threads start in it too.
bool OBJModel::read(std::string path, bool strict) {
  const Sys_DefaultFloatingPoint numbers;
  return ReadOBJFile(*this, path, strict, OBJReadScope::Whole);
}

bool ReadOBJFile(OBJModel& model, const std::string& path, bool strict, OBJReadScope scope) {
  std::string& message = model._message;
  message.clear();
  ReadText::Messages messages(message);
  bool done = false;
  try {
    const OBJReadFile file(path);
    if (!file.IsOpen()) {
      message = "OBJ file not found: " + path;
      return false;
    }
    // The threads read with pread, which leaves the descriptor's position
    // at the start for the one-pass reader when they hand the file over.
    if (OBJParse::ReadFileInParallel(model, file.Descriptor(), file.RegularSize(), path, strict, scope)) return true;
    OBJTextParser parser(model, path, strict, ModeOf(scope), messages);
    OBJLineReader lines(file.Descriptor());
    lines.ExpectAtLeast(file.RegularSize());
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
