// harlune-host: a substitute for Kelvane that loads the plug-in library by
// path, finds its functions by name and calls them with the host's
// seven-argument frame, one call per script line (grammar in host/Script.h).
// It owns a host mesh record, built by the script, that every call gets as
// entry 4 of the host's pointer table (host/Runner.h).
#include <dlfcn.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "host/Exports.h"
#include "host/InputFile.h"
#include "host/Runner.h"
#include "host/Script.h"

namespace {

// The first line names the program, as help2man reads it; then the usage,
// the options, the grammar and the exit status.
const char kUsage[] =
    "harlune-host - run a script of Harlune plug-in calls as the Kelvane host would\n"
    "\n"
    "Usage: harlune-host [--library PATH] [--full-output] [SCRIPT]\n"
    "  or:  harlune-host [--library PATH] --list\n"
    "\n"
    "Loads the Harlune plug-in library and runs a script of calls, one per line,\n"
    "from SCRIPT or, without it (or with -), from standard input. Prints every\n"
    "call with its result and the text the library wrote into the output buffer.\n"
    "The functions, their keys, results and errors: man 7 harlune.\n"
    "\n"
    "Options:\n"
    "  --library PATH  the library to load (default: libharlune.so beside this\n"
    "                  program, else the installed one)\n"
    "  --full-output   print output texts whole (default: the first 2000 bytes)\n"
    "  --list          print every function with a plain name the library\n"
    "                  exports, marking those the host does not call, and the\n"
    "                  host's seventeen functions it is missing\n"
    "  --help          print this text\n"
    "\n"
    "Script lines:\n"
    "  # comment                          blank lines are allowed too\n"
    "  Name [TEXT [VALUE [nobuffer]]]     call Name; TEXT is \"...\" or null (default\n"
    "                                     null), VALUE a number (default 0),\n"
    "                                     nobuffer passes a null output buffer\n"
    "  mesh \"file.obj\" [\"group\" ...]      host mesh: a vertex per v line, a face\n"
    "                                     per f line\n"
    "  mesh VERTICES FACES [\"group\" ...]  host mesh of those counts\n"
    "  nomesh                             calls get no host mesh\n"
    "  masks                              print the mask byte of every host vertex\n"
    "  creases                            print the crease bits of every host face\n"
    "                                     (hex)\n"
    "  echo \"text\"                        print the text\n"
    "  render \"out.psd\" [WIDTH [HEIGHT]] [VIEW]\n"
    "                                     write a layered PSD picture of the host\n"
    "                                     mesh of the last mesh \"file.obj\" as the\n"
    "                                     library left it: layers shaded, groups\n"
    "                                     (each OBJ group in its palette colour),\n"
    "                                     mask (mask bytes as a red tint) and\n"
    "                                     creases (edges with both crease bits\n"
    "                                     set); WIDTH and HEIGHT 1 to 8192\n"
    "                                     (default 1024, HEIGHT as WIDTH), at most\n"
    "                                     4096 x 4096 pixels; VIEW front (the\n"
    "                                     default), back, left, right, top, bottom\n"
    "                                     or iso\n"
    "Escapes in quoted texts: \\\" \\\\ \\n \\t \\r \\xHH.\n"
    "\n"
    "Errors:\n"
    "  Every malformed line is reported as SCRIPT:LINE: what was expected, up to\n"
    "  20, then the number of further malformed lines; then nothing runs. A line\n"
    "  that cannot run stops the script there: a function the library does not\n"
    "  export (the closest exported names are suggested), a mesh file or a\n"
    "  script that is a directory or cannot be read, a render without a host\n"
    "  mesh from an OBJ file, a picture that cannot be written.\n"
    "\n"
    "Exit status: 0 when every line ran, 1 for bad options or a library that\n"
    "cannot be loaded, 2 for a script error (a malformed line, a line that\n"
    "cannot run, a script that cannot be read).\n";

// Malformed lines reported one by one; the rest are counted.
constexpr std::size_t kShownParseErrors = 20;

// The program's own directory, found through /proc.
std::string ExecutableDirectory() {
  std::vector<char> path(4096);
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0) return {};
  std::string text(path.data(), static_cast<std::size_t>(n));
  const std::size_t slash = text.rfind('/');
  return slash == std::string::npos ? std::string() : text.substr(0, slash);
}

// Beside the program (the build tree), then the installed library by its
// path from the bin folder (an installed host), then the library of the build that made it.
std::string DefaultLibraryPath() {
  const std::string directory = ExecutableDirectory();
  const std::string beside = directory + "/libharlune.so";
  if (access(beside.c_str(), F_OK) == 0) return beside;
#ifdef HARLUNE_INSTALLED_LIBRARY
  const std::string installed = directory + "/" HARLUNE_INSTALLED_LIBRARY;
  if (access(installed.c_str(), F_OK) == 0) return installed;
#endif
#ifdef HARLUNE_DEFAULT_LIBRARY
  return HARLUNE_DEFAULT_LIBRARY;
#else
  return beside;
#endif
}

// --list: 0, or 1 when the library file's symbol table cannot be read.
int List(const std::string& libraryPath) {
  std::ifstream in(libraryPath, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::vector<std::string> exported;
  if (!HostExports::ExportedFunctions(bytes.str(), exported)) {
    std::cerr << "harlune-host: cannot read the symbol table of " << libraryPath << "\n";
    return 1;
  }
  std::cout << HostExports::ListText(libraryPath, exported);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string libraryPath;
  std::string scriptPath;
  bool fullOutput = false;
  bool list = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--library") {
      if (++i == argc) {
        std::cerr << "harlune-host: --library needs a path\n" << kUsage;
        return 1;
      }
      libraryPath = argv[i];
    } else if (arg == "--full-output") {
      fullOutput = true;
    } else if (arg == "--list") {
      list = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::cerr << "harlune-host: unknown option " << arg << "\n" << kUsage;
      return 1;
    } else if (!scriptPath.empty()) {
      std::cerr << "harlune-host: one script only (" << scriptPath << ", then " << arg << ")\n";
      return 1;
    } else {
      scriptPath = arg;
    }
  }
  if (list && !scriptPath.empty()) {
    std::cerr << "harlune-host: --list runs no script (" << scriptPath << ")\n";
    return 1;
  }

  HostScript::Script script;
  std::string scriptName = "<stdin>";
  if (!list && (scriptPath.empty() || scriptPath == "-")) {
    script = HostScript::Parse(std::cin);
  } else if (!list) {
    std::ifstream in;
    std::string why;
    if (!HostScript::OpenForReading(scriptPath, in, why)) {
      std::cerr << "harlune-host: cannot read the script " << scriptPath << ": " << why << "\n";
      return 2;
    }
    scriptName = scriptPath;
    script = HostScript::Parse(in);
    if (in.bad()) {
      std::cerr << "harlune-host: cannot read the script " << scriptPath << ": reading it failed\n";
      return 2;
    }
  }
  if (!script.errors.empty()) {
    for (std::size_t i = 0; i < script.errors.size() && i < kShownParseErrors; ++i)
      std::cerr << scriptName << ":" << script.errors[i].line << ": " << script.errors[i].message << "\n";
    if (script.errors.size() > kShownParseErrors) {
      const std::size_t more = script.errors.size() - kShownParseErrors;
      std::cerr << scriptName << ": " << more << " more malformed " << (more == 1 ? "line" : "lines") << "\n";
    }
    std::cerr << "harlune-host: nothing was run\n";
    return 2;
  }

  if (libraryPath.empty()) libraryPath = DefaultLibraryPath();
  // A bare file name would make dlopen search the system's library paths.
  if (libraryPath.find('/') == std::string::npos) libraryPath = "./" + libraryPath;
  void* library = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::cerr << "harlune-host: cannot load " << libraryPath << ": " << dlerror() << "\n";
    return 1;
  }
  if (list) return List(libraryPath);

  // The library stays loaded to the end, as in the host.
  HostScript::Runner runner(library, libraryPath, scriptName, fullOutput);
  return runner.Run(script.statements) ? 0 : 2;
}
