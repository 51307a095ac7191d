#pragma once
// Number text for the OBJ writer: floats as printf's "%#g" shows the float
// widened to double (6 significant digits, the decimal point and trailing
// zeros always kept, fixed or exponent notation as %g chooses), and unsigned
// integers in plain decimal. Both write into a caller's buffer without a
// terminating zero and return the number of characters written; neither
// allocates or touches the locale, so they are cheap enough for files of
// millions of lines.
#include <cstddef>
#include <cstdint>

namespace WavefrontOBJ {

// Room that either formatter may need: "-1.17549e-38" is 12 characters.
constexpr std::size_t kMaxNumberText = 16;

// 1 -> "1.00000", 0.1f -> "0.100000", 123456 -> "123456.", 2e6 -> "2.00000e+06",
// 1e-5f -> "1.00000e-05". Infinities and NaNs give "inf", "-inf", "nan" and
// "-nan" by their sign bit. Halfway cases round to even, on the float's exact
// value. out must hold kMaxNumberText characters; those after the number's
// end may be overwritten.
std::size_t FormatFloat(float value, char* out);

// Decimal digits, no sign or padding. out must hold 10 characters.
std::size_t FormatUnsigned(std::uint32_t value, char* out);

}  // namespace WavefrontOBJ
