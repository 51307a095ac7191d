// Image comparison: equality, the share of equal pixels, shift-tolerant
// equality and change tests (declared in image/BitMap.h). Nothing here
// writes to an image.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "image/BitMap.h"
#include "image/BitMapBuffer.h"
#include "image/BitMapShape.h"
#include "system/Hooks.h"

namespace {

using BitMapShape::PadsAddUp;
using BitMapShape::SameLayout;
using BitMapShape::StoredPixels;
using BitMapShape::Words;

constexpr std::uint32_t kColour = 0xFFFFFF;

bool HasPads(const ABitMap& image) { return image.padLeft || image.padRight || image.padTop || image.padBottom; }

// Whether n words agree in bits 0-23, tested a block at a time so that the
// test of a block vectorises.
bool SameColours(const std::uint32_t* a, const std::uint32_t* b, std::int64_t n) {
  constexpr std::int64_t kBlock = 1024;
  for (std::int64_t start = 0; start < n; start += kBlock) {
    const std::int64_t end = start + kBlock < n ? start + kBlock : n;
    std::uint32_t differ = 0;
    for (std::int64_t i = start; i < end; ++i) differ |= a[i] ^ b[i];
    if (differ & kColour) return false;
  }
  return true;
}

// The number of equal bytes of two runs.
std::int64_t EqualBytes(const unsigned char* a, const unsigned char* b, std::size_t n) {
  std::int64_t equal = 0;
  for (std::size_t i = 0; i < n; ++i) equal += a[i] == b[i];
  return equal;
}

// Counts of a walk over the logical pixels of an image against a full one.
struct Tally {
  std::int64_t matches = 0;
  std::int64_t skipped = 0;  // pad pixels left out
};

// The percentage of matches among total (0 to 100): 100 for an empty total
// with a match, else 0.
int Percentage(std::int64_t matches, std::int64_t total) {
  if (total <= 0) return matches > 0 ? 100 : 0;
  return static_cast<int>(matches * 100 / total);
}

}  // namespace

bool ABitMap::IsEqual(ABitMap& other, bool colourOnly) {
  if (!SameLayout(*this, other)) return false;
  if (HasPads(*this) && ((padValue ^ other.padValue) & kColour)) return false;
  if (!pixels || !other.pixels) return false;
  if (colourOnly && depth != 8) {
    if (depth != 32) {
      Sys_BreakToDebugger();
      return false;
    }
    return SameColours(Words(*this), Words(other), StoredPixels(*this));
  }
  const std::int64_t bytes = BitMapBuffer::ByteCount(bufferWidth, bufferHeight, depth);
  return bytes <= 0 || std::memcmp(pixels, other.pixels, static_cast<std::size_t>(bytes)) == 0;
}

int ABitMap::IsEqualToFullSize(ABitMap& full, bool skipPads, bool byColour) {
  if (depth != full.depth || width != full.width || height != full.height || full.bufferWidth != width ||
      full.bufferHeight != height) {
    return 0;
  }
  const std::int64_t bytesPerPixel = depth >> 3;
  const std::int64_t fullBytes = BitMapBuffer::ByteCount(width, height, depth);
  if (fullBytes < 0) return 0;
  const std::int64_t pixelCount = std::int64_t{width} * height;
  const auto* f = static_cast<const unsigned char*>(full.pixels);

  if (!pixels) {
    // Only an 8-bit image that stores nothing reads as all pad.
    if (depth != 8) return 0;
    if (bufferWidth > 0 && bufferHeight > 0) {
      Sys_BreakToDebugger();
      return 0;
    }
    if (!f) return 0;
    const unsigned char pad = static_cast<unsigned char>(padValue & 0xFF);
    std::int64_t matches = 0;
    for (std::int64_t i = 0; i < pixelCount; ++i) matches += f[i] == pad;
    return Percentage(matches, pixelCount);
  }
  if (!f) return 0;
  // A buffer that stores nothing (an image cropped in place to nothing)
  // leaves only pads to walk; a stored size no buffer may have is refused.
  if (!PadsAddUp(*this) || (StoredPixels(*this) == 0 && std::int64_t{bufferWidth} * bufferHeight != 0)) {
    Sys_BreakToDebugger();
    return 0;
  }

  // The walk: the top band, then per stored row its left pads, its stored
  // pixels and its right pads, then the bottom band. pad(offset, count)
  // scores a run of pad pixels of full, stored(row) a stored row.
  Tally tally;
  const std::size_t rowBytes = std::size_t(bufferWidth) * bytesPerPixel;
  const auto* mine = static_cast<const unsigned char*>(pixels);
  auto walk = [&](auto pad, auto stored) {
    auto run = [&](std::int64_t pixel, std::int64_t count) {
      if (count <= 0) return;
      if (skipPads) {
        tally.skipped += count;
      } else {
        tally.matches += pad(pixel, count);
      }
    };
    run(0, std::int64_t{padTop} * width);
    for (std::int64_t row = 0; row < bufferHeight; ++row) {
      const std::int64_t first = (padTop + row) * width;
      run(first, padLeft);
      tally.matches += stored(mine + row * rowBytes, f + (first + padLeft) * bytesPerPixel);
      run(first + padLeft + bufferWidth, padRight);
    }
    run((std::int64_t{padTop} + bufferHeight) * width, std::int64_t{padBottom} * width);
  };
  auto word = [f](std::int64_t pixel) {
    std::uint32_t w;
    std::memcpy(&w, f + pixel * 4, 4);
    return w;
  };

  if (byColour && depth == 32) {
    const std::uint32_t pv = padValue;
    walk(
        [&](std::int64_t pixel, std::int64_t count) {
          std::int64_t m = 0;
          for (std::int64_t i = 0; i < count; ++i) m += (word(pixel + i) & kColour) == pv;
          return m;
        },
        [&](const unsigned char* a, const unsigned char* b) {
          std::int64_t m = 0;
          for (std::int64_t i = 0; i < bufferWidth; ++i) {
            std::uint32_t x, y;
            std::memcpy(&x, a + i * 4, 4);
            std::memcpy(&y, b + i * 4, 4);
            m += ((x ^ y) & kColour) == 0;
          }
          return m;
        });
    return Percentage(tally.matches, pixelCount - tally.skipped);
  }

  // Byte path. Beyond 8 bits a stored pixel scores up to one match per
  // byte, so pads score per byte too and the share is taken of bytes.
  walk(
      [&](std::int64_t pixel, std::int64_t count) -> std::int64_t {
        if (depth == 8) {
          const unsigned char pad = static_cast<unsigned char>(padValue & 0xFF);
          for (std::int64_t i = 0; i < count; ++i) {
            if (f[pixel + i] != pad) return 0;
          }
          return count;
        }
        if (depth == 32) {
          for (std::int64_t i = 0; i < count; ++i) {
            if (word(pixel + i) != padValue) return 0;
          }
          return count * 4;
        }
        return 0;
      },
      [&](const unsigned char* a, const unsigned char* b) { return EqualBytes(a, b, rowBytes); });
  return Percentage(tally.matches, (pixelCount - tally.skipped) * bytesPerPixel);
}

bool ABitMap::Compare(ABitMap& other) {
  if (depth != 32 || other.depth != 32 || !SameLayout(*this, other)) {
    Sys_BreakToDebugger();
    return false;
  }
  if (StoredPixels(*this) == 0 || !other.pixels || bufferWidth < 12 || bufferHeight < 12) return false;
  const std::uint32_t* a = Words(*this);
  const std::uint32_t* b = Words(other);
  const std::int64_t w = bufferWidth;
  auto at = [w](std::int64_t x, std::int64_t y) { return y * w + x; };
  for (std::int64_t y = bufferHeight - 13; y >= 0; --y) {
    for (std::int64_t x = 0; x <= w - 13; ++x) {
      const std::uint32_t mine = a[at(x, y)];
      if (mine == b[at(x, y)]) continue;
      // Other's pixels to the right, down the diagonal, and down the
      // anti-diagonal from 11 columns right.
      bool found = false;
      for (int k = 1; k <= 11 && !found; ++k) found = mine == b[at(x + k, y)];
      for (int k = 1; k <= 10 && !found; ++k) found = mine == b[at(x + k, y + k)];
      for (int k = 0; k <= 9 && !found; ++k) found = mine == b[at(x + 11 - k, y + k)];
      if (!found) return false;
    }
  }
  return true;
}

bool ABitMap::FullChanged(ABitMap& other) {
  if (depth != 32 || other.depth != 32) {
    Sys_BreakToDebugger();
    return false;
  }
  if (!SameLayout(*this, other) || StoredPixels(*this) == 0 || !other.pixels) {
    Sys_BreakToDebugger();
    return true;
  }
  const std::uint32_t* a = Words(*this);
  const std::uint32_t* b = Words(other);
  const std::int64_t n = StoredPixels(*this);
  std::int64_t differ = 0;
  for (std::int64_t i = 0; i < n; ++i) differ += a[i] != b[i];
  return differ >= (std::int64_t{bufferWidth} - 1) * (std::int64_t{bufferHeight} - 1);
}

bool ABitMap::HasAlphaWithColors(ABitMap& reference) {
  if (depth != 32 || !PadsAddUp(*this) || StoredPixels(*this) == 0) return false;
  // The reference must store every place this image stores.
  const bool useReference = reference.depth == 32 && reference.width == width && reference.height == height &&
                            PadsAddUp(reference) && StoredPixels(reference) > 0 && reference.padTop <= padTop &&
                            reference.padLeft <= padLeft && reference.padRight <= padRight &&
                            reference.padBottom <= padBottom;
  const std::uint32_t* p = Words(*this);
  const std::uint32_t* ref = useReference ? Words(reference) : nullptr;
  for (std::int64_t row = 0; row < bufferHeight; ++row) {
    const std::uint32_t* mine = p + row * bufferWidth;
    const std::uint32_t* theirs =
        ref ? ref + (row + padTop - reference.padTop) * reference.bufferWidth + (padLeft - reference.padLeft) : nullptr;
    for (std::int64_t x = 0; x < bufferWidth; ++x) {
      if ((mine[x] >> 24) == 255) continue;
      if (theirs ? ((mine[x] ^ theirs[x]) & kColour) != 0 : (mine[x] & kColour) != padValue) return true;
    }
  }
  return false;
}
