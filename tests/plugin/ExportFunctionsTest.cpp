// ExportOBJGroup, ExportOBJSmoothGroup and ReplaceOBJVertices as the host
// calls them, on a model loaded through LoadOBJFile.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/plugin/PluginTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Six positions; groups a, b, single (one face on one vertex) and loose;
// smoothing ids 3 and 7, and two faces outside every smoothing group.
const char kModel[] =
    "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nv 2 2 2\nv 0.5 0.5 0.5\n"
    "g a\ns 3\nf 1 2 3\n"
    "g b\ns 7\nf 2 4 3\n"
    "g single\ns off\nf 5 5 5\n"
    "g loose\nf 6 1 2\n";

const char kHeader[] = "# File Created by Tarnio for Kelvane\n# https://www.tarnio.example/kelvane\n";

class ExportFunctions : public ::testing::Test {
 protected:
  ~ExportFunctions() override { Call("FreeOBJModel"); }

  std::string Path(const char* name) const { return _dir.Path(name); }
  std::string WriteFile(const char* name, const std::string& text) const { return _dir.Write(name, text); }
  static std::string Text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void Load(const std::string& text) { ASSERT_GE(Call("LoadOBJFile", WriteFile("model.obj", text).c_str()), 0.0f); }

  TempDir _dir;
};

TEST_F(ExportFunctions, NothingLoaded) {
  Call("FreeOBJModel");
  const std::string out = Path("out.obj");
  EXPECT_EQ(Call("ExportOBJGroup", out.c_str(), 0), -1.0f);
  EXPECT_EQ(Call("ExportOBJSmoothGroup", out.c_str(), 1), -1.0f);
  EXPECT_EQ(Call("ReplaceOBJVertices", WriteFile("v.obj", "v 1 2 3\n").c_str()), -1.0f);
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(ExportFunctions, GroupsAndTheWholeModel) {
  Load(kModel);
  const std::string out = Path("out.obj");
  const std::string whole = std::string(kHeader) +
                            "#Vertex Count 6\n#Face Count 4\n#Material Count 0\n"
                            "v 0.00000 0.00000 0.00000 \nv 1.00000 0.00000 0.00000 \nv 0.00000 1.00000 0.00000 \n"
                            "v 1.00000 1.00000 0.00000 \nv 2.00000 2.00000 2.00000 \nv 0.500000 0.500000 0.500000 \n"
                            "g a\nf 1 2 3\ng b\nf 2 4 3\ng single\nf 5\ng loose\nf 6 1 2\n";
  for (double wholeModel : {0.0, 0.9, -3.0}) {
    fs::remove(out);
    EXPECT_EQ(Call("ExportOBJGroup", out.c_str(), wholeModel), 0.0f) << wholeModel;
    EXPECT_EQ(Text(out), whole) << wholeModel;
  }

  // Group 4 (the last; 4.7 truncates to it), renumbered to positions 1, 2, 6.
  EXPECT_EQ(Call("ExportOBJGroup", out.c_str(), 4.7), 0.0f);
  EXPECT_EQ(Text(out), std::string(kHeader) +
                           "#Vertex Count 6\n#Face Count 1\n#Material Count 0\n"
                           "v 0.00000 0.00000 0.00000 \nv 1.00000 0.00000 0.00000 \nv 0.00000 1.00000 0.00000 \n"
                           "v 1.00000 1.00000 0.00000 \nv 2.00000 2.00000 2.00000 \nv 0.500000 0.500000 0.500000 \n"
                           "g loose\nf 6 1 2\n");

  // Past the last group, a group on one single vertex, no path: -1 and no file.
  const std::string none = Path("none.obj");
  EXPECT_EQ(Call("ExportOBJGroup", none.c_str(), 5), -1.0f);
  EXPECT_EQ(Call("ExportOBJGroup", none.c_str(), 3), -1.0f);
  EXPECT_EQ(Call("ExportOBJGroup", nullptr, 1), -1.0f);
  EXPECT_FALSE(fs::exists(none));
  // A write that fails is not a written file.
  if (fs::exists("/dev/full")) {
    EXPECT_EQ(Call("ExportOBJGroup", "/dev/full", 0), -1.0f);
    EXPECT_EQ(Call("ExportOBJGroup", "/dev/full", 2), -1.0f);
    EXPECT_EQ(Call("ExportOBJSmoothGroup", "/dev/full", 1), -1.0f);
  }
  EXPECT_EQ(Call("ExportOBJGroup", Path("missing/out.obj").c_str(), 0), -1.0f);
}

TEST_F(ExportFunctions, SmoothingGroupsById) {
  Load(kModel);
  const std::string out = Path("out.obj");
  // Index 2 is id 7: positions 2 to 4.
  EXPECT_EQ(Call("ExportOBJSmoothGroup", out.c_str(), 2), 0.0f);
  EXPECT_EQ(Text(out), std::string(kHeader) +
                           "#Vertex Count 3\n#Face Count 1\n#Material Count 0\n"
                           "v 1.00000 0.00000 0.00000 \nv 0.00000 1.00000 0.00000 \nv 1.00000 1.00000 0.00000 \n"
                           "g 7\nf 1 3 2\n");
  // Between 0 and 1: id 0, the faces outside every smoothing group.
  EXPECT_EQ(Call("ExportOBJSmoothGroup", out.c_str(), 0.5), 0.0f);
  EXPECT_NE(Text(out).find("#Face Count 2\n"), std::string::npos);
  EXPECT_NE(Text(out).find("g 0\nf 5\nf 6 1 2\n"), std::string::npos) << Text(out);

  const std::string none = Path("none.obj");
  for (double bad : {0.0, -1.0, 3.0}) EXPECT_EQ(Call("ExportOBJSmoothGroup", none.c_str(), bad), -1.0f) << bad;
  EXPECT_EQ(Call("ExportOBJSmoothGroup", nullptr, 1), -1.0f);
  // Every face has an id: nothing for 0.5.
  Load("v 0 0 0\nv 1 0 0\nv 0 1 0\ns 1\nf 1 2 3\n");
  EXPECT_EQ(Call("ExportOBJSmoothGroup", none.c_str(), 0.5), -1.0f);
  EXPECT_FALSE(fs::exists(none));
}

TEST_F(ExportFunctions, ReplaceVertices) {
  Load(kModel);
  EXPECT_EQ(Call("ReplaceOBJVertices", nullptr), -1.0f);
  EXPECT_EQ(Call("ReplaceOBJVertices", ""), -1.0f);
  EXPECT_EQ(Call("ReplaceOBJVertices", Path("missing.obj").c_str()), -2.0f);
  EXPECT_EQ(Call("ReplaceOBJVertices", WriteFile("five.obj", "v 9 9 9\nv 9 9 9\nv 9 9 9\nv 9 9 9\nv 9 9 9\n").c_str()),
            -3.0f);

  const std::string out = Path("out.obj");
  ASSERT_EQ(Call("ExportOBJGroup", out.c_str(), 1), 0.0f);
  EXPECT_NE(Text(out).find("v 1.00000 0.00000 0.00000 \n"), std::string::npos);  // unchanged by the refusals

  // The second file's faces and groups are not taken; only its positions.
  const std::string moved = WriteFile("moved.obj",
                                      "v 10 0 0\nv 11 0 0\nv 10 1 0\nv 11 1 0\nv 12 2 2\nv 10.5 0.5 0.5\n"
                                      "g other\nf 1 2 3\n");
  EXPECT_EQ(Call("ReplaceOBJVertices", moved.c_str()), 0.0f);
  EXPECT_EQ(Call("GetOBJInfo", "vertexCount"), 6.0f);
  EXPECT_EQ(Call("GetOBJInfo", "faceCount"), 4.0f);
  EXPECT_EQ(Call("GetOBJInfo", "groupCount"), 4.0f);
  EXPECT_EQ(Call("GetOBJInfo", "smoothGroupCount"), 2.0f);
  ASSERT_EQ(Call("ExportOBJGroup", out.c_str(), 1), 0.0f);
  EXPECT_EQ(Text(out), std::string(kHeader) +
                           "#Vertex Count 3\n#Face Count 1\n#Material Count 0\n"
                           "v 10.0000 0.00000 0.00000 \nv 11.0000 0.00000 0.00000 \nv 10.0000 1.00000 0.00000 \n"
                           "g a\nf 1 2 3\n");
}

// The second file is refused exactly when loading it as the model would fail
// (a full read), and a refusal leaves the loaded model as it was.
TEST_F(ExportFunctions, ReplaceVerticesRefusesWhatALoadRefuses) {
  const std::string six = "v 10 0 0\nv 11 0 0\nv 10 1 0\nv 11 1 0\nv 12 2 2\nv 10.5 0.5 0.5\nvt 0 0\nvn 0 0 1\n";
  const std::string cases[] = {
      six,
      six + "g x y\ns 2\nf 1/1 2/1 3/1\nf -1//1 -2//1 -3//1\n",
      six + "l 1 2\nfoo\nf 1/1 2/2 3/3/3\nusemtl none\nf 1 2 3\n",  // line problems a lenient read passes over
      six + "f 0 1 2\n",
      six + "f 1 2 7\n",
      six + "f 1/2 2/1 3/1\n",
      six + "f 1//2 2//1 3//1\n",
      six + "f 1 2 -7\n",
      "v 1 1 1\nf 1 2 3\n" + six,
      six + "v 1 1 1\n",
      "v 1 1 1\n",
      "",
  };
  const std::string out = Path("out.obj");
  int index = 0;
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    const std::string path = WriteFile(("second" + std::to_string(index++) + ".obj").c_str(), text);
    // What a full read of the file gives.
    const float loaded = Call("LoadOBJFile", path.c_str());
    const float vertices = loaded < 0 ? -1.0f : Call("GetOBJInfo", "vertexCount");
    const float expected = loaded < 0 ? -2.0f : vertices == 6.0f ? 0.0f : -3.0f;

    Load(kModel);
    ASSERT_EQ(Call("ExportOBJGroup", out.c_str(), 0), 0.0f);
    const std::string before = Text(out);
    EXPECT_EQ(Call("ReplaceOBJVertices", path.c_str()), expected);
    ASSERT_EQ(Call("ExportOBJGroup", out.c_str(), 0), 0.0f);
    if (expected != 0.0f) {
      EXPECT_EQ(Text(out), before);
    } else {
      EXPECT_NE(Text(out).find("v 10.0000 0.00000 0.00000 \nv 11.0000 0.00000 0.00000 \n"), std::string::npos);
    }
  }
  EXPECT_EQ(Call("ReplaceOBJVertices", Path("missing.obj").c_str()), -2.0f);
  EXPECT_EQ(Call("ReplaceOBJVertices", _dir.path().c_str()), -2.0f);
}

// A model of several thousand lines goes out in many pieces on the threads:
// the files are those of one thread, for every export and thread count.
TEST_F(ExportFunctions, ThreadsWriteTheOneThreadFiles) {
  // 120 x 120 quads in three bands, each its own group and smoothing group.
  std::ostringstream text;
  constexpr int kSide = 120;
  for (int y = 0; y <= kSide; ++y) {
    for (int x = 0; x <= kSide; ++x) text << "v " << x * 0.25 << " " << y * 0.125 << " " << (x * y) % 7 << "\n";
  }
  for (int y = 0; y < kSide; ++y) {
    if (y % 40 == 0) text << "g band" << y / 40 << "\ns " << 1 + y / 40 << "\n";
    for (int x = 0; x < kSide; ++x) {
      const int v = y * (kSide + 1) + x + 1;
      text << "f " << v << " " << v + 1 << " " << v + kSide + 2 << " " << v + kSide + 1 << "\n";
    }
  }
  Load(text.str());
  const std::string out = Path("out.obj");
  struct Export {
    const char* function;
    double value;
  };
  const Export exports[] = {{"ExportOBJGroup", 0}, {"ExportOBJGroup", 2}, {"ExportOBJSmoothGroup", 3}};
  const char* const before = std::getenv("HARLUNE_THREADS");
  const std::string saved = before ? before : "";
  for (const Export& e : exports) {
    setenv("HARLUNE_THREADS", "1", 1);
    ASSERT_EQ(Call(e.function, out.c_str(), e.value), 0.0f) << e.function;
    const std::string one = Text(out);
    ASSERT_GT(one.size(), 100000u);
    for (const char* threads : {"2", "5", "16"}) {
      setenv("HARLUNE_THREADS", threads, 1);
      fs::remove(out);
      ASSERT_EQ(Call(e.function, out.c_str(), e.value), 0.0f) << e.function << " on " << threads << " threads";
      EXPECT_TRUE(Text(out) == one) << e.function << " " << e.value << " on " << threads << " threads";
    }
  }
  if (before) {
    setenv("HARLUNE_THREADS", saved.c_str(), 1);
  } else {
    unsetenv("HARLUNE_THREADS");
  }
}

}  // namespace
