#pragma once
// Scanning helpers of the OBJ and MTL readers: white space, words, corner
// integers and the "%f %f %f" numbers of vector lines, all on byte ranges
// [p, end) of a line that need not be NUL-terminated. Nothing here
// allocates except the fallback number conversion, which reuses a caller's
// scratch string.
#include <cstddef>
#include <cstdint>
#include <string>

namespace WavefrontOBJ {
namespace TextScan {

// White space as the C library's isspace sees it in the "C" locale.
inline bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool IsDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }
inline char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

inline const char* SkipSpace(const char* p, const char* end) {
  while (p < end && IsSpace(*p)) ++p;
  return p;
}
inline const char* SkipWord(const char* p, const char* end) {
  while (p < end && !IsSpace(*p)) ++p;
  return p;
}

// Reads up to `want` (at most 3) numbers as sscanf(text, "%f %f %f") would,
// into out[0..]; returns how many were read. Entries not read are left as
// they are. Plain decimal numbers are converted directly; anything else
// (a leading "+", hexadecimal, inf, nan, an exponent without digits, a
// number glued to other characters) goes through sscanf itself, so the
// result always equals the C library's in the "C" locale: the decimal point
// is "." whatever locale the process has set. The floats are those of the
// default floating-point environment whatever the caller's rounding mode,
// FTZ or DAZ (a subnormal comes out as its bits; what the caller's own
// arithmetic then makes of it under DAZ is the caller's).
int ScanFloats(const char* p, const char* end, float* out, int want, std::string& scratch);

// One integer as an input stream reads it into a 32-bit int: white space
// skipped (when the text may hold any), an optional sign, at least one
// digit; overflow fails. Returns the position after it, or null.
template <bool kSkipSpace = true>
inline const char* ScanInt(const char* p, const char* end, std::int32_t& out) {
  if (kSkipSpace) p = SkipSpace(p, end);
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  if (p == end || !IsDigit(*p)) return nullptr;
  // Nine digits cannot overflow; only longer numbers are checked.
  const char* const quick = end - p > 9 ? p + 9 : end;
  std::uint32_t value = 0;
  do {
    value = value * 10 + static_cast<std::uint32_t>(*p - '0');
    ++p;
  } while (p < quick && IsDigit(*p));
  if (p < end && IsDigit(*p)) {
    const std::uint64_t limit = negative ? 2147483648u : 2147483647u;
    std::uint64_t wide = value;
    do {
      wide = wide * 10 + static_cast<std::uint64_t>(*p - '0');
      if (wide > limit) return nullptr;
      ++p;
    } while (p < end && IsDigit(*p));
    value = static_cast<std::uint32_t>(wide);
  }
  out = negative ? static_cast<std::int32_t>(0u - value) : static_cast<std::int32_t>(value);
  return p;
}

// An unsigned number as sscanf(word, "%u") reads it with a 32-bit unsigned
// long: an optional sign, at least one digit, anything after the digits
// ignored; a value beyond 32 bits gives 4294967295 and a negative one wraps.
// False (out unchanged) when the word does not start with a number.
bool ScanUnsigned(const char* p, const char* end, std::uint32_t& out);

// The corner token forms of a face line, taken from its first token.
struct CornerForm {
  bool hasTexture = false;
  bool hasNormal = false;
};
// "7" vertex only, "7/3" vertex and texture, "7/3/5" all three, "7//5"
// vertex and normal: decided by the first two '/' of the token that starts
// at p and ends at the next white space or at end.
inline CornerForm CornerFormOf(const char* p, const char* end) {
  CornerForm form;
  const char* first = nullptr;
  for (; p < end && !IsSpace(*p); ++p) {
    if (*p != '/') continue;
    if (!first) {
      first = p;
      continue;
    }
    form.hasTexture = p != first + 1;
    form.hasNormal = true;
    return form;
  }
  form.hasTexture = first != nullptr;
  return form;
}

// Parses a corner token of the given form: an integer, then for texture or
// normal forms one separator character (any), the texture integer if the
// form has it, then one more separator and the normal integer if it has
// that ("7//5": two separators). Succeeds only when the whole token is used.
// kSkipSpace: the token may hold white space, skipped before each integer
// and separator as a stream would; the face parser's tokens never do.
template <bool kSkipSpace = true>
inline bool ScanCorner(const char* p, const char* end, CornerForm form, std::int32_t& vertex,
                       std::int32_t& texture, std::int32_t& normal) {
  p = ScanInt<kSkipSpace>(p, end, vertex);
  if (!p) return false;
  if (form.hasTexture || form.hasNormal) {
    if (kSkipSpace) p = SkipSpace(p, end);
    if (p == end) return false;
    ++p;
  }
  if (form.hasTexture) {
    p = ScanInt<kSkipSpace>(p, end, texture);
    if (!p) return false;
  }
  if (form.hasNormal) {
    if (kSkipSpace) p = SkipSpace(p, end);
    if (p == end) return false;
    ++p;
    p = ScanInt<kSkipSpace>(p, end, normal);
    if (!p) return false;
  }
  return p == end;
}

// ScanCorner for the face parser, on the rest of a line: the token ends at
// the next white space or at end. Returns the token's end, or null when the
// token does not parse.
inline const char* ScanCornerToken(const char* p, const char* end, CornerForm form, std::int32_t& vertex,
                                   std::int32_t& texture, std::int32_t& normal) {
  p = ScanInt<false>(p, end, vertex);
  if (!p) return nullptr;
  if (form.hasTexture || form.hasNormal) {
    if (p == end || IsSpace(*p)) return nullptr;
    ++p;
  }
  if (form.hasTexture) {
    p = ScanInt<false>(p, end, texture);
    if (!p) return nullptr;
  }
  if (form.hasNormal) {
    if (p == end || IsSpace(*p)) return nullptr;
    ++p;
    p = ScanInt<false>(p, end, normal);
    if (!p) return nullptr;
  }
  return p == end || IsSpace(*p) ? p : nullptr;
}

}  // namespace TextScan
}  // namespace WavefrontOBJ
