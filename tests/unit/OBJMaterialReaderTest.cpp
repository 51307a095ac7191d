#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "obj/OBJModel.h"
#include "obj/OBJReadText.h"
#include "tests/unit/OBJTestFiles.h"

namespace {

using namespace WavefrontOBJ;
using OBJTest::ReadFile;
using OBJTest::ScratchDir;

// The materials a library read made, owned here.
struct Library {
  bool ok = false;
  std::string message;
  std::vector<std::unique_ptr<OBJMaterial>> materials;
};

Library ReadLibrary(const std::string& text, bool strict, const std::string& path = "models/lib.mtl") {
  OBJModel model(true);
  std::vector<OBJMaterial*> raw;
  Library r;
  r.ok = ReadMaterialText(model, text.data(), text.size(), path, raw, strict);
  for (OBJMaterial* m : raw) r.materials.emplace_back(m);
  r.message = model._message;
  return r;
}

TEST(OBJMaterialReader, GetPathKeepsEverythingUpToTheLastSeparator) {
  EXPECT_EQ(OBJModel::getPath("a/b/c.obj"), "a/b/");
  EXPECT_EQ(OBJModel::getPath("c.obj"), "");
  EXPECT_EQ(OBJModel::getPath("C:\\models\\a.obj"), "C:\\models\\");
  EXPECT_EQ(OBJModel::getPath("a\\b/c"), "a\\b/");
  EXPECT_EQ(OBJModel::getPath("dir/"), "dir/");
  EXPECT_EQ(OBJModel::getPath(""), "");
}

TEST(OBJMaterialReader, FieldsKeywordsInAnyCaseAndMapPaths) {
  const auto r = ReadLibrary(
      "# comment\n"
      "\n"
      "   \t\r\n"
      "newmtl skin\n"
      "Kd 0.8 0.6 0.5\n"
      "d 0.5\n"
      "KA 1 2 3\n"
      "ks 1e-1 .5 2.\n"
      "NS 10\nillum 2\nNi 1.45\n"
      "map_Kd tex/skin.png -bogus\n"
      "map_Ka amb.png\n"
      "MAP_KS shape.png\r\n"
      "map_Bump bump.png\nmap_d alpha.png\n"
      "\tnewmtl   second\r\n"
      "Kd 1\n"           // the components not given stay as they were
      "d\n"
      "map_Kd\n"
      "Kd 0.1 0.2 0.3\nKd 0.4\n",
      true);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.message, "");
  ASSERT_EQ(r.materials.size(), 2u);
  const OBJMaterial& a = *r.materials[0];
  EXPECT_EQ(a._name, "skin");
  EXPECT_EQ(a._kd[0], 0.8);
  EXPECT_EQ(a._kd[1], 0.6);
  EXPECT_EQ(a._kd[2], 0.5);
  EXPECT_EQ(a._d, 0.5);
  EXPECT_EQ(a._ni, 1.45);
  EXPECT_EQ(a._ka[2], 3.0);
  EXPECT_EQ(a._ks[0], 0.1);
  EXPECT_EQ(a._ks[1], 0.5);
  EXPECT_EQ(a._ks[2], 2.0);
  EXPECT_EQ(a._ns, 10.0);
  EXPECT_EQ(a._illum, 2.0);
  EXPECT_EQ(a._mapKd, "models/tex/skin.png");
  EXPECT_EQ(a._mapKa, "amb.png");
  EXPECT_EQ(a._mapKs, "models/shape.png");
  EXPECT_EQ(a._mapBump, "models/bump.png");
  EXPECT_EQ(a._mapD, "models/alpha.png");
  const OBJMaterial& b = *r.materials[1];
  EXPECT_EQ(b._name, "second");
  EXPECT_EQ(b._kd[0], 0.4);
  EXPECT_EQ(b._kd[1], 0.2);
  EXPECT_EQ(b._kd[2], 0.3);
  EXPECT_EQ(b._d, 1.0);
  EXPECT_EQ(b._ni, 1.0);
  EXPECT_EQ(b._mapKd, "");
}

TEST(OBJMaterialReader, KeywordBeforeNewmtlFailsInBothModes) {
  for (bool strict : {false, true}) {
    const auto r = ReadLibrary("Kd 1 0 0\r\nnewmtl a\n", strict);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, " line \"Kd 1 0 0\r\" for newmtl in models/lib.mtl");
    EXPECT_TRUE(r.materials.empty());
  }
}

TEST(OBJMaterialReader, UnknownKeywordIsSkippedOnlyWhenLenient) {
  const std::string text = "newmtl a\nKe 0 0 0\nTr 0.5\nnewmtl b\nKd 1 1 1\n";
  auto r = ReadLibrary(text, false);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.message,
            " line \"Ke 0 0 0\" in models/lib.mtl in not valid.\n"
            " line \"Tr 0.5\" in models/lib.mtl in not valid.\n");
  EXPECT_EQ(r.materials.size(), 2u);
  r = ReadLibrary(text, true);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, " line \"Ke 0 0 0\" in models/lib.mtl in not valid.\n");
  // The material made before the stop is the caller's.
  EXPECT_EQ(r.materials.size(), 1u);
}

TEST(OBJMaterialReader, MissingLibraryFile) {
  OBJModel model(true);
  model._message = "x";
  std::vector<OBJMaterial*> raw;
  EXPECT_FALSE(model.readMaterialFile("/nonexistent/lib.mtl", raw, false));
  EXPECT_EQ(model._message, "xMaterials file missing: /nonexistent/lib.mtl");
  EXPECT_TRUE(raw.empty());
}

// How the OBJ reader uses a library: next to the file, materials added in
// order, usemtl after mtllib, a failing library in both modes.
TEST(OBJMaterialReader, ObjFileNamesItsLibrary) {
  ScratchDir dir;
  dir.Write("lib.mtl", "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\nmap_Kd b.png\n");
  dir.Write("bad.mtl", "newmtl y\nKd 1 1 1\nnewmtl x\nmap_Kd\n Ke 1 1 1\n");
  dir.Write("early.mtl", "newmtl z\nKd 0 1 0\n");
  const std::string quad = "v 0 0 0\nv 1 0 0\nv 1 1 0\n";
  const std::string path = dir.Write(
      "m.obj", quad + "usemtl red\nf 1 2 3\nmtllib lib.mtl ignored.mtl\nusemtl blue\nf 1 2 3\nusemtl red\nf 1 2 3\n"
                      "usemtl\nf 1 2 3\n");
  auto r = ReadFile(path, false);
  ASSERT_TRUE(r.ok) << r->_message;
  ASSERT_EQ(r->_materials.size(), 2u);
  EXPECT_EQ(r->_materials[1]._name, "blue");
  EXPECT_EQ(r->_materials[1]._mapKd, dir / "b.png");
  EXPECT_EQ((*r->_faces)[0]._materialIndex, -1);
  EXPECT_EQ((*r->_faces)[1]._materialIndex, 1);
  EXPECT_EQ((*r->_faces)[2]._materialIndex, 0);
  EXPECT_EQ((*r->_faces)[3]._materialIndex, 0);  // "usemtl" without a name changes nothing
  EXPECT_EQ(r->_materialFaces[0]._faces, (std::vector<std::uint32_t>{2, 3}));
  EXPECT_EQ(r->_materialFaces[1]._faces, (std::vector<std::uint32_t>{1}));

  // Lenient: the message is emptied, even of earlier sentences, and no
  // material of the failing library is kept.
  const std::string bad = dir.Write("b.obj", quad + "l 1 2\nmtllib none.mtl\nusemtl x\nf 1 2 3\n");
  r = ReadFile(bad, false);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r->_message, "");
  EXPECT_TRUE(r->_materials.empty());
  EXPECT_EQ((*r->_faces)[0]._materialIndex, -1);
  r = ReadFile(bad, true);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r->_message, "Line \"l 1 2\" in " + bad + " has error.");
  // An unknown keyword: skipped when lenient (the sentence stays), the end
  // of the read when strict, with no material of that library kept.
  const std::string bad2 = dir.Write("c.obj", quad + "mtllib early.mtl\nmtllib bad.mtl\n");
  r = ReadFile(bad2, false);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r->_message, " line \" Ke 1 1 1\" in " + (dir / "bad.mtl") + " in not valid.\n");
  EXPECT_EQ(r->_materials.size(), 3u);
  r = ReadFile(bad2, true);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r->_message, " line \" Ke 1 1 1\" in " + (dir / "bad.mtl") + " in not valid.\n");
  ASSERT_EQ(r->_materials.size(), 1u);
  EXPECT_EQ(r->_materials[0]._name, "z");
  const std::string none = dir.Write("d.obj", quad + "mtllib none.mtl\n");
  r = ReadFile(none, true);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r->_message, "Materials file missing: " + (dir / "none.mtl"));
}

// A library named again in the same read, by any path to the same file,
// adds nothing: its materials keep their first indices.
TEST(OBJMaterialReader, ALibraryIsReadOncePerLoad) {
  ScratchDir dir;
  dir.Write("lib.mtl", "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n");
  dir.Write("other.mtl", "newmtl green\nKd 0 1 0\nnewmtl red\nKd 1 1 0\n");
  std::filesystem::create_symlink(dir / "lib.mtl", dir / "link.mtl");
  const std::string folder = std::filesystem::path(dir / "").parent_path().filename().string();
  const std::string path = dir.Write(
      "m.obj",
      "v 0 0 0\nmtllib lib.mtl\nusemtl blue\nf 1\nmtllib ./lib.mtl\nmtllib link.mtl\nmtllib ../" + folder +
          "/lib.mtl\nmtllib other.mtl\nmtllib lib.mtl\nmtllib other.mtl\n"
          "usemtl red\nf 1\nusemtl green\nf 1\nusemtl blue\nf 1\n");
  for (bool strict : {false, true}) {
    const auto r = ReadFile(path, strict);
    ASSERT_TRUE(r.ok) << r->_message;
    ASSERT_EQ(r->_materials.size(), 4u);
    EXPECT_EQ(r->_materials[2]._name, "green");
    const std::int32_t indices[] = {1, 0, 2, 1};
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ((*r->_faces)[i]._materialIndex, indices[i]) << i;
    EXPECT_EQ(r->_materialFaces.size(), 4u);
    EXPECT_EQ(r->_materialFaces[1]._faces, (std::vector<std::uint32_t>{0, 3}));
  }
  // A library that failed is not one that was read: naming it again reads
  // it again, and a lenient read empties the message again.
  dir.Write("bad.mtl", "Kd 1 1 1\n");
  const std::string bad = dir.Write("b.obj", "mtllib bad.mtl\nl 1\nmtllib bad.mtl\nl 2\n");
  const auto r = ReadFile(bad, false);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r->_message, "Line \"l 2\" in " + bad + " has error.");
}

// The library's sentences quote at most 1024 characters of their line and
// share the bound of the message with the OBJ file's sentences.
TEST(OBJMaterialReader, SentencesAreCutAndBounded) {
  const std::string line = "Ke" + std::string(1500, ' ') + "1";
  auto r = ReadLibrary("newmtl a\n" + line + "\n", false);
  EXPECT_EQ(r.message, " line \"" + line.substr(0, 1024) + "...\" in models/lib.mtl in not valid.\n");
  r = ReadLibrary(line + "\n", false);
  EXPECT_EQ(r.message, " line \"" + line.substr(0, 1024) + "...\" for newmtl in models/lib.mtl");

  ScratchDir dir;
  std::string many = "newmtl a\n";
  for (int i = 0; i < 5000; ++i) many += "Ke 1 1 1\n";
  dir.Write("lib.mtl", many);
  const std::string path = dir.Write("m.obj", "mtllib lib.mtl\nl 1 2\nusemtl a\n");
  const std::string sentence = " line \"Ke 1 1 1\" in " + (dir / "lib.mtl") + " in not valid.\n";
  const std::size_t listed = OBJModel::kMessageLimit / sentence.size();
  std::string expected;
  for (std::size_t i = 0; i < listed; ++i) expected += sentence;
  // The OBJ file's unknown line is one more problem not listed.
  expected += "More problems not listed: " + std::to_string(5000 - listed + 1) + "\n";
  const auto loaded = ReadFile(path, false);
  EXPECT_TRUE(loaded.ok);
  EXPECT_EQ(loaded->_message, expected);
  EXPECT_EQ(loaded->_materials.size(), 1u);
}

}  // namespace
