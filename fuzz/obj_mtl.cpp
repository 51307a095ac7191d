// Fuzz target: the OBJ reader with its material library. The input holds
// the OBJ text, then a line "--- lib.mtl ---", then the text of the library
// file "lib.mtl" beside it (without that line there is no library file). The
// OBJ text is read in both modes from memory, from its file and by the
// parallel reader, which must agree as in obj_text; the library text is read on its own, from memory and
// from its file, which must give the same materials and message.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "obj/OBJModel.h"
#include "obj/OBJReadText.h"

using WavefrontOBJ::OBJMaterial;
using WavefrontOBJ::OBJModel;

namespace {

struct Materials {
  std::vector<OBJMaterial*> list;
  ~Materials() {
    for (OBJMaterial* m : list) delete m;
  }
};

void ReadOBJBoth(std::string_view text, const std::string& path, bool strict) {
  const char* const what = strict ? "strict read: memory and file" : "lenient read: memory and file";
  const Fuzz::ExactCopy exact(text);
  OBJModel fromMemory(true);
  const bool memoryOk = WavefrontOBJ::ReadOBJText(fromMemory, exact.data(), exact.size(), path, strict);
  OBJModel fromFile(true);
  const bool fileOk = fromFile.read(path, strict);
  FUZZ_CHECK(memoryOk == fileOk, what);
  Fuzz::CheckSame(fromMemory, fromFile, what);
  Fuzz::CheckConsistent(fromFile);
  // The parallel reader loads the library in its replay of the sparse lines.
  const char* const parallelWhat = strict ? "strict read: one pass and parallel" : "lenient read: one pass and parallel";
  OBJModel parallel(true);
  const bool parallelOk = WavefrontOBJ::ReadOBJTextParallel(parallel, exact.data(), exact.size(), path, strict, 3, 16);
  FUZZ_CHECK(parallelOk == memoryOk, parallelWhat);
  Fuzz::CheckSame(fromMemory, parallel, parallelWhat);
}

void ReadMTLBoth(std::string_view text, const std::string& path, bool strict) {
  const char* const what = strict ? "strict library read: memory and file" : "lenient library read: memory and file";
  const Fuzz::ExactCopy exact(text);
  OBJModel forMemory(true);
  Materials fromMemory;
  const bool memoryOk =
      WavefrontOBJ::ReadMaterialText(forMemory, exact.data(), exact.size(), path, fromMemory.list, strict);
  OBJModel forFile(true);
  Materials fromFile;
  const bool fileOk = forFile.readMaterialFile(path, fromFile.list, strict);
  FUZZ_CHECK(memoryOk == fileOk, what);
  FUZZ_CHECK(forMemory._message == forFile._message,
             std::string(what) + ": messages\n[" + forMemory._message + "]\n[" + forFile._message + "]");
  Fuzz::CheckSameMaterials(fromMemory.list, fromFile.list, what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.find("../") != std::string_view::npos) return -1;
  const Fuzz::Split parts = Fuzz::SplitAt(input, "--- lib.mtl ---");

  Fuzz::InScratch here;
  const std::string objPath = Fuzz::ScratchPath("m.obj");
  const std::string mtlPath = Fuzz::ScratchPath("lib.mtl");
  Fuzz::WriteFile(objPath, parts.before);
  if (parts.found) {
    Fuzz::WriteFile(mtlPath, parts.after);
  } else {
    Fuzz::RemoveFile(mtlPath);
  }

  for (const bool strict : {false, true}) {
    ReadOBJBoth(parts.before, objPath, strict);
    if (parts.found) ReadMTLBoth(parts.after, mtlPath, strict);
  }
  return 0;
}
