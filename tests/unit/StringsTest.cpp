/*
 * Pins the edge behaviour of the C and Pascal string helpers: copy limits, character classes,
 * comparisons and number formatting. Copying and formatting return the end of what they wrote,
 * while the comparisons return a position in their second argument or null. The tests therefore
 * check pointers as well as text. No state passes from one test to another.
 */
#include "system/Strings.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

TEST(Strings, CopyCStringLimits) {
  char out[300];
  // Non-zero filler means the terminator found later must have been written by the call itself.
  std::memset(out, 'x', sizeof out);
  char* end = STR_CopyCString("abcdef", out, 3);
  EXPECT_STREQ(out, "abc");
  EXPECT_EQ(end, out + 3);

  const std::string longText(400, 'q');
  // A limit of 0 does not mean "copy nothing": the 400 characters are cut to 255, plus a
  // terminator.
  end = STR_CopyCString(longText.c_str(), out, 0);
  EXPECT_EQ(end - out, 255);
  EXPECT_EQ(std::strlen(out), 255u);

  end = STR_CopyCString("hi", out, -5);
  EXPECT_STREQ(out, "hi");
  EXPECT_EQ(end, out + 2);
}

TEST(Strings, C2PCapsAt255AndTurnsLineFeedsIntoReturns) {
  unsigned char pascal[256];
  const std::string longText(300, 'a');
  // The length lives in byte 0, so 255 is the most it can hold, and the 256-byte buffer is then
  // filled exactly.
  STR_C2P(longText.c_str(), pascal);
  EXPECT_EQ(pascal[0], 255);
  EXPECT_EQ(pascal[255], 'a');

  EXPECT_EQ(STR_C2P("a\nb", pascal), pascal);
  EXPECT_EQ(pascal[0], 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(pascal + 1), 3), "a\rb");

  STR_C2P("", pascal);
  EXPECT_EQ(pascal[0], 0);
  EXPECT_EQ(STR_Length(""), 0);
  EXPECT_EQ(STR_Length("four"), 4);
}

TEST(Strings, CharacterClassesAreAsciiOnly) {
  struct Case { char c; bool delimiter, digit, alpha; };
  const Case cases[] = {
      {',', true, false, false}, {':', true, false, false}, {'/', true, false, false},
      {'\\', true, false, false}, {'.', false, false, false}, {'0', false, true, false},
      {'9', false, true, false}, {'a', false, false, true}, {'Z', false, false, true},
      {'[', false, false, false}, {static_cast<char>(0xE9), false, false, false},
      {' ', false, false, false},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(STR_IsDelimiter(k.c), k.delimiter) << int(k.c);
    EXPECT_EQ(STR_IsNumerical(k.c), k.digit) << int(k.c);
    EXPECT_EQ(STR_IsAlpha(k.c), k.alpha) << int(k.c);
    EXPECT_EQ(STR_IsAlphaNumeic(k.c), k.digit || k.alpha) << int(k.c);
  }
  EXPECT_EQ(STR_LowerCase('Q'), 'q');
  EXPECT_EQ(STR_LowerCase('@'), '@');
  EXPECT_EQ(STR_LowerCase(static_cast<char>(0xC9)), static_cast<char>(0xC9));
  // The escape \xC9 ends before Z because Z is not a hex digit.
  char text[] = "MiXeD 12 \xC9Z";
  STR_LowerCase(text);
  EXPECT_STREQ(text, "mixed 12 \xC9z");
}

TEST(Strings, CompareExact) {
  const char* b = "abc";
  // A match returns the end of the second string, not its start.
  EXPECT_EQ(STR_CompareExact("abc", b), b + 3);
  EXPECT_EQ(STR_CompareExact("abc", "abcd"), nullptr);
  EXPECT_EQ(STR_CompareExact("abcd", "abc"), nullptr);
  EXPECT_EQ(STR_CompareExact("", ""), STR_CompareExact("", "") );
  EXPECT_NE(STR_CompareExact("", ""), nullptr);
}

TEST(Strings, ComparePrefixTable) {
  struct Case {
    const char* a;
    const char* b;
    bool loose, skipDigits;
    int matchEnd;  // offset into b of the result, -1 for null
  };
  // In the loose rows blanks are skipped on either side: "AB" against "A B" ends at offset 3, past
  // the blank. The \xC9 literal is split because a following b would be read as another hex digit.
  const Case cases[] = {
      {"file:", "file:/tmp/x", false, false, 5},
      {"file:", "file", false, false, -1},
      {"", "anything", false, false, 0},
      {"abc", "abd", false, false, -1},
      {"A B", "AB", true, false, 2},
      {"AB", "A B", true, false, 3},
      {"A B  ", "AB", true, false, 2},
      {"layer", "lay3er", true, true, 6},
      {"lay3er", "layer 1", true, true, 5},
      {"layer", "lay3er", true, false, -1},
      {"layer2", "layer", true, true, 5},
      {"layers", "layer", true, false, -1},
      {"a\xC9" "b", "ab", true, false, 2},  // bytes of 128 and up count as blanks
      {"", "", true, false, 0},
  };
  for (const Case& k : cases) {
    const char* r = STR_Compare(k.a, k.b, k.loose, k.skipDigits);
    if (k.matchEnd < 0) {
      EXPECT_EQ(r, nullptr) << k.a << " vs " << k.b;
    } else {
      EXPECT_EQ(r, k.b + k.matchEnd) << k.a << " vs " << k.b;
    }
  }
}

TEST(Strings, LongToStringTable) {
  struct Case { long value; int width; const char* text; };
  const Case cases[] = {
      {0, 0, "0"},
      {-42, 0, "-42"},
      {7, 3, "007"},
      {-7, 4, "-007"},
      {12345, 3, "12345"},
      {-5, 1, "-"},
      {-12345, 2, "-12345"},
      {0, 3, "000"},
      {1000000000, 0, "1000000000"},
      {2147483647, 0, "2147483647"},
      {static_cast<long>(INT32_MIN), 0, "-2147483648"},
      {static_cast<long>(INT32_MIN), 12, "-02147483648"},
  };
  // The width includes the minus sign, so -7 at width 4 gives "-007". INT32_MIN is listed because
  // its magnitude, 2147483648, does not fit a signed 32-bit integer.
  for (const Case& k : cases) {
    char text[32];
    std::memset(text, 'x', sizeof text);
    char* end = STR_LongToString(k.value, text, k.width);
    EXPECT_STREQ(text, k.text) << k.value << " width " << k.width;
    // The returned pointer must sit on the terminator, so a caller can append there.
    EXPECT_EQ(end, text + std::strlen(k.text)) << k.value << " width " << k.width;
  }
}

}  // namespace
