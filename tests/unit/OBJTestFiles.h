#pragma once
// Helpers of the OBJ reader tests: a scratch folder per test, files written
// into it, and reading text into a fresh model as the plug-in does.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "obj/OBJModel.h"
#include "obj/OBJReadText.h"
#include "tests/unit/ScratchDir.h"

namespace OBJTest {

// A folder of its own for the running test, removed when done.
using ScratchDir = TestSupport::ScratchDir;

struct Loaded {
  bool ok = false;
  std::unique_ptr<WavefrontOBJ::OBJModel> model;
  WavefrontOBJ::OBJModel* operator->() const { return model.get(); }
};

// Reads text into a fresh small model; path names the messages and the
// folder of any material library.
inline Loaded ReadText(const std::string& text, bool strict = false, const std::string& path = "m.obj") {
  Loaded r;
  r.model = std::make_unique<WavefrontOBJ::OBJModel>(true);
  r.ok = WavefrontOBJ::ReadOBJText(*r.model, text.data(), text.size(), path, strict);
  return r;
}

inline Loaded ReadFile(const std::string& path, bool strict = false) {
  Loaded r;
  r.model = std::make_unique<WavefrontOBJ::OBJModel>(true);
  r.ok = r.model->read(path, strict);
  return r;
}

// The model's own invariants, whatever the input was.
inline void ExpectConsistent(const WavefrontOBJ::OBJModel& m) {
  using namespace WavefrontOBJ;
  const std::uint32_t faces = m.faceCount();
  for (std::uint32_t i = 0; i < faces; ++i) {
    const OBJFace& f = (*m._faces)[i];
    ASSERT_GE(f._vertexCount, 1u);
    ASSERT_LE(f._vertexCount, OBJFace::kMaxCorners);
    for (std::uint32_t c = 0; c < f._vertexCount; ++c) {
      ASSERT_LT(f._vertexIndices[c], m.vertexCount());
      if (f._hasTexture) {
        ASSERT_LT(f._textureIndices[c], m._textureCoords->size());
      }
      if (f._hasNormal) {
        ASSERT_LT(f._normalIndices[c], m._normals->size());
      }
      for (std::uint32_t d = 0; d < c; ++d) ASSERT_NE(f._vertexIndices[c], f._vertexIndices[d]);
    }
    // The reader's own normal and centre arithmetic gives the model's bits.
    OBJFace again = f;
    again.ComputeNormalAndCenter(*m._vertices);
    ASSERT_EQ(std::memcmp(&again._normal, &f._normal, sizeof f._normal), 0) << "face " << i;
    ASSERT_EQ(std::memcmp(&again._center, &f._center, sizeof f._center), 0) << "face " << i;
    ASSERT_GE(f._materialIndex, -1);
    ASSERT_LT(f._materialIndex, static_cast<std::int32_t>(m._materials.size()));
  }
  ASSERT_EQ(m._groupNames.size(), m._groups.size());
  for (const std::string& name : m._groupNames) {
    const auto it = m._groups.find(name);
    ASSERT_NE(it, m._groups.end());
    for (std::uint32_t f : it->second) ASSERT_LT(f, faces);
  }
  ASSERT_EQ(m._materialFaces.size(), m._materials.size());
  for (const OBJElementList& list : m._materialFaces) {
    for (std::uint32_t f : list) ASSERT_LT(f, faces);
  }
  ASSERT_LE(m._smoothingGroupCount, OBJModel::kMaxSmoothingGroups);
}

}  // namespace OBJTest
