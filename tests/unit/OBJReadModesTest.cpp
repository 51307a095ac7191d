// A C++ caller that computes in another floating-point mode (a rounding
// mode, FTZ, DAZ) reads the same floats from an OBJ file and its material
// library as in the default mode, on one thread and on many.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "obj/OBJModel.h"
#include "tests/unit/FloatingPointModes.h"
#include "tests/unit/ScratchDir.h"

namespace {

using WavefrontOBJ::OBJModel;

// Positions and material colours as bits, so that -0 and NaN compare too.
std::vector<std::uint64_t> Bits(const OBJModel& model) {
  std::vector<std::uint64_t> bits;
  auto add = [&](auto value) {
    std::uint64_t b = 0;
    std::memcpy(&b, &value, sizeof value);
    bits.push_back(b);
  };
  for (std::uint32_t i = 0; i < model.vertexCount(); ++i) {
    const WavefrontOBJ::OBJVector& v = (*model._vertices)[i];
    add(v.x), add(v.y), add(v.z);
  }
  for (const WavefrontOBJ::OBJMaterial& m : model._materials) add(m._kd[0]), add(m._kd[1]), add(m._kd[2]);
  return bits;
}

// Numbers whose last digits the rounding mode would change, subnormals
// among them; lines enough for the parallel read when many.
std::string Text(std::size_t lines) {
  std::string text = "mtllib modes.mtl\nv 0.1 -0.7 1e-40\nv 3.4028234e38 1.17549435e-38 -2.5e-45\n";
  std::mt19937 random(17);
  std::uniform_int_distribution<int> digit(0, 9), exponent(-44, 38);
  char line[96];
  while (lines-- > 0) {
    std::snprintf(line, sizeof line, "v %d.%d%d%d%d%d%d%d%de%d 0.%d%d%d%d%d%d%d %d.%d\n", digit(random),
                  digit(random), digit(random), digit(random), digit(random), digit(random), digit(random),
                  digit(random), digit(random), exponent(random), digit(random), digit(random), digit(random),
                  digit(random), digit(random), digit(random), digit(random), digit(random), digit(random));
    text += line;
  }
  return text + "f 1 2 3\n";
}

TEST(OBJReadModes, AnyCallerModeReadsTheDefaultFloats) {
  const TestSupport::ScratchDir dir;
  dir.Write("modes.mtl", "newmtl m\nKd 0.1 0.3333333333 1e-39\n");
  for (std::size_t lines : {std::size_t(10), std::size_t(120000)}) {  // one thread; the parallel read
    SCOPED_TRACE(lines);
    const std::string path = dir.Write("modes.obj", Text(lines));
    OBJModel reference(true);
    ASSERT_TRUE(reference.read(path, false)) << reference._message;
    const std::vector<std::uint64_t> expected = Bits(reference);
    for (const FloatingPointTest::Mode& mode : FloatingPointTest::kHostModes) {
      OBJModel model(true);
      bool read = false;
      const FloatingPointTest::State after = FloatingPointTest::In(mode, [&] { read = model.read(path, false); });
      ASSERT_TRUE(read) << mode << ": " << model._message;
      EXPECT_TRUE(Bits(model) == expected) << mode;
      EXPECT_TRUE(after.SameModes(mode.Registers())) << mode << ": " << after;
    }
  }
}

}  // namespace
