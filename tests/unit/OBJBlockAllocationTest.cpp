#include <gtest/gtest.h>

#include "obj/OBJFaceArray.h"

namespace {

using namespace WavefrontOBJ;

// Face blocks are large enough to come straight from the kernel (in the
// release build): every slot starts zeroed, the blocks hold their faces in
// place, and destruction returns them.
TEST(OBJBlockAllocation, LargeBlocksStartZeroedAndKeepTheirFaces) {
  OBJFaceArray faces(4000);
  OBJFace face;
  face._vertexCount = 2;
  face._vertexIndices[1] = 7;
  for (std::uint32_t i = 0; i < 9000; ++i) {
    face._vertexIndices[0] = i;
    ASSERT_TRUE(faces.push_back(face));
  }
  EXPECT_EQ(faces._blocks.size(), 3u);
  const OBJFace& last = faces[8999];
  EXPECT_EQ(last._vertexIndices[0], 8999u);
  EXPECT_EQ(last._vertexIndices[1], 7u);
  for (std::uint32_t c = 2; c < OBJFace::kMaxCorners; ++c) ASSERT_EQ(last._vertexIndices[c], 0u);
  EXPECT_EQ(faces[4000]._vertexIndices[0], 4000u);
  EXPECT_EQ(&faces[0] + 3999, &faces[3999]);
}

}  // namespace
