// Mutated and truncated inputs for the OBJ and MTL parsers. Each input sits
// in an allocation of its exact size, so that the sanitizer build catches a
// read past its end; after every read the model must still hold together.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "obj/OBJModel.h"
#include "obj/OBJReadText.h"
#include "tests/unit/OBJTestFiles.h"

namespace {

using namespace WavefrontOBJ;

// The first seed has LF lines, materials, groups and every corner form; the second has CRLF,
// upper-case keywords, hex, inf and nan; the third has faces that point at positions, textures or
// normals it does not define.
const char* const kSeeds[] = {
    "# seed\nmtllib lib.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvn 0 0 1\n"
    "g a b\ns 1\nusemtl red\nf 1/1/1 2/2/1 3/3/1\nf -1/-1/-1 -2/-2/-1 -3/-3/-1 4/1/1\n"
    "g\ns off\nusemtl blue\nf 1//1 2//1 3//1\nf 1/1 2/2 3/3\nf 4 3 2 1\no x\n v 9 9 9\n",
    "v 1e3 -2.5E-2 +3\r\nv 0x1p3 inf nan\r\nv 1 2\r\nvt 0.5\r\nvn 1 0 0\r\nf 1 2 3\r\n\r\nG Head\r\nS 3\r\n"
    "f 3 2 1\r\nl 1 2\r\nusemtl none\r\n",
    "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 1 2 3 4\nf 0 1 2\nf 1/1 2/2\nf 1//1 2//2 3//3\n",
};

// Written beside m.obj under the name that the first seed's mtllib line gives, so that its usemtl
// lines have materials to find. ReadMTL also takes it as the seed for the MTL parser.
const char* const kLibrary =
    "# lib\nnewmtl red\nKd 1 0 0\nKa 0.1 0.1 0.1\nKs 1 1 1\nNs 10\nd 0.5\nNi 1.5\nillum 2\nmap_Kd r.png\n"
    "newmtl blue\nKd 0 0 1\nmap_Ka a.png\nmap_Bump b.png\nmap_d d.png\nmap_Ks s.png\nKe 1 1 1\n";

// The return value is dropped on purpose: a mutated input may be refused or accepted, and only the
// state of the model afterwards is checked.
void ReadOBJ(const std::string& bytes, const std::string& path, bool strict) {
  // The copy carries no terminating NUL, unlike the string it comes from, so a parser that relies
  // on one to stop runs off the end of the allocation.
  std::unique_ptr<char[]> exact(new char[bytes.size() ? bytes.size() : 1]);
  std::memcpy(exact.get(), bytes.data(), bytes.size());
  OBJModel model(true);
  ReadOBJText(model, exact.get(), bytes.size(), path, strict);
  // Checked after refused reads too, because a read that stops keeps the records it stored before
  // the problem.
  OBJTest::ExpectConsistent(model);
}

void ReadMTL(const std::string& bytes, bool strict) {
  std::unique_ptr<char[]> exact(new char[bytes.size() ? bytes.size() : 1]);
  std::memcpy(exact.get(), bytes.data(), bytes.size());
  OBJModel model(true);
  std::vector<OBJMaterial*> materials;
  ReadMaterialText(model, exact.get(), bytes.size(), "lib.mtl", materials, strict);
  // The materials come back as owning raw pointers. Those created before a failed read must be
  // freed too, or a leak check would report this helper.
  for (OBJMaterial* m : materials) delete m;
}

// Applies one to eight edits to a copy. Each edit works on the result of the one before, so damage
// can pile up in one line.
std::string Mutate(const std::string& seed, std::mt19937& rng) {
  // The array holds a NUL in its middle, so its length must come from sizeof and not strlen; the
  // minus 1 leaves out only the terminator.
  static const char kBytes[] = "0123456789/-+ .\n\r\t\0#vfgsoVFGeExX";
  std::string s = seed;
  const int edits = 1 + static_cast<int>(rng() % 8);
  for (int e = 0; e < edits; ++e) {
    // An earlier cut can leave the string empty, and a remainder by zero is undefined; position 0
    // is still valid for the inserts.
    const std::size_t at = s.empty() ? 0 : rng() % s.size();
    switch (rng() % 5) {
      case 0:
        if (!s.empty()) s[at] = static_cast<char>(rng());
        break;
      case 1:
        s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), kBytes[rng() % (sizeof kBytes - 1)]);
        break;
      case 2:
        // erase clips its count at the end of the string, so an edit near the end needs no check
        // of its own.
        if (!s.empty()) s.erase(at, 1 + rng() % 4);
        break;
      case 3:
        s.resize(at);
        break;
      default:
        // A run of digits, to reach large and overflowing numbers.
        s.insert(at, std::string(1 + rng() % 12, static_cast<char>('0' + rng() % 10)));
        break;
    }
  }
  return s;
}

// The loops include n = 0 and the full size, so the empty input and the whole seed are read as
// well as each cut within a number, keyword or line end.
TEST(OBJReaderFuzz, EveryTruncatedPrefixOfTheSeeds) {
  OBJTest::ScratchDir dir;
  dir.Write("lib.mtl", kLibrary);
  const std::string path = dir / "m.obj";
  for (const char* seed : kSeeds) {
    const std::string s = seed;
    for (std::size_t n = 0; n <= s.size(); ++n) {
      ReadOBJ(s.substr(0, n), path, false);
      ReadOBJ(s.substr(0, n), path, true);
      // An ASSERT inside a helper only leaves that helper; this check is what ends the test.
      if (HasFatalFailure()) return;
    }
  }
  const std::string lib = kLibrary;
  for (std::size_t n = 0; n <= lib.size(); ++n) {
    ReadMTL(lib.substr(0, n), false);
    ReadMTL(lib.substr(0, n), true);
  }
}

TEST(OBJReaderFuzz, MutatedInputsForTwoSeconds) {
  OBJTest::ScratchDir dir;
  dir.Write("lib.mtl", kLibrary);
  const std::string path = dir / "m.obj";
  // The fixed seed makes a build meet the same inputs in the same order on each run; the clock
  // only decides how far it gets.
  std::mt19937 rng(20240611);
  const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int rounds = 0;
  while (std::chrono::steady_clock::now() < stop) {
    for (const char* seed : kSeeds) {
      const std::string input = Mutate(seed, rng);
      ReadOBJ(input, path, rng() % 2 == 0);
      if (HasFatalFailure()) {
        ADD_FAILURE() << "input: " << ::testing::PrintToString(input);
        return;
      }
    }
    ReadMTL(Mutate(kLibrary, rng), rng() % 2 == 0);
    ++rounds;
  }
  // A round is three OBJ reads and one MTL read. Fewer than about 50 rounds a second means that
  // some input made a parser very slow.
  EXPECT_GT(rounds, 100);
}

// The common vector and face lines take a quicker way through the reader
// than the rest; each random line below is read in two spellings of the
// same content, one plain and one that the quick way does not take
// (numbers with "e0" appended, indices counted back with a minus), and the
// two models must hold the same bits.
std::string RandomNumber(std::mt19937& rng) {
  std::string s = rng() % 3 == 0 ? "-" : "";
  const int whole = static_cast<int>(rng() % 5);
  // A fraction of 0 gives a bare trailing point, such as "12.", which must read like "12.e0".
  const int fraction = rng() % 4 == 0 ? -1 : static_cast<int>(rng() % 11);  // -1: no point
  for (int i = 0; i < whole; ++i) s += static_cast<char>('0' + rng() % 10);
  if (fraction >= 0) s += '.';
  for (int i = 0; i < fraction; ++i) s += static_cast<char>('0' + rng() % 10);
  // Guarantees at least one digit: with no whole part, a lone "." becomes ".7", and an empty
  // string becomes "7".
  if (whole == 0 && fraction <= 0) s += static_cast<char>('0' + rng() % 10);
  return s;
}

std::string Gap(std::mt19937& rng) {
  static const char* const kGaps[] = {" ", " ", " ", " ", "  ", "\t", " \t "};
  return kGaps[rng() % 7];
}

// Comparing bytes tells -0 from 0, which == would not.
void ExpectSameVectors(const OBJVectorArray& a, const OBJVectorArray& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::uint32_t i = 0; i < a.size(); ++i) ASSERT_EQ(std::memcmp(&a[i], &b[i], sizeof(OBJVector)), 0) << i;
}

TEST(OBJReaderFuzz, QuickLinesReadLikeTheirGeneralSpellings) {
  std::mt19937 rng(7411);
  std::string plain, general;
  std::uint32_t counts[3] = {0, 0, 0};  // positions, texture coordinates, normals
  static const char* const kKeys[] = {"v", "vt", "vn"};
  for (int line = 0; line < 3000; ++line) {
    // The first 30 lines are vectors, ten of each kind in turn, so no count is 0 when a face line
    // takes a remainder by it.
    if (line < 30 || rng() % 2 == 0) {
      const int kind = line < 30 ? line % 3 : static_cast<int>(rng() % 3);
      plain += kKeys[kind];
      general += kKeys[kind];
      const int numbers = 1 + static_cast<int>(rng() % 4);
      for (int i = 0; i < numbers; ++i) {
        const std::string gap = Gap(rng), number = RandomNumber(rng);
        plain += gap + number;
        general += gap + number + "e0";
      }
      ++counts[kind];
    } else {
      const bool texture = rng() % 2 == 0, normal = rng() % 2 == 0;
      plain += "f";
      general += "f";
      const int corners = 1 + static_cast<int>(rng() % 7);
      for (int c = 0; c < corners; ++c) {
        const std::string gap = Gap(rng);
        plain += gap;
        general += gap;
        for (int part = 0; part < 3; ++part) {
          // The two flags pick the corner form: "7", "7/3", "7/3/5" or "7//5". In the last one the
          // texture part still writes its slash before it is skipped.
          if ((part == 1 && !texture && !normal) || (part == 2 && !normal)) break;
          if (part > 0) {
            plain += '/';
            general += '/';
          }
          if (part == 1 && !texture) continue;  // "7//5"
          const std::uint32_t count = counts[part == 0 ? 0 : part == 1 ? 1 : 2];
          const std::uint32_t index = static_cast<std::uint32_t>(rng() % count);  // 0-based
          // With 10 positions read so far and index 6, plain gets "7" and general gets "-4"; both
          // mean the 0-based position 6. This holds only because counts is kept up to date line by
          // line.
          plain += (rng() % 8 == 0 ? "00" : "") + std::to_string(index + 1);
          general += "-" + std::to_string(count - index);
        }
      }
    }
    const char* const end = rng() % 10 == 0 ? " \r\n" : "\n";
    plain += end;
    general += end;
  }
  const auto a = OBJTest::ReadText(plain, true);
  const auto b = OBJTest::ReadText(general, true);
  ASSERT_TRUE(a.ok) << a->_message;
  ASSERT_TRUE(b.ok) << b->_message;
  ExpectSameVectors(*a->_vertices, *b->_vertices);
  ExpectSameVectors(*a->_textureCoords, *b->_textureCoords);
  ExpectSameVectors(*a->_normals, *b->_normals);
  ASSERT_EQ(a->faceCount(), b->faceCount());
  ASSERT_GT(a->faceCount(), 1000u);
  for (std::uint32_t i = 0; i < a->faceCount(); ++i) {
    const OBJFace& f = (*a->_faces)[i];
    const OBJFace& g = (*b->_faces)[i];
    ASSERT_EQ(f._vertexCount, g._vertexCount) << i;
    // The whole array is compared, not just the first _vertexCount entries, so the unused slots
    // must match as well.
    EXPECT_EQ(std::memcmp(f._vertexIndices, g._vertexIndices, sizeof f._vertexIndices), 0) << i;
    EXPECT_EQ(std::memcmp(f._textureIndices, g._textureIndices, sizeof f._textureIndices), 0) << i;
    EXPECT_EQ(std::memcmp(f._normalIndices, g._normalIndices, sizeof f._normalIndices), 0) << i;
    EXPECT_EQ(f._hasTexture, g._hasTexture) << i;
    EXPECT_EQ(f._hasNormal, g._hasNormal) << i;
    EXPECT_EQ(std::memcmp(&f._normal, &g._normal, sizeof f._normal), 0) << i;
    EXPECT_EQ(std::memcmp(&f._center, &g._center, sizeof f._center), 0) << i;
  }
  OBJTest::ExpectConsistent(*a.model);
}

}  // namespace
