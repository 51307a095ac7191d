#pragma once
// Two models compared field by field, bit for bit: what the threaded reads
// are checked against (the one-pass read of the same bytes).
#include <gtest/gtest.h>

#include <cstring>

#include "obj/OBJModel.h"

namespace OBJTest {

inline void ExpectSameVectors(const WavefrontOBJ::OBJVectorArray& a, const WavefrontOBJ::OBJVectorArray& b,
                              const char* what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (std::uint32_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(std::memcmp(&a[i], &b[i], sizeof a[i]), 0) << what << " " << i;
  }
}

// Every array, list, name and the message.
inline void ExpectSameModel(const WavefrontOBJ::OBJModel& a, const WavefrontOBJ::OBJModel& b) {
  EXPECT_EQ(a._message, b._message);
  ExpectSameVectors(*a._vertices, *b._vertices, "position");
  ExpectSameVectors(*a._textureCoords, *b._textureCoords, "texture coordinate");
  ExpectSameVectors(*a._normals, *b._normals, "normal");
  ASSERT_EQ(a.faceCount(), b.faceCount());
  for (std::uint32_t i = 0; i < a.faceCount(); ++i) {
    // Whole records: unused slots are zero in both.
    ASSERT_EQ(std::memcmp(&(*a._faces)[i], &(*b._faces)[i], sizeof(WavefrontOBJ::OBJFace)), 0) << "face " << i;
  }
  EXPECT_EQ(a._groupNames, b._groupNames);
  ASSERT_EQ(a._groups.size(), b._groups.size());
  for (const auto& [name, list] : a._groups) {
    const auto it = b._groups.find(name);
    ASSERT_NE(it, b._groups.end()) << name;
    EXPECT_EQ(list._faces, it->second._faces) << name;
  }
  ASSERT_EQ(a._materials.size(), b._materials.size());
  for (std::size_t i = 0; i < a._materials.size(); ++i) EXPECT_EQ(a._materials[i]._name, b._materials[i]._name);
  ASSERT_EQ(a._materialFaces.size(), b._materialFaces.size());
  for (std::size_t i = 0; i < a._materialFaces.size(); ++i) {
    EXPECT_EQ(a._materialFaces[i]._faces, b._materialFaces[i]._faces) << "material " << i;
  }
  EXPECT_EQ(a._smoothingGroupCount, b._smoothingGroupCount);
  EXPECT_EQ(std::memcmp(a._smoothingGroups, b._smoothingGroups, sizeof a._smoothingGroups), 0);
}

}  // namespace OBJTest
