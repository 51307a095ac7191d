#pragma once
// Inside the image code: small tests of an image's shape shared by the
// blitting and comparison units. Not exported.
#include <cstdint>

#include "BitMap.h"
#include "BitMapBuffer.h"

namespace BitMapShape {

inline std::uint32_t* Words(const ABitMap& image) { return static_cast<std::uint32_t*>(image.pixels); }

// No pads, and the stored size is the logical size.
inline bool Unpadded(const ABitMap& image) {
  return !image.padLeft && !image.padRight && !image.padTop && !image.padBottom && image.bufferWidth == image.width &&
         image.bufferHeight == image.height;
}

// Same depth, logical size, stored size and pads.
inline bool SameLayout(const ABitMap& a, const ABitMap& b) {
  return a.depth == b.depth && a.width == b.width && a.height == b.height && a.bufferWidth == b.bufferWidth &&
         a.bufferHeight == b.bufferHeight && a.padLeft == b.padLeft && a.padRight == b.padRight &&
         a.padTop == b.padTop && a.padBottom == b.padBottom;
}

// The pads are not negative and add up with the stored size to the logical
// size.
inline bool PadsAddUp(const ABitMap& image) {
  return image.padLeft >= 0 && image.padRight >= 0 && image.padTop >= 0 && image.padBottom >= 0 &&
         image.bufferWidth >= 0 && image.bufferHeight >= 0 &&
         std::int64_t{image.padLeft} + image.bufferWidth + image.padRight == image.width &&
         std::int64_t{image.padTop} + image.bufferHeight + image.padBottom == image.height;
}

// The number of stored pixels behind `pixels`: 0 without a buffer or when
// the stored size is not one a buffer may have (including depths below 8).
inline std::int64_t StoredPixels(const ABitMap& image) {
  if (!image.pixels) return 0;
  const std::int64_t bytes = BitMapBuffer::ByteCount(image.bufferWidth, image.bufferHeight, image.depth);
  return bytes < 0 ? 0 : std::int64_t{image.bufferWidth} * image.bufferHeight;
}

}  // namespace BitMapShape
