// Loads that fail: each returns -1, copies the reader's message into the
// output buffer when one is given, and leaves no model loaded, whatever was
// loaded before.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/plugin/PluginTestSupport.h"

namespace {

class LoadFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    Call("FreeOBJModel");
    // A model to lose: every failed load unloads the previous one.
    const std::string good = dir_.Write("good.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\ng a\nf 1 2 3\n");
    ASSERT_EQ(Call("LoadOBJFile", good.c_str()), 1.0f);
  }
  void TearDown() override { Call("FreeOBJModel"); }

  // Loads path with and without an output buffer; returns the message.
  std::string FailingLoad(const std::string& path) {
    EXPECT_EQ(Call("LoadOBJFile", path.c_str()), -1.0f) << path;
    OutputBuffer out(16 << 20);
    EXPECT_EQ(Call("LoadOBJFile", path.c_str(), 0.0, out.data()), -1.0f) << path;
    EXPECT_TRUE(out.Written()) << path;
    EXPECT_EQ(*PluginLibrary::Get().Data<void*>("gOBJModel"), nullptr) << path;
    EXPECT_EQ(Call("GetOBJInfo", "vertexCount"), 0.0f) << path;
    return out.Text();
  }

  TempDir dir_;
};

TEST_F(LoadFailure, MissingFile) {
  const std::string path = dir_.Path("missing.obj");
  EXPECT_EQ(FailingLoad(path), "OBJ file not found: " + path);
}

TEST_F(LoadFailure, FolderGivenAsFile) {
  EXPECT_EQ(FailingLoad(dir_.path()), "OBJ file not found: " + dir_.path());
}

TEST_F(LoadFailure, FaceOnAVertexNotYetRead) {
  const std::string path = dir_.Write("bad.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 5\n");
  EXPECT_EQ(FailingLoad(path), "Vertex not found at (f 1 2 5) in " + path + "\n");
}

TEST_F(LoadFailure, EarlierProblemsComeWithTheFailure) {
  // The unknown line is skipped with a sentence (no line feed), then the
  // zero index stops the read.
  const std::string path = dir_.Write("two.obj", "v 0 0 0\nl 1 2\nf 0 1 1\n");
  EXPECT_EQ(FailingLoad(path),
            "Line \"l 1 2\" in " + path + " has error.Vertex 0 invalid at (f 0 1 1) in " + path + "\n");
}

TEST_F(LoadFailure, RandomBytes) {
  // A few MB of noise, from a fixed seed so a failure can be replayed.
  std::mt19937 random(20240611);
  std::string bytes(3 << 20, '\0');
  for (char& b : bytes) b = static_cast<char>(random());
  const std::string path = dir_.Write("noise.obj", bytes);
  EXPECT_FALSE(FailingLoad(path).empty());
}

}  // namespace
