#include "obj/OBJTextScan.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include <locale.h>

#include "system/FloatingPoint.h"

namespace WavefrontOBJ {
namespace TextScan {
namespace {

// Exact powers of ten in double: 10^0 to 10^22.
const double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                               1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// And in float, 10^0 to 10^9 (all exact).
const float kFloatPowersOfTen[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f};

// Converts a plain number [-]digits[.digits][(e|E)[+-]digits] that fills
// [p, end) exactly (either digit run of the mantissa may be empty, not
// both), as the C library would round it to a float. False when the text is
// not of that form, or when the quick conversion cannot promise the C
// library's result (then the caller asks the C library).
//
// The quick conversion: with at most 19 significant digits m and a power of
// ten 10^e with |e| <= 22, m fits a double exactly when m <= 2^53, so m * 10^e
// (or m / 10^-e) is one correctly rounded double operation. Rounding that
// double to float gives the correctly rounded float unless the double sits
// exactly on a midpoint between two floats (low 29 mantissa bits 0x10000000),
// which is refused; subnormal and overflowing results are refused too.
bool QuickFloat(const char* p, const char* end, float& out) {
  bool negative = false;
  if (p < end && *p == '-') {
    negative = true;
    ++p;
  }
  std::uint64_t m = 0;
  int digits = 0;     // significant digits in m
  int exponent = 0;   // of ten, applied to m
  bool any = false;
  for (; p < end && IsDigit(*p); ++p) {
    any = true;
    if (m == 0 && *p == '0') continue;
    if (digits == 19) return false;
    m = m * 10 + static_cast<std::uint64_t>(*p - '0');
    ++digits;
  }
  if (p < end && *p == '.') {
    for (++p; p < end && IsDigit(*p); ++p) {
      any = true;
      --exponent;
      if (m == 0 && *p == '0') continue;
      if (digits == 19) return false;
      m = m * 10 + static_cast<std::uint64_t>(*p - '0');
      ++digits;
    }
  }
  if (!any) return false;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negativeExponent = false;
    if (p < end && (*p == '+' || *p == '-')) negativeExponent = *p++ == '-';
    if (p == end || !IsDigit(*p)) return false;
    int e = 0;
    for (; p < end && IsDigit(*p); ++p) {
      if (e > 100000) return false;
      e = e * 10 + (*p - '0');
    }
    exponent += negativeExponent ? -e : e;
  }
  if (p != end) return false;
  if (m == 0) {
    out = negative ? -0.0f : 0.0f;
    return true;
  }
  if (m > (std::uint64_t(1) << 53) || exponent < -22 || exponent > 22) return false;
  double value = static_cast<double>(m);
  value = exponent < 0 ? value / kPowersOfTen[-exponent] : value * kPowersOfTen[exponent];
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const std::uint64_t below = bits & ((std::uint64_t(1) << 29) - 1);
  if (below >= 0x0FFFFFFFu && below <= 0x10000001u) return false;
  const float f = static_cast<float>(value);
  if (!(f >= std::numeric_limits<float>::min() && f <= std::numeric_limits<float>::max())) return false;
  out = negative ? -f : f;
  return true;
}

// The "C" locale, made once: numbers in OBJ and MTL files always have a
// "." decimal point, whatever locale the host set for its process.
locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c;
}

// sscanf(text, "%f%n") under the "C" locale, whatever the thread's locale,
// and in the default floating-point environment: the C library rounds as
// the x87's rounding mode says.
int ScanFloatInCLocale(const char* text, float& value, int& used) {
  const Sys_DefaultFloatingPoint defaultEnvironment;
  const locale_t c = CLocale();
  const locale_t previous = c ? uselocale(c) : static_cast<locale_t>(0);
  const int got = std::sscanf(text, "%f%n", &value, &used);
  if (c) uselocale(previous);
  return got;
}

}  // namespace

int ScanFloats(const char* p, const char* end, float* out, int want, std::string& scratch) {
  // The conversions below are correctly rounded to nearest only in the
  // default SSE mode; a C++ caller may compute in another.
  const Sys_DefaultSseMode sseMode;
  int got = 0;
  while (got < want) {
    p = SkipSpace(p, end);
    if (p == end) break;
    // The common case in one pass: [-]digits[.digits], 9 digits at most
    // (leading zeros included), ending at white space or the end. With
    // m < 2^24 and 10^k for k <= 10 both exact in float, m / 10^k is one
    // correctly rounded float division.
    {
      const char* q = p;
      const bool negative = *q == '-';
      q += negative;
      std::uint32_t m = 0;
      const char* digits = q;
      for (; q < end && IsDigit(*q); ++q) m = m * 10 + static_cast<std::uint32_t>(*q - '0');
      int count = static_cast<int>(q - digits);
      int fraction = 0;
      if (q < end && *q == '.') {
        const char* f = ++q;
        for (; q < end && IsDigit(*q); ++q) m = m * 10 + static_cast<std::uint32_t>(*q - '0');
        fraction = static_cast<int>(q - f);
        count += fraction;
      }
      if ((q == end || IsSpace(*q)) && count > 0 && count <= 9 && m < (1u << 24)) {
        const float f = static_cast<float>(static_cast<std::int32_t>(m)) / kFloatPowersOfTen[fraction];
        out[got++] = negative ? -f : f;
        p = q;
        continue;
      }
    }
    const char* q = SkipWord(p, end);
    if (QuickFloat(p, q, out[got])) {
      ++got;
      p = q;
      continue;
    }
    // No number form spans white space, so the word is all sscanf can read.
    scratch.assign(p, SkipWord(p, end));
    float value;
    int used = 0;
    if (ScanFloatInCLocale(scratch.c_str(), value, used) != 1) break;
    out[got++] = value;
    p += used;
  }
  return got;
}

bool ScanUnsigned(const char* p, const char* end, std::uint32_t& out) {
  p = SkipSpace(p, end);
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  if (p == end || !IsDigit(*p)) return false;
  std::uint64_t value = 0;
  bool overflow = false;
  for (; p < end && IsDigit(*p); ++p) {
    value = value * 10 + static_cast<std::uint64_t>(*p - '0');
    if (value > 0xFFFFFFFFull) {
      overflow = true;
      value = 0xFFFFFFFFull;
    }
  }
  if (overflow) {
    out = 0xFFFFFFFFu;
  } else {
    const std::uint32_t v = static_cast<std::uint32_t>(value);
    out = negative ? 0u - v : v;
  }
  return true;
}

}  // namespace TextScan
}  // namespace WavefrontOBJ
