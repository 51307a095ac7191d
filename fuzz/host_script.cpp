// Fuzz target: the substitute host's script parser. The input is a script.
// Parsing it whole must give, line by line, what parsing each line alone
// gives; every statement written back in the script's grammar (texts
// through Quote) must parse to the same statement. A text that the parser
// accepts but could not be written back (a NUL, which the library would see
// as the end of the text) fails the second check.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "host/Script.h"

using HostScript::Statement;

namespace {

std::string Names(const Statement& s) {
  std::string out;
  for (const std::string& name : s.groupNames) out += " " + HostScript::Quote(name);
  return out;
}

// The statement as a script line.
std::string Written(const Statement& s) {
  switch (s.kind) {
    case Statement::Kind::Call:
      return s.function + " " + (s.text ? HostScript::Quote(*s.text) : "null") + " " + s.valueText +
             (s.outputBuffer ? "" : " nobuffer");
    case Statement::Kind::MeshFromFile: return "mesh " + HostScript::Quote(*s.text) + Names(s);
    case Statement::Kind::MeshOfCounts:
      return "mesh " + std::to_string(s.vertexCount) + " " + std::to_string(s.faceCount) + Names(s);
    case Statement::Kind::NoMesh: return "nomesh";
    case Statement::Kind::Masks: return "masks";
    case Statement::Kind::Creases: return "creases";
    case Statement::Kind::Echo: return "echo " + HostScript::Quote(*s.text);
    case Statement::Kind::Render:
      return "render " + HostScript::Quote(*s.text) + " " + std::to_string(s.width) + " " +
             std::to_string(s.height) + " " + HostRender::NameOfView(s.view) +
             (s.up == HostRender::Up::Z ? " up z" : " up y");
  }
  return std::string();
}

bool SameValue(double a, double b) { return a == b || (a != a && b != b); }

bool Same(const Statement& a, const Statement& b) {
  return a.kind == b.kind && a.function == b.function && a.text == b.text && SameValue(a.value, b.value) &&
         a.valueText == b.valueText && a.outputBuffer == b.outputBuffer && a.vertexCount == b.vertexCount &&
         a.faceCount == b.faceCount && a.groupNames == b.groupNames && a.width == b.width &&
         a.height == b.height && a.view == b.view && a.up == b.up;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::istringstream in(text);
  const HostScript::Script script = HostScript::Parse(in);

  // Line by line, as std::getline splits them.
  std::size_t nextStatement = 0, nextError = 0;
  int number = 0;
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t feed = text.find('\n', from);
    const std::size_t end = feed == std::string::npos ? text.size() : feed;
    const std::string_view line(text.data() + from, end - from);
    ++number;
    from = end + 1;

    std::optional<Statement> statement;
    std::string error;
    if (!HostScript::ParseLine(line, number, statement, error)) {
      FUZZ_CHECK(nextError < script.errors.size(), "line " + std::to_string(number) + ": error missing");
      FUZZ_CHECK(script.errors[nextError].line == number && script.errors[nextError].message == error,
                 "line " + std::to_string(number) + ": another error");
      FUZZ_CHECK(!error.empty(), "line " + std::to_string(number) + ": an error without a message");
      ++nextError;
      continue;
    }
    if (!statement) continue;
    FUZZ_CHECK(nextStatement < script.statements.size(), "line " + std::to_string(number) + ": statement missing");
    const Statement& s = script.statements[nextStatement++];
    FUZZ_CHECK(s.line == number && Same(s, *statement), "line " + std::to_string(number) + ": another statement");

    const std::string again = Written(s);
    std::optional<Statement> reparsed;
    FUZZ_CHECK(HostScript::ParseLine(again, number, reparsed, error) && reparsed && Same(s, *reparsed),
               "line " + std::to_string(number) + " written back as " + HostScript::Quote(again) + ": " + error);
  }
  FUZZ_CHECK(nextStatement == script.statements.size() && nextError == script.errors.size(),
             "more statements or errors than lines");
  return 0;
}
