// Copies, blends, flips, crops and the half-size filter on small images
// written out pixel by pixel.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "geometry/Point.h"
#include "geometry/Rect.h"
#include "image/BitMap.h"
#include "tests/unit/BitMapFixture.h"

namespace {

using BitMapTest::HookCalls;
using BitMapTest::Words;
using Pixels = std::vector<std::uint32_t>;

// An owned image freed at the end of the test.
struct Image : BitMapTest::OwnedImage {
  Image() = default;
  Image(int w, int h, const Pixels& px, int depth = 32) {
    EXPECT_NE(m.Allocate(w, h, depth), nullptr);
    std::memcpy(m.pixels, px.data(), px.size() * 4);
  }
  Pixels Stored() const {
    const std::size_t words = std::size_t(m.bufferWidth) * m.bufferHeight * (m.depth / 32);
    return m.pixels ? Pixels(Words(m), Words(m) + words) : Pixels{};
  }
};

ARect Rect(int l, int t, int r, int b) {
  ARect rect;
  rect.Set(l, t, r, b);
  return rect;
}

AMRGB Bytes(std::uint32_t word) {
  AMRGB rgb;
  std::memcpy(&rgb, &word, 4);
  return rgb;
}

TEST(BitMapBlend, BlendRGBMovesRedGreenAndBlueTowardTheColourWord) {
  struct Case {
    const char* what;
    long weight;
    unsigned char r, g, b;
    unsigned hooks;
  };
  // The record starts {m 9, r 0x10, g 0x20, b 0x30}; the colour word is
  // 0x00AABBCC (red 0xAA, green 0xBB, blue 0xCC).
  const Case cases[] = {
      {"full weight takes the colour", 65536, 0xAA, 0xBB, 0xCC, 0},
      {"no weight changes nothing", 0, 0x10, 0x20, 0x30, 0},
      {"half way, rounded", 32768, 0x5D, 0x6E, 0x7E, 0},
      {"negative weight: checked, blended", -65536, 0x76, 0x85, 0x94, 1},
      // 154 * (2^31 - 1) does not fit in 32 bits.
      {"huge weight: checked, no overflow", LONG_MAX, 0x10, 0x20, 0x30, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AMRGB rgb{9, 0x10, 0x20, 0x30};
    const HookCalls hooks;
    rgb.BlendRGB(0x00AABBCCul, c.weight);
    EXPECT_EQ(hooks(), c.hooks);
    EXPECT_EQ(rgb.m, 9);
    EXPECT_EQ(rgb.r, c.r);
    EXPECT_EQ(rgb.g, c.g);
    EXPECT_EQ(rgb.b, c.b);
  }
  AMRGB down{0, 0xFF, 0, 0};
  down.BlendRGB(0, 32768);
  EXPECT_EQ(down.r, 0x80);
}

// One case of a copy or blend: source and target written out, the call,
// the target afterwards and the consistency checks that fire.
struct BlitCase {
  const char* what;
  int sw, sh;
  Pixels source;
  int tw, th;
  Pixels target;
  std::function<void(const ABitMap& source, ABitMap& target)> call;
  Pixels expected;
  unsigned hooks;
};

void RunBlitCases(const std::vector<BlitCase>& cases) {
  for (const BlitCase& c : cases) {
    SCOPED_TRACE(c.what);
    Image source(c.sw, c.sh, c.source), target(c.tw, c.th, c.target);
    const HookCalls hooks;
    c.call(source.m, target.m);
    EXPECT_EQ(hooks(), c.hooks);
    EXPECT_EQ(target.Stored(), c.expected);
    EXPECT_EQ(source.Stored(), c.source);
  }
}

const Pixels kSource = {1, 2, 3, 4,  //
                        5, 6, 7, 8};
const Pixels kZeros(9, 0);

TEST(BitMapBlit, CopiesClipAgainstBothImages) {
  const ARect inside = Rect(1, 0, 3, 2), overhanging = Rect(2, -1, 6, 2);
  const APoint origin(0, 0), one(1, 1), beyond(-1, 2);
  RunBlitCases({
      {"at the origin", 4, 2, kSource, 3, 3, kZeros, [](auto& s, auto& t) { s.BltTo(t, 0, 0); },
       {1, 2, 3, 5, 6, 7, 0, 0, 0}, 0},
      {"x = -3 starts at source column 3", 4, 2, kSource, 3, 3, kZeros,
       [](auto& s, auto& t) { s.BltTo(t, -3, 0); }, {4, 0, 0, 8, 0, 0, 0, 0, 0}, 0},
      {"partly below and right", 4, 2, kSource, 3, 3, kZeros, [](auto& s, auto& t) { s.BltTo(t, 2, 2); },
       {0, 0, 0, 0, 0, 0, 0, 0, 1}, 0},
      {"wholly outside", 4, 2, kSource, 3, 3, kZeros, [](auto& s, auto& t) { s.BltTo(t, 3, 0); }, kZeros, 0},
      {"far outside, no overflow", 4, 2, kSource, 3, 3, kZeros,
       [](auto& s, auto& t) { s.BltTo(t, INT_MAX - 1, INT_MIN + 1); }, kZeros, 0},
      {"rectangle inside", 4, 2, kSource, 3, 3, kZeros,
       [&](auto& s, auto& t) { s.BltTo(t, &inside, &one); }, {0, 0, 0, 0, 2, 3, 0, 6, 7}, 0},
      // The rectangle reaches above and right of the source: only its part
      // on the source is copied, each pixel to where it belongs.
      {"rectangle beyond the source", 4, 2, kSource, 3, 3, kZeros,
       [&](auto& s, auto& t) { s.BltTo(t, &overhanging, &origin); }, {0, 0, 0, 3, 4, 0, 7, 8, 0}, 0},
      {"rectangle to a point beyond the target", 4, 2, kSource, 3, 3, kZeros,
       [&](auto& s, auto& t) { s.BltTo(t, &inside, &beyond); }, {0, 0, 0, 0, 0, 0, 3, 0, 0}, 0},
      {"no rectangle", 4, 2, kSource, 3, 3, kZeros, [&](auto& s, auto& t) { s.BltTo(t, nullptr, &origin); }, kZeros,
       1},
      {"8-bit source copies nothing", 4, 2, kSource, 3, 3, kZeros,
       [](auto& s, auto& t) {
         ABitMap eight = s;
         eight.depth = 8;
         eight.BltTo(t, 0, 0);
       },
       kZeros, 0},
      {"target of another depth", 4, 2, kSource, 3, 3, kZeros,
       [](auto& s, auto& t) {
         t.depth = 64;
         s.BltTo(t, 0, 0);
         t.depth = 32;
       },
       kZeros, 1},
      {"padded target", 4, 2, kSource, 3, 3, kZeros,
       [](auto& s, auto& t) {
         ABitMap padded = t;
         padded.width = 4;
         padded.padLeft = 1;
         s.BltTo(padded, 0, 0);
       },
       kZeros, 1},
      {"target without a buffer", 4, 2, kSource, 3, 3, kZeros,
       [](auto& s, auto& t) {
         ABitMap none = t;
         none.pixels = nullptr;
         s.BltTo(none, 0, 0);
       },
       kZeros, 0},
  });
}

TEST(BitMapBlit, SixtyFourBitPixelsCopyBothWords) {
  Image source(2, 1, {1, 2, 3, 4}, 64), target(2, 2, Pixels(8, 0), 64);
  source.m.BltTo(target.m, 1, 1);
  EXPECT_EQ(target.Stored(), (Pixels{0, 0, 0, 0, 0, 0, 1, 2}));
}

// An image given as its own target reads the source as it was.
TEST(BitMapBlit, AnImageMayBeItsOwnTarget) {
  Image image(3, 2, {1, 2, 3, 4, 5, 6});
  image.m.BltTo(image.m, 1, 0);
  EXPECT_EQ(image.Stored(), (Pixels{1, 1, 2, 4, 4, 5}));
  const ARect rect = Rect(1, 1, 3, 2);
  const APoint point(0, 0);
  image.m.BltTo(image.m, &rect, &point);
  EXPECT_EQ(image.Stored(), (Pixels{4, 5, 2, 4, 4, 5}));
  image.m.BltToAutoOpacity_FlipV(image.m, &rect, &point);  // weights 4 and 5: nearly no change
  EXPECT_EQ(image.Stored(), (Pixels{4, 5, 2, 4, 4, 5}));
}

TEST(BitMapBlit, TransparentCopiesMixByTheOpacityBand) {
  struct Case {
    long opacity;
    std::uint32_t mixed;  // source 0x00FFFFFF over target 0
  };
  const Case cases[] = {{65535, 0xC0C0C0}, {49152, 0xC0C0C0}, {49151, 0x808080}, {32768, 0x808080},
                        {32767, 0x3F3F3F}, {16384, 0x3F3F3F}, {16383, 0x1F1F1F}, {8192, 0x1F1F1F},
                        {8191, 0x0F0F0F},  {0, 0x0F0F0F},     {-70000, 0x0F0F0F}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opacity);
    // Source pixel 0 is transparent.
    Image source(2, 1, {0x00FFFFFF, 0}), target(2, 1, {0, 0x12345678});
    source.m.BltTransparentTo(target.m, 0, 0, c.opacity);
    EXPECT_EQ(target.Stored(), (Pixels{c.mixed, 0x12345678}));
  }
  // Three quarters of 0x40 over a quarter of 0x80, byte by byte, and the
  // extra bytes added without masks.
  Image source(1, 1, {0x01404040}), target(1, 1, {0x02808080});
  source.m.BltTransparentTo(target.m, 0, 0, 50000);
  EXPECT_EQ(target.Stored(), (Pixels{0x01505050}));
}

TEST(BitMapBlit, AutoOpacityBlendsByTheSourcesLowBits) {
  const ARect all = Rect(0, 0, 1, 3);
  const APoint origin(0, 0);
  // Source 0x00AAFFFF: colour red 0xAA, green 0xFF, blue 0xFF, weight
  // 0xFFFF. Over target 0 it gives MRGB bytes {0, 0xAA, 0xFF, 0xFF}: the
  // colour word 0xFFFFAA00.
  Image source(2, 1, {0x00AAFFFF, 0x00FF0000}), target(2, 1, {0, 0x12345678});
  source.m.BltToAutoOpacity(target.m);
  EXPECT_EQ(target.Stored(), (Pixels{0xFFFFAA00, 0x12345678}));  // weight 0 leaves the target
  const AMRGB blended = Bytes(target.Stored()[0]);
  EXPECT_EQ(blended.m, 0);
  EXPECT_EQ(blended.r, 0xAA);
  EXPECT_EQ(blended.g, 0xFF);
  EXPECT_EQ(blended.b, 0xFF);

  RunBlitCases({
      {"whole: the smaller size, aligned", 2, 2, {0x00AAFFFF, 0x00AAFFFF, 0x00AAFFFF, 0x00AAFFFF}, 3, 1, {0, 0, 0},
       [](auto& s, auto& t) { s.BltToAutoOpacity(t); }, {0xFFFFAA00, 0xFFFFAA00, 0}, 0},
      {"rectangle at a point", 1, 3, {0x00AAFFFF, 0x00FF0000, 0x00FF0000}, 1, 3, {0, 0, 0},
       [&](auto& s, auto& t) {
         const APoint down(0, 1);
         s.BltToAutoOpacity(t, &all, &down);
       },
       {0, 0xFFFFAA00, 0}, 0},
      {"flipped: the last row first", 1, 3, {0x00AAFFFF, 0x00FF0000, 0x00FF0000}, 1, 3, {0, 0, 0},
       [&](auto& s, auto& t) { s.BltToAutoOpacity_FlipV(t, &all, &origin); }, {0, 0, 0xFFFFAA00}, 0},
      // Clipped to the target first: the two rows left are source rows 1
      // and 2, and they are flipped.
      {"flipped after clipping", 1, 3, {0x00FF0000, 0x00AAFFFF, 0x00FF0000}, 1, 3, {0, 0, 0},
       [&](auto& s, auto& t) {
         const APoint up(0, -1);
         s.BltToAutoOpacity_FlipV(t, &all, &up);
       },
       {0, 0xFFFFAA00, 0}, 0},
      {"target of another depth", 1, 1, {0x00AAFFFF}, 1, 1, {0},
       [](auto& s, auto& t) {
         ABitMap eight = t;
         eight.depth = 8;
         s.BltToAutoOpacity(eight);
       },
       {0}, 1},
  });
}

TEST(BitMapBlend, QuarterBlendsMixWholeImages) {
  Image image(2, 1, {0x00FFFFFF, 0xFF000000}), other(2, 1, {0, 0x00FFFFFF});
  image.m.BlendQtrIntensiy(other.m);  // 3/4 of this, 1/4 of other
  EXPECT_EQ(image.Stored(), (Pixels{0x00C0C0C0, 0xFF3F3F3F}));
  Image image3(2, 1, {0x00FFFFFF, 0xFF000000});
  image3.m.Blend3QtrIntensiy(other.m);  // 1/16 of this, 15/16 of other
  EXPECT_EQ(image3.Stored(), (Pixels{0x000F0F0F, 0x00F0F0F0}));

  // With itself: unchanged.
  image.m.BlendQtrIntensiy(image.m);
  image.m.Blend3QtrIntensiy(image.m);
  EXPECT_EQ(image.Stored(), (Pixels{0x00C0C0C0, 0xFF3F3F3F}));

  // The other image must have this layout and depth.
  Image narrow(1, 2, {0, 0});
  const HookCalls hooks;
  image.m.BlendQtrIntensiy(narrow.m);
  other.m.depth = 8;
  image.m.Blend3QtrIntensiy(other.m);
  other.m.depth = 32;
  EXPECT_EQ(hooks(), 2u);
  EXPECT_EQ(image.Stored(), (Pixels{0x00C0C0C0, 0xFF3F3F3F}));
}

TEST(BitMapFlip, FlipVertReversesTheRows) {
  Image odd(2, 3, {1, 2, 3, 4, 5, 6});
  odd.m.FlipVert();
  EXPECT_EQ(odd.Stored(), (Pixels{5, 6, 3, 4, 1, 2}));
  Image wide(1, 2, {1, 2, 3, 4}, 64);
  wide.m.FlipVert();
  EXPECT_EQ(wide.Stored(), (Pixels{3, 4, 1, 2}));

  // A padded image is turned over as a whole: its top and bottom pads swap.
  ABitMap padded{};
  padded.padValue = 0xEE;
  ASSERT_NE(padded.AllocateCropped(2, 4, 0, 0, 2, 2, 32), nullptr);
  const Pixels rows = {1, 2, 3, 4};
  std::memcpy(padded.pixels, rows.data(), 16);
  padded.FlipVert();
  EXPECT_EQ(BitMapTest::Read32(padded), (Pixels{0xEE, 0xEE, 0xEE, 0xEE, 3, 4, 1, 2}));
  padded.Free();

  Image eight(1, 2, {0x04030201, 0x08070605});
  eight.m.depth = 8;
  const HookCalls hooks;
  eight.m.FlipVert();
  eight.m.depth = 32;
  EXPECT_EQ(hooks(), 1u);
  EXPECT_EQ(eight.Stored(), (Pixels{0x04030201, 0x08070605}));
}

TEST(BitMapCrop, CropOversizedDropsWhatNegativePadsPlaceOutside) {
  struct Case {
    const char* what;
    int top, left, bottom, right;  // stored rectangle of a 2 x 2 image
    int bufferWidth, bufferHeight, padLeft, padTop, padRight, padBottom;
    Pixels front;  // the buffer's first words afterwards
  };
  // The stored words are numbered 0x1000 + i.
  const Case cases[] = {
      {"two columns left", 0, -2, 2, 2, 2, 2, 0, 0, 0, 0, {0x1002, 0x1003, 0x1006, 0x1007}},
      {"a row above, a column right", -1, 0, 2, 3, 2, 2, 0, 0, 0, 0, {0x1003, 0x1004, 0x1006, 0x1007}},
      {"on every side", -1, -1, 3, 3, 2, 2, 0, 0, 0, 0, {0x1005, 0x1006, 0x1009, 0x100A}},
      {"one side only: the others stay", 0, -1, 1, 1, 1, 1, 0, 0, 1, 1, {0x1001}},
      {"nothing inside: all pad", 0, -3, 2, -1, 0, 0, 2, 2, 0, 0, {0x1000}},
      {"no negative pad: no change", 0, 1, 1, 2, 1, 1, 1, 0, 0, 1, {0x1000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ABitMap image{};
    ASSERT_NE(image.AllocateCropped(2, 2, c.top, c.left, c.bottom, c.right, 32), nullptr);
    BitMapTest::Number(image);
    void* buffer = image.pixels;
    image.CropOversized();
    EXPECT_EQ(image.pixels, buffer);
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.bufferWidth, c.bufferWidth);
    EXPECT_EQ(image.bufferHeight, c.bufferHeight);
    EXPECT_EQ(image.padLeft, c.padLeft);
    EXPECT_EQ(image.padTop, c.padTop);
    EXPECT_EQ(image.padRight, c.padRight);
    EXPECT_EQ(image.padBottom, c.padBottom);
    EXPECT_EQ(Pixels(Words(image), Words(image) + c.front.size()), c.front);
    image.Free();
  }
}

// Alpha is byte 0 of the MRGB reading: bits 0-7 of the word.
Pixels OpaqueColumns(int width, int from, int to) {
  Pixels row(width, 0xFFFFFF00);
  for (int x = from; x <= to; ++x) row[x] = 0x000000FF;
  return row;
}

TEST(BitMapCrop, SideCropsFindTheOpaqueColumns) {
  Image none(10, 1, OpaqueColumns(10, 10, -1));
  EXPECT_EQ(none.m.GetLeftCropRGBA(), 10);
  EXPECT_EQ(none.m.GetRightCropRGBA(), 9);

  Pixels rows = OpaqueColumns(10, 4, 5);
  const Pixels second = OpaqueColumns(10, 3, 3);
  rows.insert(rows.end(), second.begin(), second.end());
  Image some(10, 2, rows);
  EXPECT_EQ(some.m.GetLeftCropRGBA(), 3);
  EXPECT_EQ(some.m.GetRightCropRGBA(), 4);

  some.m.depth = 8;
  EXPECT_EQ(some.m.GetLeftCropRGBA(), 0);
  EXPECT_EQ(some.m.GetRightCropRGBA(), 0);
  some.m.depth = 32;
}

TEST(BitMapCrop, CropRGBASidesKeepsTheOpaqueColumnsAndAMargin) {
  struct Case {
    const char* what;
    float percent;
    int width;
    Pixels row;
  };
  const Pixels row = OpaqueColumns(10, 3, 5);
  const Case cases[] = {
      {"no margin", 0.0f, 3, {0xFF, 0xFF, 0xFF}},
      {"a margin of 10%: one column", 10.0f, 5, {0xFFFFFF00, 0xFF, 0xFF, 0xFF, 0xFFFFFF00}},
      {"a negative margin is none", -50.0f, 3, {0xFF, 0xFF, 0xFF}},
      {"a NaN margin is none", std::nanf(""), 3, {0xFF, 0xFF, 0xFF}},
      {"a huge margin crops nothing", 1e30f, 10, row},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image image(10, 1, row);
    image.m.CropRGBASides(c.percent);
    EXPECT_EQ(image.m.width, c.width);
    EXPECT_EQ(image.m.bufferWidth, c.width);
    EXPECT_EQ(image.Stored(), c.row);
  }

  // Not one opaque column: an empty image.
  Image clear(4, 2, Pixels(8, 0xFFFFFF00));
  clear.m.CropRGBASides(0.0f);
  EXPECT_EQ(clear.m.width, 0);
  EXPECT_EQ(clear.m.bufferWidth, 0);
  EXPECT_EQ(clear.m.pixels, nullptr);

  // A padded image gives up side pads beyond the margin; the buffer stays.
  ABitMap padded{};
  ASSERT_NE(padded.AllocateCropped(10, 2, 0, 3, 2, 8, 32), nullptr);
  void* buffer = padded.pixels;
  padded.CropRGBASides(10.0f);
  EXPECT_EQ(padded.pixels, buffer);
  EXPECT_EQ(padded.width, 7);
  EXPECT_EQ(padded.padLeft, 1);
  EXPECT_EQ(padded.padRight, 1);
  EXPECT_EQ(padded.bufferWidth, 5);
  padded.Free();
}

TEST(BitMapHalfSize, TheFilterWeighsTheNineNeighbours) {
  // 2 x 2, each field 0x10, 0x20 / 0x30, 0x40: at (0, 0) the clamped
  // neighbours give (4 * 16 + 2 * (16 + 48 + 16 + 32) + 16 + 32 + 48 + 64) / 16
  // = 28 in each field, and bits 24-31 are cleared.
  const Pixels square = {0xFF101010, 0x00202020, 0x00303030, 0x00404040};
  Image source(2, 2, square), half;
  EXPECT_EQ(source.m.CreateHalfSizeBitMap(half.m), 0);
  EXPECT_EQ(half.m.width, 1);
  EXPECT_EQ(half.m.height, 1);
  EXPECT_EQ(half.Stored(), (Pixels{0x001C1C1C}));

  Image uniform(4, 4, Pixels(16, 0xAB123456));
  EXPECT_EQ(uniform.m.CreateHalfSizeBitMap(half.m), 0);
  EXPECT_EQ(half.Stored(), (Pixels(4, 0x00123456)));

  // Interior: columns 1..3 and rows 1..3 around (2, 2) of a 5 x 5 ramp.
  Pixels ramp(25);
  for (int i = 0; i < 25; ++i) ramp[i] = std::uint32_t(i) * 0x010203;
  Image big(5, 5, ramp), target(2, 2, Pixels(4, 0xEE));
  const ARect from = Rect(2, 2, 5, 5), to = Rect(1, 1, 2, 2);
  ABitMap_BltRGBAHalfSizentialisedQubic(&big.m, &target.m, &from, &to);
  EXPECT_EQ(target.Stored(), (Pixels{0xEE, 0xEE, 0xEE, 12 * 0x010203}));
}

TEST(BitMapHalfSize, CreateHalfSizeBitMapSizes) {
  Image tall(3, 5, Pixels(15, 7)), half;
  EXPECT_EQ(tall.m.CreateHalfSizeBitMap(half.m), 0);
  EXPECT_EQ(half.m.width, 1);
  EXPECT_EQ(half.m.height, 2);

  Image thin(1, 5, Pixels(5, 7));
  void* kept = half.m.pixels;
  EXPECT_EQ(thin.m.CreateHalfSizeBitMap(half.m), -1);
  EXPECT_EQ(half.m.pixels, kept);

  // Into itself: built aside, then installed.
  Image self(4, 2, {0x10, 0x10, 0x20, 0x20, 0x10, 0x10, 0x20, 0x20});
  EXPECT_EQ(self.m.CreateHalfSizeBitMap(self.m), 0);
  EXPECT_EQ(self.m.width, 2);
  EXPECT_EQ(self.m.height, 1);
  EXPECT_EQ(self.Stored(), (Pixels{0x10, 0x1C}));

  const HookCalls hooks;
  Image padded(2, 2, Pixels(4, 0));
  padded.m.padLeft = 1;
  EXPECT_EQ(padded.m.CreateHalfSizeBitMap(half.m), -1);
  padded.m.padLeft = 0;
  EXPECT_EQ(hooks(), 1u);
}

// The centre sample is clamped like its neighbours, and the target
// rectangle is clipped to the target.
TEST(BitMapHalfSize, TheFilterStaysInsideBothImages) {
  Image source(3, 1, {0x30, 0x60, 0x90}), target(2, 1, {0xEE, 0xEE});
  // Centres at columns 2 and 4: the second is clamped to column 2.
  const ARect from = Rect(2, 0, 3, 1), wide = Rect(-1, 0, 3, 1), two = Rect(0, 0, 2, 1);
  ABitMap_BltRGBAHalfSizentialisedQubic(&source.m, &target.m, &from, &two);
  // Column 2: (4 * 0x90 + 2 * (0x90 + 0x90 + 0x60 + 0x90) + 0x60 + 0x90 + 0x60 + 0x90) / 16 = 0x84.
  EXPECT_EQ(target.Stored(), (Pixels{0x84, 0x84}));
  // Target columns -1, 0, 1, 2 from centres 2, 4, 6, 8: the first and the
  // last are off the target.
  Image fresh(2, 1, {0xEE, 0xEE});
  ABitMap_BltRGBAHalfSizentialisedQubic(&source.m, &fresh.m, &from, &wide);
  EXPECT_EQ(fresh.Stored(), (Pixels{0x84, 0x84}));

  // The same image as source and target reads the source as it was: the
  // second target pixel's neighbours include the first one written.
  Image image(4, 1, {0x10, 0x20, 0x30, 0x40});
  const ARect all = Rect(0, 0, 4, 1), right = Rect(1, 0, 3, 1);
  ABitMap_BltRGBAHalfSizentialisedQubic(&image.m, &image.m, &all, &right);
  EXPECT_EQ(image.Stored(), (Pixels{0x10, 0x14, 0x30, 0x40}));

  const HookCalls hooks;
  Image eight(2, 1, {0, 0});
  eight.m.depth = 8;
  ABitMap_BltRGBAHalfSizentialisedQubic(&source.m, &eight.m, &from, &two);
  eight.m.depth = 32;
  EXPECT_EQ(hooks(), 1u);
  EXPECT_EQ(eight.Stored(), (Pixels{0, 0}));
  ABitMap_BltRGBAHalfSizentialisedQubic(nullptr, &eight.m, &from, &two);
}

TEST(BitMapWindow, BltToWindowOnlyReports) {
  Image image(1, 1, {5});
  const HookCalls hooks;
  image.m.BltToWindow(nullptr, 0, 0);
  EXPECT_EQ(hooks(), 0u);
  int window = 0;
  image.m.BltToWindow(&window, 0, 0);
  EXPECT_EQ(hooks(), 1u);
  EXPECT_EQ(image.Stored(), (Pixels{5}));
}

}  // namespace
