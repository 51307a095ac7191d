/*
 * Exercises the model's group and smoothing-group queries, group extraction, vertex-to-face links
 * and index extraction on small models held in memory. Build fills the positions first, then adds
 * each face and puts it into its groups, so a face's index is its place in the list. Tests address
 * a group either by name or by number, and numbers follow the order in which names first appear in
 * the face list. The links must be built before a link query can give real counts.
 */
#include <gtest/gtest.h>

#include <vector>

#include "obj/OBJModel.h"

using namespace WavefrontOBJ;

namespace {

// A model of n positions and the given faces; each face goes into the named
// groups and carries the given smoothing id.
struct FaceSpec {
  // Zero-based position indices; Build uses the same numbers as texture and normal indices.
  std::vector<std::uint32_t> corners;
  std::vector<const char*> groups;
  std::uint32_t smoothing = 0;
};

void Build(OBJModel& m, std::uint32_t positions, const std::vector<FaceSpec>& faces) {
  for (std::uint32_t i = 0; i < positions; ++i) m._vertices->push_back(OBJVector(float(i), 0, float(i % 3)));
  for (const FaceSpec& shape : faces) {
    OBJFace f;
    // Both reference flags are set although no texture coordinates or normals are stored, which
    // lets the extraction test see that they are dropped.
    for (std::uint32_t v : shape.corners) f.addVertex(v, v, v, true, true);
    f._smoothingGroup = shape.smoothing;
    m.addFace(f);
    // The face must already be in the model, since its index is taken as the last one.
    for (const char* g : shape.groups) m.addFaceToGroup(g, m.faceCount() - 1);
  }
}

TEST(OBJModelGroups, VertexRanges) {
  OBJModel m(true);
  // Group 0 uses corners 10, 11, 12 and 20, so its range is 20 - 10 + 1 = 11 positions, counting
  // the unused 13 to 19.
  Build(m, 25, {{{10, 11, 12}, {"a"}, 3}, {{12, 20, 11}, {"a"}, 3}, {{4, 4, 4}, {"single"}, 5}, {{1, 2, 3}, {"b"}, 0}});
  struct Case { std::uint32_t group; std::uint32_t first, count; };
  const Case cases[] = {
      {0, 10, 11},   // 10..20
      {1, 4, 0},     // one single vertex: nothing to report
      {2, 1, 3},
      {3, 25, 0},    // past the last group: first stays at the vertex count
  };
  for (const Case& k : cases) {
    // No case expects 77, so a call that leaves the output unwritten fails.
    std::uint32_t first = 77;
    EXPECT_EQ(m.GetGroupVertexRange(k.group, first), k.count) << k.group;
    EXPECT_EQ(first, k.first) << k.group;
  }

  std::uint32_t first = 0;
  EXPECT_EQ(m.GetSmoothingGroupVertexRange(3, first), 11u);
  EXPECT_EQ(first, 10u);
  EXPECT_EQ(m.GetSmoothingGroupVertexRange(9, first), 0u);
  EXPECT_EQ(first, 25u);
  EXPECT_EQ(m.GetSmoothingGroupFaceCount(3), 2u);
  EXPECT_EQ(m.GetSmoothingGroupFaceCount(0), 1u);
  EXPECT_EQ(m.GetSmoothingGroupFaceCount(9), 0u);

  OBJModel empty(true);
  EXPECT_EQ(empty.GetGroupVertexRange(0, first), 0u);
  // The previous call left 25 here, so 0 shows that the empty model's vertex count was written.
  EXPECT_EQ(first, 0u);
}

TEST(OBJModelGroups, MembershipAndFirstGroupName) {
  OBJModel m(true);
  Build(m, 4, {{{0, 1, 2}, {"a", "b"}}, {{1, 2, 3}, {"b"}}, {{0, 2, 3}, {}}});
  EXPECT_TRUE(m.IsFaceInGroup(0, "a"));
  EXPECT_TRUE(m.IsFaceInGroup(0, "b"));
  EXPECT_FALSE(m.IsFaceInGroup(1, "a"));
  EXPECT_FALSE(m.IsFaceInGroup(0, "zzz"));
  EXPECT_EQ(m._groups.count("zzz"), 0u);  // asking does not create the group
  // Face 0 is in both groups; the answer is the one created first.
  EXPECT_EQ(m.GetFaceGroupName(0), "a");
  EXPECT_EQ(m.GetFaceGroupName(1), "b");
  EXPECT_EQ(m.GetFaceGroupName(2), "default");
}

TEST(OBJModelGroups, ExtractGroupRenumbersOntoItsSpan) {
  OBJModel m(true);
  m.addMaterial(OBJMaterial());
  // The faces of "part" span positions 5 to 9, so 5 is subtracted from each corner and {5, 6, 9}
  // becomes {0, 1, 4}.
  Build(m, 12, {{{0, 1, 2}, {"other"}}, {{5, 6, 9}, {"part"}, 4}, {{9, 8, 7}, {"part"}}});
  (*m._faces)[1]._materialIndex = 0;
  std::unique_ptr<OBJModel> part = m.ExtractGroup(1);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->vertexCount(), 5u);
  EXPECT_EQ((*part->_vertices)[0].x, 5.0f);
  ASSERT_EQ(part->faceCount(), 2u);
  const OBJFace& f = (*part->_faces)[0];
  EXPECT_EQ(f._vertexIndices[0], 0u);
  EXPECT_EQ(f._vertexIndices[2], 4u);
  EXPECT_FALSE(f._hasTexture || f._hasNormal);
  // The source face had material 0; the extracted one carries none, while its smoothing id
  // survives.
  EXPECT_EQ(f._materialIndex, -1);
  EXPECT_EQ(f._smoothingGroup, 4u);
  ASSERT_EQ(part->_groupNames.size(), 1u);
  EXPECT_EQ(part->_groupNames[0], "part");
  EXPECT_EQ(part->getGroupElements("part").size(), 2u);
  EXPECT_EQ(part->_smoothingGroupCount, 0u);
  EXPECT_EQ(part->_vertices->_blockSize, 4000u);
  EXPECT_EQ(m.faceCount(), 3u);  // source untouched
  EXPECT_FALSE(m.ExtractGroup(2));
}

TEST(OBJModelGroups, LinksFromVerticesToFaces) {
  OBJModel m(true);
  Build(m, 5, {{{0, 1, 2, 3}, {"q"}}, {{1, 2, 4}, {"t"}}});
  // Before linking, the count is 0xFFFFFFFF and the face query answers 0, which is also a valid
  // face index, so only the count tells them apart.
  EXPECT_EQ(m.GetVertToFaceCount(1), 0xFFFFFFFFu);
  EXPECT_EQ(m.GetFaceForVertexIndex(1, 0), 0u);
  ASSERT_TRUE(m.LinkVertsToFaces());
  const OBJLinkArray* links = m._links.get();
  ASSERT_TRUE(m.LinkVertsToFaces());  // built once
  EXPECT_EQ(m._links.get(), links);
  struct Case { std::uint32_t vertex; std::int32_t n; std::uint32_t count, face; };
  // Vertex 1 belongs to faces 0 and 1. Asking for entry 2 or -1 gives 0, the same answer as for
  // the unknown vertex 99.
  const Case cases[] = {
      {1, 0, 2, 0}, {1, 1, 2, 1}, {1, 2, 2, 0}, {1, -1, 2, 0}, {3, 0, 1, 0}, {4, 0, 1, 1}, {99, 0, 0xFFFFFFFFu, 0},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(m.GetVertToFaceCount(k.vertex), k.count) << k.vertex;
    EXPECT_EQ(m.GetFaceForVertexIndex(k.vertex, k.n), k.face) << k.vertex << "," << k.n;
  }
}

TEST(OBJModelGroups, LinksOfAVertexSharedByManyFaces) {
  OBJModel m(true);
  std::vector<FaceSpec> fan;
  // Corner 0 is in all 30 triangles and its links come back in face order; corner 31 occurs only
  // in the last one, {0, 30, 31}.
  for (std::uint32_t i = 1; i <= 30; ++i) fan.push_back({{0, i, i + 1}, {"fan"}});
  Build(m, 32, fan);
  ASSERT_TRUE(m.LinkVertsToFaces());
  ASSERT_EQ(m.GetVertToFaceCount(0), 30u);
  for (std::int32_t n = 0; n < 30; ++n) EXPECT_EQ(m.GetFaceForVertexIndex(0, n), std::uint32_t(n));
  EXPECT_EQ(m.GetVertToFaceCount(31), 1u);
}

TEST(OBJModelGroups, ExtractFaceIndicesOfOneCornerCount) {
  OBJModel m(true);
  Build(m, 6, {{{0, 1, 2}, {}}, {{0, 1, 2, 3}, {}}, {{3, 4, 5}, {}}});
  std::uint32_t count = 0;
  // The quad between the two triangles is skipped, and count is in faces, so 2 means six indices.
  auto indices = m._faces->ExtractFaceIndices(3, count);
  ASSERT_TRUE(indices);
  EXPECT_EQ(count, 2u);
  const std::uint32_t expected[] = {0, 1, 2, 3, 4, 5};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(indices[i], expected[i]);
  EXPECT_EQ(m._faces->FaceTypeCount(4), 1u);
}

}  // namespace
