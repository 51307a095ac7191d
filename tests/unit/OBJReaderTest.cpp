/*
 * Feeds small OBJ texts to the reader and checks what ends up in the model, the result flag and
 * the exact wording of the message. Most tests read from memory under the name "m.obj", leniently
 * unless strict is asked for, then look straight at the model's arrays, where indices count from 0
 * while those in the text count from 1. Tests that need real files, a failing device or a capped
 * address space set those up themselves. Message texts are compared byte for byte, so rewording a
 * sentence in the reader breaks tests here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "obj/OBJModel.h"
#include "obj/OBJReadText.h"
#include "system/Sanitizer.h"
#include "tests/unit/OBJTestFiles.h"

namespace {

using namespace WavefrontOBJ;
using OBJTest::ReadFile;
using OBJTest::ReadText;
using OBJTest::ScratchDir;

// Compares exactly, so the expected numbers must be the very floats the reader produces, and a NaN
// can't be checked this way. The fourth component must be 1 even though the lines in these tests
// give three numbers at most.
void ExpectVector(const OBJVector& v, float x, float y, float z) {
  EXPECT_EQ(v.x, x);
  EXPECT_EQ(v.y, y);
  EXPECT_EQ(v.z, z);
  EXPECT_EQ(v.w, 1.0f);
}

// Copies only the first _vertexCount entries, so a comparison also checks the count and doesn't
// look at slots past it.
std::vector<std::uint32_t> Corners(const OBJFace& f) {
  return std::vector<std::uint32_t>(f._vertexIndices, f._vertexIndices + f._vertexCount);
}

const char* const kQuad = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";

// --- Vector lines ---

TEST(OBJReaderVectors, KeywordCaseAndComponentRules) {
  const auto r = ReadText(
      "V 1 2 3\n"
      "v 4 5 6\n"
      "vt 0.5 0.25\n"
      "VT 1 2 3\n"
      "vn 0 0 1\n"
      "v 7\n"          // missing components are 0
      "vn\n"
      "vp 1 2 3\n"     // a position; its numbers start at the p and cannot be read
      "v\t1e1\t-2.5E-1 +3\n");
  ASSERT_TRUE(r.ok) << r->_message;
  // Five of the nine lines count as positions: "V", "v", the short "v 7", "vp" and the one split
  // by tabs.
  ASSERT_EQ(r->_vertices->size(), 5u);
  ExpectVector((*r->_vertices)[0], 1, 2, 3);
  ExpectVector((*r->_vertices)[1], 4, 5, 6);
  ExpectVector((*r->_vertices)[2], 7, 0, 0);
  ExpectVector((*r->_vertices)[3], 0, 0, 0);
  ExpectVector((*r->_vertices)[4], 10, -0.25f, 3);
  ASSERT_EQ(r->_textureCoords->size(), 2u);
  ExpectVector((*r->_textureCoords)[0], 0.5f, 0.25f, 0);
  ExpectVector((*r->_textureCoords)[1], 1, 2, 3);
  // A bare "vn" is stored as 0 0 0 rather than skipped, so the numbering of later normals doesn't
  // shift.
  ASSERT_EQ(r->_normals->size(), 2u);
  ExpectVector((*r->_normals)[0], 0, 0, 1);
  ExpectVector((*r->_normals)[1], 0, 0, 0);
  EXPECT_EQ(r->_message, "");
}

TEST(OBJReaderVectors, NumbersStopAtTheFirstConversionThatFails) {
  // "%f %f %f": 1 then "-2" glued to it; "1e" is read as 1 with the e used.
  const auto r = ReadText("v 1-2 x 3\nv 1e 2 3\nv 1,5 2 3\nv 0x10 inf -nan\n");
  ASSERT_TRUE(r.ok);
  // In "1-2 x 3" the minus sign starts a second number without a blank. The x then fails, so z
  // stays 0 and the 3 behind it is not picked up.
  ExpectVector((*r->_vertices)[0], 1, -2, 0);
  ExpectVector((*r->_vertices)[1], 1, 2, 3);
  // The comma ends the first number and can't start the second, so "1,5 2 3" gives 1 0 0, not 1.5
  // 2 3.
  ExpectVector((*r->_vertices)[2], 1, 0, 0);
  const OBJVector& v = (*r->_vertices)[3];
  EXPECT_EQ(v.x, 16.0f);
  EXPECT_EQ(v.y, std::numeric_limits<float>::infinity());
  // NaN equals nothing, itself included, so this vector is checked one component at a time.
  EXPECT_TRUE(std::isnan(v.z));
}

// --- Faces ---

TEST(OBJReaderFaces, CornerFormsIndicesAndDuplicates) {
  const auto r = ReadText(std::string(kQuad) +
                          "vt 0 0\nvt 1 0\nvt 1 1\nvn 0 0 1\nvn 0 0 -1\n"
                          "f 1 2 3\n"
                          "f -1 -2 -3\n"          // counted back from the last position
                          "f 1/1 2/2 3/3\n"
                          "f 1/1/1 2/2/2 3/3/2\n"
                          "f 4//1 3//2 2//1\n"
                          "f 1 2 2 3\n"           // the repeated vertex is dropped
                          "f 1 2\n"
                          "f 3 3 3\n"
                          "f 1/2 2x1 3-3\n");     // only the first token's separator must be "/"
  ASSERT_TRUE(r.ok) << r->_message;
  ASSERT_EQ(r->faceCount(), 9u);
  const OBJFaceArray& f = *r->_faces;
  EXPECT_EQ(Corners(f[0]), (std::vector<std::uint32_t>{0, 1, 2}));
  // With four positions read, -1 is the fourth, stored as 3, and -3 is the second, stored as 1.
  EXPECT_EQ(Corners(f[1]), (std::vector<std::uint32_t>{3, 2, 1}));
  EXPECT_FALSE(f[0]._hasTexture);
  EXPECT_FALSE(f[0]._hasNormal);
  EXPECT_TRUE(f[2]._hasTexture);
  EXPECT_FALSE(f[2]._hasNormal);
  EXPECT_EQ(f[2]._textureIndices[2], 2u);
  EXPECT_TRUE(f[3]._hasTexture);
  EXPECT_TRUE(f[3]._hasNormal);
  EXPECT_EQ(f[3]._normalIndices[2], 1u);
  EXPECT_FALSE(f[4]._hasTexture);
  EXPECT_TRUE(f[4]._hasNormal);
  EXPECT_EQ(Corners(f[4]), (std::vector<std::uint32_t>{3, 2, 1}));
  // The second corner, "3//2", names normal 2, stored as 1; the empty middle part leaves the face
  // without texture coordinates.
  EXPECT_EQ(f[4]._normalIndices[1], 1u);
  EXPECT_EQ(Corners(f[5]), (std::vector<std::uint32_t>{0, 1, 2}));
  // Faces with fewer than three corners are kept: "f 1 2" has two, and "f 3 3 3" shrinks to one
  // once its repeats are dropped.
  EXPECT_EQ(f[6]._vertexCount, 2u);
  EXPECT_EQ(f[7]._vertexCount, 1u);
  EXPECT_EQ(f[8]._textureIndices[0], 1u);
  // Normal and centre are computed as the face is added.
  ExpectVector(f[0]._normal, 0, 0, 1);
  // The corners' x values are 0, 1 and 1, so the mean is 2/3. No float holds that exactly, hence
  // the comparison that allows for rounding.
  EXPECT_FLOAT_EQ(f[0]._center.x, 2.0f / 3.0f);
}

TEST(OBJReaderFaces, AFaceMayOnlyUseWhatWasReadBeforeIt) {
  const auto r = ReadText("v 0 0 0\nv 1 0 0\nf 1 2 3\nv 1 1 0\n");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r->_message, "Vertex not found at (f 1 2 3) in m.obj\n");
  // Two, not three: the read stops at the face, so the position on the line after it is not
  // stored.
  EXPECT_EQ(r->_vertices->size(), 2u);
}

TEST(OBJReaderFaces, EightyEightCornersAsVTNOnALongLine) {
  std::string text;
  // One position more than a face may have corners, so that the 89th corner below fails on the
  // count and not on a missing position.
  for (int i = 0; i < 89; ++i) text += "v " + std::to_string(i) + " " + std::to_string(i % 7) + " 0\n";
  text += "vt 0 0\nvn 0 0 1\n";
  // Leading zeros are plain digits to the reader and make the line long.
  std::string face = "f";
  for (int i = 1; i <= 88; ++i) face += " 0000" + std::to_string(i) + "/001/001";
  // Guards the test itself: were the line to become shorter than this, the long-line case would no
  // longer be exercised.
  ASSERT_GT(face.size(), 1024u);
  auto r = ReadText(text + face + "\n", true);
  ASSERT_TRUE(r.ok) << r->_message;
  ASSERT_EQ(r->faceCount(), 1u);
  EXPECT_EQ((*r->_faces)[0]._vertexCount, 88u);
  EXPECT_EQ((*r->_faces)[0]._vertexIndices[87], 87u);
  EXPECT_EQ(r->_vertices->size(), 89u);

  // A repeated vertex does not count; the 89th distinct corner stops the read.
  r = ReadText(text + face + " 5/1/1\n", false);
  EXPECT_TRUE(r.ok);
  const std::string over = face + " 89/1/1";
  r = ReadText(text + over + "\nv 0 0 0\n", false);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r->_message, "ERROR: Max face vertex count of 8 exceeded.\n");
  // The refused face leaves nothing behind, and the count of 89 positions below shows that the "v
  // 0 0 0" after it was not read.
  EXPECT_EQ(r->faceCount(), 0u);
  EXPECT_EQ(r->_vertices->size(), 89u);
}

// Every sentence of a face or line problem, in both modes: the text, and
// whether the read goes on in lenient mode.
TEST(OBJReaderMessages, FailureTableInBothModes) {
  // Four positions, three texture coordinates and one normal. The cases rely on these counts: 5,
  // 1/4 and 1/1/2 are each one past the end, so adding to this text would make them valid.
  const std::string pre = std::string(kQuad) + "vt 0 0\nvt 1 0\nvt 1 1\nvn 0 0 1\n";
  struct Case {
    const char* line;
    const char* sentence;
    bool lenientGoesOn;
  };
  // A token that can't be read, 99999999999 included because it doesn't fit an int, is a problem
  // of that line only and a lenient read goes on. A readable index that points at nothing stops
  // the read in both modes.
  const Case cases[] = {
      {"f 1/1 2/2 3/3/3", "Error for vertex at (f 1/1 2/2 3/3/3)\n", true},
      {"f 1/ 2/1 3/1", "Error for vertex at (f 1/ 2/1 3/1)\n", true},
      {"f 1 2 3/1", "Error for vertex at (f 1 2 3/1)\n", true},
      {"f 1 2 99999999999", "Error for vertex at (f 1 2 99999999999)\n", true},
      {"foo", "Error for vertex at (foo)\n", true},
      {"f 0 1 2", "Vertex 0 invalid at (f 0 1 2) in m.obj\n", false},
      {"f 1 2 5", "Vertex not found at (f 1 2 5) in m.obj\n", false},
      {"f 1 2 -5", "Vertex not found at (f 1 2 -5) in m.obj\n", false},
      {"f 1/0 2/1 3/1", "Coordinate of texture 0 invalid at (f 1/0 2/1 3/1) in m.obj\n", false},
      {"f 1/4 2/1 3/1", "Coordinate of texture invalid at (f 1/4 2/1 3/1) in m.obj\n", false},
      {"f 1//0 2//1 3//1", "Normal of vertex 0 invalid at f 1//0 2//1 3//1) in m.obj\n", false},
      {"f 1/1/2 2/1/1 3/1/1", "Usage of non valid normal for vertex at (f 1/1/2 2/1/1 3/1/1) in m.obj\n", false},
      {"l 1 2", "Line \"l 1 2\" in m.obj has error.", true},
      {"\tv 1 2 3", "Line \"\tv 1 2 3\" in m.obj has error.", true},
      {"Mtl x", "Line \"mtl x\" in m.obj has error.", true},
      {"usemtl nothing", "Material nothing in m.obj not found.", true},
  };
  for (const Case& c : cases) {
    for (bool strict : {false, true}) {
      SCOPED_TRACE(std::string(c.line) + (strict ? " strict" : " lenient"));
      // The good face after the line under test shows whether the read went on: it is the only
      // face that can be stored, so the count is 1 or 0.
      const auto r = ReadText(pre + c.line + "\nf 1 2 3\n", strict);
      const bool goesOn = !strict && c.lenientGoesOn;
      EXPECT_EQ(r.ok, goesOn);
      // An unknown material is reported only in strict mode; a lenient read passes over it without
      // a message.
      const bool silent = !strict && std::string(c.line).rfind("usemtl", 0) == 0;
      EXPECT_EQ(r->_message, silent ? "" : c.sentence);
      EXPECT_EQ(r->faceCount(), goesOn ? 1u : 0u);
    }
  }
}

TEST(OBJReaderMessages, SentencesRunOnAndQuoteTheLoweredKeyword) {
  // Lower-casing runs up to the first space, and a tab doesn't end it: "CSTYPE Bezier" keeps its
  // second word, while "P\tA" is lowered whole. The valid "V 1 2 3" in between adds no sentence.
  const auto r = ReadText("L 1 2\nCSTYPE Bezier\nV 1 2 3\nP\tA\n");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r->_message,
            "Line \"l 1 2\" in m.obj has error."
            "Line \"cstype Bezier\" in m.obj has error."
            "Line \"p\ta\" in m.obj has error.");
}

// --- Lines ---

TEST(OBJReaderLines, CommentsObjectsIndentedLinesAndAMissingLastFeed) {
  const auto r = ReadText(std::string("# c\n\no thing\n v 9 9 9\n") + kQuad + "f 1 2 3");
  EXPECT_TRUE(r.ok);
  // Four, not five: the line that starts with a space is not taken as a position.
  EXPECT_EQ(r->_vertices->size(), 4u);
  EXPECT_EQ(r->faceCount(), 1u);
}

TEST(OBJReaderLines, CRLFReadsLikeLFExceptBlankLines) {
  const std::string lf = "g Head\ns 2\nv 1 2 3\nv 4 5 6\nv 7 8 9\nf 1 2 3\n";
  std::string crlf;
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const auto a = ReadText(lf);
  // Read strictly, so that a carriage return left in a number, name or index would fail the read
  // instead of passing as a lenient problem.
  const auto b = ReadText(crlf, true);
  ASSERT_TRUE(b.ok) << b->_message;
  EXPECT_EQ(b->_groupNames, a->_groupNames);
  EXPECT_EQ(b->_groupNames, (std::vector<std::string>{"Head"}));
  EXPECT_EQ(Corners((*b->_faces)[0]), Corners((*a->_faces)[0]));
  ExpectVector((*b->_vertices)[2], 7, 8, 9);
  EXPECT_EQ(b->_smoothingGroups[0], 2u);

  // Without its line feed a blank CRLF line still holds a carriage return, so it isn't empty and
  // is reported as an unknown line.
  const auto blank = ReadText("v 1 2 3\r\n\r\nv 1 2 3\r\n");
  EXPECT_TRUE(blank.ok);
  EXPECT_EQ(blank->_message, "Line \"\r\" in m.obj has error.");
}

TEST(OBJReaderLines, LongLinesAreReadWholeAndQuotedCut) {
  const std::string name(3000, 'n');
  auto r = ReadText(std::string(kQuad) + "g " + name + "\nf 1 2 3\n");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r->_groupNames, (std::vector<std::string>{name}));

  // A sentence quotes the first 1024 characters of a longer line, and "...".
  const std::string junk = "x" + std::string(2000, ' ') + "v 1 2 3\r";
  r = ReadText(junk + "\n");
  EXPECT_TRUE(r.ok);
  // The "v 1 2 3" at the end of the long line must not be taken for a line of its own, as would
  // happen if the reader split lines at some buffer size.
  EXPECT_EQ(r->_vertices->size(), 0u);
  EXPECT_EQ(r->_message, "Line \"" + junk.substr(0, 1024) + "...\" in m.obj has error.");
}

// The cut falls before a character that the 1024th byte would split; a line
// of exactly 1024 characters is quoted whole. Faces quote their line the
// same way, and so does the material sentence its name.
TEST(OBJReaderMessages, QuotesAreCutAfter1024Characters) {
  const std::string exact = "L" + std::string(1023, 'x');
  // The first 1023 bytes are plain and the next character takes three, so a cut at 1024 would keep
  // one byte of it. The quote therefore ends after 1023 bytes.
  const std::string split = "l" + std::string(1022, 'x') + "\xE2\x82\xAC tail";
  auto r = ReadText(exact + "\n" + split + "\n");
  EXPECT_EQ(r->_message, "Line \"l" + std::string(1023, 'x') + "\" in m.obj has error.Line \"l" +
                             std::string(1022, 'x') + "...\" in m.obj has error.");

  // The lone "/" lies far behind the cut yet still makes the line a problem: the limit applies to
  // the quote, not to what is parsed.
  const std::string face = "f 1 2 3" + std::string(2000, ' ') + "/";
  r = ReadText(std::string(kQuad) + face + "\n", true);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r->_message, "Error for vertex at (" + face.substr(0, 1024) + "...)\n");
  r = ReadText(std::string(kQuad) + "f 1 2 9" + std::string(1100, ' ') + "\n");
  // "f 1 2 9" is 7 characters, and 1017 blanks bring the quote to 1024.
  EXPECT_EQ(r->_message, "Vertex not found at (f 1 2 9" + std::string(1017, ' ') + "...) in m.obj\n");
  const std::string material(1500, 'm');
  r = ReadText("usemtl " + material + "\n", true);
  // The limit counts the name alone, without the "usemtl " before it.
  EXPECT_EQ(r->_message, "Material " + material.substr(0, 1024) + "... in m.obj not found.");
}

// The sentence of each problem, while they fit 64 KiB; then the count of
// those not listed and the sentence that stopped the read.
TEST(OBJReaderMessages, TheMessageIsBounded) {
  const std::string sentence = "Line \"l 1 2\" in m.obj has error.";
  // The sentence has 32 characters, so 2048 of them fill 64 KiB exactly and 17952 are only
  // counted. A sentence that ends right on the limit is still listed.
  const std::size_t listed = OBJModel::kMessageLimit / sentence.size();
  std::string many;
  for (int i = 0; i < 20000; ++i) many += "l 1 2\n";
  std::string expected;
  for (std::size_t i = 0; i < listed; ++i) expected += sentence;
  expected += "More problems not listed: " + std::to_string(20000 - listed) + "\n";

  auto r = ReadText(std::string(kQuad) + many + "f 1 2 3\n");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r->faceCount(), 1u);
  EXPECT_EQ(r->_message, expected);

  r = ReadText(std::string(kQuad) + many + "f 9 9 9\n");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r->_message, expected + "Vertex not found at (f 9 9 9) in m.obj\n");

  // Long lines fill the bound sooner; the stopping sentence is kept whole.
  const std::string longLine = "l" + std::string(3000, '2');
  const std::string longSentence = "Line \"" + longLine.substr(0, 1024) + "...\" in m.obj has error.";
  std::string longLines;
  for (int i = 0; i < 100; ++i) longLines += longLine + "\n";
  r = ReadText(longLines + "f 0 1 2" + std::string(2000, ' ') + "\n");
  EXPECT_FALSE(r.ok);
  // Each of these sentences has 1054 characters, so 62 fit and 38 are counted. The 188 characters
  // left over can't hold the stopping sentence, which is added all the same.
  const std::size_t fit = OBJModel::kMessageLimit / longSentence.size();
  std::string longExpected;
  for (std::size_t i = 0; i < fit; ++i) longExpected += longSentence;
  longExpected += "More problems not listed: " + std::to_string(100 - fit) + "\n";
  longExpected += "Vertex 0 invalid at (f 0 1 2" + std::string(1017, ' ') + "...) in m.obj\n";
  EXPECT_EQ(r->_message, longExpected);
}

// --- Groups ---

TEST(OBJReaderGroups, CurrentGroupsReceiveEachFace) {
  const auto r = ReadText(std::string(kQuad) +
                          "f 1 2 3\n"
                          "g a b\nf 1 2 3\n"
                          "G Head\n"
                          "g\tTail\nf 2 3 4\n"   // no space: the name is lower-cased
                          "g\nf 1 3 4\n"
                          "g b b\nf 1 2 4\n"      // a name given twice counts once
                          "g b a b a\nf 2 3 4\n"
                          "g unused\n");
  ASSERT_TRUE(r.ok);
  // A name is recorded when a face first falls under it, so "Head" and "unused", which get no
  // face, are absent. A bare "g" goes back to "default", which is why that group holds faces 0 and
  // 3.
  EXPECT_EQ(r->_groupNames, (std::vector<std::string>{"default", "a", "b", "tail"}));
  EXPECT_EQ(r->getGroupElements("default")._faces, (std::vector<std::uint32_t>{0, 3}));
  EXPECT_EQ(r->getGroupElements("a")._faces, (std::vector<std::uint32_t>{1, 5}));
  EXPECT_EQ(r->getGroupElements("b")._faces, (std::vector<std::uint32_t>{1, 4, 5}));
  EXPECT_EQ(r->getGroupElements("tail")._faces, (std::vector<std::uint32_t>{2}));
  EXPECT_EQ(r->_groups.size(), 4u);
}

// A long line of one name repeated, and of many names with repeats, over
// many faces: each face is recorded once per distinct name.
TEST(OBJReaderGroups, RepeatedNamesOnALongLine) {
  std::string same = "g";
  // Were repeats not dropped, 30000 names over 8000 faces would make 240 million entries, so this
  // case guards time and memory as well as the result.
  for (int i = 0; i < 30000; ++i) same += " a";
  std::string mixed = "g";
  // Each of the 1000 names comes three times, in rounds, so a repeat is never next to its first
  // use and comparing neighbours wouldn't find it.
  for (int i = 0; i < 3000; ++i) mixed += " n" + std::to_string(i % 1000);
  std::string faces;
  for (int i = 0; i < 8000; ++i) faces += "f 1 2 3\n";
  auto r = ReadText(std::string(kQuad) + same + "\n" + faces);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r->_groupNames, (std::vector<std::string>{"a"}));
  EXPECT_EQ(r->getGroupElements("a").size(), 8000u);

  r = ReadText(std::string(kQuad) + mixed + "\nf 1 2 3\nf 2 3 4\n");
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r->_groupNames.size(), 1000u);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(r->_groupNames[static_cast<std::size_t>(i)], "n" + std::to_string(i));
    ASSERT_EQ(r->getGroupElements("n" + std::to_string(i))._faces, (std::vector<std::uint32_t>{0, 1}));
  }
}

// Many new groups with a face or a few each, and a few large ones: a list
// holds room for at most about twice its faces, so that a file of many
// small groups costs memory in proportion to what it says, in the one-pass
// read and in the replay of the parallel one.
TEST(OBJReaderGroups, ListsHoldRoomInProportionToTheirFaces) {
  std::string text = kQuad;
  std::size_t memberships = 0;
  for (int line = 0; line < 300; ++line) {
    text += "g";
    for (int name = 0; name < 20; ++name) text += " n" + std::to_string(line * 20 + name);
    const int faces = line % 100 == 99 ? 3000 : 1 + line % 3;
    text += "\n";
    for (int f = 0; f < faces; ++f) text += "f 1 2 3\n";
    // Each face belongs to all 20 groups of its line, so it counts 20 times.
    memberships += 20u * static_cast<std::size_t>(faces);
  }
  OBJModel parallel(true);
  // Chunks of 4096 bytes split this text many times over, so groups and their faces fall into
  // different chunks.
  ASSERT_TRUE(ReadOBJTextParallel(parallel, text.data(), text.size(), "m.obj", false, 4, 4096));
  const auto one = ReadText(text);
  ASSERT_TRUE(one.ok);
  for (const OBJModel* m : {one.model.get(), &parallel}) {
    SCOPED_TRACE(m == &parallel ? "parallel" : "one pass");
    ASSERT_EQ(m->_groups.size(), 6000u);
    std::size_t reserved = 0, held = 0;
    for (const auto& [name, list] : m->_groups) {
      // The 4 is slack for lists of a few faces. The total below is held to twice the memberships
      // without it, so small lists can't all use that slack up.
      ASSERT_LE(list._faces.capacity(), 2 * list.size() + 4) << name;
      reserved += list._faces.capacity();
      held += list.size();
    }
    EXPECT_EQ(held, memberships);
    EXPECT_LE(reserved, 2 * memberships);
    // "n5999" is the last name on the last line, so its list must end with the file's last face; a
    // wrong offset when chunks are joined would show here.
    EXPECT_EQ(m->getGroupElements("n5999")._faces.back(), m->faceCount() - 1);
  }
}

// --- Smoothing groups ---

TEST(OBJReaderSmoothing, IdsInOrderOfFirstUseAndOff) {
  const auto r = ReadText(std::string(kQuad) +
                          "f 1 2 3\ns 1\nf 1 2 3\ns 2\ns 1\nf 1 2 4\ns OFF\nf 2 3 4\ns 0\n"
                          "s\nf 1 3 4\n"       // no word: the id stays 0
                          "s 7x\nf 1 2 3\n");  // digits before junk are the number
  ASSERT_TRUE(r.ok) << r->_message;
  // The ids are 1, 2, 0 and 7. Id 2 counts although no face uses it, "OFF" and "s 0" share id 0,
  // and the face before the first "s" has id 0 without recording it.
  ASSERT_EQ(r->_smoothingGroupCount, 4u);
  EXPECT_EQ(r->_smoothingGroups[0], 1u);
  EXPECT_EQ(r->_smoothingGroups[1], 2u);
  EXPECT_EQ(r->_smoothingGroups[2], 0u);
  EXPECT_EQ(r->_smoothingGroups[3], 7u);
  const std::uint32_t ids[] = {0, 1, 1, 0, 0, 7};
  for (std::uint32_t i = 0; i < 6; ++i) EXPECT_EQ((*r->_faces)[i]._smoothingGroup, ids[i]) << i;
}

TEST(OBJReaderSmoothing, OnlyANewIdBeyond256FailsAndIsLogged) {
  // The overflow log is appended to, so one left by an earlier run would spoil the comparison of
  // its content.
  std::remove("error_objmodel_read.txt");
  std::string text = kQuad;
  for (int i = 1; i <= 256; ++i) text += "s " + std::to_string(i) + "\n";
  // Ids already recorded stay usable.
  auto r = ReadText(text + "s 5\nf 1 2 3\ns 256\ns off\nf 1 2 3\n", true);
  EXPECT_TRUE(r.ok) << r->_message;
  // Ids 1 to 256 fill the table, yet the "s off" after them is accepted and takes no further
  // place.
  EXPECT_EQ(r->_smoothingGroupCount, 256u);
  EXPECT_EQ((*r->_faces)[0]._smoothingGroup, 5u);

  r = ReadText(text + "f 1 2 3\nS 257\r\nf 1 2 3\n", false);
  EXPECT_FALSE(r.ok);
  // The overflow is reported by the result and the log only; the message stays empty.
  EXPECT_EQ(r->_message, "");
  EXPECT_EQ(r->faceCount(), 1u);
  EXPECT_EQ(r->_smoothingGroupCount, 256u);
  std::ifstream log("error_objmodel_read.txt", std::ios::binary);
  ASSERT_TRUE(log.good());
  std::stringstream content;
  content << log.rdbuf();
  // The logged line has its keyword lowered and keeps its carriage return: "S 257\r" is written as
  // "s 257\r".
  EXPECT_EQ(content.str(), "ERROR: _smoothingGroupCount = 256\nline = s 257\r\n");
  log.close();
  std::remove("error_objmodel_read.txt");
}

// --- Files ---

TEST(OBJReaderFiles, MissingFileAndFolderAreNotFound) {
  ScratchDir dir;
  auto r = ReadFile(dir / "absent.obj");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r->_message, "OBJ file not found: " + (dir / "absent.obj"));
  // An empty name after the separator gives the folder itself, which must be refused like a
  // missing file.
  r = ReadFile(dir / "");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r->_message, "OBJ file not found: " + (dir / ""));
}

TEST(OBJReaderFiles, AFileReadsLikeTheSameTextInMemory) {
  ScratchDir dir;
  std::string text = "# big\n";
  for (int i = 0; i < 300000; ++i) text += "v " + std::to_string(i) + ".5 1 2\n";
  text += "g " + std::string(9 << 20, 'q') + "\n";  // a line longer than a chunk
  text += "f 1 2 3\nf 3 -1 -2";
  const auto f = ReadFile(dir.Write("a.obj", text), true);
  ASSERT_TRUE(f.ok) << f->_message;
  EXPECT_EQ(f->_vertices->size(), 300000u);
  EXPECT_EQ((*f->_vertices)[299999].x, 299999.5f);
  ASSERT_EQ(f->faceCount(), 2u);
  // With 300000 positions read, -1 is index 299999. This face is also the last line and has no
  // line feed, so the end of the file must complete it.
  EXPECT_EQ(Corners((*f->_faces)[1]), (std::vector<std::uint32_t>{2, 299999, 299998}));
  EXPECT_EQ(f->_groupNames[0].size(), std::size_t(9) << 20);
}

TEST(OBJReaderFiles, ReadingAddsToTheModelAndEmptiesTheMessage) {
  OBJModel model(true);
  model._message = "old";
  const std::string text = std::string(kQuad) + "g a\nf 1 2 3\n";
  ASSERT_TRUE(ReadOBJText(model, text.data(), text.size(), "m.obj", true));
  ASSERT_TRUE(ReadOBJText(model, text.data(), text.size(), "m.obj", true));
  EXPECT_EQ(model._message, "");
  EXPECT_EQ(model._vertices->size(), 8u);
  EXPECT_EQ(model.getGroupElements("a")._faces, (std::vector<std::uint32_t>{0, 1}));
  // Positive indices count from the model's first position, not from the start of the text being
  // read, so the second face uses positions 0 to 2 again and not 4 to 6.
  EXPECT_EQ(Corners((*model._faces)[1]), (std::vector<std::uint32_t>{0, 1, 2}));
}

// A read error is a failed read, not an early end: /proc/self/mem opens but
// reading at offset 0 fails.
TEST(OBJReaderFiles, ReadErrorFailsTheRead) {
  const auto r = ReadFile("/proc/self/mem");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r->_message, "Read error at line 1 in /proc/self/mem\n");
}

// When positions or faces cannot be stored the read stops at that line.
// Memory is capped in a child process; the sanitizer's allocator reserves
// far more address space than any cap would leave, so this runs in the
// release build only.
TEST(OBJReaderFiles, OutOfMemoryStopsTheReadAtTheLine) {
#if HARLUNE_ADDRESS_SANITIZER
  GTEST_SKIP() << "address space cap does not work under AddressSanitizer";
#else
  struct Case {
    const char* name;
    std::string text;
    std::uint32_t lineOfFirstRecord;
  };
  std::string faces = std::string(kQuad);
  for (int i = 0; i < 400000; ++i) faces += "f 1 2 3\n";   // 440 MB of faces
  std::string vectors;
  for (int i = 0; i < 3000000; ++i) vectors += "v 1 2 3\n";  // 48 MB of positions
  const Case cases[] = {{"faces", faces, 5}, {"positions", vectors, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cap must not touch the test process, whose later tests need memory, and a lowered hard
    // limit can't be raised again without privilege.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      rlimit cap{};
      std::FILE* status = std::fopen("/proc/self/statm", "r");
      unsigned long pages = 0;
      // The child leaves through _exit, so it runs no exit handlers and none of the remaining
      // tests. Each step has its own code, which tells the parent where it failed.
      if (!status || std::fscanf(status, "%lu", &pages) != 1) _exit(10);
      std::fclose(status);
      // The first number in statm is the address space in pages, taken as 4096 bytes each. The cap
      // leaves 24 MiB beyond it, less than either case needs, so storing must fail part way.
      cap.rlim_cur = cap.rlim_max = pages * 4096ul + (24ul << 20);
      if (setrlimit(RLIMIT_AS, &cap) != 0) _exit(11);
      OBJModel model(true);
      const bool ok = ReadOBJText(model, c.text.data(), c.text.size(), "m.obj", false);
      if (ok) _exit(12);
      const bool onFaces = c.lineOfFirstRecord != 1;
      const std::uint32_t stored = onFaces ? model.faceCount() : model.vertexCount();
      // The line that failed is the one after the last record stored.
      const std::string expected =
          "Out of memory at line " + std::to_string(c.lineOfFirstRecord + stored) + " in m.obj\n";
      if (model._message != expected) {
        std::fprintf(stderr, "message: %s\n", model._message.c_str());
        _exit(13);
      }
      // Requires more than 1000 records, so that a failure right at the start doesn't pass for one
      // in the middle of growing.
      _exit(stored > 1000 ? 0 : 14);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Fails if a signal ended the child, so an abort from an allocation failure nobody caught
    // counts as a failure too.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
#endif
}

// --- Token helpers of the class interface ---

TEST(OBJReaderTokens, ReadVertexInfoForms) {
  OBJModel m(true);
  struct Case {
    const char* token;
    bool hasTexture, hasNormal, ok;
    int v, t, n;
  };
  // The two flags tell the helper which form to expect, and a token of another form is refused:
  // "1/2/3" fails when only texture coordinates are announced. 2147483648 is one past the largest
  // int; the smallest is written as a subtraction because its digits alone don't fit an int.
  const Case cases[] = {
      {"7", false, false, true, 7, -1, -1},     {"7/3", true, false, true, 7, 3, -1},
      {"7/3/5", true, true, true, 7, 3, 5},     {"7//5", false, true, true, 7, -1, 5},
      {"-2/-1/-3", true, true, true, -2, -1, -3}, {"1/2/3", true, false, false, 1, 2, -1},
      {"1/2", false, false, false, 1, -1, -1},  {"1/", true, false, false, 1, -1, -1},
      {"1", true, false, false, 1, -1, -1},     {"2147483648", false, false, false, -1, -1, -1},
      {"-2147483648", false, false, true, -2147483647 - 1, -1, -1}, {"+4", false, false, true, 4, -1, -1},
      {"", false, false, false, -1, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    // Starting at -1 shows which parts were left alone: "7//5" sets the first and last and leaves
    // the texture index at -1.
    int v = -1, t = -1, n = -1;
    EXPECT_EQ(m.readVertexInfo(c.token, c.hasTexture, c.hasNormal, v, t, n), c.ok);
    // After a refusal the three values are not checked, so the numbers in those rows of the table
    // are not a promise.
    if (c.ok) {
      EXPECT_EQ(v, c.v);
      EXPECT_EQ(t, c.t);
      EXPECT_EQ(n, c.n);
    }
  }
}

TEST(OBJReaderTokens, StreamNumberHelpers) {
  OBJModel m(true);
  std::istringstream three("1.5 -2e2 7");
  double d[3] = {};
  EXPECT_TRUE(m.readThreeDouble(d, three));
  EXPECT_EQ(d[0], 1.5);
  EXPECT_EQ(d[1], -200.0);
  EXPECT_EQ(d[2], 7.0);
  std::istringstream partial("1 2 x 4");
  // Preset to 9 so that untouched components would show. Reading stops at the x: z becomes 0, and
  // w does too, unlike the 1 that vectors read from a file's lines get.
  OBJVector v(9, 9, 9, 9);
  m.readOBJVector(v, partial);
  EXPECT_EQ(v.x, 1.0f);
  EXPECT_EQ(v.y, 2.0f);
  EXPECT_EQ(v.z, 0.0f);
  EXPECT_EQ(v.w, 0.0f);
}

}  // namespace
