/*
 * Checks the basic state and edits of a model: block sizes, materials, groups, vertex swapping,
 * axis flipping and subset comparison. Each test builds its own models and reads their public
 * arrays directly to see what a call changed. Faces refer to materials and positions by index, so
 * materials and positions are added before the faces that use them.
 */
#include "obj/OBJModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

using namespace WavefrontOBJ;

namespace {

// Position i is (i, 2i, 3), so a shorter model's positions match the start of a longer one's. A
// failed ASSERT leaves only this helper, not the calling test.
void AddPositions(OBJModel& m, std::uint32_t n) {
  for (std::uint32_t i = 0; i < n; ++i) ASSERT_TRUE(m._vertices->push_back(OBJVector(float(i), float(2 * i), 3.0f)));
}

OBJMaterial Material(const char* name) {
  OBJMaterial m;
  m._name = name;
  return m;
}

TEST(OBJModel, StartsEmptyWithTheChosenBlockSizes) {
  for (bool small : {true, false}) {
    OBJModel m(small);
    EXPECT_EQ(m.vertexCount(), 0u);
    EXPECT_EQ(m._normals->size() + m._textureCoords->size() + m.faceCount(), 0u);
    EXPECT_TRUE(m._materials.empty() && m._groupNames.empty() && m._groups.empty());
    EXPECT_EQ(m._smoothingGroupCount, 0u);
    EXPECT_FALSE(m._links);
    EXPECT_EQ(m._vertices->_blockSize, small ? 4000u : 16000u);
    EXPECT_EQ(m._normals->_blockSize, small ? 4000u : 16000u);
    EXPECT_EQ(m._textureCoords->_blockSize, small ? 8000u : 32000u);
    EXPECT_EQ(m._faces->_blockSize, small ? 4000u : 16000u);
  }
}

TEST(OBJModel, MaterialsAndTheirFaceLists) {
  OBJModel m(true);
  AddPositions(m, 3);
  m.addMaterial(Material("skin"));
  // A repeated name still takes its own slot: the lookup finds the first at 0, and "bone" lands at
  // 2.
  m.addMaterial(Material("skin"));
  m.addMaterial(Material("bone"));
  EXPECT_EQ(m.getMaterialIndex("skin"), 0);
  EXPECT_EQ(m.getMaterialIndex("bone"), 2);
  EXPECT_EQ(m.getMaterialIndex("Bone"), -1);
  EXPECT_EQ(m._materialFaces.size(), 3u);
  EXPECT_EQ(&m.getMaterial("bone"), &m._materials[2]);
  // An unknown name throws here, whereas getMaterialIndex answers -1.
  EXPECT_THROW(m.getMaterial("hair"), std::out_of_range);

  OBJFace f;
  f.addVertex(0, 0, 0, false, false);
  f.addVertex(1, 0, 0, false, false);
  f.addVertex(2, 0, 0, false, false);
  f._materialIndex = 2;
  m.addFace(f);
  // With -1 the face is stored in the model but enters no material's list, so list 2 holds face 0
  // alone.
  f._materialIndex = -1;
  m.addFace(f);
  EXPECT_EQ(m.faceCount(), 2u);
  ASSERT_EQ(m._materialFaces[2].size(), 1u);
  EXPECT_EQ(m._materialFaces[2][0], 0u);
  EXPECT_EQ(m._materialFaces[0].size(), 0u);
  // addFace computes normal and centre into the caller's face as well.
  EXPECT_EQ(f._center.x, 1.0f);
  // The corners have y values 0, 2 and 4, whose mean is 2.
  EXPECT_EQ((*m._faces)[0]._center.y, 2.0f);
}

TEST(OBJModel, GroupsInFirstUseOrder) {
  OBJModel m(true);
  // The model has no faces at this point; the group just records the index it is given.
  m.addFaceToGroup("b", 0);
  m.addFaceToGroup("a", 1);
  m.addFaceToGroup("b", 2);
  ASSERT_EQ(m._groupNames.size(), 2u);
  EXPECT_EQ(m._groupNames[0], "b");
  EXPECT_EQ(m._groupNames[1], "a");
  const OBJElementList& b = m.getGroupElements("b");
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0], 0u);
  EXPECT_EQ(b[1], 2u);
  // A try block instead of EXPECT_THROW, because the message text is checked too.
  try {
    m.getGroupElements("c");
    FAIL() << "no error for an unknown group";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Out of bounds");
  }
}

TEST(OBJModel, SwapVerticesNeedsEqualCounts) {
  OBJModel a(true), b(true), c(true);
  AddPositions(a, 8);
  AddPositions(b, 9);
  for (std::uint32_t i = 0; i < 8; ++i) c._vertices->push_back(OBJVector(-1, -1, -1));
  // Kept to show that the swap exchanges the arrays themselves: afterwards c owns the one that a
  // had.
  const OBJVectorArray* aArray = a._vertices.get();
  EXPECT_FALSE(a.SwapVertices(b));
  EXPECT_EQ(a.vertexCount(), 8u);
  EXPECT_EQ(b.vertexCount(), 9u);
  EXPECT_TRUE(a.SwapVertices(c));
  EXPECT_EQ((*a._vertices)[5].x, -1.0f);
  EXPECT_EQ(c._vertices.get(), aArray);
}

TEST(OBJModel, FlipAxisInvertsTheSignBitAndRecomputesFaces) {
  struct Case { int axis; float x, y, z; };
  // Axis 0 flips x and 1 flips y; the other values tried, 2, 5 and -1, all flip z.
  const Case cases[] = {{0, -1, 2, 3}, {1, 1, -2, 3}, {2, 1, 2, -3}, {5, 1, 2, -3}, {-1, 1, 2, -3}};
  for (const Case& k : cases) {
    OBJModel m(true);
    m._vertices->push_back(OBJVector(1, 2, 3));
    m._vertices->push_back(OBJVector(0, 0, 0));
    m.FlipAxis(k.axis);
    const OBJVector& v = (*m._vertices)[0];
    EXPECT_EQ(v.x, k.x) << k.axis;
    EXPECT_EQ(v.y, k.y) << k.axis;
    EXPECT_EQ(v.z, k.z) << k.axis;
    const OBJVector& zero = (*m._vertices)[1];
    const float flipped = k.axis == 0 ? zero.x : k.axis == 1 ? zero.y : zero.z;
    // 0.0f and -0.0f compare equal, so only the sign bit shows that a zero coordinate was flipped.
    EXPECT_TRUE(std::signbit(flipped)) << k.axis;
  }

  OBJModel m(true);
  m._vertices->push_back(OBJVector(0, 0, 0));
  m._vertices->push_back(OBJVector(1, 0, 0));
  m._vertices->push_back(OBJVector(0, 1, 0));
  OBJFace f;
  for (std::uint32_t v = 0; v < 3; ++v) f.addVertex(v, 0, 0, false, false);
  m.addFace(f);
  EXPECT_EQ((*m._faces)[0]._normal.z, 1.0f);
  // Negating x mirrors the triangle and reverses its winding, so the recomputed normal turns from
  // +z to -z and the centre's x goes from 1/3 to -1/3.
  m.FlipAxis(0);
  EXPECT_EQ((*m._faces)[0]._normal.z, -1.0f);
  EXPECT_EQ((*m._faces)[0]._center.x, -1.0f / 3.0f);
}

TEST(OBJModel, SubsetOfAnotherModel) {
  OBJModel a(true), b(true), empty(true);
  AddPositions(a, 3);
  AddPositions(b, 5);
  EXPECT_TRUE(a.IsSubsetOf(b));
  EXPECT_FALSE(b.IsSubsetOf(a));
  // A model without positions does not count as a subset.
  EXPECT_FALSE(empty.IsSubsetOf(a));
}

}  // namespace
