// The substitute host as a program: a script in, the calls and their results
// out, exactly; malformed scripts refused with the line and what was expected.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/plugin/PluginTestSupport.h"

namespace {

// Starts the host executable as a child process through the shell and compares its exit status and
// the text it prints with what the script should give. A test writes scripts and OBJ files into a
// TempDir, RunHost or RunHostWith runs the host, and both output streams come back joined in a
// HostRun. Standard error is appended after the whole of standard output, so expected strings put
// error lines last, whatever the order in time. The render tests then decode the picture with
// ImageMagick through Shell and PixelOf and compare single pixels with worked-out colours.
struct HostRun {
  int status;
  std::string output;  // standard output, then standard error
};

// Runs the host with arguments (already quoted for the shell), after the
// words of before (a command that runs it); standard error goes through
// errFile.
HostRun RunHostWith(const std::string& arguments, const std::string& errFile, const std::string& before = "") {
  // The paths stand in single quotes, so they must not contain one. The text of before stays
  // unquoted, so it can hold several words, such as "timeout 60", and arguments may carry its own
  // redirection of standard input.
  const std::string command =
      before + " '" + HARLUNE_HOST_PATH + "' " + arguments + " 2>'" + errFile + "'";
  // The status -1 stands for a run that gave no exit status. No test expects it, so a failed popen
  // shows up as a wrong status.
  HostRun run{-1, {}};
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char chunk[4096];
  // The pipe is read to its end before pclose, so a host that prints more than a pipe holds does
  // not block. The count n goes to append because the chunk has no terminating NUL and the output
  // may contain NUL bytes.
  for (std::size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) run.output.append(chunk, n);
  const int status = pclose(pipe);
  // pclose returns a wait status, not an exit code: WEXITSTATUS has a meaning only when WIFEXITED
  // holds.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Opened only after pclose has waited for the process, so the error text is complete. The
  // shell's 2> empties the file at the start of each run, which lets one test use the same errFile
  // again.
  FILE* err = fopen(errFile.c_str(), "r");
  if (err) {
    for (std::size_t n; (n = fread(chunk, 1, sizeof chunk, err)) > 0;) run.output.append(chunk, n);
    fclose(err);
  }
  return run;
}

// Keeps the error text in a file named after the script with ".err" added. A test passes another
// library path to see how the host behaves when it cannot load one.
HostRun RunHost(const std::string& script, const std::string& library = HARLUNE_LIBRARY_PATH) {
  return RunHostWith("--library '" + library + "' '" + script + "'", script + ".err");
}

// Result lines, explanations, escapes and dumps are compared as one string, so a change in any
// message or its spacing fails here.
TEST(HostProgram, PrintsEveryCallItsResultAndWhatTheLibraryWrote) {
  TempDir dir;
  const std::string obj = dir.Write("two.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\ng a\nf 1 2 3\ng b\nf 2 4 3\n");
  // The folder's name holds a real tab, while the script below holds a backslash and a t.
  // OpenFolder returns 0 only if the host decodes the escape, and the echoed call must show it
  // escaped again.
  const std::string tabbed = dir.Path("tab\tbed");
  ASSERT_EQ(mkdir(tabbed.c_str(), 0700), 0);
  // The order matters: the failed loads come before the good one, because a failed load leaves no
  // model and the group queries need one. 17 vertices are one more than a row of the mask dump
  // holds, so the dump gets a second row. The number of names after mesh gives the number of host
  // groups.
  const std::string script = dir.Write("calls.hsc",
                                       "# every kind of line\n"
                                       "echo \"start\"\n"
                                       "Version\n"
                                       "LoadOBJFile \"" + dir.path() + "/missing.obj\"   # not there\n"
                                       "LoadOBJFile \"" + dir.path() + "/missing.obj\" 0 nobuffer\n"
                                       "LoadOBJFile \"" + obj + "\"\n"
                                       "GetOBJGroupInfo \"name\" 2\n"
                                       "GetOBJGroupInfo \"name\" 2.5 nobuffer\n"
                                       "GetOBJGroupInfo \"vertexCount\" 1e12\n"
                                       "GetOBJInfo \"vertexCount \" -7\n"
                                       "\n"
                                       "OpenFolder \"" + dir.path() + "/tab\\tbed\"\n"
                                       "GetFile null 0 nobuffer\n"
                                       "CloseFolder\n"
                                       "mesh 17 2 \"body\"\n"
                                       "masks\n"
                                       "creases\n"
                                       "mesh \"" + obj + "\" \"x\" \"y\"\n"
                                       "nomesh\n"
                                       "masks\n"
                                       "FreeOBJModel\n");
  const HostRun run = RunHost(script);
  // Several calls in the script return negative numbers, yet the host exits with 0: a call's
  // failure is a result to print, not an error of the script.
  EXPECT_EQ(run.status, 0);
  const std::string missing = dir.path() + "/missing.obj";
  // The comment and the blank line of the script leave no trace here. Dump rows begin with the
  // number of their first element, counted from 1: 16 masks in the row at 1, then the last one at
  // 17. The version is written out as 1.3, so a library that reports another number fails this
  // comparison.
  EXPECT_EQ(run.output,
            "start\n"
            "Version(null, 0) = 1.3\n"
            "LoadOBJFile(\"" + missing + "\", 0) = -1  (the file was not loaded, and no model is loaded now: the "
            "reader's message follows)\n"
            "    output: \"OBJ file not found: " + missing + "\"\n"
            "LoadOBJFile(\"" + missing + "\", 0, nobuffer) = -1  (the file was not loaded, and no model is loaded "
            "now; without nobuffer the output would show the reader's message)\n"
            "LoadOBJFile(\"" + obj + "\", 0) = 2\n"
            "GetOBJGroupInfo(\"name\", 2) = 0\n"
            "    output: \"b\"\n"
            "GetOBJGroupInfo(\"name\", 2.5, nobuffer) = -2  (\"name\" copies the group's name into the output "
            "buffer, which nobuffer leaves out)\n"
            "GetOBJGroupInfo(\"vertexCount\", 1e12) = -1  (the model has 2 groups: 1e12 is past the last)\n"
            "GetOBJInfo(\"vertexCount \", -7) = 0  (not a count, as the key \"vertexCount \" is none of these: "
            "\"vertexCount\", \"faceCount\", \"groupCount\", \"smoothGroupCount\"; did you mean \"vertexCount\"?)\n"
            "OpenFolder(\"" + dir.path() + "/tab\\tbed\", 0) = 0\n"
            "GetFile(null, 0, nobuffer) = -1  (GetFile copies the entry's name into the output buffer, which nobuffer "
            "leaves out: no entry was read)\n"
            "CloseFolder(null, 0) = 0\n"
            "mesh: 17 vertices, 2 faces, 1 host group\n"
            "masks of 17 vertices:\n"
            "       1: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
            "      17: 0\n"
            "creases of 2 faces (hex):\n"
            "       1: 00 00\n"
            "mesh: 4 vertices, 2 faces, 2 host groups from \"" + obj + "\"\n"
            "mesh: none\n"
            "masks: no host mesh\n"
            "FreeOBJModel(null, 0) = 0\n");
}

// The host reads the whole script before its first call, so one bad line keeps the good ones from
// running too.
TEST(HostProgram, MalformedLinesAreAllReportedAndNothingRuns) {
  TempDir dir;
  const std::string script = dir.Write("bad.hsc",
                                       "Version\n"
                                       "GetOBJInfo vertexCount\n"
                                       "FileDelete \"x\" 1 2\n"
                                       "mesh 3\n");
  const HostRun run = RunHost(script);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output,
            script + ":2: expected the text argument (\"...\" or null) after GetOBJInfo, found 'vertexCount'\n" +
            script + ":3: expected nobuffer or the end of the line after the value, found '2'\n" +
            script + ":4: expected the face count (a whole number up to 67108864) after the vertex count\n"
            "harlune-host: nothing was run\n");
}

// Errors that show only when a line is run: the lines before it have taken effect and printed,
// those after it have not.
TEST(HostProgram, ALineThatCannotRunStopsTheScript) {
  TempDir dir;
  const std::string script = dir.Write("stop.hsc",
                                       "Version\n"
                                       "NotExported \"x\"\n"
                                       "mesh \"" + dir.path() + "/none.obj\"\n"
                                       "Version\n");
  // NotExported is a well-formed call, so it passes the reading of the script and fails when the
  // function is looked up, after Version has printed. The mesh line after it is not reached.
  HostRun run = RunHost(script);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output, "Version(null, 0) = 1.3\n" + script +
                            ":2: the library exports no function NotExported (harlune-host --list shows the "
                            "functions it exports)\n"
                            "harlune-host: stopped; the lines after it were not run\n");

  // The missing OBJ file needs a script of its own, with mesh as the first line, because the
  // script above stops before its mesh line.
  const std::string meshScript = dir.Write("mesh.hsc", "mesh \"" + dir.path() + "/none.obj\"\nVersion\n");
  run = RunHost(meshScript);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output, meshScript + ":1: cannot read the OBJ file \"" + dir.path() +
                            "/none.obj\" for the host mesh: No such file or directory\n"
                            "harlune-host: stopped; the lines after it were not run\n");

  // A library that does not load gives status 1, where the script errors above give 2. The message
  // is not compared.
  run = RunHost(script, dir.Path("no-library.so"));
  EXPECT_EQ(run.status, 1);
}

// Where the host can tell the cause of a failure, it says it with the
// numbers: the counts the library gives, the host mesh, the files.
TEST(HostProgram, NegativeResultsSayWhatTheyMean) {
  TempDir dir;
  const std::string obj = dir.Write("two.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\ng a\nf 1 2 3\ng b\nf 2 4 3\n");
  const std::string three = dir.Write("three.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  // Each result depends on the state the earlier lines leave. The first transfer has no model; the
  // next has 4 model vertices against 3 in the host mesh; "mesh 4 3" then makes the vertex counts
  // equal but leaves 2 faces against 3, so the crease transfer fails on faces. Moving a line
  // changes the reason the host gives.
  const std::string script = dir.Write("why.hsc",
                                       "SetMesh3DFromOBJGroup \"mask\" 1\n"
                                       "LoadOBJFile \"" + obj + "\"\n"
                                       "mesh \"" + three + "\"\n"
                                       "SetMesh3DFromOBJGroup \"mask\" 1\n"
                                       "mesh 4 3\n"
                                       "SetMesh3DFromOBJGroup \"crease\" 2\n"
                                       "SetMesh3DFromOBJSmoothGroup \"crease\" 1\n"
                                       "ReplaceOBJVertices \"" + three + "\"\n"
                                       "ExportOBJGroup \"" + dir.Path("none/b.obj") + "\" 2\n"
                                       "GetFile\n"
                                       "FileDelete \"" + dir.Path("gone") + "\"\n");
  const HostRun run = RunHost(script);
  EXPECT_EQ(run.status, 0);
  // The same number can have different causes: -1 stands here for no model, unequal face counts,
  // no smoothing groups, a missing folder, no open listing and a file that is not there. The text
  // in parentheses tells them apart.
  EXPECT_EQ(run.output,
            "SetMesh3DFromOBJGroup(\"mask\", 1) = -1  (no model is loaded: LoadOBJFile loads one)\n"
            "LoadOBJFile(\"" + obj + "\", 0) = 2\n"
            "mesh: 3 vertices, 1 face from \"" + three + "\"\n"
            "SetMesh3DFromOBJGroup(\"mask\", 1) = -3  (the model has 4 vertices, the host mesh 3: a transfer needs "
            "the same count)\n"
            "mesh: 4 vertices, 3 faces\n"
            "SetMesh3DFromOBJGroup(\"crease\", 2) = -1  (the model has 2 faces, the host mesh 3: a crease transfer "
            "needs the same count)\n"
            "SetMesh3DFromOBJSmoothGroup(\"crease\", 1) = -1  (the model has no smoothing groups)\n"
            "ReplaceOBJVertices(\"" + three + "\", 0) = -3  (the file has 3 vertices, the model 4: the positions are "
            "taken only from a file of the same count; the model is as it was)\n"
            "ExportOBJGroup(\"" + dir.Path("none/b.obj") + "\", 2) = -1  (the folder \"" + dir.Path("none") +
            "\" does not exist)\n"
            "GetFile(null, 0) = -1  (no listing is open: OpenFolder opens one)\n"
            "FileDelete(\"" + dir.Path("gone") + "\", 0) = -1  (cannot remove \"" + dir.Path("gone") +
            "\": No such file or directory)\n");
}

// A file that is not text is refused in one line, whether script or mesh;
// a mesh file needs a v line.
TEST(HostProgram, FilesThatAreNotTextOrHaveNoVerticesAreRefused) {
  using namespace std::string_literals;
  TempDir dir;
  // The literal is split after \x7f because a hex escape takes all hex digits that follow, and the
  // E of ELF is one. The s suffix keeps the NUL bytes, where a plain literal would end at the
  // first. Seven bytes come before that one (7f, E, L, F and three 01), hence offset 7.
  const std::string binary = dir.Write("binary.hsc", "\x7f" "ELF\x01\x01\x01\0\0\0garbage\nVersion\n"s);
  HostRun run = RunHost(binary);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output, "harlune-host: the script " + binary + " is not text (a NUL byte at offset 7): nothing was run\n");
  // The same bytes on standard input: the host has no path to name, so the message says <stdin>.
  run = RunHostWith("--library '" + std::string(HARLUNE_LIBRARY_PATH) + "' < '" + binary + "'", dir.Path("err"));
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output, "harlune-host: the script <stdin> is not text (a NUL byte at offset 7): nothing was run\n");

  // The face line refers to vertices the file does not have, but the message expected is about the
  // missing v line.
  const std::string noVertices = dir.Write("faces.obj", "# no v line\nf 1 2 3\n");
  const std::pair<std::string, std::string> meshes[] = {
      {binary, "the OBJ file \"" + binary + "\" is not text (a NUL byte at offset 7): it cannot make a host mesh"},
      {noVertices, "the OBJ file \"" + noVertices + "\" has no v line: a host mesh needs its vertices"},
  };
  for (const auto& m : meshes) {
    const std::string script = dir.Write("mesh.hsc", "mesh \"" + m.first + "\"\nVersion\n");
    run = RunHost(script);
    EXPECT_EQ(run.status, 2) << m.first;
    EXPECT_EQ(run.output, script + ":1: " + m.second + "\nharlune-host: stopped; the lines after it were not run\n");
  }
}

TEST(HostProgram, VersionNamesTheHostAndTheLibrary) {
  TempDir dir;
  // HARLUNE_PROJECT_VERSION is joined to the literals beside it by the preprocessor's rules for
  // adjacent strings, so it must be defined as a quoted string.
  HostRun run = RunHostWith(std::string("--version --library '") + HARLUNE_LIBRARY_PATH + "'", dir.Path("err"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, std::string("harlune-host " HARLUNE_PROJECT_VERSION "\nlibrary ") + HARLUNE_LIBRARY_PATH +
                            ": Version " HARLUNE_PROJECT_VERSION "\n");
  run = RunHostWith("--version --library '" + dir.Path("none.so") + "'", dir.Path("err"));
  EXPECT_EQ(run.status, 1);
  // The host prints its own version before it tries the library, so that line appears even when
  // the load fails. Only this beginning is compared, as the loader's reason follows it.
  const std::string refused = "harlune-host " HARLUNE_PROJECT_VERSION "\nharlune-host: cannot load " + dir.Path("none.so");
  EXPECT_EQ(run.output.substr(0, refused.size()), refused);
}

// Without a script, a terminal on standard input gets the usage instead of
// a silent wait; a pipe is still read.
TEST(HostProgram, WithoutAScriptATerminalGetsTheUsage) {
  // Opens the controlling end of a pseudo-terminal. O_NOCTTY keeps it from becoming the test
  // process's own controlling terminal.
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  // The other end can be opened only after grantpt and unlockpt, in this order.
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  // ptsname may return a pointer to a static buffer, so the name is copied at once.
  const std::string side = ptsname(terminal);
  TempDir dir;
  // timeout: a host that waited would hold the test up for good.
  HostRun run = RunHostWith("< '" + side + "'", dir.Path("err"), "timeout 60");
  // Closed only after the run: without its controlling end the terminal would be hung up, and the
  // host would not find a live terminal on standard input.
  close(terminal);
  // A host that waited for input would be ended by timeout, which then exits with 124, so this
  // line would fail instead of the test hanging.
  EXPECT_EQ(run.status, 1);
  // 98 is the length of the expected text: 90 characters for the first line with its newline, and
  // 8 for "harlune-". Change the number together with the message.
  EXPECT_EQ(run.output.substr(0, 98),
            "harlune-host: no script: name one, or give it on standard input (a pipe, or - to type it)\n"
            "harlune-");
  EXPECT_NE(run.output.find("\nUsage: harlune-host "), std::string::npos);

  // /dev/null is not a terminal and ends at once: an empty script, which succeeds and prints
  // nothing.
  run = RunHostWith("< /dev/null", dir.Path("err"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "");
}

// Two unit quads side by side, "left" and "right"; the left one's edge 1
// (vertices 2 to 5) is the shared edge.
const char kTwoQuads[] =
    "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 0 1 0\nv 1 1 0\nv 2 1 0\ng left\nf 1 2 5 4\ng right\nf 2 3 6 5\n";

// The shell's command -v succeeds only for a command it can find, and && makes the result 0 only
// when both are there.
bool HaveImageMagick() { return std::system("command -v identify >/dev/null 2>&1 && command -v convert >/dev/null 2>&1") == 0; }

// Returns what the command writes to standard output. Its exit status is dropped and a failed
// popen gives an empty string, so a caller notices a failure only by the text or its length.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char chunk[4096];
  for (std::size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
  pclose(pipe);
  return out;
}

// Pixel (x, y) of image index of a PSD file as ImageMagick decodes it, in
// hex: "rrggbb" or "rrggbbaa".
std::string PixelOf(const std::string& psd, int index, int width, int x, int y, bool alpha) {
  // The index in brackets picks one image of the file: 0 is the merged image, 1 to 4 are the
  // layers. The rgb and rgba formats are bare samples without a header, which makes the offset
  // below a plain product.
  const std::string bytes = Shell("convert '" + psd + "[" + std::to_string(index) + "]' -depth 8 " +
                                (alpha ? "rgba" : "rgb") + ":-");
  // Pixels lie row by row, so width must be the picture's real width. Pixel (74, 30) of a picture
  // 100 wide with alpha starts at (30 x 100 + 74) x 4 = 12296.
  const std::size_t size = alpha ? 4 : 3, at = (std::size_t(y) * width + x) * size;
  // A failed or truncated conversion comes back as text that no expected colour equals, so the
  // comparison fails and prints the size instead of reading past the end.
  if (bytes.size() < at + size) return "short: " + std::to_string(bytes.size()) + " bytes";
  std::string hex;
  for (std::size_t i = 0; i < size; ++i) {
    char two[3];
    // Without the cast a signed char such as e0 would be widened to ffffffe0, and the buffer,
    // which has room for two digits, would keep "ff".
    std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(bytes[at + i]));
    hex += two;
  }
  return hex;
}

// The picture of the host mesh after a crease and a mask transfer, as
// ImageMagick reads it: the merged image and the four named layers.
TEST(HostProgram, RenderWritesTheHostMeshAsALayeredPicture) {
  TempDir dir;
  const std::string obj = dir.Write("quads.obj", kTwoQuads);
  const std::string psd = dir.Path("quads.psd");
  // Mesh and model come from one file, so their counts agree as the transfers need. maskValue is
  // set before the mask transfer that uses it, and render comes last because it draws the state
  // reached so far.
  const std::string script = dir.Write("render.hsc",
                                       "LoadOBJFile \"" + obj + "\"\n"
                                       "mesh \"" + obj + "\"\n"
                                       "SetMesh3DFromOBJGroup \"crease\" 1\n"
                                       "SetMesh3DInfo \"maskValue\" 255\n"
                                       "SetMesh3DFromOBJGroup \"mask\" 2\n"
                                       "render \"" + psd + "\" 100 60\n");
  const HostRun run = RunHost(script);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("SetMesh3DFromOBJGroup(\"crease\", 1) = 1\n"), std::string::npos) << run.output;
  // The legend gives each colour twice, in hex and in decimal (5a, 9d, e0 are 90, 157, 224). The
  // same hex values are looked for in the groups layer below.
  EXPECT_NE(run.output.find("render: \"" + psd + "\", 100 x 60, front view of 2 faces; its groups:\n"
                            "    group 1 \"left\" #5a9de0 (90, 157, 224): 1 face\n"
                            "    group 2 \"right\" #e05a76 (224, 90, 118): 1 face\n"),
            std::string::npos)
      << run.output;

  // The status and the printed text are checked above even without ImageMagick; the skip leaves
  // out only the checks that need the picture decoded.
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick (identify, convert) is not installed; scripts/setup.sh installs it";
  // The first line ends in a space because the merged image has no label. The order of the names
  // fixes the indexes used below: groups 1, shaded 2, mask 3, creases 4.
  EXPECT_EQ(Shell("identify -format '%wx%h %l\\n' '" + psd + "'"),
            "100x60 \n100x60 groups\n100x60 shaded\n100x60 mask\n100x60 creases\n");
  // The mesh fills x 3 to 97 and y 6.5 to 53.5; the shared edge is at x 50.
  // Both quads face the light: grey 224, opaque on the model only.
  EXPECT_EQ(PixelOf(psd, 2, 100, 74, 30, true), "e0e0e0ff");
  // substr(6) leaves only the alpha digits, as the colour under a fully transparent pixel does not
  // show.
  EXPECT_EQ(PixelOf(psd, 2, 100, 1, 1, true).substr(6), "00");
  // Group colours at the centres of the faces, as the legend gives them;
  // the border between the groups darker.
  EXPECT_EQ(PixelOf(psd, 1, 100, 26, 30, false), "5a9de0");
  EXPECT_EQ(PixelOf(psd, 1, 100, 74, 30, false), "e05a76");
  // Column 49 is the last one left of the shared edge, so the border darkens the left group's
  // colour: 41, 71, 101 is about 45 percent of 90, 157, 224.
  EXPECT_EQ(PixelOf(psd, 1, 100, 49, 30, false), "294765");
  EXPECT_EQ(PixelOf(psd, 1, 100, 1, 1, false), "282c34");  // the background
  // The right quad's corners are masked 255: the full tint (224 x 255/255,
  // 224 x 64/255, 224 x 32/255), 200 of 255 opaque; the left quad's far
  // corner is all but grey and transparent (the shared edge's weight there
  // is half a pixel in 47: a mask of 3).
  EXPECT_EQ(PixelOf(psd, 3, 100, 96, 52, true), "e0381cc8");
  // Opacity is the mask scaled to 200: 3 x 200 / 255 = 2.35, stored as 02. Green moves by the same
  // mask from 224 towards 56: 224 - 168 x 3 / 255 = 222, which is de.
  EXPECT_EQ(PixelOf(psd, 3, 100, 3, 6, true), "e0dede02");
  // The creased edge is a line; the layer is transparent elsewhere.
  EXPECT_EQ(PixelOf(psd, 4, 100, 50, 30, true), "00e6ffff");
  EXPECT_EQ(PixelOf(psd, 4, 100, 20, 30, true).substr(6), "00");
  // The merged image: the group colours shaded (224 of 255), moved towards
  // the mask layer's tint by up to 200 of 255 (the right quad's corner all
  // the way, the middle of the left quad by half its mask), the crease line
  // over them.
  EXPECT_EQ(PixelOf(psd, 0, 100, 50, 30, false), "00e6ff");
  // The centre of column 26 is halfway across the left quad, (26.5 - 3) / 47 = 0.5, so the tint's
  // opacity is about 100 of 255. For red, 90 x 224 / 255 = 79 after shading, then 79 + (224 - 79)
  // x 0.39 = 136, which is 88 in hex.
  EXPECT_EQ(PixelOf(psd, 0, 100, 26, 30, false), "888ba9");
  // At the fully masked corner the opacity is 200 of 255. Red is 224 x 224 / 255 = 197 after
  // shading, then 197 + (224 - 197) x 200 / 255 = 218, which is da.
  EXPECT_EQ(PixelOf(psd, 0, 100, 96, 52, false), "da3d2c");
  // One line for each image in the file: the merged image and the four layers are all stored
  // run-length encoded.
  EXPECT_EQ(Shell("identify -format '%C\\n' '" + psd + "'"), "RLE\nRLE\nRLE\nRLE\nRLE\n");
  // ImageMagick's composite of the layers (their blend modes, their
  // transparency) is the merged image, to within 1 of 255 in every channel.
  const std::string merged = Shell("convert '" + psd + "[0]' -depth 8 rgb:-");
  // The range leaves out image 0, which would otherwise be part of its own comparison. Turning
  // alpha off after flattening leaves three bytes a pixel, as in the merged bytes.
  const std::string stacked = Shell("convert '" + psd + "[1-4]' -background none -flatten -alpha off -depth 8 rgb:-");
  // Both sizes must be right before the loop, which reads the two strings with one index. ASSERT
  // ends the test here if they are not.
  ASSERT_EQ(merged.size(), 100u * 60 * 3);
  ASSERT_EQ(stacked.size(), merged.size());
  int largest = 0;
  // The bytes go through uint8_t first: as signed chars, 7f and 80 would be 127 and -128, a
  // difference of 255 instead of 1.
  for (std::size_t i = 0; i < merged.size(); ++i)
    largest = std::max(largest, std::abs(int(std::uint8_t(merged[i])) - int(std::uint8_t(stacked[i]))));
  EXPECT_LE(largest, 1);
}

// The first three cases lack a mesh with a shape, the last two a path that can be written. All of
// them stop the script at the render line.
TEST(HostProgram, RenderNeedsAHostMeshFromAnOBJFileAndAFileItCanWrite) {
  TempDir dir;
  const std::string obj = dir.Write("quads.obj", kTwoQuads);
  // The error text starts at the colon before the line number, because the script's path is put in
  // front of it in the loop. That number counts within lines, so adding a line to a case changes
  // it.
  struct Case {
    std::string lines;
    std::string error;
  };
  const Case cases[] = {
      {"render \"" + dir.Path("a.psd") + "\"",
       ":1: render needs a host mesh made from an OBJ file (mesh \"file.obj\") first"},
      {"mesh \"" + obj + "\"\nnomesh\nrender \"" + dir.Path("a.psd") + "\"",
       ":3: render needs a host mesh made from an OBJ file (mesh \"file.obj\") first"},
      {"mesh 6 2\nrender \"" + dir.Path("a.psd") + "\" 8 8",
       ":2: render draws a host mesh made from an OBJ file (mesh \"file.obj\"); this one was made of counts (mesh "
       "VERTICES FACES) and has no shape"},
      {"mesh \"" + obj + "\"\nrender \"" + dir.path() + "\" 8 8",
       ":2: render \"" + dir.path() + "\": it is a directory"},
      {"mesh \"" + obj + "\"\nrender \"" + dir.Path("none/a.psd") + "\" 8 8",
       ":2: render \"" + dir.Path("none/a.psd") +
           "\": cannot write the file (does its folder exist, and may it be written?)"},
  };
  for (const Case& c : cases) {
    // The Version line added at the end is a marker: its result must not appear, as render has
    // stopped the script.
    const std::string script = dir.Write("render.hsc", c.lines + "\nVersion\n");
    const HostRun run = RunHost(script);
    EXPECT_EQ(run.status, 2) << c.lines;
    const std::string expected =
        script + c.error + "\nharlune-host: stopped; the lines after it were not run\n";
    // Only the end of the output is compared, since a mesh line prints its own result before the
    // error. When the output is shorter than expected, the subtraction would wrap round and substr
    // would throw, so the whole output is taken instead.
    EXPECT_EQ(run.output.substr(run.output.size() < expected.size() ? 0 : run.output.size() - expected.size()),
              expected)
        << c.lines;
    EXPECT_EQ(run.output.find("Version("), std::string::npos) << c.lines;
  }
}

TEST(HostProgram, ListShowsTheExportedFunctions) {
  TempDir dir;
  const HostRun run = RunHostWith(std::string("--library '") + HARLUNE_LIBRARY_PATH + "' --list", dir.Path("err"));
  EXPECT_EQ(run.status, 0);
  // The names are sorted, and the two counts go with the marks: 24 exports less the 7 marked
  // Mesh3D_ functions are the 17 the host calls. A new export changes the list and the first
  // count.
  EXPECT_EQ(run.output, std::string(HARLUNE_LIBRARY_PATH) +
                            " exports 24 functions with plain names:\n"
                            "  CloseFolder\n"
                            "  ExportOBJGroup\n"
                            "  ExportOBJSmoothGroup\n"
                            "  FileDelete\n"
                            "  FreeOBJModel\n"
                            "  GetFile\n"
                            "  GetMesh3DInfo\n"
                            "  GetOBJGroupInfo\n"
                            "  GetOBJInfo\n"
                            "  GetOBJSmoothGroupInfo\n"
                            "  LoadOBJFile\n"
                            "  Mesh3D_ClearAllCreasing       (not one the host calls)\n"
                            "  Mesh3D_CreaseGroupsFromOBJ    (not one the host calls)\n"
                            "  Mesh3D_CreaseSmoothingGroupFromOBJ (not one the host calls)\n"
                            "  Mesh3D_GetVertexAttribCount   (not one the host calls)\n"
                            "  Mesh3D_IsLoaded               (not one the host calls)\n"
                            "  Mesh3D_MaskGroupFromOBJ       (not one the host calls)\n"
                            "  Mesh3D_MaskSmoothingGroupFromOBJ (not one the host calls)\n"
                            "  OpenFolder\n"
                            "  ReplaceOBJVertices\n"
                            "  SetMesh3DFromOBJGroup\n"
                            "  SetMesh3DFromOBJSmoothGroup\n"
                            "  SetMesh3DInfo\n"
                            "  Version\n"
                            "All 17 functions the host calls are exported\n");

  // A library that is not one: the usual load error.
  const std::string fake = dir.Write("fake.so", "not a library\n");
  EXPECT_EQ(RunHostWith("--library '" + fake + "' --list", dir.Path("err")).status, 1);
  EXPECT_EQ(RunHostWith("--list '" + fake + "'", dir.Path("err")).status, 1);  // a script too
}

TEST(HostProgram, ANameNotExportedGetsTheClosestExportedNames) {
  TempDir dir;
  // The first name differs only in the case of two letters. The second is one letter short of
  // GetMesh3DInfo and two edits from SetMesh3DInfo, and both are offered. The last is close to no
  // export, so the hint about --list takes the place of a suggestion; with its capital R it is not
  // the render command either.
  const std::pair<const char*, const char*> cases[] = {
      {"LoadObjFile \"x.obj\"", "; did you mean LoadOBJFile?"},
      {"GetMesh3DInf \"groupName\"", "; did you mean GetMesh3DInfo or SetMesh3DInfo?"},
      {"Mesh3D_IsLoadd", "; did you mean Mesh3D_IsLoaded?"},
      {"Render", " (harlune-host --list shows the functions it exports)"},
  };
  for (const auto& c : cases) {
    const std::string script = dir.Write("name.hsc", std::string(c.first) + "\n");
    const HostRun run = RunHost(script);
    EXPECT_EQ(run.status, 2) << c.first;
    // For a name with no argument find returns npos, and substr then takes the whole string.
    const std::string name = std::string(c.first).substr(0, std::string(c.first).find(' '));
    EXPECT_EQ(run.output, script + ":1: the library exports no function " + name + c.second +
                              "\nharlune-host: stopped; the lines after it were not run\n");
  }
}

TEST(HostProgram, DirectoriesAndUnreadableFilesAreErrors) {
  TempDir dir;
  // A path that cannot be read as a script gives status 2, like a malformed script, and the
  // message names the path without a line number.
  HostRun run = RunHost(dir.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output, "harlune-host: cannot read the script " + dir.path() + ": it is a directory\n");
  run = RunHost(dir.Path("none.hsc"));
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output, "harlune-host: cannot read the script " + dir.Path("none.hsc") +
                            ": No such file or directory\n");

  const std::string script = dir.Write("mesh.hsc", "mesh \"" + dir.path() + "\"\nVersion\n");
  run = RunHost(script);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output, script + ":1: cannot read the OBJ file \"" + dir.path() +
                            "\" for the host mesh: it is a directory\n"
                            "harlune-host: stopped; the lines after it were not run\n");

  const std::string locked = dir.Write("locked.hsc", "Version\n");
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  // A superuser can read the file even with mode 0, so the refusal would not come. The return ends
  // the test, so checks placed after it would be skipped for such a user.
  if (access(locked.c_str(), R_OK) == 0) {
    std::printf("note: this user reads files whatever their mode: the unreadable script is not checked\n");
    return;
  }
  run = RunHost(locked);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output, "harlune-host: cannot read the script " + locked + ": Permission denied\n");
}

TEST(HostProgram, AtMostTwentyMalformedLinesAreListed) {
  TempDir dir;
  // 20 is the last count listed in full, 21 leaves one over and needs the singular, and 134 leaves
  // 134 - 20 = 114 and needs the plural.
  for (int bad : {20, 21, 134}) {
    std::string text = "Version\n", expected;
    const std::string script = dir.Path("bad.hsc");
    for (int i = 0; i < bad; ++i) {
      text += "not a script line\n";
      if (i < 20) expected += script + ":" + std::to_string(i + 2) + ": expected the text argument (\"...\" or null) after not, found 'a'\n";
    }
    if (bad == 21) expected += script + ": 1 more malformed line\n";
    if (bad == 134) expected += script + ": 114 more malformed lines\n";
    // The same file is written again in each round. Its path was taken before it existed, because
    // the expected messages need it.
    dir.Write("bad.hsc", text);
    const HostRun run = RunHost(script);
    EXPECT_EQ(run.status, 2) << bad;
    EXPECT_EQ(run.output, expected + "harlune-host: nothing was run\n") << bad;
  }
}

// The help text is what the man page is made from: a name line, the usage,
// the options, then the grammar and the exit status.
TEST(HostProgram, HelpNamesEveryOptionAndCommand) {
  TempDir dir;
  const HostRun run = RunHostWith("--help", dir.Path("err"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output.substr(0, 15), "harlune-host - ");
  // Each search starts where the last match was found, so the parts must appear in this order, and
  // a word that occurs only earlier in the text does not count.
  std::size_t at = 0;
  for (const char* part : {"\nUsage: harlune-host ", "\nOptions:\n", "--library PATH", "--full-output", "--list",
                           "--version", "--help", "\nScript lines:\n", "mesh \"file.obj\"", "mesh VERTICES FACES",
                           "nomesh", "masks", "creases", "echo", "render \"out.psd\" [WIDTH [HEIGHT]] [VIEW] [up z]",
                           "iso", "up z", "\nErrors:\n", "20", "not text", "\nExit status:"}) {
    // A missing part leaves the position as it was, so one gap is reported once and the later
    // parts are still looked for.
    const std::size_t found = run.output.find(part, at);
    EXPECT_NE(found, std::string::npos) << part;
    if (found != std::string::npos) at = found;
  }
  // The view names are searched from the start of the text, so their order and place do not
  // matter.
  for (const char* view : {"front", "back", "left", "right", "top", "bottom"})
    EXPECT_NE(run.output.find(view), std::string::npos) << view;
}

}  // namespace
