// harlune-host: a substitute for Kelvane that loads the plug-in library by
// path, finds its functions by name and calls them with the host's
// seven-argument frame, one call per script line (grammar in host/Script.h).
// It owns a host mesh record, built by the script, that every call gets as
// entry 4 of the host's pointer table (host/Runner.h).
#include <dlfcn.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "harlune/Version.h"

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
    "  or:  harlune-host [--library PATH] --version\n"
    "\n"
    "Loads the Harlune plug-in library and runs a script of calls, one per line,\n"
    "from SCRIPT or from standard input: without SCRIPT when that is a pipe or a\n"
    "file, with - also from a terminal. Prints every call with its result, a\n"
    "negative one followed by what it means for that call, and the text the\n"
    "library wrote into the output buffer.\n"
    "The functions, their keys, results and errors: man 7 harlune.\n"
    "\n"
    "Options:\n"
    "  --library PATH  the library to load (default: libharlune.so beside this\n"
    "                  program, else the installed one)\n"
    "  --full-output   print output texts whole (default: the first 2000 bytes)\n"
    "  --list          print every function with a plain name the library\n"
    "                  exports, marking those the host does not call, and the\n"
    "                  host's seventeen functions it is missing\n"
    "  --version       print the host's version and the library's (its Version)\n"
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
    "  render \"out.psd\" [WIDTH [HEIGHT]] [VIEW] [up z]\n"
    "                                     write a layered PSD picture of the host\n"
    "                                     mesh of the last mesh \"file.obj\" as the\n"
    "                                     library left it, then a legend of the\n"
    "                                     groups' colours: layers, bottom to top,\n"
    "                                     groups (each OBJ group in a colour of\n"
    "                                     its own, borders between groups darker),\n"
    "                                     shaded (multiplied over them), mask (mask\n"
    "                                     bytes as a red tint) and creases (edges\n"
    "                                     with both crease bits set); the merged\n"
    "                                     image, as GIMP composites the layers,\n"
    "                                     shows the group colours shaded, tinted by\n"
    "                                     the mask, with the creases; WIDTH and\n"
    "                                     HEIGHT 1 to 8192 (default 1024, HEIGHT\n"
    "                                     as WIDTH), at most 4096 x 4096 pixels;\n"
    "                                     VIEW front (the default), back, left,\n"
    "                                     right, top, bottom or iso; up z for a\n"
    "                                     model whose z axis points up (default:\n"
    "                                     up y)\n"
    "Escapes in quoted texts: \\\" \\\\ \\n \\t \\r \\xHH.\n"
    "\n"
    "Errors:\n"
    "  Every malformed line is reported as SCRIPT:LINE: what was expected, up to\n"
    "  20, then the number of further malformed lines; then nothing runs. A\n"
    "  script that is not text (a NUL byte, or mostly control bytes, in its\n"
    "  first 4 KiB) is refused in one line. A line that cannot run stops the\n"
    "  script there: a function the library does not export (the closest\n"
    "  exported names are suggested), a mesh file or a script that is a\n"
    "  directory, cannot be read or is not text, a mesh file without a v line,\n"
    "  a render without a host mesh from an OBJ file, a picture that cannot be\n"
    "  written. A call that fails runs on; its result says why.\n"
    "\n"
    "Exit status: 0 when every line ran, 1 for bad options (no script with a\n"
    "terminal on standard input among them) or a library that cannot be loaded,\n"
    "2 for a script error (a malformed line, a line that cannot run, a script\n"
    "that cannot be read).\n";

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
    std::cerr << "harlune-host: cannot read the symbol table of " << HostScript::Printable(libraryPath) << "\n";
    return 1;
  }
  std::cout << HostExports::ListText(libraryPath, exported);
  return 0;
}

// --version, once the library is loaded: its Version beside the host's.
int Versions(void* library, const std::string& libraryPath) {
  using PluginFunction = float (*)(const char*, double, char*, std::int32_t, std::int32_t, std::int32_t, void*);
  const auto version = reinterpret_cast<PluginFunction>(dlsym(library, "Version"));
  if (!version) {
    std::cerr << "harlune-host: the library " << HostScript::Printable(libraryPath) << " exports no function Version\n";
    return 1;
  }
  void* table[8] = {};
  char number[32];
  const auto end = std::to_chars(number, number + sizeof number, version(nullptr, 0.0, nullptr, 0, 0, 0, table)).ptr;
  std::cout << "library " << HostScript::Printable(libraryPath) << ": Version " << std::string(number, end) << "\n";
  return 0;
}

struct Options {
  std::string libraryPath;
  std::string scriptPath;  // empty: standard input
  bool fullOutput = false;
  bool list = false;
  bool version = false;
};

// The options, or the exit status when they end the run (--help, or a
// message and 1).
std::optional<int> ParseOptions(int argc, char** argv, Options& o) {
  using HostScript::Printable;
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
      o.libraryPath = argv[i];
    } else if (arg == "--full-output") {
      o.fullOutput = true;
    } else if (arg == "--list") {
      o.list = true;
    } else if (arg == "--version") {
      o.version = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::cerr << "harlune-host: unknown option " << Printable(arg) << "\n" << kUsage;
      return 1;
    } else if (!o.scriptPath.empty()) {
      std::cerr << "harlune-host: one script only (" << Printable(o.scriptPath) << ", then " << Printable(arg)
                << ")\n";
      return 1;
    } else {
      o.scriptPath = arg;
    }
  }
  const char* alone = o.list ? "--list" : o.version ? "--version" : nullptr;
  if (alone && !o.scriptPath.empty()) {
    std::cerr << "harlune-host: " << alone << " runs no script (" << Printable(o.scriptPath) << ")\n";
    return 1;
  }
  if (o.list && o.version) {
    std::cerr << "harlune-host: --list or --version, not both\n";
    return 1;
  }
  // Nobody types a script at a terminal by accident of leaving it out.
  if (!alone && o.scriptPath.empty() && isatty(STDIN_FILENO)) {
    std::cerr << "harlune-host: no script: name one, or give it on standard input (a pipe, or - to type it)\n"
              << kUsage;
    return 1;
  }
  return std::nullopt;
}

// Reads and parses the script; the exit status when it cannot run (2).
std::optional<int> ReadScript(const std::string& path, std::string& name, HostScript::Script& script) {
  using HostScript::Printable;
  std::string text;
  if (path.empty() || path == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    if (std::cin.bad()) {
      std::cerr << "harlune-host: cannot read the script from standard input\n";
      return 2;
    }
  } else {
    std::ifstream in;
    std::string why;
    if (!HostScript::OpenForReading(path, in, why)) {
      std::cerr << "harlune-host: cannot read the script " << Printable(path) << ": " << why << "\n";
      return 2;
    }
    name = path;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
      std::cerr << "harlune-host: cannot read the script " << Printable(path) << ": reading it failed\n";
      return 2;
    }
  }
  // A binary file would make a screenful of malformed lines of raw bytes.
  const std::string notText = HostScript::NotText(text);
  if (!notText.empty()) {
    std::cerr << "harlune-host: the script " << Printable(name) << " is not text (" << notText
              << "): nothing was run\n";
    return 2;
  }
  std::istringstream lines(text);
  script = HostScript::Parse(lines);
  if (script.errors.empty()) return std::nullopt;
  for (std::size_t i = 0; i < script.errors.size() && i < kShownParseErrors; ++i)
    std::cerr << Printable(name) << ":" << script.errors[i].line << ": " << script.errors[i].message << "\n";
  if (script.errors.size() > kShownParseErrors) {
    const std::size_t more = script.errors.size() - kShownParseErrors;
    std::cerr << Printable(name) << ": " << more << " more malformed " << (more == 1 ? "line" : "lines") << "\n";
  }
  std::cerr << "harlune-host: nothing was run\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const std::optional<int> status = ParseOptions(argc, argv, options)) return *status;
  if (options.version) std::cout << "harlune-host " HARLUNE_VERSION_STRING "\n";

  HostScript::Script script;
  std::string scriptName = "<stdin>";
  if (!options.list && !options.version) {
    if (const std::optional<int> status = ReadScript(options.scriptPath, scriptName, script)) return *status;
  }

  std::string libraryPath = options.libraryPath.empty() ? DefaultLibraryPath() : options.libraryPath;
  // A bare file name would make dlopen search the system's library paths.
  if (libraryPath.find('/') == std::string::npos) libraryPath = "./" + libraryPath;
  void* library = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::cerr << "harlune-host: cannot load " << HostScript::Printable(libraryPath) << ": "
              << HostScript::Printable(dlerror()) << "\n";
    return 1;
  }
  if (options.list) return List(libraryPath);
  if (options.version) return Versions(library, libraryPath);

  // The library stays loaded to the end, as in the host.
  HostScript::Runner runner(library, libraryPath, scriptName, options.fullOutput);
  return runner.Run(script.statements) ? 0 : 2;
}
