/*
 * Checks AVar, a 32-bit fixed-point number with 16 fraction bits, first with tables of worked
 * values and then with random operands held against the arithmetic in GeometryReference. The C++
 * type of an operand picks its rule (an int counts whole units, a long is a raw value, a float is
 * a real), so the literal suffixes in these tests carry meaning. Results are mostly compared
 * through the raw field, where an error of one unit shows. The counter tests work on globals and
 * reset or restore them before they end.
 */
#include "geometry/Var.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <type_traits>

#include "tests/unit/GeometryReference.h"

namespace {

using namespace GeometryReference;

static_assert(sizeof(AVar) == 4, "");
// A copy constructor or destructor written by hand in AVar would stop the build here; byte copies
// of AVar stay valid as long as this holds.
static_assert(std::is_trivially_copyable<AVar>::value, "");

// Skips the conversion rules, so a test can name any bit pattern. AVar(int) only reaches multiples
// of 65536, never -1 raw.
AVar Raw(std::int32_t r) { return AVar::FromRaw(r); }

TEST(GeometryVar, OperandKindsEnterByTheirOwnRule) {
  struct Case { AVar value; std::int32_t raw; };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The int and float rows part at the range edge: 32768 * 65536 is 2^31, which wraps to kMin as
  // an int but saturates to kMax as a float. -32769 as an int is -2147549184 raw, and adding 2^32
  // gives 0x7FFF0000.
  const Case cases[] = {
      {AVar(1), 0x00010000},
      {AVar(-1), static_cast<std::int32_t>(0xFFFF0000)},
      {AVar(0.5f), 0x00008000},
      {AVar(-0.5f), static_cast<std::int32_t>(0xFFFF8000)},
      {AVar(5L), 5},  // a long is a raw value
      {AVar(-1L), -1},
      // -2.7 * 65536 = -176947.2: truncated toward zero, one raw unit above -176948.
      {AVar(-2.7f), -176947},
      {AVar(1.52587890625e-05f), 1},
      {AVar(-1.52587890625e-05f), -1},
      {AVar(-32768.0f), kMin},
      // Beyond the range reals saturate, NaN gives 0; whole numbers wrap.
      {AVar(32768.0f), kMax},
      {AVar(-32769.0f), kMin},
      {AVar(inf), kMax},
      {AVar(-inf), kMin},
      {AVar(nan), 0},
      {AVar(32767), 0x7FFF0000},
      {AVar(32768), kMin},
      {AVar(-32769), 0x7FFF0000},
  };
  // Prints the row index, because several rows share an expected raw value.
  for (const Case& c : cases) EXPECT_EQ(c.value.raw, c.raw) << &c - cases;
}

TEST(GeometryVar, ConversionsOut) {
  struct Case { std::int32_t raw; int whole; float real; };
  const Case cases[] = {
      {static_cast<std::int32_t>(0xFFFF8000), -1, -0.5f},  // floor, not toward zero
      {0x0001FFFF, 1, 1.99998474121f},
      {0, 0, 0.0f},
      {1, 0, 1.52587890625e-05f},
      {-1, -1, -1.52587890625e-05f},
      {0x00010000, 1, 1.0f},
      {kMin, -32768, -32768.0f},
      {kMax, 32767, 32768.0f},  // raw rounds to 2^31 as a float
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Raw(c.raw).ToInt(), c.whole) << c.raw;
    // Exact comparison is right here: dividing by 65536 only changes a float's exponent, so the
    // one rounding is that of raw to float. For kMax it yields 32768.0f, a value AVar itself
    // cannot hold.
    EXPECT_EQ(Raw(c.raw).ToFloat(), c.real) << c.raw;
  }
}

TEST(GeometryVar, ArithmeticExamplesAndEdges) {
  const AVar one(1), half(0.5f), oneHalf(1.5f);
  EXPECT_EQ((oneHalf * oneHalf).raw, 0x24000);  // 2.25
  EXPECT_EQ((-oneHalf * half).raw, -0xC000);    // -0.75
  EXPECT_EQ((Raw(-1) * Raw(1)).raw, -1);        // rounds toward minus infinity
  EXPECT_EQ((Raw(kMin) * one).raw, kMin);
  EXPECT_EQ((Raw(kMin) * Raw(kMin)).raw, 0);    // 2^46, low 32 bits
  // Negation wraps: 2^31 does not fit, so kMin is its own negative.
  EXPECT_EQ((-Raw(kMin)).raw, kMin);
  // 1L is one raw unit, while the int 1 in the next line is 0x10000 raw.
  EXPECT_EQ((Raw(kMax) + 1L).raw, kMin);
  EXPECT_EQ((Raw(kMin) - 1).raw, kMax - 0xFFFF);
  EXPECT_EQ((Raw(0x10000) * 3).raw, 0x30000);
  // An int factor multiplies the raw value with no shift: 2^30 * 4 is 2^32, whose low 32 bits are
  // 0.
  EXPECT_EQ((Raw(0x40000000) * 4).raw, 0);
  EXPECT_EQ((Raw(3) * 2.5f).raw, 7);

  // Fixed quotient in single precision: 1 / 3 = 21845.33 raw.
  EXPECT_EQ((one / AVar(3)).raw, 21845);
  // 2^32 / 3 carries 24 significant bits: 1431655808, not 1431655765.
  EXPECT_EQ((one / 3L).raw, 1431655808);
  // Quotients truncate toward zero, so -3.5 becomes -3, whereas the fixed product above rounds
  // down.
  EXPECT_EQ((Raw(7) / 2).raw, 3);
  EXPECT_EQ((Raw(-7) / 2).raw, -3);
  EXPECT_EQ((Raw(7) / 2.0f).raw, 3);
  EXPECT_EQ((Raw(-7) / 2.0f).raw, -3);

  // Division by zero saturates by the dividend's sign, whatever the kind.
  for (std::int32_t a : {5, -5, 0, kMin, kMax}) {
    const std::int32_t expected = a > 0 ? kMax : a < 0 ? kMin : 0;
    EXPECT_EQ((Raw(a) / AVar(0)).raw, expected) << a;
    EXPECT_EQ((Raw(a) / 0L).raw, expected) << a;
    EXPECT_EQ((Raw(a) / 0).raw, expected) << a;
    EXPECT_EQ((Raw(a) / 0.0f).raw, expected) << a;
    // Negative zero equals zero, so its sign is ignored: 5 / -0.0f gives kMax, not kMin.
    EXPECT_EQ((Raw(a) / -0.0f).raw, expected) << a;
  }
  // An int divisor stays in whole numbers and wraps: 2^31 becomes kMin. The long divisor below
  // takes the saturating path.
  EXPECT_EQ((Raw(kMin) / -1).raw, kMin);
  EXPECT_EQ((Raw(kMin) / AVar(-1L)).raw, kMax);  // 2^47 raw saturates
}

// Each operator of each kind against the reference, and equal to its compound form.
TEST(GeometryVar, OperatorsOfEveryKindFollowTheRules) {
  // The fixed seed repeats the same operands on each run, so a failure can be reproduced.
  Operands gen(9);
  for (int i = 0; i < 20000; ++i) {
    const std::int32_t a = gen.Raw();
    const std::int32_t b = gen.Raw();
    const int n = gen.Whole();
    const float f = gen.Real();
    const AVar va = Raw(a), vb = Raw(b);
    // Holds the same raw bits as vb, so the long and AVar forms share one expected value.
    const long r = b;

// The compound form works on a fresh copy, which leaves va intact for the next line. The operand
// is expanded several times, so it must have no side effects.
#define EXPECT_OP(op, cop, operand, expected)                                                  \
  do {                                                                                        \
    AVar c = va;                                                                              \
    c cop operand;                                                                            \
    EXPECT_EQ((va op operand).raw, (expected)) << a << " " #op " " << operand;                \
    EXPECT_EQ(c.raw, (expected)) << a << " " #cop " " << operand;                             \
  } while (0)

    EXPECT_OP(+, +=, vb, Wrap(std::int64_t(a) + b));
    EXPECT_OP(+, +=, r, Wrap(std::int64_t(a) + b));
    EXPECT_OP(+, +=, n, Wrap(std::int64_t(a) + Whole(n)));
    // The real saturates before the sum wraps: with a = 1 and f = 1e10 the operand is kMax, and
    // the sum is kMin.
    EXPECT_OP(+, +=, f, Wrap(std::int64_t(a) + Saturate(static_cast<long double>(f) * 65536.0L)));
    EXPECT_OP(-, -=, vb, Wrap(std::int64_t(a) - b));
    EXPECT_OP(-, -=, r, Wrap(std::int64_t(a) - b));
    EXPECT_OP(-, -=, n, Wrap(std::int64_t(a) - Whole(n)));
    EXPECT_OP(-, -=, f, Wrap(std::int64_t(a) - Saturate(static_cast<long double>(f) * 65536.0L)));
    EXPECT_OP(*, *=, vb, FixProduct(a, b));
    EXPECT_OP(*, *=, r, FixProduct(a, b));
    // Both factors lie within 2^31, so the 64-bit product cannot overflow before it is wrapped.
    EXPECT_OP(*, *=, n, Wrap(std::int64_t(a) * n));
    // The raw value goes through float first and may lose low bits: 16777217 * 1.0f gives
    // 16777216.
    EXPECT_OP(*, *=, f, RealProduct(a, f));
    EXPECT_OP(/, /=, vb, FixQuotient(a, b));
    EXPECT_OP(/, /=, r, FixQuotient(a, b));
    EXPECT_OP(/, /=, n, WholeQuotient(a, n));
    EXPECT_OP(/, /=, f, RealQuotient(a, f));
#undef EXPECT_OP

    EXPECT_EQ((-va).raw, Wrap(-std::int64_t(a)));
    EXPECT_EQ(va < vb, a < b);
    EXPECT_EQ(va <= vb, a <= b);
    EXPECT_EQ(va > vb, a > b);
    EXPECT_EQ(va >= vb, a >= b);
    EXPECT_EQ(va == vb, a == b);
    EXPECT_EQ(va != vb, a != b);
  }
}

// Rounds the whole part down to a multiple of 2^n by division. For -1.5 and n = 2: w = -2, g = 4,
// q = -(5 / 4) = -1, result -4.
std::int32_t Shrunk(std::int32_t raw, int n) {
  const std::int64_t w = FixProduct64(raw, 1);  // floor(raw / 65536)
  const std::int64_t g = std::int64_t(1) << n;
  const std::int64_t q = (w >= 0 ? w / g : -((-w + g - 1) / g));
  return Whole(q * g);
}
// Rounds the whole part up by adding 2^n - 1 before the floor. The fraction is dropped first, so
// 3.5 with n = 0 stays at 3 and 0.25 with n = 3 gives 0, not 8.
std::int32_t Grown(std::int32_t raw, int n) {
  const std::int64_t w = FixProduct64(raw, 1);
  const std::int64_t g = std::int64_t(1) << n;
  const std::int64_t s = w + g - 1;
  const std::int64_t q = (s >= 0 ? s / g : -((-s + g - 1) / g));
  return Whole(q * g);
}

TEST(GeometryVar, Snapping) {
  struct Case { float value; int n; float shrunk, grown; };
  // In the modulo rows 35 acts as 3 and -30 acts as 2.
  const Case cases[] = {
      {-1.5f, 2, -4.0f, 0.0f}, {3.5f, 0, 3.0f, 3.0f}, {3.5f, 2, 0.0f, 4.0f}, {4.0f, 2, 4.0f, 4.0f},
      {-4.0f, 2, -4.0f, -4.0f}, {0.25f, 3, 0.0f, 0.0f}, {-0.25f, 3, -8.0f, 0.0f}, {9.0f, 3, 8.0f, 16.0f},
      // The count is taken modulo 32.
      {3.5f, 32, 3.0f, 3.0f}, {9.0f, 35, 8.0f, 16.0f}, {-1.5f, -30, -4.0f, 0.0f},
  };
  for (const Case& c : cases) {
    AVar s(c.value), g(c.value);
    s.SnapShrink(c.n);
    g.SnapGrow(c.n);
    EXPECT_EQ(s.raw, AVar(c.shrunk).raw) << c.value << " " << c.n;
    EXPECT_EQ(g.raw, AVar(c.grown).raw) << c.value << " " << c.n;
  }

  Operands gen(11);
  for (int i = 0; i < 5000; ++i) {
    const std::int32_t raw = gen.Raw();
    // From n = 16 up the snapped whole part is a multiple of 2^16, so the raw result is 0.
    for (int n = 0; n < 32; ++n) {
      AVar s = Raw(raw), g = Raw(raw);
      s.SnapShrink(n);
      g.SnapGrow(n);
      EXPECT_EQ(s.raw, Shrunk(raw, n)) << raw << " " << n;
      // Growing adds 2^n - 1 to the whole part in 32 bits, which wraps only
      // for n = 31 (below).
      if (n < 31) {
        EXPECT_EQ(g.raw, Grown(raw, n)) << raw << " " << n;
      }
    }
  }
  // The wrapping edge itself: 1 + 2^31 - 1 wraps, the result is 0 raw.
  AVar g(1);
  g.SnapGrow(31);
  EXPECT_EQ(g.raw, 0);
}

TEST(GeometryVar, TrackingCountersWrapAfterTenThousand) {
  // The counters are global, so the test starts from a known zero.
  AVar_ResetTracking();
  EXPECT_EQ(gAVarTrackCount, 0);
  EXPECT_EQ(gFVarTrackCount, 0);
  int last = 0;
  for (int i = 0; i < 10000; ++i) last = AVar_TrackImmidiateMath();
  // Each call returns the new count. 10000 is still reached and the call after it gives 0, a cycle
  // of 10001 calls.
  EXPECT_EQ(last, 10000);
  EXPECT_EQ(AVar_TrackImmidiateMath(), 0);
  EXPECT_EQ(gAVarTrackCount, 0);
  EXPECT_EQ(AVar_TrackImmidiateMath(), 1);

  for (int i = 0; i < 10000; ++i) last = FVar_TrackImmidiateMath();
  EXPECT_EQ(last, 10000);
  EXPECT_EQ(FVar_TrackImmidiateMath(), 0);
  EXPECT_EQ(gAVarTrackCount, 1);  // the counters are separate
  AVar_ResetTracking();
  EXPECT_EQ(gAVarTrackCount, 0);
  EXPECT_EQ(gFVarTrackCount, 0);
}

TEST(GeometryVar, InitializationCounterGoesNegativeWithoutAMatch) {
  // Expected values are relative to this start, whatever ran before.
  const std::int32_t start = _AVar_Initialization_counter;
  EXPECT_EQ(AVar_Initialize(), 0);
  EXPECT_EQ(_AVar_Initialization_counter, start + 1);
  AVar_Destroy();
  AVar_Destroy();
  EXPECT_EQ(_AVar_Initialization_counter, start - 1);
  // One initialize and two destroys left the counter one too low.
  _AVar_Initialization_counter = start;
}

TEST(GeometryVar, EndianSwapBufferSwapsWholeWordsOnly) {
  struct Case { int byteCount; const char* expected; };
  // Seven bytes hold one whole word, so bytes 5 to 7 stay as they are. The ninth byte lies beyond
  // each count and shows an overrun.
  const Case cases[] = {
      {7, "\x04\x03\x02\x01\x05\x06\x07\x08\x09"},
      {8, "\x04\x03\x02\x01\x08\x07\x06\x05\x09"},
      {3, "\x01\x02\x03\x04\x05\x06\x07\x08\x09"},
      {0, "\x01\x02\x03\x04\x05\x06\x07\x08\x09"},
      {-8, "\x01\x02\x03\x04\x05\x06\x07\x08\x09"},
  };
  for (const Case& c : cases) {
    unsigned char bytes[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    AVar_EndianSwapBuffer(bytes, c.byteCount);
    EXPECT_EQ(std::memcmp(bytes, c.expected, 9), 0) << c.byteCount;
  }
}

}  // namespace
