// Numbers in OBJ and MTL text have a "." decimal point whatever locale the
// host process set: reading and writing under a decimal-comma locale give
// the bits and the text of the "C" locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include <locale.h>
#include <unistd.h>

#include "obj/OBJModel.h"
#include "obj/OBJReadText.h"
#include "tests/unit/OBJTestFiles.h"

#if defined(__SANITIZE_ADDRESS__)
// glibc's setlocale and newlocale keep the search path they build from
// LOCPATH for the rest of the process: not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:argz_add_sep\n"; }
#endif

namespace {

using namespace WavefrontOBJ;
using OBJTest::ReadText;
using OBJTest::ScratchDir;

// The name of a locale with a decimal comma: an installed one, or one made
// with localedef into a folder that LOCPATH then names. Empty when none can
// be had.
std::string CommaLocale() {
  static const std::string name = [] {
    const auto usable = [](const char* n) {
      const locale_t l = newlocale(LC_ALL_MASK, n, static_cast<locale_t>(0));
      if (!l) return false;
      freelocale(l);
      return true;
    };
    for (const char* n : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE", "fr_FR"}) {
      if (usable(n)) return std::string(n);
    }
    // Made once for all test processes: each builds its own copy and moves
    // it into place, which fails harmlessly when another was first.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "harlune_comma_locale";
    const std::filesystem::path made = dir / "de_DE.ISO-8859-1";
    std::error_code error;
    if (!std::filesystem::exists(made / "LC_NUMERIC", error)) {
      std::filesystem::create_directories(dir, error);
      const std::filesystem::path own = dir / ("making." + std::to_string(static_cast<long>(::getpid())));
      const std::string command = "localedef -i de_DE -f ISO-8859-1 " + own.string() + " >/dev/null 2>&1";
      if (std::system(command.c_str()) == 0) std::filesystem::rename(own, made, error);
      std::filesystem::remove_all(own, error);
      if (!std::filesystem::exists(made / "LC_NUMERIC", error)) return std::string();
    }
    ::setenv("LOCPATH", dir.c_str(), 1);
    return usable("de_DE.ISO-8859-1") ? std::string("de_DE.ISO-8859-1") : std::string();
  }();
  return name;
}

// Runs body under the comma locale, as C and C++ global locale, then goes
// back to "C".
template <typename Body>
void UnderCommaLocale(Body body) {
  const std::string name = CommaLocale();
  std::locale::global(std::locale(name.c_str()));
  std::setlocale(LC_ALL, name.c_str());
  body();
  std::locale::global(std::locale::classic());
  std::setlocale(LC_ALL, "C");
}

class OBJLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    if (CommaLocale().empty()) GTEST_SKIP() << "no decimal-comma locale is installed and localedef could not make one";
    // The locale really changes what the C library reads.
    float value = 0.0f;
    UnderCommaLocale([&] { std::sscanf("1,5", "%f", &value); });
    ASSERT_EQ(value, 1.5f);
  }
};

std::vector<float> Components(const OBJVectorArray& a) {
  std::vector<float> out;
  for (std::uint32_t i = 0; i < a.size(); ++i) out.insert(out.end(), {a[i].x, a[i].y, a[i].z, a[i].w});
  return out;
}

// Every number form the quick paths leave to the C library, and the comma
// that the C locale stops at.
const char* const kVectors =
    "v +1.5 0x1p3 1e0\n"
    "v 1,5 2 3\n"
    "v 1.5x -0x1.8p1 +.25e1\n"
    "v 123456789012.5e-3 0.1234567890123456789012 infinity\n"
    "vt +0.25 .5\n"
    "vn -0x1p-1 +2 3,25\n";

TEST_F(OBJLocale, VectorNumbersReadAsInTheCLocale) {
  const auto plain = ReadText(kVectors, true);
  ASSERT_TRUE(plain.ok) << plain->_message;
  EXPECT_EQ(Components(*plain->_vertices)[0], 1.5f);
  EXPECT_EQ(Components(*plain->_vertices)[4], 1.0f);
  EXPECT_EQ(Components(*plain->_vertices)[5], 0.0f);
  UnderCommaLocale([&] {
    const auto comma = ReadText(kVectors, true);
    ASSERT_TRUE(comma.ok) << comma->_message;
    EXPECT_EQ(Components(*comma->_vertices), Components(*plain->_vertices));
    EXPECT_EQ(Components(*comma->_textureCoords), Components(*plain->_textureCoords));
    EXPECT_EQ(Components(*comma->_normals), Components(*plain->_normals));
  });
}

TEST_F(OBJLocale, MaterialNumbersReadAsInTheCLocale) {
  const std::string text = "newmtl a\nKd +0.5 1,5 0.25\nNs 1e1\nd .5\nNi 1.45\nKs 0x1p-1 2 3\n";
  const auto read = [&] {
    OBJModel model(true);
    std::vector<OBJMaterial*> materials;
    EXPECT_TRUE(ReadMaterialText(model, text.data(), text.size(), "lib.mtl", materials, true)) << model._message;
    std::vector<double> numbers;
    if (materials.size() == 1) {
      const OBJMaterial& m = *materials[0];
      numbers = {m._kd[0], m._kd[1], m._kd[2], m._ns, m._d, m._ni, m._ks[0], m._ks[1], m._ks[2]};
    }
    for (OBJMaterial* m : materials) delete m;
    return numbers;
  };
  const std::vector<double> plain = read();
  ASSERT_EQ(plain.size(), 9u);
  EXPECT_EQ(plain[1], 1.0);
  UnderCommaLocale([&] { EXPECT_EQ(read(), plain); });
}

TEST_F(OBJLocale, StreamHelpersReadAsInTheCLocale) {
  OBJModel m(true);
  UnderCommaLocale([&] {
    std::istringstream three("1.5 2,5 3");  // made with the comma locale
    double d[3] = {9, 9, 9};
    m.readThreeDouble(d, three);
    EXPECT_EQ(d[0], 1.5);
    EXPECT_EQ(d[1], 2.0);
    EXPECT_EQ(three.getloc(), std::locale());  // the caller's stream keeps its locale
    std::istringstream four("0.25 1,5 2 3");
    OBJVector v(9, 9, 9, 9);
    m.readOBJVector(v, four);
    EXPECT_EQ(v.x, 0.25f);
    EXPECT_EQ(v.y, 1.0f);
    EXPECT_EQ(v.z, 0.0f);
  });
}

TEST_F(OBJLocale, WrittenTextDoesNotChange) {
  ScratchDir dir;
  const auto r = ReadText(
      "v 0.1 -2.5 1e-7\nv 123456.789 3 0.000123\nv 1 1 1\nvt 0.5 0.25\nvn 0 0.6 0.8\n"
      "g a\ns 1\nf 1/1/1 2/1/1 3/1/1\n",
      true);
  ASSERT_TRUE(r.ok) << r->_message;
  const auto text = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  ASSERT_TRUE(r->write((dir / "c.obj").c_str(), true, "lib.mtl"));
  ASSERT_TRUE(r->WriteGroup((dir / "gc.obj").c_str(), 0, "lib.mtl"));
  UnderCommaLocale([&] {
    ASSERT_TRUE(r->write((dir / "comma.obj").c_str(), true, "lib.mtl"));
    ASSERT_TRUE(r->WriteGroup((dir / "gcomma.obj").c_str(), 0, "lib.mtl"));
  });
  const std::string c = text(dir / "c.obj");
  EXPECT_NE(c.find("0.1"), std::string::npos) << c;
  EXPECT_EQ(text(dir / "comma.obj"), c);
  EXPECT_EQ(text(dir / "gcomma.obj"), text(dir / "gc.obj"));
}

}  // namespace
