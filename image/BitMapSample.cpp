// Sampling, normals and resizing of ABitMap: bilinear reads at 16.16
// fixed-point positions of depth data, height planes and MRGB images, colour
// words turned into unit normals, and shrinking by dropping whole columns or
// rows.
//
// Fixed-point rule of the samplers: a product of a value difference and a
// fraction is taken in 64 bits and shifted right arithmetically by 16, so
// that no difference of 32-bit depths can overflow.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
  if (image.depth != depth || image.padLeft != 0 || image.padRight != 0 || image.padTop != 0 || image.padBottom != 0 ||
      image.bufferWidth != image.width || image.bufferHeight != image.height || !image.pixels ||
      BitMapBuffer::ByteCount(image.width, image.height, depth) <= 0) {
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
  const std::int32_t sum =
      4 * s(0, 0) + 2 * (s(-1, 0) + s(1, 0) + s(0, -1) + s(0, 1)) + s(-1, -1) + s(1, -1) + s(-1, 1) + s(1, 1);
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
  const std::int64_t r =
      a + Sar64(k.fx * (b - a), 16) + Sar64(k.fy * (c - a), 16) + Sar64(((k.fx * k.fy) >> 16) * (a - b - c + d), 16);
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
  return APoint3D(static_cast<long>(Channel64(*this, k.ix, k.iy, 1)),
                  static_cast<long>(Channel64(*this, k.ix, k.iy, 2)),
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

// The colour word's three bytes as a vector (c - 128) * 512 each (raw),
// unified with APoint3D::FUnified.
APoint3D UnitVector(std::uint32_t p) {
  auto signedByte = [p](int shift) {
    return static_cast<long>((static_cast<std::int32_t>((p >> shift) & 0xFF) - 128) * 512);
  };
  APoint3D v(signedByte(16), signedByte(8), signedByte(0));
  v.FUnified();
  return v;
}

// Of a colour word's vector, with k = c - 128 for each byte, the squared
// length as FUnified sums it is exactly S / 16384 with S = the sum of the
// three k * k (0 to 49152): every square and sum is exact in single
// precision. So 1 / sqrt of it, as FUnified takes it, is a table of S.
constexpr int kMaxSquares = 3 * 128 * 128;
const float* InverseLengths() {
  static const float* table = [] {
    static float t[kMaxSquares + 1];
    t[0] = 0.0f;  // the zero vector stays zero
    for (int i = 1; i <= kMaxSquares; ++i) t[i] = 1.0f / std::sqrt(static_cast<float>(i) * (1.0f / 16384.0f));
    return t;
  }();
  return table;
}

// A unit vector packed again as a colour word with the extra bits of p.
std::uint32_t PackNormal(std::uint32_t p, std::int32_t x, std::int32_t y, std::int32_t z) {
  return (p & 0xFF000000u) | (ComponentByte(x) << 16) | (ComponentByte(y) << 8) | ComponentByte(z);
}

// One word as Normalize (cavity false) or NormalizeCavityShade (true) leaves
// it. The shade s scales the unit vector by the raw factor (s + 2) * 256.
std::uint32_t NormalWord(std::uint32_t p, bool cavity) {
  const std::uint32_t shade = p >> 24;
  if ((p & 0x00FFFFFFu) == 0 || (cavity && shade == 0)) return p;
  APoint3D v = UnitVector(p);
  if (cavity) v *= static_cast<long>((shade + 2) * 256);
  return PackNormal(p, v.x.raw, v.y.raw, v.z.raw);
}

#if defined(__SSE2__)
// NormalWord of four words at once, with SSE2 intrinsics (measured at about
// six times the speed of the word-by-word rule, which goes through FUnified
// for each pixel). The steps are FUnified's in single precision (components
// as reals, each times 1 / sqrt of the squared length, times 65536
// truncated), with the reciprocal from the table, so the results are the
// same bit for bit. Unit components lie well inside the range, so truncation
// needs no saturation, and the shade's fixed product is exact in 32 bits:
// x * ((s + 2) * 256) >> 16 is x * (s + 2) >> 8, and |x * (s + 2)| < 2^25.
// The lane products a * f for factors f below 2^16, low 32 bits (SSE2 has no
// 32-bit multiply): with a = hi * 65536 + lo, lo unsigned, the 16-bit
// products give hi * f and lo * f in their halves, and the high half of
// lo * f is added in.
__m128i MulSmall(__m128i a, __m128i f) {
  const __m128i both = _mm_or_si128(f, _mm_slli_epi32(f, 16));
  return _mm_add_epi32(_mm_mullo_epi16(a, both), _mm_slli_epi32(_mm_mulhi_epu16(a, both), 16));
}

template <bool cavity>
__m128i NormalWords4(__m128i w, const float* inverse) {
  const __m128i byte = _mm_set1_epi32(0xFF), half = _mm_set1_epi32(128), zero = _mm_setzero_si128();
  const __m128 rawUnit = _mm_set1_ps(FixedMath::kRawUnit);
  // (c - 128) * 512 as a raw value, then as a real.
  auto real = [&](__m128i c) {
    const __m128i raw = _mm_slli_epi32(_mm_sub_epi32(_mm_and_si128(c, byte), half), 9);
    return _mm_mul_ps(_mm_cvtepi32_ps(raw), rawUnit);
  };
  const __m128 vx = real(_mm_srli_epi32(w, 16)), vy = real(_mm_srli_epi32(w, 8)), vz = real(w);
  // S = the sum of the squares of c - 128 (each below 2^15, so 16-bit
  // products do), and 1 / sqrt(S / 16384) from the table.
  auto square = [&](__m128i c) {
    const __m128i k = _mm_sub_epi32(_mm_and_si128(c, byte), half);
    return _mm_and_si128(_mm_mullo_epi16(k, k), _mm_set1_epi32(0xFFFF));
  };
  const __m128i sum =
      _mm_add_epi32(_mm_add_epi32(square(_mm_srli_epi32(w, 16)), square(_mm_srli_epi32(w, 8))), square(w));
  std::int32_t at[4];
  std::memcpy(at, &sum, sizeof at);
  const __m128 inv = _mm_setr_ps(inverse[at[0]], inverse[at[1]], inverse[at[2]], inverse[at[3]]);
  const __m128 toRaw = _mm_set1_ps(65536.0f);
  const __m128i shade = _mm_srli_epi32(w, 24);
  const __m128i factor = _mm_add_epi32(shade, _mm_set1_epi32(2));
  const __m128i limit = _mm_set1_epi32(131071);
  // One component: unit, scaled, then (t + 1.0) clamped to 0 .. 131071, >> 9.
  auto component = [&](__m128 v) {
    __m128i raw = _mm_cvttps_epi32(_mm_mul_ps(_mm_mul_ps(v, inv), toRaw));
    if constexpr (cavity) raw = _mm_srai_epi32(MulSmall(raw, factor), 8);
    __m128i t = _mm_add_epi32(raw, _mm_set1_epi32(65536));
    t = _mm_and_si128(t, _mm_cmpgt_epi32(t, zero));
    const __m128i over = _mm_cmpgt_epi32(t, limit);
    t = _mm_or_si128(_mm_andnot_si128(over, t), _mm_and_si128(over, limit));
    return _mm_srli_epi32(t, 9);
  };
  const __m128i packed = _mm_or_si128(
      _mm_or_si128(_mm_and_si128(w, _mm_set1_epi32(static_cast<int>(0xFF000000u))), _mm_slli_epi32(component(vx), 16)),
      _mm_or_si128(_mm_slli_epi32(component(vy), 8), component(vz)));
  // Words without colour (or, for the shade, without a shade) stay.
  __m128i keep = _mm_cmpeq_epi32(_mm_and_si128(w, _mm_set1_epi32(0x00FFFFFF)), zero);
  if constexpr (cavity) keep = _mm_or_si128(keep, _mm_cmpeq_epi32(shade, zero));
  return _mm_or_si128(_mm_and_si128(keep, w), _mm_andnot_si128(keep, packed));
}
#endif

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

template <bool cavity>
void NormalizeWords(std::uint32_t* p, std::int64_t n) {
  std::int64_t i = 0;
#if defined(__SSE2__)
  const float* inverse = InverseLengths();
  for (; i + 4 <= n; i += 4) {
    __m128i w;
    std::memcpy(&w, p + i, sizeof w);
    w = NormalWords4<cavity>(w, inverse);
    std::memcpy(p + i, &w, sizeof w);
  }
#endif
  for (; i < n; ++i) p[i] = NormalWord(p[i], cavity);
}

}  // namespace

void ABitMap::Normalize() { NormalizeWords<false>(static_cast<std::uint32_t*>(pixels), NormalWords(*this)); }

void ABitMap::NormalizeCavityShade() { NormalizeWords<true>(static_cast<std::uint32_t*>(pixels), NormalWords(*this)); }

// --- Downsizing -------------------------------------------------------------

namespace {

// Takes pad columns (rows) off size, one from the leading pad then one from
// the trailing pad in turn, while the size is above the stored size and the
// target; a pad with nothing left leaves the rest to the other. Computed at
// once: the leading pad gives the odd one of an even share, and whatever the
// other pad cannot give.
void TrimPads(std::int32_t& size, std::int32_t stored, std::int32_t& lead, std::int32_t& trail, int target) {
  if (target < 1) return;
  const std::int64_t take = std::int64_t{size} - std::max<std::int64_t>(stored, target);
  if (take <= 0) return;
  const std::int64_t leadFree = std::max<std::int32_t>(lead, 0);
  const std::int64_t trailFree = std::max<std::int32_t>(trail, 0);
  const std::int64_t fromLead = std::min(leadFree, std::max((take + 1) / 2, take - trailFree));
  const std::int64_t fromTrail = std::min(trailFree, take - fromLead);
  lead = static_cast<std::int32_t>(lead - fromLead);
  trail = static_cast<std::int32_t>(trail - fromTrail);
  size = static_cast<std::int32_t>(size - fromLead - fromTrail);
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
