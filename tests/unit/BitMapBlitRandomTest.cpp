// The copies, blends and the half-size filter against a plain per-pixel
// transcription of their rules, over random images and random rectangles
// inside, across and outside both images (also one image as its own
// target). Run under the sanitizer build, this also shows that no pixel
// outside either buffer is touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "geometry/Point.h"
#include "geometry/Rect.h"
#include "image/BitMap.h"
#include "tests/unit/BitMapFixture.h"

namespace {

using Pixels = std::vector<std::uint32_t>;

// A plain image for the transcriptions.
struct Plain {
  int w, h;
  Pixels px;
  std::uint32_t& at(int x, int y) { return px[std::size_t(y) * w + x]; }
  std::uint32_t at(int x, int y) const { return px[std::size_t(y) * w + x]; }
  bool inside(std::int64_t x, std::int64_t y) const { return x >= 0 && y >= 0 && x < w && y < h; }
};

// An ABitMap holding a copy of a plain image, freed at the end.
struct Held : BitMapTest::OwnedImage {
  explicit Held(const Plain& p) {
    EXPECT_NE(m.Allocate(p.w, p.h, 32), nullptr);
    std::memcpy(m.pixels, p.px.data(), p.px.size() * 4);
  }
  Pixels Stored() const {
    const auto* w = static_cast<const std::uint32_t*>(m.pixels);
    return Pixels(w, w + std::size_t(m.width) * m.height);
  }
};

class Random {
 public:
  explicit Random(unsigned seed) : rng_(seed) {}
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  // Words with all sorts of bytes, a quarter of them 0 (transparent for the
  // transparent copy).
  Plain Image(int w, int h) {
    Plain p{w, h, Pixels(std::size_t(w) * h)};
    for (auto& v : p.px) v = Int(0, 3) == 0 ? 0 : static_cast<std::uint32_t>(rng_());
    return p;
  }
  Plain Image() { return Image(Int(1, 9), Int(1, 9)); }

 private:
  std::mt19937 rng_;
};

// The placement of source rectangle (sx, sy, w, h) at (x, y), pixel by
// pixel: a pixel is written where both its source and its target lie
// inside their images. flip: the rows of the part that is placed go upside
// down.
void PlaceEach(const Plain& s, Plain& t, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h,
               std::int64_t sx, std::int64_t sy, bool flip,
               const std::function<std::uint32_t(std::uint32_t, std::uint32_t)>& mix) {
  std::int64_t j0 = -1, j1 = -1;
  for (std::int64_t j = 0; j < h; ++j) {
    if (y + j >= 0 && y + j < t.h && sy + j >= 0 && sy + j < s.h) {
      if (j0 < 0) j0 = j;
      j1 = j + 1;
    }
  }
  for (std::int64_t j = j0; j >= 0 && j < j1; ++j) {
    const std::int64_t from = flip ? sy + (j0 + j1 - 1 - j) : sy + j;
    for (std::int64_t i = 0; i < w; ++i) {
      if (t.inside(x + i, y + j) && s.inside(sx + i, from)) {
        std::uint32_t& d = t.at(int(x + i), int(y + j));
        d = mix(d, s.at(int(sx + i), int(from)));
      }
    }
  }
}

std::uint32_t Copy(std::uint32_t, std::uint32_t s) { return s; }

// The target as MRGB bytes, each of red, green and blue moved toward the
// source colour word's byte by its low 16 bits.
std::uint32_t Auto(std::uint32_t t, std::uint32_t s) {
  unsigned char bytes[4];
  std::memcpy(bytes, &t, 4);
  const std::int64_t weight = s & 0xFFFF;
  const std::uint32_t colour[4] = {0, (s >> 16) & 0xFF, (s >> 8) & 0xFF, s & 0xFF};  // for bytes 1, 2, 3
  for (int k = 1; k <= 3; ++k) {
    const std::int64_t sum = (std::int64_t(colour[k]) - bytes[k]) * weight + 32768;
    std::int64_t step = sum / 65536;
    if (sum < 0 && sum % 65536 != 0) --step;  // an arithmetic shift rounds down
    bytes[k] = static_cast<unsigned char>(bytes[k] + step);
  }
  std::memcpy(&t, bytes, 4);
  return t;
}

std::function<std::uint32_t(std::uint32_t, std::uint32_t)> Transparent(long opacity) {
  return [opacity](std::uint32_t t, std::uint32_t s) -> std::uint32_t {
    if (s == 0) return t;
    if (opacity > 49151) return ((t >> 2) & 0x3F3F3F) + (s - ((s >> 2) & 0x3F3F3F));
    if (opacity > 32767) return ((t >> 1) & 0x7F7F7F) + (s - ((s >> 1) & 0x7F7F7F));
    if (opacity > 16383) return t - ((t >> 2) & 0x3F3F3F) + ((s >> 2) & 0x3F3F3F);
    if (opacity > 8191) return t - ((t >> 3) & 0x1F1F1F) + ((s >> 3) & 0x1F1F1F);
    return t - ((t >> 4) & 0x0F0F0F) + ((s >> 4) & 0x0F0F0F);
  };
}

// The 3 x 3 filter at (cx, cy), every coordinate clamped to the source.
std::uint32_t Filtered(const Plain& s, std::int64_t cx, std::int64_t cy) {
  auto clamp = [](std::int64_t v, int size) { return v < 0 ? 0 : v >= size ? size - 1 : int(v); };
  const int x = clamp(cx, s.w), y = clamp(cy, s.h);
  const int weights[3] = {1, 2, 1};
  std::uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    std::uint32_t sum = 0;
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        const std::uint32_t v = s.at(clamp(x + dx, s.w), clamp(y + dy, s.h));
        sum += weights[dx + 1] * weights[dy + 1] * ((v >> shift) & 0xFF);
      }
    }
    out |= ((sum >> 4) & 0xFF) << shift;
  }
  return out;
}

ARect RandomRect(Random& r, int lo, int hi) {
  const int left = r.Int(lo, hi), top = r.Int(lo, hi);
  ARect rect;
  rect.Set(left, top, left + r.Int(0, 14), top + r.Int(0, 14));
  return rect;
}

TEST(BitMapBlitRandom, CopiesAndBlendsMatchTheirPerPixelRules) {
  Random r(20240613);
  for (int round = 0; round < 3000; ++round) {
    SCOPED_TRACE(round);
    const Plain source = r.Image();
    Plain expected = r.Image();
    const bool self = r.Int(0, 5) == 0;  // the source is its own target
    if (self) expected = source;
    const ARect rect = RandomRect(r, -12, 12);
    const APoint point(r.Int(-12, 12), r.Int(-12, 12));
    const int x = point.x.ToInt(), y = point.y.ToInt();
    const long opacity = r.Int(-10000, 70000);
    const int op = r.Int(0, 5);

    Held src(source), dst(expected);
    ABitMap& target = self ? src.m : dst.m;
    const std::int64_t rx = rect.left.ToInt(), ry = rect.top.ToInt(), rw = rect.Width(), rh = rect.Height();
    switch (op) {
      case 0:
        src.m.BltTo(target, x, y);
        PlaceEach(source, expected, x, y, source.w, source.h, 0, 0, false, Copy);
        break;
      case 1:
        src.m.BltTo(target, &rect, &point);
        PlaceEach(source, expected, x, y, rw, rh, rx, ry, false, Copy);
        break;
      case 2:
        src.m.BltTransparentTo(target, x, y, opacity);
        PlaceEach(source, expected, x, y, source.w, source.h, 0, 0, false, Transparent(opacity));
        break;
      case 3:
        src.m.BltToAutoOpacity(target);
        PlaceEach(source, expected, 0, 0, std::min(source.w, expected.w), std::min(source.h, expected.h), 0, 0,
                  false, Auto);
        break;
      case 4:
        src.m.BltToAutoOpacity(target, &rect, &point);
        PlaceEach(source, expected, x, y, rw, rh, rx, ry, false, Auto);
        break;
      default:
        src.m.BltToAutoOpacity_FlipV(target, &rect, &point);
        PlaceEach(source, expected, x, y, rw, rh, rx, ry, true, Auto);
        break;
    }
    if (self) {
      EXPECT_EQ(src.Stored(), expected.px) << "op " << op << " onto itself";
    } else {
      EXPECT_EQ(dst.Stored(), expected.px) << "op " << op;
      EXPECT_EQ(src.Stored(), source.px);
    }
  }
}

// AMRGB::BlendRGB of the target by the source word, as the opacity blends
// apply it pixel by pixel.
std::uint32_t ByBlendRGB(std::uint32_t t, std::uint32_t s) {
  AMRGB bytes;
  std::memcpy(&bytes, &t, 4);
  bytes.BlendRGB(s, static_cast<long>(s & 0xFFFF));
  std::memcpy(&t, &bytes, 4);
  return t;
}

// The opacity blends run eight pixels at a time and then word by word;
// rows of an odd width placed at odd columns start and end off that
// stride. Every weight (the source's low halves 0 to 65535) meets a target
// of all zeros, one of all ones and two random ones, whose blue and green
// go to the weight's own bytes and red to a random byte.
TEST(BitMapBlitRandom, OpacityBlendsMatchBlendRGBForEveryWeight) {
  std::mt19937 rng(31);
  // Every weight at least four times; the whole-image blends are large
  // enough to be shared out among worker threads in bands of rows.
  constexpr int kWidth = 509, kHeight = 2100;
  Plain source{kWidth, kHeight, Pixels(std::size_t(kWidth) * kHeight)};
  Plain target = source;
  for (std::size_t i = 0; i < source.px.size(); ++i) {
    source.px[i] = (static_cast<std::uint32_t>(rng()) & 0xFFFF0000u) | static_cast<std::uint32_t>(i / 4 & 0xFFFF);
    target.px[i] = i % 4 == 0 ? 0 : i % 4 == 1 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(rng());
  }
  struct Case {
    const char* what;
    int left, top, right, bottom, x, y;  // the rectangle and the point; all -1: the whole-image blend
    bool flip;
  };
  const Case cases[] = {
      {"whole images", -1, -1, -1, -1, -1, -1, false},
      {"rows of 505 from column 3", 3, 0, 508, kHeight, 1, 0, false},
      {"rows of 31 at column 7", 2, 5, 33, 400, 7, 9, false},
      {"cut by the right and bottom edges", 0, 0, kWidth, kHeight, 5, 3, false},
      {"cut by the left and top edges, flipped", 0, 0, kWidth, kHeight, -3, -2, true},
      {"rows of 13 flipped", 100, 7, 113, 300, 9, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Plain expected = target;
    Held src(source), dst(target);
    if (c.left < 0) {
      src.m.BltToAutoOpacity(dst.m);
      PlaceEach(source, expected, 0, 0, kWidth, kHeight, 0, 0, false, ByBlendRGB);
    } else {
      ARect rect;
      rect.Set(c.left, c.top, c.right, c.bottom);
      const APoint point(c.x, c.y);
      if (c.flip) {
        src.m.BltToAutoOpacity_FlipV(dst.m, &rect, &point);
      } else {
        src.m.BltToAutoOpacity(dst.m, &rect, &point);
      }
      PlaceEach(source, expected, c.x, c.y, c.right - c.left, c.bottom - c.top, c.left, c.top, c.flip, ByBlendRGB);
    }
    const Pixels got = dst.Stored();
    std::size_t wrong = 0, first = got.size();
    for (std::size_t i = 0; i < got.size(); ++i) {
      if (got[i] == expected.px[i]) continue;
      if (wrong++ == 0) first = i;
    }
    EXPECT_EQ(wrong, 0u) << "first at pixel " << first << ": source " << std::hex << source.px[first % source.px.size()]
                         << ", got " << got[first % got.size()] << ", expected " << expected.px[first % got.size()];
  }
}

TEST(BitMapBlitRandom, QuarterBlendsMatchTheirPerPixelRules) {
  Random r(7);
  for (int round = 0; round < 200; ++round) {
    const Plain a = r.Image();
    const Plain b = r.Image(a.w, a.h);
    Held qa(a), qb(b), ta(a);
    qa.m.BlendQtrIntensiy(qb.m);
    ta.m.Blend3QtrIntensiy(qb.m);
    for (std::size_t i = 0; i < a.px.size(); ++i) {
      const std::uint32_t p = a.px[i], o = b.px[i];
      ASSERT_EQ(qa.Stored()[i], p - ((p >> 2) & 0x3F3F3F) + ((o >> 2) & 0x3F3F3F));
      ASSERT_EQ(ta.Stored()[i], ((p >> 4) & 0x0F0F0F) + (o - ((o >> 4) & 0x0F0F0F)));
    }
  }
}

TEST(BitMapBlitRandom, TheHalfSizeFilterMatchesItsPerPixelRule) {
  Random r(99);
  for (int round = 0; round < 1500; ++round) {
    SCOPED_TRACE(round);
    const Plain source = r.Image();
    Plain expected = r.Image();
    const bool self = r.Int(0, 5) == 0;
    if (self) expected = source;
    const ARect from = RandomRect(r, -6, 12), to = RandomRect(r, -8, 8);
    Held src(source), dst(expected);
    ABitMap_BltRGBAHalfSizentialisedQubic(&src.m, self ? &src.m : &dst.m, &from, &to);
    const int sx = from.left.ToInt(), sy = from.top.ToInt(), tx = to.left.ToInt(), ty = to.top.ToInt();
    Plain filtered = expected;
    for (int row = 0; row < to.Height(); ++row) {
      for (int c = 0; c < to.Width(); ++c) {
        if (expected.inside(tx + c, ty + row)) filtered.at(tx + c, ty + row) = Filtered(source, sx + 2 * c, sy + 2 * row);
      }
    }
    EXPECT_EQ(self ? src.Stored() : dst.Stored(), filtered.px);
  }
}

}  // namespace
