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
#include <cstring>

namespace WavefrontOBJ {

// Room that either formatter may need: "-1.17549e-38" is 12 characters.
constexpr std::size_t kMaxNumberText = 16;

// 1 -> "1.00000", 0.1f -> "0.100000", 123456 -> "123456.", 2e6 -> "2.00000e+06",
// 1e-5f -> "1.00000e-05". Infinities and NaNs give "inf", "-inf", "nan" and
// "-nan" by their sign bit. Halfway cases round to even, on the float's exact
// value. out must hold kMaxNumberText characters; those after the number's
// end may be overwritten.
std::size_t FormatFloat(float value, char* out);

// "00" to "99".
extern const char kDigitPairs[201];

// The three numbers as FormatFloat writes them, each followed by a space;
// returns the end. out must hold 3 * (kMaxNumberText + 1) characters.
char* PutSpacedFloats(char* out, float a, float b, float c);

// Decimal digits, no sign or padding, at out; returns their end. out must
// hold 10 characters. Inline, as the face lines call it for every index:
// the length takes a few compares, and the digits come from one product by
// a power of 2^32 / 10^k, whose high half is the leading one or two digits
// and whose low half, times 100, gives each further pair in its high half
// (jeaiii's method; the factors are exact for every 32-bit value).
inline __attribute__((always_inline)) char* PutUnsigned(char* out, std::uint32_t value) {
  auto pair = [](char* at, std::uint32_t n) { std::memcpy(at, kDigitPairs + 2 * n, 2); };
  auto lead = [&](char* at, std::uint32_t n, bool two) {
    if (two) {
      pair(at, n);
      return at + 2;
    }
    *at = static_cast<char>('0' + n);
    return at + 1;
  };
  auto next = [&](char* at, std::uint64_t& t) {
    t = std::uint64_t(static_cast<std::uint32_t>(t)) * 100u;
    pair(at, static_cast<std::uint32_t>(t >> 32));
    return at + 2;
  };
  if (value < 100) return lead(out, value, value >= 10);
  std::uint64_t t;
  if (value < 1000000) {
    if (value < 10000) {
      t = std::uint64_t(value) * 42949673u;  // ceil(2^32 / 10^2)
      out = lead(out, static_cast<std::uint32_t>(t >> 32), value >= 1000);
      return next(out, t);
    }
    t = std::uint64_t(value) * 429497u;  // ceil(2^32 / 10^4)
    out = lead(out, static_cast<std::uint32_t>(t >> 32), value >= 100000);
    out = next(out, t);
    return next(out, t);
  }
  if (value < 100000000) {
    t = (std::uint64_t(value) * 281474977u) >> 16;  // ceil(2^48 / 10^6)
    out = lead(out, static_cast<std::uint32_t>(t >> 32), value >= 10000000);
    out = next(out, t);
    out = next(out, t);
    return next(out, t);
  }
  // ceil(2^57 / 10^8); the 1 makes up for the bits the shift drops, which
  // at this length could otherwise pull a pair one below.
  t = ((std::uint64_t(value) * 1441151881u) >> 25) + 1;
  out = lead(out, static_cast<std::uint32_t>(t >> 32), value >= 1000000000);
  out = next(out, t);
  out = next(out, t);
  out = next(out, t);
  return next(out, t);
}

// As PutUnsigned, returning the number of characters.
inline std::size_t FormatUnsigned(std::uint32_t value, char* out) {
  return static_cast<std::size_t>(PutUnsigned(out, value) - out);
}

}  // namespace WavefrontOBJ
