// Reading only the positions of a file (as vertex replacement does) accepts
// and refuses exactly the files a whole read does, with the same message and
// the same positions, and stores nothing else.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <regex>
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

// A grid of side x side quads, with texture coordinates and normals: all
// positions first, then the faces (as most files are laid out), or each
// row's positions just before the faces that use them (interleaved), so
// that face indices come right up to the positions read so far.
std::string Grid(int side, bool interleaved, const char* corner = "%d/%d/1") {
  std::string text = "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\n";
  std::string faces;
  const int w = side + 1;
  auto row = [&](int y) {
    for (int x = 0; x <= side; ++x) text += "v " + std::to_string(x) + " " + std::to_string(y) + " 0.25\n";
  };
  auto quads = [&](int y) {
    std::string& to = interleaved ? text : faces;
    to += y % 7 == 0 ? "g row" + std::to_string(y) + "\ns " + std::to_string(y % 3) + "\n" : "";
    for (int x = 0; x < side; ++x) {
      const int a = y * w + x + 1;
      to += "f";
      const int corners[4] = {a, a + 1, a + w + 1, a + w};
      for (int c = 0; c < 4; ++c) {
        char token[48];
        std::snprintf(token, sizeof token, corner, corners[c], c + 1);
        to += std::string(" ") + token;
      }
      to += "\n";
    }
  };
  row(0);
  for (int y = 0; y < side; ++y) {
    row(y + 1);
    quads(y);
  }
  return text + faces;
}

// Keeping positions only, the threads pass over the face lines that their
// first scan proved plain; every file, proven or not, reads as the one-pass
// reader reads it: the same result, message and positions.
TEST(OBJReadPositions, OnThreadsEveryFileReadsAsOnOneThread) {
  const std::string grid = Grid(40, false), interleaved = Grid(40, true);
  const std::string plainCorners = Grid(40, false, "%d"), normals = Grid(40, true, "%d//1");
  const std::size_t middle = grid.find("\nf ", grid.size() / 2) + 1;
  const std::size_t firstFace = interleaved.find("\nf ") + 1;
  auto at = [](const std::string& text, std::size_t where, const std::string& line) {
    return text.substr(0, where) + line + "\n" + text.substr(where);
  };
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"all positions first", grid},
      {"interleaved", interleaved},
      {"vertex corners", plainCorners},
      {"normal corners", normals},
      {"CRLF", std::regex_replace(grid, std::regex("\n"), "\r\n")},
      {"tabs and runs of spaces", std::regex_replace(interleaved, std::regex("(/1) "), "$1\t  ")},
      {"a face past the positions", grid + "f 1 2 99999\n"},
      {"a face in the middle past the positions", at(grid, middle, "f 1 2 1682")},
      {"a face in the middle on the last position", at(grid, middle, "f 1 2 1681")},
      {"a face before its positions", at(interleaved, firstFace, "f 1 2 83")},
      {"a face on the last position read", at(interleaved, firstFace, "f 1 2 82")},
      {"a face line before every position", "f 1 2 3\n" + grid},
      {"index 0", at(grid, middle, "f 0 1 2")},
      {"a texture coordinate past those read", at(grid, middle, "f 1/5/1 2/1/1 3/1/1")},
      {"a normal past those read", at(grid, middle, "f 1/1/2 2/1/1 3/1/1")},
      {"relative indices", at(grid, middle, "f -1/-1/-1 -2/-2/-1 -3/-3/-1")},
      {"relative indices back past the first", at(grid, middle, "f -1 -2 -1682")},
      {"a token of another form", at(grid, middle, "f 1/1 2 3")},
      {"a bad line", at(grid, middle, "l 1 2")},
      {"an upper-case face", at(grid, middle, "F 1 2 3")},
      {"89 corners", at(grid, middle, "f" + [] {
         std::string corners;
         for (int i = 1; i <= 89; ++i) corners += " " + std::to_string(i);
         return corners;
       }())},
      {"88 corners and a repeat", at(grid, middle, "f" + [] {
         std::string corners;
         for (int i = 1; i <= 88; ++i) corners += " " + std::to_string(i);
         return corners + " 1";
       }())},
      {"a position fewer", grid.substr(0, grid.find("v 0 1 ")) + grid.substr(grid.find("\n", grid.find("v 0 1 ")) + 1)},
      {"a position more", grid + "v 9 9 9\n"},
      {"a last face without a line feed", grid + "f 1 2 3"},
      {"a last face past the positions without a line feed", grid + "f 1 2 1682"},
  };
  for (const auto& c : cases) {
    for (bool strict : {false, true}) {
      OBJModel one(true);
      const bool oneOk =
          WavefrontOBJ::ReadOBJText(one, c.text.data(), c.text.size(), "m.obj", strict, OBJReadScope::PositionsOnly);
      for (unsigned threads : {2u, 4u, 8u}) {
        for (std::size_t chunk : {std::size_t(40), std::size_t(700), c.text.size() / 9 + 1}) {
          SCOPED_TRACE(std::string(c.name) + (strict ? ", strict, " : ", lenient, ") + std::to_string(threads) +
                       " threads, chunks of " + std::to_string(chunk));
          OBJModel parallel(true);
          EXPECT_EQ(WavefrontOBJ::ReadOBJTextParallel(parallel, c.text.data(), c.text.size(), "m.obj", strict,
                                                      threads, chunk, OBJReadScope::PositionsOnly,
                                                      LargeBlocks::PagePlan::Chosen, c.text.size() / 2 + 1),
                    oneOk);
          EXPECT_EQ(parallel._message, one._message);
          ExpectSamePositions(parallel, one);
          EXPECT_EQ(parallel.faceCount(), 0u);
        }
      }
    }
  }
}

}  // namespace
