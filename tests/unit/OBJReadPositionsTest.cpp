// Reading only the positions of a file (as vertex replacement does) accepts
// and refuses exactly the files a whole read does, with the same message and
// the same positions, and stores nothing else.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "obj/OBJModel.h"
#include "obj/OBJReadText.h"
#include "tests/unit/OBJTestFiles.h"

namespace {

using WavefrontOBJ::OBJModel;
using WavefrontOBJ::OBJReadScope;

struct Read {
  bool ok;
  OBJModel model{true};
};

void ReadBoth(const std::string& text, bool strict, const std::string& path, Read& whole, Read& positions) {
  whole.ok = WavefrontOBJ::ReadOBJText(whole.model, text.data(), text.size(), path, strict, OBJReadScope::Whole);
  positions.ok =
      WavefrontOBJ::ReadOBJText(positions.model, text.data(), text.size(), path, strict, OBJReadScope::PositionsOnly);
}

void ExpectSamePositions(const OBJModel& a, const OBJModel& b) {
  ASSERT_EQ(a.vertexCount(), b.vertexCount());
  for (std::uint32_t i = 0; i < a.vertexCount(); ++i) {
    ASSERT_EQ(std::memcmp(&(*a._vertices)[i], &(*b._vertices)[i], sizeof(WavefrontOBJ::OBJVector)), 0) << i;
  }
}

TEST(OBJReadPositions, AcceptsAndRefusesWhatAWholeReadDoes) {
  const std::string pre = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvn 0 0 1\n";
  // Each line after the common start, then one good face and a last position.
  const char* const lines[] = {
      "f 1 2 3 4",                   // plain
      "f 1/1 2/2 3/3",               // with texture coordinates
      "f 1//1 2//1 3//1",            // with normals
      "f -1/-1/-1 -2/-2/-1 -3/-3/-1",  // relative indices
      "f 1/1 2/2 3/3/3",             // a token of another form: a line problem
      "foo",                         // an unknown line
      "l 1 2",                       // an unknown keyword
      "f 0 1 2",                     // index 0
      "f 1 2 5",                     // beyond the positions read so far
      "f 1 2 -5",                    // back beyond the first position
      "f 1/4 2/1 3/1",               // beyond the texture coordinates
      "f 1//2 2//1 3//1",            // beyond the normals
      "f 1/0 2/1 3/1",               // texture coordinate 0
      "usemtl nothing",              // an unknown material
      "g a b a\ns 4\nf 1 2 3",       // groups and smoothing ids
      "s 1\ns 2\ns off",             //
  };
  for (const char* line : lines) {
    for (bool strict : {false, true}) {
      SCOPED_TRACE(std::string(line) + (strict ? " strict" : " lenient"));
      Read whole, positions;
      ReadBoth(pre + line + "\nf 1 2 3\nv 5 5 5\n", strict, "m.obj", whole, positions);
      EXPECT_EQ(positions.ok, whole.ok);
      EXPECT_EQ(positions.model._message, whole.model._message);
      ExpectSamePositions(positions.model, whole.model);
      EXPECT_EQ(positions.model.faceCount(), 0u);
      EXPECT_EQ(positions.model._textureCoords->size(), 0u);
      EXPECT_EQ(positions.model._normals->size(), 0u);
      EXPECT_TRUE(positions.model._groups.empty());
    }
  }
}

TEST(OBJReadPositions, ALongFaceAndTooManySmoothingIdsFailAlike) {
  std::string face = "f";
  std::string vertices;
  for (int i = 1; i <= 89; ++i) {
    vertices += "v " + std::to_string(i) + " 0 0\n";
    face += " " + std::to_string(i);
  }
  std::string smoothing;
  for (int i = 1; i <= 257; ++i) smoothing += "s " + std::to_string(i) + "\n";
  OBJTest::ScratchDir dir;  // the smoothing overflow appends to a log in the current folder
  const std::string here = std::filesystem::current_path().string();
  std::filesystem::current_path(dir / "");
  for (const std::string& text : {vertices + face + "\n", vertices + smoothing}) {
    Read whole, positions;
    ReadBoth(text, false, "m.obj", whole, positions);
    EXPECT_FALSE(whole.ok);
    EXPECT_EQ(positions.ok, whole.ok);
    EXPECT_EQ(positions.model._message, whole.model._message);
  }
  std::filesystem::current_path(here);
}

TEST(OBJReadPositions, FilesReadAlikeMissingOnesToo) {
  OBJTest::ScratchDir dir;
  const std::string path = dir.Write("m.obj", "v 1 2 3\nv 4 5 6\nv 7 8 9\nmtllib m.mtl\nusemtl red\nf 1 2 3\n");
  dir.Write("m.mtl", "newmtl red\nKd 1 0 0\n");
  for (const std::string& p : {path, dir / "missing.obj", dir / ""}) {
    for (bool strict : {false, true}) {
      SCOPED_TRACE(p + (strict ? " strict" : " lenient"));
      OBJModel whole(true), positions(true);
      const bool wholeOk = whole.read(p, strict);
      EXPECT_EQ(WavefrontOBJ::ReadOBJFile(positions, p, strict, OBJReadScope::PositionsOnly), wholeOk);
      EXPECT_EQ(positions._message, whole._message);
      ExpectSamePositions(positions, whole);
      EXPECT_EQ(positions.faceCount(), 0u);
    }
  }
}

}  // namespace
