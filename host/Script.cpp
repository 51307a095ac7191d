#include "host/Script.h"

#include <cerrno>
#include <cstdlib>

namespace HostScript {

namespace {

struct Token {
  bool quoted;
  std::string text;  // a quoted token's text with its escapes resolved
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the quoted token that starts at line[i] (the opening quote) and
// leaves i after its closing quote.
bool ReadQuoted(std::string_view line, std::size_t& i, std::string& out, std::string& error) {
  const std::size_t start = i++;
  while (i < line.size() && line[i] != '"') {
    const char c = line[i++];
    if (c == '\0') {
      // The library would receive the text cut there, as with \x00.
      error = "a NUL byte at column " + std::to_string(i) + " would end the text there; a text cannot hold a NUL";
      return false;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    if (i == line.size()) break;
    const char e = line[i++];
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'x': {
        const int high = i < line.size() ? HexDigit(line[i]) : -1;
        const int low = i + 1 < line.size() ? HexDigit(line[i + 1]) : -1;
        if (high < 0 || low < 0) {
          error = "\\x must be followed by two hex digits";
          return false;
        }
        if (high == 0 && low == 0) {
          error = "\\x00 would end the text there; a text cannot hold a NUL";
          return false;
        }
        out += static_cast<char>(high * 16 + low);
        i += 2;
        break;
      }
      default:
        error = "unknown escape \\" + Printable(std::string_view(&e, 1)) + " (known: \\\" \\\\ \\n \\t \\r \\xHH)";
        return false;
    }
  }
  if (i == line.size()) {
    error = "the text that starts at column " + std::to_string(start + 1) + " has no closing quote";
    return false;
  }
  ++i;
  if (i < line.size() && !IsBlank(line[i]) && line[i] != '#') {
    error = "expected a blank after the closing quote at column " + std::to_string(i);
    return false;
  }
  return true;
}

bool Tokenize(std::string_view line, std::vector<Token>& tokens, std::string& error) {
  std::size_t i = 0;
  for (;;) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i == line.size() || line[i] == '#') return true;
    Token token{line[i] == '"', {}};
    if (token.quoted) {
      if (!ReadQuoted(line, i, token.text, error)) return false;
    } else {
      const std::size_t start = i;
      while (i < line.size() && !IsBlank(line[i]) && line[i] != '#') {
        if (line[i] == '"') {
          error = "a quote inside the word '" + Printable(line.substr(start, i - start)) +
                  "'; leave a blank before a quoted text";
          return false;
        }
        ++i;
      }
      token.text = line.substr(start, i - start);
    }
    tokens.push_back(std::move(token));
  }
}

std::string Shown(const Token& token) { return token.quoted ? Quote(token.text) : "'" + Printable(token.text) + "'"; }

// Accepts ASCII letters, digits and underscores, with no digit in first place.
bool IsName(const std::string& word) {
  if (word.empty()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    const char c = word[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

bool ReadNumber(const std::string& word, double& value) {
  if (word.empty()) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtod(word.c_str(), &end);
  // Out-of-range numbers come back as +-inf or 0 with ERANGE; both are
  // values the library must cope with, so they are passed on.
  return end == word.c_str() + word.size();
}

bool ReadCount(const std::string& word, std::uint32_t& count) {
  // Nine digits reach at most 999999999, so n cannot overflow 32 bits. Leading zeros count towards
  // the nine. The limit kMaxMeshElements is checked by the caller.
  if (word.empty() || word.size() > 9) return false;
  std::uint32_t n = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<std::uint32_t>(c - '0');
  }
  count = n;
  return true;
}

bool NoMore(const std::vector<Token>& tokens, std::size_t from, const std::string& after, std::string& error) {
  if (tokens.size() <= from) return true;
  error = "unexpected " + Shown(tokens[from]) + " after " + after;
  return false;
}

bool ReadGroupNames(const std::vector<Token>& tokens, std::size_t from, Statement& s, std::string& error) {
  for (std::size_t i = from; i < tokens.size(); ++i) {
    if (!tokens[i].quoted) {
      error = "expected a quoted host group name, found " + Shown(tokens[i]);
      return false;
    }
    s.groupNames.push_back(tokens[i].text);
  }
  return true;
}

bool ParseMesh(const std::vector<Token>& tokens, Statement& s, std::string& error) {
  if (tokens.size() < 2) {
    error = "mesh needs an OBJ file (\"path\") or a vertex and a face count";
    return false;
  }
  // The quotes alone choose the form: mesh "12" names a file, while mesh 12 begins a pair of
  // counts.
  if (tokens[1].quoted) {
    s.kind = Statement::Kind::MeshFromFile;
    s.text = tokens[1].text;
    return ReadGroupNames(tokens, 2, s, error);
  }
  s.kind = Statement::Kind::MeshOfCounts;
  const std::string limit = " (a whole number up to " + std::to_string(kMaxMeshElements) + ")";
  if (!ReadCount(tokens[1].text, s.vertexCount) || s.vertexCount > kMaxMeshElements) {
    error = "expected the vertex count" + limit + " or a quoted OBJ path after mesh, found " + Shown(tokens[1]);
    return false;
  }
  // The size test must come first, as the later conditions read tokens[2].
  if (tokens.size() < 3 || tokens[2].quoted || !ReadCount(tokens[2].text, s.faceCount) ||
      s.faceCount > kMaxMeshElements) {
    error = "expected the face count" + limit + " after the vertex count" +
            (tokens.size() < 3 ? std::string() : ", found " + Shown(tokens[2]));
    return false;
  }
  return ReadGroupNames(tokens, 3, s, error);
}

bool ReadSide(const Token& token, std::uint32_t& side) {
  return !token.quoted && ReadCount(token.text, side) && side >= 1 && side <= kMaxRenderSide;
}

bool ParseRender(const std::vector<Token>& tokens, Statement& s, std::string& error) {
  s.kind = Statement::Kind::Render;
  if (tokens.size() < 2 || !tokens[1].quoted) {
    error = "render needs the path of the PSD file to write (\"out.psd\")" +
            (tokens.size() < 2 ? std::string() : ", found " + Shown(tokens[1]));
    return false;
  }
  s.text = tokens[1].text;
  std::size_t i = 2;
  const std::string range = "a whole number from 1 to " + std::to_string(kMaxRenderSide);
  const auto isNumber = [&](std::size_t k) {
    return k < tokens.size() && !tokens[k].quoted && !tokens[k].text.empty() &&
           ((tokens[k].text[0] >= '0' && tokens[k].text[0] <= '9') || tokens[k].text[0] == '-' ||
            tokens[k].text[0] == '+' || tokens[k].text[0] == '.');
  };
  if (isNumber(i)) {
    if (!ReadSide(tokens[i], s.width)) {
      error = "expected the width (" + range + ") after the path of render, found " + Shown(tokens[i]);
      return false;
    }
    s.height = s.width;
    ++i;
    if (isNumber(i)) {
      if (!ReadSide(tokens[i], s.height)) {
        error = "expected the height (" + range + ") after the width, found " + Shown(tokens[i]);
        return false;
      }
      ++i;
    }
    if (std::uint64_t{s.width} * s.height > kMaxRenderPixels) {
      error = std::to_string(s.width) + " x " + std::to_string(s.height) + " pixels is more than render makes (" +
              std::to_string(kMaxRenderPixels) + " pixels, 4096 x 4096)";
      return false;
    }
  }
  const auto isWord = [&](std::size_t k, const char* word) {
    return k < tokens.size() && !tokens[k].quoted && tokens[k].text == word;
  };
  if (i < tokens.size() && !isWord(i, "up")) {
    if (tokens[i].quoted || !HostRender::ViewFromName(tokens[i].text, s.view)) {
      error = "expected a view (front, back, left, right, top, bottom, iso), up or the end of the line, found " +
              Shown(tokens[i]);
      return false;
    }
    ++i;
  }
  if (isWord(i, "up")) {
    if (!isWord(i + 1, "y") && !isWord(i + 1, "z")) {
      error = "expected the axis that points up (y or z) after up" +
              (i + 1 < tokens.size() ? ", found " + Shown(tokens[i + 1]) : std::string());
      return false;
    }
    s.up = tokens[i + 1].text == "z" ? HostRender::Up::Z : HostRender::Up::Y;
    i += 2;
    return NoMore(tokens, i, "the up axis", error);
  }
  return NoMore(tokens, i, "the view", error);
}

bool ParseCall(const std::vector<Token>& tokens, Statement& s, std::string& error) {
  s.kind = Statement::Kind::Call;
  s.function = tokens[0].text;
  // Each early return leaves the remaining fields at their Statement defaults: no text, value 0
  // and an output buffer.
  if (tokens.size() < 2) return true;

  const Token& text = tokens[1];
  if (text.quoted) {
    s.text = text.text;
  } else if (text.text != "null") {
    error = "expected the text argument (\"...\" or null) after " + s.function + ", found " + Shown(text);
    return false;
  }
  if (tokens.size() < 3) return true;

  const Token& value = tokens[2];
  if (value.quoted || !ReadNumber(value.text, s.value)) {
    error = "expected a number as the value of " + s.function + ", found " + Shown(value);
    return false;
  }
  // Keeps the spelling from the script, so a value written 1e12 is printed that way with the
  // call's result.
  s.valueText = value.text;
  if (tokens.size() < 4) return true;

  if (tokens[3].quoted || tokens[3].text != "nobuffer") {
    error = "expected nobuffer or the end of the line after the value, found " + Shown(tokens[3]);
    return false;
  }
  s.outputBuffer = false;
  return NoMore(tokens, 4, "nobuffer", error);
}

}  // namespace

bool ParseLine(std::string_view text, int lineNumber, std::optional<Statement>& statement, std::string& error) {
  statement.reset();
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  std::vector<Token> tokens;
  if (!Tokenize(text, tokens, error)) return false;
  if (tokens.empty()) return true;

  Statement s;
  s.line = lineNumber;
  const Token& first = tokens[0];
  if (first.quoted || !IsName(first.text)) {
    error = "expected a function name or a host command (mesh, nomesh, masks, creases, echo, render), found " +
            Shown(first);
    return false;
  }
  const std::string& word = first.text;
  bool ok = true;
  if (word == "mesh") {
    ok = ParseMesh(tokens, s, error);
  } else if (word == "nomesh" || word == "masks" || word == "creases") {
    s.kind = word == "nomesh" ? Statement::Kind::NoMesh
             : word == "masks" ? Statement::Kind::Masks
                               : Statement::Kind::Creases;
    ok = NoMore(tokens, 1, word, error);
  } else if (word == "echo") {
    s.kind = Statement::Kind::Echo;
    s.text = std::string();
    if (tokens.size() > 1) {
      if (!tokens[1].quoted) {
        error = "echo takes a quoted text, found " + Shown(tokens[1]);
        return false;
      }
      s.text = tokens[1].text;
      ok = NoMore(tokens, 2, "the text of echo", error);
    }
  } else if (word == "render") {
    ok = ParseRender(tokens, s, error);
  } else {
    ok = ParseCall(tokens, s, error);
  }
  if (ok) statement = std::move(s);
  return ok;
}

Script Parse(std::istream& in) {
  Script script;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::optional<Statement> statement;
    std::string error;
    // A bad line is recorded and parsing goes on, so one pass reports every malformed line. number
    // also counts blank and comment lines, which keeps it equal to the line's place in the script.
    if (!ParseLine(line, number, statement, error)) {
      script.errors.push_back({number, error});
    } else if (statement) {
      script.statements.push_back(std::move(*statement));
    }
  }
  return script;
}

namespace {

// Appends c, escaped when it is a control byte (or, for a quoted text, a
// quote, a backslash or any byte outside printable ASCII).
void AppendEscaped(std::string& out, char c, bool quoted) {
  static const char kHex[] = "0123456789abcdef";
  const auto u = static_cast<unsigned char>(c);
  switch (c) {
    case '\n': out += "\\n"; return;
    case '\t': out += "\\t"; return;
    case '\r': out += "\\r"; return;
    case '"':
    case '\\':
      if (quoted) out += '\\';
      out += c;
      return;
    default:
      if ((u >= 0x20 && u < 0x7F) || (!quoted && u >= 0x80)) {
        out += c;
      } else {
        out += "\\x";
        out += kHex[u >> 4];
        out += kHex[u & 15];
      }
  }
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) AppendEscaped(out, c, true);
  return out + "\"";
}

std::string Printable(std::string_view text) {
  std::string out;
  for (char c : text) AppendEscaped(out, c, false);
  return out;
}

}  // namespace HostScript
