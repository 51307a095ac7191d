#include "obj/OBJNumberFormat.h"

#include <charconv>
#include <cstring>

namespace WavefrontOBJ {
namespace {

// 10^k for k = kMinPower .. kMaxPower, each the double nearest to it. A float
// widened to double lies between 1e-46 and 1e39, so scaling it to six digits
// needs factors from 10^-34 to 10^51.
constexpr int kMinPower = -34;
constexpr int kMaxPower = 51;
constexpr double kPowers[kMaxPower - kMinPower + 1] = {
    1e-34, 1e-33, 1e-32, 1e-31, 1e-30, 1e-29, 1e-28, 1e-27, 1e-26, 1e-25, 1e-24, 1e-23, 1e-22, 1e-21, 1e-20,
    1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9,  1e-8,  1e-7,  1e-6,  1e-5,
    1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,   1e2,   1e3,   1e4,   1e5,   1e6,   1e7,   1e8,   1e9,   1e10,
    1e11,  1e12,  1e13,  1e14,  1e15,  1e16,  1e17,  1e18,  1e19,  1e20,  1e21,  1e22,  1e23,  1e24,  1e25,
    1e26,  1e27,  1e28,  1e29,  1e30,  1e31,  1e32,  1e33,  1e34,  1e35,  1e36,  1e37,  1e38,  1e39,  1e40,
    1e41,  1e42,  1e43,  1e44,  1e45,  1e46,  1e47,  1e48,  1e49,  1e50,  1e51};

double Power10(int k) { return kPowers[k - kMinPower]; }

// "00" to "99".
constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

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

// The product of the value and an exact-to-half-an-ulp power of ten is off
// from the true scaled value by about 2^-52 relative, far below 1e-6 at six
// digits; only when the fraction is that close to one half (an exact tie, or
// nearly so) is the rounding direction left to the exact path.
Digits ScaledDigits(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const int binaryExponent = static_cast<int>((bits >> 52) & 0x7FF) - 1023;
  // floor(binaryExponent * log10(2)): the decimal exponent or one below it.
  int exponent = (binaryExponent * 78913) >> 18;
  double scaled = 0.0;
  for (;;) {
    scaled = value * Power10(5 - exponent);
    if (scaled >= 1e6) {
      ++exponent;
    } else if (scaled < 1e5) {
      --exponent;
    } else {
      break;
    }
  }
  // Below 1e6 here, so the signed conversion (one instruction) is exact.
  std::uint32_t digits = static_cast<std::uint32_t>(static_cast<std::int32_t>(scaled));
  const double fraction = scaled - digits;
  if (fraction > 0.5 - 1e-6 && fraction < 0.5 + 1e-6) return ExactDigits(value);
  if (fraction > 0.5) ++digits;
  if (digits == 1000000) {
    digits = 100000;
    ++exponent;
  }
  return {digits, exponent};
}

// Two digit characters, the first in the low byte.
std::uint64_t Pair(std::uint32_t n) {
  std::uint16_t pair;
  std::memcpy(&pair, kPairs + 2 * n, 2);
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

}  // namespace

std::size_t FormatFloat(float value, char* out) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const bool negative = (bits >> 31) != 0;
  const std::uint32_t magnitude = bits & 0x7FFFFFFFu;
  char* p = out;
  if (magnitude >= 0x7F800000u) {
    const char* word = magnitude == 0x7F800000u ? "inf" : "nan";
    if (negative) *p++ = '-';
    return static_cast<std::size_t>(Copy(p, word) - out);
  }
  if (negative) *p++ = '-';
  if (magnitude == 0) return static_cast<std::size_t>(Copy(p, "0.00000") - out);

  float positive;
  std::memcpy(&positive, &magnitude, sizeof positive);
  const Digits d = ScaledDigits(static_cast<double>(positive));

  // The six digit characters in one register, the first in the lowest byte
  // (the order of memory on this little-endian target), stored with stores
  // of fixed widths; shifting it drops leading digits. Building them in
  // memory and loading them back would stall the load on the narrower
  // stores.
  const std::uint64_t w = Pair(d.digits / 10000) | Pair(d.digits / 100 % 100) << 16 |
                          Pair(d.digits % 100) << 32 | std::uint64_t(0x3030) << 48;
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
    p += 11;
  } else if (x >= 0) {
    // x + 1 integer digits, the point, the other 5 - x.
    std::memcpy(p, &w, 8);
    p[x + 1] = '.';
    Store5(p + x + 2, w >> (8 * (x + 1)));
    p += 7;
  } else {
    // "0." and -x - 1 zeros before the six digits.
    std::memcpy(p, "0.000000", 8);
    Store5(p + 1 - x, w);
    p[6 - x] = static_cast<char>(w >> 40);
    p += 7 - x;
  }
  return static_cast<std::size_t>(p - out);
}

std::size_t FormatUnsigned(std::uint32_t value, char* out) {
  // The length first, then two digits per division from the right, in place.
  std::size_t n = 1;
  for (std::uint32_t limit = 10; n < 10 && value >= limit; limit *= 10) ++n;
  char* p = out + n;
  while (value >= 100) {
    const std::uint32_t pair = value % 100;
    value /= 100;
    p -= 2;
    std::memcpy(p, kPairs + 2 * pair, 2);
  }
  if (value >= 10) {
    std::memcpy(p - 2, kPairs + 2 * value, 2);
  } else {
    p[-1] = static_cast<char>('0' + value);
  }
  return n;
}

}  // namespace WavefrontOBJ
