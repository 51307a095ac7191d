// Fuzz target: the image operations of image/BitMap.h on images of the
// library's own allocation. The input gives three images (Allocate or
// AllocateCropped: depth, size, stored rectangle and pads, pad value and
// pixels), then a sequence of operations on them (see Step) with
// rectangles, points, positions, percentages and values from the bytes:
// blits, blends, paints, masks, scans, comparisons, samplers, normals,
// downsizing, cropping, the half-size copies and the copies from a host
// bitmap record. Besides no access outside a buffer (the sanitizers), it
// checks after every step that a buffer holds what the shape says; per
// operation, that what must not change does not (other images, pads,
// pixels outside a rectangle, bytes an operation does not write), and that
// results lie in their range.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "geometry/Point.h"
#include "geometry/Rect.h"
#include "image/BitMap.h"
#include "image/BitMapBuffer.h"
#include "image/HostBitMap.h"

namespace {

using Fuzz::ByteSource;

constexpr int kImages = 3;

std::int64_t StoredBytes(const ABitMap& m) {
  return m.pixels ? BitMapBuffer::ByteCount(m.bufferWidth, m.bufferHeight, m.depth) : 0;
}

// The record and its stored bytes.
struct Snap {
  ABitMap shape;
  std::string bytes;
};

Snap Take(const ABitMap& m) {
  Snap s{m, std::string()};
  const std::int64_t n = StoredBytes(m);
  if (n > 0) s.bytes.assign(static_cast<const char*>(m.pixels), static_cast<std::size_t>(n));
  return s;
}

bool SameShape(const ABitMap& a, const ABitMap& b) {
  return a.width == b.width && a.height == b.height && a.depth == b.depth && a.bufferWidth == b.bufferWidth &&
         a.bufferHeight == b.bufferHeight && a.padLeft == b.padLeft && a.padRight == b.padRight &&
         a.padTop == b.padTop && a.padBottom == b.padBottom && a.padValue == b.padValue && a.pixels == b.pixels;
}

void CheckUnchanged(const ABitMap& m, const Snap& before, const char* what) {
  FUZZ_CHECK(SameShape(m, before.shape), std::string(what) + ": shape");
  FUZZ_CHECK(Take(m).bytes == before.bytes, std::string(what) + ": pixels");
}

bool AddsUp(const ABitMap& m) {
  return std::int64_t{m.padLeft} + m.bufferWidth + m.padRight == m.width &&
         std::int64_t{m.padTop} + m.bufferHeight + m.padBottom == m.height;
}
bool Unpadded(const ABitMap& m) {
  return !m.padLeft && !m.padRight && !m.padTop && !m.padBottom && m.bufferWidth == m.width &&
         m.bufferHeight == m.height;
}
// An unpadded image with a buffer of this depth: what the coordinate-based
// operations act on.
bool Plain(const ABitMap& m, int depth) { return m.pixels && m.depth == depth && Unpadded(m) && StoredBytes(m) > 0; }

std::uint32_t Word(const ABitMap& m, std::int64_t i) {
  std::uint32_t w;
  std::memcpy(&w, static_cast<const char*>(m.pixels) + i * 4, 4);
  return w;
}
std::uint32_t SnapWord(const Snap& s, std::int64_t i) {
  std::uint32_t w;
  std::memcpy(&w, s.bytes.data() + i * 4, 4);
  return w;
}

// Every image with a buffer holds an owned buffer of at least the bytes its
// shape stores (an in-place crop may leave a buffer and nothing stored).
void CheckBuffer(const ABitMap& m, const char* after) {
  if (!m.pixels) return;
  FUZZ_CHECK(BitMapBuffer::Owns(m.pixels), std::string(after) + ": the buffer is the image's own");
  FUZZ_CHECK(StoredBytes(m) <= BitMapBuffer::Capacity(m.pixels),
             std::string(after) + ": the shape fits its buffer: " + std::to_string(m.bufferWidth) + " x " +
                 std::to_string(m.bufferHeight) + " at " + std::to_string(m.depth) + " bits, " +
                 std::to_string(BitMapBuffer::Capacity(m.pixels)) + " bytes");
}

int Depth(ByteSource& in) {
  static const int depths[] = {32, 32, 8, 16, 64, 96, 24, 0};
  return depths[in.Range(0, 7)];
}

void Fill(ABitMap& m, ByteSource& in) {
  const std::int64_t n = StoredBytes(m);
  if (n <= 0) return;
  // A seed and a share of zero bytes, so that alpha, transparency and
  // equal pixels all come up.
  std::uint32_t state = in.U32() | 1u;
  const int zeros = in.Range(0, 3);
  auto* p = static_cast<unsigned char*>(m.pixels);
  for (std::int64_t i = 0; i < n; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    p[i] = (state >> 8) % 4 < static_cast<std::uint32_t>(zeros) ? 0 : static_cast<unsigned char>(state);
  }
}

void MakeImage(ABitMap& m, ByteSource& in) {
  const int depth = Depth(in);
  if (in.Bool()) {
    m.Allocate(in.Range(0, 20), in.Range(0, 20), depth);
  } else {
    const int width = in.Range(0, 20);
    const int height = in.Range(0, 20);
    const int top = in.Range(-3, 23);
    const int left = in.Range(-3, 23);
    const int bottom = in.Range(-3, 23);
    const int right = in.Range(-3, 23);
    m.AllocateCropped(width, height, top, left, bottom, right, depth);
  }
  m.padValue = in.U32();
  Fill(m, in);
}

ARect TakeRect(ByteSource& in) {
  ARect r;
  if (in.Range(0, 3) == 0) {
    const long l = in.S32(), t = in.S32(), rr = in.S32();
    r.Set(l, t, rr, static_cast<long>(in.S32()));
  } else {
    const int l = in.Range(-6, 26), t = in.Range(-6, 26), w = in.Range(-2, 26);
    const int h = in.Range(-2, 26);
    r.Set(l, t, l + w, t + h);
  }
  return r;
}

APoint TakePoint(ByteSource& in) {
  if (in.Range(0, 3) == 0) {
    const long x = in.S32();
    return APoint(x, static_cast<long>(in.S32()));
  }
  const int x = in.Range(-24, 24);
  return APoint(x, in.Range(-24, 24));
}

int Coordinate(ByteSource& in) {
  static const int extremes[] = {INT32_MIN, INT32_MAX, INT32_MIN + 1, INT32_MAX - 1, -65536, 65536};
  return in.Range(0, 7) == 0 ? extremes[in.Range(0, 5)] : in.Range(-24, 24);
}

long Position(ByteSource& in) {
  switch (in.Range(0, 3)) {
    case 0:
      return in.S32();
    case 1:
      return static_cast<long>(in.Range(-40, 40)) * 65536 / 2 + in.Range(-3, 3);
    default:
      return static_cast<long>(in.Range(-20, 40)) * 65536 + in.U16();
  }
}

// The part of [from, from + size) inside [0, limit), in 64 bits.
struct Span {
  std::int64_t begin, end;
};
Span Clip(std::int64_t from, std::int64_t size, std::int64_t limit) {
  return Span{std::max<std::int64_t>(from, 0), std::min<std::int64_t>(from + size, limit)};
}

// The rectangle operations of 32-bit unpadded images change only the
// pixels inside their clipped rectangle (and none of an image they refuse).
void CheckOutsideUnchanged(const ABitMap& m, const Snap& before, std::int64_t x, std::int64_t y, std::int64_t w,
                           std::int64_t h, const char* what) {
  FUZZ_CHECK(SameShape(m, before.shape), std::string(what) + ": shape");
  if (!Plain(before.shape, 32)) {
    CheckUnchanged(m, before, what);
    return;
  }
  const Span xs = Clip(x, w, m.width), ys = Clip(y, h, m.height);
  for (std::int64_t r = 0; r < m.height; ++r) {
    for (std::int64_t c = 0; c < m.width; ++c) {
      const bool inside = c >= xs.begin && c < xs.end && r >= ys.begin && r < ys.end;
      if (!inside)
        FUZZ_CHECK(Word(m, r * m.width + c) == SnapWord(before, r * m.width + c),
                   std::string(what) + ": a pixel outside the rectangle");
    }
  }
}

void RectOps(ByteSource& in, ABitMap& m) {
  const Snap before = Take(m);
  const int x = Coordinate(in), y = Coordinate(in), w = Coordinate(in), h = Coordinate(in);
  const std::uint32_t value = in.U32();
  switch (in.Range(0, 5)) {
    case 0: {
      m.Paint(value, x, y, w, h);
      CheckOutsideUnchanged(m, before, x, y, w, h, "Paint of a rectangle");
      if (Plain(before.shape, 32)) {
        const Span xs = Clip(x, w, m.width), ys = Clip(y, h, m.height);
        for (std::int64_t r = ys.begin; r < ys.end; ++r)
          for (std::int64_t c = xs.begin; c < xs.end; ++c)
            FUZZ_CHECK(Word(m, r * m.width + c) == value, "Paint of a rectangle: the value");
      }
      break;
    }
    case 1:
      m.Mask_Add(value, x, y, w, h);
      CheckOutsideUnchanged(m, before, x, y, w, h, "Mask_Add of a rectangle");
      break;
    case 2:
      m.Darken(x, y, w, h);
      CheckOutsideUnchanged(m, before, x, y, w, h, "Darken of a rectangle");
      break;
    case 3:
      m.DarkenQtr(x, y, w, h);
      CheckOutsideUnchanged(m, before, x, y, w, h, "DarkenQtr");
      break;
    case 4:
      m.DarkenAndAdd(value, x, y, w, h, in.U32());
      CheckOutsideUnchanged(m, before, x, y, w, h, "DarkenAndAdd");
      break;
    default: {
      const std::uint32_t to = in.U32();
      m.Switch(value, to, x, y, w, h);
      CheckOutsideUnchanged(m, before, x, y, w ? w : m.width, h ? h : m.height, "Switch");
      if (Plain(before.shape, 32)) {
        for (std::int64_t i = 0; i < std::int64_t{m.width} * m.height; ++i)
          FUZZ_CHECK(Word(m, i) == SnapWord(before, i) || (SnapWord(before, i) == value && Word(m, i) == to),
                     "Switch changes only pixels of the value");
      }
      break;
    }
  }
}

void WholeOps(ByteSource& in, ABitMap& m) {
  const Snap before = Take(m);
  const long long value = static_cast<long long>(in.U32()) | static_cast<long long>(in.U32()) << 32;
  switch (in.Range(0, 8)) {
    case 0:
      m.Paint(value);
      break;
    case 1: {
      const float x = in.FloatBits(), y = in.FloatBits();
      m.Paint(FPoint3D(x, y, in.FloatBits()));
      break;
    }
    case 2:
      m.Mask_And(value);
      break;
    case 3:
      m.Mask_Or(value);
      break;
    case 4:
      m.Mask_Add(static_cast<unsigned long>(value));
      break;
    case 5:
      m.Darken();
      break;
    case 6:
      m.InvertAlphaRGBA();
      m.InvertAlphaRGBA();
      CheckUnchanged(m, before, "InvertAlphaRGBA twice");
      break;
    case 7: {
      const long start = in.S32();
      FUZZ_CHECK(m.MinValue32(start) <= start, "MinValue32 above its start");
      CheckUnchanged(m, before, "MinValue32");
      break;
    }
    default:
      if (in.Bool()) {
        m.ClearBuffer();
      } else {
        m.PaintZero();
      }
      FUZZ_CHECK(Take(m).bytes == std::string(before.bytes.size(), '\0'), "cleared pixels");
      break;
  }
  FUZZ_CHECK(SameShape(m, before.shape), "a whole-image operation keeps the shape");
}

// Whole-image copies: the placed pixels are the source's, the others stay.
void Blits(ByteSource& in, ABitMap& a, ABitMap& b) {
  const Snap sa = Take(a), sb = Take(b);
  const bool separate = &a != &b;
  switch (in.Range(0, 6)) {
    case 0: {
      const int x = Coordinate(in), y = Coordinate(in);
      a.BltTo(b, x, y);
      FUZZ_CHECK(SameShape(b, sb.shape), "BltTo: target shape");
      if (separate) CheckUnchanged(a, sa, "BltTo: source");
      if (separate && Plain(sa.shape, 32) && Plain(sb.shape, 32)) {
        for (std::int64_t r = 0; r < b.height; ++r) {
          for (std::int64_t c = 0; c < b.width; ++c) {
            const std::int64_t sx = c - x, sy = r - y;
            const bool placed = sx >= 0 && sx < a.width && sy >= 0 && sy < a.height;
            const std::uint32_t want = placed ? SnapWord(sa, sy * a.width + sx) : SnapWord(sb, r * b.width + c);
            FUZZ_CHECK(Word(b, r * b.width + c) == want, "BltTo: a target pixel");
          }
        }
      }
      break;
    }
    case 1: {
      const ARect rect = TakeRect(in);
      const APoint point = TakePoint(in);
      a.BltTo(b, &rect, &point);
      FUZZ_CHECK(SameShape(b, sb.shape), "BltTo a rectangle: target shape");
      if (separate) CheckUnchanged(a, sa, "BltTo a rectangle: source");
      // A changed pixel is the source pixel at the same offset from the
      // rectangle's corner as from the point.
      if (separate && Plain(sa.shape, 32) && Plain(sb.shape, 32)) {
        for (std::int64_t i = 0; i < std::int64_t{b.width} * b.height; ++i) {
          if (Word(b, i) == SnapWord(sb, i)) continue;
          const std::int64_t sx = i % b.width - point.x.ToInt() + rect.left.ToInt();
          const std::int64_t sy = i / b.width - point.y.ToInt() + rect.top.ToInt();
          FUZZ_CHECK(sx >= 0 && sx < a.width && sy >= 0 && sy < a.height &&
                         Word(b, i) == SnapWord(sa, sy * a.width + sx),
                     "BltTo a rectangle: a changed pixel is its source pixel");
        }
      }
      break;
    }
    case 2: {
      const int x = Coordinate(in), y = Coordinate(in);
      a.BltTransparentTo(b, x, y, in.S32());
      FUZZ_CHECK(SameShape(b, sb.shape), "BltTransparentTo: target shape");
      if (separate) CheckUnchanged(a, sa, "BltTransparentTo: source");
      if (Plain(sb.shape, 32) && separate) {
        for (std::int64_t i = 0; i < std::int64_t{b.width} * b.height; ++i) {
          const std::int64_t sx = i % b.width - x, sy = i / b.width - y;
          if (sx < 0 || sy < 0 || sx >= a.width || sy >= a.height)
            FUZZ_CHECK(Word(b, i) == SnapWord(sb, i), "BltTransparentTo: a pixel outside the placed image");
        }
      }
      break;
    }
    default: {
      const ARect rect = TakeRect(in);
      const APoint point = TakePoint(in);
      const int form = in.Range(0, 2);
      if (form == 0) a.BltToAutoOpacity(b);
      if (form == 1) a.BltToAutoOpacity(b, &rect, &point);
      if (form == 2) a.BltToAutoOpacity_FlipV(b, &rect, &point);
      FUZZ_CHECK(SameShape(b, sb.shape), "BltToAutoOpacity: target shape");
      if (separate) CheckUnchanged(a, sa, "BltToAutoOpacity: source");
      // The blend moves red, green and blue; byte 0 of the target stays.
      if (separate && sb.shape.depth == 32) {
        const std::string after = Take(b).bytes;
        for (std::size_t i = 0; i < after.size(); i += 4)
          FUZZ_CHECK(after[i] == sb.bytes[i], "BltToAutoOpacity: byte 0 of the target");
      }
      break;
    }
  }
}

void Compositing(ByteSource& in, ABitMap& a, ABitMap& b) {
  const Snap sa = Take(a), sb = Take(b);
  const bool separate = &a != &b;
  switch (in.Range(0, 7)) {
    case 0:
    case 1:
      in.Bool() ? a.BlendQtrIntensiy(b) : a.Blend3QtrIntensiy(b);
      FUZZ_CHECK(SameShape(a, sa.shape), "blend: shape");
      if (separate) CheckUnchanged(b, sb, "blend: the other image");
      break;
    case 2:
      a.FlipVert();
      a.FlipVert();
      CheckUnchanged(a, sa, "FlipVert twice");
      break;
    case 3: {
      // The logical image reads the same before and after: what goes lay
      // outside it.
      std::vector<std::uint32_t> reads;
      const bool readable = (a.depth == 8 || a.depth == 32) && AddsUp(a) && a.width <= 64 && a.height <= 64;
      for (int y = 0; readable && y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) reads.push_back(a.depth == 8 ? a.ReadValue8(x, y) : a.ReadValue32(x, y));
      a.CropOversized();
      FUZZ_CHECK(a.width == sa.shape.width && a.height == sa.shape.height, "CropOversized: size");
      FUZZ_CHECK(a.padLeft >= 0 && a.padTop >= 0 && a.padRight >= 0 && a.padBottom >= 0,
                 "CropOversized: no negative pad");
      std::size_t k = 0;
      for (int y = 0; readable && y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
          FUZZ_CHECK((a.depth == 8 ? a.ReadValue8(x, y) : a.ReadValue32(x, y)) == reads[k++],
                     "CropOversized: a logical pixel");
      break;
    }
    case 4: {
      const int left = a.GetLeftCropRGBA(), right = a.GetRightCropRGBA();
      const bool readsIt = a.depth == 32 && a.pixels;
      FUZZ_CHECK(left >= 0 && left <= (readsIt ? a.bufferWidth : 0), "GetLeftCropRGBA range");
      FUZZ_CHECK(right >= 0 && right <= (readsIt ? std::max(a.bufferWidth - 1, 0) : 0), "GetRightCropRGBA range");
      CheckUnchanged(a, sa, "crop scans");
      break;
    }
    case 5: {
      static const float percents[] = {0.0f, 10.0f, 50.0f, 100.0f, 200.0f, -5.0f, 1e30f, -1e30f};
      const float percent = in.Bool() ? percents[in.Range(0, 7)] : in.FloatBits();
      a.CropRGBASides(percent);
      FUZZ_CHECK(a.width <= sa.shape.width || sa.shape.width < 0, "CropRGBASides widens");
      FUZZ_CHECK(!AddsUp(sa.shape) || AddsUp(a), "CropRGBASides: the layout adds up");
      break;
    }
    case 6: {
      const int result = a.CreateHalfSizeBitMap(b);
      if (result == 0) {
        FUZZ_CHECK(b.width == sa.shape.width / 2 && b.height == sa.shape.height / 2 && Plain(b, 32),
                   "CreateHalfSizeBitMap: the half-size image");
        if (separate) CheckUnchanged(a, sa, "CreateHalfSizeBitMap: source");
      } else if (!sa.shape.pixels) {
        CheckUnchanged(b, sb, "CreateHalfSizeBitMap: a refused source leaves the target");
      }
      break;
    }
    default: {
      const ARect from = TakeRect(in), to = TakeRect(in);
      ABitMap_BltRGBAHalfSizentialisedQubic(&a, &b, &from, &to);
      FUZZ_CHECK(SameShape(b, sb.shape), "half-size filter: target shape");
      if (separate) CheckUnchanged(a, sa, "half-size filter: source");
      break;
    }
  }
}

void Scans(ByteSource& in, ABitMap& a, ABitMap& b, ABitMap& c) {
  const Snap sa = Take(a), sb = Take(b), sc = Take(c);
  const long start = in.S32();
  const long threshold = in.S32();
  switch (in.Range(0, 2)) {
    case 0: {
      const long got = a.FullMinValue32ColorMap(start, b, in.Bool() ? &c : nullptr, in.U8());
      FUZZ_CHECK(got <= start, "FullMinValue32ColorMap above its start");
      break;
    }
    case 1:
      FUZZ_CHECK(a.FullMinValue32ColorMapDiffers(start, b, c) <= start, "FullMinValue32ColorMapDiffers above start");
      break;
    default: {
      const bool done = a.WriteAlphaToMaterial(b, threshold);
      if (&a != &b) CheckUnchanged(b, sb, "WriteAlphaToMaterial: the depths");
      FUZZ_CHECK(SameShape(a, sa.shape), "WriteAlphaToMaterial: shape");
      if (!done) {
        CheckUnchanged(a, sa, "a refused WriteAlphaToMaterial");
        return;
      }
      const std::string after = Take(a).bytes;
      const std::size_t pixel = static_cast<std::size_t>(a.depth / 8);
      for (std::size_t i = 0; i < after.size(); ++i) {
        if (i % pixel == 0)
          FUZZ_CHECK(after[i] == 0 || after[i] == '\xFF', "WriteAlphaToMaterial: byte 0 is 0 or 255");
        else if (&a != &b)
          FUZZ_CHECK(after[i] == sa.bytes[i], "WriteAlphaToMaterial: other bytes");
      }
      return;
    }
  }
  CheckUnchanged(a, sa, "scan");
  CheckUnchanged(b, sb, "scan: colour map");
  CheckUnchanged(c, sc, "scan: limit");
}

void Comparisons(ByteSource& in, ABitMap& a, ABitMap& b) {
  const Snap sa = Take(a), sb = Take(b);
  switch (in.Range(0, 4)) {
    case 0: {
      const bool colourOnly = in.Bool();
      FUZZ_CHECK(a.IsEqual(b, colourOnly) == b.IsEqual(a, colourOnly), "IsEqual is symmetric");
      if (a.pixels && AddsUp(a)) FUZZ_CHECK(a.IsEqual(a, colourOnly) || (colourOnly && a.depth != 8 && a.depth != 32),
                                            "an image equals itself");
      break;
    }
    case 1: {
      const bool skip = in.Bool(), byColour = in.Bool();
      const int share = a.IsEqualToFullSize(b, skip, byColour);
      FUZZ_CHECK(share >= 0 && share <= 100, "IsEqualToFullSize: a percentage, " + std::to_string(share));
      // An 8-bit image against itself written out unpadded: all match.
      if (a.depth == 8 && a.pixels && AddsUp(a) && a.padLeft >= 0 && a.padTop >= 0 && a.padRight >= 0 &&
          a.padBottom >= 0 && a.width >= 1 && a.height >= 1) {
        ABitMap full{};
        if (full.Allocate(a.width, a.height, 8)) {
          auto* p = static_cast<unsigned char*>(full.pixels);
          for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) p[y * a.width + x] = a.ReadValue8(x, y);
          const int all = a.IsEqualToFullSize(full, false, false);
          FUZZ_CHECK(all == 100, "an 8-bit image against its full copy: " + std::to_string(all) + ", " +
                                     std::to_string(a.width) + " x " + std::to_string(a.height) + ", stored " +
                                     std::to_string(a.bufferWidth) + " x " + std::to_string(a.bufferHeight) +
                                     " after " + std::to_string(a.padLeft) + ", " + std::to_string(a.padTop));
        }
        full.FreeAndClear();
      }
      break;
    }
    case 2:
      (void)a.Compare(b);
      break;
    case 3:
      (void)a.FullChanged(b);
      break;
    default:
      (void)a.HasAlphaWithColors(b);
      break;
  }
  CheckUnchanged(a, sa, "comparison");
  CheckUnchanged(b, sb, "comparison: the other image");
}

void Samplers(ByteSource& in, ABitMap& m) {
  const Snap before = Take(m);
  const long x = Position(in), y = Position(in);
  switch (in.Range(0, 7)) {
    case 0:
      (void)m.InterpolateZData_Safe(x, y);
      break;
    case 1: {
      const long v = m.InterpolateZData_FromAlpha8_Wrap(x, y);
      FUZZ_CHECK(v >= -2 && v <= 255 * 256, "8-bit sample range: " + std::to_string(v));
      break;
    }
    case 2: {
      const long v = m.InterpolateZData_FromAlpha16_Wrap(x, y);
      FUZZ_CHECK(v >= -2 && v <= 65535, "16-bit sample range: " + std::to_string(v));
      break;
    }
    case 3: {
      const long v = m.InterpolateZData_9Samples_FromAlpha8_Wrap(x, y);
      FUZZ_CHECK(v >= -2 && v <= 255 * 256, "9-sample 8-bit range: " + std::to_string(v));
      break;
    }
    case 4: {
      const long v = m.InterpolateZData_9Samples_FromAlpha16_Wrap(x, y);
      FUZZ_CHECK(v >= -2 && v <= 65535, "9-sample 16-bit range: " + std::to_string(v));
      break;
    }
    case 5: {
      const APoint3D p = m.InterpolateAPoint3D_FromMRGB_Wrap(x, y);
      for (std::int32_t c : {p.x.raw, p.y.raw, p.z.raw})
        FUZZ_CHECK(c >= -2 && c < 65536, "MRGB sample range: " + std::to_string(c));
      break;
    }
    case 6: {
      const APoint3D p = m.InterpolateAPoint3D_FromMRGB64_Wrap(x, y);
      for (std::int32_t c : {p.x.raw, p.y.raw, p.z.raw}) FUZZ_CHECK(c >= 0 && c <= 65535, "MRGB64 read range");
      break;
    }
    default: {
      const APoint3D p = m.InterpolateNormal_FromMRGB64_Wrap(x, y);
      for (std::int32_t c : {p.x.raw, p.y.raw, p.z.raw})
        FUZZ_CHECK(c >= -65536 - 4 && c < 65536, "normal sample range: " + std::to_string(c));
      break;
    }
  }
  CheckUnchanged(m, before, "a sampler");
}

void Normals(ByteSource& in, ABitMap& m) {
  const Snap before = Take(m);
  const bool cavity = in.Bool();
  cavity ? m.NormalizeCavityShade() : m.Normalize();
  FUZZ_CHECK(SameShape(m, before.shape), "Normalize: shape");
  if (m.depth != 32) {
    CheckUnchanged(m, before, "Normalize of another depth");
    return;
  }
  for (std::int64_t i = 0; i < static_cast<std::int64_t>(before.bytes.size() / 4); ++i) {
    const std::uint32_t old = SnapWord(before, i), now = Word(m, i);
    FUZZ_CHECK((old >> 24) == (now >> 24), "Normalize keeps bits 24-31");
    if ((old & 0xFFFFFF) == 0 || (cavity && (old >> 24) == 0)) FUZZ_CHECK(old == now, "Normalize leaves this pixel");
  }
}

void Downsize(ByteSource& in, ABitMap& m) {
  const Snap before = Take(m);
  const bool wide = in.Bool();
  const int size = in.Range(0, 3) == 0 ? Coordinate(in) : in.Range(0, 22);
  wide ? m.DownsizeWidth(size) : m.DownsizeHeight(size);
  const ABitMap& old = before.shape;
  FUZZ_CHECK(m.depth == old.depth && m.padValue == old.padValue && m.pixels == old.pixels, "Downsize: the record");
  FUZZ_CHECK(!AddsUp(old) || AddsUp(m), "Downsize: the layout adds up");
  if (wide) {
    FUZZ_CHECK(m.height == old.height && m.bufferHeight == old.bufferHeight && m.padTop == old.padTop &&
                   m.padBottom == old.padBottom,
               "DownsizeWidth: the rows");
    FUZZ_CHECK(m.width <= old.width && m.width >= std::min(old.width, std::max(size, 1)) &&
                   m.padLeft <= std::max(old.padLeft, 0) && m.padRight <= std::max(old.padRight, 0),
               "DownsizeWidth: the columns");
  } else {
    FUZZ_CHECK(m.width == old.width && m.bufferWidth == old.bufferWidth && m.padLeft == old.padLeft &&
                   m.padRight == old.padRight,
               "DownsizeHeight: the columns");
    FUZZ_CHECK(m.height <= old.height && m.height >= std::min(old.height, std::max(size, 1)), "DownsizeHeight: rows");
  }
  // Shrinking a buffer keeps whole columns (rows) in their order: every
  // new row is a subsequence of its old row (the rows of the old rows).
  if (m.pixels && (wide ? m.bufferWidth < old.bufferWidth : m.bufferHeight < old.bufferHeight)) {
    const std::int64_t pixel = m.depth / 8;
    if (wide) {
      for (std::int64_t r = 0; r < m.bufferHeight; ++r) {
        std::int64_t s = 0;
        for (std::int64_t c = 0; c < m.bufferWidth; ++c, ++s) {
          const std::uint32_t want = Word(m, r * m.bufferWidth + c);
          while (s < old.bufferWidth && SnapWord(before, r * old.bufferWidth + s) != want) ++s;
          FUZZ_CHECK(s < old.bufferWidth, "DownsizeWidth keeps old columns in order");
        }
      }
    } else {
      const std::int64_t row = m.bufferWidth * pixel;
      const char* now = static_cast<const char*>(m.pixels);
      std::int64_t s = 0;
      for (std::int64_t r = 0; r < m.bufferHeight; ++r, ++s) {
        while (s < old.bufferHeight && std::memcmp(before.bytes.data() + s * row, now + r * row, row) != 0) ++s;
        FUZZ_CHECK(s < old.bufferHeight, "DownsizeHeight keeps old rows in order");
      }
    }
  }
}

void Reads(ByteSource& in, ABitMap& m) {
  const Snap before = Take(m);
  for (int i = 0; i < 4; ++i) {
    const int x = Coordinate(in), y = Coordinate(in);
    const bool pad = y < m.padTop || std::int64_t{y} >= std::int64_t{m.height} - m.padBottom || x < m.padLeft ||
                     std::int64_t{x} >= std::int64_t{m.width} - m.padRight;
    const unsigned char v8 = m.ReadValue8(x, y);
    const std::uint32_t v32 = m.ReadValue32(x, y);
    if (pad) FUZZ_CHECK(v8 == (m.padValue & 0xFF) && v32 == m.padValue, "a pad pixel reads as padValue");
  }
  CheckUnchanged(m, before, "pixel reads");
}

void Unpad(ABitMap& target, ABitMap& source) {
  const Snap st = Take(target);
  // What each logical pixel of the source reads as, before a copy that may
  // replace the source itself.
  std::vector<std::uint32_t> reads;
  const bool small = source.width >= 0 && source.height >= 0 && std::int64_t{source.width} * source.height <= 4096;
  for (int y = 0; small && y < source.height; ++y)
    for (int x = 0; x < source.width; ++x) reads.push_back(source.ReadValue32(x, y));
  const int depth = source.depth;
  const int result = target.CreateUnpaddedFrom(source);
  if (depth != 32) FUZZ_CHECK(result == -1, "CreateUnpaddedFrom of another depth");
  if (result == -1 && depth != 32) CheckUnchanged(target, st, "a refused CreateUnpaddedFrom");
  if (result == 0 && small) {
    FUZZ_CHECK(Plain(target, 32) && reads.size() == std::size_t(target.width) * target.height,
               "CreateUnpaddedFrom: shape");
    for (std::size_t i = 0; i < reads.size(); ++i)
      FUZZ_CHECK(Word(target, static_cast<std::int64_t>(i)) == reads[i], "CreateUnpaddedFrom: a pixel");
  }
}

// A host bitmap record describing the stored pixels of an image, with pads
// and a full size from the bytes, copied and described by the host-record
// operations.
void FromHost(ByteSource& in, ABitMap& target, const ABitMap& source) {
  if (source.bufferWidth < 0 || source.bufferHeight < 0) return;
  unsigned char record[ABMap::kRecordSize] = {};
  unsigned char holder[ABMap::kHolderSize] = {};
  auto put16 = [&](std::size_t at, int v) {
    const auto s = static_cast<std::int16_t>(v);
    std::memcpy(record + at, &s, 2);
  };
  const int left = in.Range(0, 6), top = in.Range(0, 6);
  put16(ABMap::kLeftPad, left);
  put16(ABMap::kTopPad, top);
  put16(ABMap::kStoredWidth, source.bufferWidth);
  put16(ABMap::kStoredHeight, source.bufferHeight);
  const int fullWidth = in.Bool() ? 0 : in.Range(0, 30);
  const int fullHeight = in.Bool() ? 0 : in.Range(0, 30);
  put16(ABMap::kFullWidth, fullWidth);
  put16(ABMap::kFullHeight, fullHeight);
  const std::int32_t depth = source.depth;
  std::memcpy(record + ABMap::kDepth, &depth, 4);
  const std::uint32_t padValue = in.U32();
  std::memcpy(record + ABMap::kPadValue, &padValue, 4);
  // The host's pixels: a copy of the image's stored bytes, so that an
  // operation that releases the target's buffer first cannot take them.
  const Snap sourceBefore = Take(source);
  std::vector<char> hostPixels(sourceBefore.bytes.begin(), sourceBefore.bytes.end());
  void* pixels = in.Range(0, 7) == 0 || hostPixels.empty() ? nullptr : hostPixels.data();
  std::memcpy(holder + ABMap::kHolderPixels, &pixels, sizeof pixels);
  const void* holderPointer = in.Range(0, 7) == 0 ? nullptr : holder;
  std::memcpy(record + ABMap::kPixelHolder, &holderPointer, sizeof holderPointer);
  ABMap* host = reinterpret_cast<ABMap*>(record);

  // The source's record as it was: the target may be the source.
  const ABitMap& stored = sourceBefore.shape;
  switch (in.Range(0, 2)) {
    case 0: {
      ABitMap view{};
      const int result = view.InitFromABMap(host);
      FUZZ_CHECK(result == ((holderPointer && pixels) ? 0 : -1), "InitFromABMap result");
      view.Reset();
      break;
    }
    case 1:
      if (target.CreateFromABMap(host) == 0) {
        FUZZ_CHECK(target.width == stored.bufferWidth && target.height == stored.bufferHeight &&
                       target.depth == stored.depth && target.pixels,
                   "CreateFromABMap: shape");
        FUZZ_CHECK(Take(target).bytes == sourceBefore.bytes, "CreateFromABMap: pixels");
      }
      break;
    default: {
      target.FreeAndClear();
      target.Reset();
      target.depth = 32;
      if (target.CreateFullFromABMap(host) == 0) {
        const int w = fullWidth ? fullWidth : stored.bufferWidth;
        const int h = fullHeight ? fullHeight : stored.bufferHeight;
        FUZZ_CHECK(Plain(target, 32) && target.width == w && target.height == h && target.padValue == padValue,
                   "CreateFullFromABMap: shape");
        for (int y = 0; y < h; ++y) {
          for (int x = 0; x < w; ++x) {
            const int sx = x - left, sy = y - top;
            const bool inStored = sx >= 0 && sy >= 0 && sx < stored.bufferWidth && sy < stored.bufferHeight;
            const std::uint32_t want = inStored ? SnapWord(sourceBefore, sy * stored.bufferWidth + sx) : padValue;
            FUZZ_CHECK(Word(target, y * w + x) == want,
                       "CreateFullFromABMap: pixel " + std::to_string(x) + ", " + std::to_string(y) + " of " +
                           std::to_string(w) + " x " + std::to_string(h) + ", stored " +
                           std::to_string(stored.bufferWidth) + " x " + std::to_string(stored.bufferHeight) +
                           " at " + std::to_string(left) + ", " + std::to_string(top));
          }
        }
      }
      break;
    }
  }
  if (&target != &source) CheckUnchanged(source, sourceBefore, "the image a host record was made of");
}

// One MRGB pixel blended toward a colour word, and the window blit that
// has no window to go to.
void Pixel(ByteSource& in, ABitMap& m) {
  AMRGB pixel;
  const std::uint32_t bytes = in.U32();
  std::memcpy(&pixel, &bytes, 4);
  const AMRGB old = pixel;
  const std::uint32_t colour = in.U32();
  const long weight = in.Bool() ? in.Range(0, 65536) : static_cast<long>(in.S32());
  pixel.BlendRGB(colour, weight);
  FUZZ_CHECK(pixel.m == old.m, "BlendRGB leaves m");
  if (weight >= 0 && weight <= 65536) {
    const unsigned char to[3] = {static_cast<unsigned char>(colour >> 16), static_cast<unsigned char>(colour >> 8),
                                 static_cast<unsigned char>(colour)};
    const unsigned char from[3] = {old.r, old.g, old.b}, now[3] = {pixel.r, pixel.g, pixel.b};
    for (int k = 0; k < 3; ++k)
      FUZZ_CHECK(now[k] >= std::min(from[k], to[k]) && now[k] <= std::max(from[k], to[k]),
                 "BlendRGB moves toward the colour");
  }
  const Snap before = Take(m);
  int window = 0;
  m.BltToWindow(in.Bool() ? &window : nullptr, Coordinate(in), Coordinate(in));
  CheckUnchanged(m, before, "BltToWindow");
}

void Step(ByteSource& in, ABitMap* images) {
  const int op = in.Range(0, 15);
  ABitMap& a = images[in.Range(0, kImages - 1)];
  ABitMap& b = images[in.Range(0, kImages - 1)];
  ABitMap& c = images[in.Range(0, kImages - 1)];
  switch (op) {
    case 0: RectOps(in, a); break;
    case 1: WholeOps(in, a); break;
    case 2: Blits(in, a, b); break;
    case 3: Compositing(in, a, b); break;
    case 4: Scans(in, a, b, c); break;
    case 5: Comparisons(in, a, b); break;
    case 6: Samplers(in, a); break;
    case 7: Normals(in, a); break;
    case 8: Downsize(in, a); break;
    case 9: Reads(in, a); break;
    case 10: Unpad(a, b); break;
    case 11: FromHost(in, a, b); break;
    case 12: MakeImage(a, in); break;
    case 13: {
      // Allocate again at the same size (the buffer may be kept).
      const Snap before = Take(a);
      const int depth = Depth(in);
      void* p = a.Allocate(a.width, a.height, depth);
      // The depth stays as it was only with the buffer kept.
      FUZZ_CHECK(a.depth == depth || (p && p == before.shape.pixels && a.depth == before.shape.depth),
                 "Allocate at the same size: the depth");
      Fill(a, in);
      break;
    }
    case 14: a.Free(); break;
    default: Pixel(in, a); break;
  }
  const std::string after = "operation " + std::to_string(op);
  for (int i = 0; i < kImages; ++i) CheckBuffer(images[i], after.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteSource in(std::string_view(reinterpret_cast<const char*>(data), size));
  ABitMap images[kImages] = {};
  for (ABitMap& m : images) MakeImage(m, in);
  for (int steps = 0; steps < 40 && !in.empty(); ++steps) Step(in, images);
  for (ABitMap& m : images) m.FreeAndClear();
  return 0;
}
