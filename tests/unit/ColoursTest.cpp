#include "system/KelvanePlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "geometry/Point3D.h"
#include "image/BitMap.h"

namespace {

std::uint32_t Bits(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// The conversions written out plainly, step by step, in single precision.
void PlainRGBToHSL(float r, float g, float b, float* h, float* s, float* l) {
  const float mx = std::fmax(r, std::fmax(g, b));
  const float mn = std::fmin(r, std::fmin(g, b));
  *h = 0.0f;
  *s = 0.0f;
  *l = (mx + mn) * 0.5f;
  if (*l <= 0.0f) return;
  const float d = mx - mn;
  *s = d;
  if (d <= 0.0f) return;
  if (*l <= 0.5f) {
    *s = d / (mx + mn);
  } else {
    *s = d / (2.0f - mx - mn);
  }
  const float rc = (mx - r) / d;
  const float gc = (mx - g) / d;
  const float bc = (mx - b) / d;
  if (r == mx) {
    if (g == mn) *h = 5.0f + bc; else *h = 1.0f - gc;
  } else if (g == mx) {
    if (b == mn) *h = 1.0f + rc; else *h = 3.0f - bc;
  } else {
    if (r == mn) *h = 3.0f + gc; else *h = 5.0f - rc;
  }
  *h = *h / 6.0f;
}

// Only for hues in [0, 7/6).
void PlainHSLToRGB(float h, float s, float l, float* r, float* g, float* b) {
  float v;
  if (l <= 0.5f) v = (s + 1.0f) * l; else v = (l + s) - s * l;
  if (v <= 0.0f) {
    *r = 0.0f;
    *g = 0.0f;
    *b = 0.0f;
    return;
  }
  const float m = l + l - v;
  const float t = h * 6.0f;
  const int k = int(t);
  EXPECT_TRUE(k >= 0 && k <= 6) << h;
  if (k < 0 || k > 6) return;
  const float f = t - float(k);
  const float w = f * (((v - m) / v) * v);
  const float p = m + w;
  const float q = v - w;
  const float table[7][3] = {{v, p, m}, {q, v, m}, {m, v, p}, {m, q, v}, {p, m, v}, {v, m, q}, {v, p, m}};
  *r = table[k][0];
  *g = table[k][1];
  *b = table[k][2];
}

std::uint32_t PlainPack(float r, float g, float b) {
  return std::uint32_t(r * 255.0f + 0.5f) << 16 | std::uint32_t(g * 255.0f + 0.5f) << 8 |
         std::uint32_t(b * 255.0f + 0.5f);
}

// Channels from 0 to 1 in twentieths, and a spread of random ones.
std::vector<float> ChannelValues() {
  std::vector<float> values;
  for (int i = 0; i <= 20; ++i) values.push_back(float(i) / 20.0f);
  std::mt19937 rng(3368);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int i = 0; i < 12; ++i) values.push_back(unit(rng));
  return values;
}

TEST(Colours, RGBToHSLHasTheBitsOfThePlainSteps) {
  const std::vector<float> values = ChannelValues();
  for (float r : values) {
    for (float g : values) {
      for (float b : values) {
        float h, s, l, wh, ws, wl;
        RGB_to_HSL(r, g, b, &h, &s, &l);
        PlainRGBToHSL(r, g, b, &wh, &ws, &wl);
        ASSERT_EQ(Bits(h), Bits(wh)) << r << " " << g << " " << b;
        ASSERT_EQ(Bits(s), Bits(ws)) << r << " " << g << " " << b;
        ASSERT_EQ(Bits(l), Bits(wl)) << r << " " << g << " " << b;
      }
    }
  }
}

TEST(Colours, HSLToRGBHasTheBitsOfThePlainStepsForEveryHueItHandles) {
  const std::vector<float> values = ChannelValues();
  // The last hue whose sextant is 6 (7/6 in float times 6 rounds to 7).
  std::vector<float> hues = {-0.0f, 0.99999994f, 1.0f, 1.1f, std::nextafter(7.0f / 6.0f, 0.0f)};
  for (int i = 0; i < 56; ++i) hues.push_back(float(i) / 48.0f);  // up to 7/6 exclusive
  for (float h : hues) {
    for (float s : values) {
      for (float l : values) {
        float r = -1.0f, g = -1.0f, b = -1.0f, wr, wg, wb;
        HSL_to_RGB(h, s, l, &r, &g, &b);
        PlainHSLToRGB(h, s, l, &wr, &wg, &wb);
        ASSERT_EQ(Bits(r), Bits(wr)) << h << " " << s << " " << l;
        ASSERT_EQ(Bits(g), Bits(wg)) << h << " " << s << " " << l;
        ASSERT_EQ(Bits(b), Bits(wb)) << h << " " << s << " " << l;
        FPoint3D out(-1.0f, -1.0f, -1.0f);
        FPoint3D(h, s, l).HSL2RGB(out);
        ASSERT_EQ(Bits(out.x), Bits(wr));
        ASSERT_EQ(Bits(out.y), Bits(wg));
        ASSERT_EQ(Bits(out.z), Bits(wb));
      }
    }
  }
}

TEST(Colours, NamedConversions) {
  struct Case {
    float a, b, c;  // input
    float x, y, z;  // output
  };
  const Case toHSL[] = {
      {1, 0, 0, 1.0f, 1, 0.5f},  // pure red: hue 1, not 0
      {0, 1, 0, 1.0f / 3.0f, 1, 0.5f},
      {0.5f, 0.5f, 0.5f, 0, 0, 0.5f},
      {0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : toHSL) {
    float h, s, l;
    RGB_to_HSL(c.a, c.b, c.c, &h, &s, &l);
    EXPECT_EQ(h, c.x);
    EXPECT_EQ(s, c.y);
    EXPECT_EQ(l, c.z);
  }
  const Case toRGB[] = {
      {0, 1, 0.5f, 1, 0, 0},
      {0.5f, 1, 0.5f, 0, 1, 1},
      {1.0f, 1, 0.5f, 1, 0, 0},
      {0.3f, 0, 0, 0, 0, 0},
  };
  for (const Case& c : toRGB) {
    float r = -1, g = -1, b = -1;
    HSL_to_RGB(c.a, c.b, c.c, &r, &g, &b);
    EXPECT_EQ(r, c.x);
    EXPECT_EQ(g, c.y);
    EXPECT_EQ(b, c.z);
  }
  EXPECT_EQ(FPoint3D(1.0f, 0.5f, 0.0f).ToRGB(), 0x00FF8000u);
}

// A hue the sextant steps do not handle leaves the outputs alone instead of
// giving channels below 0 (-0.1 made green -0.6) or converting a huge or
// not-a-number hue to int.
TEST(Colours, HueOutsideTheStepsLeavesTheOutputs) {
  const float inf = std::numeric_limits<float>::infinity();
  const float hues[] = {-0.1f, -1e-7f, -0.5f, -0.16f, 7.0f / 6.0f, 1.5f, 2.0f, 1e30f, -1e30f,
                        inf,   -inf,   std::numeric_limits<float>::quiet_NaN()};
  for (float h : hues) {
    float r = 0.25f, g = 0.5f, b = 0.75f;
    HSL_to_RGB(h, 1.0f, 0.5f, &r, &g, &b);
    EXPECT_EQ(r, 0.25f) << h;
    EXPECT_EQ(g, 0.5f) << h;
    EXPECT_EQ(b, 0.75f) << h;
    FPoint3D out(0.25f, 0.5f, 0.75f);
    FPoint3D(h, 1.0f, 0.5f).HSL2RGB(out);
    EXPECT_TRUE(out == FPoint3D(0.25f, 0.5f, 0.75f)) << h;
  }
}

TEST(Colours, ToRGBPacksInRangeChannelsExactlyAndClampsTheRest) {
  const std::vector<float> values = ChannelValues();
  for (float r : values) {
    for (float g : values) {
      for (float b : values) ASSERT_EQ(FPoint3D(r, g, b).ToRGB(), PlainPack(r, g, b)) << r << " " << g << " " << b;
    }
  }
  // One channel out of range used to spill into its neighbours and the top byte.
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    float r, g, b;
    std::uint32_t packed;
  };
  const Case cases[] = {
      {-0.1f, 0.5f, 0.5f, 0x00008080u}, {0.5f, -1.0f, 0.5f, 0x00800080u}, {0.5f, 0.5f, -3.0f, 0x00808000u},
      {1.5f, 0.0f, 0.0f, 0x00FF0000u},  {0.0f, 2.0f, 0.0f, 0x0000FF00u},  {0.0f, 0.0f, 1e30f, 0x000000FFu},
      {nan, 1.0f, 0.0f, 0x0000FF00u},   {-inf, inf, 0.5f, 0x0000FF80u},   {1.001f, 1.0f, -0.001f, 0x00FFFF00u},
  };
  for (const Case& c : cases) EXPECT_EQ(FPoint3D(c.r, c.g, c.b).ToRGB(), c.packed) << c.r << " " << c.g << " " << c.b;
}

std::int32_t UlpDistance(float a, float b) {
  const std::int32_t x = std::int32_t(Bits(a)), y = std::int32_t(Bits(b));
  return x > y ? x - y : y - x;
}

// On the grid of sixteenths, well away from the grey axis' ends where the
// hue and saturation come back from channel differences that cancel.
TEST(Colours, HSLRoundTripWithinOneUlp) {
  for (int hi = 0; hi < 16; ++hi) {
    for (int si = 1; si <= 16; ++si) {
      for (int li = 1; li < 16; ++li) {
        const float h = float(hi) / 16.0f, s = float(si) / 16.0f, l = float(li) / 16.0f;
        float r, g, b, h2, s2, l2;
        HSL_to_RGB(h, s, l, &r, &g, &b);
        RGB_to_HSL(r, g, b, &h2, &s2, &l2);
        if (h == 0.0f && h2 == 1.0f) h2 = 0.0f;  // red comes back as the hue 1
        EXPECT_LE(UlpDistance(h, h2), 1) << h << " " << s << " " << l;
        EXPECT_LE(UlpDistance(s, s2), 1) << h << " " << s << " " << l;
        EXPECT_LE(UlpDistance(l, l2), 1) << h << " " << s << " " << l;
      }
    }
  }
}

// Must run before anything else in its process touches the palette (ctest
// runs each test in a process of its own).
TEST(Colours, PaletteTakesNoMemoryFromTheAllocator) {
  const std::int32_t before = gAllocatedMem;
  GetGroupColor(3);
  EXPECT_EQ(gAllocatedMem, before);
}

TEST(Colours, PaletteOfGroupColours) {
  // The palette's rule: hue steps of 0.025 at lightness 0.5, the saturation
  // down by 0.025 each time the hue wraps; halved channels lifted by 127,
  // stored red lowest.
  std::uint32_t want[512];
  float hue = 0.0f, saturation = 1.0f;
  for (int i = 0; i < 512; ++i) {
    float r, g, b;
    PlainHSLToRGB(hue, saturation, 0.5f, &r, &g, &b);
    const std::uint32_t packed = PlainPack(r, g, b);
    want[i] = (((packed & 0xFF) >> 1) + 127) << 16 | ((((packed >> 8) & 0xFF) >> 1) + 127) << 8 |
              ((((packed >> 16) & 0xFF) >> 1) + 127);
    hue += 0.025f;
    if (hue > 1.0f) {
      hue -= 1.0f;
      saturation -= 0.025f;
    }
  }
  want[1] = 0xFFFEFEFEu;
  for (int i = 0; i < 512; ++i) {
    ASSERT_EQ(GetGroupColor(i), want[i]) << "entry " << i;
    if (i == 1) continue;
    for (int shift : {0, 8, 16}) {
      const std::uint32_t channel = (want[i] >> shift) & 0xFF;
      EXPECT_GE(channel, 127u);
      EXPECT_LE(channel, 254u);
    }
    EXPECT_EQ(want[i] >> 24, 0u);
  }

  // Named entries as (red, green, blue), red in the low byte.
  auto rgb = [](std::uint32_t r, std::uint32_t g, std::uint32_t b) { return b << 16 | g << 8 | r; };
  EXPECT_EQ(GetGroupColor(0), rgb(254, 127, 127));
  EXPECT_EQ(GetGroupColor(1), 0xFFFEFEFEu);
  EXPECT_EQ(GetGroupColor(2), rgb(254, 165, 127));
  EXPECT_EQ(GetGroupColor(10), rgb(190, 254, 127));
  EXPECT_EQ(GetGroupColor(20), rgb(127, 254, 254));
  EXPECT_EQ(GetGroupColor(40), rgb(254, 127, 127));
  EXPECT_EQ(GetGroupColor(41), rgb(253, 147, 128));
  EXPECT_EQ(GetGroupColor(511), rgb(204, 146, 235));

  // Every int has an entry: the index is id & 511.
  EXPECT_EQ(GetGroupColor(512), GetGroupColor(0));
  EXPECT_EQ(GetGroupColor(-1), GetGroupColor(511));
  EXPECT_EQ(GetGroupColor(-512), GetGroupColor(0));
  EXPECT_EQ(GetGroupColor(std::numeric_limits<int>::min()), GetGroupColor(0));
  EXPECT_EQ(GetGroupColor(std::numeric_limits<int>::max()), GetGroupColor(511));
}

}  // namespace

namespace {

// The two readings of a pixel: the helpers put each channel where the image
// record and its operations look for it.
TEST(PixelWords, ChannelsLandWhereEachReadingLooks) {
  struct Case {
    std::uint8_t r, g, b, extra;
    std::uint32_t colourWord, mrgbWord;
  };
  const Case cases[] = {
      {255, 0, 0, 0, 0x00FF0000u, 0x0000FF00u},
      {0, 255, 0, 0, 0x0000FF00u, 0x00FF0000u},
      {0, 0, 255, 0, 0x000000FFu, 0xFF000000u},
      {0x12, 0x34, 0x56, 0x78, 0x78123456u, 0x56341278u},
  };
  for (const Case& c : cases) {
    const std::uint32_t word = ColourWord(c.r, c.g, c.b, c.extra);
    EXPECT_EQ(word, c.colourWord);
    EXPECT_EQ(ColourWordRed(word), c.r);
    EXPECT_EQ(ColourWordGreen(word), c.g);
    EXPECT_EQ(ColourWordBlue(word), c.b);
    EXPECT_EQ(ColourWordExtra(word), c.extra);

    const std::uint32_t mrgb = MRGBWord(c.r, c.g, c.b, c.extra);
    EXPECT_EQ(mrgb, c.mrgbWord);
    EXPECT_EQ(MRGBRed(mrgb), c.r);
    EXPECT_EQ(MRGBGreen(mrgb), c.g);
    EXPECT_EQ(MRGBBlue(mrgb), c.b);
    EXPECT_EQ(MRGBM(mrgb), c.extra);
    // In memory the MRGB word is the AMRGB record: m, r, g, b.
    AMRGB bytes;
    std::memcpy(&bytes, &mrgb, sizeof bytes);
    EXPECT_EQ(bytes.m, c.extra);
    EXPECT_EQ(bytes.r, c.r);
    EXPECT_EQ(bytes.g, c.g);
    EXPECT_EQ(bytes.b, c.b);
  }
}

// A blend toward a colour word made with ColourWord moves the MRGB record's
// channels of the same names.
TEST(PixelWords, BlendTowardAColourWordMovesTheNamedChannels) {
  AMRGB pixel{7, 0, 0, 0};
  pixel.BlendRGB(ColourWord(200, 100, 50), 65536);
  EXPECT_EQ(pixel.m, 7);
  EXPECT_EQ(pixel.r, 200);
  EXPECT_EQ(pixel.g, 100);
  EXPECT_EQ(pixel.b, 50);
}

TEST(PixelWords, PaletteEntriesReadAsColourWords) {
  const std::uint32_t entry = GetGroupColor(2);  // (254, 165, 127), stored 0x00BBGGRR
  const std::uint32_t word = ColourWord(entry & 0xFF, (entry >> 8) & 0xFF, (entry >> 16) & 0xFF);
  EXPECT_EQ(word, 0x00FEA57Fu);
}

}  // namespace
