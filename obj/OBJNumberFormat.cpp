#include "obj/OBJNumberFormat.h"

#include <emmintrin.h>

#include <charconv>
#include <cmath>
#include <cstring>

namespace WavefrontOBJ {

const char kDigitPairs[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

namespace {

// 10^k for k = kMinPower .. kMaxPower, each the double nearest to it. A float
// widened to double lies between 1e-46 and 1e39, so scaling it to six digits
// needs factors from 10^-33 to 10^50, and finding its decimal exponent
// powers from 10^-44 to 10^39.
constexpr int kMinPower = -44;
constexpr int kMaxPower = 51;
constexpr double kPowers[kMaxPower - kMinPower + 1] = {
    1e-44, 1e-43, 1e-42, 1e-41, 1e-40, 1e-39, 1e-38, 1e-37, 1e-36, 1e-35, 1e-34, 1e-33, 1e-32, 1e-31, 1e-30,
    1e-29, 1e-28, 1e-27, 1e-26, 1e-25, 1e-24, 1e-23, 1e-22, 1e-21, 1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15,
    1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9, 1e-8, 1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1e0,
    1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22, 1e23, 1e24, 1e25, 1e26, 1e27, 1e28, 1e29, 1e30,
    1e31, 1e32, 1e33, 1e34, 1e35, 1e36, 1e37, 1e38, 1e39, 1e40, 1e41, 1e42, 1e43, 1e44, 1e45,
    1e46, 1e47, 1e48, 1e49, 1e50, 1e51};

// 10^k, k clamped to the table: no float needs a power outside it, and a
// wrong power only sends the value to the exact path.
double Power10(int k) {
  k = k < kMinPower ? kMinPower : k > kMaxPower ? kMaxPower : k;
  return kPowers[k - kMinPower];
}

// The six significant digits of a positive finite value as the integer
// digits (100000 to 999999) and the decimal exponent of the first digit:
// value ~ digits * 10^(exponent - 5).
struct Digits {
  std::uint32_t digits;
  int exponent;
};

// Exact rounding through the standard library: "d.ddddde+XX".
Digits ExactDigits(double value) {
  char text[32];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 5);
  std::uint32_t digits = static_cast<std::uint32_t>(text[0] - '0');
  for (int i = 2; i < 7; ++i) digits = digits * 10 + static_cast<std::uint32_t>(text[i] - '0');
  int exponent = 0;
  for (const char* p = text + 9; p < r.ptr; ++p) exponent = exponent * 10 + (*p - '0');
  if (text[8] == '-') exponent = -exponent;
  return {digits, exponent};
}

// A positive finite float (its bits, not 0) widened to double, and its
// binary exponent.
struct Widened {
  double value;
  int binaryExponent;
};

// A subnormal's value and exponent come from its bits: under DAZ the FPU
// widens it to 0. Widened, it is a normal double, which DAZ and FTZ leave
// alone, as they do the normal floats.
Widened Widen(std::uint32_t magnitude) {
  const int biased = static_cast<int>(magnitude >> 23);
  if (biased != 0) {
    float single;
    std::memcpy(&single, &magnitude, sizeof single);
    return {single, biased - 127};
  }
  // magnitude * 2^-149, magnitude below 2^23: its top bit becomes the
  // double's hidden bit.
  const int top = 31 - __builtin_clz(magnitude);
  const int binaryExponent = top - 149;
  const std::uint64_t fraction = (std::uint64_t(magnitude) << (52 - top)) & ((std::uint64_t(1) << 52) - 1);
  const std::uint64_t bits = std::uint64_t(binaryExponent + 1023) << 52 | fraction;
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return {value, binaryExponent};
}

// The product of the value and an exact-to-half-an-ulp power of ten is off
// from the true scaled value by about 2^-52 relative, far below 1e-6 at six
// digits; only when the fraction is that close to one half (an exact tie, or
// nearly so) is the rounding direction left to the exact path. magnitude is
// a positive finite float's bits, not 0.
Digits ScaledDigits(std::uint32_t magnitude) {
  const Widened widened = Widen(magnitude);
  const double value = widened.value;
  const int binaryExponent = widened.binaryExponent;
  // floor(binaryExponent * log10(2)) is the decimal exponent of 2^e; the
  // value lies in [2^e, 2^(e+1)), which holds at most one power of ten, the
  // next one up. Where the value is only near that power, the rounding below
  // still lands on the digits that the exact value rounds to.
  int exponent = (binaryExponent * 78913) >> 18;
  exponent += value >= Power10(exponent + 1);
  const double scaled = value * Power10(5 - exponent);
  // To the nearest integer (the conversion's rounding, halves to even), in
  // 99999.5 .. 1000000 here. Under another rounding mode the product may be
  // one ulp off instead of half, far inside the margin, and the conversion
  // one off the nearest, and then more than one half from the scaled value,
  // which the check below sends to the exact path: the same digits, only
  // slower.
  std::uint32_t digits = static_cast<std::uint32_t>(_mm_cvtsd_si32(_mm_set_sd(scaled)));
  const double off = scaled - static_cast<double>(static_cast<std::int32_t>(digits));
  if (std::fabs(off) > 0.5 - 1e-6) return ExactDigits(value);
  if (digits == 1000000) {
    digits = 100000;
    ++exponent;
  }
  return {digits, exponent};
}

// Where fixed notation puts its parts, for decimal exponents -4 to 5: the
// point, the digits after it (the six digits shifted right by shift bits)
// and the length.
struct FixedLayout {
  std::uint8_t point, tail, shift, length;
};
constexpr FixedLayout kFixed[10] = {
    {1, 5, 0, 11}, {1, 4, 0, 10}, {1, 3, 0, 9},   {1, 2, 0, 8},   {1, 2, 8, 7},
    {2, 3, 16, 7}, {3, 4, 24, 7}, {4, 5, 32, 7}, {5, 6, 40, 7}, {6, 7, 48, 7},
};
// "0.000000", the start of a number below 1.
constexpr std::uint64_t kLeadingZeros = 0x3030303030302E30ull;

std::uint32_t High(std::uint64_t t) { return static_cast<std::uint32_t>(t >> 32); }

// Two digit characters, the first in the low byte.
std::uint64_t Pair(std::uint32_t n) {
  std::uint16_t pair;
  std::memcpy(&pair, kDigitPairs + 2 * n, 2);
  return pair;
}

// The five low bytes of w at out, lowest first.
void Store5(char* out, std::uint64_t w) {
  const std::uint32_t low = static_cast<std::uint32_t>(w);
  std::memcpy(out, &low, 4);
  out[4] = static_cast<char>(w >> 32);
}

char* Copy(char* out, const char* text) {
  const std::size_t n = std::strlen(text);
  std::memcpy(out, text, n);
  return out + n;
}

// FormatFloat's body, inlined into the callers below.
inline __attribute__((always_inline)) std::size_t PutFloat(float value, char* out) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const bool negative = (bits >> 31) != 0;
  const std::uint32_t magnitude = bits & 0x7FFFFFFFu;
  // The sign is stored always and kept only when negative.
  out[0] = '-';
  char* p = out + negative;
  if (magnitude >= 0x7F800000u) {
    return static_cast<std::size_t>(Copy(p, magnitude == 0x7F800000u ? "inf" : "nan") - out);
  }
  // Zero takes the path of 1 with its digits cleared, so that data with many
  // zeros does not mispredict a branch of its own.
  const std::uint32_t scaledBits = magnitude != 0 ? magnitude : 0x3F800000u;
  Digits d = ScaledDigits(scaledBits);
  if (magnitude == 0) d.digits = 0;

  // The six digit characters in one register, the first in the lowest byte
  // (the order of memory on this little-endian target), stored with stores
  // of fixed widths; shifting it drops leading digits. Building them in
  // memory and loading them back would stall the load on the narrower
  // stores. The pairs come by multiplication: the high half of
  // digits * ceil(2^32 / 10^4) is the first pair, and the high half of each
  // low half times 100 the next (exact below 10^6).
  const std::uint64_t t0 = std::uint64_t(d.digits) * 429497u;
  const std::uint64_t t1 = std::uint64_t(static_cast<std::uint32_t>(t0)) * 100u;
  const std::uint64_t t2 = std::uint64_t(static_cast<std::uint32_t>(t1)) * 100u;
  const std::uint64_t w =
      Pair(High(t0)) | Pair(High(t1)) << 16 | Pair(High(t2)) << 32 | std::uint64_t(0x3030) << 48;
  const int x = d.exponent;
  if (x < -4 || x >= 6) {
    p[0] = static_cast<char>(w);
    p[1] = '.';
    Store5(p + 2, w >> 8);
    p[7] = 'e';
    p[8] = x < 0 ? '-' : '+';
    const int e = x < 0 ? -x : x;
    p[9] = static_cast<char>('0' + e / 10);
    p[10] = static_cast<char>('0' + e % 10);
    return static_cast<std::size_t>(p + 11 - out);
  }
  // Fixed notation in three stores whose places come from a table, without
  // a branch on the exponent: from 0 up, the x + 1 integer digits, the point
  // and the other 5 - x; below 0, "0." and -x - 1 zeros, then the digits.
  const FixedLayout& layout = kFixed[x + 4];
  const std::uint64_t lead = x >= 0 ? w : kLeadingZeros;
  std::memcpy(p, &lead, 8);
  p[layout.point] = '.';
  const std::uint64_t tail = w >> layout.shift;
  std::memcpy(p + layout.tail, &tail, 8);
  return static_cast<std::size_t>(p + layout.length - out);
}

}  // namespace

std::size_t FormatFloat(float value, char* out) { return PutFloat(value, out); }

char* PutSpacedFloats(char* out, float a, float b, float c) {
  out += PutFloat(a, out);
  *out++ = ' ';
  out += PutFloat(b, out);
  *out++ = ' ';
  out += PutFloat(c, out);
  *out++ = ' ';
  return out;
}

}  // namespace WavefrontOBJ
