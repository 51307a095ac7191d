// Splitting host paths into folder, name and extension.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "system/Files.h"

namespace {

struct Split {
  std::string text;
  bool ok;
};

// Calls the function on an exact-size copy of path with a 256-byte output, so
// that a read past the path or a write past the output is caught.
Split Extract(const std::string& path, bool folder, bool name, bool extension) {
  auto in = std::make_unique<char[]>(path.size() + 1);
  std::memcpy(in.get(), path.c_str(), path.size() + 1);
  auto out = std::make_unique<char[]>(256);
  std::memset(out.get(), '#', 256);
  const bool ok = ExtructFileNameComponents(in.get(), out.get(), folder, name, extension);
  const void* end = std::memchr(out.get(), 0, 256);
  EXPECT_NE(end, nullptr) << "unterminated for " << path;
  return {end ? std::string(out.get()) : std::string(), ok};
}

struct Parts {
  const char* path;
  const char* folder;
  const char* name;
  const char* extension;
  const char* all;  // the three parts asked for at once
};

void ExpectParts(const Parts& p) {
  const Split folder = Extract(p.path, true, false, false);
  const Split name = Extract(p.path, false, true, false);
  const Split extension = Extract(p.path, false, false, true);
  const Split all = Extract(p.path, true, true, true);
  EXPECT_EQ(folder.text, p.folder) << "folder of " << p.path;
  EXPECT_EQ(name.text, p.name) << "name of " << p.path;
  EXPECT_EQ(extension.text, p.extension) << "extension of " << p.path;
  EXPECT_EQ(all.text, p.all) << "all of " << p.path;
  EXPECT_EQ(folder.ok, *p.folder != 0) << p.path;
  EXPECT_EQ(name.ok, *p.name != 0) << p.path;
  EXPECT_EQ(extension.ok, *p.extension != 0) << p.path;
  EXPECT_EQ(all.ok, *p.folder && *p.name && *p.extension) << p.path;
}

TEST(FileNameComponents, HostExamples) {
  const Parts examples[] = {
      {"!:\\Models\\head.obj", "!:/Models/", "head", ".obj", "!:/Models/head.obj"},
      // Without the volume form the name starts at 0, after one delimiter.
      {"/tmp/x.obj", "/", "tmp/x", ".obj", "/tmp/x.obj"},
      {"a.obj", "a", "", ".obj", "a.obj"},
      // The extension stops at the first character that is no letter or digit.
      {"x.a-b", "x", "", ".a", "x.a"},
  };
  for (const Parts& p : examples) ExpectParts(p);
}

// Short strings of a . / \ : , - ! with the parts worked out by hand. Each
// line notes what it exercises.
TEST(FileNameComponents, ShortStrings) {
  const Parts table[] = {
      {"", "", "", "", ""},
      {"a", "a", "", "", "a"},
      {"!", "!", "", "", "!"},
      {"/", "/", "", "", "/"},
      {"\\", "/", "", "", "/"},                // replaced
      {":", "/", "", "", "/"},                 // no second character: replaced
      {"aa", "", "aa", "", "aa"},
      {"/a", "/", "a", "", "/a"},              // leading delimiter belongs to the folder
      {"a/", "", "a/", "", "a/"},
      {"a\\", "", "a/", "", "a/"},
      {":a", "/", "a", "", "/a"},
      {"a:", "a:", "", "", "a:"},              // volume form, stem ends on the delimiter
      {"::", "::", "", "", "::"},              // both kept: second character is ":"
      {"a:a", "a:", "a", "", "a:a"},
      {"a:/a", "a:/", "a", "", "a:/a"},
      {"!:\\a", "!:/", "a", "", "!:/a"},
      {"a:\\:a", "a://", "a", "", "a://a"},
      {"!,a", "", "!,a", "", "!,a"},           // no volume form: "," does not split
      {"!:a,a", "!:a,", "a", "", "!:a,a"},     // "," splits and stays
      {"-:a.aaa", "-:", "a", ".aaa", "-:a.aaa"},
      {".aaa", "", "", ".aaa", ".aaa"},        // stem ends before the start
      {".:aa", "", "", ".", "."},              // volume form with an empty stem
      {".,aa", "", "", ".", "."},
      {"a.aaa", "a", "", ".aaa", "a.aaa"},
      {"/.aaa", "/", "", ".aaa", "/.aaa"},
      {"a:.aaa", "a:", "", ".aaa", "a:.aaa"},
      {"aa.aaa", "", "aa", ".aaa", "aa.aaa"},
      {"a.a-a", "a", "", ".a", "a.a"},
      {"a.aa/", "", "a.aa/", "", "a.aa/"},     // last character a delimiter: no extension
      {"a.!!a", "a", "", ".", "a."},
  };
  for (const Parts& p : table) ExpectParts(p);
}

// Every string of up to four characters from the alphabet: nothing read or
// written out of bounds, and the parts asked for together are the parts asked
// for one by one.
TEST(FileNameComponents, AllShortStringsStayInBounds) {
  const char alphabet[] = {'a', '.', '/', '\\', ':', ',', '-', '!'};
  std::string path;
  int checked = 0;
  for (int length = 0; length <= 4; ++length) {
    int total = 1;
    for (int i = 0; i < length; ++i) total *= 8;
    for (int code = 0; code < total; ++code) {
      path.clear();
      for (int i = 0, c = code; i < length; ++i, c /= 8) path += alphabet[c % 8];
      const Split f = Extract(path, true, false, false);
      const Split n = Extract(path, false, true, false);
      const Split e = Extract(path, false, false, true);
      const Split all = Extract(path, true, true, true);
      ASSERT_LE(all.text.size(), path.size()) << path;
      ASSERT_EQ(all.text.size(), f.text.size() + n.text.size() + e.text.size()) << path;
      ASSERT_EQ(all.ok, f.ok && n.ok && e.ok) << path;
      ++checked;
    }
  }
  EXPECT_EQ(checked, 4681);
}

TEST(FileNameComponents, PathsOver255CharactersAreRefused) {
  const std::string fits = "!:\\" + std::string(246, 'd') + "\\n.obj";
  ASSERT_EQ(fits.size(), 255u);
  const Split ok = Extract(fits, true, true, true);
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.text, "!:/" + std::string(246, 'd') + "/n.obj");

  for (std::size_t size : {256u, 300u, 5000u}) {
    const std::string path = "!:\\" + std::string(size - 9, 'd') + "\\n.obj";
    ASSERT_EQ(path.size(), size);
    const Split refused = Extract(path, true, true, true);
    EXPECT_FALSE(refused.ok) << size;
    EXPECT_EQ(refused.text, "") << size;
  }
  char out[4] = "xyz";
  EXPECT_FALSE(ExtructFileNameComponents(nullptr, out, true, true, true));
  EXPECT_EQ(out[0], 0);
}

}  // namespace
