#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "obj/OBJModel.h"
#include "obj/OBJModelWrite.h"
#include "tests/unit/FileTestSupport.h"

using namespace WavefrontOBJ;

namespace {

// A file name of its own per test and process; removed when done.
class TempFile {
 public:
  explicit TempFile(const char* tag)
      : _path(::testing::TempDir() + "harlune_write_" + tag + "_" + std::to_string(getpid()) + ".obj") {
    std::remove(_path.c_str());
  }
  ~TempFile() { std::remove(_path.c_str()); }
  const char* path() const { return _path.c_str(); }
  bool exists() const { return std::ifstream(_path).good(); }
  std::string text() const {
    std::ifstream in(_path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::string _path;
};

// A corner as in a file: 1-based indices, 0 for "not given".
struct Corner {
  std::uint32_t v, t, n;
};

void AddFace(OBJModel& m, const std::vector<Corner>& corners, std::int32_t material = -1,
             std::vector<const char*> groups = {}, std::uint32_t smoothing = 0) {
  OBJFace f;
  for (const Corner& c : corners) {
    f.addVertex(c.v - 1, c.t ? c.t - 1 : 0, c.n ? c.n - 1 : 0, c.t != 0, c.n != 0);
  }
  f._materialIndex = material;
  f._smoothingGroup = smoothing;
  m.addFace(f);
  for (const char* g : groups) m.addFaceToGroup(g, m.faceCount() - 1);
}

void AddMaterial(OBJModel& m, const char* name) {
  OBJMaterial material;
  material._name = name;
  m.addMaterial(material);
}

const char kHeaderStart[] = "# File Created by Tarnio for Kelvane\n# https://www.tarnio.example/kelvane\n";

// Positions, texture coordinates (one read with two components) and a
// normal, two materials, and faces of every corner form: f1 is in "a" and
// "b", f3 has no material, f4 is in no group.
void BuildMixedModel(OBJModel& m) {
  for (OBJVector v : {OBJVector(0, 0, 0), OBJVector(1, 0, 0), OBJVector(0, 1, 0), OBJVector(-2.5f, 2e6f, 1e-5f)}) {
    m._vertices->push_back(v);
  }
  m._textureCoords->push_back(OBJVector(0.5f, 0.25f, 0.0f));
  m._textureCoords->push_back(OBJVector(0.1f, 1.0f, 0.0f));
  m._normals->push_back(OBJVector(0, 0, 1));
  AddMaterial(m, "red");
  AddMaterial(m, "blue");
  AddFace(m, {{1, 1, 1}, {2, 2, 1}, {3, 1, 1}}, 0, {"a"});
  AddFace(m, {{1, 0, 1}, {3, 0, 1}, {4, 0, 1}}, 0, {"a", "b"});
  AddFace(m, {{2, 1, 0}, {3, 2, 0}, {4, 1, 0}}, 1, {"b"});
  AddFace(m, {{1, 0, 0}, {2, 0, 0}, {4, 0, 0}}, -1, {"b"});
  AddFace(m, {{2, 0, 0}, {3, 0, 0}, {4, 0, 0}}, 1);
  AddFace(m, {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, 1, {"a"});
}

const char kMixedCounts[] = "#Vertex Count 4\n#Face Count 6\n#Material Count 2\n";
const char kMixedVectors[] =
    "v 0.00000 0.00000 0.00000 \n"
    "v 1.00000 0.00000 0.00000 \n"
    "v 0.00000 1.00000 0.00000 \n"
    "v -2.50000 2.00000e+06 1.00000e-05 \n"
    "vt 0.500000 0.250000 0.00000 \n"
    "vt 0.100000 1.00000 0.00000 \n"
    "vn 0.00000 0.00000 1.00000 \n";

// In face order a "g" line appears only when a face leaves the group in
// force: f1 stays in "a" although it is in "b" too, f4 falls back to
// "default". A face without material after a material writes no line, and
// the next material is named again.
TEST(OBJModelWrite, WholeModelInFaceOrder) {
  OBJModel m(true);
  BuildMixedModel(m);
  TempFile file("order");
  ASSERT_TRUE(m.write(file.path(), true, nullptr));
  EXPECT_EQ(file.text(), std::string(kHeaderStart) + kMixedCounts + kMixedVectors +
                             "g a\n"
                             "usemtl red\n"
                             "f 1/1/1 2/2/1 3/1/1\n"
                             "f 1//1 3//1 4//1\n"
                             "g b\n"
                             "usemtl blue\n"
                             "f 2/1 3/2 4/1\n"
                             "f 1 2 4\n"
                             "g default\n"
                             "usemtl blue\n"
                             "f 2 3 4\n"
                             "g a\n"
                             "f 1 2 3\n");
}

// By group, each group restarts the material section (so "usemtl red" comes
// again under "b"), f1 is written under both groups, and f4, in no group,
// is not written at all.
TEST(OBJModelWrite, WholeModelByGroup) {
  OBJModel m(true);
  BuildMixedModel(m);
  TempFile file("bygroup");
  ASSERT_TRUE(m.write(file.path(), false, "scene.mtl"));
  EXPECT_EQ(file.text(), std::string(kHeaderStart) + kMixedCounts + "mtllib scene.mtl\n" + kMixedVectors +
                             "g a\n"
                             "usemtl red\n"
                             "f 1/1/1 2/2/1 3/1/1\n"
                             "f 1//1 3//1 4//1\n"
                             "usemtl blue\n"
                             "f 1 2 3\n"
                             "g b\n"
                             "usemtl red\n"
                             "f 1//1 3//1 4//1\n"
                             "usemtl blue\n"
                             "f 2/1 3/2 4/1\n"
                             "f 1 2 4\n");
}

// Six positions; "head" lists f3 before f1, uses positions 3 to 6 (1-based)
// but not 5, and carries texture and normal references that a group export
// drops. f2 is the only face of smoothing group 7.
void BuildHeadModel(OBJModel& m) {
  for (int i = 0; i < 6; ++i) m._vertices->push_back(OBJVector(float(i), 0.5f * i, -1.0f));
  AddMaterial(m, "skin");
  AddFace(m, {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, -1, {"body"}, 3);
  AddFace(m, {{3, 1, 1}, {4, 1, 1}, {6, 1, 1}}, 0, {}, 3);
  AddFace(m, {{2, 0, 1}, {4, 0, 1}, {5, 0, 1}}, 0, {"body"}, 7);
  AddFace(m, {{6, 0, 0}, {3, 0, 0}, {4, 0, 0}}, 0);
  m.addFaceToGroup("head", 3);
  m.addFaceToGroup("head", 1);
}

// Renumbered to the group's span (3 to 6 become 1 to 4), position 5 written
// although unused, faces in the group's list order, no references.
TEST(OBJModelWrite, GroupRenumberedToItsSpan) {
  OBJModel m(true);
  BuildHeadModel(m);
  TempFile file("group");
  ASSERT_TRUE(m.WriteGroup(file.path(), 1, nullptr));
  EXPECT_EQ(file.text(), std::string(kHeaderStart) +
                             "#Vertex Count 4\n"
                             "#Face Count 2\n"
                             "#Material Count 1\n"
                             "v 2.00000 1.00000 -1.00000 \n"
                             "v 3.00000 1.50000 -1.00000 \n"
                             "v 4.00000 2.00000 -1.00000 \n"
                             "v 5.00000 2.50000 -1.00000 \n"
                             "g head\n"
                             "usemtl skin\n"
                             "f 4 1 2\n"
                             "f 1 2 4\n");
}

TEST(OBJModelWrite, SmoothingGroupNamedByItsId) {
  OBJModel m(true);
  BuildHeadModel(m);
  TempFile file("smooth");
  ASSERT_TRUE(m.WriteSmoothingGroup(file.path(), 7, "lib.mtl"));
  EXPECT_EQ(file.text(), std::string(kHeaderStart) +
                             "#Vertex Count 4\n"
                             "#Face Count 1\n"
                             "#Material Count 1\n"
                             "mtllib lib.mtl\n"
                             "v 1.00000 0.500000 -1.00000 \n"
                             "v 2.00000 1.00000 -1.00000 \n"
                             "v 3.00000 1.50000 -1.00000 \n"
                             "v 4.00000 2.00000 -1.00000 \n"
                             "g 7\n"
                             "usemtl skin\n"
                             "f 1 3 4\n");
  // Id 3: f0 and f1, in face order, over positions 1 to 6.
  ASSERT_TRUE(m.WriteSmoothingGroup(file.path(), 3, ""));
  const std::string text = file.text();
  EXPECT_NE(text.find("#Vertex Count 6\n#Face Count 2\n#Material Count 1\nv "), std::string::npos);
  EXPECT_NE(text.find("\ng 3\nf 1 2 3\nusemtl skin\nf 3 4 6\n"), std::string::npos) << text;
}

TEST(OBJModelWrite, ModelWithoutFaces) {
  OBJModel m(true);
  m._vertices->push_back(OBJVector(1, 2, 3));
  TempFile file("nofaces");
  ASSERT_TRUE(m.write(file.path(), true, nullptr));
  const std::string vectors = "#Vertex Count 1\n#Face Count 0\n#Material Count 0\nv 1.00000 2.00000 3.00000 \n";
  EXPECT_EQ(file.text(), kHeaderStart + vectors + "g default\n");
  ASSERT_TRUE(m.write(file.path(), false, nullptr));
  EXPECT_EQ(file.text(), kHeaderStart + vectors);
}

// Nothing to write is refused before a file is made; an existing file of
// that name is left as it was.
TEST(OBJModelWrite, EmptySelectionsCreateNoFile) {
  OBJModel m(true);
  for (int i = 0; i < 5; ++i) m._vertices->push_back(OBJVector(float(i), 0, 0));
  AddFace(m, {{4, 0, 0}, {4, 0, 0}, {4, 0, 0}}, -1, {"single"}, 2);  // kept as one corner
  AddFace(m, {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, -1, {"tri"}, 0);
  TempFile file("empty");
  EXPECT_FALSE(m.WriteGroup(file.path(), 0, nullptr));   // one single vertex
  EXPECT_FALSE(m.WriteGroup(file.path(), 2, nullptr));   // past the last group
  EXPECT_FALSE(m.WriteSmoothingGroup(file.path(), 2, nullptr));
  EXPECT_FALSE(m.WriteSmoothingGroup(file.path(), 9, nullptr));
  EXPECT_FALSE(file.exists());

  std::ofstream(file.path()) << "keep";
  EXPECT_FALSE(m.WriteGroup(file.path(), 0, nullptr));
  EXPECT_EQ(file.text(), "keep");
}

// A write that fails, in the last flush or in the middle of a file larger
// than the buffer, fails the export; so does a file that cannot be made.
TEST(OBJModelWrite, FailedWritesAreReported) {
  OBJModel small(true);
  BuildHeadModel(small);
  OBJModel large(false);
  for (int i = 0; i < 60000; ++i) large._vertices->push_back(OBJVector(i * 0.001f, 1, 2));
  AddFace(large, {{1, 0, 0}, {2, 0, 0}, {60000, 0, 0}}, -1, {"all"}, 1);

  if (std::ofstream("/dev/full").good()) {
    for (OBJModel* m : {&small, &large}) {
      EXPECT_FALSE(m->write("/dev/full", true, nullptr));
      EXPECT_FALSE(m->write("/dev/full", false, nullptr));
      EXPECT_FALSE(m->WriteSmoothingGroup("/dev/full", m == &small ? 7 : 1, nullptr));
    }
    EXPECT_FALSE(small.WriteGroup("/dev/full", 1, nullptr));
    EXPECT_FALSE(large.WriteGroup("/dev/full", 0, nullptr));
  }
  const std::string missing = ::testing::TempDir() + "no_such_dir_harlune/x.obj";
  EXPECT_FALSE(small.write(missing.c_str(), true, nullptr));
  EXPECT_FALSE(small.WriteGroup(missing.c_str(), 1, nullptr));
  EXPECT_FALSE(small.write(nullptr, true, nullptr));
}

TEST(OBJModelWrite, StreamHeaderMatchesTheFileHeader) {
  OBJModel m(true);
  BuildMixedModel(m);
  TempFile file("header");
  struct Case { const char* mtllib; unsigned long vertices, faces; const char* text; };
  const Case cases[] = {
      {nullptr, 0, 0, "#Vertex Count 4\n#Face Count 6\n#Material Count 2\n"},  // 0: the model's counts
      {"", 12, 3, "#Vertex Count 12\n#Face Count 3\n#Material Count 2\n"},
      {"a b.mtl", 0, 0, "#Vertex Count 4\n#Face Count 6\n#Material Count 2\nmtllib a b.mtl\n"},
  };
  for (const Case& c : cases) {
    {
      std::ofstream out(file.path(), std::ios::binary);
      m.WriteHeader(out, c.mtllib, c.vertices, c.faces);
    }
    EXPECT_EQ(file.text(), kHeaderStart + std::string(c.text));
  }
  ASSERT_TRUE(m.write(file.path(), true, "a b.mtl"));
  const std::string header = kHeaderStart + std::string(cases[2].text);
  EXPECT_EQ(file.text().substr(0, header.size() + 2), header + "v ");
}

// The linear-time layouts against the obvious algorithm, which asks
// GetFaceGroupName and IsFaceInGroup face by face, on random models: faces
// in no, one or two groups, a group called "default" in some models, faces
// with and without material, texture and normal references.
std::string Number(float f) {
  char text[32];
  std::snprintf(text, sizeof text, "%#g", double(f));
  return text;
}

std::string Face(const OBJFace& f, bool references, std::uint32_t base) {
  std::string s = "f";
  for (std::uint32_t c = 0; c < f._vertexCount; ++c) {
    s += " " + std::to_string(f._vertexIndices[c] - base + 1);
    if (references && f._hasTexture) s += "/" + std::to_string(f._textureIndices[c] + 1);
    if (references && f._hasNormal) s += (f._hasTexture ? "/" : "//") + std::to_string(f._normalIndices[c] + 1);
  }
  return s + "\n";
}

std::string Header(const OBJModel& m, std::uint32_t vertices, std::uint32_t faces) {
  return kHeaderStart + ("#Vertex Count " + std::to_string(vertices) + "\n#Face Count " + std::to_string(faces) +
                         "\n#Material Count " + std::to_string(m._materials.size()) + "\n");
}

std::string Vectors(const char* tag, const OBJVectorArray& a, std::uint32_t first, std::uint32_t count) {
  std::string s;
  for (std::uint32_t i = first; i < first + count; ++i) {
    s += tag + Number(a[i].x) + " " + Number(a[i].y) + " " + Number(a[i].z) + " \n";
  }
  return s;
}

void Material(std::string& s, const OBJModel& m, const OBJFace& f, std::int32_t& inForce) {
  if (f._materialIndex != inForce && f._materialIndex != -1) s += "usemtl " + m._materials[f._materialIndex]._name + "\n";
  inForce = f._materialIndex;
}

std::string ReferenceWhole(const OBJModel& m, bool keepFaceOrder) {
  std::string s = Header(m, m.vertexCount(), m.faceCount()) + Vectors("v ", *m._vertices, 0, m.vertexCount()) +
                  Vectors("vt ", *m._textureCoords, 0, m._textureCoords->size()) +
                  Vectors("vn ", *m._normals, 0, m._normals->size());
  std::int32_t inForce = -1;
  if (keepFaceOrder) {
    std::string current = m.GetFaceGroupName(0);
    s += "g " + current + "\n";
    for (std::uint32_t f = 0; f < m.faceCount(); ++f) {
      if (!m.IsFaceInGroup(f, current) && m.GetFaceGroupName(f) != current) {
        current = m.GetFaceGroupName(f);
        s += "g " + current + "\n";
      }
      Material(s, m, (*m._faces)[f], inForce);
      s += Face((*m._faces)[f], true, 0);
    }
  } else {
    for (const std::string& name : m._groupNames) {
      s += "g " + name + "\n";
      inForce = -1;
      for (std::uint32_t f : m.getGroupElements(name)) {
        Material(s, m, (*m._faces)[f], inForce);
        s += Face((*m._faces)[f], true, 0);
      }
    }
  }
  return s;
}

std::string ReferenceGroup(const OBJModel& m, std::uint32_t g) {
  std::uint32_t first = 0;
  const std::uint32_t count = m.GetGroupVertexRange(g, first);
  const OBJElementList& list = m.getGroupElements(m._groupNames[g]);
  std::string s = Header(m, count, list.size()) + Vectors("v ", *m._vertices, first, count) + "g " +
                  m._groupNames[g] + "\n";
  std::int32_t inForce = -1;
  for (std::uint32_t f : list) {
    Material(s, m, (*m._faces)[f], inForce);
    s += Face((*m._faces)[f], false, first);
  }
  return s;
}

std::string ReferenceSmoothing(const OBJModel& m, std::uint32_t id) {
  std::uint32_t first = 0;
  const std::uint32_t count = m.GetSmoothingGroupVertexRange(id, first);
  std::string s = Header(m, count, m.GetSmoothingGroupFaceCount(id)) + Vectors("v ", *m._vertices, first, count) +
                  "g " + std::to_string(id) + "\n";
  std::int32_t inForce = -1;
  for (std::uint32_t f = 0; f < m.faceCount(); ++f) {
    if ((*m._faces)[f]._smoothingGroup != id) continue;
    Material(s, m, (*m._faces)[f], inForce);
    s += Face((*m._faces)[f], false, first);
  }
  return s;
}

// A random model for the comparisons: faces in no, one or two groups (a
// face may be listed twice in one), a group called "default" in a third of
// the rounds, faces with and without material, texture and normal
// references, smoothing ids 0, 2 and 4. With bands, each face is in one group
// or none, mostly the one of the face before, and in odd rounds the lists
// name their faces from the last to the first.
void BuildRandomModel(OBJModel& m, std::mt19937& random, int round, bool bands = false) {
  auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
  const char* names[] = {"a", "b", "c", "default"};
  const std::uint32_t positions = 4 + pick(10);
  for (std::uint32_t i = 0; i < positions; ++i) {
    m._vertices->push_back(OBJVector(pick(40) * 0.25f - 5, pick(7) * 1e-3f, pick(3) * 1e5f));
  }
  for (int i = 0; i < 3; ++i) m._textureCoords->push_back(OBJVector(pick(5) * 0.2f, 0.5f, 0));
  m._normals->push_back(OBJVector(0, 1, 0));
  AddMaterial(m, "m0");
  AddMaterial(m, "m1");
  const std::uint32_t groupKinds = round % 3 == 0 ? 4 : 3;
  const std::uint32_t faces = pick(30);
  for (std::uint32_t f = 0; f < faces; ++f) {
    OBJFace face;
    const bool texture = pick(2), normal = pick(2);
    for (std::uint32_t c = 0, n = 3 + pick(3); c < n; ++c) face.addVertex(pick(positions), pick(3), 0, texture, normal);
    face._materialIndex = static_cast<std::int32_t>(pick(3)) - 1;
    face._smoothingGroup = pick(3) * 2;
    m.addFace(face);
    if (bands) continue;
    for (std::uint32_t k = 0, n = pick(3); k < n; ++k) m.addFaceToGroup(names[pick(groupKinds)], f);
  }
  if (!bands) return;
  std::vector<std::uint32_t> band(faces);
  std::uint32_t in = pick(groupKinds + 1);  // groupKinds: no group
  for (std::uint32_t& b : band) b = in = pick(4) == 0 ? pick(groupKinds + 1) : in;
  for (std::uint32_t k = 0; k < faces; ++k) {
    const std::uint32_t f = round % 2 ? faces - 1 - k : k;
    if (band[f] < groupKinds) m.addFaceToGroup(names[band[f]], f);
  }
}

// Every export of m through write(path, ...) against the face-by-face
// algorithm: the same bytes, or false and no file where it has nothing to
// write.
template <typename Write, typename WriteGroup, typename WriteSmoothing>
void ExpectTheReferenceText(const OBJModel& m, const TempFile& file, Write write, WriteGroup writeGroup,
                            WriteSmoothing writeSmoothing) {
  for (bool order : {true, false}) {
    ASSERT_TRUE(write(order));
    ASSERT_EQ(file.text(), ReferenceWhole(m, order)) << "order " << order;
  }
  for (std::uint32_t g = 0; g < m._groupNames.size(); ++g) {
    std::uint32_t first = 0;
    const bool some = m.GetGroupVertexRange(g, first) != 0;
    std::remove(file.path());
    ASSERT_EQ(writeGroup(g), some);
    ASSERT_EQ(file.exists() ? file.text() : "", some ? ReferenceGroup(m, g) : "") << "group " << g;
  }
  for (std::uint32_t id : {0u, 2u, 4u, 5u}) {
    std::uint32_t first = 0;
    const bool some = m.GetSmoothingGroupVertexRange(id, first) != 0 && m.GetSmoothingGroupFaceCount(id) != 0;
    std::remove(file.path());
    ASSERT_EQ(writeSmoothing(id), some);
    ASSERT_EQ(file.exists() ? file.text() : "", some ? ReferenceSmoothing(m, id) : "") << "smoothing id " << id;
  }
}

TEST(OBJModelWrite, LayoutsMatchTheFaceByFaceAlgorithm) {
  std::mt19937 random(7);
  TempFile file("random");
  for (int round = 0; round < 150; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    OBJModel m(true);
    BuildRandomModel(m, random, round);
    ExpectTheReferenceText(
        m, file, [&](bool order) { return m.write(file.path(), order, nullptr); },
        [&](std::uint32_t g) { return m.WriteGroup(file.path(), g, nullptr); },
        [&](std::uint32_t id) { return m.WriteSmoothingGroup(file.path(), id, nullptr); });
  }
}

// On threads, with pieces of a line or a few (so that pieces start inside a
// run of one material, after faces in two groups, in lists that name a face
// twice, inside a band of one group), the text is the one-thread text,
// whatever the split.
TEST(OBJModelWrite, EverySplitWritesTheSameText) {
  const OBJWriteSplit splits[] = {{1, 1, 1}, {2, 1, 1}, {3, 2, 3}, {4, 7, 2}, {8, 1, 5}, {16, 1000, 1000}};
  std::mt19937 random(11);
  TempFile file("split");
  for (int round = 0; round < 80; ++round) {
    OBJModel m(true);
    BuildRandomModel(m, random, round % 40, round >= 40);
    for (const OBJWriteSplit& split : splits) {
      SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(split.threads) + " threads, pieces of " +
                   std::to_string(split.vectorsPerPiece) + " vectors and " + std::to_string(split.facesPerPiece) +
                   " faces");
      ExpectTheReferenceText(
          m, file, [&](bool order) { return WriteOBJModel(m, file.path(), order, nullptr, split); },
          [&](std::uint32_t g) { return WriteOBJGroup(m, file.path(), g, nullptr, split); },
          [&](std::uint32_t id) { return WriteOBJSmoothingGroup(m, file.path(), id, nullptr, split); });
    }
  }
}

// 200 triangles over 40 positions, all in "a" and every other one in "b"
// too, in smoothing group 1; face bad names position 41, which is not
// stored.
void BuildModelWithAMissingPosition(OBJModel& m, std::uint32_t bad) {
  for (int i = 0; i < 40; ++i) m._vertices->push_back(OBJVector(float(i), 1, 2));
  for (std::uint32_t f = 0; f < 200; ++f) {
    const std::uint32_t v = f % 38 + 1;
    AddFace(m, {{v, 0, 0}, {v + 1, 0, 0}, {f == bad ? 41 : v + 2, 0, 0}}, -1, {"a"}, 1);
    if (f % 2) m.addFaceToGroup("b", f);
  }
}

const OBJWriteSplit kSmallPieces[] = {{1, 1000, 1000}, {4, 1, 1}, {3, 5, 7}, {16, 64, 32}};

// Wherever the face lies among the pieces, the export fails and leaves no
// file behind; a file already there keeps what it held (the group exports
// find the face before a file is opened, the whole-model ones while they
// write the temporary that would have replaced it).
TEST(OBJModelWrite, AMissingPositionFailsTheExportInAnyPiece) {
  TempFile file("missing");
  for (std::uint32_t bad : {0u, 1u, 99u, 199u}) {
    OBJModel m(true);
    BuildModelWithAMissingPosition(m, bad);
    for (const OBJWriteSplit& split : kSmallPieces) {
      SCOPED_TRACE("face " + std::to_string(bad) + ", " + std::to_string(split.threads) + " threads");
      std::remove(file.path());
      EXPECT_FALSE(WriteOBJModel(m, file.path(), true, nullptr, split));
      EXPECT_FALSE(WriteOBJModel(m, file.path(), false, nullptr, split));
      EXPECT_FALSE(file.exists());
      std::ofstream(file.path()) << "keep";
      EXPECT_FALSE(WriteOBJModel(m, file.path(), true, nullptr, split));
      EXPECT_FALSE(WriteOBJModel(m, file.path(), false, nullptr, split));
      EXPECT_FALSE(WriteOBJGroup(m, file.path(), 0, nullptr, split));
      if (bad % 2) {
        EXPECT_FALSE(WriteOBJGroup(m, file.path(), 1, nullptr, split));  // in "b" too
      }
      EXPECT_FALSE(WriteOBJSmoothingGroup(m, file.path(), 1, nullptr, split));
      EXPECT_EQ(file.text(), "keep");
    }
  }
}

// What goes to a FIFO cannot be taken back: a whole-model export whose face
// names a missing position sends nothing at all (the faces are checked
// before the first byte), though the positions alone are more text than the
// file's buffer holds.
TEST(OBJModelWrite, AMissingPositionSendsNothingToAFIFO) {
  filetest::ScratchDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  constexpr std::uint32_t kPositions = 80000;
  for (std::uint32_t bad : {0u, 199u}) {
    OBJModel m(true);
    for (std::uint32_t i = 0; i < kPositions; ++i) m._vertices->push_back(OBJVector(i * 0.001f, 1, 2));
    for (std::uint32_t f = 0; f < 200; ++f) {
      AddFace(m, {{f + 1, 0, 0}, {f + 2, 0, 0}, {f == bad ? kPositions + 1 : f + 3, 0, 0}}, -1, {"a"}, 1);
    }
    for (const OBJWriteSplit& split : kSmallPieces) {
      for (bool order : {true, false}) {
        std::string received = "unread";
        std::thread reader([&] { received = filetest::ReadAll(fifo); });
        EXPECT_FALSE(WriteOBJModel(m, fifo.c_str(), order, nullptr, split));
        reader.join();
        EXPECT_EQ(received.size(), 0u) << "face " << bad << ", " << split.threads << " threads";
      }
    }
  }
}

// A file already there, longer or shorter than the export, ends up holding
// exactly the export.
TEST(OBJModelWrite, AnExistingFileIsReplacedWhole) {
  OBJModel m(true);
  BuildModelWithAMissingPosition(m, 1000);
  TempFile file("replace");
  ASSERT_TRUE(m.write(file.path(), true, nullptr));
  const std::string expected = file.text();
  ASSERT_GT(expected.size(), 3000u);
  for (const std::string& before : {std::string(200000, 'x'), std::string("x"), expected + expected}) {
    for (const OBJWriteSplit& split : kSmallPieces) {
      std::ofstream(file.path(), std::ios::binary) << before;
      ASSERT_TRUE(WriteOBJModel(m, file.path(), true, nullptr, split));
      EXPECT_EQ(file.text(), expected) << before.size() << " bytes before, " << split.threads << " threads";
    }
  }
}

// Bands of one group longer and shorter than the blocks of list entries
// that the group scan takes at once, and a band broken inside such a block
// (face 100 is listed under "b" instead of its band's "a2"): the face-order
// text is the face-by-face one.
TEST(OBJModelWrite, LongBandsOfOneGroup) {
  const std::uint32_t bands[] = {1, 63, 64, 65, 130, 129, 7};
  const char* names[] = {"a", "b", "a2", "b2", "a3", "b3", "c"};
  OBJModel m(true);
  for (int i = 0; i < 4; ++i) m._vertices->push_back(OBJVector(float(i), 0, 0));
  std::uint32_t face = 0;
  for (std::size_t b = 0; b < std::size(bands); ++b) {
    for (std::uint32_t k = 0; k < bands[b]; ++k, ++face) AddFace(m, {{1, 0, 0}, {2, 0, 0}, {3 + face % 2, 0, 0}});
  }
  for (std::uint32_t f = 0, b = 0, left = bands[0]; f < face; ++f, --left) {
    if (left == 0) left = bands[++b];
    if (f != 100) m.addFaceToGroup(names[b], f);
  }
  m.addFaceToGroup("b", 100);
  TempFile file("bands");
  for (const OBJWriteSplit& split : {OBJWriteSplit{1, 1000, 1000}, OBJWriteSplit{4, 7, 3}, OBJWriteSplit{3, 50, 97}}) {
    ASSERT_TRUE(WriteOBJModel(m, file.path(), true, nullptr, split));
    EXPECT_EQ(file.text(), ReferenceWhole(m, true)) << split.threads << " threads";
  }
}

// Arrays whose blocks hold a few elements, so that the pieces and the walks
// along vectors and faces cross from block to block: the same text, and a
// missing position is found in whichever block it lies.
TEST(OBJModelWrite, SmallBlocksWriteTheSameText) {
  auto smallBlocks = [](OBJModel& m) {
    m._vertices = std::make_unique<OBJVectorArray>(3);
    m._textureCoords = std::make_unique<OBJVectorArray>(2);
    m._normals = std::make_unique<OBJVectorArray>(1);
    m._faces = std::make_unique<OBJFaceArray>(4);
  };
  const OBJWriteSplit splits[] = {{1, 1000, 1000}, {4, 7, 2}, {3, 2, 9}};
  std::mt19937 random(13);
  TempFile file("blocks");
  for (int round = 0; round < 40; ++round) {
    OBJModel m(true);
    smallBlocks(m);
    BuildRandomModel(m, random, round % 20, round >= 20);
    for (const OBJWriteSplit& split : splits) {
      SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(split.threads) + " threads");
      ExpectTheReferenceText(
          m, file, [&](bool order) { return WriteOBJModel(m, file.path(), order, nullptr, split); },
          [&](std::uint32_t g) { return WriteOBJGroup(m, file.path(), g, nullptr, split); },
          [&](std::uint32_t id) { return WriteOBJSmoothingGroup(m, file.path(), id, nullptr, split); });
    }
  }
  for (std::uint32_t bad : {0u, 5u, 199u}) {
    OBJModel m(true);
    smallBlocks(m);
    BuildModelWithAMissingPosition(m, bad);
    std::ofstream(file.path()) << "keep";
    for (const OBJWriteSplit& split : kSmallPieces) {
      EXPECT_FALSE(WriteOBJModel(m, file.path(), true, nullptr, split)) << "face " << bad;
      EXPECT_FALSE(WriteOBJSmoothingGroup(m, file.path(), 1, nullptr, split)) << "face " << bad;
    }
    EXPECT_EQ(file.text(), "keep");
  }
}

// A write that fails part way (here at a file size limit, EFBIG) fails the
// export; the file that was there keeps its bytes and mode, a new one is not
// made, and no temporary file is left in the folder. Run in a child process,
// which alone gets the limit.
TEST(OBJModelWrite, AFailedWriteLeavesTheOldFileOrNone) {
  OBJModel m(false);
  for (int i = 0; i < 60000; ++i) m._vertices->push_back(OBJVector(i * 0.001f, 1, 2));
  AddFace(m, {{1, 0, 0}, {2, 0, 0}, {60000, 0, 0}}, -1, {"all"}, 1);
  filetest::ScratchDir dir;
  const std::string fresh = dir / "new.obj";
  const std::string old = dir.Write("old.obj", "keep");
  ASSERT_EQ(chmod(old.c_str(), 0640), 0);
  constexpr rlim_t kLimit = 100000;
  const int failed = filetest::RunInChild([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{kLimit, kLimit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
    int check = 2;
    for (const OBJWriteSplit& split : kSmallPieces) {
      if (WriteOBJModel(m, fresh.c_str(), true, nullptr, split) || filetest::Exists(fresh)) return check;
      if (WriteOBJGroup(m, fresh.c_str(), 0, nullptr, split) || filetest::Exists(fresh)) return check + 1;
      if (WriteOBJSmoothingGroup(m, fresh.c_str(), 1, nullptr, split) || filetest::Exists(fresh)) return check + 2;
      if (WriteOBJModel(m, old.c_str(), false, nullptr, split)) return check + 3;
      if (WriteOBJGroup(m, old.c_str(), 0, nullptr, split)) return check + 3;
      check += 4;
    }
    return 0;
  });
  EXPECT_EQ(failed, 0) << "the check that failed in the child";
  EXPECT_EQ(filetest::ReadAll(old), "keep");
  struct stat info;
  ASSERT_EQ(stat(old.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "a temporary file is left";
}

}  // namespace
