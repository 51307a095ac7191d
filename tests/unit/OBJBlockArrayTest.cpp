/*
 * Checks the arrays that store vectors, faces and link lists in fixed-size blocks. The tests pass
 * small block sizes, so that a few elements already cross block borders and indexing, copying and
 * extraction have to work over several blocks. They also fix the rules for equality, for empty
 * input and for who owns an overflow chain.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "obj/OBJFaceArray.h"
#include "obj/OBJLinkArray.h"
#include "obj/OBJVectorArray.h"

using namespace WavefrontOBJ;

namespace {

// Field by field: padding bytes carry no meaning.
void ExpectSameFace(const OBJFace& a, const OBJFace& b) {
  ASSERT_EQ(a._vertexCount, b._vertexCount);
  // The whole tables are compared, unused slots past _vertexCount included, so a stored face must
  // match there too.
  EXPECT_EQ(std::memcmp(a._vertexIndices, b._vertexIndices, sizeof a._vertexIndices), 0);
  EXPECT_EQ(std::memcmp(a._textureIndices, b._textureIndices, sizeof a._textureIndices), 0);
  EXPECT_EQ(std::memcmp(a._normalIndices, b._normalIndices, sizeof a._normalIndices), 0);
  EXPECT_EQ(a._hasTexture, b._hasTexture);
  EXPECT_EQ(a._hasNormal, b._hasNormal);
  EXPECT_EQ(a._smoothingGroup, b._smoothingGroup);
  EXPECT_EQ(a._materialIndex, b._materialIndex);
  EXPECT_EQ(std::memcmp(&a._normal, &b._normal, sizeof a._normal), 0);
  EXPECT_EQ(std::memcmp(&a._center, &b._center, sizeof a._center), 0);
}

TEST(OBJVectorArray, BlocksGrowWithoutMovingElements) {
  OBJVectorArray a(4);
  EXPECT_EQ(a._lastBlock, -1);
  ASSERT_TRUE(a.push_back(OBJVector(0, 0, 0)));
  // Taken while there is one element and compared after growth: new blocks are added and old ones
  // stay in place. Nine elements split as 4 + 4 + 1, so element 8 is slot 0 of block 2.
  const OBJVector& first = a[0];
  for (int i = 1; i < 9; ++i) ASSERT_TRUE(a.push_back(OBJVector(float(i), 0, 0)));
  EXPECT_EQ(a.size(), 9u);
  EXPECT_EQ(a._blocks.size(), 3u);
  EXPECT_EQ(a._lastBlock, 2);
  EXPECT_EQ(&a[8], &a._blocks[2][0]);
  EXPECT_EQ(&first, &a[0]);
  EXPECT_EQ(a[8].x, 8.0f);

  float out[9 * 4];
  a.ExtractVertices(out);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(out[i * 4], float(i));
    EXPECT_EQ(out[i * 4 + 3], 1.0f);
  }
}

TEST(OBJVectorArray, ContainsAndSubsetUseExactFloatEquality) {
  OBJVectorArray a(2), b(3), empty(2);
  a.push_back(OBJVector(1, 2, 3));
  a.push_back(OBJVector(0.0f, 0, 0));
  b.push_back(OBJVector(-0.0f, 0, 0));  // equal to +0
  b.push_back(OBJVector(9, 9, 9));
  b.push_back(OBJVector(1, 2, 3));
  EXPECT_TRUE(a.IsSubsetOf(b));
  EXPECT_FALSE(b.IsSubsetOf(a));
  EXPECT_TRUE(a.IsSubsetOf(a));
  // An empty array does not count as a subset here, against the usual rule for sets.
  EXPECT_FALSE(empty.IsSubsetOf(a));
  EXPECT_TRUE(b.Contains(OBJVector(0, 0, 0)));
  EXPECT_FALSE(b.Contains(OBJVector(1, 2, 3, 0)));  // w counts

  OBJVectorArray nan(2);
  nan.push_back(OBJVector(std::nanf(""), 0, 0));
  // NaN is not equal to itself, so the array does not even contain its own element.
  EXPECT_FALSE(nan.Contains(nan[0]));
  EXPECT_FALSE(nan.IsSubsetOf(nan));
}

TEST(OBJFaceArray, StoredFacesMatchTheirSourceAndCountByType) {
  OBJFaceArray faces(2);
  for (std::uint32_t n : {3u, 4u, 3u, 88u}) {
    OBJFace f;
    for (std::uint32_t c = 0; c < n; ++c) f.addVertex(c + n, c, c + 1, true, true);
    f._smoothingGroup = n;
    f._materialIndex = 1;
    ASSERT_TRUE(faces.push_back(f));
    ExpectSameFace(faces[faces.size() - 1], f);
  }
  EXPECT_EQ(faces.FaceTypeCount(3), 2u);
  EXPECT_EQ(faces.FaceTypeCount(5), 0u);
  // The start value 99 shows that count is overwritten, also with 0 when no face has the requested
  // number of corners and the result is null.
  std::uint32_t count = 99;
  auto tris = faces.ExtractFaceIndices(3, count);
  ASSERT_TRUE(tris);
  EXPECT_EQ(count, 2u);
  const std::uint32_t expected[6] = {3, 4, 5, 3, 4, 5};
  EXPECT_EQ(std::memcmp(tris.get(), expected, sizeof expected), 0);
  EXPECT_FALSE(faces.ExtractFaceIndices(7, count));
  EXPECT_EQ(count, 0u);
}

TEST(OBJLinkArray, ReserveGivesEmptyListsAndRefusesAFilledArray) {
  OBJLinkArray links(4);
  ASSERT_TRUE(links.reserve(0));
  EXPECT_EQ(links._blocks.size(), 0u);
  EXPECT_EQ(links.size(), 0u);
  // reserve creates empty lists, not spare capacity, and needs an empty array. reserve(0) left it
  // empty, so this call is still accepted.
  ASSERT_TRUE(links.reserve(9));
  EXPECT_EQ(links._blocks.size(), 3u);
  EXPECT_EQ(links.size(), 9u);
  for (std::uint32_t i = 0; i < 9; ++i) EXPECT_EQ(links[i].size(), 0u);
  for (std::uint32_t i = 0; i < 20; ++i) links[8].push_back(i);  // overflow chain freed by the array
  EXPECT_FALSE(links.reserve(4));
  EXPECT_EQ(links.size(), 9u);

  OBJLinks source;
  // Three of the 15 entries go into an overflow node, so reading entry 14 below goes through the
  // copied chain.
  for (std::uint32_t i = 0; i < 15; ++i) source.push_back(i);
  ASSERT_TRUE(links.push_back(source));
  source.FreeChain();  // the copy owns its own chain
  EXPECT_EQ(links[9].size(), 15u);
  EXPECT_EQ(links[9][14], 14u);
}

}  // namespace
