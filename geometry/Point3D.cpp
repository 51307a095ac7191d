/*
 * Implements the 3D vector arithmetic of both point types: products, lengths, unit vectors,
 * surface normals, reflection and refraction. Much of the fixed-point work comes in two forms:
 * integer methods built on FixMul with wrapping sums, and float ones that convert through Reals,
 * compute on Vec and round once in StoreFixed. Normals of points are crossed from consecutive
 * edges, so reversing the point order flips the result. Results overwrite the object itself, so
 * inputs are copied or fully used before the first field is written.
 */
#include "geometry/Point3D.h"

#include <cmath>
#include <cstring>

#include "geometry/Point.h"
#include "system/Colours.h"
#include "system/Hooks.h"

using FixedMath::FixMul;
using FixedMath::WrapAdd;
using FixedMath::WrapNeg;
using FixedMath::WrapSub;

namespace {

float Real(AVar const& v) { return v.ToFloat(); }
AVar Fixed(float v) { return AVar::FromRaw(FixedMath::FloatToRaw(v)); }

// Working triple in floats, so intermediate steps are not rounded to 16.16 or held to its range.
struct Vec {
  float x, y, z;
};

Vec Reals(APoint3D const& p) { return {Real(p.x), Real(p.y), Real(p.z)}; }

// b - a with raw 32-bit differences.
APoint3D RawDiff(APoint3D const& b, APoint3D const& a) {
  // Subtracting before the conversion to float keeps the low bits: near 1000.0 a raw value is
  // about 65536000, where neighbouring floats are 4 raw units apart.
  return APoint3D(b.x - a.x, b.y - a.y, b.z - a.z);
}

Vec Diff(FPoint3D const& b, FPoint3D const& a) { return {b.x - a.x, b.y - a.y, b.z - a.z}; }

// a x b, written as the fixed-point Cross: x = a.y*b.z - b.y*a.z and so on.
Vec CrossReal(Vec const& a, Vec const& b) {
  return {a.y * b.z - b.y * a.z, a.z * b.x - b.z * a.x, a.x * b.y - b.x * a.y};
}

float SquaredLength(Vec const& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

void StoreFixed(APoint3D& p, Vec const& v) {
  p.x = Fixed(v.x);
  p.y = Fixed(v.y);
  p.z = Fixed(v.z);
}

// e1 x e2 + e2 x e3 normalised by a reciprocal; zero for a zero sum.
void StoreFourPointNormal(APoint3D& p, Vec const& e1, Vec const& e2, Vec const& e3) {
  // Adds the normals of the two corners at p2 and p3. For the unit square (0,0,0), (1,0,0),
  // (1,1,0), (0,1,0) both products are (0,0,1); the sum (0,0,2) is scaled by 0.5 to (0,0,1).
  const Vec c1 = CrossReal(e1, e2);
  const Vec c2 = CrossReal(e2, e3);
  const Vec n = {c1.x + c2.x, c1.y + c2.y, c1.z + c2.z};
  const float sq = SquaredLength(n);
  if (sq == 0.0f) {
    p = APoint3D(0L, 0L, 0L);
    return;
  }
  const float r = 1.0f / std::sqrt(sq);
  StoreFixed(p, {n.x * r, n.y * r, n.z * r});
}

// (a*b, a*c, -(a*a)) times 1 / length, or times 0 when the length is 0.
Vec SlopeNormal(float a, float b, float c) {
  // This is a * (b, c, -a), so z is never positive, and a negative a flips the signs of b and c.
  // With a = 2, b = 2, c = 1 it is (4, 2, -4), length 6, giving about (0.667, 0.333, -0.667).
  const Vec v = {a * b, a * c, -(a * a)};
  const float len = std::sqrt(SquaredLength(v));
  const float s = len != 0.0f ? 1.0f / len : len;
  return {v.x * s, v.y * s, v.z * s};
}

}  // namespace

// The sum wraps at 32 bits: products of 20000.0 and 20000.0 come back as -25536.0. FDot has no
// such limit.
AVar APoint3D::Dot(APoint3D const* b) const {
  return AVar::FromRaw(WrapAdd(WrapAdd(FixMul(x.raw, b->x.raw), FixMul(y.raw, b->y.raw)), FixMul(z.raw, b->z.raw)));
}

float APoint3D::FDot(APoint3D const* b) const {
  return Real(x) * Real(b->x) + Real(y) * Real(b->y) + Real(z) * Real(b->z);
}

void APoint3D::Cross(APoint3D const* a, APoint3D const* b) {
  // Either argument may be this object; without the copies the new x would feed into y and z.
  const APoint3D p = *a;
  const APoint3D q = *b;
  x = AVar::FromRaw(WrapSub(FixMul(p.y.raw, q.z.raw), FixMul(q.y.raw, p.z.raw)));
  y = AVar::FromRaw(WrapSub(FixMul(p.z.raw, q.x.raw), FixMul(q.z.raw, p.x.raw)));
  z = AVar::FromRaw(WrapSub(FixMul(p.x.raw, q.y.raw), FixMul(q.x.raw, p.y.raw)));
}

void APoint3D::FCross(APoint3D const* a, APoint3D const* b) { StoreFixed(*this, CrossReal(Reals(*a), Reals(*b))); }

AVar APoint3D::Magnitude() const {
  // Each product kept whole in 64 bits: a vector longer than about 181 units
  // would wrap a 32-bit sum.
  const std::int64_t s =
      FixedMath::FixMul64(x.raw, x.raw) + FixedMath::FixMul64(y.raw, y.raw) + FixedMath::FixMul64(z.raw, z.raw);
  // s is the squared length in raw units. For (3, 4, 0) it is 1638400, which scales to 25.0 and
  // gives 5.0.
  return Fixed(std::sqrt(static_cast<float>(s) * FixedMath::kRawUnit));
}

float APoint3D::FMagnitude() const { return std::sqrt(SquaredLength(Reals(*this))); }

AVar APoint3D::CosAngle(APoint3D const* b) const {
  const AVar dot = Dot(b);
  const float lengths = FMagnitude() * b->FMagnitude();
  // Reached when either vector is zero. The dot product is then 0 too, so the division would be 0
  // / 0.
  if (lengths == 0.0f) return AVar::FromRaw(FixedMath::SaturateBySign(dot.raw));
  // The dot product is the wrapping one, so the cosine holds only while it fits 16.16. (3, 4, 0)
  // against (1, 0, 0) gives 3 / 5 = 0.6.
  return Fixed(Real(dot) / lengths);
}

APoint3D& APoint3D::operator*=(long f) {
  x *= f;
  y *= f;
  z *= f;
  return *this;
}

void APoint3D::Unified() {
  const std::int32_t m = Magnitude().raw;
  // A zero length leaves the vector as it is.
  if (m == 0) return;
  // The reciprocal of the length plus one raw unit, as a raw value.
  const float denominator = static_cast<float>(static_cast<std::int64_t>(m) + 1);
  // 2^32 over a raw length is the raw reciprocal. Length 2.0 gives 4294967296 / 131073, cut to
  // 32767, so a component of 2.0 becomes raw 65534, just under 1.0. Long vectors lose more: at
  // length 1000.0 the reciprocal is only 65 and the result is about 0.992 long. FUnified avoids
  // this coarse step.
  const std::int32_t r = FixedMath::TruncToRaw(4294967296.0f / denominator);
  x.raw = FixMul(x.raw, r);
  y.raw = FixMul(y.raw, r);
  z.raw = FixMul(z.raw, r);
}

void APoint3D::FUnified() {
  const Vec v = Reals(*this);
  const float sq = SquaredLength(v);
  if (sq == 0.0f) return;
  const float inv = 1.0f / std::sqrt(sq);
  StoreFixed(*this, {v.x * inv, v.y * inv, v.z * inv});
}

// Scales to length 256.0, so each raw value is the unit component times 2^24; (3, 4, 0) becomes
// about (153.6, 204.8, 0). Doubles carry the extra bits. Methods that expect a unit vector can't
// take this result directly.
void APoint3D::FUnifiedL24() {
  const double vx = static_cast<double>(x.raw) * 1.52587890625e-05;
  const double vy = static_cast<double>(y.raw) * 1.52587890625e-05;
  const double vz = static_cast<double>(z.raw) * 1.52587890625e-05;
  const double sq = vx * vx + vy * vy + vz * vz;
  if (sq == 0.0) return;
  const double s = 256.0 / std::sqrt(sq);
  x.raw = FixedMath::TruncToRaw(vx * s * 65536.0);
  y.raw = FixedMath::TruncToRaw(vy * s * 65536.0);
  z.raw = FixedMath::TruncToRaw(vz * s * 65536.0);
}

// The product is rounded to 16.16 before it is normalised. Vectors 0.001 long give about 0.000001,
// below one raw unit, and the direction is lost; FNormal normalises in floats first.
void APoint3D::Normal(APoint3D const& a, APoint3D const& b) {
  Cross(&a, &b);
  Unified();
}

void APoint3D::FNormal(APoint3D const& a, APoint3D const& b) {
  Vec v = CrossReal(Reals(a), Reals(b));
  const float sq = SquaredLength(v);
  // Parallel or zero inputs skip the scaling and store the zero vector.
  if (sq != 0.0f) {
    const float s = 1.0f / std::sqrt(sq);
    v = {v.x * s, v.y * s, v.z * s};
  }
  StoreFixed(*this, v);
}

void APoint3D::FNormal_Ununified(APoint3D const& a, APoint3D const& b) { FCross(&a, &b); }

void APoint3D::Normal(APoint3D const* p1, APoint3D const* p2, APoint3D const* p3) {
  Normal_Ununified(p1, p2, p3);
  Unified();
}

// The length is twice the triangle's area, and it must fit 16.16. Points (0,0,0), (1,0,0), (1,1,0)
// give (0,0,1).
void APoint3D::Normal_Ununified(APoint3D const* p1, APoint3D const* p2, APoint3D const* p3) {
  const APoint3D e1 = RawDiff(*p2, *p1);
  const APoint3D e2 = RawDiff(*p3, *p2);
  Cross(&e1, &e2);
}

void APoint3D::FNormal(APoint3D const* p1, APoint3D const* p2, APoint3D const* p3) {
  const Vec v = CrossReal(Reals(RawDiff(*p2, *p1)), Reals(RawDiff(*p3, *p2)));
  const float sq = SquaredLength(v);
  if (sq == 0.0f) {
    *this = APoint3D(0L, 0L, 0L);
    return;
  }
  // Divides by the length where the two-vector FNormal multiplies by a reciprocal; the last bit
  // can differ, so the two are not interchangeable bit for bit.
  const float len = std::sqrt(sq);
  StoreFixed(*this, {v.x / len, v.y / len, v.z / len});
}

void APoint3D::FNormal_Ununified(APoint3D const* p1, APoint3D const* p2, APoint3D const* p3) {
  StoreFixed(*this, CrossReal(Reals(RawDiff(*p2, *p1)), Reals(RawDiff(*p3, *p2))));
}

void APoint3D::FNormal(APoint3D const* p1, APoint3D const* p2, APoint3D const* p3, APoint3D const* p4) {
  StoreFourPointNormal(*this, Reals(RawDiff(*p2, *p1)), Reals(RawDiff(*p3, *p2)), Reals(RawDiff(*p4, *p3)));
}

void APoint3D::Normal(FPoint3D const* p1, FPoint3D const* p2, FPoint3D const* p3, FPoint3D const* p4) {
  StoreFourPointNormal(*this, Diff(*p2, *p1), Diff(*p3, *p2), Diff(*p4, *p3));
}

void APoint3D::Normal(float a, float b, float c) { StoreFixed(*this, SlopeNormal(a, b, c)); }

// Computes d - 2(n.d)n, which mirrors d only if n has unit length. For n = (0,0,1) and d =
// (1,0,-1) the dot is -1, k is -2 and the result is (1,0,1).
void APoint3D::ClacReflectionVector(APoint3D& n, APoint3D& d) {
  const APoint3D nn = n;
  const APoint3D dd = d;
  const std::int32_t dot = nn.Dot(&dd).raw;
  const std::int32_t k = WrapAdd(dot, dot);
  x.raw = WrapSub(dd.x.raw, FixMul(nn.x.raw, k));
  y.raw = WrapSub(dd.y.raw, FixMul(nn.y.raw, k));
  z.raw = WrapSub(dd.z.raw, FixMul(nn.z.raw, k));
}

// The same formula with d fixed at (0,0,1), so the dot product is just n.z.
void APoint3D::ClacReflectionVector(APoint3D& n) {
  const APoint3D nn = n;
  const std::int32_t k = WrapAdd(nn.z.raw, nn.z.raw);
  x.raw = WrapNeg(FixMul(nn.x.raw, k));
  y.raw = WrapNeg(FixMul(nn.y.raw, k));
  z.raw = WrapSub(FixedMath::kRawOne, FixMul(nn.z.raw, k));
}

void APoint3D::FClacReflectionVector(APoint3D& n, APoint3D& d) {
  const APoint3D nn = n;
  const APoint3D dd = d;
  const float t = 2.0f * nn.FDot(&dd);
  x = Fixed(Real(dd.x) - Real(nn.x) * t);
  y = Fixed(Real(dd.y) - Real(nn.y) * t);
  z = Fixed(Real(dd.z) - Real(nn.z) * t);
}

void APoint3D::FClacReflectionVector(APoint3D& n) {
  const APoint3D nn = n;
  // Doubles in raw form, as the integer version does, so the two agree on this factor.
  const float t = FixedMath::RawToFloat(WrapAdd(nn.z.raw, nn.z.raw));
  x = Fixed(-(Real(nn.x) * t));
  y = Fixed(-(Real(nn.y) * t));
  z = Fixed(1.0f - t * Real(nn.z));
}

// Gives angles in turns: x is the elevation, y the heading, z is 0. The normal (0,0,-1) has both
// at 0, (1,0,0) has heading 0.25, and (0,1,0) has elevation -0.25.
void APoint3D::HAngleFromNormal(APoint3D const& n) {
  const APoint3D nn = n;
  APoint heading(nn.x, -nn.z);
  const AVar headingAngle = heading.FAngle();
  const AVar projected = Fixed(heading.FMagnitude());
  // The projected length is never negative, which keeps the elevation within a quarter turn either
  // way.
  APoint elevation(-nn.y, projected);
  x = elevation.FAngle();
  y = headingAngle;
  z = AVar::FromRaw(0);
}

void APoint3D::NormalFromOrientation(APoint3D const&) { *this = APoint3D(0, 0, -1); }

void APoint3D::NormalFromHAngle(APoint3D const&) { *this = APoint3D(0, 0, -1); }

void APoint3D::OrientationFromNormal(APoint3D const&) {}

void APoint3D::OrientationFromNormal(APoint3D const&, unsigned long) {}

void APoint3D::RotateX(AVar const&) {}

void APoint3D::RotateY(AVar const&) {}

void APoint3D::RotateZ(AVar const&) {}

void APoint3D::RotateXY(AVar const&, AVar const&, bool) { Sys_BreakToDebugger(); }

// Swapped fields are not usable as coordinates until a second call restores them.
void APoint3D::EndianSwap() {
  x.raw = FixedMath::FromBits(FixedMath::SwapBytes(static_cast<std::uint32_t>(x.raw)));
  y.raw = FixedMath::FromBits(FixedMath::SwapBytes(static_cast<std::uint32_t>(y.raw)));
  z.raw = FixedMath::FromBits(FixedMath::SwapBytes(static_cast<std::uint32_t>(z.raw)));
}

void APoint3D_EndianSwapBuffer(void* buffer, int byteCount) {
  unsigned char* bytes = static_cast<unsigned char*>(buffer);
  // Counts whole 12-byte points only: 30 bytes give 6 words, and the last 6 bytes stay untouched.
  const int words = byteCount / 12 * 3;
  for (int i = 0; i < words; ++i) {
    std::uint32_t word;
    // Copying through a local word lets the buffer have any alignment.
    std::memcpy(&word, bytes + 4 * i, 4);
    word = FixedMath::SwapBytes(word);
    std::memcpy(bytes + 4 * i, &word, 4);
  }
}

void FPoint3D::Normal(float a, float b, float c) {
  const Vec v = SlopeNormal(a, b, c);
  *this = FPoint3D(v.x, v.y, v.z);
}

void FPoint3D::NormalOne(float dx, float dy) {
  // The same direction as SlopeNormal(1, dx, dy).
  const float r = 1.0f / std::sqrt(dx * dx + dy * dy + 1.0f);
  *this = FPoint3D(dx * r, dy * r, -r);
}

namespace {
// e1 x e2 as written for FPoint3D, normalised unless its length is 0.
FPoint3D UnitCross(Vec const& e1, Vec const& e2) {
  // Points on one line give a zero product, which Unified leaves at zero.
  FPoint3D v(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x);
  v.Unified();
  return v;
}
}  // namespace

void FPoint3D::Normal(FPoint3D const& a, FPoint3D const& b, FPoint3D const& c) {
  *this = UnitCross(Diff(b, a), Diff(c, b));
}

void FPoint3D::Normal(APoint3D const& a, APoint3D const& b, APoint3D const& c) {
  *this = UnitCross(Reals(RawDiff(b, a)), Reals(RawDiff(c, b)));
}

void FPoint3D::Unified() {
  const float len = std::sqrt(x * x + y * y + z * z);
  if (len == 0.0f) return;
  *this *= 1.0f / len;
}

FPoint3D& FPoint3D::operator*=(float f) {
  x *= f;
  y *= f;
  z *= f;
  return *this;
}

FPoint3D& FPoint3D::operator-=(FPoint3D const& b) {
  x -= b.x;
  y -= b.y;
  z -= b.z;
  return *this;
}

namespace {
// The orientation value of a, b, c; 0 when two of the points are exactly
// equal (the 3D product would otherwise be rounding noise).
float Orientation(FPoint3D const& a, FPoint3D const& b, FPoint3D const& c, bool flat) {
  if (flat) {
    // Twice the signed area in x and y, with z ignored: (0,0), (1,0), (0,1) gives +1.
    return (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
  }
  if (a == b || b == c || a == c) return 0.0f;
  // The triple product c . (b x a), whose sign depends on the side of the triangle facing the
  // origin. The same triangle gives +1 at z = -1 but -1 at z = 1.
  return c.x * (b.y * a.z - a.y * b.z) + c.y * (a.x * b.z - b.x * a.z) + c.z * (a.y * b.x - a.x * b.y);
}
}  // namespace

// A value of 0 is neither turn, so a false result here does not imply CW.
bool FPoint3D::CCW(FPoint3D const& b, FPoint3D const& c, bool flat) const { return Orientation(*this, b, c, flat) > 0.0f; }

bool FPoint3D::CW(FPoint3D const& b, FPoint3D const& c, bool flat) const { return Orientation(*this, b, c, flat) < 0.0f; }

// Expects unit n and d, with d pointing away from the surface on the side of n. For n = d =
// (0,0,1) and ior 1.5 the factor is 0.667 - 1, and subtracting 0.667 d leaves (0,0,-1), straight
// through.
void FPoint3D::ClacRefractionVector(FPoint3D const& n, FPoint3D const& d, float ior) {
  const FPoint3D nn = n;
  const FPoint3D dd = d;
  const float k0 = nn.x * dd.x + nn.y * dd.y + nn.z * dd.z;
  const float e = 1.0f / ior;
  // With unit vectors and an ior of at least 1, k cannot fall below 0 except by rounding, as the
  // square root needs.
  const float k = 1.0f - e * e * (1.0f - k0 * k0);
  *this = nn;
  *this *= e * k0 - std::sqrt(k);
  *this -= FPoint3D(e * dd.x, e * dd.y, e * dd.z);
  Unified();
}

void FPoint3D::ClacRefractionVector(FPoint3D const& n, float ior) {
  ClacRefractionVector(n, FPoint3D(0.0f, 0.0f, 1.0f), ior);
}

// The colour helpers of system/Colours.h, on the three floats.
void FPoint3D::HSL2RGB(FPoint3D& out) const { HSL_to_RGB(x, y, z, &out.x, &out.y, &out.z); }

std::uint32_t FPoint3D::ToRGB() const { return ColourWordFromReals(x, y, z); }
