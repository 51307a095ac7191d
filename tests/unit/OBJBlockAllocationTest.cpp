#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cerrno>
#include <vector>

#include "obj/OBJFaceArray.h"
#include "system/LargeBlocks.h"
#include "obj/OBJVectorArray.h"
#include "system/Sanitizer.h"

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

#if !HARLUNE_ADDRESS_SANITIZER
// Whether the page at p is mapped.
bool Mapped(const void* p) {
  const std::uintptr_t page = reinterpret_cast<std::uintptr_t>(p) & ~(std::uintptr_t(LargeBlocks::kPage) - 1);
  return msync(reinterpret_cast<void*>(page), LargeBlocks::kPage, MS_ASYNC) == 0 || errno != ENOMEM;
}
#endif

// Resize cuts all the face blocks it needs from one mapping, each block on
// pages of its own: all start zeroed, each block is a whole run of pages,
// and destroying the array unmaps every one of them. Vector blocks that the
// caller promises to overwrite are usable and freed likewise.
TEST(OBJBlockAllocation, ResizedBlocksShareAMappingAndAreReleased) {
  std::vector<const char*> blocks;
  {
    OBJFaceArray faces(4000);
    ASSERT_TRUE(faces.push_back(OBJFace()));  // one block before, of its own
    ASSERT_TRUE(faces.Resize(14000));
    EXPECT_EQ(faces.size(), 14000u);
    ASSERT_EQ(faces._blocks.size(), 4u);
    for (const OBJFace* block : faces._blocks) blocks.push_back(reinterpret_cast<const char*>(block));
#if !HARLUNE_ADDRESS_SANITIZER
    const std::size_t stride = LargeBlocks::Rounded(4000 * sizeof(OBJFace));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(blocks[1]) % LargeBlocks::kHugePage, 0u);
    EXPECT_EQ(blocks[2], blocks[1] + stride);
    EXPECT_EQ(blocks[3], blocks[2] + stride);
#endif
    const OBJFace& last = faces[13999];
    EXPECT_EQ(last._vertexCount, 0u);
    EXPECT_EQ(last._vertexIndices[87], 0u);
    EXPECT_EQ(faces[4000]._center.w, 0.0f);
    faces[13999]._vertexCount = 3;
    EXPECT_EQ(faces[13999]._vertexCount, 3u);
    EXPECT_TRUE(faces.Resize(10));  // never shrinks
    EXPECT_EQ(faces.size(), 14000u);

    OBJVectorArray vectors(4000);
    ASSERT_TRUE(vectors.Resize(9000, true));
    EXPECT_EQ(vectors._blocks.size(), 3u);
    for (std::uint32_t i = 0; i < 9000; ++i) vectors[i] = OBJVector{float(i), 0, 0, 1};
    EXPECT_EQ(vectors[8999].x, 8999.0f);
  }
#if !HARLUNE_ADDRESS_SANITIZER
  for (const char* block : blocks) {
    EXPECT_FALSE(Mapped(block));
    EXPECT_FALSE(Mapped(block + 4000 * sizeof(OBJFace) - 1));
  }
#endif
}

}  // namespace
