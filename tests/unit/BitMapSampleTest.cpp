// Sampling, normals and downsizing of ABitMap on small images written out in
// full. Positions are 16.16 fixed point: 65536 is one pixel.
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

using BitMapPaintTest::Image;
using BitMapPaintTest::Make;
using BitMapPaintTest::MakeCropped;
using BitMapPaintTest::Stored;
using BitMapTest::HookCalls;
using Words = std::vector<std::uint32_t>;
using Bytes8 = std::vector<std::uint8_t>;
using Samples16 = std::vector<std::uint16_t>;

constexpr long kOne = 65536;
constexpr long kHalf = 32768;

std::uint32_t Bits(std::int32_t v) { return static_cast<std::uint32_t>(v); }

// An MRGB64 pixel: four 16-bit values M, red, green, blue in memory order.
std::uint64_t Pixel64(std::uint16_t m, std::uint16_t r, std::uint16_t g, std::uint16_t b) {
  return std::uint64_t{m} | std::uint64_t{r} << 16 | std::uint64_t{g} << 32 | std::uint64_t{b} << 48;
}

void ExpectPoint(const APoint3D& p, long x, long y, long z) {
  EXPECT_EQ(p.x.raw, x);
  EXPECT_EQ(p.y.raw, y);
  EXPECT_EQ(p.z.raw, z);
}

TEST(BitMapSampleZData, ClampedBilinearReads) {
  Image z;
  Make(z, 3, 2, 32,
       Words{0, 1000000, 2000000,  //
             4000000, 5000000, 6000000});
  EXPECT_EQ(z->InterpolateZData_Safe(0, 0), 0);
  EXPECT_EQ(z->InterpolateZData_Safe(kOne, 0), 1000000);
  EXPECT_EQ(z->InterpolateZData_Safe(kHalf, kHalf), 2500000);
  EXPECT_EQ(z->InterpolateZData_Safe(-5 * kOne, -kOne), 0);
  // At and beyond the right edge: column 1 with the fraction 65535 toward 2,
  // in effect the last column.
  EXPECT_EQ(z->InterpolateZData_Safe(3 * kOne, 0), 1000000 + 999984);
  EXPECT_EQ(z->InterpolateZData_Safe(3 * kOne - 65537, 0), 1000000 + 999984);
  EXPECT_EQ(z->InterpolateZData_Safe(3 * kOne - 65538, 0), 1000000 + 999969);
}

TEST(BitMapSampleZData, DifferencesOfExtremeDepthsDoNotOverflow) {
  Image z;
  Make(z, 2, 2, 32, Words{Bits(INT_MAX), Bits(INT_MIN), Bits(INT_MAX), Bits(INT_MIN)});
  // Half-way between the largest and the smallest depth: -1 (a 32-bit
  // difference would wrap to 1 and give INT_MAX).
  EXPECT_EQ(z->InterpolateZData_Safe(kHalf, 0), -1);
  EXPECT_EQ(z->InterpolateZData_Safe(kHalf, kHalf), -1);
  Image one;  // one pixel: no neighbour to blend with
  Make(one, 1, 1, 32, Words{7});
  EXPECT_EQ(one->InterpolateZData_Safe(kHalf, 3 * kOne), 7);
}

TEST(BitMapSampleHeight, WrappingBilinearReads) {
  Image plane8, plane16;
  Make(plane8, 3, 2, 8, Bytes8{10, 20, 30, 40, 50, 60});
  Make(plane16, 2, 2, 16, Samples16{0, 1000, 2000, 3000});
  struct Case {
    const char* what;
    std::function<long()> read;
    long want;
  };
  const Case cases[] = {
      {"8-bit whole position: sample times 256", [&] { return plane8->InterpolateZData_FromAlpha8_Wrap(kOne, kOne); },
       50 * 256},
      {"8-bit x = -65536 reads the last column", [&] { return plane8->InterpolateZData_FromAlpha8_Wrap(-kOne, 0); },
       30 * 256},
      {"8-bit right of the last column is column 0",
       [&] { return plane8->InterpolateZData_FromAlpha8_Wrap(2 * kOne + kHalf, 0); }, 20 * 256},
      {"8-bit below the last row is row 0", [&] { return plane8->InterpolateZData_FromAlpha8_Wrap(0, kOne + kHalf); },
       25 * 256},
      {"8-bit centre of four", [&] { return plane8->InterpolateZData_FromAlpha8_Wrap(kHalf, kHalf); }, 30 * 256},
      {"16-bit centre of four", [&] { return plane16->InterpolateZData_FromAlpha16_Wrap(kHalf, kHalf); }, 1500},
      {"16-bit a quarter across", [&] { return plane16->InterpolateZData_FromAlpha16_Wrap(kHalf / 2, 0); }, 250},
      {"16-bit x = -0.75 wraps to column 1, a quarter toward column 0",
       [&] { return plane16->InterpolateZData_FromAlpha16_Wrap(-3 * kHalf / 2, 0); }, 750},
      {"16-bit positions beyond one size are reduced modulo the size",
       [&] { return plane16->InterpolateZData_FromAlpha16_Wrap(5 * kOne, -7 * kOne); }, 3000},
      // The 3 x 3 neighbours of the last column and row wrap to column and
      // row 0: weights 1 2 1 over columns 1, 2, 0 and rows 0, 1, 0.
      {"8-bit nine samples at the last column and row",
       [&] { return plane8->InterpolateZData_9Samples_FromAlpha8_Wrap(2 * kOne, kOne); }, 9600},
      {"16-bit nine samples", [&] { return plane16->InterpolateZData_9Samples_FromAlpha16_Wrap(kOne, kOne); },
       (4 * 3000 + 2 * (2000 + 2000 + 1000 + 1000) + 4 * 0) / 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.read(), c.want);
  }
}

TEST(BitMapSampleHeight, NineSamplesOfAConstantPlaneAreTheSingleSample) {
  Image plane8, plane16;
  Make(plane8, 2, 3, 8, Bytes8(6, 77));
  Make(plane16, 3, 2, 16, Samples16(6, 40000));
  for (const long x : {0L, kHalf, kOne + 12345, -kOne, 2 * kOne + kHalf}) {
    SCOPED_TRACE(x);
    EXPECT_EQ(plane8->InterpolateZData_FromAlpha8_Wrap(x, x), 77 * 256);
    EXPECT_EQ(plane8->InterpolateZData_9Samples_FromAlpha8_Wrap(x, x), 77 * 256);
    EXPECT_EQ(plane16->InterpolateZData_9Samples_FromAlpha16_Wrap(x, x), 40000);
  }
}

TEST(BitMapSampleColour, MRGBAndMRGB64Reads) {
  // MRGB bytes M, red, green, blue: pixel 0 red 0, green 0x80, blue 0xFF;
  // pixel 1 the reverse.
  Image mrgb;
  Make(mrgb, 2, 1, 32, Words{0xFF800000u, 0x0080FF11u});
  ExpectPoint(mrgb->InterpolateAPoint3D_FromMRGB_Wrap(0, 0), 0, 0x80 * 256, 0xFF * 256);
  ExpectPoint(mrgb->InterpolateAPoint3D_FromMRGB_Wrap(kHalf / 2, 0), 16320, 32768, 48960);
  ExpectPoint(mrgb->InterpolateAPoint3D_FromMRGB_Wrap(-3 * kHalf / 2, 0), 48960, 32768, 16320);

  Image mrgb64;
  Make(mrgb64, 2, 1, 64, std::vector<std::uint64_t>{Pixel64(7, 65535, 1, 32768), Pixel64(0, 32768, 32768, 32768)});
  ExpectPoint(mrgb64->InterpolateAPoint3D_FromMRGB64_Wrap(kHalf, 0), 65535, 1, 32768);  // no interpolation
  ExpectPoint(mrgb64->InterpolateAPoint3D_FromMRGB64_Wrap(-kHalf, 0), 32768, 32768, 32768);
  ExpectPoint(mrgb64->InterpolateNormal_FromMRGB64_Wrap(kOne, 0), 0, 0, 0);
  ExpectPoint(mrgb64->InterpolateNormal_FromMRGB64_Wrap(0, 0), 65534, -65534, 0);
  ExpectPoint(mrgb64->InterpolateNormal_FromMRGB64_Wrap(kHalf, 0), 32766, -32768, 0);
}

// The samplers read by coordinates; an image they cannot read gives 0 and a
// report: another depth, padding, or no buffer.
TEST(BitMapSample, RefusesImagesOfAnotherKind) {
  Image words, bytes, padded;
  Make(words, 2, 2, 32, Words(4, 0x01010101u));
  Make(bytes, 2, 2, 8, Bytes8(4, 1));
  MakeCropped(padded, 3, 2, 0, 0, 2, 2, 8, 0u, Bytes8(4, 1));
  ABitMap empty{};
  empty.width = empty.height = empty.bufferWidth = empty.bufferHeight = 2;
  empty.depth = 32;
  struct Case {
    const char* what;
    std::function<long()> read;
  };
  const Case cases[] = {
      {"Z data from 8-bit", [&] { return bytes->InterpolateZData_Safe(0, 0); }},
      {"Z data without a buffer", [&] { return empty.InterpolateZData_Safe(0, 0); }},
      {"8-bit from 32-bit", [&] { return words->InterpolateZData_FromAlpha8_Wrap(0, 0); }},
      {"8-bit from padded", [&] { return padded->InterpolateZData_FromAlpha8_Wrap(0, 0); }},
      {"16-bit from 8-bit", [&] { return bytes->InterpolateZData_FromAlpha16_Wrap(0, 0); }},
      {"nine 8-bit from 32-bit", [&] { return words->InterpolateZData_9Samples_FromAlpha8_Wrap(0, 0); }},
      {"nine 16-bit from 32-bit", [&] { return words->InterpolateZData_9Samples_FromAlpha16_Wrap(0, 0); }},
      {"MRGB from 8-bit", [&] { return bytes->InterpolateAPoint3D_FromMRGB_Wrap(0, 0).x.raw; }},
      {"MRGB64 from 32-bit", [&] { return words->InterpolateAPoint3D_FromMRGB64_Wrap(0, 0).x.raw; }},
      {"normal from 32-bit", [&] { return words->InterpolateNormal_FromMRGB64_Wrap(0, 0).x.raw; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HookCalls hooks;
    EXPECT_EQ(c.read(), 0);
    EXPECT_EQ(hooks(), 1u);
  }
  ExpectPoint(words->InterpolateNormal_FromMRGB64_Wrap(0, 0), 0, 0, 0);
}

TEST(BitMapNormalize, ColourWordsBecomeUnitNormals) {
  Image image;
  Make(image, 5, 1, 32,
       Words{0x12000000u,    // no colour: untouched
             0x00FF8080u,    // along x: red 255 (clamped from 256), green and blue 128
             0x34FFFF80u,    // the x-y diagonal: 0.7071 each, bits 24-31 kept
             0x00808080u,    // the zero vector stays zero
             0x56008080u});  // along -x: red 0
  image->Normalize();
  EXPECT_EQ(Stored<std::uint32_t>(image.m), (Words{0x12000000u, 0x00FF8080u, 0x34DADA80u, 0x00808080u, 0x56008080u}));
}

TEST(BitMapNormalize, CavityShadeScalesByTheShade) {
  Image image;
  Make(image, 3, 1, 32,
       Words{0x0040C0C0u,    // shade 0: untouched
             0x7EFF8080u,    // shade 126: x 1.0 scaled by 128 / 256
             0xFE204060u});  // shade 254: scaled by 1.0, as Normalize
  image->NormalizeCavityShade();
  Image plain;
  Make(plain, 1, 1, 32, Words{0xFE204060u});
  plain->Normalize();
  EXPECT_EQ(Stored<std::uint32_t>(image.m), (Words{0x0040C0C0u, 0x7EC08080u, Stored<std::uint32_t>(plain.m)[0]}));
}

// Every seventh colour word (so that all byte values and every length
// occur), with varying extra bits, against a plain transcription through
// APoint3D: both operations treat the words in groups and must agree with
// the one-word rule, bit for bit, for every word.
TEST(BitMapNormalize, AgreesWithTheOneWordRuleOverTheColourSpace) {
  Words words;
  for (std::uint32_t c = 0; c < (1u << 24); c += 7) words.push_back((c * 41u) << 24 | c);
  words.push_back(0x00FF8080u);  // an odd count leaves a tail
  auto transcribe = [](std::uint32_t p, bool cavity) {
    const std::uint32_t s = p >> 24;
    if ((p & 0x00FFFFFFu) == 0 || (cavity && s == 0)) return p;
    auto signedByte = [p](int shift) { return static_cast<long>((static_cast<int>((p >> shift) & 0xFF) - 128) * 512); };
    APoint3D v(signedByte(16), signedByte(8), signedByte(0));
    v.FUnified();
    if (cavity) v *= static_cast<long>((s + 2) * 256);
    auto byte = [](AVar c) {
      const long t = c.raw + 65536L;
      return t < 0 ? 0u : static_cast<std::uint32_t>((t < 131071 ? t : 131071) >> 9);
    };
    return (p & 0xFF000000u) | byte(v.x) << 16 | byte(v.y) << 8 | byte(v.z);
  };
  for (const bool cavity : {false, true}) {
    SCOPED_TRACE(cavity ? "NormalizeCavityShade" : "Normalize");
    Image image;
    Make(image, static_cast<int>(words.size()), 1, 32, words);
    cavity ? image->NormalizeCavityShade() : image->Normalize();
    const Words after = Stored<std::uint32_t>(image.m);
    int mismatches = 0;
    for (std::size_t i = 0; i < words.size() && mismatches < 5; ++i) {
      if (after[i] != transcribe(words[i], cavity)) {
        ++mismatches;
        ADD_FAILURE() << std::hex << words[i] << " gives " << after[i] << ", not " << transcribe(words[i], cavity);
      }
    }
  }
}

TEST(BitMapNormalize, AnotherDepthIsReportedAndLeftAlone) {
  for (const bool cavity : {false, true}) {
    Image bytes;
    Make(bytes, 4, 1, 8, Bytes8{0xFF, 0x80, 0x80, 0x01});  // one word's worth
    const HookCalls hooks;
    cavity ? bytes->NormalizeCavityShade() : bytes->Normalize();
    EXPECT_EQ(Stored<std::uint8_t>(bytes.m), (Bytes8{0xFF, 0x80, 0x80, 0x01}));
    EXPECT_EQ(hooks(), 1u);
  }
}

TEST(BitMapDownsize, DropsColumnsAndRowsEvenly) {
  Image image;
  Make(image, 10, 2, 32, Words{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19});
  image->DownsizeWidth(5);
  EXPECT_EQ(image->width, 5);
  EXPECT_EQ(image->bufferWidth, 5);
  EXPECT_EQ(Stored<std::uint32_t>(image.m), (Words{0, 1, 3, 5, 7, 10, 11, 13, 15, 17}));

  Image rows;  // any depth: 8-bit rows of two samples
  Make(rows, 2, 10, 8, Bytes8{0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9});
  const HookCalls hooks;
  rows->DownsizeHeight(5);
  EXPECT_EQ(rows->height, 5);
  EXPECT_EQ(rows->bufferHeight, 5);
  EXPECT_EQ(Stored<std::uint8_t>(rows.m), (Bytes8{0, 0, 1, 1, 3, 3, 5, 5, 7, 7}));  // row 9, a sixth, is beyond

  Image uneven;
  Make(uneven, 7, 1, 32, Words{0, 1, 2, 3, 4, 5, 6});
  uneven->DownsizeWidth(3);  // step 2.33, dropStep 1.75
  EXPECT_EQ(Stored<std::uint32_t>(uneven.m), (Words{0, 1, 3}));
  EXPECT_EQ(hooks(), 0u);
}

TEST(BitMapDownsize, ThePadsGoFirstAlternating) {
  Image image;  // 8 wide: pads 2 left, 2 right around 4 stored columns
  MakeCropped(image, 8, 1, 0, 2, 1, 6, 32, 0xEEu, Words{0, 1, 2, 3});
  image->DownsizeWidth(5);
  EXPECT_EQ(image->width, 5);
  EXPECT_EQ(image->padLeft, 0);
  EXPECT_EQ(image->padRight, 1);
  EXPECT_EQ(image->bufferWidth, 4);
  EXPECT_EQ(Stored<std::uint32_t>(image.m), (Words{0, 1, 2, 3}));

  image->DownsizeWidth(3);  // the last pad column, then one stored column
  EXPECT_EQ(image->width, 3);
  EXPECT_EQ(image->padRight, 0);
  EXPECT_EQ(image->bufferWidth, 3);
  EXPECT_EQ(Stored<std::uint32_t>(image.m), (Words{0, 1, 2}));

  Image rows;  // 6 high: 1 row above, 3 below 2 stored rows
  MakeCropped(rows, 1, 6, 1, 0, 3, 1, 16, 0u, Samples16{5, 6});
  rows->DownsizeHeight(2);
  EXPECT_EQ(rows->height, 2);
  EXPECT_EQ(rows->padTop, 0);
  EXPECT_EQ(rows->padBottom, 0);
  EXPECT_EQ(Stored<std::uint16_t>(rows.m), (Samples16{5, 6}));
}

// The pads taken off one at a time, leading pad first, as the operation is
// defined; the operation itself takes them off at once.
struct PadShape {
  std::int32_t size, stored, lead, trail;
  bool operator==(const PadShape& o) const {
    return size == o.size && stored == o.stored && lead == o.lead && trail == o.trail;
  }
};

PadShape TrimOneAtATime(PadShape p, int target) {
  if (target < 1) return p;
  while (p.size > p.stored && target < p.size) {
    bool took = false;
    if (p.lead > 0) {
      --p.lead;
      --p.size;
      took = true;
    }
    if (p.size > p.stored && target < p.size && p.trail >= 1) {
      --p.trail;
      --p.size;
      took = true;
    }
    if (!took) break;
  }
  return p;
}

// An image without a buffer of that shape across (wide) or down, downsized.
PadShape Downsized(const PadShape& s, int target, bool wide) {
  ABitMap m{};
  m.depth = 32;
  (wide ? m.width : m.height) = s.size;
  (wide ? m.bufferWidth : m.bufferHeight) = s.stored;
  (wide ? m.padLeft : m.padTop) = s.lead;
  (wide ? m.padRight : m.padBottom) = s.trail;
  wide ? m.DownsizeWidth(target) : m.DownsizeHeight(target);
  return wide ? PadShape{m.width, m.bufferWidth, m.padLeft, m.padRight}
              : PadShape{m.height, m.bufferHeight, m.padTop, m.padBottom};
}

// Images without a buffer: only the pads change. Every small shape, those
// whose size does not add up and negative pads included, in both axes.
TEST(BitMapDownsize, PadsOfEverySmallShapeAsOneAtATime) {
  int compared = 0;
  for (int lead = -2; lead <= 5; ++lead) {
    for (int trail = -2; trail <= 5; ++trail) {
      for (int stored = 0; stored <= 3; ++stored) {
        for (int off = -1; off <= 1; ++off) {
          const PadShape start{lead + stored + trail + off, stored, lead, trail};
          for (int target = -1; target <= start.size + 1; ++target) {
            const PadShape want = TrimOneAtATime(start, target);
            for (bool wide : {true, false}) {
              ASSERT_TRUE(Downsized(start, target, wide) == want)
                  << (wide ? "width " : "height ") << lead << " " << stored << " " << trail << " " << off << " -> "
                  << target;
            }
            ++compared;
          }
        }
      }
    }
  }
  EXPECT_GT(compared, 2000);
}

// All-pad images of 2^31 - 1 columns or rows shrink in one step; taken one
// pad at a time this was two thousand million steps.
TEST(BitMapDownsize, PadsOfTheLargestAllPadImage) {
  struct Case {
    int top, bottom, newHeight;
    std::int32_t padTop, padBottom;
  };
  const Case cases[] = {
      {0, 0, 1, 0, 1},                         // all below
      {INT_MAX, INT_MAX, 1, 1, 0},             // all above
      {1 << 30, 1 << 30, 3, 2, 1},             // an even share, the odd one above
      {5, 5, 2, 0, 2},                         // the top runs out first
      {INT_MAX - 4, INT_MAX - 4, 100, 100, 0},  // the bottom runs out first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.top);
    ABitMap tall{};
    ASSERT_EQ(tall.AllocateCropped(1, INT_MAX, c.top, 0, c.bottom, 1, 8), nullptr);
    tall.DownsizeHeight(c.newHeight);
    EXPECT_EQ(tall.height, c.newHeight);
    EXPECT_EQ(tall.bufferHeight, 0);
    EXPECT_EQ(tall.padTop, c.padTop);
    EXPECT_EQ(tall.padBottom, c.padBottom);

    ABitMap wide{};
    ASSERT_EQ(wide.AllocateCropped(INT_MAX, 1, 0, c.top, 1, c.bottom, 32), nullptr);
    wide.DownsizeWidth(c.newHeight);
    EXPECT_EQ(wide.width, c.newHeight);
    EXPECT_EQ(wide.bufferWidth, 0);
    EXPECT_EQ(wide.padLeft, c.padTop);
    EXPECT_EQ(wide.padRight, c.padBottom);
  }
}

TEST(BitMapDownsize, LeavesAloneWhatItCannotShrink) {
  struct Case {
    const char* what;
    std::function<void(Image&)> make;
    std::function<void(ABitMap&)> op;
    unsigned long reported;
  };
  const Case cases[] = {
      {"a new width of 0", [](Image& m) { Make(m, 4, 2, 32, Words(8, 3u)); }, [](ABitMap& m) { m.DownsizeWidth(0); },
       0},
      {"the same width", [](Image& m) { Make(m, 4, 2, 32, Words(8, 3u)); }, [](ABitMap& m) { m.DownsizeWidth(4); }, 0},
      {"a 16-bit image", [](Image& m) { Make(m, 4, 2, 16, Samples16(8, 3)); }, [](ABitMap& m) { m.DownsizeWidth(2); },
       0},
      // A record that claims more columns than the buffer holds.
      {"a width beyond the buffer",
       [](Image& m) {
         Make(m, 4, 2, 32, Words(8, 3u));
         m->width = 10;
       },
       [](ABitMap& m) { m.DownsizeWidth(2); }, 1},
      {"a stored rectangle wider than the image",
       [](Image& m) { MakeCropped(m, 4, 2, 0, -1, 2, 5, 32, 0u, Words(12, 3u)); },
       [](ABitMap& m) { m.DownsizeWidth(2); }, 1},
      {"a height beyond the buffer",
       [](Image& m) {
         Make(m, 4, 2, 32, Words(8, 3u));
         m->height = 10;
       },
       [](ABitMap& m) { m.DownsizeHeight(2); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image image;
    c.make(image);
    const std::vector<std::uint8_t> before = Stored<std::uint8_t>(image.m);
    const ABitMap shape = image.m;
    const HookCalls hooks;
    c.op(image.m);
    EXPECT_EQ(Stored<std::uint8_t>(image.m), before);
    EXPECT_EQ(image->bufferWidth, shape.bufferWidth);
    EXPECT_EQ(image->bufferHeight, shape.bufferHeight);
    EXPECT_EQ(hooks(), c.reported);
  }
}

}  // namespace
