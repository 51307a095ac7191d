// The plug-in functions called in the floating-point modes a host may
// compute in (FE_UPWARD, FTZ and DAZ, ...), set before each call: counts,
// a load's positions, an export's bytes and a stored import setting are
// those of the default mode, and the host's modes and exception flags are
// exactly as they were after each call.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host/HostMesh.h"
#include "obj/OBJModel.h"
#include "tests/plugin/PluginTestSupport.h"
#include "tests/unit/FloatingPointModes.h"

namespace {

using FloatingPointTest::kHostModes;
using FloatingPointTest::Mode;

// 1001 x 1001 positions (1,002,001: a count whose six-digit text the host's
// printf rounds up under FE_UPWARD) whose numbers take each path of the
// reader's conversion: up to 8 digits (a float division), 9 digits (a
// double product), exponents, subnormals; a few rows of quads in groups
// with smoothing ids above 2^24, which only round to nearest as floats.
std::string ModelText() {
  std::string text = "v 1e-40 -1.4e-45 1234565\nv 999999.5 0.1 16777217\nv 38.91935 -2.862955 0.000519\n";
  std::mt19937 random(1002001);
  auto uniform = [&](double scale) { return (random() / 4294967296.0 - 0.5) * scale; };
  char line[128];
  for (int i = 3; i < 1001 * 1001; ++i) {
    std::snprintf(line, sizeof line, "v %.4f %.9g %.3e\n", uniform(2000), uniform(2),
                  uniform(i % 97 == 0 ? 2e-38 : 1e-3));
    text += line;
  }
  const char* groups[] = {"g first\ns 16777217\n", "g second\ns 33554435\n", "g third\ns 3\n"};
  for (int row = 0; row < 3; ++row) {
    text += groups[row];
    for (int x = 1; x <= 1000; ++x) {
      const int a = row * 1001 + x;
      std::snprintf(line, sizeof line, "f %d %d %d %d\n", a, a + 1, a + 1002, a + 1001);
      text += line;
    }
  }
  return text;
}

std::uint32_t Bits(float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The loaded model's positions, x y z for each, read through the exported
// model pointer.
std::vector<float> LoadedPositions() {
  const WavefrontOBJ::OBJModel* model = *PluginLibrary::Get().Data<WavefrontOBJ::OBJModel*>("gOBJModel");
  std::vector<float> positions;
  if (!model) return positions;
  const WavefrontOBJ::OBJVectorArray& vertices = *model->_vertices;
  positions.reserve(3 * vertices.size());
  for (std::uint32_t i = 0; i < vertices.size(); ++i) {
    positions.insert(positions.end(), {vertices[i].x, vertices[i].y, vertices[i].z});
  }
  return positions;
}

// Calls the function in the mode and expects the host's registers exactly
// as they were after it.
float CallIn(const Mode& mode, const char* name, const char* text = nullptr, double value = 0.0,
             char* output = nullptr, void* hostData = nullptr) {
  float result = 0.0f;
  const FloatingPointTest::State after =
      FloatingPointTest::In(mode, [&] { result = Call(name, text, value, output, hostData); });
  EXPECT_EQ(after, mode.Registers()) << mode << ", after " << name;
  return result;
}

// What the calls of the model test return, in one mode.
struct Results {
  std::vector<float> counts;
  std::vector<float> positions;
  std::string exported;
};

Results LoadCountAndExport(const Mode& mode, const std::string& model, const std::string& out) {
  Results r;
  OutputBuffer message;
  r.counts.push_back(CallIn(mode, "LoadOBJFile", model.c_str(), 0.0, message.data()));
  for (const char* key : {"vertexCount", "faceCount", "groupCount", "smoothGroupCount"}) {
    r.counts.push_back(CallIn(mode, "GetOBJInfo", key));
  }
  for (double group = 1; group <= 3; ++group) r.counts.push_back(CallIn(mode, "GetOBJGroupInfo", "vertexCount", group));
  for (double id = 1; id <= 3; ++id) r.counts.push_back(CallIn(mode, "GetOBJSmoothGroupInfo", "value", id));
  r.positions = LoadedPositions();
  std::remove(out.c_str());
  r.counts.push_back(CallIn(mode, "ExportOBJGroup", out.c_str(), 0.0));
  r.exported = FileBytes(out);
  CallIn(mode, "FreeOBJModel");
  return r;
}

TEST(FloatingPointModes, LoadCountsAndExportAsInTheDefaultMode) {
  TempDir dir;
  const std::string model = dir.Write("model.obj", ModelText());
  const std::string out = dir.Path("out.obj");
  const FloatingPointTest::Mode defaultMode = {"the default", FE_TONEAREST, 0, 0x0300, 0};
  const Results expected = LoadCountAndExport(defaultMode, model, out);
  // The load's group count, the four counts, the groups' vertex counts,
  // the smoothing ids, the export's result.
  const std::vector<float> counts = {3.0f,    1002001.0f, 3000.0f,     3.0f,        3.0f, 2002.0f,
                                     2002.0f, 2002.0f,    16777216.0f, 33554436.0f, 3.0f, 0.0f};
  ASSERT_EQ(expected.counts, counts);
  ASSERT_EQ(expected.positions.size(), 3u * 1002001u);
  // Subnormals, a tie at the sixth digit (to even) and one into the next
  // decade.
  const std::string start = "v 9.99995e-41 -1.40130e-45 1.23456e+06 \nv 1.00000e+06 0.100000 1.67772e+07 \n";
  EXPECT_EQ(expected.exported.substr(expected.exported.find("\nv ") + 1, start.size()), start);
  for (const Mode& mode : kHostModes) {
    const Results got = LoadCountAndExport(mode, model, out);
    EXPECT_EQ(got.counts, expected.counts) << mode;
    EXPECT_TRUE(got.positions == expected.positions) << mode;
    EXPECT_TRUE(got.exported == expected.exported) << mode;
  }
}

// A double from the host stored as the nearest float: 0.1 rounds up, -0.1
// down, and 1e-40 to a subnormal that FTZ would flush.
TEST(FloatingPointModes, ImportSettingsAsInTheDefaultMode) {
  HostMesh host;
  for (const Mode& mode : kHostModes) {
    for (double value : {0.1, -0.1, 1e-40}) {
      EXPECT_EQ(CallIn(mode, "SetMesh3DInfo", "importScaleX", value, nullptr, host.Table()), 0.0f);
      const float stored = Call("GetMesh3DInfo", "importScaleX", 0.0, nullptr, host.Table());
      EXPECT_EQ(Bits(stored), Bits(static_cast<float>(value))) << mode << ", " << value;
    }
  }
}

}  // namespace
