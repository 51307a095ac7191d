// Files saved with a byte-order mark, as UTF-8 or UTF-16, load as the same
// file saved as plain UTF-8 does: from memory and from a file, OBJ and MTL.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "obj/OBJLineReader.h"
#include "obj/OBJModel.h"
#include "obj/OBJReadText.h"
#include "obj/OBJTextEncoding.h"
#include "tests/unit/OBJTestFiles.h"

namespace {

using namespace WavefrontOBJ;
using OBJTest::Loaded;
using OBJTest::ReadFile;
using OBJTest::ReadText;
using OBJTest::ScratchDir;

// UTF-8 text as UTF-16 with its mark. Text of code points below 0x10000 and
// 4-byte characters (which become surrogate pairs) only.
std::string Utf16(const std::string& utf8, bool bigEndian) {
  std::vector<std::uint32_t> units;
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char b = static_cast<unsigned char>(utf8[i]);
    std::uint32_t c;
    std::size_t n;
    if (b < 0x80) {
      c = b, n = 1;
    } else if (b < 0xE0) {
      c = b & 0x1F, n = 2;
    } else if (b < 0xF0) {
      c = b & 0x0F, n = 3;
    } else {
      c = b & 0x07, n = 4;
    }
    for (std::size_t k = 1; k < n; ++k) c = c << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += n;
    if (c >= 0x10000) {
      units.push_back(0xD800 + ((c - 0x10000) >> 10));
      units.push_back(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      units.push_back(c);
    }
  }
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (std::uint32_t u : units) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  }
  return out;
}

struct Form {
  const char* name;
  std::string (*make)(const std::string&);
};
const Form kForms[] = {
    {"utf-8 mark", [](const std::string& t) { return "\xEF\xBB\xBF" + t; }},
    {"utf-16 le", [](const std::string& t) { return Utf16(t, false); }},
    {"utf-16 be", [](const std::string& t) { return Utf16(t, true); }},
};

// Group names with 2-, 3- and 4-byte characters, CR LF line ends, an
// unknown line (its sentence quotes the converted text) and a last line
// without a line feed.
const std::string kPlain =
    "v 0 0 0\r\nv 1 0 0\nv 1 1 0\nvt 0.5 0.25\nvn 0 0 1\n"
    "g K\xC3\xB6rper \xE2\x82\xAC \xF0\x9F\x98\x80\n"
    "f 1/1/1 2/1/1 3/1/1\n"
    "l \xC3\xA9\n"
    "s 2\nf 3 2 1";

void ExpectSameModel(const Loaded& a, const Loaded& b) {
  EXPECT_EQ(a.ok, b.ok);
  EXPECT_EQ(a->_message, b->_message);
  ASSERT_EQ(a->vertexCount(), b->vertexCount());
  for (std::uint32_t i = 0; i < a->vertexCount(); ++i) {
    EXPECT_EQ(std::memcmp(&(*a->_vertices)[i], &(*b->_vertices)[i], sizeof(OBJVector)), 0) << i;
  }
  EXPECT_EQ(a->_textureCoords->size(), b->_textureCoords->size());
  EXPECT_EQ(a->_normals->size(), b->_normals->size());
  ASSERT_EQ(a->faceCount(), b->faceCount());
  for (std::uint32_t i = 0; i < a->faceCount(); ++i) {
    const OBJFace& f = (*a->_faces)[i];
    const OBJFace& g = (*b->_faces)[i];
    EXPECT_EQ(std::vector<std::uint32_t>(f._vertexIndices, f._vertexIndices + f._vertexCount),
              std::vector<std::uint32_t>(g._vertexIndices, g._vertexIndices + g._vertexCount));
    EXPECT_EQ(f._smoothingGroup, g._smoothingGroup);
  }
  EXPECT_EQ(a->_groupNames, b->_groupNames);
}

TEST(OBJReaderTextForms, MarkedFilesLoadAsThePlainFile) {
  ScratchDir dir;
  const std::string path = dir / "m.obj";
  for (bool strict : {false, true}) {
    const Loaded plain = ReadText(kPlain, strict, path);
    ASSERT_EQ(plain.ok, !strict);
    ASSERT_EQ(plain->vertexCount(), 3u);
    if (!strict) {
      ASSERT_EQ(plain->faceCount(), 2u);
      EXPECT_EQ(plain->_groupNames[0], "K\xC3\xB6rper");
      EXPECT_EQ(plain->_message, "Line \"l \xC3\xA9\" in " + path + " has error.");
    }
    for (const Form& form : kForms) {
      SCOPED_TRACE(std::string(form.name) + (strict ? " strict" : " lenient"));
      const std::string bytes = form.make(kPlain);
      ExpectSameModel(ReadText(bytes, strict, path), plain);
      dir.Write("m.obj", bytes);
      ExpectSameModel(ReadFile(path, strict), plain);
    }
  }
}

TEST(OBJReaderTextForms, MarkedLibrariesLoadAsThePlainLibrary) {
  ScratchDir dir;
  const std::string library = "newmtl r\xC3\xB6t\r\nKd 1 0.5 0\nmap_Kd t\xC3\xA9x.png\nnewmtl blue\nKd 0 0 1";
  const std::string obj = "mtllib lib.mtl\nv 0 0 0\nusemtl blue\nf 1\nusemtl r\xC3\xB6t\nf 1\n";
  const std::string path = dir.Write("m.obj", obj);
  dir.Write("lib.mtl", library);
  const Loaded plain = ReadFile(path, true);
  ASSERT_TRUE(plain.ok) << plain->_message;
  ASSERT_EQ(plain->_materials.size(), 2u);
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.name);
    dir.Write("lib.mtl", form.make(library));
    const Loaded marked = ReadFile(path, true);
    ASSERT_TRUE(marked.ok) << marked->_message;
    ASSERT_EQ(marked->_materials.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(marked->_materials[i]._name, plain->_materials[i]._name);
      EXPECT_EQ(marked->_materials[i]._kd[1], plain->_materials[i]._kd[1]);
      EXPECT_EQ(marked->_materials[i]._mapKd, plain->_materials[i]._mapKd);
    }
    EXPECT_EQ((*marked->_faces)[1]._materialIndex, 0);

    OBJModel model(true);
    std::vector<OBJMaterial*> materials;
    const std::string bytes = form.make(library);
    EXPECT_TRUE(ReadMaterialText(model, bytes.data(), bytes.size(), "lib.mtl", materials, true)) << model._message;
    ASSERT_EQ(materials.size(), 2u);
    EXPECT_EQ(materials[0]->_name, "r\xC3\xB6t");
    for (OBJMaterial* m : materials) delete m;
  }
}

// The zero bytes of UTF-16 text are not NUL bytes of the text; a U+0000 is,
// and stops the read as a NUL in 8-bit text does. A mark not at the very
// start is text.
TEST(OBJReaderTextForms, OnlyANulOfTheTextStopsTheRead) {
  const std::string text = std::string("v 1 2 3\nxx\0yy\nv 4 5 6\n", 22);
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.name);
    const Loaded r = ReadText(form.make(text), false, "bin.obj");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r->_message, "Not a text file: NUL byte at line 2 in bin.obj\n");
    EXPECT_EQ(r->vertexCount(), 1u);
  }
  const Loaded inside = ReadText("v 1 2 3\n\xEF\xBB\xBFv 4 5 6\n");
  EXPECT_EQ(inside->vertexCount(), 1u);
  EXPECT_EQ(inside->_message, "Line \"\xEF\xBB\xBFv 4 5 6\" in m.obj has error.");
  // A mark on its own is an empty file.
  for (const char* bytes : {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"}) {
    const Loaded empty = ReadText(bytes, true);
    EXPECT_TRUE(empty.ok) << empty->_message;
    EXPECT_EQ(empty->_message, "");
  }
}

// Broken UTF-16 becomes U+FFFD, however the bytes are split into pieces.
TEST(OBJReaderTextForms, Utf16DecoderRepairsBrokenText) {
  struct Case {
    std::string le;  // little-endian code units, no mark
    std::string utf8;
  };
  const Case cases[] = {
      {std::string("a\0\x3D\xD8\x00\xDE", 6), "a\xF0\x9F\x98\x80"},          // a surrogate pair
      {std::string("\x3D\xD8" "b\0", 4), "\xEF\xBF\xBD" "b"},                // a high surrogate alone
      {std::string("\x00\xDE" "c\0", 4), "\xEF\xBF\xBD" "c"},                // a low surrogate alone
      {std::string("\x3D\xD8\x3D\xD8\x00\xDE", 6), "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {std::string("d\0\x3D\xD8", 4), "d\xEF\xBF\xBD"},                      // cut after a high surrogate
      {std::string("e\0f", 3), "e\xEF\xBF\xBD"},                            // an odd last byte
      {std::string("\xAC\x20\xE9\0", 4), "\xE2\x82\xAC\xC3\xA9"},
  };
  for (const Case& c : cases) {
    for (std::size_t piece = 1; piece <= c.le.size(); ++piece) {
      TextEncoding::Utf16Decoder decoder(false);
      std::string out;
      for (std::size_t at = 0; at < c.le.size(); at += piece) {
        decoder.Decode(c.le.data() + at, std::min(piece, c.le.size() - at), out);
      }
      decoder.Finish(out);
      EXPECT_EQ(out, c.utf8) << "piece " << piece;
    }
    std::string storage;
    const std::string marked = "\xFF\xFE" + c.le;
    EXPECT_EQ(TextEncoding::EightBitText(marked.data(), marked.size(), storage), c.utf8);
  }
}

// The line reader converts as it reads, across every chunk border.
TEST(OBJReaderTextForms, LineReaderConvertsAtAnyChunkSize) {
  const std::string text = "g \xE2\x82\xAC\xF0\x9F\x98\x80\r\n\nv 1 2 3\nlast";
  const std::vector<std::string> want = {"g \xE2\x82\xAC\xF0\x9F\x98\x80\r", "", "v 1 2 3", "last"};
  for (const Form& form : kForms) {
    const std::string bytes = form.make(text);
    for (std::size_t chunk : {1u, 2u, 3u, 4u, 5u, 7u, 64u}) {
      SCOPED_TRACE(std::string(form.name) + " chunk " + std::to_string(chunk));
      std::FILE* f = std::tmpfile();
      ASSERT_NE(f, nullptr);
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::rewind(f);
      OBJLineReader reader(fileno(f), chunk);
      std::vector<std::string> lines;
      const char* line;
      std::size_t length;
      while (reader.Next(line, length)) {
        EXPECT_EQ(line[length], '\n');
        EXPECT_FALSE(reader.LineHasNul());
        lines.emplace_back(line, length);
      }
      EXPECT_FALSE(reader.Failed());
      EXPECT_EQ(lines, want);
      std::fclose(f);
    }
  }
}

}  // namespace
