#include "obj/OBJNumberFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "system/Sanitizer.h"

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

TEST(OBJNumberFormat, Unsigned) {
  for (std::uint32_t v : {0u, 7u, 10u, 99u, 100u, 65536u, 1000000000u, 4294967295u}) {
    char text[10];
    EXPECT_EQ(std::string(text, FormatUnsigned(v, text)), std::to_string(v));
  }
}

}  // namespace
