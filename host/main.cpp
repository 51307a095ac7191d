// harlune-host: a substitute for Kelvane that loads the plug-in library by
// path, finds its functions by name and calls them with the host's
// seven-argument frame, one call per script line (grammar in host/Script.h).
// It owns a host mesh record, built by the script, that every call gets as
// entry 4 of the host's pointer table.
#include <dlfcn.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/HostMesh.h"
#include "host/OBJCounts.h"
#include "host/Script.h"

namespace {

using HostScript::Statement;

using PluginFunction = float (*)(const char*, double, char*, std::int32_t, std::int32_t, std::int32_t, void*);

const char kUsage[] =
    "usage: harlune-host [--library PATH] [--full-output] [SCRIPT]\n"
    "\n"
    "Loads the Harlune plug-in library and runs a script of calls, one per line,\n"
    "from SCRIPT or, without it (or with -), from standard input. Prints every\n"
    "call with its result and the text the library wrote into the output buffer.\n"
    "\n"
    "  --library PATH  the library to load (default: libharlune.so beside this program, else the installed one)\n"
    "  --full-output   print output texts whole (default: the first 2000 bytes)\n"
    "  --help          this text\n"
    "\n"
    "Script lines:\n"
    "  # comment                         blank lines are allowed too\n"
    "  Name [TEXT [VALUE [nobuffer]]]    call Name; TEXT is \"...\" or null (default\n"
    "                                    null), VALUE a number (default 0), nobuffer\n"
    "                                    passes a null output buffer\n"
    "  mesh \"file.obj\" [\"group\" ...]     host mesh: a vertex per v line, a face per f line\n"
    "  mesh VERTICES FACES [\"group\" ...] host mesh of those counts\n"
    "  nomesh                            calls get no host mesh\n"
    "  masks                             print the mask byte of every host vertex\n"
    "  creases                           print the crease bits of every host face (hex)\n"
    "  echo \"text\"                       print the text\n"
    "Escapes in quoted texts: \\\" \\\\ \\n \\t \\r \\xHH.\n"
    "\n"
    "Exit status: 0 when every line ran, 1 for bad options or a library that\n"
    "cannot be loaded, 2 for a script error (nothing runs if a line is malformed).\n";

constexpr std::size_t kShownOutputBytes = 2000;

// The output buffer handed to every call. The library copies texts whole and
// is never told the capacity, so it is large. It is kept filled with a
// sentinel byte that is not NUL: a NUL in it after a call means the library
// wrote a text there.
class OutputBuffer {
 public:
  static constexpr std::size_t kCapacity = 16u << 20;
  static constexpr char kSentinel = '\xA5';

  OutputBuffer() : bytes_(new char[kCapacity]) { std::memset(bytes_.get(), kSentinel, kCapacity); }

  char* data() { return bytes_.get(); }

  // The text written by the last call, if any; the buffer is then restored.
  bool TakeText(std::string& text) {
    const void* end = std::memchr(bytes_.get(), '\0', kCapacity);
    if (!end) return false;
    const std::size_t length = static_cast<const char*>(end) - bytes_.get();
    text.assign(bytes_.get(), length);
    std::memset(bytes_.get(), kSentinel, length + 1);
    return true;
  }

 private:
  std::unique_ptr<char[]> bytes_;
};

std::string FormatFloat(float f) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, f);
  return std::string(text, result.ptr);
}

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

class Runner {
 public:
  Runner(void* library, std::string scriptName, bool fullOutput)
      : library_(library), scriptName_(std::move(scriptName)), fullOutput_(fullOutput) {}

  // Runs the statements in order; false (after a message) at the first one
  // that cannot run.
  bool Run(const std::vector<Statement>& statements) {
    for (const Statement& s : statements) {
      if (!RunOne(s)) return false;
      std::cout.flush();
    }
    return true;
  }

 private:
  bool Fail(const Statement& s, const std::string& message) {
    std::cout.flush();
    std::cerr << scriptName_ << ":" << s.line << ": " << message << "\n"
              << "harlune-host: stopped; the lines after it were not run\n";
    return false;
  }

  void* HostTable() { return mesh_ ? mesh_->Table() : noMeshTable_; }

  bool RunOne(const Statement& s) {
    switch (s.kind) {
      case Statement::Kind::Call: return Call(s);
      case Statement::Kind::MeshFromFile: return MeshFromFile(s);
      case Statement::Kind::MeshOfCounts: return MakeMesh(s, s.vertexCount, s.faceCount, "");
      case Statement::Kind::NoMesh:
        mesh_.reset();
        std::cout << "mesh: none\n";
        return true;
      case Statement::Kind::Masks:
        PrintRecordBytes("masks", AMash3DDXF::kVertexAttributes, AMash3DDXF::kMaskByte, false, "vertices");
        return true;
      case Statement::Kind::Creases:
        PrintRecordBytes("creases", AMash3DDXF::kFaceCreases, AMash3DDXF::kCreaseByte, true, "faces");
        return true;
      case Statement::Kind::Echo: std::cout << *s.text << "\n"; return true;
    }
    return true;
  }

  bool Call(const Statement& s) {
    const auto function = reinterpret_cast<PluginFunction>(dlsym(library_, s.function.c_str()));
    if (!function) return Fail(s, "the library exports no function " + s.function);

    const char* text = s.text ? s.text->c_str() : nullptr;
    char* output = s.outputBuffer ? output_.data() : nullptr;
    const float result = function(text, s.value, output, 0, 0, 0, HostTable());

    std::cout << s.function << "(" << (s.text ? HostScript::Quote(*s.text) : "null") << ", " << s.valueText
              << (s.outputBuffer ? "" : ", nobuffer") << ") = " << FormatFloat(result) << "\n";
    std::string written;
    if (s.outputBuffer && output_.TakeText(written)) {
      std::cout << "    output: ";
      if (fullOutput_ || written.size() <= kShownOutputBytes) {
        std::cout << HostScript::Quote(written) << "\n";
      } else {
        std::cout << HostScript::Quote(std::string_view(written).substr(0, kShownOutputBytes)) << "... ("
                  << written.size() << " bytes in all)\n";
      }
    }
    return true;
  }

  bool MeshFromFile(const Statement& s) {
    std::ifstream in(*s.text, std::ios::binary);
    if (!in) return Fail(s, "cannot read the OBJ file " + HostScript::Quote(*s.text) + " for the host mesh");
    const HostScript::OBJCounts counts = HostScript::CountOBJElements(in);
    if (counts.vertices > HostScript::kMaxMeshElements || counts.faces > HostScript::kMaxMeshElements)
      return Fail(s, "the OBJ file is too large for a host mesh (more than " +
                         std::to_string(HostScript::kMaxMeshElements) + " vertices or faces)");
    return MakeMesh(s, static_cast<std::uint32_t>(counts.vertices), static_cast<std::uint32_t>(counts.faces),
                    " from " + *s.text);
  }

  bool MakeMesh(const Statement& s, std::uint32_t vertices, std::uint32_t faces, const std::string& source) {
    mesh_.reset();
    auto mesh = std::make_unique<HostMesh>();
    mesh->SetArray(AMash3DDXF::kVertexAttributes, vertices, AMash3DDXF::kVertexAttributeSize);
    mesh->SetArray(AMash3DDXF::kFaceCreases, faces, AMash3DDXF::kCreaseRecordSize);
    if (!s.groupNames.empty()) mesh->SetGroupNames(s.groupNames);
    mesh_ = std::move(mesh);
    std::cout << "mesh: " << vertices << " vertices, " << faces << " faces";
    if (!s.groupNames.empty())
      std::cout << ", " << s.groupNames.size() << (s.groupNames.size() == 1 ? " host group" : " host groups");
    std::cout << source << "\n";
    return true;
  }

  // Byte `byte` of every record of the array at meshOffset, 16 to a row,
  // each row led by the 1-based number of its first record.
  void PrintRecordBytes(const char* what, std::size_t meshOffset, std::size_t byte, bool hex, const char* unit) {
    if (!mesh_) {
      std::cout << what << ": no host mesh\n";
      return;
    }
    const std::uint32_t count = mesh_->Count(meshOffset);
    std::cout << what << " of " << count << " " << unit << (hex ? " (hex)" : "") << ":\n";
    for (std::uint32_t i = 0; i < count; ++i) {
      if (i % 16 == 0) {
        if (i) std::cout << "\n";
        char label[16];
        std::snprintf(label, sizeof label, "%8u:", static_cast<unsigned>(i + 1));
        std::cout << label;
      }
      const unsigned value = mesh_->Element(meshOffset, i)[byte];
      char cell[8];
      std::snprintf(cell, sizeof cell, hex ? " %02x" : " %u", value);
      std::cout << cell;
    }
    if (count) std::cout << "\n";
  }

  void* library_;
  std::string scriptName_;
  bool fullOutput_;
  OutputBuffer output_;
  std::unique_ptr<HostMesh> mesh_;
  void* noMeshTable_[8] = {};
};

}  // namespace

int main(int argc, char** argv) {
  std::string libraryPath;
  std::string scriptPath;
  bool fullOutput = false;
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

  HostScript::Script script;
  std::string scriptName = "<stdin>";
  if (scriptPath.empty() || scriptPath == "-") {
    script = HostScript::Parse(std::cin);
  } else {
    std::ifstream in(scriptPath, std::ios::binary);
    if (!in) {
      std::cerr << "harlune-host: cannot read the script " << scriptPath << "\n";
      return 2;
    }
    scriptName = scriptPath;
    script = HostScript::Parse(in);
  }
  if (!script.errors.empty()) {
    for (const HostScript::ParseError& e : script.errors)
      std::cerr << scriptName << ":" << e.line << ": " << e.message << "\n";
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

  // The library stays loaded to the end, as in the host.
  Runner runner(library, scriptName, fullOutput);
  return runner.Run(script.statements) ? 0 : 2;
}
