#include "obj/OBJNumberFormat.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "system/Sanitizer.h"
#include "tests/unit/FloatingPointModes.h"

using namespace WavefrontOBJ;

namespace {

std::string Format(float value) {
  char text[kMaxNumberText + 1];
  const std::size_t n = FormatFloat(value, text);
  EXPECT_LE(n, kMaxNumberText);
  return std::string(text, n);
}

float FromBits(std::uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// What "%#g" should print, into text. glibc loses the kept zeros when
// rounding carries a value from fixed notation into exponent notation
// (999999.5 prints as "1.e+06"); six significant digits are "1.00000e+06",
// as "%.5e" gives.
void Printf(float value, char (&text)[64]) {
  const double d = value;
  std::snprintf(text, sizeof text, std::fabs(d) >= 999999.5 && std::fabs(d) < 1e6 ? "%.5e" : "%#g", d);
}

std::string Printf(float value) {
  char text[64];
  Printf(value, text);
  return text;
}

// The sanitizer build checks every seventh float of the ranges to keep its
// run short; the release build checks them all.
#if HARLUNE_ADDRESS_SANITIZER
constexpr std::uint32_t kStride = 7;
#else
constexpr std::uint32_t kStride = 1;
#endif

// Compares the float with printf; false (and a failure) on a difference.
bool LikePrintf(float f) {
  char expected[64];
  char got[kMaxNumberText + 1];
  Printf(f, expected);
  got[FormatFloat(f, got)] = 0;
  if (std::strcmp(got, expected) == 0) return true;
  ADD_FAILURE() << std::hexfloat << f << ": " << got << " instead of " << expected;
  return false;
}

// Bit patterns [from, to); stops after a few misses.
void ExpectLikePrintf(std::uint32_t from, std::uint32_t to) {
  int misses = 0;
  for (std::uint32_t bits = from; bits < to && misses < 5; bits += kStride) misses += !LikePrintf(FromBits(bits));
}

std::uint32_t Bits(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

TEST(OBJNumberFormat, ReadableCases) {
  struct Case { float value; const char* text; };
  const Case cases[] = {
      {1.0f, "1.00000"},         {0.1f, "0.100000"},         {-2.5f, "-2.50000"},
      {2e6f, "2.00000e+06"},     {1e-5f, "1.00000e-05"},     {123456.0f, "123456."},
      {0.0f, "0.00000"},         {-0.0f, "-0.00000"},        {0.0001f, "0.000100000"},
      {999999.5f, "1.00000e+06"},// rounds half to even, into exponent notation
      {999999.4375f, "999999."}, {1234565.0f, "1.23456e+06"},  // exact tie: to even
      {1234575.0f, "1.23458e+06"},
      {std::numeric_limits<float>::max(), "3.40282e+38"},
      {-std::numeric_limits<float>::min(), "-1.17549e-38"},
      {std::numeric_limits<float>::denorm_min(), "1.40130e-45"},
      {std::numeric_limits<float>::infinity(), "inf"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
      {std::numeric_limits<float>::quiet_NaN(), "nan"},
      {-std::numeric_limits<float>::quiet_NaN(), "-nan"},
  };
  for (const Case& c : cases) EXPECT_EQ(Format(c.value), c.text) << std::hexfloat << c.value;
}

// Every float from 900000 to 2^20: the switch to exponent notation at 1e6,
// and a halfway case at every sixteenth float.
TEST(OBJNumberFormat, AgreesWithPrintfOnEveryFloatAroundAMillion) {
  ExpectLikePrintf(Bits(900000.0f), Bits(1048576.0f));
}

// The 6000 floats on either side of every power of ten a float can hold,
// positive and negative: where the first digit and the notation change.
TEST(OBJNumberFormat, AgreesWithPrintfAroundEveryPowerOfTen) {
  for (int k = -45; k <= 38; ++k) {
    const float p = static_cast<float>(std::pow(10.0, k));
    for (std::uint32_t sign : {0u, 0x80000000u}) {
      const std::uint32_t bits = Bits(p) | sign;
      ExpectLikePrintf(bits > 6000 ? bits - 6000 : 0, bits + 6000);
    }
  }
}

// Random bit patterns over the whole range, subnormals, zeros, infinities
// and NaNs included.
TEST(OBJNumberFormat, AgreesWithPrintfOnRandomFloats) {
  std::mt19937 random(20240611);
  int misses = 0;
  for (int i = 0; i < 2000000 / static_cast<int>(kStride) && misses < 5; ++i) {
    const std::uint32_t bits = random();
    // Every eighth pattern is forced into the subnormal range.
    misses += !LikePrintf(FromBits(i % 8 == 0 ? bits & 0x807FFFFFu : bits));
  }
  for (std::uint32_t bits : {0x00000000u, 0x80000000u, 0x00000001u, 0x807FFFFFu, 0x00800000u, 0x7F7FFFFFu,
                             0xFF7FFFFFu, 0x7F800000u, 0xFF800000u, 0x7FC00000u, 0xFFC00000u, 0x7F800001u}) {
    EXPECT_EQ(Format(FromBits(bits)), Printf(FromBits(bits))) << std::hex << bits;
  }
}

// Floats whose text a mode other than the default could change: subnormals
// (which DAZ reads as 0), the smallest normals, exact ties at the sixth
// digit, values that round up into the next decade, powers of ten and their
// neighbours, zeros, the largest floats; each also negative.
std::vector<float> ModeSensitiveFloats() {
  std::vector<float> values;
  for (std::uint32_t bits : {0x00000001u, 0x00000002u, 0x00000003u, 0x00000007u, 0x00000010u, 0x000003E8u,
                             0x00012345u, 0x00400000u, 0x007FFFFEu, 0x007FFFFFu, 0x00800000u, 0x00800001u,
                             0x7F7FFFFEu, 0x7F7FFFFFu, 0x7F800000u, 0x7FC00000u}) {
    values.push_back(FromBits(bits));
  }
  for (float f : {1e-40f, 1e-41f, 1e-44f, 1e-45f, 9.99999e-39f, 1.17549e-38f,
                  // Exact ties at the sixth digit: halves to even.
                  1234565.0f, 1234575.0f, 1000005.0f, 12345650.0f, 100000.5f, 100001.5f, 123456.5f, 10000.25f,
                  10000.75f, 1000.125f, 100.0625f, 999998.5f, 999999.5f, 9999995.0f,
                  // Just either side of a round-up into the next decade.
                  999999.4375f, 999999.5625f, 99999.95f, 0.99999994f, 9.999995e-5f, 0.000999999f,
                  0.0f, 1.0f, 0.1f, 123456.0f, 2e6f}) {
    values.push_back(f);
  }
  for (int k = -45; k <= 38; ++k) {
    for (double lead : {1.0, 9.999995}) {
      const float p = static_cast<float>(lead * std::pow(10.0, k));
      for (int step = -2; step <= 2; ++step) values.push_back(FromBits(Bits(p) + static_cast<std::uint32_t>(step)));
    }
  }
  const std::size_t positive = values.size();
  for (std::size_t i = 0; i < positive; ++i) values.push_back(-values[i]);
  return values;
}

// FormatFloat's text of each value, NUL-ended, in slots of kSlot.
constexpr std::size_t kSlot = kMaxNumberText + 1;
void FormatAll(const std::vector<float>& values, std::vector<char>& texts) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    char* slot = &texts[i * kSlot];
    slot[FormatFloat(values[i], slot)] = 0;
  }
}

// In every mode a C++ caller may compute in, FormatFloat writes the default
// mode's text for each value (stops after a few misses per mode), and
// touches no mode of the caller's.
void ExpectSameTextInEveryMode(const std::vector<float>& values) {
  std::vector<char> expected(values.size() * kSlot), got(values.size() * kSlot);
  FormatAll(values, expected);
  for (const FloatingPointTest::Mode& mode : FloatingPointTest::kHostModes) {
    const FloatingPointTest::State after = FloatingPointTest::In(mode, [&] { FormatAll(values, got); });
    EXPECT_TRUE(after.SameModes(mode.Registers())) << mode << ": " << after;
    int misses = 0;
    for (std::size_t i = 0; i < values.size() && misses < 5; ++i) {
      const char* want = &expected[i * kSlot];
      if (std::strcmp(&got[i * kSlot], want) == 0) continue;
      ++misses;
      ADD_FAILURE() << mode << ": " << std::hex << Bits(values[i]) << " gives " << &got[i * kSlot] << " instead of "
                    << want;
    }
  }
}

TEST(OBJNumberFormat, SameTextInEveryFloatingPointMode) {
  const std::vector<float> values = ModeSensitiveFloats();
  ExpectSameTextInEveryMode(values);
  // Where a subnormal's exponent was once read from the value DAZ had made
  // 0, and the text broke.
  EXPECT_EQ(Format(1e-40f), "9.99995e-41");
  EXPECT_EQ(Format(-std::numeric_limits<float>::denorm_min()), "-1.40130e-45");
  EXPECT_EQ(Format(FromBits(0x007FFFFFu)), "1.17549e-38");

  // The vector lines' three numbers in one call.
  char expected[3 * kSlot], got[3 * kSlot];
  for (std::size_t i = 0; i + 2 < values.size(); i += 3) {
    char* end = PutSpacedFloats(expected, values[i], values[i + 1], values[i + 2]);
    const std::string want(expected, end);
    for (const FloatingPointTest::Mode& mode : FloatingPointTest::kHostModes) {
      FloatingPointTest::In(mode, [&] { end = PutSpacedFloats(got, values[i], values[i + 1], values[i + 2]); });
      EXPECT_EQ(std::string(got, end), want) << mode;
    }
  }
}

// Random bit patterns, every eighth a subnormal.
TEST(OBJNumberFormat, SameTextInEveryFloatingPointModeOnRandomFloats) {
  std::mt19937 random(20250117);
  std::vector<float> values(300000);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::uint32_t bits = random();
    values[i] = FromBits(i % 8 == 0 ? bits & 0x807FFFFFu : bits);
  }
  ExpectSameTextInEveryMode(values);
}

bool UnsignedLikeToChars(std::uint32_t v) {
  char want[16], got[16];
  const std::size_t n = static_cast<std::size_t>(std::to_chars(want, want + sizeof want, v).ptr - want);
  const std::size_t m = FormatUnsigned(v, got);
  if (std::string(got, m) == std::string(want, n)) return true;
  ADD_FAILURE() << v << " gives " << std::string(got, m);
  return false;
}

TEST(OBJNumberFormat, Unsigned) {
  for (std::uint32_t v : {0u, 7u, 10u, 99u, 100u, 65536u, 1000000000u, 4294967295u}) {
    char text[10];
    EXPECT_EQ(std::string(text, FormatUnsigned(v, text)), std::to_string(v));
  }
}

// Every carry position: the 64 values either side of k * 10^n for every
// leading k of one or two digits and every power of ten, where the pairs
// below the lead roll over; the top of the range; then random values,
// nearly all above 10^8, and random values of every length.
TEST(OBJNumberFormat, UnsignedAgreesWithToCharsAtEveryCarry) {
  int misses = 0;
  std::uint64_t power = 1;
  for (int n = 0; n <= 9; ++n, power *= 10) {
    for (std::uint64_t k = 1; k <= 99; ++k) {
      for (std::int64_t d = -64; d <= 64 && misses < 5; ++d) {
        const std::int64_t v = static_cast<std::int64_t>(k * power) + d;
        if (v >= 0 && v <= 0xFFFFFFFFll) misses += !UnsignedLikeToChars(static_cast<std::uint32_t>(v));
      }
    }
  }
  for (std::uint32_t d = 0; d < 4096 && misses < 5; ++d) misses += !UnsignedLikeToChars(0xFFFFFFFFu - d);
  std::mt19937 random(100000016);
  for (int i = 0; i < 1000000 && misses < 5; ++i) misses += !UnsignedLikeToChars(random());
  const std::uint32_t kLengths[] = {10u, 100u, 1000u, 10000u, 100000u, 1000000u, 10000000u, 100000000u, 1000000000u};
  for (int i = 0; i < 200000 && misses < 5; ++i) misses += !UnsignedLikeToChars(random() % kLengths[i % 9]);
}

}  // namespace
