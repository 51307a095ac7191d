/*
 * Checks the line language that drives the host: a line gives at most one Statement, a whole
 * script gives statements and errors with their line numbers, and Quote writes a text in the form
 * the parser reads back. Parsed and ErrorOf wrap ParseLine for its two outcomes and check that
 * outcome themselves, so the tests look straight at the statement or the message. The last test
 * covers the OBJ line counter, which shares nothing with the script parser.
 */
#include "host/Script.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "host/OBJCounts.h"

using HostScript::Statement;

namespace {

// Gives an empty optional for a line without a statement, so a caller that dereferences the result
// must pass a line that holds one. The line number 7 is arbitrary but is checked again in Calls.
std::optional<Statement> Parsed(const std::string& line) {
  std::optional<Statement> s;
  std::string error;
  EXPECT_TRUE(HostScript::ParseLine(line, 7, s, error)) << line << ": " << error;
  return s;
}

// A refused line must also leave the statement empty, so that nothing half-parsed can be run.
std::string ErrorOf(const std::string& line) {
  std::optional<Statement> s;
  std::string error;
  EXPECT_FALSE(HostScript::ParseLine(line, 1, s, error)) << line;
  EXPECT_FALSE(s.has_value()) << line;
  return error;
}

TEST(HostScript, BlankAndCommentLinesHoldNoStatement) {
  // A lone carriage return is what a blank line of a CRLF file leaves once the line feed is gone.
  // The quote inside the comment never opens a text.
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
  // Left-out parts have defaults: null text, value 0 written "0", and an output buffer. An empty
  // text is not null, as the OpenFolder row shows. A # starts a comment only outside quotes, and
  // there it may follow the closing quote directly.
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
    ASSERT_TRUE(s.has_value()) << c.line;
    EXPECT_EQ(s->kind, Statement::Kind::Call) << c.line;
    EXPECT_EQ(s->line, 7);
    EXPECT_EQ(s->function, c.function) << c.line;
    EXPECT_EQ(s->text.has_value(), c.text != nullptr) << c.line;
    // Both sides are tested, so a mismatch already reported above does not go on to read a null.
    if (c.text && s->text) {
      EXPECT_EQ(*s->text, c.text) << c.line;
    }
    EXPECT_EQ(s->value, c.value) << c.line;
    // The number is also kept as written: 1e12 stays "1e12" and is not reformatted.
    EXPECT_EQ(s->valueText, c.valueText) << c.line;
    EXPECT_EQ(s->outputBuffer, c.buffer) << c.line;
  }
  // NaN differs from itself, so it cannot be a row compared with EXPECT_EQ.
  EXPECT_TRUE(std::isnan(Parsed("GetFile null nan")->value));
  EXPECT_TRUE(std::isinf(Parsed("GetFile null -inf")->value));
}

TEST(HostScript, HostCommands) {
  // The first argument decides the kind of mesh: a quoted one is a path, a number is a vertex
  // count. Quoted texts after either are group names, in order, and may hold blanks.
  auto s = Parsed("mesh \"examples/figure.obj\" \"body\" \"head piece\"");
  EXPECT_EQ(s->kind, Statement::Kind::MeshFromFile);
  EXPECT_EQ(*s->text, "examples/figure.obj");
  EXPECT_EQ(s->groupNames, (std::vector<std::string>{"body", "head piece"}));

  s = Parsed("mesh 8 6");
  EXPECT_EQ(s->kind, Statement::Kind::MeshOfCounts);
  EXPECT_EQ(s->vertexCount, 8u);
  EXPECT_EQ(s->faceCount, 6u);
  EXPECT_TRUE(s->groupNames.empty());
  // Zero is a valid count, and group names may follow it.
  EXPECT_EQ(Parsed("mesh 0 0 \"g\"")->groupNames, std::vector<std::string>{"g"});

  EXPECT_EQ(Parsed("nomesh")->kind, Statement::Kind::NoMesh);
  EXPECT_EQ(Parsed("masks # of every vertex")->kind, Statement::Kind::Masks);
  EXPECT_EQ(Parsed("creases")->kind, Statement::Kind::Creases);
  s = Parsed("echo \"== groups\"");
  EXPECT_EQ(s->kind, Statement::Kind::Echo);
  EXPECT_EQ(*s->text, "== groups");
  // A bare echo has an empty text, not a null one, so it can be dereferenced.
  EXPECT_EQ(*Parsed("echo")->text, "");
}

TEST(HostScript, MalformedLinesSayWhatWasExpected) {
  struct Case { const char* line; const char* error; };
  // Each error is a fragment that the message must contain; the longer ones also pin the words
  // quoted back from the line. Columns count from 1: in GetOBJInfo "abc the name fills columns 1
  // to 10, the blank is 11 and the quote is 12. The largest count is 67108864, so 67108865 is the
  // first one refused.
  const Case cases[] = {
      {"\"Version\"", "expected a function name or a host command"},
      {"1abc", "expected a function name or a host command (mesh, nomesh, masks, creases, echo), found '1abc'"},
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
  };
  for (const Case& c : cases) {
    const std::string error = ErrorOf(c.line);
    EXPECT_NE(error.find(c.error), std::string::npos) << c.line << "\n" << error;
  }
}

// The library receives texts as C strings: a raw NUL byte would cut the
// text short without a word, so it is refused like \x00.
TEST(HostScript, ARawNulInsideAQuotedTextIsAnError) {
  using namespace std::string_literals;
  // The s suffix keeps the full length; a plain C string would end at the NUL and the parser would
  // never see it. The lines cover each place a text can stand: argument, path, echo text and group
  // name.
  for (const std::string& line : {"GetOBJInfo \"a\0b\""s, "LoadOBJFile \"x.obj\0.txt\" 0"s,
                                 "mesh \"m\0.obj\""s, "echo \"\0\""s, "mesh 3 1 \"g\0\""s}) {
    EXPECT_NE(ErrorOf(line).find("a text cannot hold a NUL"), std::string::npos) << HostScript::Quote(line);
  }
  // The quote is at column 12, a and b at 13 and 14, so the NUL is at 15.
  EXPECT_NE(ErrorOf("GetOBJInfo \"ab\0\""s).find("a NUL byte at column 15"), std::string::npos);

  // Only the line with the NUL is dropped; parsing goes on and both echo lines remain.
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
  // An error does not end the parse, so one pass reports both bad lines.
  ASSERT_EQ(script.errors.size(), 2u);
  EXPECT_EQ(script.errors[0].line, 3);
  EXPECT_EQ(script.errors[1].line, 6);
}

TEST(HostScript, QuoteWritesWhatTheParserReads) {
  // Mixes the characters with a named escape, the quote and backslash that would otherwise end or
  // alter the text, and bytes that need the two-digit \x form.
  const std::string text = "a\"b\\c\nd\te\rf\x01\x7f\xff g";
  EXPECT_EQ(HostScript::Quote(text), "\"a\\\"b\\\\c\\nd\\te\\rf\\x01\\x7f\\xff g\"");
  // The round trip is the rule to keep: a character that Quote escapes must be an escape ParseLine
  // knows.
  EXPECT_EQ(*Parsed("X " + HostScript::Quote(text))->text, text);
  EXPECT_EQ(HostScript::Quote(""), "\"\"");
}

TEST(HostScript, OBJCountsOneVertexPerVLineAndOneFacePerFLine) {
  // A line counts when v or f, in either case, is its first character and a blank or tab follows.
  // So vn, vt, vp and fo are left out, and a face of four corners is still one face.
  std::istringstream in(
      "# v 1 2 3\n"
      "v 1 2 3\nV 4 5 6\nv\t7 8 9\r\n"
      "vn 0 0 1\nvt 0 0\nvp 1\n"
      " v 1 2 3\n"  // indented: the reader skips it too
      "f 1 2 3\nF 1 2 3 4\nf\t3 2 1\r\n"
      "fo 1\ng f\ns 1\n"
      "v 0 0 0");
  const HostScript::OBJCounts counts = HostScript::CountOBJElements(in);
  EXPECT_EQ(counts.vertices, 4u);
  EXPECT_EQ(counts.faces, 3u);
}

}  // namespace
