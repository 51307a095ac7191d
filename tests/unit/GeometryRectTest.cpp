#include "geometry/Rect.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstring>

#include "tests/unit/GeometryRectSupport.h"

namespace {

using namespace rect_test;

static_assert(offsetof(ARect, left) == 0 && offsetof(ARect, top) == 4 && offsetof(ARect, right) == 8 &&
                  offsetof(ARect, bottom) == 12,
              "ARect fields in the order left, top, right, bottom");
static_assert(offsetof(IRect, left) == 0 && offsetof(IRect, bottom) == 12, "IRect in ARect's order");

TEST(GeometryRect, SettingAndConversions) {
  ARect r;
  r.Set(-1, 2, 3, 4);
  EXPECT_EQ(Fields(r), W(-1, 2, 3, 4));
  r.Set(1L, -1L, LONG_MIN, LONG_MAX);
  EXPECT_EQ(Fields(r), (Raw4{1, -1, INT_MIN, INT_MAX}));
  // -2.7 enters truncated toward zero: one raw unit above floor(-2.7 * 65536).
  r.Set(-2.7f, 0.5f, -0.5f, 1.0f);
  EXPECT_EQ(Fields(r), (Raw4{-176947, 0x8000, -0x8000, 0x10000}));
  r.Set(V(5), V(6), V(7), V(8));
  EXPECT_EQ(Fields(r), (Raw4{5, 6, 7, 8}));
  ARect copy;
  copy.Set(r);
  EXPECT_EQ(Fields(copy), Fields(r));

  // Arguments that are the rectangle's own fields are read before any change.
  r.Set(r.bottom, r.right, r.top, r.left);
  EXPECT_EQ(Fields(r), (Raw4{8, 7, 6, 5}));

  const IRect i = Raw(-0x8000, 0, 0x8000, 0x10000);
  EXPECT_EQ((Raw4{i.left, i.top, i.right, i.bottom}), (Raw4{-1, 0, 0, 1}));
  const IRect extremes = Raw(INT_MIN, INT_MAX, -1, 1);
  EXPECT_EQ((Raw4{extremes.left, extremes.top, extremes.right, extremes.bottom}), (Raw4{-32768, 32767, -1, 0}));

  r = IRect{-2, 3, 40, -32768};
  EXPECT_EQ(Fields(r), W(-2, 3, 40, -32768));
  r = APoint(V(7), V(-9));
  EXPECT_EQ(Fields(r), (Raw4{0, 0, 7, -9}));

  // The whole-unit size, as a point and as an IPoint.
  const ARect f = Raw(0x18000, 0, 0x34000, 0x10000);  // (1.5, 0, 3.25, 1.0)
  const APoint size = f;
  EXPECT_EQ(size.x.raw, 2 * kOne);
  EXPECT_EQ(size.y.raw, kOne);
  const IPoint isize = f;
  EXPECT_EQ(isize.x, 2);
  EXPECT_EQ(isize.y, 1);
  // The full range: 65535 whole units, times 65536, wraps.
  const APoint full = Raw(INT_MIN, 0, INT_MAX, 0);
  EXPECT_EQ(full.x.raw, static_cast<std::int32_t>(0xFFFF0000u));
}

TEST(GeometryRect, Measures) {
  const ARect r = Raw(0x18000, 0, 0x34000, 0x10000);  // (1.5, 0, 3.25, 1.0)
  EXPECT_EQ(r.Width(), 2);
  EXPECT_EQ(r.Height(), 1);
  EXPECT_EQ(r.Size().x.raw, 114688);
  EXPECT_EQ(r.Size().y.raw, 65536);
  EXPECT_EQ(r.Area(), 2);

  // The largest rectangle: 65535 x 65535 units does not wrap.
  const ARect full = Raw(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
  EXPECT_EQ(full.Width(), 65535);
  EXPECT_EQ(full.Area(), 4294836225LL);
  EXPECT_EQ(Whole(0, 0, 300, 200).Area(), 60000);
  // Inverted: negative measures, no wrap either.
  EXPECT_EQ(Whole(10, 0, 0, 3).Area(), -30);
  EXPECT_EQ(Whole(10, 0, 0, 3).Width(), -10);
  EXPECT_EQ(full.Size().x.raw, -1);  // raw differences wrap
}

TEST(GeometryRect, MovingKeepsTheSize) {
  ARect r = Raw(1, 2, 11, 22);
  r.MoveTopLeftTo(V(100), V(-5));
  EXPECT_EQ(Fields(r), (Raw4{100, -5, 110, 15}));
  r.MoveTopLeftTo(APoint(V(0), V(0)));
  EXPECT_EQ(Fields(r), (Raw4{0, 0, 10, 20}));

  // Odd raw sizes: the half width is an arithmetic shift of the raw value.
  r = Raw(0, 0, 3, -3);
  r.MoveCenterTo(V(10), V(10));
  EXPECT_EQ(Fields(r), (Raw4{9, 12, 12, 9}));
  r = Whole(0, 0, 10, 4);
  r.MoveCenterTo(APoint(5, 5));
  EXPECT_EQ(Fields(r), W(0, 3, 10, 7));
}

TEST(GeometryRect, PinMovesIntoTheBounds) {
  struct Case { ARect r; ARect bounds; Raw4 want; };
  const Case cases[] = {
      {Whole(-5, 2, 0, 4), Whole(0, 0, 10, 10), W(0, 2, 5, 4)},
      {Whole(8, 9, 12, 14), Whole(0, 0, 10, 10), W(6, 5, 10, 10)},
      {Whole(2, 2, 4, 4), Whole(0, 0, 10, 10), W(2, 2, 4, 4)},
      // Wider than the bounds, starting left of them: left lands on bounds.left.
      {Whole(-5, 0, 15, 1), Whole(0, 0, 10, 10), W(0, 0, 20, 1)},
      // Wider, starting inside: the algorithm's second step puts right on
      // bounds.right, so left ends before bounds.left.
      {Whole(5, 0, 25, 1), Whole(0, 0, 10, 10), W(-10, 0, 10, 1)},
  };
  for (const Case& k : cases) {
    ARect r = k.r;
    r.Pin(k.bounds);
    EXPECT_EQ(Fields(r), k.want);
  }
}

TEST(GeometryRect, PointPinStaysInTheLastWholeCell) {
  struct Case { APoint p; ARect r; std::int32_t x, y; };
  const Case cases[] = {
      {APoint(12, -3), Whole(0, 0, 10, 10), 9 * kOne, 0},
      {APoint(V(0x48000), V(0x28000)), Whole(0, 0, 10, 10), 0x48000, 0x28000},
      {APoint(V(0x9FFFF), V(0x90001)), Whole(0, 0, 10, 10), 0x90000, 0x90000},
      // Narrower than one unit: the point stays inside, on the left or top
      // edge, instead of one unit before right (which is below left).
      {APoint(5, 5), Raw(0, 0x4000, 0x8000, 0xC000), 0, 0x4000},
      {APoint(-5, -5), Raw(0, 0x4000, 0x8000, 0xC000), 0, 0x4000},
      {APoint(5, 5), Raw(0x8000, 0, 0x8001, 0x10000), 0x8000, 0},
      // Exactly one unit: the only cell start is left.
      {APoint(5, 5), Whole(3, 3, 4, 4), 3 * kOne, 3 * kOne},
      // right at the bottom of the range: right - 1.0 must not wrap upward.
      {APoint(V(INT_MAX), V(0)), Raw(INT_MIN, 0, INT_MIN + 5, 0x20000), INT_MIN, 0},
  };
  for (const Case& k : cases) {
    APoint p = k.p;
    p.Pin(k.r);
    EXPECT_EQ(p.x.raw, k.x);
    EXPECT_EQ(p.y.raw, k.y);
  }
  APoint s;
  s = Raw(3, 4, 10, 1);
  EXPECT_EQ(s.x.raw, 7);
  EXPECT_EQ(s.y.raw, -3);
}

TEST(GeometryRect, SetSizeReportsAnEmptyResult) {
  ARect r = Whole(1, 1, 0, 0);
  EXPECT_TRUE(r.SetSize(0, 5));
  EXPECT_EQ(Fields(r), W(1, 1, 1, 6));
  EXPECT_FALSE(r.SetSize(2));
  EXPECT_EQ(Fields(r), W(1, 1, 3, 3));
  EXPECT_FALSE(r.SetSize(3L, 4L));
  EXPECT_EQ(Fields(r), (Raw4{kOne, kOne, kOne + 3, kOne + 4}));
  EXPECT_TRUE(r.SetSize(-1L));
  EXPECT_FALSE(r.SetSize(APoint(2, 3)));
  EXPECT_EQ(Fields(r), W(1, 1, 3, 4));
  EXPECT_FALSE(r.SetSize(Whole(-7, -7, -2, -6)));
  EXPECT_EQ(Fields(r), W(1, 1, 6, 2));
  AVar h = V(0);
  EXPECT_TRUE(r.SetSize(V(kOne), h));
  EXPECT_FALSE(r.SetSize(V(1)));
  EXPECT_EQ(Fields(r), (Raw4{kOne, kOne, kOne + 1, kOne + 1}));

  // Reals: right = trunc((left as a real + w) * 65536) in single precision.
  r = Raw(0x18000, -0x8000, 0, 0);
  EXPECT_FALSE(r.SetSize(0.25f, 0.75f));
  EXPECT_EQ(Fields(r), (Raw4{0x18000, -0x8000, 0x1C000, 0x4000}));
  EXPECT_TRUE(r.SetSize(-0.1f));
  EXPECT_EQ(r.right.raw, 91750);  // 1.4 * 65536 = 91750.4
  // Beyond the range the real saturates instead of being undefined.
  r = Whole(30000, 0, 0, 0);
  r.SetSize(1e9f, -1e9f);
  EXPECT_EQ(r.right.raw, INT_MAX);
  EXPECT_EQ(r.bottom.raw, INT_MIN);
}

TEST(GeometryRect, FloorAndGrid) {
  ARect r = Raw(0x18000, -0x18000, 0x9FFFF, -1);
  r.Floor();
  EXPECT_EQ(Fields(r), W(1, -2, 9, -1));

  // Grid of 4: left and top up, right and bottom down; -1.5 grows to 0.
  r = Raw(0x18000, -0x18000, 0x98000, 0x7E666);
  r.AlignToGrid(2);
  EXPECT_EQ(Fields(r), W(4, 0, 8, 4));
  // 3.5 with n = 0 loses its fraction on every edge.
  r = Raw(0x38000, 0x38000, 0x38000, -0x18000);
  r.AlignToGrid(0);
  EXPECT_EQ(Fields(r), W(3, 3, 3, -2));
  // The count is taken modulo 32.
  ARect a = Raw(0x18000, -0x18000, 0x98000, 0x7E666), b = a;
  a.AlignToGrid(34);
  b.AlignToGrid(2);
  EXPECT_EQ(Fields(a), Fields(b));
}

TEST(GeometryRect, ArithmeticExamples) {
  ARect r = Whole(0, 0, 10, 10);
  r += 5;
  EXPECT_EQ(Fields(r), W(5, 5, 15, 15));  // diagonal move, not an inset

  r = Raw(3, -3, 0x10001, INT_MIN);
  r *= 2;
  EXPECT_EQ(Fields(r), (Raw4{6, -6, 0x20002, 0}));
  r = Raw(3, -3, 0x10001, -0x10001);
  r *= V(0x8000);  // 0.5, rounding toward minus infinity
  EXPECT_EQ(Fields(r), (Raw4{1, -2, 0x8000, -0x8001}));
  r = Whole(1, 2, 3, 4);
  r *= APoint(V(0x18000), V(-kOne));
  EXPECT_EQ(Fields(r), (Raw4{0x18000, -2 * kOne, 0x48000, -4 * kOne}));

  r = Whole(1, 1, 1, 1);
  r.Add(1, 2);
  EXPECT_EQ(Fields(r), W(2, 3, 2, 3));
  r.Sub(1, 2, 3, 4);
  EXPECT_EQ(Fields(r), W(1, 1, -1, -1));
  r -= 0.5f;
  EXPECT_EQ(Fields(r), (Raw4{0x8000, 0x8000, -0x18000, -0x18000}));
  r += Raw(1, 2, 3, 4);
  EXPECT_EQ(Fields(r), (Raw4{0x8001, 0x8002, -0x18000 + 3, -0x18000 + 4}));

  // Division: fixed by a single-precision quotient, whole numbers by
  // integer division toward zero.
  r = Whole(3, -3, 1, 7);
  r /= V(2 * kOne);
  EXPECT_EQ(Fields(r), (Raw4{0x18000, -0x18000, 0x8000, 0x38000}));
  r = Raw(7, -7, 1, -1);
  r /= 2;
  EXPECT_EQ(Fields(r), (Raw4{3, -3, 0, 0}));
  r = Whole(1, 1, 1, 1);
  r /= 3.0f;
  EXPECT_EQ(Fields(r), (Raw4{21845, 21845, 21845, 21845}));
}

TEST(GeometryRect, DivisionNeverTraps) {
  // Zero divisors saturate by the sign of the dividend; 0 stays 0; the most
  // negative value divided by -1 stays itself.
  const Raw4 saturated{INT_MAX, INT_MIN, 0, INT_MAX};
  ARect r = Raw(5, -5, 0, 1);
  r /= 0;
  EXPECT_EQ(Fields(r), saturated);
  r = Raw(5, -5, 0, 1);
  r /= V(0);
  EXPECT_EQ(Fields(r), saturated);
  r = Raw(5, -5, 0, 1);
  r /= 0L;
  EXPECT_EQ(Fields(r), saturated);
  r = Raw(5, -5, 0, 1);
  r.Div(0, 0, 0, 0);
  EXPECT_EQ(Fields(r), saturated);
  r = Raw(5, -5, 0, 1);
  r /= 0.0f;
  EXPECT_EQ(Fields(r), saturated);
  r = Raw(INT_MIN, INT_MAX, INT_MIN, 1);
  r /= -1;
  EXPECT_EQ(Fields(r), (Raw4{INT_MIN, -INT_MAX, INT_MIN, -1}));
  r = Raw(INT_MIN, INT_MAX, 1, -1);
  r /= V(1);  // a quotient beyond the range saturates
  EXPECT_EQ(Fields(r), (Raw4{INT_MIN, INT_MAX, kOne, -kOne}));
}

TEST(GeometryRect, UnionWithPointsAndRectangles) {
  ARect r = Raw(0, 0, 0, 0);
  r.Union(APoint(3, 4));
  EXPECT_EQ(Fields(r), W(3, 4, 3, 4));
  r.Union(APoint(1, 6));
  EXPECT_EQ(Fields(r), W(1, 4, 3, 6));
  r.Union(V(9 * kOne), V(5 * kOne));  // inside vertically: only right moves
  EXPECT_EQ(Fields(r), W(1, 4, 9, 6));
  r.Union(APoint3D(0, 0, 7));
  EXPECT_EQ(Fields(r), W(0, 0, 9, 6));

  r = Whole(5, 5, 5, 5);
  r.Union(Whole(1, 1, 2, 2));
  EXPECT_EQ(Fields(r), W(1, 1, 2, 2));
  r.Union(Whole(8, 0, 8, 9));  // empty argument: nothing changes
  EXPECT_EQ(Fields(r), W(1, 1, 2, 2));
  r.Union(Whole(-3, 1, 0, 5));
  EXPECT_EQ(Fields(r), W(-3, 1, 2, 5));
}

TEST(GeometryRect, PointsUnionOfAListTakesMinimumAndMaximum) {
  // (0, 0) then (5, 5): the first point must not count as the all-zero
  // rectangle that Union with a point resets.
  const APoint pts[] = {APoint(0, 0), APoint(5, 5), APoint(-2, 3)};
  ARect r = Whole(9, 9, 9, 9);
  r.PointsUnion(pts, 2);
  EXPECT_EQ(Fields(r), W(0, 0, 5, 5));
  r.PointsUnion(pts, 3);
  EXPECT_EQ(Fields(r), W(-2, 0, 5, 5));
  r.PointsUnion(pts + 1, 1);
  EXPECT_EQ(Fields(r), W(5, 5, 5, 5));

  const APoint3D pts3[] = {APoint3D(0, 0, 1), APoint3D(5, 5, 1), APoint3D(4, -1, 1)};
  r.PointsUnion(pts3, 3);
  EXPECT_EQ(Fields(r), W(0, -1, 5, 5));

  // A count below 1 leaves the rectangle as it is and reads nothing.
  r = Whole(1, 2, 3, 4);
  r.PointsUnion(static_cast<APoint const*>(nullptr), 0);
  r.PointsUnion(static_cast<APoint3D const*>(nullptr), -1);
  EXPECT_EQ(Fields(r), W(1, 2, 3, 4));

  r.PointsUnion(&pts3[1], &pts3[0], &pts3[2], &pts3[1]);
  EXPECT_EQ(Fields(r), W(0, -1, 5, 5));
}

TEST(GeometryRect, ClippedBoundingBoxOfFourPoints) {
  const ARect clip = Whole(0, 0, 10, 10);
  struct Case { APoint3D p[4]; bool found; Raw4 box; };
  const Case cases[] = {
      {{APoint3D(2, 3, 0), APoint3D(5, 1, 0), APoint3D(4, 8, 0), APoint3D(3, 3, 0)}, true, W(2, 1, 5, 8)},
      {{APoint3D(-5, -5, 0), APoint3D(15, 2, 0), APoint3D(4, 20, 0), APoint3D(3, 3, 0)}, true, W(0, 0, 10, 10)},
      // Wholly left of the clip: rejected at the right edge, after left.
      {{APoint3D(-5, 1, 0), APoint3D(-3, 2, 0), APoint3D(-4, 3, 0), APoint3D(-1, 4, 0)}, false, W(-5, 0, -1, 0)},
      // Touching the clip's right edge only.
      {{APoint3D(10, 1, 0), APoint3D(12, 2, 0), APoint3D(11, 3, 0), APoint3D(10, 4, 0)}, false, W(10, 0, 0, 0)},
      // A vertical line: inside but zero width.
      {{APoint3D(3, 1, 0), APoint3D(3, 2, 0), APoint3D(3, 3, 0), APoint3D(3, 4, 0)}, false, W(3, 1, 3, 4)},
  };
  for (const Case& k : cases) {
    ARect r = Whole(0, 0, 0, 0);
    EXPECT_EQ(r.PointsUnion_DEBUG(&k.p[0], &k.p[1], &k.p[2], &k.p[3], &clip), k.found);
    EXPECT_EQ(Fields(r), k.box);  // after a rejection: what was stored up to it
    ARect checked = Whole(0, 0, 0, 0);
    EXPECT_EQ(checked.PointsUnion(&k.p[0], &k.p[1], &k.p[2], &k.p[3], &clip), k.found);
    EXPECT_EQ(Fields(checked), k.box);
  }
  // A triangle is the four-point form with the first point twice.
  const APoint3D a(1, 9, 0), b(7, 2, 0), c(4, 4, 0);
  ARect tri;
  EXPECT_TRUE(tri.PointsUnion(&a, &b, &c, &clip));
  EXPECT_EQ(Fields(tri), W(1, 2, 7, 9));
}

TEST(GeometryRect, IntersectionCollapsesToTheArgumentsEdge) {
  ARect r = Whole(0, 0, 10, 10);
  r &= Whole(20, 20, 30, 30);
  EXPECT_EQ(Fields(r), W(20, 20, 20, 20));
  r = Whole(0, 0, 10, 10);
  r &= Whole(5, -5, 15, 5);
  EXPECT_EQ(Fields(r), W(5, 0, 10, 5));
  r = Whole(0, 0, 10, 10);
  r &= Whole(-5, 20, 5, 30);  // overlaps horizontally only
  EXPECT_EQ(Fields(r), W(0, 20, 5, 20));

  // With a point: (0, 0, p.x, p.y), an inverted result is kept.
  r = Whole(-5, 3, 10, 20);
  r &= APoint(8, 2);
  EXPECT_EQ(Fields(r), W(0, 3, 8, 2));
}

TEST(GeometryRect, JoinNeedsAWholeSharedEdge) {
  struct Case { ARect a, b; bool joined; Raw4 want; };
  const Case cases[] = {
      {Whole(0, 0, 10, 5), Whole(10, 0, 20, 5), true, W(0, 0, 20, 5)},
      {Whole(10, 0, 20, 5), Whole(0, 0, 10, 5), true, W(0, 0, 20, 5)},
      {Whole(0, 0, 10, 5), Whole(10, 1, 20, 5), false, W(0, 0, 10, 5)},
      {Whole(0, 0, 10, 5), Whole(0, 5, 10, 9), true, W(0, 0, 10, 9)},
      {Whole(0, 5, 10, 9), Whole(0, 0, 10, 5), true, W(0, 0, 10, 9)},
      {Whole(0, 0, 10, 5), Whole(5, 0, 15, 5), false, W(0, 0, 10, 5)},  // overlapping
      // Same rows and columns (the same rectangle): the horizontal case alone
      // is tried, and fails.
      {Whole(0, 0, 10, 5), Whole(0, 0, 10, 5), false, W(0, 0, 10, 5)},
  };
  for (const Case& k : cases) {
    ARect r = k.a;
    EXPECT_EQ(r.Join(k.b), k.joined);
    EXPECT_EQ(Fields(r), k.want);
  }
}

TEST(GeometryRect, RemoveRectPieces) {
  ARect self = Whole(99, 99, 99, 99);
  ARect out[4];
  ASSERT_EQ(self.RemoveRect(Whole(2, 2, 4, 4), Whole(0, 0, 6, 6), out), 4);
  EXPECT_EQ(Fields(out[0]), W(0, 4, 6, 6));
  EXPECT_EQ(Fields(out[1]), W(0, 0, 6, 2));
  EXPECT_EQ(Fields(out[2]), W(4, 2, 6, 4));
  EXPECT_EQ(Fields(out[3]), W(0, 2, 2, 4));
  EXPECT_EQ(Fields(self), W(99, 99, 99, 99));

  EXPECT_EQ(self.RemoveRect(Whole(0, 0, 6, 6), Whole(0, 0, 6, 6), out), 0);
  ASSERT_EQ(self.RemoveRect(Whole(6, 0, 9, 9), Whole(0, 0, 6, 6), out), 1);
  EXPECT_EQ(Fields(out[0]), W(0, 0, 6, 6));
  ASSERT_EQ(self.RemoveRect(Whole(-1, 3, 7, 9), Whole(0, 0, 6, 6), out), 1);
  EXPECT_EQ(Fields(out[0]), W(0, 0, 6, 3));

  // An empty cut inside the source removes nothing: one piece, the source.
  ASSERT_EQ(self.RemoveRect(Whole(3, 2, 3, 4), Whole(0, 0, 6, 6), out), 1);
  EXPECT_EQ(Fields(out[0]), W(0, 0, 6, 6));
  ASSERT_EQ(self.RemoveRect(Whole(4, 4, 2, 2), Whole(0, 0, 6, 6), out), 1);
  EXPECT_EQ(Fields(out[0]), W(0, 0, 6, 6));
}

TEST(GeometryRect, AlignInsideAndOutside) {
  const ARect ref = Whole(0, 0, 100, 50);
  struct Case { ARect r; unsigned long flags; int margin; bool outside; Raw4 want; };
  const Case cases[] = {
      {Whole(0, 0, 10, 10), kAlignCenter, 0, false, W(45, 20, 55, 30)},
      {Whole(0, 0, 10, 10), kAlignCenter | kAlignTop, 0, false, W(45, 0, 55, 10)},
      {Whole(0, 0, 10, 10), kAlignTop, 2, false, W(0, 2, 10, 10)},
      {Whole(0, 0, 10, 10), kAlignBottom, 2, true, W(0, 52, 10, 62)},
      {Whole(0, 0, 10, 10), kAlignCenter, 0, true, W(0, 0, 10, 10)},  // unchanged
      {Whole(0, 0, 10, 10), kAlignBottom | kAlignRight, 3, false, W(90, 40, 97, 47)},
      {Whole(0, 0, 10, 10), kAlignTop | kAlignBottom | kAlignLeft | kAlignRight, 0, false, W(90, 0, 100, 10)},
      {Whole(5, 5, 15, 15), kAlignLeft | kAlignCenter, 1, false, W(1, 20, 10, 30)},
      {Whole(5, 5, 15, 15), kAlignTop, 4, true, W(5, -14, 15, -4)},
      {Whole(5, 5, 15, 15), kAlignRight | kAlignCenter, 0, true, W(100, 20, 110, 30)},
      {Whole(5, 5, 15, 15), kAlignLeft, 1, true, W(-11, 5, -1, 15)},
      {Whole(5, 5, 15, 15), 0x1 | 0x40, 7, false, W(5, 5, 15, 15)},  // other bits ignored
  };
  for (const Case& k : cases) {
    ARect r = k.r;
    if (k.outside) {
      r.AlignOutside(ref, k.flags, k.margin);
    } else {
      r.Align(ref, k.flags, k.margin);
    }
    EXPECT_EQ(Fields(r), k.want) << k.flags << " " << k.outside;
  }

  // From a fractional position: one-axis centring moves by whole units and
  // keeps the fraction, two-axis centring drops it.
  ARect frac = Raw(0x4000, 0x4000, 0xA8000, 0xA8000);  // 0.25 to 10.5, 10.25 wide
  frac.Align(ref, kAlignCenter | kAlignTop, 0);
  // d = (0 - 0.25) + 89.75 / 2 = 44.625, whole part 44.
  EXPECT_EQ(frac.left.raw, 44 * kOne + 0x4000);
  ARect both = Raw(0x4000, 0x4000, 0xA8000, 0xA8000);
  both.Align(ref, kAlignCenter, 0);
  EXPECT_EQ(Fields(both), (Raw4{44 * kOne, 19 * kOne, 44 * kOne + 0xA4000, 19 * kOne + 0xA4000}));
}

TEST(GeometryRect, ResizeToFit) {
  ARect r = Whole(0, 0, 200, 100);
  const AVar s = r.ResizeToFit(APoint(100, 50), false);
  EXPECT_EQ(s.raw, 31457);  // 48 * 65536 / 100, a little below 0.48
  EXPECT_EQ(Fields(r), (Raw4{0, 0, 200 * 31457, 100 * 31457}));
  r = Whole(0, 0, 200, 100);
  EXPECT_EQ(r.ResizeToFit(APoint(100, 50), true).raw, 31457);
  EXPECT_EQ(Fields(r), W(0, 0, 95, 47));

  // Scaled about the origin, not about the corner; equal scales take sy.
  r = Whole(10, 10, 20, 20);
  EXPECT_EQ(r.ResizeToFit(APoint(22, 22), false).raw, 2 * kOne);
  EXPECT_EQ(Fields(r), W(20, 20, 40, 40));

  // Without a whole-unit width or height there is nothing to scale by: the
  // rectangle stays as it is and the scale is 1.0.
  const ARect stuck[] = {Whole(0, 0, 0, 10), Whole(0, 5, 10, 5), Whole(10, 0, 0, 10),
                         Raw(0x4000, 0, 0xC000, 0x50000)};
  for (const ARect& k : stuck) {
    r = k;
    EXPECT_EQ(r.ResizeToFit(APoint(100, 50), true).raw, kOne);
    EXPECT_EQ(Fields(r), Fields(k));
  }
}

TEST(GeometryRect, MapRect) {
  const ARect from = Whole(0, 0, 10, 20);
  const ARect to = Whole(100, 100, 120, 110);
  ARect m;
  m.MapRect(from, from, to);
  EXPECT_EQ(Fields(m), Fields(to));
  m.MapRect(Whole(5, 10, 10, 20), from, to);  // scale 2 horizontally, 0.5 vertically
  EXPECT_EQ(Fields(m), W(110, 105, 120, 110));
  // Equal sizes translate.
  m.MapRect(Raw(1, 2, 3, 4), from, Whole(-5, 7, 5, 27));
  EXPECT_EQ(Fields(m), (Raw4{1 - 5 * kOne, 2 + 7 * kOne, 3 - 5 * kOne, 4 + 7 * kOne}));
  // An empty frame gives the zero rectangle.
  m = Whole(1, 1, 1, 1);
  m.MapRect(from, Whole(0, 0, 0, 5), to);
  EXPECT_EQ(Fields(m), (Raw4{0, 0, 0, 0}));
}

TEST(GeometryRect, ClipRectsMovesBothTogether) {
  ARect src = Whole(-5, 0, 5, 10), dst = Whole(10, 10, 20, 20);
  ClipRects(src, Whole(0, 0, 100, 100), dst, Whole(0, 0, 100, 100));
  EXPECT_EQ(Fields(src), W(0, 0, 5, 10));
  EXPECT_EQ(Fields(dst), W(15, 10, 20, 20));

  // Clipped by the destination's bounds on the far edges.
  src = Whole(0, 0, 10, 10);
  dst = Whole(95, -3, 105, 7);
  ClipRects(src, Whole(0, 0, 100, 100), dst, Whole(0, 0, 100, 100));
  EXPECT_EQ(Fields(src), W(0, 3, 5, 10));
  EXPECT_EQ(Fields(dst), W(95, 0, 100, 7));

  // No overlap: both collapse to zero size.
  src = Whole(0, 0, 10, 10);
  dst = Whole(200, 0, 210, 10);
  ClipRects(src, Whole(0, 0, 100, 100), dst, Whole(0, 0, 100, 100));
  EXPECT_EQ(src.right.raw - src.left.raw, 0);
  EXPECT_EQ(dst.right.raw - dst.left.raw, 0);

  // Different sizes are a fault, but both are still clipped into their
  // bounds, so a blit from them stays inside its images.
  src = Whole(-5, -5, 50, 50);
  dst = Whole(-10, 90, 10, 120);
  ClipRects(src, Whole(0, 0, 40, 40), dst, Whole(0, 0, 100, 100));
  EXPECT_EQ(Fields(src), W(5, 0, 40, 30));
  EXPECT_EQ(Fields(dst), W(0, 95, 0, 100));
}

TEST(GeometryRect, ScratchRingStartsZeroed) {
  static const ARect zero[16] = {};
  EXPECT_EQ(std::memcmp(_tempRect, zero, sizeof zero), 0);
  EXPECT_EQ(sizeof _tempRect, 16 * sizeof(ARect));
  EXPECT_EQ(_nxtTempRectIndex, 0);
}

}  // namespace
