/*
 * Checks construction, direction and length of the 2D points. A small table pins the axes and
 * diagonals to exact raw angles, and random raw points are then compared with long double
 * references. FAngle and Angle have to agree bit for bit throughout.
 */
#include "geometry/Point.h"

#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>

#include "tests/unit/GeometryReference.h"

namespace {

using namespace GeometryReference;

static_assert(sizeof(APoint) == 8 && sizeof(IPoint) == 8, "");
static_assert(std::is_trivially_copyable<APoint>::value, "");
static_assert(std::is_trivially_copyable<IPoint>::value, "");

TEST(GeometryPoint, ConstructorsTakeRawOrWholeValues) {
  // The L suffix selects raw values, so 5L is 5/65536, while a plain 2 becomes 2 * 65536 = 131072.
  const APoint raw(5L, -3L);
  EXPECT_EQ(raw.x.raw, 5);
  EXPECT_EQ(raw.y.raw, -3);
  const APoint whole(2, -3);
  EXPECT_EQ(whole.x.raw, 131072);
  EXPECT_EQ(whole.y.raw, -196608);
  const IPoint i(7, -8);
  EXPECT_EQ(i.x, 7);
  EXPECT_EQ(i.y, -8);
}

TEST(GeometryPoint, AngleIsInTurnsFromPlusYTowardPlusX) {
  struct Case { int x, y; std::int32_t raw; };
  // A full turn is 65536 raw, so (1, 1) is an eighth, 8192. Straight down gives +32768, and the
  // origin, which has no direction, gives 0.
  const Case cases[] = {
      {0, 1, 0},      {1, 0, 16384},  {0, -1, 32768}, {-1, 0, -16384},
      {0, 0, 0},      {1, 1, 8192},   {-1, 1, -8192}, {5, 5, 8192},
  };
  for (const Case& c : cases) {
    APoint p(c.x, c.y);
    EXPECT_EQ(p.FAngle().raw, c.raw) << c.x << "," << c.y;
    EXPECT_EQ(p.Angle().raw, c.raw) << c.x << "," << c.y;
  }
}

TEST(GeometryPoint, AngleAndLengthAgainstReference) {
  const long double kPi = 3.141592653589793238462643383279502884L;
  Operands gen(21);
  for (int i = 0; i < 20000; ++i) {
    APoint p(static_cast<long>(gen.Raw()), static_cast<long>(gen.Raw()));
    const float fx = RealOf(p.x.raw), fy = RealOf(p.y.raw);
    // x goes first into atan2, which puts zero on +y.
    const long double turns = std::atan2(static_cast<long double>(fx), static_cast<long double>(fy)) / (2 * kPi);
    const AVar a = p.FAngle();
    EXPECT_EQ(p.Angle().raw, a.raw);
    // atan2f and the float constant leave a raw unit or two of rounding.
    EXPECT_NEAR(a.raw, static_cast<double>(turns * 65536.0L), 2.0) << p.x << " " << p.y;
    EXPECT_LE(a.raw, 32768);
    EXPECT_GE(a.raw, -32768);

    // Squares and sum are each rounded to float because the comparison below is exact.
    const float sum = Single(static_cast<long double>(Single(static_cast<long double>(fx) * fx)) +
                             Single(static_cast<long double>(fy) * fy));
    EXPECT_EQ(p.FMagnitude(), Single(std::sqrt(static_cast<long double>(sum)))) << p.x << " " << p.y;
  }
  EXPECT_EQ(APoint(3, 4).FMagnitude(), 5.0f);
  EXPECT_EQ(APoint(0L, 0L).FMagnitude(), 0.0f);
}

}  // namespace
