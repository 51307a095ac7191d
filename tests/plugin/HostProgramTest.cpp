// The substitute host as a program: a script in, the calls and their results
// out, exactly; malformed scripts refused with the line and what was expected.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "tests/plugin/PluginTestSupport.h"

namespace {

// What one run of the host left behind; status is its exit code, or -1 if the pipe could not be
// opened or the process did not exit normally.
struct HostRun {
  int status;
  std::string output;  // standard output, then standard error
};

// Runs the host on a script file through the shell and waits for it to end. Standard error goes to
// a file beside the script and is appended last, so expected texts put errors after all printed
// results whatever their real order. Its path is not quoted in the command, so script must hold no
// blanks or shell characters.
HostRun RunHost(const std::string& script, const std::string& library = HARLUNE_LIBRARY_PATH) {
  const std::string command = std::string("'") + HARLUNE_HOST_PATH + "' --library '" + library + "' '" + script +
                              "' 2>" + script + ".err";
  HostRun run{-1, {}};
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char chunk[4096];
  // The pipe is drained before pclose; closing it early could end the host with SIGPIPE and lose
  // output.
  for (std::size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) run.output.append(chunk, n);
  const int status = pclose(pipe);
  // pclose gives a wait status, not the exit code; -1 lies outside the 0 to 255 an exit can give.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  FILE* err = fopen((script + ".err").c_str(), "r");
  if (err) {
    for (std::size_t n; (n = fread(chunk, 1, sizeof chunk, err)) > 0;) run.output.append(chunk, n);
    fclose(err);
  }
  return run;
}

TEST(HostProgram, PrintsEveryCallItsResultAndWhatTheLibraryWrote) {
  TempDir dir;
  const std::string obj = dir.Write("two.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\ng a\nf 1 2 3\ng b\nf 2 4 3\n");
  // The folder's name holds a real tab, while script and printout both spell it as backslash and
  // t, so this checks reading and writing of the escape.
  const std::string tabbed = dir.Path("tab\tbed");
  ASSERT_EQ(mkdir(tabbed.c_str(), 0700), 0);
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
  EXPECT_EQ(run.status, 0);
  const std::string missing = dir.path() + "/missing.obj";
  // An output line follows only where a buffer was given and written: the second missing load has
  // nobuffer and shows none. Groups count from 1, so 2 names b. The key with a trailing blank
  // yields 0 although 4 vertices are loaded. Masks print 16 to a row under the number of the first
  // vertex, so vertex 17 opens a second row.
  EXPECT_EQ(run.output,
            "start\n"
            "Version(null, 0) = 1.3\n"
            "LoadOBJFile(\"" + missing + "\", 0) = -1\n"
            "    output: \"OBJ file not found: " + missing + "\"\n"
            "LoadOBJFile(\"" + missing + "\", 0, nobuffer) = -1\n"
            "LoadOBJFile(\"" + obj + "\", 0) = 2\n"
            "GetOBJGroupInfo(\"name\", 2) = 0\n"
            "    output: \"b\"\n"
            "GetOBJGroupInfo(\"name\", 2.5, nobuffer) = -2\n"
            "GetOBJGroupInfo(\"vertexCount\", 1e12) = -1\n"
            "GetOBJInfo(\"vertexCount \", -7) = 0\n"
            "OpenFolder(\"" + dir.path() + "/tab\\tbed\", 0) = 0\n"
            "GetFile(null, 0, nobuffer) = -1\n"
            "CloseFolder(null, 0) = 0\n"
            "mesh: 17 vertices, 2 faces, 1 host group\n"
            "masks of 17 vertices:\n"
            "       1: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
            "      17: 0\n"
            "creases of 2 faces (hex):\n"
            "       1: 00 00\n"
            "mesh: 4 vertices, 2 faces, 2 host groups from " + obj + "\n"
            "mesh: none\n"
            "masks: no host mesh\n"
            "FreeOBJModel(null, 0) = 0\n");
}

TEST(HostProgram, MalformedLinesAreAllReportedAndNothingRuns) {
  TempDir dir;
  const std::string script = dir.Write("bad.hsc",
                                       "Version\n"
                                       "GetOBJInfo vertexCount\n"
                                       "FileDelete \"x\" 1 2\n"
                                       "mesh 3\n");
  // Version on the first line is well formed, yet its result is missing below: the whole script is
  // parsed before the first call is made.
  const HostRun run = RunHost(script);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output,
            script + ":2: expected the text argument (\"...\" or null) after GetOBJInfo, found 'vertexCount'\n" +
            script + ":3: expected nobuffer or the end of the line after the value, found '2'\n" +
            script + ":4: expected the face count (a whole number up to 67108864) after the vertex count\n"
            "harlune-host: nothing was run\n");
}

TEST(HostProgram, ALineThatCannotRunStopsTheScript) {
  TempDir dir;
  const std::string script = dir.Write("stop.hsc",
                                       "Version\n"
                                       "NotExported \"x\"\n"
                                       "mesh \"" + dir.path() + "/none.obj\"\n"
                                       "Version\n");
  // An unknown function name passes the parser and shows only when its line runs, so the first
  // Version has printed by then. The run stops there, and the bad mesh line after it goes
  // unreported.
  HostRun run = RunHost(script);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output, "Version(null, 0) = 1.3\n" + script +
                            ":2: the library exports no function NotExported\n"
                            "harlune-host: stopped; the lines after it were not run\n");

  // The mesh failure needs a script of its own, since the one above stops before reaching it.
  const std::string meshScript = dir.Write("mesh.hsc", "mesh \"" + dir.path() + "/none.obj\"\nVersion\n");
  run = RunHost(meshScript);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output, meshScript + ":1: cannot read the OBJ file \"" + dir.path() +
                            "/none.obj\" for the host mesh\n"
                            "harlune-host: stopped; the lines after it were not run\n");

  // A library that cannot be loaded gives 1, apart from the 2 of a script that is malformed or
  // stops.
  run = RunHost(script, dir.Path("no-library.so"));
  EXPECT_EQ(run.status, 1);
}

}  // namespace
