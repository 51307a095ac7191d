#include "system/Colours.h"

namespace {

constexpr int kPaletteSize = 512;

}  // namespace

void RGB_to_HSL(float r, float g, float b, float* h, float* s, float* l) {
  float mx = r, mn = r;
  if (g > mx) mx = g;
  if (b > mx) mx = b;
  if (g < mn) mn = g;
  if (b < mn) mn = b;
  *h = 0.0f;
  *s = 0.0f;
  *l = (mx + mn) * 0.5f;
  if (*l <= 0.0f) return;
  const float d = mx - mn;
  *s = d;
  if (d <= 0.0f) return;
  *s = *l <= 0.5f ? d / (mx + mn) : d / (2.0f - mx - mn);
  const float rc = (mx - r) / d;
  const float gc = (mx - g) / d;
  const float bc = (mx - b) / d;
  float hue;
  if (r == mx) {
    hue = g == mn ? 5.0f + bc : 1.0f - gc;
  } else if (g == mx) {
    hue = b == mn ? 1.0f + rc : 3.0f - bc;
  } else {
    hue = r == mn ? 3.0f + gc : 5.0f - rc;
  }
  *h = hue / 6.0f;
}

void HSL_to_RGB(float h, float s, float l, float* r, float* g, float* b) {
  const float v = l <= 0.5f ? (s + 1.0f) * l : (l + s) - s * l;
  if (v <= 0.0f) {
    *r = *g = *b = 0.0f;
    return;
  }
  // Sextants 0 to 5 and 6 (1 to 7/6, the start of the circle again). Any
  // other hue, a negative one included (whose truncation would give sextant
  // 0 and channels below 0), is left alone, before the conversion to int.
  const float t = h * 6.0f;
  if (!(t >= 0.0f && t < 7.0f)) return;
  const float m = l + l - v;
  const int k = static_cast<int>(t);
  const float f = t - static_cast<float>(k);
  const float w = f * (((v - m) / v) * v);
  const float p = m + w;
  const float q = v - w;
  switch (k) {
    case 0:
    case 6: *r = v; *g = p; *b = m; break;
    case 1: *r = q; *g = v; *b = m; break;
    case 2: *r = m; *g = v; *b = p; break;
    case 3: *r = m; *g = q; *b = v; break;
    case 4: *r = p; *g = m; *b = v; break;
    default: *r = v; *g = m; *b = q; break;  // 5
  }
}

std::uint32_t GetGroupColor(int id) {
  // A fixed table, so building it cannot fail.
  static std::uint32_t gGroupIDColors[kPaletteSize];
  static bool built = false;
  if (!built) {
    float hue = 0.0f;
    float saturation = 1.0f;
    for (int i = 0; i < kPaletteSize; ++i) {
      float r = 0.0f, g = 0.0f, b = 0.0f;
      HSL_to_RGB(hue, saturation, 0.5f, &r, &g, &b);
      const std::uint32_t packed = ColourWordFromReals(r, g, b);
      // Halved and lifted into 127..254: light tints, stored red lowest.
      const std::uint32_t red = (((packed >> 16) & 0xFF) >> 1) + 127;
      const std::uint32_t green = (((packed >> 8) & 0xFF) >> 1) + 127;
      const std::uint32_t blue = ((packed & 0xFF) >> 1) + 127;
      gGroupIDColors[i] = (blue << 16) | (green << 8) | red;
      hue += 0.025f;
      if (hue > 1.0f) {
        hue -= 1.0f;
        saturation -= 0.025f;
      }
    }
    gGroupIDColors[1] = 0xFFFEFEFEu;
    built = true;
  }
  return gGroupIDColors[static_cast<std::uint32_t>(id) & (kPaletteSize - 1)];
}
