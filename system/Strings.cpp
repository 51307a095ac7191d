/*
 * Works on byte strings through bare pointers and finds their ends by the zero. The
 * single-character functions are plain range tests that ignore the locale; string lowering and the
 * loose comparison call them. Copying and number writing return the terminating zero, so the next
 * piece can be written there.
 */
#include "system/Strings.h"

#include <cstdint>

short STR_Length(char const* text) {
  short n = 0;
  while (text[n]) ++n;
  return n;
}

char* STR_CopyCString(char const* source, char* destination, int max) {
  const int limit = max > 0 ? max : 255;
  int i = 0;
  for (; i < limit && source[i]; ++i) destination[i] = source[i];
  destination[i] = 0;
  return destination + i;
}

unsigned char* STR_C2P(char const* source, unsigned char* pascal) {
  int n = 0;
  for (; n < 255 && source[n]; ++n) pascal[n + 1] = source[n] == '\n' ? '\r' : static_cast<unsigned char>(source[n]);
  pascal[0] = static_cast<unsigned char>(n);
  return pascal;
}

char STR_LowerCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

void STR_LowerCase(char* text) {
  for (; *text; ++text) *text = STR_LowerCase(*text);
}

bool STR_IsDelimiter(char c) { return c == ',' || c == ':' || c == '/' || c == '\\'; }
bool STR_IsNumerical(char c) { return c >= '0' && c <= '9'; }
bool STR_IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool STR_IsAlphaNumeic(char c) { return STR_IsNumerical(c) || STR_IsAlpha(c); }

char const* STR_CompareExact(char const* a, char const* b) {
  for (; *a == *b; ++a, ++b) {
    // Equal characters that are zero mean both strings ended together.
    if (!*a) return b;
  }
  return nullptr;
}

namespace {

// Blank for the loose comparison: space, control characters, and every byte
// from 128 up (they are negative as signed 8-bit values).
bool IsBlank(char c) { return static_cast<signed char>(c) <= 32; }

}  // namespace

char const* STR_Compare(char const* a, char const* b, bool loose, bool skipDigits) {
  if (!loose) {
    for (;; ++a, ++b) {
      if (!*a) return b;
      if (*a != *b) return nullptr;
    }
  }
  while (*a) {
    // The terminating zero counts as blank, so b's end must be tested before the skips below, or b
    // would run past it.
    if (!*b) break;
    // Equality comes before skipping, so blanks or digits present on both sides are consumed in
    // pairs. With skipDigits, "x1y" against "xy2" skips the 1, matches y and returns a pointer to
    // the 2.
    if (*a == *b) {
      ++a;
      ++b;
    } else if (IsBlank(*a)) {
      ++a;
    } else if (IsBlank(*b)) {
      ++b;
    } else if (skipDigits && STR_IsNumerical(*a)) {
      ++a;
    } else if (skipDigits && STR_IsNumerical(*b)) {
      ++b;
    } else {
      break;
    }
  }
  // Tail: what is left of a may only be ignorable characters.
  while (*a && (IsBlank(*a) || (skipDigits && STR_IsNumerical(*a)))) ++a;
  return *a ? nullptr : b;
}

char* STR_LongToString(long value, char* text, int width) {
  const std::int32_t v = static_cast<std::int32_t>(value);
  // Only tested against zero, never a cap on the digits: 12345 with width 3 still writes all five.
  int budget = width != 0 ? width : 10;
  char* p = text;
  // The magnitude in unsigned arithmetic, so the most negative value works.
  std::uint32_t magnitude = static_cast<std::uint32_t>(v);
  if (v < 0) {
    *p++ = '-';
    --budget;
    magnitude = 0u - magnitude;
  }
  char* const digits = p;
  if (magnitude == 0) {
    *p++ = '0';
  } else if (budget != 0) {
    bool started = false;
    for (std::uint32_t place = 1000000000u; place != 0; place /= 10) {
      const std::uint32_t d = magnitude / place;
      magnitude %= place;
      if (d != 0 || started) {
        *p++ = static_cast<char>('0' + d);
        started = true;
      }
    }
  }
  *p = 0;
  const int length = static_cast<int>(p - text);
  if (width <= 0 || length >= width) return p;
  // Zeros between the sign and the first digit, up to width characters.
  const int pad = width - length;
  // Moves the digits and the zero from the back, since the ranges can overlap. For -42 with width
  // 5, pad is 2: "42" moves from index 1 to 3, and the gap is filled to give "-0042".
  for (char* q = p; q >= digits; --q) q[pad] = *q;
  for (int i = 0; i < pad; ++i) digits[i] = '0';
  return text + width;
}
