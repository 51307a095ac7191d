#pragma once
// Small builders for the rectangle tests: rectangles from raw or whole
// values, and the four raw fields as an array that gtest prints.
#include <array>
#include <cstdint>

#include "geometry/Rect.h"

namespace rect_test {

using Raw4 = std::array<std::int32_t, 4>;

constexpr std::int32_t kOne = 0x10000;

inline ARect Raw(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
  ARect x;
  x.Set(static_cast<long>(l), static_cast<long>(t), static_cast<long>(r), static_cast<long>(b));
  return x;
}

inline ARect Whole(int l, int t, int r, int b) {
  ARect x;
  x.Set(l, t, r, b);
  return x;
}

inline Raw4 Fields(ARect const& r) { return {r.left.raw, r.top.raw, r.right.raw, r.bottom.raw}; }

// Whole numbers as raw fields.
inline Raw4 W(int l, int t, int r, int b) {
  return {l * kOne, t * kOne, r * kOne, b * kOne};
}

inline AVar V(std::int32_t raw) { return AVar::FromRaw(raw); }

}  // namespace rect_test
