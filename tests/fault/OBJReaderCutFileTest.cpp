// A file cut short by another process while the OBJ reader reads it: the
// read fails with a read error at the line the cut falls in, on one thread
// and on several, through OBJModel::read, LoadOBJFile and
// ReplaceOBJVertices, instead of loading the part that was read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "obj/OBJModel.h"
#include "plugin/Harlune.h"
#include "tests/fault/CutFile.h"
#include "tests/unit/HostConditions.h"
#include "tests/unit/OBJTestFiles.h"

namespace {

using namespace WavefrontOBJ;

constexpr std::uint32_t kPositions = 300000;
constexpr std::uint32_t kFaces = 400000;

// 5.6 MB: positions up to byte 2,400,000, faces after them; large enough
// for the threads.
std::string Text() {
  std::string text;
  text.reserve((kPositions + kFaces) * 8);
  for (std::uint32_t i = 0; i < kPositions; ++i) text += "v 1 2 3\n";
  for (std::uint32_t i = 0; i < kFaces; ++i) text += "f 1 2 3\n";
  return text;
}

using Threads = TestSupport::ThreadsSetting;

struct Cut {
  const char* name;
  const char* threads;
  std::uint64_t at;    // the cut comes before the first read from here on
  std::uint64_t size;  // the file's size after it
};

// One thread reads 4 MiB at a time: cut before the second read, amid the
// faces. The threads read the whole file first: cut before their first
// read, amid the positions.
const Cut kCuts[] = {
    {"one thread", "1", std::uint64_t(1) << 20, 4500003},
    {"four threads", "4", 0, 1000005},
};

// The line the cut falls in, and the records of the whole lines before it.
struct Stop {
  std::uint32_t line, positions, faces;
};

Stop StopOf(const std::string& text, std::uint64_t size) {
  const auto lines = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size), '\n');
  const std::uint32_t whole = static_cast<std::uint32_t>(lines);
  return {whole + 1, std::min(whole, kPositions), whole > kPositions ? whole - kPositions : 0};
}

TEST(OBJReaderCutFile, ModelReadFailsAtTheLineOfTheCut) {
  OBJTest::ScratchDir dir;
  const std::string text = Text();
  for (const Cut& c : kCuts) {
    SCOPED_TRACE(c.name);
    const Threads threads(c.threads);
    const std::string path = dir.Write("m.obj", text);
    const Stop stop = StopOf(text, c.size);
    OBJModel model(true);
    FaultTest::CutBeforeRead(path, c.at, c.size);
    const bool ok = model.read(path, false);
    ASSERT_TRUE(FaultTest::StopCutting());
    EXPECT_FALSE(ok);
    EXPECT_EQ(model._message, "Read error at line " + std::to_string(stop.line) + " in " + path + "\n");
    EXPECT_EQ(model.vertexCount(), stop.positions);
    EXPECT_EQ(model.faceCount(), stop.faces);
    OBJTest::ExpectConsistent(model);
  }
}

TEST(OBJReaderCutFile, PlugInLoadAndReplaceFail) {
  OBJTest::ScratchDir dir;
  const std::string text = Text();
  std::string output(4096, '\0');
  for (const Cut& c : kCuts) {
    SCOPED_TRACE(c.name);
    const Threads threads(c.threads);
    const std::string path = dir.Write("m.obj", text);
    const std::string sentence =
        "Read error at line " + std::to_string(StopOf(text, c.size).line) + " in " + path + "\n";
    FaultTest::CutBeforeRead(path, c.at, c.size);
    EXPECT_EQ(LoadOBJFile(path.c_str(), 0, output.data(), 0, 0, 0, nullptr), -1.0f);
    ASSERT_TRUE(FaultTest::StopCutting());
    EXPECT_EQ(std::string(output.c_str()), sentence);

    // A whole model, then positions from a second file cut while read.
    const std::string whole = dir.Write("m.obj", text);
    ASSERT_EQ(LoadOBJFile(whole.c_str(), 0, output.data(), 0, 0, 0, nullptr), 1.0f);
    std::string moved = text;
    moved.replace(0, 8, "v 7 8 9\n");
    const std::string second = dir.Write("second.obj", moved);
    FaultTest::CutBeforeRead(second, c.at, c.size);
    EXPECT_EQ(ReplaceOBJVertices(second.c_str(), 0, output.data(), 0, 0, 0, nullptr), -2.0f);
    ASSERT_TRUE(FaultTest::StopCutting());
    EXPECT_EQ((*gOBJModel->_vertices)[0].x, 1.0f);
    FreeOBJModel(nullptr, 0, nullptr, 0, 0, 0, nullptr);
  }
}

// The material library is read through the same lines, 64 KiB at a time:
// cut before its second read, it fails as a library that cannot be read,
// keeping the materials of the whole lines before the cut.
TEST(OBJReaderCutFile, MaterialLibraryFailsAtTheLineOfTheCut) {
  OBJTest::ScratchDir dir;
  std::string library;
  for (int i = 0; i < 5000; ++i) library += "newmtl m" + std::to_string(i) + "\nKd 1 0 0\n";
  const std::string path = dir.Write("lib.mtl", library);
  constexpr std::uint64_t kSize = 70001;
  const auto lines = std::count(library.begin(), library.begin() + kSize, '\n');
  OBJModel model(true);
  std::vector<OBJMaterial*> materials;
  FaultTest::CutBeforeRead(path, 1, kSize);
  EXPECT_FALSE(model.readMaterialFile(path, materials, false));
  ASSERT_TRUE(FaultTest::StopCutting());
  EXPECT_EQ(model._message, "Read error at line " + std::to_string(lines + 1) + " in " + path + "\n");
  EXPECT_EQ(materials.size(), static_cast<std::size_t>((lines + 1) / 2));
  for (OBJMaterial* m : materials) delete m;
}

}  // namespace
