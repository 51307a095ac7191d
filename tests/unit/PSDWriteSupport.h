#pragma once
// Shared by the PSD writer tests: expected bytes spelled as hex and template
// spans, small MRGB images, and the images every writer test saves.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "image/BitMap.h"
#include "image/PSDWrite.h"
#include "tests/unit/BitMapFixture.h"

namespace psdwrite {

using Bytes = std::string;

// Bytes from hex digit pairs; anything else (spaces, "|" between fields) is
// ignored.
inline Bytes Hex(const char* text) {
  Bytes out;
  int high = -1;
  for (const char* p = text; *p; ++p) {
    if (!std::isxdigit(static_cast<unsigned char>(*p))) continue;
    const int digit = std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0' : std::tolower(*p) - 'a' + 10;
    if (high < 0) {
      high = digit;
    } else {
      out.push_back(static_cast<char>(high * 16 + digit));
      high = -1;
    }
  }
  return out;
}

inline Bytes Raw(const void* data, std::size_t size) { return Bytes(static_cast<const char*>(data), size); }

// Hex dump of a range, for failure messages that show where files differ.
inline std::string FirstDifference(const Bytes& actual, const Bytes& expected) {
  std::size_t i = 0;
  while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
  if (i == actual.size() && i == expected.size()) return "equal";
  char text[96];
  std::snprintf(text, sizeof text, "first difference at byte %zu of %zu (expected %zu bytes)", i, actual.size(),
                expected.size());
  return text;
}

using Image = BitMapTest::OwnedImage;

// A width x height unpadded 32-bit image of the given MRGB pixels (m, r, g, b
// per pixel).
inline void MakeMRGB(Image& image, int width, int height, std::initializer_list<std::uint8_t> mrgb) {
  ASSERT_NE(image.m.Allocate(width, height, 32), nullptr);
  ASSERT_EQ(mrgb.size(), std::size_t(width) * height * 4);
  std::memcpy(image.m.pixels, mrgb.begin(), mrgb.size());
}

// A width x height unpadded 32-bit image whose pixel i holds the word value(i).
template <typename Value>
void MakeWords(Image& image, int width, int height, Value value) {
  ASSERT_NE(image.m.Allocate(width, height, 32), nullptr);
  for (int i = 0; i < width * height; ++i) {
    const std::uint32_t word = value(i);
    std::memcpy(image.bytes() + 4 * i, &word, 4);
  }
}

}  // namespace psdwrite
