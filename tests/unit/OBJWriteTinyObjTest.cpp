// Whole-model exports read by tinyobjloader, an established reader: the
// same numbers of positions, texture coordinates, normals and faces, in both
// layouts. Skipped when Debian's tiny_obj_loader.h is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "obj/OBJModel.h"

#if __has_include(<tiny_obj_loader.h>)
#define TINYOBJLOADER_IMPLEMENTATION
#include <tiny_obj_loader.h>
#define HARLUNE_HAVE_TINYOBJ 1
#endif

using namespace WavefrontOBJ;

namespace {

TEST(OBJWriteTinyObj, SameCounts) {
#ifndef HARLUNE_HAVE_TINYOBJ
  GTEST_SKIP() << "tiny_obj_loader.h is not installed";
#else
  // A 20 x 20 quad grid with v/t/n, v//n, v/t and plain corners, two
  // materials and three groups; every face in exactly one group so that
  // both layouts write every face once.
  OBJModel m(true);
  const std::uint32_t side = 20, w = side + 1;
  for (std::uint32_t y = 0; y <= side; ++y) {
    for (std::uint32_t x = 0; x <= side; ++x) {
      m._vertices->push_back(OBJVector(x * 0.1f, y * 0.1f, (x * y % 7) * 1e-3f));
      m._textureCoords->push_back(OBJVector(x / float(side), y / float(side), 0.0f));
    }
  }
  m._normals->push_back(OBJVector(0, 0, 1));
  m._normals->push_back(OBJVector(0, 1, 0));
  for (const char* name : {"red", "blue"}) {
    OBJMaterial material;
    material._name = name;
    m.addMaterial(material);
  }
  for (std::uint32_t y = 0; y < side; ++y) {
    for (std::uint32_t x = 0; x < side; ++x) {
      const std::uint32_t a = y * w + x;
      const bool texture = x % 2 == 0, normal = y % 2 == 0;
      OBJFace f;
      for (std::uint32_t v : {a, a + 1, a + w + 1, a + w}) f.addVertex(v, v, x % 2, texture, normal);
      f._materialIndex = static_cast<std::int32_t>(x % 3) - 1;
      m.addFace(f);
      m.addFaceToGroup(y < 5 ? "top" : y < 12 ? "middle" : "bottom", m.faceCount() - 1);
    }
  }

  const std::string path = ::testing::TempDir() + "harlune_tinyobj_" + std::to_string(getpid()) + ".obj";
  for (bool keepFaceOrder : {true, false}) {
    ASSERT_TRUE(m.write(path.c_str(), keepFaceOrder, nullptr));
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warn, err;
    ASSERT_TRUE(tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, path.c_str(), nullptr, false)) << err;
    EXPECT_EQ(attrib.vertices.size() / 3, m.vertexCount());
    EXPECT_EQ(attrib.texcoords.size() / 2, m._textureCoords->size());
    EXPECT_EQ(attrib.normals.size() / 3, m._normals->size());
    std::size_t faces = 0;
    for (const tinyobj::shape_t& shape : shapes) faces += shape.mesh.num_face_vertices.size();
    EXPECT_EQ(faces, m.faceCount());
    EXPECT_EQ(shapes.size(), 3u);
    EXPECT_FLOAT_EQ(attrib.vertices[3 * (w + 1) + 1], 0.1f);
  }
  std::remove(path.c_str());
#endif
}

}  // namespace
