#pragma once
// The script language of the substitute host: one statement per line, each
// either a call of a plug-in function or a host command.
//
//   # a comment; blank lines are allowed, and # outside quotes ends a line
//   Name [TEXT [VALUE [nobuffer]]]   call Name(TEXT, VALUE, output buffer, 0, 0, 0, host table)
//   mesh "file.obj" ["group" ...]    host mesh from an OBJ file's v and f lines, with host group names
//   mesh VERTICES FACES ["group" ...] host mesh of those counts
//   nomesh                           no host mesh: calls get a null entry 4
//   masks                            print the mask byte of every host vertex
//   creases                          print the crease bits of every host face, in hex
//   echo ["text"]                    print the text
//   render "out.psd" [WIDTH [HEIGHT]] [VIEW] [up y|z]   a layered picture of
//                                    the host mesh made by the last mesh "file.obj"
//
// TEXT is "..." (escapes \" \\ \n \t \r \xHH, HH not 00; no raw NUL byte) or null; left out it
// is null. VALUE is a number as strtod reads it (1, -7, 0.5, 1e12, nan, inf);
// left out it is 0. nobuffer passes a null output buffer. The host commands
// are lower-case words; every other name is the name of a function to call.
// render's WIDTH is 1 to kMaxRenderSide (default 1024), HEIGHT likewise
// (default WIDTH), at most kMaxRenderPixels in all; VIEW is front (the
// default), back, left, right, top, bottom or iso; up z draws a model whose
// z axis points up (up y, the default, one whose y axis does).
//
// Parsing only checks the form of a line; whether the function exists or the
// file can be read is found out when the statement runs.
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/View.h"

namespace HostScript {

// Host meshes larger than this are refused (the records would need more than
// 512 MiB).
constexpr std::uint32_t kMaxMeshElements = 1u << 26;
// The largest picture render makes: its layers and file take about 36 bytes
// a pixel in the 32-bit host.
constexpr std::uint32_t kMaxRenderSide = 8192;
constexpr std::uint32_t kDefaultRenderSide = 1024;
constexpr std::uint32_t kMaxRenderPixels = 1u << 24;

struct Statement {
  enum class Kind { Call, MeshFromFile, MeshOfCounts, NoMesh, Masks, Creases, Echo, Render };
  Kind kind = Kind::Call;
  int line = 0;  // 1-based line number in the script

  // Call: function name, text argument (none = null), value and how it was written.
  std::string function;
  // Also the OBJ path of MeshFromFile, the text of Echo and the PSD path of Render.
  std::optional<std::string> text;
  double value = 0.0;
  std::string valueText = "0";
  bool outputBuffer = true;

  // MeshOfCounts.
  std::uint32_t vertexCount = 0;
  std::uint32_t faceCount = 0;
  // MeshFromFile and MeshOfCounts: host group names, in order.
  std::vector<std::string> groupNames;

  // Render: the picture's size, the view and the model's up axis.
  std::uint32_t width = kDefaultRenderSide;
  std::uint32_t height = kDefaultRenderSide;
  HostRender::View view = HostRender::View::Front;
  HostRender::Up up = HostRender::Up::Y;
};

struct ParseError {
  int line;
  std::string message;
};

struct Script {
  std::vector<Statement> statements;
  std::vector<ParseError> errors;  // every malformed line, in order
};

// Parses one line (without its line feed; a trailing carriage return is
// ignored). False with error set when the line is malformed; otherwise true,
// with statement empty for a blank or comment line.
bool ParseLine(std::string_view text, int lineNumber, std::optional<Statement>& statement, std::string& error);

// Parses every line of a script.
Script Parse(std::istream& in);

// The text as a script would write it: quoted, with escapes for the quote, the
// backslash and every byte outside printable ASCII.
std::string Quote(std::string_view text);

// The text with every control byte (below 32, and 127) written as an escape
// (\n, \t, \r, \xHH) and nothing else changed: a word or a path put in a
// message without quotes.
std::string Printable(std::string_view text);

}  // namespace HostScript
