#pragma once
// Colour helpers: red-green-blue to hue-saturation-lightness and back in
// single precision, a real colour packed into 24 bits, and a fixed palette of
// light, distinct colours for polygon groups.
//
// FPoint3D carries the colours: (hue, saturation, lightness) or (red, green,
// blue) in x, y, z, every channel from 0 to 1, the hue a fraction of the
// colour circle. FPoint3D::HSL2RGB and FPoint3D::ToRGB (geometry/Point3D.h)
// are defined with these helpers.
#include <cstdint>

#include "../geometry/Point3D.h"
#include "Export.h"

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
// included, has an entry. Entries are 0x00BBGGRR (red in the low byte) with
// every channel from 127 to 254; entry 1 is 0xFFFEFEFE. The table is built
// on the first call and kept; it is not guarded against overlapping calls.
HARLUNE_EXPORT std::uint32_t GetGroupColor(int id);
