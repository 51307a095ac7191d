// Real OBJ and MTL files written by other people (the shared corpus, read in
// place and never copied here). Every file must load in both modes without
// a crash or a sanitizer report and leave a consistent model; where our
// grammar and tinyobjloader's count positions alike (our read succeeds and
// the manifest's "v" line count equals tinyobjloader's), the counts agree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "obj/OBJModel.h"
#include "tests/unit/OBJTestFiles.h"

namespace {

using namespace WavefrontOBJ;

struct Entry {
  std::string kind;
  std::string path;   // relative to the corpus folder
  std::string facts;  // the reference column
};

std::vector<Entry> Manifest(const std::string& dir) {
  std::vector<Entry> entries;
  std::ifstream in(dir + "/MANIFEST.tsv");
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream row(line);
    std::string field;
    while (std::getline(row, field, '\t')) fields.push_back(field);
    if (fields.size() >= 8) entries.push_back({fields[0], fields[1], fields[7]});
  }
  return entries;
}

// The number after "key=" in the part of facts that starts at section, or -1.
long Fact(const std::string& facts, const std::string& section, const std::string& key) {
  const std::size_t from = facts.find(section);
  if (from == std::string::npos) return -1;
  const std::size_t at = facts.find(" " + key + "=", from);
  if (at == std::string::npos) return -1;
  return std::strtol(facts.c_str() + at + key.size() + 2, nullptr, 10);
}

class OBJCorpus : public ::testing::Test {
 protected:
  void SetUp() override {
    _dir = HARLUNE_CORPUS_DIR;
    if (!std::filesystem::exists(_dir + "/MANIFEST.tsv")) GTEST_SKIP() << "no corpus at " << _dir;
    _entries = Manifest(_dir);
  }
  std::string _dir;
  std::vector<Entry> _entries;
};

TEST_F(OBJCorpus, EveryOBJLoadsAndPositionCountsAgreeWhereTheGrammarsDo) {
  int objs = 0, compared = 0;
  for (const Entry& e : _entries) {
    if (e.kind != "obj") continue;
    SCOPED_TRACE(e.path);
    ++objs;
    const std::string path = _dir + "/" + e.path;
    for (bool strict : {true, false}) {
      OBJModel model(true);
      const bool ok = model.read(path, strict);
      OBJTest::ExpectConsistent(model);
      if (strict) continue;
      const long theirs = Fact(e.facts, "tinyobj:", "v");
      const long lines = Fact(e.facts, "text:", "v");
      const bool theyRead = e.facts.find("tinyobj: ok=1") != std::string::npos;
      if (ok && theyRead && lines == theirs) {
        EXPECT_EQ(static_cast<long>(model.vertexCount()), theirs);
        ++compared;
      }
      if (!ok) std::printf("  lenient read stops: %s: %s\n", e.path.c_str(), model._message.c_str());
    }
  }
  EXPECT_GT(objs, 0);
  std::printf("  %d OBJ files, %d position counts compared\n", objs, compared);
}

TEST_F(OBJCorpus, EveryMTLLoadsWithOneMaterialPerNewmtl) {
  for (const Entry& e : _entries) {
    if (e.kind != "mtl") continue;
    SCOPED_TRACE(e.path);
    for (bool strict : {true, false}) {
      OBJModel model(true);
      std::vector<OBJMaterial*> materials;
      const bool ok = model.readMaterialFile(_dir + "/" + e.path, materials, strict);
      const std::size_t made = materials.size();
      for (OBJMaterial* m : materials) delete m;
      const long declared = Fact(" " + e.facts, "", "newmtl");
      if (ok) {
        EXPECT_EQ(static_cast<long>(made), declared);
      }
    }
  }
}

}  // namespace
