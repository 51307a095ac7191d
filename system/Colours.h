#pragma once
// Colour helpers: the two readings of a 32-bit pixel, red-green-blue to
// hue-saturation-lightness and back in single precision, a real colour packed
// into 24 bits, and a fixed palette of light, distinct colours for polygon
// groups.
//
// Reals: every channel from 0 to 1, the hue a fraction of the colour circle.
// FPoint3D (geometry/Point3D.h) carries such colours in x, y, z; its HSL2RGB
// and ToRGB are built on these helpers.
#include <cstdint>

#include "Export.h"

// --- The two readings of a 32-bit pixel -------------------------------------
// Image operations take and give pixel words as stored; each says which
// reading it uses (image/BitMap.h):
//   colour word  red in bits 16-23, green 8-15, blue 0-7, an extra field
//                (alpha, shade or material) in 24-31: 0x00FF0000 is red.
//                Paint, Darken and the blends read it.
//   MRGB bytes   byte 0 material or alpha, then red, green, blue (AMRGB); as a
//                little-endian word M in bits 0-7, red 8-15, green 16-23,
//                blue 24-31: 0x0000FF00 is red. SavePSD and the PSD writers
//                take their channels from these bytes.
// The same word means different colours in the two readings (0x00FF0000 is
// green as MRGB bytes), so build pixels with the helpers of the reading the
// operation uses.

// The colour word of red, green and blue (0 to 255) and the extra field.
inline std::uint32_t ColourWord(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t extra = 0) {
  return (std::uint32_t{extra} << 24) | (std::uint32_t{red} << 16) | (std::uint32_t{green} << 8) | blue;
}
inline std::uint8_t ColourWordRed(std::uint32_t word) { return static_cast<std::uint8_t>(word >> 16); }
inline std::uint8_t ColourWordGreen(std::uint32_t word) { return static_cast<std::uint8_t>(word >> 8); }
inline std::uint8_t ColourWordBlue(std::uint32_t word) { return static_cast<std::uint8_t>(word); }
inline std::uint8_t ColourWordExtra(std::uint32_t word) { return static_cast<std::uint8_t>(word >> 24); }

// The pixel word whose bytes are M (material or alpha), red, green, blue.
inline std::uint32_t MRGBWord(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t m = 0) {
  return (std::uint32_t{blue} << 24) | (std::uint32_t{green} << 16) | (std::uint32_t{red} << 8) | m;
}
inline std::uint8_t MRGBRed(std::uint32_t word) { return static_cast<std::uint8_t>(word >> 8); }
inline std::uint8_t MRGBGreen(std::uint32_t word) { return static_cast<std::uint8_t>(word >> 16); }
inline std::uint8_t MRGBBlue(std::uint32_t word) { return static_cast<std::uint8_t>(word >> 24); }
inline std::uint8_t MRGBM(std::uint32_t word) { return static_cast<std::uint8_t>(word); }

// --- Reals and the palette ---------------------------------------------------

// A real channel as a byte: c * 255 + 0.5 truncated, held to 0..255 so that a
// channel outside [0, 1] cannot spill into its neighbours; not-a-number is 0.
inline std::uint32_t ColourChannelByte(float c) {
  const float scaled = c * 255.0f + 0.5f;
  if (!(scaled > 0.0f)) return 0;
  if (scaled >= 255.0f) return 255;
  return static_cast<std::uint32_t>(scaled);
}
// Red, green and blue reals packed as the colour word 0x00RRGGBB.
inline std::uint32_t ColourWordFromReals(float red, float green, float blue) {
  return (ColourChannelByte(red) << 16) | (ColourChannelByte(green) << 8) | ColourChannelByte(blue);
}

// Hue, saturation and lightness of a colour. Black and greys get hue and
// saturation 0; a pure red gets the hue 1.0 (ties for the largest channel go
// to red, then green).
HARLUNE_EXPORT void RGB_to_HSL(float r, float g, float b, float* h, float* s, float* l);

// The colour of a hue, saturation and lightness. A lightness that gives no
// light sets black. A hue outside [0, 7/6) (below 0, too large, or not a
// number) leaves the three outputs as they were; hues from 1 to 7/6 wrap
// round to the start of the circle.
HARLUNE_EXPORT void HSL_to_RGB(float h, float s, float l, float* r, float* g, float* b);

// The palette entry of a group: index id & 511, so every int, negative ones
// included, has an entry. Entries are 0x00BBGGRR (red in the low byte), a
// third order that is neither reading of a pixel: as a colour word it is
// ColourWord(e & 0xFF, (e >> 8) & 0xFF, (e >> 16) & 0xFF). Every channel is
// from 127 to 254; entry 1 is 0xFFFEFEFE. The table is built
// on the first call and kept; it is not guarded against overlapping calls.
HARLUNE_EXPORT std::uint32_t GetGroupColor(int id);
