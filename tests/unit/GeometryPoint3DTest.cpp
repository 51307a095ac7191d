/*
 * Checks the fixed-point vector APoint3D (65536 raw units to 1.0) and its float counterpart
 * FPoint3D. Random operands are compared bit for bit with references that repeat each rounding
 * step, while small hand-worked cases pin exact raw results. Most operations write their result
 * into the object they are called on, so one test repeats them with the result doubling as an
 * argument. The last test mainly runs operations over extreme raw values, leaving it to the
 * sanitizer build to notice undefined arithmetic.
 */
#include "geometry/Point3D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "tests/unit/GeometryReference.h"

namespace {

using namespace GeometryReference;

// The byte swap works on 12-byte records and ExpectAliasFree clears a vector with memset. Both
// rely on three 4-byte components without padding in a trivially copyable type.
static_assert(sizeof(APoint3D) == 12 && sizeof(FPoint3D) == 12, "");
static_assert(std::is_trivially_copyable<APoint3D>::value, "");
static_assert(std::is_trivially_copyable<FPoint3D>::value, "");

// The casts to long choose the constructor that takes raw values. With int arguments 1 means 1.0,
// which is 65536 raw; with long arguments it means 1/65536.
APoint3D RawVec(std::int32_t x, std::int32_t y, std::int32_t z) { return APoint3D(long(x), long(y), long(z)); }

void ExpectRaw(APoint3D const& p, std::int32_t x, std::int32_t y, std::int32_t z) {
  EXPECT_EQ(p.x.raw, x);
  EXPECT_EQ(p.y.raw, y);
  EXPECT_EQ(p.z.raw, z);
}

// Each helper rounds to float after a single operation, so nested calls reproduce the rounding of
// float code step by step. One long double expression rounded at the end could differ in the last
// bit.
float Prod(float a, float b) { return Single(static_cast<long double>(a) * b); }
float Sum(float a, float b) { return Single(static_cast<long double>(a) + b); }
float Dif(float a, float b) { return Single(static_cast<long double>(a) - b); }

TEST(GeometryPoint3D, ProductsAndLengthsAgainstReference) {
  Operands gen(31);
  for (int i = 0; i < 20000; ++i) {
    const APoint3D a = RawVec(gen.Raw(), gen.Raw(), gen.Raw());
    const APoint3D b = RawVec(gen.Raw(), gen.Raw(), gen.Raw());
    const std::int32_t ax = a.x.raw, ay = a.y.raw, az = a.z.raw, bx = b.x.raw, by = b.y.raw, bz = b.z.raw;

    // The expected sum is formed in 64 bits so that the reference cannot overflow itself; Dot has
    // to match it after wrapping to 32 bits.
    EXPECT_EQ(a.Dot(&b).raw,
              Wrap(std::int64_t(FixProduct(ax, bx)) + FixProduct(ay, by) + FixProduct(az, bz)));
    APoint3D c;
    c.Cross(&a, &b);
    ExpectRaw(c, Wrap(std::int64_t(FixProduct(ay, bz)) - FixProduct(by, az)),
              Wrap(std::int64_t(FixProduct(az, bx)) - FixProduct(bz, ax)),
              Wrap(std::int64_t(FixProduct(ax, by)) - FixProduct(bx, ay)));

    // The squares summed without wrapping, then one square root in floats.
    const std::int64_t s = FixProduct64(ax, ax) + FixProduct64(ay, ay) + FixProduct64(az, az);
    // For (3, 0, 4) s is 25 * 65536 = 1638400; dividing by 65536 gives 25, the root is 5.0 and the
    // raw result 327680.
    const float fs = Single(static_cast<long double>(s));
    EXPECT_EQ(a.Magnitude().raw, FixedOf(Single(std::sqrt(static_cast<long double>(fs) / 65536.0L))));

    const float fax = RealOf(ax), fay = RealOf(ay), faz = RealOf(az);
    const float fbx = RealOf(bx), fby = RealOf(by), fbz = RealOf(bz);
    // Float addition is not associative, so the order x, y, then z is part of the expected result.
    EXPECT_EQ(a.FDot(&b), Sum(Sum(Prod(fax, fbx), Prod(fay, fby)), Prod(faz, fbz)));
    EXPECT_EQ(a.FMagnitude(),
              Single(std::sqrt(static_cast<long double>(Sum(Sum(Prod(fax, fax), Prod(fay, fay)), Prod(faz, faz))))));
    // FCross subtracts in floats and converts each component back to fixed point afterwards,
    // unlike Cross, whose products are already fixed.
    c.FCross(&a, &b);
    ExpectRaw(c, FixedOf(Dif(Prod(fay, fbz), Prod(fby, faz))), FixedOf(Dif(Prod(faz, fbx), Prod(fbz, fax))),
              FixedOf(Dif(Prod(fax, fby), Prod(fbx, fay))));

    APoint3D scaled = a;
    // The long factor is raw too: 65536 would multiply by 1.0.
    scaled *= long(bx);
    ExpectRaw(scaled, FixProduct(ax, bx), FixProduct(ay, bx), FixProduct(az, bx));
  }
}

TEST(GeometryPoint3D, MagnitudeDoesNotWrapForLongVectors) {
  // 181 squared is 32761 and still fits below 32768, the limit of a signed 16.16 value; 182
  // squared is 33124 and does not. The cases lie on both sides of that limit.
  struct Case { APoint3D v; std::int32_t magnitude; };
  const Case cases[] = {
      {APoint3D(3, 0, 4), 5 << 16},
      {APoint3D(181, 0, 0), 181 << 16},
      {APoint3D(200, 0, 0), 200 << 16},  // 40000 in a 32-bit sum would wrap
      {APoint3D(0, -30000, 0), 30000 << 16},
      {APoint3D(120, 160, 0), 200 << 16},
      {RawVec(kMin, kMin, kMin), kMax},  // 56755 units saturate
  };
  for (const Case& c : cases) EXPECT_EQ(c.v.Magnitude().raw, c.magnitude) << c.v.x << c.v.y << c.v.z;

  // Unified follows: a long vector comes out near unit length instead of noise.
  APoint3D v(200, 0, 0);
  // 2^32 / 13107201 is about 327.68 and is cut to 327, so x becomes 65400 instead of 65536. The
  // longer the vector, the coarser r and the larger this shortfall can be.
  v.Unified();
  ExpectRaw(v, 200 * 327, 0, 0);  // r = 2^32 / (200.0 + 1 raw) = 327 raw
}

TEST(GeometryPoint3D, Normalisation) {
  APoint3D v(3, 0, 4);
  v.Unified();
  ExpectRaw(v, 39321, 0, 52428);  // r = 13107, a few raw units below (0.6, 0, 0.8)
  v = APoint3D(3, 0, 4);
  // Exact values would be 0.6 * 65536 = 39321.6 and 0.8 * 65536 = 52428.8. The expected results
  // drop the fractions and so agree with Unified here.
  v.FUnified();
  ExpectRaw(v, 39321, 0, 52428);
  v = APoint3D(0, 0, 1);
  // This variant scales the unit vector to 2^24 instead of 2^16: 0.6 becomes 10066329.6 and 0.8
  // becomes 13421772.8, again without their fractions.
  v.FUnifiedL24();
  ExpectRaw(v, 0, 0, 1 << 24);
  v = APoint3D(3, 0, 4);
  v.FUnifiedL24();
  ExpectRaw(v, 10066329, 0, 13421772);
  v = APoint3D(0, 0, -1);
  // The extra raw unit in the divisor gives r = 2^32 / 65537 = 65535, so even a vector of length
  // exactly 1.0 comes out one raw unit short.
  v.Unified();
  ExpectRaw(v, 0, 0, -65535);

  // A zero vector has no direction and its length no reciprocal; each variant has to leave it at
  // zero.
  for (void (APoint3D::*unify)() : {&APoint3D::Unified, &APoint3D::FUnified, &APoint3D::FUnifiedL24}) {
    APoint3D zero(0, 0, 0);
    (zero.*unify)();
    ExpectRaw(zero, 0, 0, 0);
  }

  FPoint3D f(3.0f, 0.0f, 4.0f);
  f.Unified();
  EXPECT_EQ(f, FPoint3D(3.0f * 0.2f, 0.0f, 4.0f * 0.2f));
  FPoint3D fz(0.0f, 0.0f, 0.0f);
  fz.Unified();
  EXPECT_EQ(fz, FPoint3D(0.0f, 0.0f, 0.0f));
}

TEST(GeometryPoint3D, SurfaceNormals) {
  const APoint3D p1(0, 0, 0), p2(1, 0, 0), p3(1, 1, 0), p4(0, 1, 0), line(2, 0, 0);
  const FPoint3D f1(0.0f, 0.0f, 0.0f), f2(1.0f, 0.0f, 0.0f), f3(1.0f, 1.0f, 0.0f), f4(0.0f, 1.0f, 0.0f);
  const APoint3D ex(1, 0, 0), ey(0, 1, 0);
  APoint3D n;

  n.Normal(&p1, &p2, &line);  // collinear: the zero branch of Unified
  ExpectRaw(n, 0, 0, 0);
  // The points run counterclockwise seen from +z, so the normal is +z. The fixed form shows the
  // 65535 of Unified, the unnormalised one the plain cross product of 65536, and the float form
  // reaches 65536 even after normalising.
  n.Normal(&p1, &p2, &p3);
  ExpectRaw(n, 0, 0, 65535);
  n.Normal_Ununified(&p1, &p2, &p3);
  ExpectRaw(n, 0, 0, 65536);
  n.FNormal(&p1, &p2, &p3);
  ExpectRaw(n, 0, 0, 65536);
  n.FNormal(&p1, &p2, &line);
  ExpectRaw(n, 0, 0, 0);
  // The 2.0 left in x would show up if the method failed to overwrite a component.
  n = APoint3D(2, 0, 0);
  n.FNormal_Ununified(&p1, &p2, &p3);
  ExpectRaw(n, 0, 0, 65536);

  // With two arguments the values are edge vectors, not points.
  n.Normal(ex, ey);
  ExpectRaw(n, 0, 0, 65535);
  n.FNormal(ex, ey);
  ExpectRaw(n, 0, 0, 65536);
  n.FNormal(ex, ex);
  ExpectRaw(n, 0, 0, 0);
  // Unnormalised, the length of the product survives: (2, 0, 0) x (0, 1, 0) = (0, 0, 2).
  n.FNormal_Ununified(APoint3D(2, 0, 0), ey);
  ExpectRaw(n, 0, 0, 2 << 16);

  // Four points: e1 x e2 + e2 x e3 = (0, 0, 2), halved.
  n.FNormal(&p1, &p2, &p3, &p4);
  ExpectRaw(n, 0, 0, 65536);
  n.Normal(&f1, &f2, &f3, &f4);
  ExpectRaw(n, 0, 0, 65536);
  n.FNormal(&p1, &p1, &p1, &p1);
  ExpectRaw(n, 0, 0, 0);

  // From slopes: (b, c, -a) normalised, times the sign of a.
  n.Normal(2.0f, 0.0f, 0.0f);
  ExpectRaw(n, 0, 0, -65536);
  // With a = 0 the sign is 0, which wipes out the whole vector although b and c are not zero.
  n.Normal(0.0f, 3.0f, 4.0f);
  ExpectRaw(n, 0, 0, 0);
  // (3, 4, 1) times the sign -1 points along (-3, -4, -1). The factor keeps z negative for either
  // sign of a, while x and y flip with it.
  n.Normal(-1.0f, 3.0f, 4.0f);
  EXPECT_LT(n.z.raw, 0);
  EXPECT_LT(n.x.raw, 0);
  FPoint3D f;
  f.Normal(2.0f, 0.0f, 0.0f);
  EXPECT_EQ(f, FPoint3D(0.0f, 0.0f, -1.0f));
  f.Normal(0.0f, 1.0f, 1.0f);
  EXPECT_EQ(f, FPoint3D(0.0f, 0.0f, 0.0f));
  f.NormalOne(0.0f, 0.0f);
  EXPECT_EQ(f, FPoint3D(0.0f, 0.0f, -1.0f));
  // Same as the slope form with a = 1: the vector is (3, 4, -1) and its squared length 9 + 16 + 1
  // = 26.
  f.NormalOne(3.0f, 4.0f);
  const float r = 1.0f / std::sqrt(26.0f);
  EXPECT_EQ(f, FPoint3D(3.0f * r, 4.0f * r, -r));

  f.Normal(f1, f2, f3);
  EXPECT_EQ(f, FPoint3D(0.0f, 0.0f, 1.0f));
  f.Normal(p1, p2, p3);
  EXPECT_EQ(f, FPoint3D(0.0f, 0.0f, 1.0f));
  f.Normal(f1, f2, FPoint3D(3.0f, 0.0f, 0.0f));  // zero length: the cross product stays
  EXPECT_EQ(f, FPoint3D(0.0f, 0.0f, 0.0f));
}

TEST(GeometryPoint3D, ReflectionRefractionAndCosine) {
  APoint3D r;
  // Reflection is d - 2(n . d)n. As n enters twice its sign cancels: for d = (0, 0, 1) both
  // normals give 1 - 2 = -1 in z.
  for (int z : {-1, 1}) {
    APoint3D n(0, 0, z);
    r.ClacReflectionVector(n);
    ExpectRaw(r, 0, 0, -65536);
    r.FClacReflectionVector(n);
    ExpectRaw(r, 0, 0, -65536);
  }
  APoint3D n(0, 0, -1), d(0, 0, 1);
  r.ClacReflectionVector(n, d);
  ExpectRaw(r, 0, 0, -65536);

  // With d = (0, 0, 1.0) the two-argument forms equal the one-argument ones.
  Operands gen(41);
  for (int i = 0; i < 5000; ++i) {
    // Dividing by 256 limits each component to 128 units, since 2^31 / 256 is 2^23 raw.
    APoint3D m = RawVec(gen.Raw() / 256, gen.Raw() / 256, gen.Raw() / 256);
    APoint3D view(0, 0, 1), one, two;
    one.ClacReflectionVector(m);
    two.ClacReflectionVector(m, view);
    EXPECT_EQ(one, two);
    one.FClacReflectionVector(m);
    two.FClacReflectionVector(m, view);
    EXPECT_EQ(one, two);
  }

  FPoint3D t;
  // Head-on and with a ratio of 1 the ray passes through unchanged.
  t.ClacRefractionVector(FPoint3D(0.0f, 0.0f, -1.0f), FPoint3D(0.0f, 0.0f, 1.0f), 1.0f);
  EXPECT_EQ(t, FPoint3D(0.0f, 0.0f, 1.0f));
  FPoint3D t2;
  t2.ClacRefractionVector(FPoint3D(0.0f, 0.6f, -0.8f), 1.5f);
  t.ClacRefractionVector(FPoint3D(0.0f, 0.6f, -0.8f), FPoint3D(0.0f, 0.0f, 1.0f), 1.5f);
  EXPECT_EQ(t, t2);
  // The normal is at right angles to the implied view (0, 0, 1), so the sine is 1, and 1 / 0.5 = 2
  // is no possible sine. The method reports this only through NaN, which callers have to test for.
  t.ClacRefractionVector(FPoint3D(1.0f, 0.0f, 0.0f), 0.5f);  // total internal reflection
  EXPECT_TRUE(std::isnan(t.x));

  struct Case { APoint3D a, b; std::int32_t cosine; };
  // The lengths divide out: (3, 0, 4) with itself is 25 / (5 * 5) = 1.0, and the length 2 in the
  // third case does not change its -1.0.
  const Case cases[] = {
      {APoint3D(3, 0, 4), APoint3D(3, 0, 4), 65536},
      {APoint3D(1, 0, 0), APoint3D(0, 1, 0), 0},
      {APoint3D(1, 0, 0), APoint3D(-2, 0, 0), -65536},
      {APoint3D(0, 0, 0), APoint3D(1, 0, 0), 0},  // a zero length gives no trap
  };
  for (const Case& c : cases) EXPECT_EQ(c.a.CosAngle(&c.b).raw, c.cosine);
}

TEST(GeometryPoint3D, AnglesAndFixedResults) {
  struct Case { APoint3D n; std::int32_t x, y; };
  // Angles count 65536 raw to the turn, with -z as direction zero. The half turn comes out as
  // +32768, not -32768.
  const Case cases[] = {
      {APoint3D(0, 0, -1), 0, 0},
      {APoint3D(1, 0, 0), 0, 16384},   // heading a quarter turn
      {APoint3D(0, -1, 0), 16384, 0},  // elevation a quarter turn
      {APoint3D(0, 0, 1), 0, 32768},
  };
  for (const Case& c : cases) {
    // The 7s make sure that all three components are written, including z, which is set to 0.
    APoint3D a(7, 7, 7);
    a.HAngleFromNormal(c.n);
    ExpectRaw(a, c.x, c.y, 0);
  }

  const APoint3D any(5, -6, 7);
  APoint3D v(1, 2, 3);
  v.NormalFromOrientation(any);
  ExpectRaw(v, 0, 0, -65536);
  v = APoint3D(1, 2, 3);
  v.NormalFromHAngle(any);
  ExpectRaw(v, 0, 0, -65536);
  v = APoint3D(1, 2, 3);
  v.OrientationFromNormal(any);
  v.OrientationFromNormal(any, 3ul);
  v.RotateX(AVar(1));
  v.RotateY(AVar(1));
  v.RotateZ(AVar(1));
  v.RotateXY(AVar(1), AVar(2), true);
  ExpectRaw(v, 1 << 16, 2 << 16, 3 << 16);
}

TEST(GeometryPoint3D, EndianSwap) {
  unsigned char bytes[25];
  for (int i = 0; i < 25; ++i) bytes[i] = static_cast<unsigned char>(i);
  // 25 bytes hold two whole records of 12. Each 4-byte component is reversed on its own, and the
  // leftover byte 24 stays as it was.
  APoint3D_EndianSwapBuffer(bytes, 25);
  const unsigned char expected[25] = {3,  2,  1,  0,  7,  6,  5,  4,  11, 10, 9,  8, 15,
                                      14, 13, 12, 19, 18, 17, 16, 23, 22, 21, 20, 24};
  EXPECT_EQ(std::memcmp(bytes, expected, 25), 0);
  APoint3D_EndianSwapBuffer(bytes, 11);  // no whole record
  EXPECT_EQ(std::memcmp(bytes, expected, 25), 0);
  // A negative size must count as no records and not turn into a huge unsigned count.
  APoint3D_EndianSwapBuffer(bytes, -12);
  EXPECT_EQ(std::memcmp(bytes, expected, 25), 0);

  APoint3D v = RawVec(0x01020304, -2, 0);
  // -2 is 0xFFFFFFFE, so its reversed bytes read 0xFEFFFFFF.
  v.EndianSwap();
  ExpectRaw(v, 0x04030201, static_cast<std::int32_t>(0xFEFFFFFF), 0);
}

TEST(GeometryPoint3D, OrientationTests) {
  // CCW and CW are not opposites: collinear points, a NaN coordinate or two equal points make both
  // false, so a caller cannot derive one from the other.
  struct Case { FPoint3D a, b, c; bool flat, ccw, cw; };
  const FPoint3D o(0.0f, 0.0f, 0.0f), ex(1.0f, 0.0f, 0.0f), ey(0.0f, 1.0f, 0.0f), ez(0.0f, 0.0f, 1.0f);
  const FPoint3D p(0.1f, 0.2f, 0.3f), q(0.7f, 0.5f, 0.9f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {o, ex, ey, true, true, false},
      {o, ey, ex, true, false, true},
      {ex, ey, ez, false, false, true},  // c . (b x a) = -1
      {ey, ex, ez, false, true, false},
      {o, ex, FPoint3D(2.0f, 0.0f, 0.0f), true, false, false},
      {FPoint3D(nan, 0.0f, 0.0f), ex, ey, true, false, false},
      {FPoint3D(nan, 0.0f, 0.0f), ex, ey, false, false, false},
      // Two equal points: no orientation either way.
      {p, p, q, false, false, false}, {p, q, q, false, false, false}, {p, q, p, false, false, false},
      {p, p, q, true, false, false},  {p, q, q, true, false, false},  {p, q, p, true, false, false},
  };
  for (const Case& c : cases) {
    // The message prints the index of the failing row.
    EXPECT_EQ(c.a.CCW(c.b, c.c, c.flat), c.ccw) << &c - cases;
    EXPECT_EQ(c.a.CW(c.b, c.c, c.flat), c.cw) << &c - cases;
  }
  // The triple product itself is rounding noise for (p, q, p).
  const float t = p.x * (q.y * p.z - p.y * q.z) + p.y * (p.x * q.z - q.x * p.z) + p.z * (p.y * q.x - p.x * q.y);
  // In exact arithmetic t would be 0. Since it is not, a bare sign test would report a turn for
  // two equal points; if t were 0 here, the (p, q, p) row would not exercise that case.
  EXPECT_NE(t, 0.0f);
}

// An operation into a result that aliases an argument gives the same as into
// a fresh vector.
template <typename T, typename Op>
void ExpectAliasFree(T const& a, T const& b, Op op) {
  // A method fails here if it stores a component before its last use. Cross writing x straight
  // into a would then compute y = az * bx - bz * ax from the new ax.
  T fresh;
  // Clearing gives the reference run a defined start, so a component that op leaves unwritten does
  // not hold a random value.
  std::memset(&fresh, 0, sizeof fresh);
  op(fresh, a, b);
  T intoA = a;
  op(intoA, intoA, b);
  EXPECT_EQ(intoA, fresh);
  T intoB = b;
  op(intoB, a, intoB);
  EXPECT_EQ(intoB, fresh);
}

TEST(GeometryPoint3D, ResultsMayAliasArguments) {
  Operands gen(51);
  for (int i = 0; i < 2000; ++i) {
    const APoint3D a = RawVec(gen.Raw() / 512, gen.Raw() / 512, gen.Raw() / 512);
    const APoint3D b = RawVec(gen.Raw() / 512, gen.Raw() / 512, gen.Raw() / 512);
    ExpectAliasFree(a, b, [](APoint3D& r, APoint3D const& x, APoint3D const& y) { r.Cross(&x, &y); });
    ExpectAliasFree(a, b, [](APoint3D& r, APoint3D const& x, APoint3D const& y) { r.FCross(&x, &y); });
    ExpectAliasFree(a, b, [](APoint3D& r, APoint3D const& x, APoint3D const& y) { r.Normal(x, y); });
    ExpectAliasFree(a, b, [](APoint3D& r, APoint3D const& x, APoint3D const& y) { r.FNormal(x, y); });
    ExpectAliasFree(a, b, [](APoint3D& r, APoint3D const& x, APoint3D const& y) { r.FNormal_Ununified(x, y); });
    ExpectAliasFree(a, b, [](APoint3D& r, APoint3D const& x, APoint3D const& y) {
      APoint3D c(1, 2, 3);
      r.Normal(&x, &y, &c);
    });
    ExpectAliasFree(a, b, [](APoint3D& r, APoint3D const& x, APoint3D const& y) {
      APoint3D c(1, 2, 3);
      r.FNormal(&x, &c, &y);
    });
    ExpectAliasFree(a, b, [](APoint3D& r, APoint3D const& x, APoint3D const& y) {
      APoint3D c(1, 2, 3), e(-1, 0, 2);
      r.FNormal(&x, &c, &y, &e);
    });
    ExpectAliasFree(a, b, [](APoint3D& r, APoint3D const& x, APoint3D const& y) {
      APoint3D n = x, d = y;
      // x and y are const, so writable copies n and d are passed. Where r is itself the operand, r
      // must be passed, because a copy would hide the aliasing under test.
      r.ClacReflectionVector(&r == &x ? r : n, &r == &y ? r : d);
    });
    ExpectAliasFree(a, b, [](APoint3D& r, APoint3D const& x, APoint3D const& y) {
      APoint3D n = x, d = y;
      r.FClacReflectionVector(&r == &x ? r : n, &r == &y ? r : d);
    });
    ExpectAliasFree(a, b, [](APoint3D& r, APoint3D const& x, APoint3D const&) { r.HAngleFromNormal(x); });

    const FPoint3D fa(a.x.ToFloat(), a.y.ToFloat(), a.z.ToFloat());
    const FPoint3D fb(b.x.ToFloat(), b.y.ToFloat(), b.z.ToFloat());
    ExpectAliasFree(fa, fb, [](FPoint3D& r, FPoint3D const& x, FPoint3D const& y) {
      r.Normal(x, y, FPoint3D(1.0f, 2.0f, 3.0f));
    });
    FPoint3D n = fa, d = fb;
    n.Unified();
    d.Unified();
    // x != x holds only for NaN. Such vectors and zero ones have no direction to refract and are
    // skipped.
    if (n.x != n.x || d.x != d.x || n == FPoint3D(0.0f, 0.0f, 0.0f) || d == FPoint3D(0.0f, 0.0f, 0.0f)) continue;
    ExpectAliasFree(n, d, [](FPoint3D& r, FPoint3D const& x, FPoint3D const& y) {
      // With a ratio above 1 the sine is divided down and stays below 1, so the total reflection
      // that gives NaN cannot occur and the results remain comparable.
      r.ClacRefractionVector(x, y, 1.33f);
    });
  }
  APoint3D v = RawVec(0x10000, 0x20000, -0x30000);
  APoint3D fresh;
  // Here both arguments and, in the next call, the result too are one object.
  fresh.Cross(&v, &v);
  v.Cross(&v, &v);
  EXPECT_EQ(v, fresh);
}

// Every operation over the edges of the raw range: the sanitizer build checks
// that none of them overflows a conversion or a signed operation.
TEST(GeometryPoint3D, EdgeOperandsStayDefined) {
  const std::int32_t edges[] = {0, 1, -1, 0x8000, -0x8000, 0x10000, -0x10000, kMin, kMax};
  for (std::int32_t x : edges)
    for (std::int32_t y : edges)
      for (std::int32_t z : edges) {
        // b and c are rotations of the same three values, so the products pair unlike edges, such
        // as kMin with kMax, over all 9 * 9 * 9 = 729 triples.
        const APoint3D a = RawVec(x, y, z), b = RawVec(z, x, y), c = RawVec(y, z, x);
        APoint3D n = a, d = b, r;
        r.Cross(&a, &b);
        r.FCross(&a, &b);
        (void)a.Dot(&b);
        (void)a.FDot(&b);
        (void)a.Magnitude();
        (void)a.CosAngle(&b);
        // The unify methods work in place, so r is reloaded before each one; otherwise the later
        // ones would only see an already shortened vector.
        r = a;
        r.Unified();
        r = a;
        r.FUnified();
        r = a;
        r.FUnifiedL24();
        r = a;
        r *= long(y);
        r.Normal(a, b);
        r.FNormal(a, b);
        r.Normal(&a, &b, &c);
        r.FNormal(&a, &b, &c);
        r.FNormal_Ununified(&a, &b, &c);
        r.FNormal(&a, &b, &c, &a);
        r.Normal(a.x.ToFloat(), b.y.ToFloat(), c.z.ToFloat());
        r.ClacReflectionVector(n, d);
        r.ClacReflectionVector(n);
        r.FClacReflectionVector(n, d);
        r.FClacReflectionVector(n);
        r.HAngleFromNormal(a);
        // The single value check of this loop: an angle may reach half a turn but not pass it.
        EXPECT_LE(r.x.raw, 32768);
      }
}

}  // namespace
