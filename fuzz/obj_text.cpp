// Fuzz target: the OBJ text parser. The input is the whole OBJ file. It is
// read in both modes, once from memory, once from a file holding the same
// bytes and once by the parallel reader on three threads in chunks of 16
// bytes; all must give the same result, model and message, and the model
// must hold together. Reads of the positions alone (one pass and parallel)
// must give the same result, message and positions and store nothing else. A read that succeeds in strict mode met no problem, so
// the lenient read of it must give the same model.
//
// A "mtllib" line names a library beside the file, in the scratch folder
// (where there is none): names that climb out of it ("../") are refused.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "obj/OBJModel.h"
#include "obj/OBJReadText.h"

using WavefrontOBJ::OBJModel;

namespace {

// Reads the file at path into fromFile and the same bytes from memory into
// a second model; both must agree. Returns the read's result.
bool ReadBoth(std::string_view input, const std::string& path, bool strict, OBJModel& fromFile) {
  const char* const what = strict ? "strict read: memory and file" : "lenient read: memory and file";
  OBJModel fromMemory(true);
  const bool memoryOk = WavefrontOBJ::ReadOBJText(fromMemory, input.data(), input.size(), path, strict);
  const bool fileOk = fromFile.read(path, strict);
  FUZZ_CHECK(memoryOk == fileOk, what);
  Fuzz::CheckSame(fromMemory, fromFile, what);
  const char* const parallelWhat = strict ? "strict read: one pass and parallel" : "lenient read: one pass and parallel";
  OBJModel parallel(true);
  const bool parallelOk = WavefrontOBJ::ReadOBJTextParallel(parallel, input.data(), input.size(), path, strict, 3, 16);
  FUZZ_CHECK(parallelOk == memoryOk, parallelWhat);
  Fuzz::CheckSame(fromMemory, parallel, parallelWhat);
  // Reading the positions alone (vertex replacement), in one pass and on threads.
  const char* const positionsWhat = strict ? "strict read: positions only" : "lenient read: positions only";
  OBJModel positions(true);
  FUZZ_CHECK(WavefrontOBJ::ReadOBJText(positions, input.data(), input.size(), path, strict,
                                       WavefrontOBJ::OBJReadScope::PositionsOnly) == memoryOk,
             positionsWhat);
  Fuzz::CheckPositionsOf(positions, fromMemory, positionsWhat);
  const char* const parallelPositionsWhat =
      strict ? "strict read: positions only, parallel" : "lenient read: positions only, parallel";
  OBJModel parallelPositions(true);
  FUZZ_CHECK(WavefrontOBJ::ReadOBJTextParallel(parallelPositions, input.data(), input.size(), path, strict, 3, 16,
                                               WavefrontOBJ::OBJReadScope::PositionsOnly) == memoryOk,
             parallelPositionsWhat);
  Fuzz::CheckPositionsOf(parallelPositions, fromMemory, parallelPositionsWhat);
  Fuzz::CheckConsistent(fromFile);
  return fileOk;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.find("../") != std::string_view::npos) return -1;

  Fuzz::InScratch here;
  const std::string path = Fuzz::ScratchPath("m.obj");
  Fuzz::WriteFile(path, input);

  OBJModel lenient(true);
  const bool lenientOk = ReadBoth(input, path, false, lenient);
  OBJModel strict(true);
  if (ReadBoth(input, path, true, strict)) {
    FUZZ_CHECK(lenientOk, "a strict read succeeded where the lenient one failed");
    Fuzz::CheckSame(strict, lenient, "strict and lenient reads");
  }
  return 0;
}
