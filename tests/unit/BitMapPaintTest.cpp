// Painting, masks and value scans of ABitMap on small images written out in
// full. Images are allocated to their exact size, so that the sanitizer build
// catches any access outside the stored pixels.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <vector>

#include "geometry/Point3D.h"
#include "image/BitMap.h"
#include "tests/unit/BitMapFixture.h"
#include "tests/unit/BitMapPaintSupport.h"

namespace {

using BitMapPaintTest::Bytes;
using BitMapPaintTest::Image;
using BitMapPaintTest::Make;
using BitMapPaintTest::MakeCropped;
using BitMapPaintTest::Stored;
using BitMapTest::CroppedGrid;
using BitMapTest::HookCalls;
using BitMapTest::Number;
using BitMapTest::P;
using BitMapTest::Read32;
using Words = std::vector<std::uint32_t>;

// Each byte has its own value and an even one below the extra byte, so halving (0x40, 0x20, 0x10)
// and taking three quarters (0x60, 0x30, 0x18) give exact results that also reveal swapped
// channels. The extra 0xFF shows whether an operation keeps that byte, clears it or carries out of
// it.
constexpr std::uint32_t C = 0xFF804020u;  // colour word: extra 0xFF, red 0x80, green 0x40, blue 0x20

// Each rectangle operation on the 2 x 2 block at (1, 1) of a 4 x 3 image of
// C: the block takes the result, everything else stays.
TEST(BitMapPaintRect, EachOperationChangesOnlyTheRectangle) {
  // Holds the expected pixel twice, as a word and as bytes in memory order, so that a wrong byte
  // order in either reading shows. The second form must be updated whenever the first changes.
  struct Case {
    const char* what;
    std::function<void(ABitMap&)> op;
    std::uint32_t after;
    AMRGB afterBytes;  // the same word as MRGB bytes: M, red, green, blue
  };
  // Mask_Add works on the whole word: 0xFF804020 + 0x01010101 carries out of the top byte, the
  // carry is dropped and 0x00814121 remains. DarkenAndAdd takes three quarters of each colour
  // before adding, so 0x80 becomes 0x60 and then 0x61. Its last argument is compared with the old
  // pixel: passing C leaves the block alone, while 0 matches no pixel here.
  const Case cases[] = {
      {"Paint", [](ABitMap& m) { m.Paint(0x00FF0000ul, 1, 1, 2, 2); }, 0x00FF0000u, {0x00, 0x00, 0xFF, 0x00}},
      {"Mask_Add wraps",
       [](ABitMap& m) { m.Mask_Add(0x01010101ul, 1, 1, 2, 2); },
       0x00814121u,
       {0x21, 0x41, 0x81, 0x00}},
      {"Darken halves and clears the extra byte",
       [](ABitMap& m) { m.Darken(1, 1, 2, 2); },
       0x00402010u,
       {0x10, 0x20, 0x40, 0x00}},
      {"DarkenQtr keeps the extra byte",
       [](ABitMap& m) { m.DarkenQtr(1, 1, 2, 2); },
       0xFF603018u,
       {0x18, 0x30, 0x60, 0xFF}},
      {"DarkenAndAdd",
       [](ABitMap& m) { m.DarkenAndAdd(0x00010203ul, 1, 1, 2, 2, 0ul); },
       0xFF61321Bu,
       {0x1B, 0x32, 0x61, 0xFF}},
      {"DarkenAndAdd skips the skip value",
       [](ABitMap& m) { m.DarkenAndAdd(0x00010203ul, 1, 1, 2, 2, C); },
       C,
       {0x20, 0x40, 0x80, 0xFF}},
      {"Switch", [](ABitMap& m) { m.Switch(C, 0x12345678ul, 1, 1, 2, 2); }, 0x12345678u, {0x78, 0x56, 0x34, 0x12}},
      {"Switch of another value",
       [](ABitMap& m) { m.Switch(0x12345678ul, 0ul, 1, 1, 2, 2); },
       C,
       {0x20, 0x40, 0x80, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image image;
    Make(image, 4, 3, 32, Words(12, C));
    // Created after the image is set up and just before the operation, so that the count covers
    // the operation alone.
    const HookCalls hooks;
    c.op(image.m);
    const std::uint32_t a = c.after;
    EXPECT_EQ(Stored<std::uint32_t>(image.m), (Words{C, C, C, C,  //
                                                     C, a, a, C,  //
                                                     C, a, a, C}));
    // Index 5 is row 1, column 1 of the four-wide image (1 * 4 + 1), the first pixel of the
    // changed block.
    const AMRGB b = Bytes(Stored<std::uint32_t>(image.m)[5]);
    EXPECT_EQ(b.m, c.afterBytes.m);
    EXPECT_EQ(b.r, c.afterBytes.r);
    EXPECT_EQ(b.g, c.afterBytes.g);
    EXPECT_EQ(b.b, c.afterBytes.b);
    EXPECT_EQ(hooks(), 0u);
  }
}

// Covers rectangles that lie partly or wholly outside the image, including corners and sizes whose
// sum does not fit an int. Signed overflow is undefined in C++, so the clipping has to give the
// right answer without relying on a wrapped sum.
TEST(BitMapPaintRect, ClipsToTheImage) {
  {
    SCOPED_TRACE("a 10 x 10 block from (-5, -5) on a 20 x 20 image fills the 5 x 5 corner");
    Image image;
    Make(image, 20, 20, 32, Words(400, 0u));
    // The block spans -5 to 4 on both axes, so only columns and rows 0 to 4 remain after clipping.
    image->Paint(0x00FF0000ul, -5, -5, 10, 10);
    const Words stored = Stored<std::uint32_t>(image.m);
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 20; ++x) EXPECT_EQ(stored[y * 20 + x], x < 5 && y < 5 ? 0x00FF0000u : 0u) << x << "," << y;
    }
  }
  // Every case starts from a fresh image of zeros, so any 7 found outside the expected pixels
  // comes from that one call.
  struct Case {
    const char* what;
    int x, y, w, h;
    Words after;  // a 4 x 3 image of zeros painted with 7
  };
  const Words none(12, 0u);
  // The overflow cases use sums that would mislead if they wrapped: -1 + INT_MIN would become
  // INT_MAX and look like a full row, and INT_MIN + INT_MIN would become 0. With corner (1, 1) and
  // size INT_MAX, columns 1 to 3 of rows 1 and 2 are painted. A far edge at exactly 0, as in -1 +
  // 1, covers no pixel.
  const Case cases[] = {
      {"sizes so large that x + w overflows", 1, 1, INT_MAX, INT_MAX, {0, 0, 0, 0, 0, 7, 7, 7, 0, 7, 7, 7}},
      {"a corner beyond the image", INT_MAX, 0, INT_MAX, 1, none},
      {"a corner on the right edge", 4, 0, 1, 1, none},
      {"a corner on the bottom edge", 0, 3, 1, 1, none},
      {"x + w below the left edge", -1, 0, 1, 1, none},
      {"a negative size whose sum with x overflows", -1, 0, INT_MIN, 1, none},
      {"a negative corner whose sum with h overflows", 0, INT_MIN, 1, INT_MIN, none},
      {"zero size", 0, 0, 0, 3, none},
      {"the whole image and more", -1, -1, 6, 5, Words(12, 7u)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image image;
    Make(image, 4, 3, 32, Words(12, 0u));
    image->Paint(7ul, c.x, c.y, c.w, c.h);
    EXPECT_EQ(Stored<std::uint32_t>(image.m), c.after);
  }
}

// Switch reads a width and height of 0 as the full image size, unlike Paint, where a zero width
// paints nothing. The value c matches neither call's first argument, so it must survive both.
TEST(BitMapPaintRect, SwitchWithZeroSizeCoversTheWholeImage) {
  const std::uint32_t a = 0xA, b = 0xB, c = 0xC;
  Image image;
  Make(image, 3, 2, 32, Words{a, c, a, c, a, a});
  image->Switch(a, b, 0, 0, 0, 0);
  EXPECT_EQ(Stored<std::uint32_t>(image.m), (Words{b, c, b, c, b, b}));
  // The size becomes 3 x 2 but starts at (1, 1), so just columns 1 and 2 of row 1 are left. The
  // two b pixels in row 0 must not turn back into a.
  image->Switch(b, a, 1, 1, 0, 0);  // from (1, 1) with the full size: clipped
  EXPECT_EQ(Stored<std::uint32_t>(image.m), (Words{b, c, b, c, a, a}));
}

// The rectangle operations address pixels by coordinates: on a padded image
// or one of another depth they would step outside the stored pixels, so they
// leave it alone and report it (Mask_Add without a report).
TEST(BitMapPaintRect, RefusesPaddedImagesAndOtherDepths) {
  // The order matters: Mask_Add has to stay last, because the loop recognises it by its index.
  // Switch looks for 0x1000, a value the numbered buffer contains, so it would visibly change the
  // padded image if it ran.
  const std::function<void(ABitMap&)> ops[] = {
      [](ABitMap& m) { m.Paint(7ul, 0, 0, 5, 4); },
      [](ABitMap& m) { m.Darken(0, 0, 5, 4); },
      [](ABitMap& m) { m.DarkenQtr(0, 0, 5, 4); },
      [](ABitMap& m) { m.DarkenAndAdd(1ul, 0, 0, 5, 4, 0ul); },
      [](ABitMap& m) { m.Switch(0x1000ul, 1ul, 0, 0, 0, 0); },
      [](ABitMap& m) { m.Mask_Add(1ul, 0, 0, 5, 4); },
  };
  int index = 0;
  for (const auto& op : ops) {
    SCOPED_TRACE(index);
    // Index 5 is Mask_Add, which refuses silently; each of the other operations reports once per
    // refused image.
    const unsigned long reported = index == 5 ? 0u : 1u;
    {
      Image padded;
      padded->padValue = P;
      // The logical image is 5 x 4, but only rows 1 and 2 of columns 2 and 3 are stored. The
      // requested 5 x 4 rectangle therefore covers far more positions than the four pixels in the
      // buffer.
      ASSERT_NE(padded->AllocateCropped(5, 4, 1, 2, 3, 4, 32), nullptr);
      Number(padded.m);
      const HookCalls hooks;
      op(padded.m);
      EXPECT_EQ(Read32(padded.m), CroppedGrid());
      EXPECT_EQ(hooks(), reported);
    }
    {
      Image bytes;
      // The buffer holds 20 bytes, while 5 x 4 pixels of 32 bits would need 80, so an operation
      // that skipped the depth check would run past its end.
      Make(bytes, 5, 4, 8, std::vector<std::uint8_t>(20, 0x10));
      const HookCalls hooks;
      op(bytes.m);
      EXPECT_EQ(Stored<std::uint8_t>(bytes.m), std::vector<std::uint8_t>(20, 0x10));
      EXPECT_EQ(hooks(), reported);
    }
    ++index;
  }
}

// Whole-image paints and masks by depth, on a few pixels each. Samples are
// written as bytes in memory order (little-endian).
TEST(BitMapPaintWhole, PaintsAndMasksByDepth) {
  using Bytes8 = std::vector<std::uint8_t>;
  // All eight bytes differ, so each output byte tells which part of the value it came from.
  // Narrower depths take the low end: 0x88 for 8 bits, 0x7788 for 16 and 0x55667788 for 32.
  const long long v = 0x1122334455667788LL;
  struct Case {
    const char* what;
    int depth;
    std::function<void(ABitMap&)> op;
    Bytes8 before, after;
  };
  // Two pixels per depth, to show that the pattern repeats. With 0xF0 an And keeps the high half
  // of each value byte (0x88 gives 0x80), while an Or keeps its low half and sets the high one
  // (0x88 gives 0xF8).
  const Bytes8 ones8(2, 0xF0), ones16(4, 0xF0), ones32(8, 0xF0), ones64(16, 0xF0);
  // Mask_Add shows that carries cross byte borders: 0xF0F0F0F0 + 0x10101011 gives 0x01010101 once
  // the top carry is lost, whereas separate byte sums would leave zeros above byte 0. The depths
  // an operation does not handle here, such as 24 bits, are ignored without a report.
  const Case cases[] = {
      {"Paint 8", 8, [v](ABitMap& m) { m.Paint(v); }, ones8, {0x88, 0x88}},
      {"Paint 16", 16, [v](ABitMap& m) { m.Paint(v); }, ones16, {0x88, 0x77, 0x88, 0x77}},
      {"Paint 32", 32, [v](ABitMap& m) { m.Paint(v); }, ones32, {0x88, 0x77, 0x66, 0x55, 0x88, 0x77, 0x66, 0x55}},
      {"Paint 64: low word first, high word second",
       64,
       [v](ABitMap& m) { m.Paint(v); },
       ones64,
       {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}},
      {"Paint 24 does nothing", 24, [v](ABitMap& m) { m.Paint(v); }, Bytes8(6, 0xF0), Bytes8(6, 0xF0)},
      {"Mask_And 8", 8, [v](ABitMap& m) { m.Mask_And(v); }, ones8, {0x80, 0x80}},
      {"Mask_And 16", 16, [v](ABitMap& m) { m.Mask_And(v); }, ones16, {0x80, 0x70, 0x80, 0x70}},
      {"Mask_And 32", 32, [v](ABitMap& m) { m.Mask_And(v); }, ones32, {0x80, 0x70, 0x60, 0x50, 0x80, 0x70, 0x60, 0x50}},
      {"Mask_And 64",
       64,
       [v](ABitMap& m) { m.Mask_And(v); },
       ones64,
       {0x80, 0x70, 0x60, 0x50, 0x40, 0x30, 0x20, 0x10, 0x80, 0x70, 0x60, 0x50, 0x40, 0x30, 0x20, 0x10}},
      {"Mask_Or 8", 8, [v](ABitMap& m) { m.Mask_Or(v); }, ones8, {0xF8, 0xF8}},
      {"Mask_Or 16", 16, [v](ABitMap& m) { m.Mask_Or(v); }, ones16, {0xF8, 0xF7, 0xF8, 0xF7}},
      {"Mask_Or 32", 32, [v](ABitMap& m) { m.Mask_Or(v); }, ones32, {0xF8, 0xF7, 0xF6, 0xF5, 0xF8, 0xF7, 0xF6, 0xF5}},
      {"Mask_Or 64",
       64,
       [v](ABitMap& m) { m.Mask_Or(v); },
       ones64,
       {0xF8, 0xF7, 0xF6, 0xF5, 0xF4, 0xF3, 0xF2, 0xF1, 0xF8, 0xF7, 0xF6, 0xF5, 0xF4, 0xF3, 0xF2, 0xF1}},
      // Seven bytes and three 16-bit samples: whole words, then the rest.
      {"Mask_Or 8, seven samples",
       8,
       [v](ABitMap& m) { m.Mask_Or(v); },
       Bytes8{0, 1, 2, 3, 4, 5, 6},
       {0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E}},
      {"Mask_And 16, three samples",
       16,
       [v](ABitMap& m) { m.Mask_And(v); },
       Bytes8(6, 0xF0),
       {0x80, 0x70, 0x80, 0x70, 0x80, 0x70}},
      {"Mask_Or 24 does nothing", 24, [v](ABitMap& m) { m.Mask_Or(v); }, Bytes8(6, 0x00), Bytes8(6, 0x00)},
      {"Mask_Add",
       32,
       [](ABitMap& m) { m.Mask_Add(0x10101011ul); },
       ones32,
       {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01}},
      {"Darken turns 0xFFFFFFFF into 0x007F7F7F",
       32,
       [](ABitMap& m) { m.Darken(); },
       Bytes8(8, 0xFF),
       {0x7F, 0x7F, 0x7F, 0x00, 0x7F, 0x7F, 0x7F, 0x00}},
      {"InvertAlphaRGBA flips byte 0",
       32,
       [](ABitMap& m) { m.InvertAlphaRGBA(); },
       {0x00, 0x01, 0x02, 0x03, 0x3C, 0x11, 0x22, 0x33},
       {0xFF, 0x01, 0x02, 0x03, 0xC3, 0x11, 0x22, 0x33}},
      {"InvertAlphaRGBA leaves 16-bit images", 16, [](ABitMap& m) { m.InvertAlphaRGBA(); }, ones16, ones16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image image;
    // The width follows from the byte count, so before must hold whole pixels: six bytes make two
    // pixels at 24 bits, or three at 16 bits.
    const int samples = static_cast<int>(c.before.size()) / (c.depth >> 3);
    Make(image, samples, 1, c.depth, c.before);
    const HookCalls hooks;
    c.op(image.m);
    EXPECT_EQ(Stored<std::uint8_t>(image.m), c.after);
    EXPECT_EQ(hooks(), 0u);
  }
}

// Checks that halving stays within each byte. In 0x11223344, a plain shift of the word would push
// the low bit of 0x11 into the next byte and make it 0x91 instead of 0x11; 0x33 rounds down to
// 0x19.
TEST(BitMapPaintWhole, ReadingsOfTheChangedWords) {
  Image image;
  Make(image, 2, 1, 32, Words{0xFF804020u, 0x11223344u});
  image->Darken();
  EXPECT_EQ(Stored<std::uint32_t>(image.m), (Words{0x00402010u, 0x00111922u}));
  // Only byte 0 changes, which is the m member and the lowest byte of the word. It is 0x10 after
  // Darken, and the other three bytes keep their darkened values.
  image->InvertAlphaRGBA();
  const AMRGB b = Bytes(Stored<std::uint32_t>(image.m)[0]);
  EXPECT_EQ(b.m, 0xEF);  // 255 - 0x10
  EXPECT_EQ(b.r, 0x20);
  EXPECT_EQ(b.g, 0x40);
  EXPECT_EQ(b.b, 0x00);
  image->InvertAlphaRGBA();
  EXPECT_EQ(Stored<std::uint32_t>(image.m), (Words{0x00402010u, 0x00111922u}));  // twice restores
}

// The FPoint3D overload writes three floats per pixel, so it needs 96-bit pixels and must refuse
// others with a report. The starting value 9 occurs in no component, so a float left unpainted
// would show.
TEST(BitMapPaintWhole, PaintsThreeFloatPixels) {
  Image image;
  Make(image, 2, 1, 96, std::vector<float>(6, 9.0f));
  image->Paint(FPoint3D(1.5f, -2.0f, 0.25f));
  EXPECT_EQ(Stored<float>(image.m), (std::vector<float>{1.5f, -2.0f, 0.25f, 1.5f, -2.0f, 0.25f}));

  Image words;
  Make(words, 3, 1, 32, Words{1, 2, 3});  // 12 bytes: one pixel of three floats would fit, three would not
  const HookCalls hooks;
  words->Paint(FPoint3D(1.0f, 1.0f, 1.0f));
  EXPECT_EQ(Stored<std::uint32_t>(words.m), (Words{1, 2, 3}));
  EXPECT_EQ(hooks(), 1u);
}

// Whole-image operations run over the stored pixels: a padded image changes
// in its buffer only, and its pads still read as the pad value.
TEST(BitMapPaintWhole, PaddedImagesChangeOnlyInTheirBuffer) {
  struct Case {
    const char* what;
    std::function<void(ABitMap&)> op;
    Words buffer;  // the 2 x 2 buffer afterwards (numbered 0x1000 to 0x1003 before)
  };
  // Each result follows from the numbers 0x1000 to 0x1003. Darken halves bytes and rounds down, so
  // 0x1000 and 0x1001 both give 0x0800; InvertAlphaRGBA turns the low bytes 0 to 3 into 0xFF down
  // to 0xFC.
  const Case cases[] = {
      {"Paint", [](ABitMap& m) { m.Paint(0x77LL); }, Words(4, 0x77u)},
      {"Mask_And", [](ABitMap& m) { m.Mask_And(0xF0FLL); }, {0x0000, 0x0001, 0x0002, 0x0003}},
      {"Mask_Or", [](ABitMap& m) { m.Mask_Or(0x10LL); }, {0x1010, 0x1011, 0x1012, 0x1013}},
      {"Mask_Add", [](ABitMap& m) { m.Mask_Add(0x10ul); }, {0x1010, 0x1011, 0x1012, 0x1013}},
      {"Darken", [](ABitMap& m) { m.Darken(); }, {0x0800, 0x0800, 0x0801, 0x0801}},
      {"InvertAlphaRGBA", [](ABitMap& m) { m.InvertAlphaRGBA(); }, {0x10FF, 0x10FE, 0x10FD, 0x10FC}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image image;
    image->padValue = P;
    ASSERT_NE(image->AllocateCropped(5, 4, 1, 2, 3, 4, 32), nullptr);
    Number(image.m);
    c.op(image.m);
    EXPECT_EQ(Stored<std::uint32_t>(image.m), c.buffer);
    Words want = CroppedGrid();
    // The stored block starts at row 1, column 2 of a five-wide grid, so its pixels read back at 1
    // * 5 + 2 = 7 and 8, then one row further at 12 and 13. The other entries keep the pad value.
    want[7] = c.buffer[0], want[8] = c.buffer[1], want[12] = c.buffer[2], want[13] = c.buffer[3];
    EXPECT_EQ(Read32(image.m), want);
  }
}

// Both operations work on 32-bit words. This image holds 8 bytes, where four such words would need
// 16, so it must be left untouched and reported.
TEST(BitMapPaintWhole, MasksAndDarkenOfAnotherDepthAreReported) {
  const std::function<void(ABitMap&)> ops[] = {[](ABitMap& m) { m.Mask_Add(1ul); }, [](ABitMap& m) { m.Darken(); }};
  for (const auto& op : ops) {
    Image image;
    Make(image, 2, 2, 16, std::vector<std::uint16_t>{1, 2, 3, 4});
    const HookCalls hooks;
    op(image.m);
    EXPECT_EQ(Stored<std::uint16_t>(image.m), (std::vector<std::uint16_t>{1, 2, 3, 4}));
    EXPECT_EQ(hooks(), 1u);
  }
  ABitMap none{};  // depth 0, no buffer: Mask_Or reports it, Mask_And does not
  const HookCalls hooks;
  none.Mask_And(1);
  EXPECT_EQ(hooks(), 0u);
  none.Mask_Or(1);
  EXPECT_EQ(hooks(), 1u);
}

// The argument is the starting minimum, so the result can't exceed it and an image without pixels
// returns it unchanged. Samples compare as signed numbers: read as unsigned, -3 would be
// 0xFFFFFFFD and the largest of the three.
TEST(BitMapMinValue, SmallestSignedWordOrTheStart) {
  Image image;
  Make(image, 3, 1, 32, Words{5, static_cast<std::uint32_t>(-3), 0x7FFFFFFFu});
  EXPECT_EQ(image->MinValue32(1000), -3);
  EXPECT_EQ(image->MinValue32(-4), -4);

  ABitMap empty{};
  EXPECT_EQ(empty.MinValue32(12), 12);

  // Four 8-bit samples are one word's worth: reading them as four words would
  // run past the buffer.
  Image bytes;
  Make(bytes, 2, 2, 8, std::vector<std::uint8_t>{0x80, 0x80, 0x80, 0x80});
  const HookCalls hooks;
  EXPECT_EQ(bytes->MinValue32(1000), 1000);
  EXPECT_EQ(hooks(), 1u);
}

// A 3 x 2 depth image and colour maps that pick positions by bits 24-31.
const Words kDepths = {5,
                       static_cast<std::uint32_t>(-2),
                       9,  //
                       7,
                       1,
                       static_cast<std::uint32_t>(-8)};

// The depth rows are 5, -2, 9 and 7, 1, -8. Their minima differ, so a result tells which row was
// read and which positions were let through. The first argument is the start value, returned when
// no position counts.
TEST(BitMapMinValue, ColorMapPicksThePositions) {
  Image z;
  Make(z, 3, 2, 32, kDepths);
  struct Case {
    const char* what;
    Words colours;
    long want;
  };
  // In the mixed case the positions holding 5, 9 and 1 count, while -2, 7 and -8 have bits 24-31
  // at 0 and are skipped, which gives 1. The value 0x80000000 sets only the top bit, so a test for
  // a positive signed word would miss it.
  const Case cases[] = {
      {"bits 24-31 at 0 everywhere give the start", Words(6, 0x00FFFFFFu), 100},
      {"the counted positions' smallest",
       {0x01000000u, 0x00FFFFFFu, 0xFF000000u, 0x00000000u, 0x01FFFFFFu, 0x00FFFFFFu},
       1},
      {"every position counts", Words(6, 0x80000000u), -8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image map;
    Make(map, 3, 2, 32, c.colours);
    EXPECT_EQ(z->FullMinValue32ColorMap(100, map.m, nullptr, 0), c.want);
  }
  {
    SCOPED_TRACE("a padded colour map stands for its logical positions");
    Image map;
    MakeCropped(map, 3, 2, /*top*/ 1, /*left*/ 1, /*bottom*/ 2, /*right*/ 3, 32, 0xFF000000u, Words(2, 0x01000000u));
    // The two stored colours belong to row 1, columns 1 and 2, with depths 1 and -8. Pairing them
    // with the start of the depth buffer instead would miss -8 and give -2. The pads count too,
    // since their bits 24-31 are not 0.
    EXPECT_EQ(z->FullMinValue32ColorMap(100, map.m, nullptr, 0), -8);
  }
  {
    SCOPED_TRACE("the limit is read at the colour map's own row");
    Image map;  // stores row 1 only: depths 7, 1, -8
    MakeCropped(map, 3, 2, 1, 0, 2, 3, 32, 0u, Words(3, 0x01000000u));
    Image limit;
    Make(limit, 3, 2, 8,
         std::vector<std::uint8_t>{0, 200, 50,  //
                                   10, 255, 100});
    // Row 0 of the limit lets only column 1 through (row 1 would let -8 in).
    EXPECT_EQ(z->FullMinValue32ColorMap(100, map.m, &limit.m, 100), 1);
    // With 0 as the value to compare against, the 50 in column 2 lets -8 in. With 255 no sample of
    // that row, 0, 200 or 50, is high enough, and the start value comes back.
    EXPECT_EQ(z->FullMinValue32ColorMap(100, map.m, &limit.m, 0), -8);
    EXPECT_EQ(z->FullMinValue32ColorMap(100, map.m, &limit.m, 255), 100);
  }
  {
    SCOPED_TRACE("a padded limit reads its pad value outside its buffer");
    Image map;
    Make(map, 3, 2, 32, Words(6, 0x01000000u));
    Image limit;  // stores column 2 of row 1 (value 0); pads read 200
    MakeCropped(limit, 3, 2, 1, 2, 2, 3, 8, 200u, std::vector<std::uint8_t>{0});
    // Every pad reads 200 and passes 100. The one stored sample is 0 and shuts out -8 at column 2
    // of row 1, so -2 is the smallest depth left.
    EXPECT_EQ(z->FullMinValue32ColorMap(100, map.m, &limit.m, 100), -2);
    limit->padValue = 0x1FFu;  // only the low byte counts
    EXPECT_EQ(z->FullMinValue32ColorMap(100, map.m, &limit.m, 100), -2);
    limit->padValue = 0;
    EXPECT_EQ(z->FullMinValue32ColorMap(100, map.m, &limit.m, 100), 100);

    Image wide;  // stores logical columns -1 to 1; column 2 is pad (0)
    MakeCropped(wide, 3, 2, 0, -1, 2, 2, 8, 0u,
                std::vector<std::uint8_t>{9, 0, 200,  //
                                          9, 200, 0});
    // Buffer column 1 is logical column 0, so the samples of 200 fall on depths -2 and 7. Without
    // that shift they would fall on 9 and 1, and the result would be 1.
    EXPECT_EQ(z->FullMinValue32ColorMap(100, map.m, &wide.m, 100), -2);
  }
}

// A position counts when bits 24-31 of its map colour are not 0 and its lower 24 bits differ from
// the reference. The top byte of the reference plays no part: 0xFF there neither helps nor
// hinders.
TEST(BitMapMinValue, ColorMapDiffersCountsChangedColours) {
  Image z, map, reference;
  Make(z, 3, 2, 32, kDepths);
  Make(map, 3, 2, 32,
       Words{0x01ABCDEFu, 0x01000001u, 0x00000000u,  //
             0x02123456u, 0xFF000000u, 0x00654321u});
  Make(reference, 3, 2, 32,
       Words{0x00ABCDEFu, 0x01000000u, 0x11111111u,  //
             0xFF123457u, 0x00000000u, 0x00000000u});
  // Counted: (1, 0) -2 (colours differ), (0, 1) 7; not (0, 0) (only bits
  // 24-31 differ), (1, 1) (same colours), (2, 1) (bits 24-31 at 0).
  EXPECT_EQ(z->FullMinValue32ColorMapDiffers(100, map.m, reference.m), -2);
  // No counted depth is below -5, so the start value stands.
  EXPECT_EQ(z->FullMinValue32ColorMapDiffers(-5, map.m, reference.m), -5);
  // A reference without pixels leaves nothing to compare with, so the scan returns its start
  // value.
  ABitMap none{};
  EXPECT_EQ(z->FullMinValue32ColorMapDiffers(100, map.m, none), 100);
}

// Every image the scans read is checked before it is read: its depth, and
// that its pixels lie inside the depth image; a broken one gives the start.
TEST(BitMapMinValue, RefusesImagesThatDoNotFit) {
  Image z;
  Make(z, 3, 2, 32, kDepths);
  Image fitting;
  Make(fitting, 3, 2, 32, Words(6, 0x01000000u));
  Image tall;  // one row more than the depth image
  Make(tall, 3, 3, 32, Words(9, 0x01000000u));
  Image wide;
  Make(wide, 4, 2, 32, Words(8, 0x01000000u));
  Image bytes;
  Make(bytes, 3, 2, 8, std::vector<std::uint8_t>(6, 0xFF));
  Image padded;
  // Row 1 is pad only. Neither the depth image nor the reference may have pads, whereas a colour
  // map may, as the colour map test above shows.
  MakeCropped(padded, 3, 2, 0, 0, 1, 3, 32, 0u, Words(3, 0u));
  struct Case {
    const char* what;
    std::function<long()> scan;
  };
  // The start value 100 is larger than every depth in z, so a scan that went ahead and counted a
  // position there would return something smaller. Each refusal has to report exactly once.
  const Case cases[] = {
      {"a taller colour map", [&] { return z->FullMinValue32ColorMap(100, tall.m, nullptr, 0); }},
      {"a wider colour map", [&] { return z->FullMinValue32ColorMap(100, wide.m, nullptr, 0); }},
      {"an 8-bit colour map", [&] { return z->FullMinValue32ColorMap(100, bytes.m, nullptr, 0); }},
      {"a 32-bit limit", [&] { return z->FullMinValue32ColorMap(100, fitting.m, &fitting.m, 0); }},
      {"a padded depth image", [&] { return padded->FullMinValue32ColorMap(100, fitting.m, nullptr, 0); }},
      {"an 8-bit depth image", [&] { return bytes->FullMinValue32ColorMap(100, fitting.m, nullptr, 0); }},
      {"a taller colour map (differs)", [&] { return z->FullMinValue32ColorMapDiffers(100, tall.m, fitting.m); }},
      {"a taller reference", [&] { return z->FullMinValue32ColorMapDiffers(100, fitting.m, tall.m); }},
      {"an 8-bit reference", [&] { return z->FullMinValue32ColorMapDiffers(100, fitting.m, bytes.m); }},
      {"a padded reference", [&] { return z->FullMinValue32ColorMapDiffers(100, fitting.m, padded.m); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HookCalls hooks;
    EXPECT_EQ(c.scan(), 100);
    EXPECT_EQ(hooks(), 1u);
  }
  // A colour map without a buffer is not a broken expectation.
  ABitMap none{};
  const HookCalls hooks;
  EXPECT_EQ(z->FullMinValue32ColorMap(100, none, nullptr, 0), 100);
  EXPECT_EQ(hooks(), 0u);
  // The depth image may be its own colour map.
  Make(fitting, 3, 2, 32, Words{0x01000005u, 0x7F000000u, 0x00000001u, 0u, 0u, 0u});
  EXPECT_EQ(fitting->FullMinValue32ColorMap(0x7FFFFFFF, fitting.m, nullptr, 0), 0x01000005);
}

// Byte 0 of each pixel becomes 0xFF where the signed depth is below the threshold and 0x00
// elsewhere; the upper three bytes stay. Against 3, the depths -5 and 2 are below, 10 is not, and
// 3 itself shows that equality does not count.
TEST(BitMapWriteAlphaToMaterial, ThresholdIntoByteZero) {
  Image image, z;
  Make(image, 2, 2, 32, Words{0x11223344u, 0x556677FFu, 0xAABBCC00u, 0x01020304u});
  Make(z, 2, 2, 32, Words{static_cast<std::uint32_t>(-5), 10, 3, 2});
  EXPECT_TRUE(image->WriteAlphaToMaterial(z.m, 3));
  const Words after = Stored<std::uint32_t>(image.m);
  EXPECT_EQ(after, (Words{0x112233FFu, 0x55667700u, 0xAABBCC00u, 0x010203FFu}));
  EXPECT_EQ(Bytes(after[0]).m, 0xFF);
  EXPECT_EQ(Bytes(after[0]).r, 0x33);
  EXPECT_EQ(Bytes(after[1]).m, 0x00);
  EXPECT_EQ(Bytes(after[1]).b, 0x55);

  // An image that is its own depth data: each word is read before its byte 0
  // is written.
  Make(image, 2, 1, 32, Words{0x80000001u, 0x000000FFu});
  EXPECT_TRUE(image->WriteAlphaToMaterial(image.m, 0));
  EXPECT_EQ(Stored<std::uint32_t>(image.m), (Words{0x800000FFu, 0x00000000u}));
}

// Any mismatch makes the call return false and leave the image as it was. Some refusals are
// reported and others are silent, so each case states its own expected count.
TEST(BitMapWriteAlphaToMaterial, RefusesDepthDataOfAnotherShape) {
  const Words before = {1, 2, 3, 4};
  struct Case {
    const char* what;
    std::function<void(Image&)> zData;
    int imageDepth;
    unsigned long reported;
  };
  // In the first case both images are 2 x 2 logically, but the depth data stores column 0 only.
  // The case without depth data sets the sizes and depth by hand and allocates nothing, so the
  // shape matches and only the pixels are lacking.
  const Case cases[] = {
      {"other pads",
       [](Image& z) {
         MakeCropped(z, 2, 2, 0, 0, 2, 1, 32, 0u, Words{0, 0});
       },
       32, 0},
      {"another size", [](Image& z) { Make(z, 2, 3, 32, Words(6, 0u)); }, 32, 1},
      {"8-bit depth data", [](Image& z) { Make(z, 2, 2, 8, std::vector<std::uint8_t>(4, 0)); }, 32, 1},
      {"no depth data", [](Image& z) { z->width = z->height = z->bufferWidth = z->bufferHeight = 2, z->depth = 32; },
       32, 0},
      {"a 64-bit image", [](Image& z) { Make(z, 2, 2, 32, Words(4, 0u)); }, 64, 1},
      {"a 16-bit image", [](Image& z) { Make(z, 2, 2, 32, Words(4, 0u)); }, 16, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image image, z;
    // The fill is given as bytes so that one line serves every depth: four pixels of 2, 4 or 8
    // bytes each.
    Make(image, 2, 2, c.imageDepth, std::vector<std::uint8_t>(4 * (c.imageDepth >> 3), 0x42));
    c.zData(z);
    const HookCalls hooks;
    // The depths supplied are 0 and so below 100. A call that went ahead would write 0xFF over a
    // 0x42, which the comparison of all stored bytes below would catch.
    EXPECT_FALSE(image->WriteAlphaToMaterial(z.m, 100));
    EXPECT_EQ(Stored<std::uint8_t>(image.m), std::vector<std::uint8_t>(4 * (c.imageDepth >> 3), 0x42));
    EXPECT_EQ(hooks(), c.reported);
  }
}

}  // namespace
