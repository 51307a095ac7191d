// Rectangle operations against plain references over random operands, with
// the edges of the raw range mixed in (the sanitizer build runs these too).
#include "geometry/Rect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>

#include "tests/unit/GeometryRectSupport.h"
#include "tests/unit/GeometryReference.h"

namespace {

using namespace GeometryReference;
using rect_test::Fields;
using rect_test::Raw4;

// Runs ARect's operations on operands drawn from constant seeds and compares the raw fields with
// results worked out apart from ARect. For arithmetic, one Op value picks both the reference,
// through Rule and Expected, and the operator under test, through One, Two or Four, so the two
// sides must stay matched case by case. The operand's C++ type selects the Rule overload, which is
// how raw, whole and real operands get different arithmetic. The later tests check geometric
// properties such as containment, coverage and clipping on ordered rectangles. The last one runs
// members at the edges of the range, mostly without comparing results.
enum Op { kAdd, kSub, kMul, kDiv };
// Failure messages stream the enumerator as a plain number, so "op 0" is an addition and "op 3" a
// division.
const Op kOps[] = {kAdd, kSub, kMul, kDiv};

// The per-coordinate rule of each operand kind.
std::int32_t FixedRule(Op op, std::int32_t c, std::int32_t v) {
  switch (op) {
    // The exact sum is formed in 64 bits before it goes to Wrap, because overflow of a signed
    // 32-bit sum is undefined and the random operands do reach the ends of the range.
    case kAdd: return Wrap(static_cast<std::int64_t>(c) + v);
    case kSub: return Wrap(static_cast<std::int64_t>(c) - v);
    case kMul: return FixProduct(c, v);
    case kDiv: return FixQuotient(c, v);
  }
  // Reached only by a value outside the four enumerators; it keeps every path returning a value.
  return 0;
}
std::int32_t Rule(Op op, std::int32_t c, AVar v) { return FixedRule(op, c, v.raw); }
// A long is a raw value, unlike an int: adding 1L moves an edge by 1 raw unit, adding 1 moves it
// by 0x10000. LongKind draws from Raw(), so the narrowing cast loses nothing here.
std::int32_t Rule(Op op, std::int32_t c, long v) { return FixedRule(op, c, static_cast<std::int32_t>(v)); }
// An int is converted to raw units for sums and differences but used as a plain factor or divisor
// otherwise, since scaling a raw value by a count needs no change of unit: raw 3 times 2 is raw 6.
std::int32_t Rule(Op op, std::int32_t c, int n) {
  switch (op) {
    case kAdd: return Wrap(static_cast<std::int64_t>(c) + GeometryReference::Whole(n));
    case kSub: return Wrap(static_cast<std::int64_t>(c) - GeometryReference::Whole(n));
    case kMul: return Wrap(static_cast<std::int64_t>(c) * n);
    case kDiv: return WholeQuotient(c, n);
  }
  return 0;
}
// As with int, only addition and subtraction turn the operand into fixed point first. Products and
// quotients take the float itself, so it is not rounded to a raw unit beforehand.
std::int32_t Rule(Op op, std::int32_t c, float f) {
  switch (op) {
    case kAdd: return Wrap(static_cast<std::int64_t>(c) + FixedOf(f));
    case kSub: return Wrap(static_cast<std::int64_t>(c) - FixedOf(f));
    case kMul: return RealProduct(c, f);
    case kDiv: return RealQuotient(c, f);
  }
  return 0;
}

// The values are wrapped in AVar to select the raw rule. Passed as bare std::int32_t, which is int
// on the usual platforms, they would match the int overload and be read as whole units.
Raw4 Expected(Op op, ARect const& r, Raw4 const& values) {
  return {Rule(op, r.left.raw, AVar::FromRaw(values[0])), Rule(op, r.top.raw, AVar::FromRaw(values[1])),
          Rule(op, r.right.raw, AVar::FromRaw(values[2])), Rule(op, r.bottom.raw, AVar::FromRaw(values[3]))};
}
template <class T>
Raw4 Expected(Op op, ARect const& r, T l, T t, T rt, T b) {
  return {Rule(op, r.left.raw, l), Rule(op, r.top.raw, t), Rule(op, r.right.raw, rt), Rule(op, r.bottom.raw, b)};
}

template <class T>
void One(ARect& r, Op op, T v) {
  switch (op) {
    case kAdd: r += v; break;
    case kSub: r -= v; break;
    case kMul: r *= v; break;
    case kDiv: r /= v; break;
  }
}
// The first operand acts on left and right and the second on top and bottom, which is why the
// expected fields are built from a, b, a, b.
template <class T>
void Two(ARect& r, Op op, T h, T v) {
  switch (op) {
    case kAdd: r.Add(h, v); break;
    case kSub: r.Sub(h, v); break;
    case kMul: r.Mul(h, v); break;
    case kDiv: r.Div(h, v); break;
  }
}
template <class T>
void Four(ARect& r, Op op, T l, T t, T rt, T b) {
  switch (op) {
    case kAdd: r.Add(l, t, rt, b); break;
    case kSub: r.Sub(l, t, rt, b); break;
    case kMul: r.Mul(l, t, rt, b); break;
    case kDiv: r.Div(l, t, rt, b); break;
  }
}

// The fields are not ordered, so the rectangle may be inverted; a test that needs a non-empty one
// must filter with Empty. The draws are function arguments, whose evaluation order the language
// leaves open, so one seed can fill the fields differently under another compiler.
ARect RandomRect(Operands& in) { return rect_test::Raw(in.Raw(), in.Raw(), in.Raw(), in.Raw()); }

// The return type of Draw is the point of these structs: CheckScalarShapes keeps it through auto,
// and it then selects both the ARect overload and the matching Rule.
struct AVarKind {
  static AVar Draw(Operands& in) { return AVar::FromRaw(in.Raw()); }
};
struct LongKind {
  static long Draw(Operands& in) { return in.Raw(); }
};
struct IntKind {
  static int Draw(Operands& in) { return in.Whole(); }
};
struct FloatKind {
  static float Draw(Operands& in) { return in.Real(); }
};

template <class Kind>
void CheckScalarShapes(unsigned seed) {
  Operands in(seed);
  for (int i = 0; i < 1500; ++i) {
    for (Op op : kOps) {
      const ARect r = RandomRect(in);
      const auto a = Kind::Draw(in), b = Kind::Draw(in), c = Kind::Draw(in), d = Kind::Draw(in);
      // The operators change their rectangle in place, so got is reset from r before each shape,
      // while r stays as the input for Expected.
      ARect got = r;
      One(got, op, a);
      EXPECT_EQ(Fields(got), Expected(op, r, a, a, a, a)) << "one scalar, op " << op;
      got = r;
      Two(got, op, a, b);
      EXPECT_EQ(Fields(got), Expected(op, r, a, b, a, b)) << "two scalars, op " << op;
      got = r;
      Four(got, op, a, b, c, d);
      EXPECT_EQ(Fields(got), Expected(op, r, a, b, c, d)) << "four scalars, op " << op;
    }
  }
}

TEST(GeometryRectProperty, ScalarShapesFollowTheRuleOfTheirKind) {
  CheckScalarShapes<AVarKind>(11);
  CheckScalarShapes<LongKind>(12);
  CheckScalarShapes<IntKind>(13);
  CheckScalarShapes<FloatKind>(14);
}

TEST(GeometryRectProperty, PointAndRectangleShapesActPerCoordinate) {
  Operands in(21);
  for (int i = 0; i < 3000; ++i) {
    for (Op op : kOps) {
      const ARect r = RandomRect(in);
      const APoint p(AVar::FromRaw(in.Raw()), AVar::FromRaw(in.Raw()));
      const ARect o = RandomRect(in);
      ARect got = r;
      switch (op) {
        case kAdd: got += p; break;
        case kSub: got -= p; break;
        case kMul: got *= p; break;
        case kDiv: got /= p; break;
      }
      // A point acts like two scalars, x on left and right and y on top and bottom. Raw4 sends its
      // coordinates through the raw rule.
      EXPECT_EQ(Fields(got), Expected(op, r, Raw4{p.x.raw, p.y.raw, p.x.raw, p.y.raw})) << "point, op " << op;
      got = r;
      switch (op) {
        case kAdd: got += o; break;
        case kSub: got -= o; break;
        case kMul: got *= o; break;
        case kDiv: got /= o; break;
      }
      EXPECT_EQ(Fields(got), Expected(op, r, Fields(o))) << "rectangle, op " << op;
    }
  }
}

TEST(GeometryRectProperty, BinaryOperatorsEqualTheirCompoundFormsOnACopy) {
  Operands in(31);
  for (int i = 0; i < 3000; ++i) {
    const ARect r = RandomRect(in);
    // Compared with r after the last operator, to show that none of the binary forms changed its
    // left operand.
    const ARect before = r;
    const ARect o = RandomRect(in);
    const APoint p(AVar::FromRaw(in.Raw()), AVar::FromRaw(in.Raw()));
    const APoint3D p3(AVar::FromRaw(in.Raw()), AVar::FromRaw(in.Raw()), AVar::FromRaw(in.Raw()));
    const AVar a = AVar::FromRaw(in.Raw());
    // A three-dimensional point must act through x and y alone, so the reference drops z.
    const APoint p3xy(p3.x, p3.y);
    ARect c;
    c = r; c += p3xy; EXPECT_EQ(Fields(r + p3), Fields(c));
    c = r; c += p;    EXPECT_EQ(Fields(r + p), Fields(c));
    c = r; c += o;    EXPECT_EQ(Fields(r + o), Fields(c));
    c = r; c += a;    EXPECT_EQ(Fields(r + a), Fields(c));
    c = r; c -= p3xy; EXPECT_EQ(Fields(r - p3), Fields(c));
    c = r; c -= p;    EXPECT_EQ(Fields(r - p), Fields(c));
    c = r; c -= o;    EXPECT_EQ(Fields(r - o), Fields(c));
    c = r; c -= a;    EXPECT_EQ(Fields(r - a), Fields(c));
    c = r; c *= p;    EXPECT_EQ(Fields(r * p), Fields(c));
    c = r; c *= o;    EXPECT_EQ(Fields(r * o), Fields(c));
    c = r; c *= a;    EXPECT_EQ(Fields(r * a), Fields(c));
    c = r; c /= p;    EXPECT_EQ(Fields(r / p), Fields(c));
    c = r; c /= o;    EXPECT_EQ(Fields(r / o), Fields(c));
    c = r; c /= a;    EXPECT_EQ(Fields(r / a), Fields(c));
    EXPECT_EQ(Fields(r), Fields(before));
  }
}

TEST(GeometryRectProperty, OperandsThatAreTheRectanglesOwnFieldsAreReadFirst) {
  Operands in(41);
  for (int i = 0; i < 500; ++i) {
    for (Op op : kOps) {
      ARect r = RandomRect(in);
      ARect want = r;
      const AVar first = r.left;
      One(want, op, first);
      One(r, op, r.left);
      EXPECT_EQ(Fields(r), Fields(want)) << "op " << op;
    }
  }
}

// Normalised rectangles with moderate coordinates (no wrap), raw units in
// -range..range.
ARect Normalised(std::mt19937& rng, std::int32_t range) {
  // Sorting each pair gives left <= right and top <= bottom, but two equal draws still give zero
  // width or height, so callers have to expect empty rectangles.
  std::uniform_int_distribution<std::int32_t> d(-range, range);
  std::int32_t l = d(rng), r = d(rng), t = d(rng), b = d(rng);
  if (r < l) std::swap(l, r);
  if (b < t) std::swap(t, b);
  return rect_test::Raw(l, t, r, b);
}

// Zero size counts as empty as well as inverted, because right and bottom are exclusive edges.
bool Empty(ARect const& r) { return r.right <= r.left || r.bottom <= r.top; }
// Only edges are compared and shared edges are allowed, so an empty rectangle can be inside too:
// (20, 20, 20, 20) lies inside (20, 20, 30, 30).
bool Inside(ARect const& in, ARect const& out) {
  return in.left >= out.left && in.top >= out.top && in.right <= out.right && in.bottom <= out.bottom;
}

TEST(GeometryRectProperty, UnionContainsBothAndIntersectionLiesInBoth) {
  std::mt19937 rng(51);
  for (int i = 0; i < 5000; ++i) {
    const ARect a = Normalised(rng, 1 << 20), b = Normalised(rng, 1 << 20);
    ARect u = a;
    u.Union(b);
    // The argument has to be tested first. When both are empty, Union leaves the rectangle as it
    // was, so the result is a; testing a first would expect b.
    if (Empty(b)) {
      EXPECT_EQ(Fields(u), Fields(a));
    } else if (Empty(a)) {
      EXPECT_EQ(Fields(u), Fields(b));
    } else {
      EXPECT_TRUE(Inside(a, u) && Inside(b, u));
      const Raw4 box{std::min(a.left.raw, b.left.raw), std::min(a.top.raw, b.top.raw),
                     std::max(a.right.raw, b.right.raw), std::max(a.bottom.raw, b.bottom.raw)};
      EXPECT_EQ(Fields(u), box);
    }

    ARect x = a;
    x &= b;
    // Touching edges count as overlap: for 0..10 and 10..20 the larger left and the smaller right
    // are both 10, and the zero-width result at 10 still lies in both.
    const bool overlapH = std::max(a.left, b.left) <= std::min(a.right, b.right);
    const bool overlapV = std::max(a.top, b.top) <= std::min(a.bottom, b.bottom);
    EXPECT_TRUE(Inside(x, b));  // an empty result collapses onto b's edge
    if (overlapH && overlapV) {
      EXPECT_TRUE(Inside(x, a));
    } else {
      EXPECT_TRUE(x.left == x.right || x.top == x.bottom);
    }
    EXPECT_LE(x.left, x.right);
    EXPECT_LE(x.top, x.bottom);
  }
}

TEST(GeometryRectProperty, RemoveRectPiecesAreDisjointAndCoverSourceMinusCut) {
  // Small raw coordinates, so that every raw cell can be counted.
  std::mt19937 rng(61);
  // The cut can reach two raw units further than the source, so it may cross or cover any side of
  // it.
  std::uniform_int_distribution<std::int32_t> d(-12, 12);
  for (int i = 0; i < 4000; ++i) {
    ARect src = Normalised(rng, 10);
    if (Empty(src)) continue;
    const ARect cut = rect_test::Raw(d(rng), d(rng), d(rng), d(rng));  // may be empty or inverted
    ARect out[4];
    // The source is also the receiver, and the cell check below reads it after the call, so
    // RemoveRect must leave the receiver unchanged.
    const int n = src.RemoveRect(cut, src, out);
    // These two are ASSERT, not EXPECT, because a count outside 0..4 would make the loops below
    // index past out.
    ASSERT_GE(n, 0);
    ASSERT_LE(n, 4);
    for (int k = 0; k < n; ++k) EXPECT_FALSE(Empty(out[k])) << k;
    // Coordinates stay within -12..12, so the cells starting at -13 and 12 form a ring outside
    // both rectangles, where a piece that is too large would show up.
    for (std::int32_t y = -13; y < 13; ++y) {
      for (std::int32_t x = -13; x < 13; ++x) {
        // Half-open on both axes, so neighbouring pieces share no cell, and an empty or inverted
        // cut contains none and leaves the whole source expected.
        auto in = [x, y](ARect const& r) { return r.left.raw <= x && x < r.right.raw && r.top.raw <= y && y < r.bottom.raw; };
        int covered = 0;
        for (int k = 0; k < n; ++k) covered += in(out[k]) ? 1 : 0;
        // Counting instead of testing for any hit tells the failures apart: 0 where 1 is expected
        // is a gap, 2 is an overlap.
        EXPECT_EQ(covered, in(src) && !in(cut) ? 1 : 0) << x << "," << y;
      }
    }
  }
}

TEST(GeometryRectProperty, ClipRectsKeepsSizesEqualAndOffsetsUnchanged) {
  std::mt19937 rng(71);
  std::uniform_int_distribution<std::int32_t> off(-(1 << 21), 1 << 21);
  for (int i = 0; i < 5000; ++i) {
    ARect src = Normalised(rng, 1 << 22);
    const std::int32_t ox = off(rng), oy = off(rng);
    ARect dst = rect_test::Raw(src.left.raw + ox, src.top.raw + oy, src.right.raw + ox, src.bottom.raw + oy);
    const ARect sb = Normalised(rng, 1 << 22), db = Normalised(rng, 1 << 22);
    // Reference: src within srcBounds and within dstBounds moved back by the
    // offset, an inverted result collapsed onto its left or top.
    const std::int32_t l = std::max({src.left.raw, sb.left.raw, db.left.raw - ox});
    const std::int32_t t = std::max({src.top.raw, sb.top.raw, db.top.raw - oy});
    // Taking the maximum with l does the collapsing: source 0..10 against bounds 20..30 gives l =
    // 20 and a smallest right of 10, so r becomes 20.
    const std::int32_t r = std::max(l, std::min({src.right.raw, sb.right.raw, db.right.raw - ox}));
    const std::int32_t b = std::max(t, std::min({src.bottom.raw, sb.bottom.raw, db.bottom.raw - oy}));
    ClipRects(src, sb, dst, db);
    EXPECT_EQ(Fields(src), (Raw4{l, t, r, b}));
    EXPECT_EQ(Fields(dst), (Raw4{l + ox, t + oy, r + ox, b + oy}));
    // An empty result may lie outside one of the bounds. With source bounds 20..30 and moved-back
    // destination bounds 50..60 it collapses at 50, beyond the first.
    if (!Empty(src)) {
      EXPECT_TRUE(Inside(src, sb));
      EXPECT_TRUE(Inside(dst, db));
    }
  }
}

TEST(GeometryRectProperty, ClipRectsOfDifferentSizesStillClipsBoth) {
  std::mt19937 rng(72);
  for (int i = 0; i < 5000; ++i) {
    ARect src = Normalised(rng, 1 << 22), dst = Normalised(rng, 1 << 22);
    const ARect sb = Normalised(rng, 1 << 22), db = Normalised(rng, 1 << 22);
    // Taken before the call, since ClipRects changes both rectangles in place. Only the distance
    // between the top-left corners is kept; the sizes need not match.
    const std::int32_t ox = dst.left.raw - src.left.raw, oy = dst.top.raw - src.top.raw;
    ClipRects(src, sb, dst, db);
    EXPECT_EQ(dst.left.raw - src.left.raw, ox);
    EXPECT_EQ(dst.top.raw - src.top.raw, oy);
    if (!Empty(src)) {
      EXPECT_TRUE(Inside(src, sb));
    }
    // Emptiness is tested separately for each rectangle, because with unequal sizes one can
    // collapse while the other keeps an area.
    if (!Empty(dst)) {
      EXPECT_TRUE(Inside(dst, db));
    }
  }
}

TEST(GeometryRectProperty, MapRectOfTheSourceFrameGivesTheTargetFrame) {
  Operands in(81);
  for (int i = 0; i < 5000; ++i) {
    const ARect from = RandomRect(in);
    if (Empty(from)) continue;
    ARect to = RandomRect(in);
    if (i % 2 == 0) {  // the same raw size: a translation
      to.right = to.left + (from.right - from.left);
      to.bottom = to.top + (from.bottom - from.top);
    }
    ARect m;
    // The rectangle being mapped is the source frame itself, so its edges must land exactly on the
    // target's, with no allowance for rounding.
    m.MapRect(from, from, to);
    EXPECT_EQ(Fields(m), Fields(to));
  }
}

TEST(GeometryRectProperty, BoundingBoxesOfPoints) {
  std::mt19937 rng(91);
  std::uniform_int_distribution<std::int32_t> d(-(1 << 20), 1 << 20);
  for (int i = 0; i < 3000; ++i) {
    APoint pts[8];
    APoint3D pts3[8];
    const int n = 1 + static_cast<int>(rng() % 8);
    for (int k = 0; k < n; ++k) {
      pts[k] = APoint(AVar::FromRaw(d(rng)), AVar::FromRaw(d(rng)));
      // Same x and y with a random z, so both overloads must produce the same box.
      pts3[k] = APoint3D(pts[k].x, pts[k].y, AVar::FromRaw(d(rng)));
    }
    // Starts from the first point, not from zero, which would pull the origin into the box: a lone
    // point (5, 5) would give (0, 0, 5, 5).
    Raw4 box{pts[0].x.raw, pts[0].y.raw, pts[0].x.raw, pts[0].y.raw};
    for (int k = 1; k < n; ++k) {
      box[0] = std::min(box[0], pts[k].x.raw);
      box[1] = std::min(box[1], pts[k].y.raw);
      box[2] = std::max(box[2], pts[k].x.raw);
      box[3] = std::max(box[3], pts[k].y.raw);
    }
    ARect r;
    r.PointsUnion(pts, n);
    EXPECT_EQ(Fields(r), box);
    r.PointsUnion(pts3, n);
    EXPECT_EQ(Fields(r), box);

    // Four points clipped: the plain box intersected with the clip.
    const ARect clip = Normalised(rng, 1 << 20);
    Raw4 four{pts[0].x.raw, pts[0].y.raw, pts[0].x.raw, pts[0].y.raw};
    for (int k = 1; k < 4; ++k) {
      // The modulo reuses points when fewer than four were drawn, so unfilled array entries are
      // not read: n = 2 gives points 0, 1, 0, 1. The call below uses the same indices.
      const APoint& p = pts[k % n];
      four = {std::min(four[0], p.x.raw), std::min(four[1], p.y.raw), std::max(four[2], p.x.raw),
              std::max(four[3], p.y.raw)};
    }
    const Raw4 clipped{std::max(four[0], clip.left.raw), std::max(four[1], clip.top.raw),
                       std::min(four[2], clip.right.raw), std::min(four[3], clip.bottom.raw)};
    // The comparison is strict, so a box of zero width or height inside the clip counts as not
    // found.
    const bool some = clipped[0] < clipped[2] && clipped[1] < clipped[3];
    ARect c;
    EXPECT_EQ(c.PointsUnion(&pts3[0], &pts3[1 % n], &pts3[2 % n], &pts3[3 % n], &clip), some);
    // After a rejection the rectangle holds only what was stored up to that point, so its fields
    // are compared on success alone.
    if (some) {
      EXPECT_EQ(Fields(c), clipped);
    }
  }
}

// The layout, moving and sizing members over the edges of the raw range, so
// that the sanitizer build sees every one of them with operands that overflow
// a plain signed sum, shift or conversion. A pinned point also stays on the
// starts of the rectangle's whole cells, or on its left or top without one.
TEST(GeometryRectProperty, LayoutMovingAndSizingStayDefinedOverTheRangeEdges) {
  const std::int32_t raws[] = {0, 1, -1, 0x8000, -0x10000, 0x10000, kMin, kMax, kMin + 1, kMax - 1, 0x7FFF0000};
  const int wholes[] = {0, 1, -1, 31, 32, -32, 32767, -32768, kMin, kMax};
  const float reals[] = {0.5f, -1.0f, 1e10f, -1e10f, std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN()};
  const unsigned long flagSets[] = {kAlignCenter, kAlignCenter | kAlignTop, kAlignCenter | kAlignLeft,
                                    kAlignTop | kAlignRight, kAlignBottom | kAlignLeft, 0x3E};
  // The subtraction is done in 64 bits because kMin - 0x10000 does not fit in 32. For edges 0 and
  // 0xA0000 the limit is 0x90000; for 0 and 0x8000 it would be negative, so lo is used.
  auto last = [](std::int32_t lo, std::int32_t hi) { return std::max<std::int64_t>(lo, std::int64_t{hi} - 0x10000); };
  for (std::int32_t a : raws) {
    for (std::int32_t b : raws) {
      const ARect base = rect_test::Raw(std::min(a, b), std::min(a, b), std::max(a, b), std::max(a, b));
      // Whenever a and b differ, this one is inverted on exactly one axis, while base is ordered
      // on both.
      const ARect other = rect_test::Raw(b, a, a, b);
      for (std::int32_t c : raws) {
        APoint p(AVar::FromRaw(c), AVar::FromRaw(a));
        p.Pin(base);
        EXPECT_GE(p.x, base.left);
        EXPECT_LE(p.x.raw, last(base.left.raw, base.right.raw));
        EXPECT_GE(p.y, base.top);
        EXPECT_LE(p.y.raw, last(base.top.raw, base.bottom.raw));
      }
      // From here on the results are not compared; the calls only have to run without undefined
      // behaviour. The moving and fitting calls share r, so each starts from what the one before
      // left.
      ARect r = base;
      r.MoveCenterTo(AVar::FromRaw(a), AVar::FromRaw(b));
      r.MoveTopLeftTo(AVar::FromRaw(b), AVar::FromRaw(a));
      r.Pin(other);
      (void)r.ResizeToFit(APoint(AVar::FromRaw(a), AVar::FromRaw(b)), true);
      r.MapRect(other, base, other);
      r.MapRect(base, other, base);
      (void)r.Area();
      APoint whole = r;
      (void)whole;
      for (int n : wholes) {
        r = other;
        r.AlignToGrid(n);
        r.SetSize(n, n);
        for (unsigned long flags : flagSets) {
          // Reset before each call, so that the edge values themselves reach it and not the result
          // of the previous alignment.
          r = base;
          r.Align(other, flags, n);
          r = other;
          r.AlignOutside(base, flags, n);
        }
      }
      for (float f : reals) {
        r = base;
        r.SetSize(f, f);
        r.Set(f, f, f, f);
      }
    }
  }
}

}  // namespace
