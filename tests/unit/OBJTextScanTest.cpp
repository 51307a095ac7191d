#include "obj/OBJTextScan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/unit/FloatingPointModes.h"

namespace {

using namespace WavefrontOBJ::TextScan;

// The reference: what sscanf(text, "%f %f %f") stores, starting from 0s.
struct Three {
  int count;
  float v[3];
};

Three Reference(const std::string& text) {
  Three r{0, {0.0f, 0.0f, 0.0f}};
  r.count = std::sscanf(text.c_str(), "%f %f %f", &r.v[0], &r.v[1], &r.v[2]);
  // sscanf returns EOF, a negative value, when the text ends before the first number, as "" does;
  // ScanFloats is expected to report 0 there.
  if (r.count < 0) r.count = 0;
  return r;
}

Three Ours(const std::string& text) {
  Three r{0, {0.0f, 0.0f, 0.0f}};
  std::string scratch;
  // An exact-size copy, so that the sanitizer sees any read past the end.
  std::unique_ptr<char[]> copy(new char[text.size()]);
  // The copy has no terminating NUL, so ScanFloats has to stop at the end pointer it is given.
  std::memcpy(copy.get(), text.data(), text.size());
  r.count = ScanFloats(copy.get(), copy.get() + text.size(), r.v, 3, scratch);
  return r;
}

void ExpectSame(const std::string& text) {
  const Three want = Reference(text);
  const Three got = Ours(text);
  EXPECT_EQ(got.count, want.count) << '"' << text << '"';
  for (int i = 0; i < 3; ++i) {
    // Bit equality, so that -0 and NaN are compared too.
    std::uint32_t a, b;
    std::memcpy(&a, &got.v[i], 4);
    std::memcpy(&b, &want.v[i], 4);
    EXPECT_EQ(a, b) << '"' << text << "\" component " << i << ": " << got.v[i] << " vs " << want.v[i];
  }
}

TEST(OBJTextScan, FloatsMatchSscanfOnTrickyInputs) {
  const char* const cases[] = {
      "1 2 3", "  -1.5\t2.25e3 \v-0", "1e 2 3", "1e+ 2 3", "1e- 2", "1E5x 2", ".5 5. .", "- 1 2", "+ 1",
      "+.5 +1e2 +0", "-. 1", "0x 1 2", "0x1p 2", "0x1p3 0X1P-2 0x.8", "0x1p+ 3 4", "inf -inf INFINITY",
      "infx 2", "in 2", "infin 1", "nan nan(123) 2", "nan( 2", "NaN(abc) 1 2", "1e+5x", "00012 0000.5000",
      "1e99 -1e99 1e-50", "-1e-46 1e-40 1.4e-45", "3.4028235e38 3.4028236e38 3.40282357e38", "1.5.2 3",
      "1,5 2", "1-2-3", "e5 1", "1ee5 2", "0xg 1", "12abc 3", "1..2", "+-1", "--1", "1e5.5 2", "0x1e5p1",
      "1\r", "1\r\n2", "", "   ", "\r", "7", "0.1 0.2 0.3", "123456789012345678901234567890",
      "0.000000000000000000000000000000000000000000001", "1.00000005960464477539062500000000001",
      "1.000000059604644775390625", "16777217 16777219", "-2147483648.5", "1e-", "5e+3x 2", ".e1",
      "1.e2 .1e2", "1e0000000000000000000000000000000001", "1e-99999999999999999999",
  };
  for (const char* c : cases) ExpectSame(c);
}

TEST(OBJTextScan, FloatsMatchSscanfOnARandomSample) {
  std::mt19937 rng(1234);
  const char alphabet[] = "0123456789012345678901234567890123456789..--++eEeE  \txXpPaAfinINnN()";
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    const int length = static_cast<int>(rng() % 24);
    // sizeof counts the closing NUL of the alphabet, so 1 is taken off: a NUL inside the text
    // would end it for sscanf but not for Ours.
    for (int k = 0; k < length; ++k) text += alphabet[rng() % (sizeof alphabet - 1)];
    ExpectSame(text);
    // And well-formed numbers with random digits and exponents.
    char number[96];
    // The starred width, 0 to 11, pads the fraction with leading zeros: width 5 and value 42 give
    // ".00042". It is a minimum, so longer values are not cut.
    std::snprintf(number, sizeof number, "%s%u.%0*u%s %.9g %a", rng() % 2 ? "-" : "",
                  static_cast<unsigned>(rng() % 100000), static_cast<int>(rng() % 12),
                  static_cast<unsigned>(rng() % 1000000), rng() % 3 ? "" : "e-38",
                  static_cast<double>(std::ldexp(static_cast<double>(rng()), static_cast<int>(rng() % 200) - 100)),
                  static_cast<double>(rng()));
    ExpectSame(number);
    // Long mantissas with exponents, and float midpoints written out in
    // decimal: the double path and its guard.
    std::snprintf(number, sizeof number, "%llu%se%d", static_cast<unsigned long long>(rng()) * rng() % 100000000000000000ull,
                  rng() % 2 ? ".5" : "", static_cast<int>(rng() % 61) - 30);
    ExpectSame(number);
    // Setting bit 23 gives a full 24-bit mantissa, which a float holds exactly.
    const float below = std::ldexp(static_cast<float>(rng() % (1u << 24) | (1u << 23)), static_cast<int>(rng() % 40) - 20);
    // The sum is formed in double, where the midpoint of two neighbouring floats is exact: 8388608
    // and 8388609 give 8388608.5, a tie that shows any wrong rounding.
    std::snprintf(number, sizeof number, "%.17g", (static_cast<double>(below) + std::nextafter(below, 1e30f)) / 2);
    ExpectSame(number);
    if (HasFailure()) break;
  }
}

// Lines of numbers that each path of the conversion takes (the float
// division, the double product, the C library), with halfway cases,
// subnormals, the edges of the float range and random numbers.
std::vector<std::string> NumberLines() {
  std::vector<std::string> lines = {
      "0.1 0.2 0.3", "38.91935 -2.862955 0.000519", "1e-40 1.4e-45 -1e-45", "1.17549435e-38 1.1754942e-38 7e-39",
      "3.4028235e38 3.4028236e38 1e39", "16777217 16777219 0.1e-7", "1.00000005960464477539062500000000001",
      "1.000000059604644775390625 0.30000001192092895507812", "123456789012345678901234567890 -0 -0.0",
      "0x1p-149 0x1.fffffep127 inf", "nan -inf 0", ".5 5. 7", "1e-5 1e5 1e22 1e23", "999999.5 0.0000001 12.5e-3",
      "+1 +0.5e-3 -9.999999e-39"};
  std::mt19937 rng(20250117);
  char line[128];
  for (int i = 0; i < 20000; ++i) {
    float f;
    do {
      const std::uint32_t bits = i % 8 == 0 ? rng() & 0x807FFFFFu : rng();
      std::memcpy(&f, &bits, sizeof f);
    } while (!std::isfinite(f));
    // The float's exact round trip, the export's six digits, a random
    // decimal of up to 9 digits, and a float midpoint written out.
    const double midpoint = (static_cast<double>(f) + std::nextafter(f, f < 0 ? -1e30f : 1e30f)) / 2;
    std::snprintf(line, sizeof line, "%.9g %#g %.*f", f, f, static_cast<int>(rng() % 9),
                  static_cast<double>(rng() % 1000000000u) / 1e3);
    lines.push_back(line);
    std::snprintf(line, sizeof line, "%.17g %.8e", midpoint, static_cast<double>(f));
    lines.push_back(line);
  }
  return lines;
}

// In every mode a C++ caller may compute in, the floats are those of the
// default mode, bit for bit, and the caller's modes are as they were.
TEST(OBJTextScan, SameFloatsInEveryFloatingPointMode) {
  const std::vector<std::string> lines = NumberLines();
  std::vector<Three> expected(lines.size()), got(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) expected[i] = Ours(lines[i]);
  for (const FloatingPointTest::Mode& mode : FloatingPointTest::kHostModes) {
    const FloatingPointTest::State after = FloatingPointTest::In(mode, [&] {
      for (std::size_t i = 0; i < lines.size(); ++i) got[i] = Ours(lines[i]);
    });
    EXPECT_TRUE(after.SameModes(mode.Registers())) << mode << ": " << after;
    int misses = 0;
    for (std::size_t i = 0; i < lines.size() && misses < 5; ++i) {
      if (got[i].count == expected[i].count && std::memcmp(got[i].v, expected[i].v, sizeof got[i].v) == 0) continue;
      ++misses;
      ADD_FAILURE() << mode << ": \"" << lines[i] << "\" gives " << got[i].v[0] << " " << got[i].v[1] << " "
                    << got[i].v[2] << " instead of " << expected[i].v[0] << " " << expected[i].v[1] << " "
                    << expected[i].v[2];
    }
  }
  // A subnormal keeps its bits, which DAZ would read as 0.
  float tiny = 0.0f;
  std::string scratch;
  const char text[] = "1e-40";
  FloatingPointTest::In(FloatingPointTest::kHostModes[5], [&] { ScanFloats(text, text + 5, &tiny, 1, scratch); });
  std::uint32_t bits;
  std::memcpy(&bits, &tiny, sizeof bits);
  EXPECT_EQ(bits, 0x000116C2u);
}

TEST(OBJTextScan, UnsignedAsPercentU) {
  struct Case {
    const char* word;
    bool ok;
    std::uint32_t value;
  };
  const Case cases[] = {
      {"12", true, 12},          {"12abc", true, 12},       {"+7", true, 7},
      {"-1", true, 4294967295u}, {"4294967295", true, 4294967295u}, {"4294967296", true, 4294967295u},
      {"-4294967296", true, 4294967295u}, {"abc", false, 99}, {"-", false, 99}, {"", false, 99},
  };
  for (const Case& c : cases) {
    // 99 marks an untouched output: words without a number, such as "-", must return false and
    // leave it alone.
    std::uint32_t v = 99;
    EXPECT_EQ(ScanUnsigned(c.word, c.word + std::strlen(c.word), v), c.ok) << c.word;
    EXPECT_EQ(v, c.value) << c.word;
    // The C library agrees.
    unsigned reference = 99;
    if (std::sscanf(c.word, "%u", &reference) == 1) {
      EXPECT_EQ(v, reference) << c.word;
    }
  }
}

}  // namespace
