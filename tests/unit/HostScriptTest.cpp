/*
 * Checks how a host script line becomes a Statement or an error message, how a whole stream of
 * such lines is collected, and how OBJ text is counted and turned into a shape. Single lines go
 * through two helpers around ParseLine: one expects success and hands back the statement, the
 * other expects failure and hands back the message. Most tests walk a table of cases and print the
 * offending line on a mismatch, so one bad row doesn't hide the rest. Expected errors are compared
 * as substrings, so rewording a message in the parser breaks the rows that quote it. The tests
 * share no state and can run in any order.
 */
#include "host/Script.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "host/InputFile.h"
#include "host/OBJCounts.h"
#include "host/OBJShape.h"

using HostScript::Statement;

namespace {

// Passes 7 as the line number, which callers can then look for in the statement. An empty result
// is legal here, since a blank line parses without error yet holds no statement. The expectation
// doesn't stop the test, so a caller that dereferences the result relies on the line being one
// that yields a statement.
std::optional<Statement> Parsed(const std::string& line) {
  std::optional<Statement> s;
  std::string error;
  EXPECT_TRUE(HostScript::ParseLine(line, 7, s, error)) << line << ": " << error;
  return s;
}

// Requires both a false return and an untouched optional, so a refused line can't leave a
// half-built statement behind. The message goes back to the caller, which searches it for the part
// it cares about.
std::string ErrorOf(const std::string& line) {
  std::optional<Statement> s;
  std::string error;
  EXPECT_FALSE(HostScript::ParseLine(line, 1, s, error)) << line;
  EXPECT_FALSE(s.has_value()) << line;
  return error;
}

TEST(HostScript, BlankAndCommentLinesHoldNoStatement) {
  // The unpaired quote after # must not be reported as an unclosed text, and a lone carriage
  // return, left over from an empty CRLF line, counts as blank.
  for (const char* line : {"", "   ", "\t", "# a comment", "   # indented \"comment", "\r"})
    EXPECT_FALSE(Parsed(line).has_value()) << line;
}

TEST(HostScript, Calls) {
  struct Case {
    const char* line;
    const char* function;
    const char* text;  // null: the text argument is null
    double value;
    const char* valueText;
    bool buffer;
  };
  // An absent value reads as 0 with the spelling "0", and the output buffer is on unless nobuffer
  // follows the value. A # starts a comment even directly after a closing quote, but inside quotes
  // it is ordinary text.
  const Case cases[] = {
      {"Version", "Version", nullptr, 0, "0", true},
      {"GetFile\r", "GetFile", nullptr, 0, "0", true},
      {"GetOBJInfo \"vertexCount\"", "GetOBJInfo", "vertexCount", 0, "0", true},
      {"  GetOBJGroupInfo\t\"name\"  2.9", "GetOBJGroupInfo", "name", 2.9, "2.9", true},
      {"GetOBJGroupInfo \"name\" 1 nobuffer", "GetOBJGroupInfo", "name", 1, "1", false},
      {"LoadOBJFile null -7 # a trailing comment", "LoadOBJFile", nullptr, -7, "-7", true},
      {"GetOBJInfo \"vertexCount \" 1e12", "GetOBJInfo", "vertexCount ", 1e12, "1e12", true},
      {"OpenFolder \"\"", "OpenFolder", "", 0, "0", true},
      {"X \"a # not a comment\"#but this is", "X", "a # not a comment", 0, "0", true},
      {"X \"q\\\"b\\\\s\\n\\t\\r\\x41\\xe9\"", "X", "q\"b\\s\n\t\rA\xe9", 0, "0", true},
      {"lower_case9 null 0.5", "lower_case9", nullptr, 0.5, "0.5", true},
  };
  for (const Case& c : cases) {
    const auto s = Parsed(c.line);
    // Stops the test here because the checks below dereference the statement.
    ASSERT_TRUE(s.has_value()) << c.line;
    EXPECT_EQ(s->kind, Statement::Kind::Call) << c.line;
    EXPECT_EQ(s->line, 7);
    EXPECT_EQ(s->function, c.function) << c.line;
    // A null text and an empty one differ: Version has no text at all, while OpenFolder "" has a
    // text of length zero.
    EXPECT_EQ(s->text.has_value(), c.text != nullptr) << c.line;
    // Dereferences only when both sides have a text, so a mismatch reported just above doesn't
    // turn into a crash.
    if (c.text && s->text) {
      EXPECT_EQ(*s->text, c.text) << c.line;
    }
    EXPECT_EQ(s->value, c.value) << c.line;
    // The spelling is kept as the script wrote it, so 1e12 stays "1e12" and isn't reformatted from
    // the double.
    EXPECT_EQ(s->valueText, c.valueText) << c.line;
    EXPECT_EQ(s->outputBuffer, c.buffer) << c.line;
  }
  // NaN is unequal to itself, so this case can't join the table, where values are compared with
  // EXPECT_EQ.
  EXPECT_TRUE(std::isnan(Parsed("GetFile null nan")->value));
  EXPECT_TRUE(std::isinf(Parsed("GetFile null -inf")->value));
}

TEST(HostScript, HostCommands) {
  // What follows mesh picks the kind: a quoted text makes it a file path, a number makes it a
  // vertex count that needs a face count after it. Quoted texts after that are group names, kept
  // in order.
  auto s = Parsed("mesh \"examples/figure.obj\" \"body\" \"head piece\"");
  EXPECT_EQ(s->kind, Statement::Kind::MeshFromFile);
  EXPECT_EQ(*s->text, "examples/figure.obj");
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(s->groupNames, (std::vector<std::string>{"body", "head piece"}));

  s = Parsed("mesh 8 6");
  EXPECT_EQ(s->kind, Statement::Kind::MeshOfCounts);
  EXPECT_EQ(s->vertexCount, 8u);
  EXPECT_EQ(s->faceCount, 6u);
  EXPECT_TRUE(s->groupNames.empty());
  // Zero is a valid count for both vertices and faces.
  EXPECT_EQ(Parsed("mesh 0 0 \"g\"")->groupNames, std::vector<std::string>{"g"});

  EXPECT_EQ(Parsed("nomesh")->kind, Statement::Kind::NoMesh);
  EXPECT_EQ(Parsed("masks # of every vertex")->kind, Statement::Kind::Masks);
  EXPECT_EQ(Parsed("creases")->kind, Statement::Kind::Creases);
  s = Parsed("echo \"== groups\"");
  EXPECT_EQ(s->kind, Statement::Kind::Echo);
  EXPECT_EQ(*s->text, "== groups");
  // A bare echo holds an empty text, not a missing one, so it can be dereferenced like any other
  // echo.
  EXPECT_EQ(*Parsed("echo")->text, "");
}

TEST(HostScript, RenderLines) {
  using HostRender::View;
  using HostRender::Up;
  struct Case {
    const char* line;
    const char* path;
    std::uint32_t width, height;
    View view;
    // Rows that name no up axis leave this out and so expect Y, the parser's default.
    Up up = Up::Y;
  };
  // Size, view and up axis are each optional but come in that order. No size means 1024 x 1024,
  // and a single number is used for both sides. The 8192 x 2048 row has exactly 16777216 pixels,
  // the largest area accepted.
  const Case cases[] = {
      {"render \"out.psd\"", "out.psd", 1024, 1024, View::Front},
      {"render \"a b.psd\" 64", "a b.psd", 64, 64, View::Front},
      {"render \"o.psd\" 640 480 iso # a comment", "o.psd", 640, 480, View::Iso},
      {"render \"o.psd\" back", "o.psd", 1024, 1024, View::Back},
      {"render \"o.psd\" 1 left", "o.psd", 1, 1, View::Left},
      {"render \"o.psd\" 8192 2048 right", "o.psd", 8192, 2048, View::Right},
      {"render \"o.psd\" 4096 top", "o.psd", 4096, 4096, View::Top},
      {"render \"\" 2 3 bottom", "", 2, 3, View::Bottom},
      {"render \"o.psd\" 640 480 iso up z", "o.psd", 640, 480, View::Iso, Up::Z},
      {"render \"o.psd\" up z", "o.psd", 1024, 1024, View::Front, Up::Z},
      {"render \"o.psd\" 64 top up y", "o.psd", 64, 64, View::Top, Up::Y},
  };
  for (const Case& c : cases) {
    const auto s = Parsed(c.line);
    ASSERT_TRUE(s.has_value()) << c.line;
    EXPECT_EQ(s->kind, Statement::Kind::Render) << c.line;
    EXPECT_EQ(*s->text, c.path) << c.line;
    EXPECT_EQ(s->width, c.width) << c.line;
    EXPECT_EQ(s->height, c.height) << c.line;
    EXPECT_EQ(s->view, c.view) << c.line;
    EXPECT_EQ(s->up, c.up) << c.line;
  }
}

TEST(HostScript, MalformedLinesSayWhatWasExpected) {
  struct Case { const char* line; const char* error; };
  // Columns count from 1: in GetOBJInfo "abc the quote follows ten letters and a blank, hence
  // column 12. Some limits only show in combination: 8192 is a valid width, but alone it means
  // 8192 x 8192, or 67108864 pixels, which is over the area limit. View and axis names are
  // case-sensitive, so Front and Z are refused.
  const Case cases[] = {
      {"\"Version\"", "expected a function name or a host command"},
      {"1abc",
       "expected a function name or a host command (mesh, nomesh, masks, creases, echo, render), found '1abc'"},
      {"Get-File", "expected a function name"},
      {"GetOBJInfo vertexCount", "expected the text argument (\"...\" or null) after GetOBJInfo, found 'vertexCount'"},
      {"GetOBJInfo 1", "expected the text argument"},
      {"GetOBJInfo \"a\" x", "expected a number as the value of GetOBJInfo, found 'x'"},
      {"GetOBJInfo \"a\" 1.5x", "expected a number"},
      {"GetOBJInfo \"a\" \"1\"", "expected a number as the value of GetOBJInfo, found \"1\""},
      {"GetOBJInfo \"a\" 1 buffer", "expected nobuffer or the end of the line after the value, found 'buffer'"},
      {"GetOBJInfo \"a\" 1 nobuffer extra", "unexpected 'extra' after nobuffer"},
      {"GetOBJInfo \"abc", "the text that starts at column 12 has no closing quote"},
      {"GetOBJInfo \"abc\\", "has no closing quote"},
      {"GetOBJInfo \"a\\q\"", "unknown escape \\q"},
      {"GetOBJInfo \"a\\x4\"", "\\x must be followed by two hex digits"},
      {"GetOBJInfo \"a\\x00\"", "a text cannot hold a NUL"},
      {"GetOBJInfo \"a\"b", "expected a blank after the closing quote at column 14"},
      {"Get\"x\"", "a quote inside the word 'Get'"},
      {"mesh", "mesh needs an OBJ file"},
      {"mesh 8", "expected the face count"},
      {"mesh -1 2",
       "expected the vertex count (a whole number up to 67108864) or a quoted OBJ path after mesh, found '-1'"},
      {"mesh 67108865 1", "expected the vertex count"},
      {"mesh 8 1.5", "expected the face count (a whole number up to 67108864) after the vertex count, found '1.5'"},
      {"mesh 8 6 head", "expected a quoted host group name, found 'head'"},
      {"mesh \"a.obj\" head", "expected a quoted host group name"},
      {"masks now", "unexpected 'now' after masks"},
      {"nomesh \"x\"", "unexpected \"x\" after nomesh"},
      {"echo hi", "echo takes a quoted text, found 'hi'"},
      {"echo \"a\" \"b\"", "unexpected \"b\" after the text of echo"},
      {"render", "render needs the path of the PSD file to write (\"out.psd\")"},
      {"render out.psd", "render needs the path of the PSD file to write (\"out.psd\"), found 'out.psd'"},
      {"render \"a.psd\" 0", "expected the width (a whole number from 1 to 8192) after the path of render, found '0'"},
      {"render \"a.psd\" 8193", "expected the width"},
      {"render \"a.psd\" -5", "expected the width"},
      {"render \"a.psd\" 64.5", "expected the width"},
      {"render \"a.psd\" 64 0", "expected the height (a whole number from 1 to 8192) after the width, found '0'"},
      {"render \"a.psd\" 5000 5000", "5000 x 5000 pixels is more than render makes (16777216 pixels, 4096 x 4096)"},
      {"render \"a.psd\" 8192", "8192 x 8192 pixels is more than render makes"},
      {"render \"a.psd\" 64 side",
       "expected a view (front, back, left, right, top, bottom, iso), up or the end of the line, found 'side'"},
      {"render \"a.psd\" Front", "expected a view"},
      {"render \"a.psd\" 64 32 16", "expected a view (front, back, left, right, top, bottom, iso), up or the end of "
                                   "the line, found '16'"},
      {"render \"a.psd\" \"iso\"", "expected a view"},
      {"render \"a.psd\" iso top", "unexpected 'top' after the view"},
      {"render \"a.psd\" iso up", "expected the axis that points up (y or z) after up"},
      {"render \"a.psd\" up x", "expected the axis that points up (y or z) after up, found 'x'"},
      {"render \"a.psd\" up Z", "expected the axis that points up (y or z) after up, found 'Z'"},
      {"render \"a.psd\" up z iso", "unexpected 'iso' after the up axis"},
  };
  for (const Case& c : cases) {
    const std::string error = ErrorOf(c.line);
    // A row may quote the whole message or just a fragment, as finding it anywhere is enough.
    EXPECT_NE(error.find(c.error), std::string::npos) << c.line << "\n" << error;
  }
}

// The library receives texts as C strings: a raw NUL byte would cut the
// text short without a word, so it is refused like \x00.
TEST(HostScript, ARawNulInsideAQuotedTextIsAnError) {
  using namespace std::string_literals;
  // The s suffix builds each string with its full length. A plain literal converted to std::string
  // would end at the first NUL, and the case would test an unclosed quote instead.
  for (const std::string& line : {"GetOBJInfo \"a\0b\""s, "LoadOBJFile \"x.obj\0.txt\" 0"s,
                                 "mesh \"m\0.obj\""s, "echo \"\0\""s, "mesh 3 1 \"g\0\""s}) {
    EXPECT_NE(ErrorOf(line).find("a text cannot hold a NUL"), std::string::npos) << HostScript::Quote(line);
  }
  // The opening quote is at column 12, a and b at 13 and 14, so the NUL sits at 15.
  EXPECT_NE(ErrorOf("GetOBJInfo \"ab\0\""s).find("a NUL byte at column 15"), std::string::npos);

  std::istringstream in("echo \"one\"\nGetOBJInfo \"vertex\0Count\"\necho \"two\"\n"s);
  const HostScript::Script script = HostScript::Parse(in);
  EXPECT_EQ(script.statements.size(), 2u);
  ASSERT_EQ(script.errors.size(), 1u);
  EXPECT_EQ(script.errors[0].line, 2);
  // Outside a text a NUL is no name, no number and no null either.
  EXPECT_NE(ErrorOf("GetOBJInfo \"a\" 1\0"s).find("expected a number"), std::string::npos);
}

TEST(HostScript, ParseCollectsStatementsAndEveryError) {
  std::istringstream in(
      "# demo\n"
      "LoadOBJFile \"a.obj\"\n"
      "GetOBJInfo vertexCount\n"
      "\n"
      "mesh 3 1\r\n"
      "echo oops\n"
      "FreeOBJModel");  // no line feed at the end
  const HostScript::Script script = HostScript::Parse(in);
  ASSERT_EQ(script.statements.size(), 3u);
  EXPECT_EQ(script.statements[0].line, 2);
  EXPECT_EQ(script.statements[1].line, 5);
  EXPECT_EQ(script.statements[1].kind, Statement::Kind::MeshOfCounts);
  EXPECT_EQ(script.statements[2].line, 7);
  EXPECT_EQ(script.statements[2].function, "FreeOBJModel");
  ASSERT_EQ(script.errors.size(), 2u);
  EXPECT_EQ(script.errors[0].line, 3);
  EXPECT_EQ(script.errors[1].line, 6);
}

// Messages show the pieces of a line with their control bytes escaped, so
// that a line of raw bytes cannot reach the terminal.
TEST(HostScript, MessagesEscapeTheControlBytesOfALine) {
  using namespace std::string_literals;
  // In the unknown escape row the message shows two backslashes: one is the script's own, the
  // other begins the \x05 that stands for the raw byte.
  const std::pair<std::string, std::string> cases[] = {
      {"Get\x01\x1b[2J", "found 'Get\\x01\\x1b[2J'"},
      {"GetOBJInfo \x7f", "found '\\x7f'"},
      {"GetOBJInfo \"\x01\" \x02", "found '\\x02'"},
      {"X\x03\"y\"", "a quote inside the word 'X\\x03'"},
      {"X \"\\\x05\"", "unknown escape \\\\x05"},
      {"mesh \"\x01.obj\" \x0c", "found '\\x0c'"},
  };
  for (const auto& c : cases) {
    const std::string error = ErrorOf(c.first);
    EXPECT_NE(error.find(c.second), std::string::npos) << HostScript::Quote(c.first) << "\n" << error;
  }
  // Quotes, backslashes and bytes from 0x80 up pass through unchanged, so UTF-8 stays readable.
  // Quote differs in that it also escapes quotes and backslashes.
  EXPECT_EQ(HostScript::Printable("a\tb\x01\x7f\xc3\xa9\\\"c"), "a\\tb\\x01\\x7f\xc3\xa9\\\"c");
}

// A script or a mesh file whose first 4 KiB hold a NUL, or more control
// bytes than others, is not text.
TEST(HostScript, TextIsToldFromOtherBytesByItsFirst4KiB) {
  using namespace std::string_literals;
  const std::string controls(600, '\x01');
  // An empty second string means the bytes count as text. With 600 control bytes, 601 others are
  // enough to pass and 599 are not. "\x7f" is a separate literal because the E of ELF is a hex
  // digit and would be read as part of the escape.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"v 1 2 3\r\n\tf 1 2 3\f\v\n", ""},
      {"\x7f" "ELF\x01\x01\x01\0\0"s, "a NUL byte at offset 7"},
      {"\0"s, "a NUL byte at offset 0"},
      {controls + std::string(601, 'x'), ""},
      {controls + std::string(599, 'x'), "600 of its first 1199 bytes are control bytes"},
      {std::string(4096, 'x') + "\0"s + controls, ""},  // beyond the first 4 KiB
      {std::string(4000, '\x1b') + std::string(5000, 'x'), "4000 of its first 4096 bytes are control bytes"},
  };
  for (const auto& c : cases) EXPECT_EQ(HostScript::NotText(c.first), c.second) << HostScript::Quote(c.first.substr(0, 40));
}

TEST(HostScript, QuoteWritesWhatTheParserReads) {
  const std::string text = "a\"b\\c\nd\te\rf\x01\x7f\xff g";
  EXPECT_EQ(HostScript::Quote(text), "\"a\\\"b\\\\c\\nd\\te\\rf\\x01\\x7f\\xff g\"");
  // The round trip must return the same bytes, so any escape Quote emits has to be one ParseLine
  // understands.
  EXPECT_EQ(*Parsed("X " + HostScript::Quote(text))->text, text);
  EXPECT_EQ(HostScript::Quote(""), "\"\"");
}

TEST(HostScript, OBJCountsOneVertexPerVLineAndOneFacePerFLine) {
  std::istringstream in(
      "# v 1 2 3\n"
      "v 1 2 3\nV 4 5 6\nv\t7 8 9\r\n"
      "vn 0 0 1\nvt 0 0\nvp 1\n"
      " v 1 2 3\n"  // indented: the reader skips it too
      "f 1 2 3\nF 1 2 3 4\nf\t3 2 1\r\n"
      "fo 1\ng f\ns 1\n"
      "v 0 0 0");
  const HostScript::OBJCounts counts = HostScript::CountOBJElements(in);
  // The v, V and tabbed v lines make three, and the last line counts too although no line feed
  // ends it. Lines starting with vn, vt or vp don't count.
  EXPECT_EQ(counts.vertices, 4u);
  EXPECT_EQ(counts.faces, 3u);
}

// The shape kept for render numbers vertices and faces as the host mesh
// does, resolves corners as the reader does, and numbers groups in the order
// faces first use them, as the library does.
TEST(HostScript, OBJShapeKeepsPositionsCornersAndGroups) {
  const std::string text =
      "v 1 2 3\nV 4 5 6\n v 9 9 9\nv 7\nvt 0 0\n"
      "f 1 2 3\n"                  // before any g line: "default"
      "g empty\ng a b a\n"         // "empty" has no face and no number
      "f 1/1 -1//2 2/3/4 0 x 9\n"  // corners: 0, 2 (the last so far), 1, none, none, 8
      "F\t3 2 1\r\n"
      "g\nf 1 2 3\n"              // "default" again
      "g b\nv 0 0 0\nf -1 1 2\n";
  // Each reader consumes its stream, so the same text is opened twice to compare the two counts.
  std::istringstream in(text), again(text);
  HostScript::OBJShape shape;
  const HostScript::OBJCounts counts = HostScript::ReadOBJShape(in, shape);
  const HostScript::OBJCounts expected = HostScript::CountOBJElements(again);
  EXPECT_EQ(counts.vertices, expected.vertices);
  EXPECT_EQ(counts.faces, expected.faces);
  ASSERT_EQ(shape.VertexCount(), 4u);
  ASSERT_EQ(shape.FaceCount(), 5u);
  // Coordinates missing from a line become 0, so "v 7" is stored as 7, 0, 0. The indented v line
  // adds nothing.
  EXPECT_EQ(shape.positions, (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 0, 0}));
  constexpr std::uint32_t none = HostScript::OBJShape::kNoVertex;
  // Face i owns the corners from faceStarts[i] up to, but not including, faceStarts[i + 1], so
  // five faces need six entries. The second face has six corners, from 3 to 9.
  EXPECT_EQ(shape.faceStarts, (std::vector<std::uint32_t>{0, 3, 9, 12, 15, 18}));
  // Corners are zero-based, and a negative one counts back from the vertices read so far: -1 gives
  // 2 in the second face but 3 in the last, after a fourth vertex. The 9 is kept as 8 although the
  // mesh has four vertices, so a stored corner may lie beyond VertexCount().
  EXPECT_EQ(shape.corners, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 1, none, none, 8, 2, 1, 0, 0, 1, 2, 3, 0, 1}));
  EXPECT_EQ(shape.groupNames, (std::vector<std::string>{"default", "a", "b"}));
  // One number per face, an index into groupNames. Faces under "g a b a" belong to a alone, and b
  // gets number 2 only when the last face uses it.
  EXPECT_EQ(shape.faceGroups, (std::vector<std::int32_t>{0, 1, 1, 0, 2}));
}

}  // namespace
