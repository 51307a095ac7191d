// The threaded read and replacement when thread starts are refused: they
// finish on the threads that started, down to the calling thread alone,
// with the one-thread model, message and result.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "obj/OBJModel.h"
#include "obj/OBJReadText.h"
#include "plugin/Harlune.h"
#include "tests/fault/ThreadStarts.h"
#include "tests/unit/HostConditions.h"
#include "tests/unit/OBJModelCompare.h"
#include "tests/unit/OBJTestFiles.h"

namespace {

using namespace WavefrontOBJ;

using Threads = TestSupport::ThreadsSetting;

// About 5 MB, large enough for the threads: a grid of side x side quads
// with texture coordinates and normals, in bands of groups, smoothing ids
// and materials; z of every position plus shift.
std::string Grid(int side, int shift) {
  std::string text = "mtllib lib.mtl\n";
  for (int y = 0; y <= side; ++y) {
    for (int x = 0; x <= side; ++x) {
      text += "v " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(shift) + "\n";
    }
  }
  text += "vt 0 0\nvt 1 0\nvt 1 1\nvn 0 0 1\n";
  for (int y = 0; y < side; ++y) {
    if (y % 37 == 0) {
      text += "g band" + std::to_string(y % 5) + " all\ns " + std::to_string(y % 7) + "\nusemtl " +
              (y % 2 ? "red" : "blue") + "\n";
    }
    for (int x = 0; x < side; ++x) {
      const int a = y * (side + 1) + x + 1;
      text += "f " + std::to_string(a) + "/1/1 " + std::to_string(a + 1) + "/2/1 " + std::to_string(a + side + 2) +
              "/3/1 " + std::to_string(a + side + 1) + "/1/1\n";
    }
  }
  return text;
}

class OBJReaderThreadStarts : public ::testing::Test {
 protected:
  OBJReaderThreadStarts() { _dir.Write("lib.mtl", "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n"); }
  OBJTest::ScratchDir _dir;
};

TEST_F(OBJReaderThreadStarts, ALoadEndsAsOnOneThread) {
  const std::string grid = Grid(300, 0);
  for (const std::string& text : {grid, grid + "l 1 2\n"}) {  // the second goes to the one-pass reader
    const std::string path = _dir.Write("m.obj", text);
    OBJModel one(true);
    bool oneOk = false;
    {
      const Threads threads("1");
      oneOk = one.read(path, false);
    }
    for (unsigned allowed : {0u, 1u, 3u}) {
      SCOPED_TRACE("starts allowed: " + std::to_string(allowed));
      const Threads threads("8");
      const FaultTest::ThreadStartsRefused refused(allowed);
      OBJModel model(true);
      EXPECT_EQ(model.read(path, false), oneOk);
      OBJTest::ExpectSameModel(model, one);
      // In memory, in windows of about a fifth of the text.
      OBJModel windows(true);
      EXPECT_EQ(ReadOBJTextParallel(windows, text.data(), text.size(), path, false, 8, 4096, OBJReadScope::Whole,
                                    LargeBlocks::PagePlan::Chosen, text.size() / 5),
                oneOk);
      OBJTest::ExpectSameModel(windows, one);
      EXPECT_GE(FaultTest::RefusedThreadStarts(), 1u);
    }
  }
}

// A replacement's result and positions on one thread, on many and with
// starts refused, for second files that replace, that stop the read (a
// face past the positions, a face before them), that read with a sentence
// (which the replacement does not pass on) and that have other counts.
TEST_F(OBJReaderThreadStarts, AReplacementEndsAsOnOneThread) {
  std::string output(4096, '\0');
  const std::string loaded = _dir.Write("m.obj", Grid(300, 0));
  const std::string moved = Grid(300, 5);
  const std::size_t last = moved.rfind("\nv ") + 1;
  const struct {
    const char* name;
    std::string text;
    float result;
  } cases[] = {
      {"replaced", moved, 0.0f},
      {"a face past the positions", moved + "f 1 2 999999\n", -2.0f},
      {"a face before its positions", "f 1 2 3\n" + moved, -2.0f},
      {"a bad line", moved.substr(0, last) + "l 1 2\n" + moved.substr(last), 0.0f},
      {"fewer positions", Grid(299, 5), -3.0f},
      {"a position more", moved + "v 1 1 1\n", -3.0f},
  };
  const struct {
    const char* threads;
    int allowed;  // thread starts before the refusals, or -1 for none refused
  } runs[] = {{"1", -1}, {"8", -1}, {"8", 0}, {"8", 1}, {"8", 3}};
  for (const auto& c : cases) {
    const std::string second = _dir.Write("second.obj", c.text);
    for (const auto& run : runs) {
      SCOPED_TRACE(std::string(c.name) + ", " + run.threads + " threads, starts allowed: " +
                   std::to_string(run.allowed));
      const Threads threads(run.threads);
      ASSERT_EQ(LoadOBJFile(loaded.c_str(), 0, output.data(), 0, 0, 0, nullptr), 6.0f);
      {
        std::unique_ptr<FaultTest::ThreadStartsRefused> refused;
        if (run.allowed >= 0) refused = std::make_unique<FaultTest::ThreadStartsRefused>(run.allowed);
        EXPECT_EQ(ReplaceOBJVertices(second.c_str(), 0, output.data(), 0, 0, 0, nullptr), c.result);
        if (refused) {
          EXPECT_GE(FaultTest::RefusedThreadStarts(), 1u);
        }
      }
      OBJModel one(true);
      {
        const Threads oneThread("1");
        ReadOBJFile(one, c.result == 0.0f ? second : loaded, false, OBJReadScope::PositionsOnly);
      }
      OBJTest::ExpectSameVectors(*gOBJModel->_vertices, *one._vertices, "position");
      FreeOBJModel(nullptr, 0, nullptr, 0, 0, 0, nullptr);
    }
  }
}

}  // namespace
