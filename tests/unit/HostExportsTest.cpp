// What the substitute host says a library exports: the functions of an ELF
// dynamic symbol table, the --list report, and the names it suggests.
#include "host/Exports.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

void Put(std::string& bytes, std::size_t offset, std::uint32_t value, int width) {
  if (bytes.size() < offset + width) bytes.resize(offset + width, '\0');
  for (int i = 0; i < width; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

struct Symbol {
  const char* name;
  unsigned info;   // binding << 4 | type
  unsigned other;  // visibility
  unsigned index;  // section; 0 = undefined
};

// A 32-bit little-endian ELF file with only what the reader needs: a header,
// three section headers (none, .dynsym, .dynstr) and the two tables. The
// string table loses its last `lost` bytes (the last name's NUL first).
std::string MakeElf32(const std::vector<Symbol>& symbols, std::size_t lost = 0) {
  std::string strings(1, '\0');
  std::string table(16, '\0');  // symbol 0 is the null symbol
  for (const Symbol& s : symbols) {
    std::string entry(16, '\0');
    Put(entry, 0, static_cast<std::uint32_t>(strings.size()), 4);
    Put(entry, 12, s.info, 1);
    Put(entry, 13, s.other, 1);
    Put(entry, 14, s.index, 2);
    table += entry;
    strings += s.name;
    strings += '\0';
  }
  strings.resize(strings.size() - lost);
  const std::size_t tableAt = 52, stringsAt = tableAt + table.size(), sectionsAt = stringsAt + strings.size();
  std::string file = "\x7f" "ELF";
  file += std::string{'\x01', '\x01', '\x01'};
  file.resize(52, '\0');
  Put(file, 0x20, static_cast<std::uint32_t>(sectionsAt), 4);
  Put(file, 0x2E, 40, 2);
  Put(file, 0x30, 3, 2);
  file += table + strings;
  file.resize(sectionsAt + 3 * 40, '\0');
  Put(file, sectionsAt + 40 + 4, 11, 4);  // SHT_DYNSYM
  Put(file, sectionsAt + 40 + 16, static_cast<std::uint32_t>(tableAt), 4);
  Put(file, sectionsAt + 40 + 20, static_cast<std::uint32_t>(table.size()), 4);
  Put(file, sectionsAt + 40 + 24, 2, 4);  // its names: section 2
  Put(file, sectionsAt + 80 + 4, 3, 4);   // SHT_STRTAB
  Put(file, sectionsAt + 80 + 16, static_cast<std::uint32_t>(stringsAt), 4);
  Put(file, sectionsAt + 80 + 20, static_cast<std::uint32_t>(strings.size()), 4);
  return file;
}

TEST(HostExports, PlainDefinedVisibleFunctionsOfTheDynamicSymbolTable) {
  constexpr unsigned kGlobalFunction = 0x12, kWeakFunction = 0x22, kLocalFunction = 0x02, kGlobalObject = 0x11;
  const std::string file = MakeElf32({
      {"Version", kGlobalFunction, 0, 9},
      {"LoadOBJFile", kWeakFunction, 3, 9},    // weak and protected count
      {"_ZN3Foo3BarEv", kGlobalFunction, 0, 9},  // C++ names do not
      {"gOBJModel", kGlobalObject, 0, 9},      // nor data
      {"dlsym", kGlobalFunction, 0, 0},        // nor what the library only uses
      {"Hidden", kGlobalFunction, 2, 9},
      {"Local", kLocalFunction, 0, 9},
      {"Version", kGlobalFunction, 0, 9},      // a repeat counts once
      {"FreeOBJModel", kGlobalFunction, 0, 9},
  });
  std::vector<std::string> names;
  ASSERT_TRUE(HostExports::ExportedFunctions(file, names));
  EXPECT_EQ(names, (std::vector<std::string>{"FreeOBJModel", "LoadOBJFile", "Version"}));

  // Cut anywhere, the tables no longer fit: refused, never read past the end.
  for (std::size_t n = 0; n < file.size(); ++n) {
    std::string prefix = file.substr(0, n);
    EXPECT_FALSE(HostExports::ExportedFunctions(prefix, names)) << n;
  }
  EXPECT_FALSE(HostExports::ExportedFunctions("#!/bin/sh\necho not a library\n", names));
  EXPECT_TRUE(names.empty());
}

// The last name of a string table that does not end with a NUL would run to
// the end of the table (here into the section headers): such a table is
// refused whole, as is an empty one.
TEST(HostExports, AStringTableMustEndWithANul) {
  const std::vector<Symbol> symbols = {{"FreeOBJModel", 0x12, 0, 9}, {"Version", 0x12, 0, 9}};
  struct Case {
    std::size_t lost;
    bool read;
  };
  for (const Case c : {Case{0, true}, Case{1, false}, Case{2, false}, Case{22, false}}) {
    std::vector<std::string> names;
    EXPECT_EQ(HostExports::ExportedFunctions(MakeElf32(symbols, c.lost), names), c.read) << c.lost;
    EXPECT_EQ(names.size(), c.read ? 2u : 0u) << c.lost;
  }
}

TEST(HostExports, ListMarksExtraAndMissingFunctions) {
  std::vector<std::string> exported;
  for (const char* name : HostExports::kHostFunctions) exported.emplace_back(name);
  exported.erase(exported.begin() + 1);  // LoadOBJFile
  exported.emplace_back("Mesh3D_IsLoaded");
  std::sort(exported.begin(), exported.end());
  EXPECT_EQ(HostExports::ListText("lib/x.so", exported),
            "lib/x.so exports 17 functions with plain names:\n"
            "  CloseFolder\n"
            "  ExportOBJGroup\n"
            "  ExportOBJSmoothGroup\n"
            "  FileDelete\n"
            "  FreeOBJModel\n"
            "  GetFile\n"
            "  GetMesh3DInfo\n"
            "  GetOBJGroupInfo\n"
            "  GetOBJInfo\n"
            "  GetOBJSmoothGroupInfo\n"
            "  Mesh3D_IsLoaded               (not one the host calls)\n"
            "  OpenFolder\n"
            "  ReplaceOBJVertices\n"
            "  SetMesh3DFromOBJGroup\n"
            "  SetMesh3DFromOBJSmoothGroup\n"
            "  SetMesh3DInfo\n"
            "  Version\n"
            "Missing, though the host calls them:\n"
            "  LoadOBJFile                   (missing)\n"
            "16 of the 17 functions the host calls are exported\n");
  EXPECT_EQ(HostExports::ListText("y.so", {}).substr(0, 44), "y.so exports 0 functions with plain names:\nM");
}

TEST(HostExports, ClosestNamesByEditDistance) {
  std::vector<std::string> names;
  for (const char* name : HostExports::kHostFunctions) names.emplace_back(name);
  struct Case {
    const char* name;
    std::vector<std::string> closest;
  };
  const Case cases[] = {
      {"LoadObjFile", {"LoadOBJFile"}},  // case alone
      {"Versoin", {"Version"}},
      {"GetOBJGroupInf", {"GetOBJGroupInfo"}},
      {"GetObjInfo", {"GetOBJInfo"}},
      {"GetMesh3DInf", {"GetMesh3DInfo", "SetMesh3DInfo"}},  // nearest first
      {"getfile", {"GetFile"}},
      {"OpenFoldr", {"OpenFolder"}},
      {"OpenFile", {}},
      {"Foo", {}},
      {"X", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(HostExports::ClosestNames(c.name, names), c.closest) << c.name;
  EXPECT_EQ(HostExports::NameDistance("LoadObjFile", "LOADOBJFILE"), 0u);
  EXPECT_EQ(HostExports::NameDistance("kitten", "sitting"), 3u);
  EXPECT_EQ(HostExports::NameDistance("", "abc"), 3u);
}

}  // namespace
