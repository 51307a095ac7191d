// The OBJ reader with its material library when memory runs out at any one
// allocation: the read either ends as it would with memory to spare, or
// stops with the sentence of the reader that ran out, never reporting
// success with something lost.
#include <gtest/gtest.h>

#include <new>
#include <regex>
#include <string>

#include "obj/OBJModel.h"
#include "obj/OBJReadText.h"
#include "tests/fault/FailingAllocator.h"
#include "tests/unit/OBJTestFiles.h"

namespace {

using namespace WavefrontOBJ;

const char* const kObj =
    "mtllib lib.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\ng a b\ns 1\nusemtl blue\n"
    "f 1/1/1 2/1/1 3/1/1\nusemtl red\nf 3 2 1\n";
const char* const kLibrary = "newmtl red\nKd 1 0 0\nmap_Kd r.png\nnewmtl blue\nKd 0 0 1\nNs 10\n";

// Everything of the fixture is there.
void ExpectWhole(const OBJModel& m) {
  EXPECT_EQ(m._message, "");
  ASSERT_EQ(m._materials.size(), 2u);
  EXPECT_EQ(m._materials[1]._name, "blue");
  EXPECT_EQ(m.vertexCount(), 3u);
  ASSERT_EQ(m.faceCount(), 2u);
  EXPECT_EQ((*m._faces)[0]._materialIndex, 1);
  EXPECT_EQ((*m._faces)[1]._materialIndex, 0);
  EXPECT_EQ(m._groupNames, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(m.getGroupElements("b")._faces, (std::vector<std::uint32_t>{0, 1}));
}

// The one sentence of a read that ran out of memory, in the OBJ file or in
// its library.
void ExpectOutOfMemory(const std::string& message, const std::string& obj, const std::string& library) {
  const auto literal = [](const std::string& path) {
    return std::regex_replace(path, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
  };
  const std::regex sentence("Out of memory (at line [0-9]+ in|reading) (" + literal(obj) + "|" + literal(library) +
                            ")\n");
  EXPECT_TRUE(std::regex_match(message, sentence)) << message;
}

template <typename Read>
void FailEachAllocationInTurn(const std::string& obj, const std::string& library, Read read) {
  for (bool strict : {false, true}) {
    std::uint64_t n = 0;
    std::uint64_t inLibrary = 0;  // reads stopped by the library reader
    for (;; ++n) {
      SCOPED_TRACE((strict ? "strict, allocation " : "lenient, allocation ") + std::to_string(n));
      OBJModel model(true);
      FaultTest::FailAllocation(n);
      bool ok = false;
      bool called = true;
      try {
        ok = read(model, strict);
      } catch (const std::bad_alloc&) {
        // The call itself could not be made (read copies its path).
        called = false;
      }
      const bool reached = FaultTest::StopFailing();
      if (!called) {
        EXPECT_EQ(model.vertexCount(), 0u);
        EXPECT_EQ(model._message, "");
        continue;
      }
      OBJTest::ExpectConsistent(model);
      if (ok) {
        ExpectWhole(model);
      } else {
        ExpectOutOfMemory(model._message, obj, library);
        if (model._message.find(library) != std::string::npos) ++inLibrary;
      }
      if (!reached) {
        EXPECT_TRUE(ok);
        break;
      }
    }
    // Both readers allocate: the library's materials and lines, the model's lists.
    EXPECT_GT(n, 20u);
    EXPECT_GT(inLibrary, 5u);
  }
}

TEST(OBJReaderOutOfMemory, AnyAllocationOfAFileRead) {
  OBJTest::ScratchDir dir;
  const std::string obj = dir.Write("m.obj", kObj);
  const std::string library = dir.Write("lib.mtl", kLibrary);
  FailEachAllocationInTurn(obj, library, [&](OBJModel& model, bool strict) { return model.read(obj, strict); });
}

TEST(OBJReaderOutOfMemory, AnyAllocationOfAReadFromMemory) {
  OBJTest::ScratchDir dir;
  const std::string obj = dir / "m.obj";
  const std::string library = dir.Write("lib.mtl", kLibrary);
  const std::string text = kObj;
  FailEachAllocationInTurn(obj, library, [&](OBJModel& model, bool strict) {
    return ReadOBJText(model, text.data(), text.size(), obj, strict);
  });
}

}  // namespace
