// Models built and edited by a caller of the class interface, which can hold
// what no read file gives: a group list naming a face that is not stored, a
// face claiming more than 88 corners, a corner naming a position that is not
// stored. Every operation sees the same valid corners and none reads or
// writes outside the model's storage.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "obj/OBJModel.h"
#include "tests/unit/OBJTestFiles.h"

using namespace WavefrontOBJ;

namespace {

const char kHeaderStart[] = "# File Created by Tarnio for Kelvane\n# https://www.tarnio.example/kelvane\n";

// Far beyond the first block of any array, so that a read through it does
// not land in zeroed memory by luck.
constexpr std::uint32_t kFar = 1u << 30;

void AddPositions(OBJModel& m, std::uint32_t n) {
  for (std::uint32_t i = 0; i < n; ++i) m._vertices->push_back(OBJVector(float(i), float(i % 3), 0.0f));
}

// Stores a face with these corner slots as it is, without addFace, the way a
// caller editing the arrays would; claimed corners default to the slots.
void StoreFace(OBJModel& m, const std::vector<std::uint32_t>& slots, std::uint32_t claimed = 0,
               std::uint32_t smoothing = 0) {
  OBJFace f;
  for (std::uint32_t c = 0; c < slots.size() && c < OBJFace::kMaxCorners; ++c) f._vertexIndices[c] = slots[c];
  f._vertexCount = claimed ? claimed : static_cast<std::uint32_t>(slots.size());
  f._smoothingGroup = smoothing;
  ASSERT_TRUE(m._faces->push_back(f));
}

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) { return std::ifstream(path).good(); }

std::vector<std::uint32_t> Corners(const OBJFace& f) {
  return std::vector<std::uint32_t>(f._vertexIndices, f._vertexIndices + f.cornerCount());
}

TEST(OBJCallerModel, GroupListEntriesNamingNoFaceAreSkipped) {
  OBJModel m(true);
  AddPositions(m, 10);
  StoreFace(m, {2, 3, 4});
  m.addFaceToGroup("a", kFar);
  m.addFaceToGroup("a", 0);
  m.addFaceToGroup("b", 7);  // a group of no stored face

  std::uint32_t first = 0;
  EXPECT_EQ(m.GetGroupVertexRange(0, first), 3u);
  EXPECT_EQ(first, 2u);
  EXPECT_EQ(m.GetGroupVertexRange(1, first), 0u);
  EXPECT_EQ(first, 10u);

  EXPECT_TRUE(m.IsFaceInGroup(0, "a"));
  EXPECT_FALSE(m.IsFaceInGroup(kFar, "a"));
  EXPECT_FALSE(m.IsFaceInGroup(7, "b"));
  EXPECT_EQ(m.GetFaceGroupName(7), "default");
  EXPECT_EQ(m.GetFaceGroupName(0), "a");

  std::unique_ptr<OBJModel> part = m.ExtractGroup(0);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->vertexCount(), 3u);
  ASSERT_EQ(part->faceCount(), 1u);
  EXPECT_EQ(Corners((*part->_faces)[0]), (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_EQ(part->getGroupElements("a")._faces, std::vector<std::uint32_t>{0});
  EXPECT_FALSE(m.ExtractGroup(1));

  OBJTest::ScratchDir dir;
  ASSERT_TRUE(m.WriteGroup((dir / "a.obj").c_str(), 0, nullptr));
  // The header counts the faces written.
  EXPECT_EQ(Contents(dir / "a.obj"), std::string(kHeaderStart) +
                                         "#Vertex Count 3\n#Face Count 1\n#Material Count 0\n"
                                         "v 2.00000 2.00000 0.00000 \nv 3.00000 0.00000 0.00000 \n"
                                         "v 4.00000 1.00000 0.00000 \ng a\nf 1 2 3\n");
  EXPECT_FALSE(m.WriteGroup((dir / "b.obj").c_str(), 1, nullptr));
  ASSERT_TRUE(m.write((dir / "all.obj").c_str(), false, nullptr));
  const std::string all = Contents(dir / "all.obj");
  EXPECT_EQ(all.substr(all.find("g ")), "g a\nf 3 4 5\ng b\n");
}

TEST(OBJCallerModel, ACornerCountAbove88CountsAs88) {
  OBJModel m(true);
  AddPositions(m, 100);
  std::vector<std::uint32_t> slots;
  for (std::uint32_t c = 0; c < OBJFace::kMaxCorners; ++c) slots.push_back(5 + c);  // positions 5 to 92
  StoreFace(m, slots, 500, 3);
  m.addFaceToGroup("big", 0);

  std::uint32_t first = 0;
  EXPECT_EQ(m.GetGroupVertexRange(0, first), 88u);
  EXPECT_EQ(first, 5u);
  EXPECT_EQ(m.GetSmoothingGroupVertexRange(3, first), 88u);
  EXPECT_EQ(first, 5u);

  ASSERT_TRUE(m.LinkVertsToFaces());
  for (std::uint32_t v = 0; v < 100; ++v) EXPECT_EQ(m.GetVertToFaceCount(v), v >= 5 && v <= 92 ? 1u : 0u) << v;

  std::unique_ptr<OBJModel> part = m.ExtractGroup(0);
  ASSERT_TRUE(part);
  ASSERT_EQ(part->faceCount(), 1u);
  const OBJFace& extracted = (*part->_faces)[0];
  EXPECT_EQ(extracted._vertexCount, 88u);
  EXPECT_EQ(extracted._vertexIndices[87], 87u);

  EXPECT_EQ(m._faces->FaceTypeCount(88), 1u);
  EXPECT_EQ(m._faces->FaceTypeCount(500), 0u);
  std::uint32_t count = 0;
  auto indices = m._faces->ExtractFaceIndices(88, count);
  ASSERT_TRUE(indices);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(std::vector<std::uint32_t>(indices.get(), indices.get() + 88), slots);

  OBJTest::ScratchDir dir;
  std::string face = "f";
  for (int c = 1; c <= 88; ++c) face += " " + std::to_string(c);
  ASSERT_TRUE(m.WriteGroup((dir / "g.obj").c_str(), 0, nullptr));
  const std::string group = Contents(dir / "g.obj");
  EXPECT_NE(group.find("#Vertex Count 88\n"), std::string::npos);
  EXPECT_EQ(group.substr(group.find("g big")), "g big\n" + face + "\n");
  ASSERT_TRUE(m.WriteSmoothingGroup((dir / "s.obj").c_str(), 3, nullptr));
  const std::string smooth = Contents(dir / "s.obj");
  EXPECT_EQ(smooth.substr(smooth.find("g 3")), "g 3\n" + face + "\n");
}

TEST(OBJCallerModel, CornersNamingNoPositionAreSkippedAndNeverWritten) {
  OBJModel m(true);
  AddPositions(m, 10);
  StoreFace(m, {2, 3, 4}, 0, 5);
  StoreFace(m, {3, kFar, 4}, 0, 5);
  m.addFaceToGroup("a", 0);
  m.addFaceToGroup("a", 1);

  std::uint32_t first = 0;
  EXPECT_EQ(m.GetGroupVertexRange(0, first), 3u);
  EXPECT_EQ(first, 2u);
  EXPECT_EQ(m.GetSmoothingGroupVertexRange(5, first), 3u);
  EXPECT_EQ(first, 2u);

  ASSERT_TRUE(m.LinkVertsToFaces());
  EXPECT_EQ(m.GetVertToFaceCount(2), 1u);
  EXPECT_EQ(m.GetVertToFaceCount(3), 2u);
  EXPECT_EQ(m.GetFaceForVertexIndex(4, 1), 1u);

  std::unique_ptr<OBJModel> part = m.ExtractGroup(0);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->vertexCount(), 3u);
  ASSERT_EQ(part->faceCount(), 2u);
  EXPECT_EQ(Corners((*part->_faces)[0]), (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_EQ(Corners((*part->_faces)[1]), (std::vector<std::uint32_t>{1, 2}));

  // An index into the file that points nowhere is refused by every writer,
  // before a file is made.
  OBJTest::ScratchDir dir;
  EXPECT_FALSE(m.WriteGroup((dir / "g.obj").c_str(), 0, nullptr));
  EXPECT_FALSE(m.WriteSmoothingGroup((dir / "s.obj").c_str(), 5, nullptr));
  EXPECT_FALSE(m.write((dir / "ordered.obj").c_str(), true, nullptr));
  EXPECT_FALSE(m.write((dir / "grouped.obj").c_str(), false, nullptr));
  for (const char* name : {"g.obj", "s.obj", "ordered.obj", "grouped.obj"}) EXPECT_FALSE(Exists(dir / name)) << name;

  // A position one past the last is missing too.
  OBJModel edge(true);
  AddPositions(edge, 3);
  StoreFace(edge, {0, 1, 3});
  EXPECT_FALSE(edge.write((dir / "edge.obj").c_str(), true, nullptr));
  (*edge._faces)[0]._vertexIndices[2] = 2;
  EXPECT_TRUE(edge.write((dir / "edge.obj").c_str(), true, nullptr));
}

// The geometry of one face reads only its first 88 slots, whatever count it
// claims, and a corner naming no position reads as the origin.
TEST(OBJCallerModel, FaceGeometryStaysInsideTheSlots) {
  OBJVectorArray positions(4000);
  for (std::uint32_t i = 0; i < 100; ++i) positions.push_back(OBJVector(float(i), float(i * i), 0.0f));
  OBJFace f;
  for (std::uint32_t c = 0; c < OBJFace::kMaxCorners; ++c) {
    f._vertexIndices[c] = c + 1;
    f._textureIndices[c] = 200;  // would be taken for corners beyond the 88th
  }
  f._vertexCount = 500;

  const OBJVector centre = f.getCenter(positions);
  EXPECT_EQ(centre.x, 44.5f);   // the mean of 1 to 88
  EXPECT_EQ(centre.y, 2625.5f);  // and of their squares
  EXPECT_FLOAT_EQ(f.getNormal(positions).z, 1.0f);
  EXPECT_FALSE(f.addVertex(200, 0, 0, false, false));
  EXPECT_EQ(f._vertexCount, 500u);

  f.ReverseFace();
  for (std::uint32_t c = 0; c < OBJFace::kMaxCorners; ++c) {
    ASSERT_EQ(f._vertexIndices[c], OBJFace::kMaxCorners - c) << c;
    ASSERT_EQ(f._textureIndices[c], 200u) << c;
  }
  EXPECT_EQ(f._vertexCount, 500u);

  OBJModel m(true);
  m._vertices->push_back(OBJVector(0, 0, 0));
  m._vertices->push_back(OBJVector(3, 0, 0));
  m._vertices->push_back(OBJVector(0, 3, 0));
  OBJFace far;
  far.addVertex(1, 0, 0, false, false);
  far.addVertex(2, 0, 0, false, false);
  far.addVertex(kFar, 0, 0, false, false);
  m.addFace(far);
  ASSERT_EQ(m.faceCount(), 1u);
  const OBJFace& stored = (*m._faces)[0];
  EXPECT_EQ(stored._center.x, 1.0f);
  EXPECT_EQ(stored._center.y, 1.0f);
  EXPECT_EQ(stored._center.z, 0.0f);
  EXPECT_EQ(stored._normal.x, 0.0f);
  EXPECT_EQ(stored._normal.y, 0.0f);
  EXPECT_FLOAT_EQ(stored._normal.z, 1.0f);
}

}  // namespace
