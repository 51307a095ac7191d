#pragma once
// Runs a parsed script in the substitute host: calls the library's functions
// with the host's seven-argument frame and carries out the host commands on
// the host mesh record it owns.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/Explain.h"
#include "host/HostMesh.h"
#include "host/OBJShape.h"
#include "host/Script.h"

namespace HostScript {

// The output buffer handed to every call. The library copies texts whole and
// is never told the capacity, so it is large. It is kept filled with a
// sentinel byte that is not NUL: a NUL in it after a call means the library
// wrote a text there.
class OutputBuffer {
 public:
  static constexpr std::size_t kCapacity = 16u << 20;
  static constexpr char kSentinel = '\xA5';

  OutputBuffer();
  char* data() { return bytes_.get(); }
  // The text written by the last call, if any; the buffer is then restored.
  bool TakeText(std::string& text);

 private:
  std::unique_ptr<char[]> bytes_;
};

class Runner {
 public:
  // library: a handle from dlopen, kept open by the caller; libraryPath the
  // file it was loaded from (for the names it exports).
  Runner(void* library, std::string libraryPath, std::string scriptName, bool fullOutput);

  // Runs the statements in order; false (after a message on standard error)
  // at the first one that cannot run.
  bool Run(const std::vector<Statement>& statements);

 private:
  bool Fail(const Statement& s, const std::string& message);
  void* HostTable();
  bool RunOne(const Statement& s);
  bool Call(const Statement& s);
  std::string NotExported(const std::string& name);
  std::uint32_t ModelCount(const char* key);
  CallFacts FactsAfter(const Statement& s, float result, bool wroteOutput);
  bool MeshFromFile(const Statement& s);
  bool MakeMesh(const Statement& s, std::uint32_t vertices, std::uint32_t faces, const std::string& source);
  bool Render(const Statement& s);
  void PrintRecordBytes(const char* what, std::size_t meshOffset, std::size_t byte, bool hex, const char* unit);

  void* library_;
  std::string libraryPath_;
  std::string scriptName_;
  bool fullOutput_;
  bool keepShapes_ = false;  // a render follows: mesh "file.obj" keeps the file's shape
  OutputBuffer output_;
  std::unique_ptr<HostMesh> mesh_;
  std::unique_ptr<OBJShape> shape_;  // the shape of the host mesh's OBJ file, when kept
  void* noMeshTable_[8] = {};
};

}  // namespace HostScript
