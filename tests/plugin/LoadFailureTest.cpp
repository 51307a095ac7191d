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

TEST_F(LoadFailure, TheMessageOfManyProblemsIsBounded) {
  // Each unknown line is a problem; past 64 KiB of sentences they are only
  // counted, and the face that stops the read comes last.
  std::string text = "v 0 0 0\n";
  for (int i = 0; i < 600000; ++i) text += "l 1 2\n";
  const std::string path = dir_.Write("many.obj", text + "f 1 2 3\n");
  const std::string message = FailingLoad(path);
  EXPECT_LE(message.size() + 1, 66658 + path.size());
  const std::string sentence = "Line \"l 1 2\" in " + path + " has error.";
  const std::size_t listed = 65536 / sentence.size();
  const std::string last = "More problems not listed: " + std::to_string(600000 - listed) +
                           "\nVertex not found at (f 1 2 3) in " + path + "\n";
  EXPECT_EQ(message.substr(0, sentence.size()), sentence);
  ASSERT_EQ(message.size(), listed * sentence.size() + last.size());
  EXPECT_EQ(message.substr(message.size() - last.size()), last);
}

// size random bytes from a fixed seed, so that a failure can be replayed.
// Without NULs the reader takes them for (broken) text.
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
  // A few MB of text noise make the lenient reader collect a long message;
  // the last line stops the read, and the whole message reaches the buffer.
  const std::string path = dir_.Write("noise.obj", Noise(3 << 20, 20240611, false) + "\nf 0 0 0\n");
  const std::string message = FailingLoad(path);
  EXPECT_GT(message.size(), 10000u);
  const std::string last = "Vertex 0 invalid at (f 0 0 0) in " + path + "\n";
  ASSERT_GE(message.size(), last.size());
  EXPECT_EQ(message.substr(message.size() - last.size()), last);
}

TEST_F(LoadFailure, RandomBytes) {
  // Noise holds NUL bytes, so it is not a text file at all.
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    const std::string path = dir_.Write("noise.obj", Noise(2 << 20, seed));
    const std::string message = FailingLoad(path);
    EXPECT_NE(message.find(path), std::string::npos) << seed << ": " << message.substr(0, 200);
  }
}

}  // namespace
