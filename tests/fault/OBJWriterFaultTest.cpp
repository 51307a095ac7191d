// The OBJ writer when memory runs out at any one allocation, on one thread
// and on three: the export either writes the whole text or fails and leaves
// no file behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "obj/OBJModel.h"
#include "obj/OBJModelWrite.h"
#include "tests/fault/FailingAllocator.h"
#include "tests/unit/FileTestSupport.h"
#include "tests/unit/OBJTestFiles.h"

namespace {

using namespace WavefrontOBJ;

// Two materials, faces in one and in two groups, smoothing ids 1 and 2.
void BuildModel(OBJModel& m) {
  for (int i = 0; i < 6; ++i) m._vertices->push_back(OBJVector(float(i), 0.5f, -1));
  m._normals->push_back(OBJVector(0, 0, 1));
  for (const char* name : {"red", "blue"}) {
    OBJMaterial material;
    material._name = name;
    m.addMaterial(material);
  }
  for (std::uint32_t f = 0; f < 4; ++f) {
    OBJFace face;
    for (std::uint32_t c = 0; c < 3; ++c) face.addVertex(f + c, 0, 0, false, f % 2 == 0);
    face._materialIndex = static_cast<std::int32_t>(f % 3) - 1;
    face._smoothingGroup = 1 + f / 2;
    m.addFace(face);
    m.addFaceToGroup(f < 2 ? "a" : "b", f);
    if (f == 1) m.addFaceToGroup("b", f);
  }
}

TEST(OBJWriterOutOfMemory, AnyAllocationOfAnExport) {
  OBJModel model(true);
  BuildModel(model);
  OBJTest::ScratchDir dir;
  const std::string path = dir / "out.obj";
  // Pieces of two vectors or one face: several of each kind.
  for (const OBJWriteSplit& split : {OBJWriteSplit{1, 2, 1}, OBJWriteSplit{3, 2, 1}}) {
    const std::function<bool()> exports[] = {
        [&] { return WriteOBJModel(model, path.c_str(), true, "lib.mtl", split); },
        [&] { return WriteOBJModel(model, path.c_str(), false, nullptr, split); },
        [&] { return WriteOBJGroup(model, path.c_str(), 1, nullptr, split); },
        [&] { return WriteOBJSmoothingGroup(model, path.c_str(), 2, nullptr, split); },
    };
    for (std::size_t e = 0; e < sizeof exports / sizeof exports[0]; ++e) {
      ASSERT_TRUE(exports[e]());
      const std::string expected = filetest::ReadAll(path);
      std::uint64_t n = 0;
      for (;; ++n) {
        SCOPED_TRACE(std::to_string(split.threads) + " threads, export " + std::to_string(e) + ", allocation " +
                     std::to_string(n));
        std::remove(path.c_str());
        FaultTest::FailAllocation(n);
        const bool ok = exports[e]();
        const bool reached = FaultTest::StopFailing();
        if (ok) {
          EXPECT_EQ(filetest::ReadAll(path), expected);
        } else {
          EXPECT_FALSE(filetest::Exists(path));
        }
        if (!reached) {
          EXPECT_TRUE(ok);
          break;
        }
      }
      // The plan, the file's buffer and the pieces' text all allocate.
      EXPECT_GT(n, 5u);
    }
  }
}

}  // namespace
