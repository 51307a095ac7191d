// Whole-model exports read back by our own reader: the same positions (to
// the six digits written), texture coordinates, normals and faces, corner by
// corner, for a model built in memory and for every file of the shared
// corpus that our reader accepts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "obj/OBJModel.h"

using namespace WavefrontOBJ;

namespace {

namespace fs = std::filesystem;

std::string ScratchFile(const char* tag) {
  // The process ID keeps test programs running at the same time off each other's file; within one
  // process the same tag gives the same path again.
  return (fs::temp_directory_path() / ("harlune_readback_" + std::string(tag) + "_" + std::to_string(getpid()) + ".obj"))
      .string();
}

// Equal to six significant digits.
bool Close(float a, float b) { return a == b || std::fabs(a - b) <= 6e-6f * std::fmax(std::fabs(a), std::fabs(b)); }

void ExpectSameVectors(const OBJVectorArray& a, const OBJVectorArray& b, const char* what) {
  // A size mismatch leaves only this helper, so ExpectRoundTrip still compares the other arrays
  // and the faces.
  ASSERT_EQ(a.size(), b.size()) << what;
  for (std::uint32_t i = 0; i < a.size(); ++i) {
    // The tolerance follows the size of each component: 123456 may be off by about 0.74, while
    // -7.77e-20 read back as 0 fails.
    EXPECT_TRUE(Close(a[i].x, b[i].x) && Close(a[i].y, b[i].y) && Close(a[i].z, b[i].z))
        << what << " " << i << ": " << a[i].x << " " << a[i].y << " " << a[i].z << " read back as " << b[i].x << " "
        << b[i].y << " " << b[i].z;
  }
}

// Writes m whole in face order, reads it back and compares.
void ExpectRoundTrip(OBJModel& m, const std::string& name) {
  SCOPED_TRACE(name);
  const std::string path = ScratchFile("model");
  // Face order has to be kept because the faces are compared index by index below.
  ASSERT_TRUE(m.write(path.c_str(), true, nullptr));
  OBJModel back(true);
  const bool read = back.read(path, false);
  // Removed before the result is asserted, so that a failed read leaves no file behind.
  fs::remove(path);
  ASSERT_TRUE(read) << back._message;
  ExpectSameVectors(*m._vertices, *back._vertices, "position");
  ExpectSameVectors(*m._textureCoords, *back._textureCoords, "texture coordinate");
  ExpectSameVectors(*m._normals, *back._normals, "normal");
  ASSERT_EQ(m.faceCount(), back.faceCount());
  for (std::uint32_t f = 0; f < m.faceCount(); ++f) {
    const OBJFace& a = (*m._faces)[f];
    const OBJFace& b = (*back._faces)[f];
    ASSERT_EQ(a._vertexCount, b._vertexCount) << "face " << f;
    ASSERT_EQ(a._hasTexture, b._hasTexture) << "face " << f;
    ASSERT_EQ(a._hasNormal, b._hasNormal) << "face " << f;
    for (std::uint32_t c = 0; c < a._vertexCount; ++c) {
      EXPECT_EQ(a._vertexIndices[c], b._vertexIndices[c]) << "face " << f;
      // Without texture both sides count as 0, since an index given to addVertex for such a corner
      // is not part of the comparison.
      EXPECT_EQ(a._hasTexture ? a._textureIndices[c] : 0, b._hasTexture ? b._textureIndices[c] : 0) << "face " << f;
      EXPECT_EQ(a._hasNormal ? a._normalIndices[c] : 0, b._hasNormal ? b._normalIndices[c] : 0) << "face " << f;
    }
  }
}

TEST(OBJWriteReadBack, ModelBuiltInMemory) {
  OBJModel m(true);
  const float values[] = {0.0f, -0.0f, 1.0f, -2.5f, 0.1f, 1e-5f, 2e6f, 123456.0f, 3.14159274f, -7.77e-20f, 4.2e30f};
  for (float x : values) {
    for (float y : values) m._vertices->push_back(OBJVector(x, y, x - y));
  }
  m._textureCoords->push_back(OBJVector(0.5f, 0.25f, 0.0f));
  m._textureCoords->push_back(OBJVector(1.0f, 0.75f, 0.5f));
  m._normals->push_back(OBJVector(0.0f, 0.0f, 1.0f));
  // The bound leaves room for a fourth corner: the 121 positions give 24 faces, the last a quad on
  // 115 to 118.
  for (std::uint32_t i = 0; i + 3 < m.vertexCount(); i += 5) {
    OBJFace f;
    // All four corner forms occur: i = 0 has texture only, 5 a normal only, 10 both and 15
    // neither. Odd i also makes a quad.
    const bool texture = i % 2 == 0, normal = i % 3 != 0;
    for (std::uint32_t c = 0; c < 3 + i % 2; ++c) f.addVertex(i + c, c % 2, 0, texture, normal);
    m.addFace(f);
    // The group takes the index of the face just added, so addFace has to come first.
    // ExpectRoundTrip does not compare groups.
    m.addFaceToGroup(i % 4 ? "left" : "right", m.faceCount() - 1);
  }
  ExpectRoundTrip(m, "in memory");
}

TEST(OBJWriteReadBack, CorpusFiles) {
  const fs::path corpus = fs::path(HARLUNE_CORPUS_DIR) / "obj";
  if (!fs::exists(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  int checked = 0;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    if (entry.path().extension() != ".obj") continue;
    OBJModel m(true);
    // A file that the lenient read refuses is passed over, not counted as a failure.
    if (!m.read(entry.path().string(), false)) continue;
    ExpectRoundTrip(m, entry.path().filename().string());
    ++checked;
  }
  // Keeps the test from passing on a nearly empty corpus: at least 11 files must have been read
  // and compared.
  EXPECT_GT(checked, 10);
}

}  // namespace
