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

const char* const kSeeds[] = {
    "# seed\nmtllib lib.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvn 0 0 1\n"
    "g a b\ns 1\nusemtl red\nf 1/1/1 2/2/1 3/3/1\nf -1/-1/-1 -2/-2/-1 -3/-3/-1 4/1/1\n"
    "g\ns off\nusemtl blue\nf 1//1 2//1 3//1\nf 1/1 2/2 3/3\nf 4 3 2 1\no x\n v 9 9 9\n",
    "v 1e3 -2.5E-2 +3\r\nv 0x1p3 inf nan\r\nv 1 2\r\nvt 0.5\r\nvn 1 0 0\r\nf 1 2 3\r\n\r\nG Head\r\nS 3\r\n"
    "f 3 2 1\r\nl 1 2\r\nusemtl none\r\n",
    "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 1 2 3 4\nf 0 1 2\nf 1/1 2/2\nf 1//1 2//2 3//3\n",
};

const char* const kLibrary =
    "# lib\nnewmtl red\nKd 1 0 0\nKa 0.1 0.1 0.1\nKs 1 1 1\nNs 10\nd 0.5\nNi 1.5\nillum 2\nmap_Kd r.png\n"
    "newmtl blue\nKd 0 0 1\nmap_Ka a.png\nmap_Bump b.png\nmap_d d.png\nmap_Ks s.png\nKe 1 1 1\n";

void ReadOBJ(const std::string& bytes, const std::string& path, bool strict) {
  std::unique_ptr<char[]> exact(new char[bytes.size() ? bytes.size() : 1]);
  std::memcpy(exact.get(), bytes.data(), bytes.size());
  OBJModel model(true);
  ReadOBJText(model, exact.get(), bytes.size(), path, strict);
  OBJTest::ExpectConsistent(model);
}

void ReadMTL(const std::string& bytes, bool strict) {
  std::unique_ptr<char[]> exact(new char[bytes.size() ? bytes.size() : 1]);
  std::memcpy(exact.get(), bytes.data(), bytes.size());
  OBJModel model(true);
  std::vector<OBJMaterial*> materials;
  ReadMaterialText(model, exact.get(), bytes.size(), "lib.mtl", materials, strict);
  for (OBJMaterial* m : materials) delete m;
}

std::string Mutate(const std::string& seed, std::mt19937& rng) {
  static const char kBytes[] = "0123456789/-+ .\n\r\t\0#vfgsoVFGeExX";
  std::string s = seed;
  const int edits = 1 + static_cast<int>(rng() % 8);
  for (int e = 0; e < edits; ++e) {
    const std::size_t at = s.empty() ? 0 : rng() % s.size();
    switch (rng() % 5) {
      case 0:
        if (!s.empty()) s[at] = static_cast<char>(rng());
        break;
      case 1:
        s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), kBytes[rng() % (sizeof kBytes - 1)]);
        break;
      case 2:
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

TEST(OBJReaderFuzz, EveryTruncatedPrefixOfTheSeeds) {
  OBJTest::ScratchDir dir;
  dir.Write("lib.mtl", kLibrary);
  const std::string path = dir / "m.obj";
  for (const char* seed : kSeeds) {
    const std::string s = seed;
    for (std::size_t n = 0; n <= s.size(); ++n) {
      ReadOBJ(s.substr(0, n), path, false);
      ReadOBJ(s.substr(0, n), path, true);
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
  EXPECT_GT(rounds, 100);
}

}  // namespace
