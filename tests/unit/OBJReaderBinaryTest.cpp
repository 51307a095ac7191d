#include <gtest/gtest.h>

#include <string>

#include "obj/OBJReadText.h"

using namespace WavefrontOBJ;

namespace {

// A NUL byte means the file is not text: the read stops in both modes,
// keeping what came before, instead of building a model out of noise.
TEST(OBJReaderBinary, ANulByteStopsTheReadInBothModes) {
  const std::string text = std::string("v 1 2 3\ng a\nf 1 1 1\nxx\0yy\nv 4 5 6\n", 33);
  for (bool strict : {false, true}) {
    OBJModel m(true);
    EXPECT_FALSE(ReadOBJText(m, text.data(), text.size(), "bin.obj", strict));
    EXPECT_EQ(m._message, "Not a text file: NUL byte at line 4 in bin.obj\n");
    EXPECT_EQ(m.vertexCount(), 1u);
    EXPECT_EQ(m.faceCount(), 1u);
  }
}

}  // namespace
