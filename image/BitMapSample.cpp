// Sampling, normals and resizing of ABitMap: bilinear reads at 16.16
// fixed-point positions of depth data, height planes and MRGB images, colour
// words turned into unit normals, and shrinking by dropping whole columns or
// rows.
//
// Fixed-point rule of the samplers: a product of a value difference and a
// fraction is taken in 64 bits and shifted right arithmetically by 16, so
// that no difference of 32-bit depths can overflow.
#include <cstdint>
#include <cstring>

#include "image/BitMap.h"
#include "image/BitMapBuffer.h"
#include "system/Hooks.h"

namespace {

// v >> n, arithmetic (toward minus infinity), without relying on how the
// compiler shifts negative values.
constexpr std::int64_t Sar64(std::int64_t v, int n) { return v >= 0 ? v >> n : ~(~v >> n); }
constexpr std::int32_t Sar32(std::int32_t v, int n) { return FixedMath::Sar(v, n); }

constexpr std::int64_t kOne = 65536;

// An unpadded image of the given depth with a buffer that holds it; anything
// else is a consistency failure.
bool Readable(const ABitMap& image, int depth) {
  if (image.depth != depth || image.padLeft != 0 || image.padRight != 0 || image.padTop != 0 ||
      image.padBottom != 0 || image.bufferWidth != image.width || image.bufferHeight != image.height ||
      !image.pixels || BitMapBuffer::ByteCount(image.width, image.height, depth) <= 0) {
    Sys_BreakToDebugger();
    return false;
  }
  return true;
}

// The four corners and fractions of one bilinear read: columns ix and ix1,
// rows iy and iy1 inside the image.
struct Corners {
  int ix, ix1, iy, iy1;
  std::int64_t fx, fy;
};

// A whole coordinate reduced modulo size into 0 .. size - 1; inside -size
// .. size - 1 that is adding the size once to a negative one.
int WrapIndex(std::int64_t whole, int size) {
  std::int64_t r = whole % size;
  if (r < 0) r += size;
  return static_cast<int>(r);
}

// Corners of a wrapping read at (x, y), positions taken in 64 bits so that
// the 3 x 3 neighbours of any position can be formed.
Corners WrapCorners(const ABitMap& image, std::int64_t x, std::int64_t y) {
  Corners k;
  k.ix = WrapIndex(Sar64(x, 16), image.width);
  k.iy = WrapIndex(Sar64(y, 16), image.height);
  k.ix1 = k.ix + 1 == image.width ? 0 : k.ix + 1;
  k.iy1 = k.iy + 1 == image.height ? 0 : k.iy + 1;
  k.fx = x & 0xFFFF;
  k.fy = y & 0xFFFF;
  return k;
}

// One axis of a clamped read: below 0 the first pixel with no fraction; from
// the last pixel but one, less one raw unit, on: that pixel with the fraction
// 65535. An axis of one pixel reads it alone.
void ClampAxis(std::int64_t v, int size, int& i, int& i1, std::int64_t& f) {
  if (size < 2) {
    i = i1 = 0;
    f = 0;
    return;
  }
  if (v < 0) {
    i = 0;
    f = 0;
  } else if (v >= std::int64_t{size} * kOne - 65537) {
    i = size - 2;
    f = 65535;
  } else {
    i = static_cast<int>(v >> 16);
    f = v & 0xFFFF;
  }
  i1 = i + 1;
}

// left = a + fy (c - a), right = b + fy (d - b), then left + fx (right - left).
std::int64_t Bilinear(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d, const Corners& k) {
  const std::int64_t left = a + Sar64(k.fy * (c - a), 16);
  const std::int64_t right = b + Sar64(k.fy * (d - b), 16);
  return left + Sar64(k.fx * (right - left), 16);
}

template <typename T>
T Sample(const ABitMap& image, int x, int y) {
  T v;
  std::memcpy(&v, static_cast<const unsigned char*>(image.pixels) + (std::int64_t{y} * image.width + x) * sizeof(T),
              sizeof v);
  return v;
}

// Channel k (0 M, 1 red, 2 green, 3 blue) of an MRGB64 pixel.
std::int64_t Channel64(const ABitMap& image, int x, int y, int k) {
  std::uint16_t v;
  const std::int64_t at = (std::int64_t{y} * image.width + x) * 8 + 2 * k;
  std::memcpy(&v, static_cast<const unsigned char*>(image.pixels) + at, sizeof v);
  return v;
}

std::int64_t Alpha16At(const ABitMap& image, std::int64_t x, std::int64_t y) {
  const Corners k = WrapCorners(image, x, y);
  return Bilinear(Sample<std::uint16_t>(image, k.ix, k.iy), Sample<std::uint16_t>(image, k.ix1, k.iy),
                  Sample<std::uint16_t>(image, k.ix, k.iy1), Sample<std::uint16_t>(image, k.ix1, k.iy1), k);
}

// The 8-bit read keeps its vertical step in 32 bits: (c - a) fy >> 8 fits.
std::int64_t Alpha8At(const ABitMap& image, std::int64_t x, std::int64_t y) {
  const Corners k = WrapCorners(image, x, y);
  const std::int32_t a = Sample<std::uint8_t>(image, k.ix, k.iy), b = Sample<std::uint8_t>(image, k.ix1, k.iy);
  const std::int32_t c = Sample<std::uint8_t>(image, k.ix, k.iy1), d = Sample<std::uint8_t>(image, k.ix1, k.iy1);
  const auto fy = static_cast<std::int32_t>(k.fy);
  const std::int64_t left = a * 256 + Sar32((c - a) * fy, 8);
  const std::int64_t right = b * 256 + Sar32((d - b) * fy, 8);
  return left + Sar64(k.fx * (right - left), 16);
}

// (4 centre + 2 sides + corners) >> 4 over the whole-pixel neighbours.
template <typename Read>
long NineSamples(const ABitMap& image, long x, long y, Read read) {
  auto s = [&](int dx, int dy) {
    return static_cast<std::int32_t>(read(image, std::int64_t{x} + dx * kOne, std::int64_t{y} + dy * kOne));
  };
  const std::int32_t sum = 4 * s(0, 0) + 2 * (s(-1, 0) + s(1, 0) + s(0, -1) + s(0, 1)) + s(-1, -1) + s(1, -1) +
                           s(-1, 1) + s(1, 1);
  return Sar32(sum, 4);
}

}  // namespace

// --- Samplers ---------------------------------------------------------------

long ABitMap::InterpolateZData_Safe(long x, long y) const {
  if (!Readable(*this, 32)) return 0;
  Corners k;
  ClampAxis(x, width, k.ix, k.ix1, k.fx);
  ClampAxis(y, height, k.iy, k.iy1, k.fy);
  const std::int64_t a = FixedMath::FromBits(Sample<std::uint32_t>(*this, k.ix, k.iy));
  const std::int64_t b = FixedMath::FromBits(Sample<std::uint32_t>(*this, k.ix1, k.iy));
  const std::int64_t c = FixedMath::FromBits(Sample<std::uint32_t>(*this, k.ix, k.iy1));
  const std::int64_t d = FixedMath::FromBits(Sample<std::uint32_t>(*this, k.ix1, k.iy1));
  const std::int64_t r = a + Sar64(k.fx * (b - a), 16) + Sar64(k.fy * (c - a), 16) +
                         Sar64(((k.fx * k.fy) >> 16) * (a - b - c + d), 16);
  return FixedMath::Low32(r);
}

long ABitMap::InterpolateZData_FromAlpha8_Wrap(long x, long y) const {
  if (!Readable(*this, 8)) return 0;
  return FixedMath::Low32(Alpha8At(*this, x, y));
}

long ABitMap::InterpolateZData_FromAlpha16_Wrap(long x, long y) const {
  if (!Readable(*this, 16)) return 0;
  return FixedMath::Low32(Alpha16At(*this, x, y));
}

long ABitMap::InterpolateZData_9Samples_FromAlpha8_Wrap(long x, long y) const {
  if (!Readable(*this, 8)) return 0;
  return NineSamples(*this, x, y, Alpha8At);
}

long ABitMap::InterpolateZData_9Samples_FromAlpha16_Wrap(long x, long y) const {
  if (!Readable(*this, 16)) return 0;
  return NineSamples(*this, x, y, Alpha16At);
}

APoint3D ABitMap::InterpolateAPoint3D_FromMRGB_Wrap(long x, long y) const {
  if (!Readable(*this, 32)) return APoint3D(0L, 0L, 0L);
  const Corners k = WrapCorners(*this, x, y);
  const std::uint32_t a = Sample<std::uint32_t>(*this, k.ix, k.iy), b = Sample<std::uint32_t>(*this, k.ix1, k.iy);
  const std::uint32_t c = Sample<std::uint32_t>(*this, k.ix, k.iy1), d = Sample<std::uint32_t>(*this, k.ix1, k.iy1);
  // Red, green, blue are bytes 1, 2, 3 of the MRGB word, each taken times 256.
  auto channel = [&](int shift) {
    auto v = [shift](std::uint32_t w) { return std::int64_t{(w >> shift) & 0xFF} * 256; };
    return static_cast<long>(Bilinear(v(a), v(b), v(c), v(d), k));
  };
  return APoint3D(channel(8), channel(16), channel(24));
}

APoint3D ABitMap::InterpolateAPoint3D_FromMRGB64_Wrap(long x, long y) const {
  if (!Readable(*this, 64)) return APoint3D(0L, 0L, 0L);
  const Corners k = WrapCorners(*this, x, y);
  return APoint3D(static_cast<long>(Channel64(*this, k.ix, k.iy, 1)), static_cast<long>(Channel64(*this, k.ix, k.iy, 2)),
                  static_cast<long>(Channel64(*this, k.ix, k.iy, 3)));
}

APoint3D ABitMap::InterpolateNormal_FromMRGB64_Wrap(long x, long y) const {
  if (!Readable(*this, 64)) return APoint3D(0L, 0L, 0L);
  const Corners k = WrapCorners(*this, x, y);
  auto component = [&](int ch) {
    const std::int64_t v = Bilinear(Channel64(*this, k.ix, k.iy, ch), Channel64(*this, k.ix1, k.iy, ch),
                                    Channel64(*this, k.ix, k.iy1, ch), Channel64(*this, k.ix1, k.iy1, ch), k);
    return static_cast<long>(2 * v - kOne);
  };
  return APoint3D(component(1), component(2), component(3));
}

// --- Normals ----------------------------------------------------------------

namespace {

// A unit-vector component (raw, -1.0 to 1.0) back to a colour byte:
// (t + 1.0) >> 9, clamped to 0 .. 255.
std::uint32_t ComponentByte(std::int32_t raw) {
  const std::int64_t t = std::int64_t{raw} + kOne;
  if (t < 0) return 0;
  return static_cast<std::uint32_t>((t < 131071 ? t : 131071) >> 9);
}

// The colour word's three bytes as a vector (c - 128) * 512 each, unified,
// then scaled by the raw factor scale unless it is 0, and packed again with
// the extra bits of p.
std::uint32_t NormalWord(std::uint32_t p, long scale) {
  auto signedByte = [p](int shift) { return static_cast<long>((static_cast<std::int32_t>((p >> shift) & 0xFF) - 128) * 512); };
  APoint3D v(signedByte(16), signedByte(8), signedByte(0));
  v.FUnified();
  if (scale != 0) v *= scale;
  return (p & 0xFF000000u) | (ComponentByte(v.x.raw) << 16) | (ComponentByte(v.y.raw) << 8) | ComponentByte(v.z.raw);
}

// The stored words of a 32-bit image with a buffer, or 0 (a consistency
// failure when another depth has a buffer).
std::int64_t NormalWords(const ABitMap& image) {
  const std::int64_t bytes = BitMapBuffer::ByteCount(image.bufferWidth, image.bufferHeight, image.depth);
  if (!image.pixels || bytes <= 0) return 0;
  if (image.depth != 32) {
    Sys_BreakToDebugger();
    return 0;
  }
  return bytes / 4;
}

}  // namespace

void ABitMap::Normalize() {
  const std::int64_t n = NormalWords(*this);
  auto* p = static_cast<std::uint32_t*>(pixels);
  for (std::int64_t i = 0; i < n; ++i) {
    if (p[i] & 0x00FFFFFFu) p[i] = NormalWord(p[i], 0);
  }
}

void ABitMap::NormalizeCavityShade() {
  const std::int64_t n = NormalWords(*this);
  auto* p = static_cast<std::uint32_t*>(pixels);
  for (std::int64_t i = 0; i < n; ++i) {
    const std::uint32_t shade = p[i] >> 24;
    if ((p[i] & 0x00FFFFFFu) && shade) p[i] = NormalWord(p[i], static_cast<long>((shade + 2) * 256));
  }
}

// --- Downsizing -------------------------------------------------------------

namespace {

// Takes pad columns (rows) off size, one from the leading pad then one from
// the trailing pad, while the size is above the stored size and the target.
void TrimPads(std::int32_t& size, std::int32_t stored, std::int32_t& lead, std::int32_t& trail, int target) {
  if (target < 1) return;
  while (size > stored && target < size) {
    bool took = false;
    if (lead > 0) {
      --lead;
      --size;
      took = true;
    }
    if (size > stored && target < size && trail >= 1) {
      --trail;
      --size;
      took = true;
    }
    if (!took) break;
  }
}

// Walks count source items keeping newCount of them evenly: keep(s, k) is
// called for source item s kept as item k (k < newCount). Returns the number
// of items kept, newCount included or not.
template <typename Keep>
int DropEvenly(int count, int newCount, Keep keep) {
  const float step = static_cast<float>(count) / static_cast<float>(newCount);
  const float dropStep = static_cast<float>(count) / static_cast<float>(count - newCount);
  float acc = 0.0f;
  int budget = count - newCount;
  int kept = 0;
  for (int s = 0; s < count; ++s) {
    if (kept < newCount) keep(s, kept);
    ++kept;
    while (budget > 0 && acc >= dropStep) {
      ++s;
      acc -= dropStep;
      --budget;
    }
    acc += step;
  }
  return kept;
}

}  // namespace

void ABitMap::DownsizeWidth(int newWidth) {
  TrimPads(width, bufferWidth, padLeft, padRight, newWidth);
  if (!pixels || newWidth < 1 || newWidth >= width || depth != 32) return;
  if (width != bufferWidth || padLeft != 0 || padRight != 0 ||
      BitMapBuffer::ByteCount(bufferWidth, bufferHeight, 32) <= 0) {
    Sys_BreakToDebugger();
    return;
  }
  auto* p = static_cast<std::uint32_t*>(pixels);
  const int w = width;
  // Row r is read from r * w and written to r * newWidth: never ahead of the
  // source still to be read.
  for (int r = 0; r < bufferHeight; ++r) {
    const std::uint32_t* in = p + std::int64_t{r} * w;
    std::uint32_t* out = p + std::int64_t{r} * newWidth;
    DropEvenly(w, newWidth, [&](int s, int k) { out[k] = in[s]; });
  }
  width = bufferWidth = newWidth;
}

void ABitMap::DownsizeHeight(int newHeight) {
  TrimPads(height, bufferHeight, padTop, padBottom, newHeight);
  if (!pixels || newHeight < 1 || newHeight >= height) return;
  const std::int64_t rowBytes = BitMapBuffer::ByteCount(bufferWidth, 1, depth);
  if (height != bufferHeight || rowBytes <= 0 || BitMapBuffer::ByteCount(bufferWidth, bufferHeight, depth) <= 0) {
    Sys_BreakToDebugger();
    return;
  }
  auto* p = static_cast<unsigned char*>(pixels);
  const int kept = DropEvenly(height, newHeight, [&](int s, int k) {
    if (s != k) std::memcpy(p + k * rowBytes, p + s * rowBytes, static_cast<std::size_t>(rowBytes));
  });
  if (kept < newHeight) Sys_BreakToDebugger();
  height = bufferHeight = newHeight;
}
