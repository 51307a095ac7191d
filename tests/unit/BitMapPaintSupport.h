#pragma once
// Shared by the painting and sampling tests: small images written out as
// their stored samples, freed when they go out of scope, and the two
// readings of a 32-bit pixel.
#include <cstdint>
#include <cstring>
#include <vector>

#include "image/BitMap.h"
#include "tests/unit/BitMapFixture.h"

namespace BitMapPaintTest {

using Image = BitMapTest::OwnedImage;

// Fills an unpadded width x height image of depth bits whose stored samples
// are given in order (T the sample type: uint8, uint16, uint32, or uint64 for
// 64-bit pixels, first word in the low half).
template <typename T>
void Make(Image& image, int width, int height, int depth, const std::vector<T>& samples) {
  image.m.Allocate(width, height, depth);
  std::memcpy(image.m.pixels, samples.data(), samples.size() * sizeof(T));
}

// A logical width x height image storing left <= x < right, top <= y <
// bottom, pads reading pad.
template <typename T>
void MakeCropped(Image& image, int width, int height, int top, int left, int bottom, int right, int depth,
                 std::uint32_t pad, const std::vector<T>& samples) {
  image.m.padValue = pad;
  image.m.AllocateCropped(width, height, top, left, bottom, right, depth);
  std::memcpy(image.m.pixels, samples.data(), samples.size() * sizeof(T));
}

// The stored samples of an image.
template <typename T>
std::vector<T> Stored(const ABitMap& image) {
  std::vector<T> out(static_cast<std::size_t>(image.bufferWidth) * image.bufferHeight *
                     static_cast<std::size_t>(image.depth >> 3) / sizeof(T));
  std::memcpy(out.data(), image.pixels, out.size() * sizeof(T));
  return out;
}

// The MRGB bytes of a 32-bit pixel word as memory holds it.
inline AMRGB Bytes(std::uint32_t word) {
  AMRGB b;
  std::memcpy(&b, &word, sizeof b);
  return b;
}

}  // namespace BitMapPaintTest
