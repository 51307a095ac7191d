// Painting, masks and value scans of ABitMap: in-place fills, bitwise and
// additive masks, darkening, value replacement, the alpha byte, minimum depth
// scans and the depth threshold written into the material byte.
//
// The loops run over plain word pointers without calls or branches that
// depend on earlier pixels, so that the compiler can vectorise them.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "image/BitMap.h"
#include "image/BitMapBuffer.h"
#include "system/Hooks.h"

namespace {

// The stored samples of an image (bufferWidth x bufferHeight), or 0 when it
// has no buffer or its size is refused.
std::int64_t StoredSamples(const ABitMap& image) {
  const std::int64_t bytes = BitMapBuffer::ByteCount(image.bufferWidth, image.bufferHeight, image.depth);
  return image.pixels && bytes > 0 ? bytes / (image.depth >> 3) : 0;
}

bool Unpadded(const ABitMap& image) {
  return image.padLeft == 0 && image.padRight == 0 && image.padTop == 0 && image.padBottom == 0 &&
         image.bufferWidth == image.width && image.bufferHeight == image.height && image.width > 0 && image.height > 0;
}

// An unpadded 32-bit image with a buffer: what the operations addressed by
// coordinates need.
bool Unpadded32(const ABitMap& image) { return image.depth == 32 && Unpadded(image) && StoredSamples(image) > 0; }

std::uint32_t* Words(const ABitMap& image) { return static_cast<std::uint32_t*>(image.pixels); }

// A rectangle clipped to the image; empty when nothing is left.
struct Clip {
  int x = 0, y = 0, w = 0, h = 0;
  bool Empty() const { return w < 1 || h < 1; }
};

// Clips (x, y, w, h) to width x height. Sizes are compared against the room
// left (w > width - x), in 64 bits, so that no sum can overflow.
Clip ClipRect(const ABitMap& image, int x, int y, int w, int h) {
  std::int64_t cx = x, cy = y, cw = w, ch = h;
  if (cx < 0) {
    cw += cx;
    cx = 0;
  }
  if (cw < 1) return {};
  if (cy < 0) {
    ch += cy;
    cy = 0;
  }
  if (ch < 1) return {};
  if (cw > image.width - cx) cw = image.width - cx;
  if (ch > image.height - cy) ch = image.height - cy;
  if (cw < 1 || ch < 1) return {};
  return {static_cast<int>(cx), static_cast<int>(cy), static_cast<int>(cw), static_cast<int>(ch)};
}

// Applies op to every word of the clipped rectangle of an unpadded 32-bit
// image. Anything else is a consistency failure, unless check is false.
template <typename Op>
void ForRect(ABitMap& image, int x, int y, int w, int h, bool check, Op op) {
  if (!Unpadded32(image)) {
    if (check) Sys_BreakToDebugger();
    return;
  }
  const Clip c = ClipRect(image, x, y, w, h);
  if (c.Empty()) return;
  std::uint32_t* row = Words(image) + std::int64_t{c.y} * image.width + c.x;
  for (int r = 0; r < c.h; ++r, row += image.width) {
    for (int i = 0; i < c.w; ++i) row[i] = op(row[i]);
  }
}

// Applies op8, op16, op32 or op64 (the latter to word pairs) to every stored
// sample of an image of depth 8, 16, 32 or 64; other depths are left alone.
template <typename Op8, typename Op16, typename Op32, typename Op64>
void ForStoredByDepth(ABitMap& image, Op8 op8, Op16 op16, Op32 op32, Op64 op64) {
  const std::int64_t n = StoredSamples(image);
  if (n <= 0) return;
  switch (image.depth) {
    case 8: {
      auto* p = static_cast<std::uint8_t*>(image.pixels);
      for (std::int64_t i = 0; i < n; ++i) p[i] = op8(p[i]);
      break;
    }
    case 16: {
      auto* p = static_cast<std::uint16_t*>(image.pixels);
      for (std::int64_t i = 0; i < n; ++i) p[i] = op16(p[i]);
      break;
    }
    case 32: {
      std::uint32_t* p = Words(image);
      for (std::int64_t i = 0; i < n; ++i) p[i] = op32(p[i]);
      break;
    }
    case 64: {
      std::uint32_t* p = Words(image);
      for (std::int64_t i = 0; i < n; ++i) op64(p[2 * i], p[2 * i + 1]);
      break;
    }
    default:
      break;
  }
}

// AND (or OR) of the value's low bits into every sample. 8- and 16-bit
// samples are taken four or two to a word, with the value repeated across
// it: the same bits, a quarter or half of the steps.
template <typename Op>
void MaskByDepth(ABitMap& image, long long value, Op op) {
  const auto v = static_cast<std::uint64_t>(value);
  const std::int64_t n = StoredSamples(image);
  if (n > 0 && (image.depth == 8 || image.depth == 16)) {
    const std::int64_t bytes = n * (image.depth >> 3);
    const std::uint32_t pattern = image.depth == 8 ? static_cast<std::uint32_t>(v & 0xFF) * 0x01010101u
                                                   : static_cast<std::uint32_t>(v & 0xFFFF) * 0x00010001u;
    auto* p = static_cast<unsigned char*>(image.pixels);
    std::int64_t i = 0;
    for (; i + 4 <= bytes; i += 4) {
      std::uint32_t w;
      std::memcpy(&w, p + i, sizeof w);
      w = op(w, pattern);
      std::memcpy(p + i, &w, sizeof w);
    }
    // The last bytes: byte k of a word takes byte k of the pattern.
    for (int k = 0; i < bytes; ++i, ++k) p[i] = static_cast<unsigned char>(op(p[i], (pattern >> (8 * k)) & 0xFF));
    return;
  }
  const auto lo = static_cast<std::uint32_t>(v), hi = static_cast<std::uint32_t>(v >> 32);
  ForStoredByDepth(
      image, [](std::uint8_t p) { return p; }, [](std::uint16_t p) { return p; },
      [lo, op](std::uint32_t p) { return op(p, lo); },
      [lo, hi, op](std::uint32_t& first, std::uint32_t& second) {
        first = op(first, lo);
        second = op(second, hi);
      });
}

// The words of a 32-bit image with a buffer, or 0 for any other image (a
// consistency failure when it has a buffer of another depth).
std::int64_t StoredWords32(const ABitMap& image) {
  const std::int64_t n = StoredSamples(image);
  if (n > 0 && image.depth != 32) {
    Sys_BreakToDebugger();
    return 0;
  }
  return n;
}

std::int32_t Signed(std::uint32_t word) { return FixedMath::FromBits(word); }

// The 8-bit limit image of a minimum scan read along one row, as ReadValue8
// reads it: a stored row pointer and the logical columns it covers, or the
// pad value everywhere.
struct LimitRow {
  const std::uint8_t* row = nullptr;  // null: the whole row is pad
  std::int64_t first = 0, end = 0;    // logical columns [first, end) are stored
  std::int64_t padLeft = 0;
  std::uint8_t pad = 0;

  LimitRow(const ABitMap& limit, std::int64_t y) : padLeft(limit.padLeft), pad(limit.padValue & 0xFF) {
    if (y < limit.padTop || y >= std::int64_t{limit.height} - limit.padBottom) return;
    const std::int64_t by = y - limit.padTop;
    if (by < 0 || by >= limit.bufferHeight || limit.bufferWidth <= 0) return;
    row = static_cast<const std::uint8_t*>(limit.pixels) + by * limit.bufferWidth;
    first = limit.padLeft;  // x >= padLeft, so that bx = x - padLeft >= 0
    end = std::int64_t{limit.width} - limit.padRight;
    if (end > std::int64_t{limit.padLeft} + limit.bufferWidth) end = std::int64_t{limit.padLeft} + limit.bufferWidth;
  }
};

// The colour map of a minimum scan is usable on this image: 32-bit, this
// width, its stored rectangle inside this image. Reports a broken
// expectation; a missing buffer is not one.
bool ColorMapFits(const ABitMap& image, const ABitMap& colorMap) {
  if (colorMap.depth != 32 || colorMap.width != image.width || colorMap.padLeft < 0 || colorMap.padTop < 0 ||
      std::int64_t{colorMap.padLeft} + colorMap.bufferWidth > image.width ||
      std::int64_t{colorMap.padTop} + colorMap.bufferHeight > image.height) {
    Sys_BreakToDebugger();
    return false;
  }
  return true;
}

// The depth image of a minimum scan: unpadded and 32-bit (reported when not),
// with a buffer.
bool DepthImageReady(const ABitMap& image) {
  if (!Unpadded(image) || image.depth != 32) {
    Sys_BreakToDebugger();
    return false;
  }
  return StoredSamples(image) > 0;
}

constexpr std::uint32_t kColourBits = 0x00FFFFFFu;

}  // namespace

// --- Rectangle operations ---------------------------------------------------

void ABitMap::Paint(unsigned long value, int x, int y, int w, int h) {
  const std::uint32_t v = static_cast<std::uint32_t>(value);
  ForRect(*this, x, y, w, h, true, [v](std::uint32_t) { return v; });
}

void ABitMap::Mask_Add(unsigned long value, int x, int y, int w, int h) {
  const std::uint32_t v = static_cast<std::uint32_t>(value);
  ForRect(*this, x, y, w, h, false, [v](std::uint32_t p) { return p + v; });
}

void ABitMap::Darken(int x, int y, int w, int h) {
  ForRect(*this, x, y, w, h, true, [](std::uint32_t p) { return (p >> 1) & 0x7F7F7Fu; });
}

void ABitMap::DarkenQtr(int x, int y, int w, int h) {
  ForRect(*this, x, y, w, h, true, [](std::uint32_t p) { return p - ((p >> 2) & 0x3F3F3Fu); });
}

void ABitMap::DarkenAndAdd(unsigned long add, int x, int y, int w, int h, unsigned long skip) {
  const std::uint32_t a = static_cast<std::uint32_t>(add);
  const std::uint32_t s = static_cast<std::uint32_t>(skip);
  ForRect(*this, x, y, w, h, true, [a, s](std::uint32_t p) { return p == s ? p : p - ((p >> 2) & 0x3F3F3Fu) + a; });
}

void ABitMap::Switch(unsigned long from, unsigned long to, int x, int y, int w, int h) {
  const std::uint32_t f = static_cast<std::uint32_t>(from);
  const std::uint32_t t = static_cast<std::uint32_t>(to);
  if (w == 0) w = width;
  if (h == 0) h = height;
  ForRect(*this, x, y, w, h, true, [f, t](std::uint32_t p) { return p == f ? t : p; });
}

// --- Whole-image operations -------------------------------------------------

void ABitMap::Paint(long long value) {
  const auto v = static_cast<std::uint64_t>(value);
  const std::int64_t n = StoredSamples(*this);
  if (n <= 0) return;
  if (depth == 8) {
    std::memset(pixels, static_cast<int>(v & 0xFF), static_cast<std::size_t>(n));
    return;
  }
  const auto lo = static_cast<std::uint32_t>(v), hi = static_cast<std::uint32_t>(v >> 32);
  ForStoredByDepth(
      *this, [](std::uint8_t p) { return p; }, [v](std::uint16_t) { return static_cast<std::uint16_t>(v); },
      [lo](std::uint32_t) { return lo; },
      [lo, hi](std::uint32_t& first, std::uint32_t& second) {
        first = lo;
        second = hi;
      });
}

void ABitMap::Paint(const FPoint3D& value) {
  const std::int64_t n = StoredSamples(*this);
  if (n <= 0) return;
  if ((depth >> 3) != 12) {
    Sys_BreakToDebugger();
    return;
  }
  const float x = value.x, y = value.y, z = value.z;
  auto* p = static_cast<float*>(pixels);
  for (std::int64_t i = 0; i < n; ++i) {
    p[3 * i] = x;
    p[3 * i + 1] = y;
    p[3 * i + 2] = z;
  }
}

void ABitMap::Mask_And(long long value) {
  MaskByDepth(*this, value, [](std::uint32_t p, std::uint32_t v) { return p & v; });
}

void ABitMap::Mask_Or(long long value) {
  if (depth == 0) Sys_BreakToDebugger();
  MaskByDepth(*this, value, [](std::uint32_t p, std::uint32_t v) { return p | v; });
}

void ABitMap::Mask_Add(unsigned long value) {
  const std::int64_t n = StoredWords32(*this);
  const std::uint32_t v = static_cast<std::uint32_t>(value);
  std::uint32_t* p = Words(*this);
  for (std::int64_t i = 0; i < n; ++i) p[i] += v;
}

void ABitMap::Darken() {
  const std::int64_t n = StoredWords32(*this);
  std::uint32_t* p = Words(*this);
  for (std::int64_t i = 0; i < n; ++i) p[i] = (p[i] >> 1) & 0x7F7F7Fu;
}

void ABitMap::InvertAlphaRGBA() {
  if (depth != 32) return;
  const std::int64_t n = StoredSamples(*this);
  std::uint32_t* p = Words(*this);
  // 255 - m is m with its eight bits flipped.
  for (std::int64_t i = 0; i < n; ++i) p[i] ^= 0xFFu;
}

long ABitMap::MinValue32(long start) {
  const std::int64_t n = StoredWords32(*this);
  const std::uint32_t* p = Words(*this);
  std::int32_t m = static_cast<std::int32_t>(start);
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int32_t z = Signed(p[i]);
    m = z < m ? z : m;
  }
  return m;
}

// --- Minimum depth scans ----------------------------------------------------

long ABitMap::FullMinValue32ColorMap(long start, ABitMap& colorMap, ABitMap* limit, unsigned char threshold) {
  const std::int32_t initial = static_cast<std::int32_t>(start);
  if (!DepthImageReady(*this) || StoredSamples(colorMap) <= 0 || !ColorMapFits(*this, colorMap)) return initial;
  if (limit && (limit->depth != 8 || (limit->bufferWidth > 0 && limit->bufferHeight > 0 && !limit->pixels))) {
    Sys_BreakToDebugger();
    return initial;
  }
  std::int32_t m = initial;
  const std::uint32_t* depths = Words(*this);
  const std::uint32_t* colours = Words(colorMap);
  const int columns = colorMap.bufferWidth;
  for (int r = 0; r < colorMap.bufferHeight; ++r) {
    const std::uint32_t* z = depths + (std::int64_t{colorMap.padTop} + r) * width + colorMap.padLeft;
    const std::uint32_t* cm = colours + std::int64_t{r} * columns;
    if (!limit) {
      for (int c = 0; c < columns; ++c) {
        const std::int32_t v = Signed(z[c]);
        m = (cm[c] >> 24) != 0 && v < m ? v : m;
      }
      continue;
    }
    // The row in three runs: limit pad, limit buffer, limit pad again.
    const LimitRow lr(*limit, r);
    const std::int64_t x0 = colorMap.padLeft;
    auto column = [&](std::int64_t x, std::int64_t low) {
      return static_cast<int>(std::clamp<std::int64_t>(x - x0, low, columns));
    };
    const int first = lr.row ? column(lr.first, 0) : columns;
    const int end = lr.row ? column(lr.end, first) : columns;
    const bool padCounts = lr.pad >= threshold;
    auto run = [&](int from, int to) {
      if (!padCounts) return;
      for (int c = from; c < to; ++c) {
        const std::int32_t v = Signed(z[c]);
        m = (cm[c] >> 24) != 0 && v < m ? v : m;
      }
    };
    run(0, first);
    if (first < end) {
      const std::uint8_t* stored = lr.row + (x0 + first - lr.padLeft);  // the limit at column first
      for (int c = first; c < end; ++c) {
        const std::int32_t v = Signed(z[c]);
        m = (cm[c] >> 24) != 0 && stored[c - first] >= threshold && v < m ? v : m;
      }
    }
    run(end, columns);
  }
  return m;
}

long ABitMap::FullMinValue32ColorMapDiffers(long start, ABitMap& colorMap, ABitMap& reference) {
  const std::int32_t initial = static_cast<std::int32_t>(start);
  if (!DepthImageReady(*this) || StoredSamples(colorMap) <= 0 || !ColorMapFits(*this, colorMap)) return initial;
  if (reference.depth != 32 || reference.width != width || reference.height != height || !Unpadded(reference)) {
    Sys_BreakToDebugger();
    return initial;
  }
  if (StoredSamples(reference) <= 0) return initial;
  std::int32_t m = initial;
  const int columns = colorMap.bufferWidth;
  for (int r = 0; r < colorMap.bufferHeight; ++r) {
    const std::int64_t at = (std::int64_t{colorMap.padTop} + r) * width + colorMap.padLeft;
    const std::uint32_t* z = Words(*this) + at;
    const std::uint32_t* ref = Words(reference) + at;
    const std::uint32_t* cm = Words(colorMap) + std::int64_t{r} * columns;
    for (int c = 0; c < columns; ++c) {
      const std::int32_t v = Signed(z[c]);
      const bool counts = (cm[c] >> 24) != 0 && ((cm[c] ^ ref[c]) & kColourBits) != 0;
      m = counts && v < m ? v : m;
    }
  }
  return m;
}

// --- Depth threshold into the material byte ---------------------------------

bool ABitMap::WriteAlphaToMaterial(ABitMap& zData, long threshold) {
  if ((depth >> 3) < 4) return false;
  if (width != zData.width || height != zData.height || depth != 32 || zData.depth != 32) {
    Sys_BreakToDebugger();
    return false;
  }
  if (padTop != zData.padTop || padBottom != zData.padBottom || padLeft != zData.padLeft ||
      padRight != zData.padRight || bufferWidth != zData.bufferWidth || bufferHeight != zData.bufferHeight) {
    return false;
  }
  const std::int64_t n = StoredSamples(*this);
  if (n <= 0 || StoredSamples(zData) != n) return false;
  const std::int32_t t = static_cast<std::int32_t>(threshold);
  std::uint32_t* p = Words(*this);
  const std::uint32_t* z = Words(zData);
  // Byte 0 of a little-endian word is its bits 0-7. zData may be this image:
  // each word is read before it is written.
  for (std::int64_t i = 0; i < n; ++i) p[i] = (p[i] & ~0xFFu) | (Signed(z[i]) < t ? 0xFFu : 0u);
  return true;
}
