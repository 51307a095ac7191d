/*
 * Table tests that pin two numeric conversions, an unsigned 32-bit count to float and a double to
 * an unsigned 32-bit index, at values where rounding, sign or range matters.
 */
#include "plugin/PluginFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(PluginFrame, EncodeCountRoundsOnceAndStaysPositive) {
  struct Case { std::uint32_t n; float result; };
  const Case cases[] = {
      {0, 0.0f},
      {70000, 70000.0f},
      {65535, 65535.0f},
      {65536, 65536.0f},
      {16777216, 16777216.0f},
      {16777217, 16777216.0f},  // 2^24 + 1: the nearest float
      {16777219, 16777220.0f},
      {0x80000000u, 2147483648.0f},  // read as signed it would be negative
      {0xFFFFFFFFu, 4294967296.0f},
  };
  // A float has 24 significant bits, so 16777219 lies midway between 16777218 and 16777220 and
  // goes to the even mantissa, 16777220.
  for (const Case& c : cases) EXPECT_EQ(Plugin::EncodeCount(c.n), c.result) << c.n;
}

TEST(PluginFrame, ValueToIndexClampsAndTruncates) {
  struct Case { double value; std::uint32_t index; };
  const Case cases[] = {
      {2.9, 2},
      {0.5, 0},
      {1.0, 1},
      {-7.0, 0},
      {-0.0, 0},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {-std::numeric_limits<double>::infinity(), 0},
      {std::numeric_limits<double>::infinity(), 0xFFFFFFFFu},
      {1e12, 0xFFFFFFFFu},
      {4294967295.0, 0xFFFFFFFFu},
      {4294967294.5, 4294967294u},
      {2147483648.5, 2147483648u},
  };
  // Casting NaN or an out-of-range double to an unsigned integer is undefined, so these rows need
  // handling before the cast.
  for (const Case& c : cases) EXPECT_EQ(Plugin::ValueToIndex(c.value), c.index) << c.value;
}

}  // namespace
