// A file replaced by rename while the OBJ reader reads it (as an editor
// saves): the read goes on with the file it opened, through every pass (the
// threads' reads, the one-pass reader after them, the material library),
// so the model is that file's, never a mix of the two.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "obj/OBJModel.h"
#include "obj/OBJReadText.h"
#include "plugin/Harlune.h"
#include "tests/fault/CutFile.h"
#include "tests/unit/HostConditions.h"
#include "tests/unit/OBJModelCompare.h"
#include "tests/unit/OBJTestFiles.h"

namespace {

using namespace WavefrontOBJ;

// 5.6 MB, large enough for the threads, of positions (x, y, z) and faces.
std::string Text(const char* position, const char* tail = "") {
  std::string text;
  for (int i = 0; i < 300000; ++i) text += position;
  for (int i = 0; i < 400000; ++i) text += "f 1 2 3\n";
  return text + tail;
}

using Threads = TestSupport::ThreadsSetting;

TEST(OBJReaderReplacedFile, TheModelIsTheFileThatWasOpened) {
  OBJTest::ScratchDir dir;
  const struct {
    const char* name;
    const char* threads;
    const char* tail;  // a problem line hands the threads' read to the one-pass reader
    std::uint64_t at;  // the rename comes before the first read from here on
  } cases[] = {
      {"threads", "4", "", 0},
      {"threads, then the one-pass reader", "4", "l 1 2\n", 0},
      {"one thread, amid the read", "1", "", std::uint64_t(1) << 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Threads threads(c.threads);
    const std::string text = Text("v 1 2 3\n", c.tail);
    const std::string path = dir.Write("m.obj", text);
    const std::string other = dir.Write("saved.obj", Text("v 7 8 9\n"));
    OBJModel opened(true);
    const bool openedOk = ReadOBJText(opened, text.data(), text.size(), path, false);
    OBJModel model(true);
    FaultTest::ReplaceBeforeRead(path, c.at, other);
    const bool ok = model.read(path, false);
    ASSERT_TRUE(FaultTest::StopCutting());
    EXPECT_EQ(ok, openedOk);
    OBJTest::ExpectSameModel(model, opened);
  }
}

TEST(OBJReaderReplacedFile, ReplacementTakesThePositionsOfTheFileItOpened) {
  OBJTest::ScratchDir dir;
  const Threads threads("4");
  std::string output(4096, '\0');
  const std::string loaded = dir.Write("m.obj", Text("v 1 2 3\n"));
  ASSERT_EQ(LoadOBJFile(loaded.c_str(), 0, output.data(), 0, 0, 0, nullptr), 1.0f);
  const std::string second = dir.Write("second.obj", Text("v 4 5 6\n"));
  const std::string other = dir.Write("saved.obj", Text("v 7 8 9\n"));
  FaultTest::ReplaceBeforeRead(second, 0, other);
  EXPECT_EQ(ReplaceOBJVertices(second.c_str(), 0, output.data(), 0, 0, 0, nullptr), 0.0f);
  ASSERT_TRUE(FaultTest::StopCutting());
  EXPECT_EQ((*gOBJModel->_vertices)[0].x, 4.0f);
  EXPECT_EQ((*gOBJModel->_vertices)[299999].z, 6.0f);
  FreeOBJModel(nullptr, 0, nullptr, 0, 0, 0, nullptr);
}

// The library is read 64 KiB at a time: replaced before its second read,
// its materials are still the first file's, all of them.
TEST(OBJReaderReplacedFile, MaterialLibraryIsTheFileThatWasOpened) {
  OBJTest::ScratchDir dir;
  std::string library, saved;
  for (int i = 0; i < 5000; ++i) {
    library += "newmtl m" + std::to_string(i) + "\nKd 1 0 0\n";
    saved += "newmtl n" + std::to_string(i) + "\nKd 0 1 0\n";
  }
  const std::string path = dir.Write("lib.mtl", library);
  const std::string other = dir.Write("saved.mtl", saved);
  OBJModel model(true);
  std::vector<OBJMaterial*> materials;
  FaultTest::ReplaceBeforeRead(path, 1, other);
  EXPECT_TRUE(model.readMaterialFile(path, materials, false));
  ASSERT_TRUE(FaultTest::StopCutting());
  EXPECT_EQ(model._message, "");
  ASSERT_EQ(materials.size(), 5000u);
  EXPECT_EQ(materials.front()->_name, "m0");
  EXPECT_EQ(materials.back()->_name, "m4999");
  for (OBJMaterial* m : materials) delete m;
}

}  // namespace
