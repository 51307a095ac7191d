#include "obj/OBJTextScan.h"

#include <charconv>
#include <cstdio>
#include <system_error>

namespace WavefrontOBJ {
namespace TextScan {
namespace {

// End of a plain number [-]digits[.digits][(e|E)[+-]digits] (either digit
// run of the mantissa may be empty, not both) starting at p, or null. On
// these forms std::from_chars and the C library read the same characters
// and round the same way (both round to nearest).
const char* PlainNumberEnd(const char* p, const char* end) {
  if (p < end && *p == '-') ++p;
  const char* digits = p;
  while (p < end && IsDigit(*p)) ++p;
  bool any = p > digits;
  if (p < end && *p == '.') {
    const char* fraction = ++p;
    while (p < end && IsDigit(*p)) ++p;
    any = any || p > fraction;
  }
  if (!any) return nullptr;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    const char* exponent = p;
    while (p < end && IsDigit(*p)) ++p;
    // sscanf consumes "1e" or "1e+" and still reads 1; leave that to it.
    if (p == exponent) return nullptr;
  }
  return p;
}

}  // namespace

int ScanFloats(const char* p, const char* end, float* out, int want, std::string& scratch) {
  int got = 0;
  while (got < want) {
    p = SkipSpace(p, end);
    if (p == end) break;
    const char* q = PlainNumberEnd(p, end);
    if (q && (q == end || IsSpace(*q))) {
      float value;
      const std::from_chars_result r = std::from_chars(p, q, value);
      // Overflow and underflow are left to sscanf, which stores inf or 0.
      if (r.ec == std::errc() && r.ptr == q) {
        out[got++] = value;
        p = q;
        continue;
      }
    }
    // No number form spans white space, so the word is all sscanf can read.
    scratch.assign(p, SkipWord(p, end));
    float value;
    int used = 0;
    if (std::sscanf(scratch.c_str(), "%f%n", &value, &used) != 1) break;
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

CornerForm CornerFormOf(const char* p, const char* end) {
  CornerForm form;
  const char* first = p;
  while (first < end && *first != '/') ++first;
  if (first == end) return form;
  const char* second = first + 1;
  while (second < end && *second != '/') ++second;
  if (second == end) {
    form.hasTexture = true;
  } else if (second == first + 1) {
    form.hasNormal = true;
  } else {
    form.hasTexture = true;
    form.hasNormal = true;
  }
  return form;
}

}  // namespace TextScan
}  // namespace WavefrontOBJ
