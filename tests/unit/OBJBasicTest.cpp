/*
 * Checks the basic types of the OBJ model on their own: faces, vectors, the chained link list, the
 * element list and the defaults. Faces are filled through addVertex and take their geometry from a
 * separate position array, so a stored normal or centre can go stale until it is computed again.
 * Exact comparisons are used where small whole numbers allow them, and tolerances for rotations
 * and inexact divisions.
 */
#include "obj/OBJBasic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "obj/OBJMaterial.h"
#include "obj/OBJVectorArray.h"

using namespace WavefrontOBJ;

namespace {

std::unique_ptr<OBJVectorArray> Positions(const std::vector<OBJVector>& points) {
  auto a = std::make_unique<OBJVectorArray>(4);
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns one.
  for (const OBJVector& p : points) EXPECT_TRUE(a->push_back(p));
  return a;
}

OBJFace Face(std::initializer_list<std::uint32_t> corners) {
  OBJFace f;
  for (std::uint32_t v : corners) f.addVertex(v, 0, 0, false, false);
  return f;
}

TEST(OBJFace, KeepsEachVertexOnceAndRefusesThe89thCorner) {
  OBJFace f;
  EXPECT_TRUE(f.addVertex(3, 0, 0, false, false));
  EXPECT_TRUE(f.addVertex(5, 0, 0, false, false));
  EXPECT_TRUE(f.addVertex(3, 9, 9, true, true));  // same vertex: ignored, flags unchanged
  EXPECT_EQ(f._vertexCount, 2u);
  EXPECT_EQ(f._vertexIndices[0], 3u);
  EXPECT_EQ(f._vertexIndices[1], 5u);
  EXPECT_FALSE(f._hasTexture);

  OBJFace big;
  for (std::uint32_t v = 0; v < 88; ++v) ASSERT_TRUE(big.addVertex(v, v, v, true, true));
  EXPECT_FALSE(big.addVertex(88, 0, 0, true, true));
  // A vertex the face already has is accepted even when all 88 places are taken; the limit applies
  // to new ones.
  EXPECT_TRUE(big.addVertex(87, 0, 0, false, false));  // already there: accepted
  EXPECT_EQ(big._vertexCount, 88u);
  EXPECT_EQ(big._vertexIndices[87], 87u);
}

TEST(OBJFace, FlagsFollowTheLastCornerAdded) {
  OBJFace f;
  f.addVertex(0, 1, 2, true, true);
  f.addVertex(1, 1, 2, true, true);
  // The flags belong to the whole face and are overwritten by each corner stored, while the
  // indices of earlier corners stay.
  f.addVertex(2, 0, 0, false, true);
  EXPECT_FALSE(f._hasTexture);
  EXPECT_TRUE(f._hasNormal);
  EXPECT_EQ(f._textureIndices[0], 1u);
  EXPECT_EQ(f._normalIndices[1], 2u);
}

TEST(OBJFace, DefaultsAndSize) {
  EXPECT_EQ(sizeof(OBJFace), 1104u);
  EXPECT_EQ(gNullFace._vertexCount, 0u);
  EXPECT_EQ(gNullFace._materialIndex, -1);
  EXPECT_EQ(gNullFace._smoothingGroup, 0u);
  EXPECT_FALSE(gNullFace._hasTexture || gNullFace._hasNormal);
  EXPECT_EQ(gNullFace._normal.w, 1.0f);
  EXPECT_EQ(gZeroVector.x, 0.0f);
  EXPECT_EQ(gZeroVector.w, 1.0f);
  EXPECT_EQ(gZeroLinks.size(), 0u);

  const OBJMaterial m;
  EXPECT_EQ(m._d, 1.0);
  EXPECT_EQ(m._ni, 1.0);
  EXPECT_EQ(m._ns, 0.0);
  EXPECT_EQ(m._illum, 0.0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(m._kd[i] + m._ka[i] + m._ks[i], 0.0);
  EXPECT_TRUE(m._name.empty() && m._mapKd.empty() && m._mapD.empty());
}

TEST(OBJFace, NormalCentreAndReverse) {
  const auto positions = Positions({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}});
  const OBJVectorArray& p = *positions;
  // Corners 0, 1, 2 run anticlockwise seen from +z, so the normal is +z; reversed to 2, 1, 0 they
  // give -z.
  OBJFace tri = Face({0, 1, 2});
  tri.ComputeNormalAndCenter(p);
  EXPECT_EQ(tri._normal.x, 0.0f);
  EXPECT_EQ(tri._normal.y, 0.0f);
  EXPECT_EQ(tri._normal.z, 1.0f);
  EXPECT_FLOAT_EQ(tri._center.x, 1.0f / 3.0f);
  tri.ReverseFace();
  EXPECT_EQ(tri._vertexIndices[0], 2u);
  EXPECT_EQ(tri._vertexIndices[2], 0u);
  EXPECT_EQ(tri._normal.z, 1.0f);  // stored normal unchanged until recomputed
  tri.ComputeNormalAndCenter(p);
  EXPECT_EQ(tri._normal.z, -1.0f);

  // The centre is the mean of the corners: x is (0 + 2 + 2 + 0) / 4 = 1.
  OBJFace quad = Face({0, 3, 4, 5});
  const OBJVector c = quad.getCenter(p);
  EXPECT_EQ(c.x, 1.0f);
  EXPECT_EQ(c.y, 1.0f);
  EXPECT_EQ(c.z, 0.0f);
  EXPECT_EQ(c.w, 1.0f);

  // Fewer than three corners: a defined normal, no index read past the corners.
  const OBJVector n = Face({0, 1}).getNormal(p);
  EXPECT_EQ(n.x, 0.0f);
  EXPECT_EQ(n.z, 0.0f);
  EXPECT_EQ(n.w, 1.0f);
}

TEST(OBJVector, CrossNormalizeRotate) {
  const OBJVector c = OBJVector(1, 0, 0).cross(OBJVector(0, 1, 0));
  EXPECT_EQ(c.x, 0.0f);
  EXPECT_EQ(c.y, 0.0f);
  EXPECT_EQ(c.z, 1.0f);
  EXPECT_EQ(c.w, 1.0f);

  // The length comes from x, y and z alone, sqrt(9 + 16) = 5, but w is divided by it as well. A
  // zero vector divides 0 by 0 and gives NaN, so callers must expect that.
  const OBJVector n = OBJVector(3, 0, 4, 1).normalizeTo1();
  EXPECT_FLOAT_EQ(n.x, 0.6f);
  EXPECT_EQ(n.y, 0.0f);
  EXPECT_FLOAT_EQ(n.z, 0.8f);
  EXPECT_FLOAT_EQ(n.w, 0.2f);  // w is scaled too
  EXPECT_TRUE(std::isnan(OBJVector(0, 0, 0).normalizeTo1().x));

  const float half = static_cast<float>(M_PI / 2);
  OBJVector v(1, 0, 0);
  v.rotate(0, 0, half);
  EXPECT_NEAR(v.x, 0.0f, 1e-7);
  EXPECT_NEAR(v.y, 1.0f, 1e-7);
  EXPECT_EQ(v.w, 1.0f);
  OBJVector u(0, 1, 0, 2);
  u.rotate(half, 0, 0);
  EXPECT_NEAR(u.y, 0.0f, 1e-7);
  EXPECT_NEAR(u.z, 1.0f, 1e-7);
  EXPECT_EQ(u.w, 2.0f);
}

TEST(OBJLinks, ChainsOfTwelve) {
  OBJLinks list;
  for (std::uint32_t i = 0; i < 30; ++i) ASSERT_TRUE(list.push_back(100 + i));
  // size() counts the whole chain and _count a single node: 30 = 12 + 12 + 6.
  EXPECT_EQ(list.size(), 30u);
  EXPECT_EQ(list._count, 12u);
  ASSERT_NE(list._next, nullptr);
  EXPECT_EQ(list._next->_count, 12u);
  ASSERT_NE(list._next->_next, nullptr);
  EXPECT_EQ(list._next->_next->_count, 6u);
  EXPECT_EQ(list._next->_next->_next, nullptr);
  for (std::uint32_t i = 0; i < 30; ++i) EXPECT_EQ(list[i], 100 + i);
  // FreeChain empties the first node as well, not just the overflow nodes.
  list.FreeChain();
  EXPECT_EQ(list.size(), 0u);
}

TEST(OBJElementList, KeepsOrderAndCopiesDeeply) {
  OBJElementList a;
  for (std::uint32_t i = 0; i < 3000; ++i) a.addFace(i * 2);
  // A copy must not share storage with its source: the face added to b leaves a at 3000.
  OBJElementList b = a;
  b.addFace(7);
  EXPECT_EQ(a.size(), 3000u);
  EXPECT_EQ(b.size(), 3001u);
  EXPECT_EQ(a[2999], 5998u);
  EXPECT_EQ(b[3000], 7u);
}

}  // namespace
