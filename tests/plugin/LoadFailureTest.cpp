// Loads that fail: each returns -1, copies the reader's message into the
// output buffer when one is given, and leaves no model loaded, whatever was
// loaded before.
#include <gtest/gtest.h>

#include <cstdint>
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

// size random bytes; without NULs when the message that quotes them must
// read as one C string.
std::string Noise(std::size_t size, std::uint32_t seed, bool nul = true) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& b : bytes) {
    b = static_cast<char>(random());
    if (!nul && b == '\0') b = '\1';
  }
  return bytes;
}

TEST_F(LoadFailure, RandomBytesBeforeABadFace) {
  // A few MB of noise (a fixed seed, so a failure can be replayed) make the
  // lenient reader collect a long message; the last line stops the read, and
  // the whole message reaches the buffer.
  const std::string path = dir_.Write("noise.obj", Noise(3 << 20, 20240611, false) + "\nf 0 0 0\n");
  const std::string message = FailingLoad(path);
  EXPECT_GT(message.size(), 10000u);
  const std::string last = "Vertex 0 invalid at (f 0 0 0) in " + path + "\n";
  ASSERT_GE(message.size(), last.size());
  EXPECT_EQ(message.substr(message.size() - last.size()), last);
}

// Noise alone may well read to its end: the lenient reader skips what it
// cannot use. Either way the outcome must hang together.
TEST(LoadNoise, RandomBytesLoadCleanlyOrFailCleanly) {
  TempDir dir;
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    const std::string path = dir.Write("noise.obj", Noise(2 << 20, seed));
    OutputBuffer out(16 << 20);
    const float groups = Call("LoadOBJFile", path.c_str(), 0.0, out.data());
    if (groups < 0) {
      EXPECT_EQ(groups, -1.0f) << seed;
      EXPECT_TRUE(out.Written()) << seed;
      EXPECT_EQ(Call("GetOBJInfo", "vertexCount"), 0.0f) << seed;
      continue;
    }
    EXPECT_FALSE(out.Written()) << seed;
    EXPECT_EQ(Call("GetOBJInfo", "groupCount"), groups) << seed;
    const float vertices = Call("GetOBJInfo", "vertexCount");
    for (float i = 1; i <= groups; ++i) {
      OutputBuffer name;
      EXPECT_EQ(Call("GetOBJGroupInfo", "name", i, name.data()), 0.0f) << seed << " " << i;
      EXPECT_TRUE(name.Written());
      EXPECT_LE(Call("GetOBJGroupInfo", "vertexCount", i), vertices) << seed << " " << i;
    }
    const float ids = Call("GetOBJSmoothGroupInfo", "count");
    EXPECT_LE(ids, 256.0f);
    for (float i = 1; i <= ids; ++i) EXPECT_GE(Call("GetOBJSmoothGroupInfo", "value", i), 0.0f);
    EXPECT_EQ(Call("GetOBJSmoothGroupInfo", "value", ids + 1), -1.0f);
  }
  Call("FreeOBJModel");
}

}  // namespace
