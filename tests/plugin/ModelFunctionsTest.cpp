// Version, loading and freeing the model, its counts and the group and
// smoothing-group queries, called by name through the loaded library.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tests/plugin/PluginTestSupport.h"

namespace {

// Drives the library's model functions by name and checks their return values, the output buffer
// and the exported model pointer. One model at a time lives inside the library: a load replaces
// it, a free or a null path drops it, and the queries read whichever is there. The fixture
// therefore frees before and after each test. Most tests write a small OBJ text to a temporary
// folder, load it and then query it.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Three groups: "default" (faces before any g line), "left" and "right".
// Vertex spans 3, 4 and 7. Smoothing ids 70000 and 3; the "s off" face has
// id 0, which is not recorded.
const char kThreeGroups[] =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 2 1 0\nv 3 0 0\nv 3 1 0\n"
    "f 1 2 3\n"
    "g left\ns 70000\nf 1 2 3 4\n"
    "g right\ns 3\nf 2 5 6 3\nf 5 7 8 6\ns off\nf 7 8 6\n";

class ModelFunctions : public ::testing::Test {
 protected:
  // The library stays loaded for the whole run, so a model could be left from an earlier test.
  // QueriesWithoutAModel depends on starting with none.
  void SetUp() override { Call("FreeOBJModel"); }
  void TearDown() override { Call("FreeOBJModel"); }

  // Returns the path, not the text. Used as ThreeGroups().c_str() inside a call, the temporary
  // string lives until that call has returned.
  std::string ThreeGroups() { return dir_.Write("three.obj", kThreeGroups); }

  TempDir dir_;
};

TEST_F(ModelFunctions, VersionIgnoresItsArguments) {
  OutputBuffer out;
  void* table[8] = {};
  // Compared with 1.3f because the functions return float; the double 1.3 would not be equal.
  EXPECT_EQ(Call("Version"), 1.3f);
  EXPECT_EQ(Call("Version", "anything", -5.0, out.data(), table), 1.3f);
  EXPECT_FALSE(out.Written());
}

TEST_F(ModelFunctions, LoadReturnsTheGroupCountAndKeepsTheModel) {
  OutputBuffer out;
  EXPECT_EQ(Call("LoadOBJFile", ThreeGroups().c_str(), 0.0, out.data()), 3.0f);
  EXPECT_FALSE(out.Written());
  // Data gives the address of the exported variable, so the extra * reads the model pointer stored
  // there.
  EXPECT_NE(*PluginLibrary::Get().Data<void*>("gOBJModel"), nullptr);

  struct Case { const char* key; float result; };
  // An unknown key gives 0 here, the same as an empty count, whereas the group queries answer -1.
  const Case cases[] = {
      {"vertexCount", 8}, {"faceCount", 5}, {"groupCount", 3}, {"smoothGroupCount", 2},
      // Only the whole key matches.
      {"VertexCount", 0}, {"vertexcount", 0}, {"vertexCount ", 0}, {" vertexCount", 0}, {"vertexCoun", 0},
      {"vertex", 0}, {"", 0}, {nullptr, 0}, {"count", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Call("GetOBJInfo", c.key), c.result) << (c.key ? c.key : "null");
}

TEST_F(ModelFunctions, LoadReplacesTheModelAndANullPathUnloadsIt) {
  ASSERT_EQ(Call("LoadOBJFile", ThreeGroups().c_str()), 3.0f);
  // No g line: every face is in "default".
  const std::string other = dir_.Write("other.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  EXPECT_EQ(Call("LoadOBJFile", other.c_str()), 1.0f);
  EXPECT_EQ(Call("GetOBJInfo", "vertexCount"), 3.0f);

  OutputBuffer out;
  // A null path is no error: it returns 0, leaves the buffer alone and unloads the previous model.
  EXPECT_EQ(Call("LoadOBJFile", nullptr, 0.0, out.data()), 0.0f);
  EXPECT_FALSE(out.Written());
  EXPECT_EQ(*PluginLibrary::Get().Data<void*>("gOBJModel"), nullptr);
  EXPECT_EQ(Call("GetOBJInfo", "vertexCount"), 0.0f);
  EXPECT_EQ(Call("GetOBJGroupInfo", "name", 1.0, out.data()), -1.0f);
}

TEST_F(ModelFunctions, AModelWithoutFacesLoadsWithNoGroups) {
  const std::string points = dir_.Write("points.obj", "v 0 0 0\nv 1 0 0\n");
  // 0 is the group count here, yet a null path returns 0 as well. The vertex count of 2 is what
  // shows that the model was loaded.
  EXPECT_EQ(Call("LoadOBJFile", points.c_str()), 0.0f);
  EXPECT_EQ(Call("GetOBJInfo", "vertexCount"), 2.0f);
  EXPECT_EQ(Call("GetOBJInfo", "groupCount"), 0.0f);
  EXPECT_EQ(Call("GetOBJGroupInfo", "name", 1.0), -1.0f);
}

TEST_F(ModelFunctions, ProblemsOfASuccessfulReadAreNotCopied) {
  // An unknown line is skipped with a sentence in the model's message.
  const std::string file = dir_.Write("odd.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2\nf 1 2 3\n");
  OutputBuffer out;
  EXPECT_EQ(Call("LoadOBJFile", file.c_str(), 0.0, out.data()), 1.0f);
  EXPECT_FALSE(out.Written());
}

TEST_F(ModelFunctions, FreeUnloadsAndIsHarmlessWhenNothingIsLoaded) {
  EXPECT_EQ(Call("FreeOBJModel"), 0.0f);
  ASSERT_EQ(Call("LoadOBJFile", ThreeGroups().c_str()), 3.0f);
  // The arguments are ignored; the result is 0 whether or not there was a model to free.
  EXPECT_EQ(Call("FreeOBJModel", "x", 3.0), 0.0f);
  EXPECT_EQ(*PluginLibrary::Get().Data<void*>("gOBJModel"), nullptr);
  EXPECT_EQ(Call("GetOBJInfo", "faceCount"), 0.0f);
  EXPECT_EQ(Call("FreeOBJModel"), 0.0f);
}

TEST_F(ModelFunctions, QueriesWithoutAModel) {
  OutputBuffer out;
  for (const char* key : {"vertexCount", "faceCount", "groupCount", "smoothGroupCount"})
    EXPECT_EQ(Call("GetOBJInfo", key), 0.0f) << key;
  // "count" is refused here too, although with a model it accepts whatever index is passed.
  for (const char* key : {"name", "vertexCount", "count", "value"}) {
    EXPECT_EQ(Call("GetOBJGroupInfo", key, 1.0, out.data()), -1.0f) << key;
    EXPECT_EQ(Call("GetOBJSmoothGroupInfo", key, 1.0, out.data()), -1.0f) << key;
  }
  EXPECT_FALSE(out.Written());
}

TEST_F(ModelFunctions, GroupInfo) {
  ASSERT_EQ(Call("LoadOBJFile", ThreeGroups().c_str()), 3.0f);
  struct Case {
    const char* key;
    double value;
    bool buffer;
    float result;
    const char* name;  // the text copied, or null when nothing may be written
  };
  // "vertexCount" is the span from the lowest to the highest vertex used: "right" uses 2, 3, 5, 6,
  // 7 and 8, which gives 8 - 2 + 1 = 7, not 6. Index 0.5 gives 0 for this key but -1 for "name". A
  // missing buffer is -2, and matters to "name" only.
  const Case cases[] = {
      {"name", 1, true, 0, "default"},
      {"name", 2, true, 0, "left"},
      {"name", 3, true, 0, "right"},  // index = count: the last group
      {"name", 2.9, true, 0, "left"},
      {"name", 4, true, -1, nullptr},  // count + 1
      {"name", 0.5, true, -1, nullptr},
      {"name", 0, true, -1, nullptr},
      {"name", -1, true, -1, nullptr},
      {"name", kNaN, true, -1, nullptr},
      {"name", 1e12, true, -1, nullptr},
      {"name", 1, false, -2, nullptr},
      {"name", 4, false, -1, nullptr},  // the index is tested before the buffer
      {"vertexCount", 1, true, 3, nullptr},
      {"vertexCount", 2, false, 4, nullptr},
      {"vertexCount", 3, true, 7, nullptr},
      {"vertexCount", 0.5, true, 0, nullptr},
      {"vertexCount", 4, true, -1, nullptr},
      {"vertexCount", -3, true, -1, nullptr},
      {"Name", 1, true, -1, nullptr},
      {"name ", 1, true, -1, nullptr},
      {"nam", 1, true, -1, nullptr},
      {"vertexcount", 1, true, -1, nullptr},
      {"count", 1, true, -1, nullptr},
      {nullptr, 1, true, -1, nullptr},
  };
  for (const Case& c : cases) {
    // A fresh buffer for each case, since Written() would still see the NUL of an earlier name.
    OutputBuffer out;
    const std::string what = std::string(c.key ? c.key : "null") + " " + std::to_string(c.value);
    EXPECT_EQ(Call("GetOBJGroupInfo", c.key, c.value, c.buffer ? out.data() : nullptr), c.result) << what;
    if (c.name) {
      EXPECT_EQ(out.Text(), c.name) << what;
    } else {
      // Holds for the successful "vertexCount" cases too: their answer is only the return value.
      EXPECT_FALSE(out.Written()) << what;
    }
  }
}

TEST_F(ModelFunctions, SmoothGroupInfo) {
  ASSERT_EQ(Call("LoadOBJFile", ThreeGroups().c_str()), 3.0f);
  struct Case { const char* key; double value; float result; };
  // "count" ignores the index, even NaN. 70000 does not fit in 16 bits but is exact as a float.
  // The "s off" face adds no id, so index 3 is already past the end.
  const Case cases[] = {
      {"count", 0, 2}, {"count", -5, 2}, {"count", kNaN, 2}, {"count", 1e12, 2},
      {"value", 1, 70000},  // the file's own id, not its position
      {"value", 1.9, 70000},
      {"value", 2, 3},  // index = count: the last id
      {"value", 3, -1}, {"value", 0.5, -1}, {"value", 0, -1}, {"value", -1, -1}, {"value", kNaN, -1},
      {"value", 1e12, -1},
      {"Count", 0, -1}, {"count ", 0, -1}, {"values", 1, -1}, {"", 0, -1}, {nullptr, 1, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Call("GetOBJSmoothGroupInfo", c.key, c.value), c.result)
        << (c.key ? c.key : "null") << " " << c.value;
}

}  // namespace
