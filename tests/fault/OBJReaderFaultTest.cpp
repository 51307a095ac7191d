// The OBJ reader with its material library when memory runs out at any one
// allocation: the read either ends as it would with memory to spare, or
// stops with the sentence of the reader that ran out, never reporting
// success with something lost.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <regex>
#include <set>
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

// What a read left: its result, message and model, field by field as far
// as the fixture tells them apart.
std::string Outcome(bool ok, const OBJModel& m) {
  std::string s = (ok ? "read|" : "failed|") + m._message + "|" + std::to_string(m.vertexCount()) + " " +
                  std::to_string(m._textureCoords->size()) + " " + std::to_string(m._normals->size()) + " " +
                  std::to_string(m.faceCount()) + " " + std::to_string(m._smoothingGroupCount) + "|";
  for (std::uint32_t f = 0; f < m.faceCount(); ++f) {
    const OBJFace& face = (*m._faces)[f];
    s += std::to_string(face._vertexCount) + "/" + std::to_string(face._materialIndex) + "/" +
         std::to_string(face._smoothingGroup) + " ";
  }
  for (const OBJMaterial& material : m._materials) s += material._name + " ";
  for (const std::string& name : m._groupNames) {
    s += "|" + name;
    for (std::uint32_t f : m.getGroupElements(name)) s += " " + std::to_string(f);
  }
  for (const OBJElementList& list : m._materialFaces) {
    s += "|";
    for (std::uint32_t f : list) s += " " + std::to_string(f);
  }
  return s;
}

// Every outcome of a read with allocation n failing, for each n, and the
// outcome without a failure.
template <typename Read>
std::set<std::string> OutcomesOf(bool strict, Read read) {
  std::set<std::string> outcomes;
  for (std::uint64_t n = 0;; ++n) {
    OBJModel model(true);
    FaultTest::FailAllocation(n);
    const bool ok = read(model, strict);
    const bool reached = FaultTest::StopFailing();
    outcomes.insert(Outcome(ok, model));
    if (!reached) return outcomes;
  }
}

// Memory running out anywhere in a read on threads (chunks of 16 bytes,
// three threads) gives an outcome of the one-thread read: its model,
// message and result when it ran out at some allocation, or when it did
// not. The second text ends in a face that the threads find out of range
// only once they have stored the rest: the one-thread reader they hand it
// back to gets the model emptied again, whatever ran out.
TEST(OBJReaderOutOfMemory, AnyAllocationOfAParallelReadEndsAsOnOneThread) {
  OBJTest::ScratchDir dir;
  const std::string obj = dir / "m.obj";
  dir.Write("lib.mtl", kLibrary);
  for (const std::string& text : {std::string(kObj), std::string(kObj) + "f 1 2 3\nf 1 2 9\n"}) {
    for (bool strict : {false, true}) {
      SCOPED_TRACE((strict ? "strict, " : "lenient, ") + text);
      const std::set<std::string> oneThread = OutcomesOf(strict, [&](OBJModel& model, bool s) {
        return ReadOBJText(model, text.data(), text.size(), obj, s);
      });
      std::uint64_t n = 0;
      for (;; ++n) {
        OBJModel model(true);
        FaultTest::FailAllocation(n);
        const bool ok = ReadOBJTextParallel(model, text.data(), text.size(), obj, strict, 3, 16);
        const bool reached = FaultTest::StopFailing();
        EXPECT_EQ(oneThread.count(Outcome(ok, model)), 1u) << "allocation " << n << ": " << Outcome(ok, model);
        if (!reached) break;
      }
      EXPECT_GT(n, 50u);
    }
  }
}

// Any allocation of a read of a file large enough for the threads (reading
// it into memory, starting the threads, the parallel passes, the one-thread
// read they hand it back to): running out never throws out of the read, and
// the read either ends as with memory to spare or stops with the sentence.
TEST(OBJReaderOutOfMemory, AnyAllocationOfAFileReadOnThreads) {
  OBJTest::ScratchDir dir;
  std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\ng a\nf 1 2 3\n";
  const std::string comment = "# " + std::string(1000, 'c') + "\n";
  while (text.size() < (std::size_t(9) << 19)) text += comment;  // 4.5 MiB
  text += "s 1\nf 3 2 1\n";
  const std::string obj = dir.Write("m.obj", text);
  const char* saved = std::getenv("HARLUNE_THREADS");
  const std::string keep = saved ? saved : "";
  setenv("HARLUNE_THREADS", "3", 1);
  OBJModel whole(true);
  ASSERT_TRUE(ReadOBJText(whole, text.data(), text.size(), obj, false));
  const std::string expected = Outcome(true, whole);
  std::uint64_t n = 0;
  for (;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    OBJModel model(true);
    FaultTest::FailAllocation(n);
    bool ok = false;
    EXPECT_NO_THROW(ok = ReadOBJFile(model, obj, false, OBJReadScope::Whole));
    if (!FaultTest::StopFailing()) {
      EXPECT_EQ(Outcome(ok, model), expected);
      break;
    }
    if (ok) {
      EXPECT_EQ(Outcome(ok, model), expected);
    } else {
      ExpectOutOfMemory(model._message, obj, obj);
    }
  }
  EXPECT_GT(n, 50u);
  if (saved) {
    setenv("HARLUNE_THREADS", keep.c_str(), 1);
  } else {
    unsetenv("HARLUNE_THREADS");
  }
}

}  // namespace
