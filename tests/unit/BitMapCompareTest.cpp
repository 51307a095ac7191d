// Equality, the share of equal pixels, the shift-tolerant comparison and
// the change tests on small images written out pixel by pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "image/BitMap.h"
#include "tests/unit/BitMapFixture.h"

namespace {

using BitMapTest::HookCalls;
using Pixels = std::vector<std::uint32_t>;
using Bytes = std::vector<unsigned char>;

// An image of the given layout whose stored pixels are written out, freed
// at the end.
struct Image : BitMapTest::OwnedImage {
  // Unpadded.
  Image(int w, int h, const Pixels& px) : Image(w, h, 0, 0, w, h, 32, px.data(), px.size() * 4) {}
  Image(int w, int h, const Bytes& px) : Image(w, h, 0, 0, w, h, 8, px.data(), px.size()) {}
  // Storing left <= x < right, top <= y < bottom, pads reading pad.
  Image(int w, int h, int left, int top, int right, int bottom, int depth, const void* px, std::size_t bytes,
        std::uint32_t pad = 0) {
    m.padValue = pad;
    m.AllocateCropped(w, h, top, left, bottom, right, depth);
    if (m.pixels) std::memcpy(m.pixels, px, bytes);
  }
};

TEST(BitMapCompare, IsEqualComparesLayoutPadValuesAndPixels) {
  Image a(2, 1, Pixels{0x01123456, 0x02ABCDEF});
  Image extra(2, 1, Pixels{0xFF123456, 0x00ABCDEF});  // other bits 24-31
  Image colour(2, 1, Pixels{0x01123457, 0x02ABCDEF});
  Image tall(1, 2, Pixels{0x01123456, 0x02ABCDEF});
  EXPECT_TRUE(a.m.IsEqual(extra.m, true));
  EXPECT_FALSE(a.m.IsEqual(extra.m, false));
  EXPECT_FALSE(a.m.IsEqual(colour.m, true));
  EXPECT_FALSE(a.m.IsEqual(tall.m, false));
  EXPECT_TRUE(a.m.IsEqual(a.m, false));

  // Padded: the pad values must agree in bits 0-23 only.
  const std::uint32_t word = 0x42;
  Image p1(3, 1, 1, 0, 2, 1, 32, &word, 4, 0x00112233), p2(3, 1, 1, 0, 2, 1, 32, &word, 4, 0xFF112233);
  Image p3(3, 1, 1, 0, 2, 1, 32, &word, 4, 0x00112234);
  EXPECT_TRUE(p1.m.IsEqual(p2.m, false));
  EXPECT_FALSE(p1.m.IsEqual(p3.m, false));

  // 8-bit images compare bytes even by colour; 16-bit ones have no colour.
  Image e1(4, 1, Bytes{1, 2, 3, 4}), e2(4, 1, Bytes{1, 2, 3, 5});
  EXPECT_TRUE(e1.m.IsEqual(e1.m, true));
  EXPECT_FALSE(e1.m.IsEqual(e2.m, true));
  e1.m.depth = e2.m.depth = 16;
  e1.m.width = e1.m.bufferWidth = e2.m.width = e2.m.bufferWidth = 2;
  const HookCalls hooks;
  EXPECT_FALSE(e1.m.IsEqual(e1.m, true));
  EXPECT_EQ(hooks(), 1u);
  EXPECT_FALSE(e1.m.IsEqual(e2.m, false));

  // Without a buffer nothing is equal.
  ABitMap none = a.m;
  none.pixels = nullptr;
  EXPECT_FALSE(a.m.IsEqual(none, false));
  EXPECT_FALSE(none.IsEqual(none, false));
}

TEST(BitMapCompare, IsEqualToFullSizeGivesTheShareOfMatchingPixels) {
  struct Case {
    const char* what;
    int depth;
    std::uint32_t stored;  // the one stored pixel, at (1, 0) of a 3 x 2 image
    std::uint32_t pad;
    Pixels full;  // at 8 bits, one byte each
    bool skipPads, byColour;
    int percent;
  };
  const Case cases[] = {
      {"8-bit, all equal", 8, 0x55, 7, {7, 0x55, 7, 7, 7, 7}, false, false, 100},
      {"8-bit, a pad run broken", 8, 0x55, 7, {7, 0x55, 7, 7, 9, 7}, false, false, 50},
      {"8-bit, pads skipped", 8, 0x55, 7, {1, 0x55, 1, 1, 1, 1}, true, false, 100},
      {"8-bit by colour reads bytes", 8, 0x55, 7, {7, 0x54, 7, 7, 7, 7}, false, true, 83},
      {"32-bit by colour", 32, 0xFF000001, 0x123456, {0xAA123456, 1, 0x123456, 0, 0, 0}, false, true, 50},
      // A pad value with bits 24-31 set never matches by colour.
      {"32-bit by colour, pad with extra bits", 32, 1, 0xFF000000, Pixels(6, 0xFF000000), false, true, 0},
      {"32-bit by colour, pads skipped", 32, 0xFF000001, 0, {5, 0x01, 5, 5, 5, 5}, true, true, 100},
      // By bytes: the stored pixel has one byte unequal of 24 bytes.
      {"32-bit by bytes", 32, 0xFF000001, 0x5, {5, 0xFF000002, 5, 5, 5, 5}, false, false, 95},
      {"32-bit by bytes, a pad pixel off", 32, 0xFF000001, 0x5, {5, 0xFF000001, 5, 5, 5, 6}, false, false, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image image(3, 2, 1, 0, 2, 1, c.depth, &c.stored, c.depth / 8, c.pad);
    Bytes bytes(c.full.begin(), c.full.end());
    Image full = c.depth == 8 ? Image(3, 2, bytes) : Image(3, 2, c.full);
    EXPECT_EQ(image.m.IsEqualToFullSize(full.m, c.skipPads, c.byColour), c.percent);
  }

  // An 8-bit image that stores nothing: all pad.
  Image empty(3, 2, 0, 0, 0, 0, 8, nullptr, 0, 7);
  Image full(3, 2, Bytes{7, 7, 7, 7, 7, 1});
  EXPECT_EQ(empty.m.IsEqualToFullSize(full.m, false, false), 83);
  EXPECT_EQ(full.m.IsEqualToFullSize(full.m, false, false), 100);

  // A stored rectangle without a buffer, or another shape or depth.
  Image lost(3, 2, 1, 0, 2, 1, 8, "\x07", 1, 7);
  lost.m.Free();
  const HookCalls hooks;
  EXPECT_EQ(lost.m.IsEqualToFullSize(full.m, false, false), 0);
  EXPECT_EQ(hooks(), 1u);
  Image wide(4, 2, Bytes(8, 7));
  EXPECT_EQ(empty.m.IsEqualToFullSize(wide.m, false, false), 0);
}

// Cropped in place to nothing inside, an image keeps its buffer and stores
// nothing: it reads all pad, and the walk scores its pads.
TEST(BitMapCompare, IsEqualToFullSizeOfAnImageCroppedToNothing) {
  struct Case {
    int depth;
    bool byColour;
  };
  for (const Case& c : {Case{8, false}, Case{32, false}, Case{32, true}}) {
    SCOPED_TRACE(c.depth);
    const Pixels stored(4, 0x44);
    Image image(3, 2, 3, 0, 5, 2, c.depth, stored.data(), std::size_t(c.depth / 8) * 4, 7);  // right of the image
    image.m.CropOversized();
    ASSERT_NE(image.m.pixels, nullptr);
    ASSERT_EQ(std::int64_t{image.m.bufferWidth} * image.m.bufferHeight, 0);
    Image full = c.depth == 8 ? Image(3, 2, Bytes(6, 7)) : Image(3, 2, Pixels(6, 7));
    Image other = c.depth == 8 ? Image(3, 2, Bytes(6, 8)) : Image(3, 2, Pixels(6, 8));
    EXPECT_EQ(image.m.IsEqualToFullSize(full.m, false, c.byColour), 100);
    EXPECT_EQ(image.m.IsEqualToFullSize(other.m, false, c.byColour), 0);
  }
}

// 25,000,000 matches times 100 does not fit in 32 bits.
TEST(BitMapCompare, IsEqualToFullSizeOfALargeImage) {
  Image big(5000, 5000, Bytes(25000000, 3));
  EXPECT_EQ(big.m.IsEqualToFullSize(big.m, false, false), 100);
}

// Pixels each of its own value.
Pixels Distinct(int w, int h) {
  Pixels px(std::size_t(w) * h);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = 0x1000 + std::uint32_t(i);
  return px;
}

TEST(BitMapCompare, CompareToleratesSmallShifts) {
  // Only the pixels with 12 columns and rows after them are tested: the
  // middle of a 20 x 20 image is.
  const Pixels a = Distinct(20, 20);
  Pixels shifted(a.size()), inverted = a;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) shifted[y * 20 + x] = x ? a[y * 20 + x - 1] : 0xDEAD;
  }
  for (int y = 5; y < 9; ++y) {
    for (int x = 5; x < 9; ++x) inverted[y * 20 + x] = ~a[y * 20 + x];
  }
  Image image(20, 20, a), right(20, 20, shifted), middle(20, 20, inverted);
  EXPECT_TRUE(image.m.Compare(image.m));
  EXPECT_TRUE(image.m.Compare(right.m));
  EXPECT_FALSE(image.m.Compare(middle.m));

  Image narrow(11, 50, Distinct(11, 50));
  EXPECT_FALSE(narrow.m.Compare(narrow.m));

  const HookCalls hooks;
  Image other(20, 13, Distinct(20, 13));
  EXPECT_FALSE(image.m.Compare(other.m));
  image.m.depth = 8;
  EXPECT_FALSE(image.m.Compare(image.m));
  image.m.depth = 32;
  EXPECT_EQ(hooks(), 2u);
}

TEST(BitMapCompare, FullChangedCountsTheChangedPixels) {
  const Pixels a(100, 0);
  Pixels b81 = a, b80 = a;
  for (int i = 0; i < 81; ++i) b81[i] = 1;
  for (int i = 0; i < 80; ++i) b80[i] = 1;
  Image image(10, 10, a), many(10, 10, b81), fewer(10, 10, b80);
  EXPECT_TRUE(image.m.FullChanged(many.m));
  EXPECT_FALSE(image.m.FullChanged(fewer.m));

  const HookCalls hooks;
  Image other(10, 9, Pixels(90, 0));
  EXPECT_TRUE(image.m.FullChanged(other.m));
  ABitMap none = image.m;
  none.pixels = nullptr;
  EXPECT_TRUE(image.m.FullChanged(none));
  EXPECT_EQ(hooks(), 2u);
  image.m.depth = 8;
  EXPECT_FALSE(image.m.FullChanged(image.m));  // not read: nothing to say
  image.m.depth = 32;
  EXPECT_EQ(hooks(), 3u);
}

TEST(BitMapCompare, HasAlphaWithColorsLooksAtSemiTransparentPixels) {
  // The image stores rows 0 and 1 of a 2 x 3 image; its second pixel is
  // semi-transparent (bits 24-31 below 255).
  const Pixels stored = {0xFF000001, 0x80000002, 0xFF000003, 0xFF000004};
  Image image(2, 3, 0, 0, 2, 2, 32, stored.data(), 16, 0x00000002);
  ABitMap none{};
  EXPECT_FALSE(image.m.HasAlphaWithColors(none));  // 2 is the pad value's colour
  image.m.padValue = 0x7F000002;  // compared with all its bits: never equal
  EXPECT_TRUE(image.m.HasAlphaWithColors(none));
  image.m.padValue = 2;

  // A reference of the full size: colours compared with it.
  Image same(2, 3, Pixels{0, 0x00000002, 0, 0, 0, 0}), other(2, 3, Pixels{0, 0xFF000003, 0, 0, 0, 0});
  EXPECT_FALSE(image.m.HasAlphaWithColors(same.m));
  EXPECT_TRUE(image.m.HasAlphaWithColors(other.m));

  // A reference that stores only row 0 (its bottom pad larger than this
  // image's) is not used: reading it for row 1 would leave its buffer.
  const Pixels top = {0, 0x00000009};
  Image shortRef(2, 3, 0, 0, 2, 1, 32, top.data(), 8);
  EXPECT_FALSE(image.m.HasAlphaWithColors(shortRef.m));

  // Another depth: false.
  image.m.depth = 8;
  EXPECT_FALSE(image.m.HasAlphaWithColors(other.m));
  image.m.depth = 32;
}

}  // namespace
