#pragma once
// The 3D vectors of the geometry layer: APoint3D with AVar components and
// FPoint3D with single-precision components (also used for colours: hue,
// saturation, lightness or red, green, blue in x, y, z).
//
// Many APoint3D operations come in two flavours: the plain name computes in
// fixed-point integer arithmetic (fixed products, 32-bit wrapping sums), the
// name with the prefix F in single-precision reals, storing the result back
// as AVar ("to fixed": v * 65536.0f truncated, saturating). The two give
// different low bits; both are part of the interface.
//
// Axis conventions: the default surface normal is (0, 0, -1.0), facing -z;
// the default viewing direction of the one-argument reflection and
// refraction is (0, 0, +1.0).
//
// Operations that store into this vector read all their inputs first, so an
// argument may be this vector itself. Both types are 12 bytes, trivially
// copyable, without virtual members; default constructors leave the fields
// uninitialised.
#include <cstdint>

#include "Var.h"
#include "../system/Export.h"

class FPoint3D;

class HARLUNE_EXPORT APoint3D {
 public:
  AVar x;
  AVar y;
  AVar z;

  APoint3D() = default;
  // Three raw values as given; three whole numbers (each * 65536).
  APoint3D(long x_, long y_, long z_) : x(x_), y(y_), z(z_) {}
  APoint3D(int x_, int y_, int z_) : x(x_), y(y_), z(z_) {}
  APoint3D(AVar const& x_, AVar const& y_, AVar const& z_) : x(x_), y(y_), z(z_) {}

  // Products and lengths.
  // x*b.x + y*b.y + z*b.z, fixed products summed with 32-bit wrap.
  AVar Dot(APoint3D const* b) const;
  // The same sum over the components as reals.
  float FDot(APoint3D const* b) const;
  // this = a x b with fixed products, each shifted before the subtraction.
  void Cross(APoint3D const* a, APoint3D const* b);
  // this = a x b in reals, each component to fixed.
  void FCross(APoint3D const* a, APoint3D const* b);
  // to fixed(sqrt(x*x + y*y + z*z)), the fixed products summed in 64 bits so
  // that long vectors do not wrap (beyond the range the result saturates).
  AVar Magnitude() const;
  // sqrt(X^2 + Y^2 + Z^2) of the components as reals.
  float FMagnitude() const;
  // to fixed(Dot(b) as a real / (FMagnitude() * b->FMagnitude())); with a zero
  // length the quotient saturates by the sign of the dot product.
  AVar CosAngle(APoint3D const* b) const;
  // Each component times the raw value f (fixed product).
  APoint3D& operator*=(long f);

  // Normalisation in place; a zero vector stays unchanged.
  // Fixed: each component times r = 2^32 / (Magnitude() + 1 raw), truncated.
  void Unified();
  // Reals: each component times 1 / sqrt(L^2), to fixed.
  void FUnified();
  // Doubles, scaled to length 256.0 (a raw length of 2^24).
  void FUnifiedL24();

  // Surface normals; this is the result.
  // Two edge vectors: Cross then Unified; reals normalised; reals not.
  void Normal(APoint3D const& a, APoint3D const& b);
  void FNormal(APoint3D const& a, APoint3D const& b);
  void FNormal_Ununified(APoint3D const& a, APoint3D const& b);
  // Three points, edges e1 = p2 - p1, e2 = p3 - p2 (raw differences), then
  // e1 x e2: fixed and Unified; fixed only; reals normalised; reals only.
  void Normal(APoint3D const* p1, APoint3D const* p2, APoint3D const* p3);
  void Normal_Ununified(APoint3D const* p1, APoint3D const* p2, APoint3D const* p3);
  void FNormal(APoint3D const* p1, APoint3D const* p2, APoint3D const* p3);
  void FNormal_Ununified(APoint3D const* p1, APoint3D const* p2, APoint3D const* p3);
  // Four points: e1 x e2 + e2 x e3 in reals, normalised; (0, 0, 0) for a
  // zero sum.
  void FNormal(APoint3D const* p1, APoint3D const* p2, APoint3D const* p3, APoint3D const* p4);
  void Normal(FPoint3D const* p1, FPoint3D const* p2, FPoint3D const* p3, FPoint3D const* p4);
  // From slopes: (a*b, a*c, -(a*a)) normalised, to fixed; a = 0 gives zero.
  void Normal(float a, float b, float c);

  // Reflection of the direction d at the normal n: d - n * (2 * n.d); the
  // one-argument forms take d = (0, 0, 1.0).
  void ClacReflectionVector(APoint3D& n, APoint3D& d);
  void ClacReflectionVector(APoint3D& n);
  void FClacReflectionVector(APoint3D& n, APoint3D& d);
  void FClacReflectionVector(APoint3D& n);

  // Orientation and angles.
  // y = heading of n (from -z toward +x), x = elevation, z = 0, in turns.
  void HAngleFromNormal(APoint3D const& n);
  // Both set this to (0, 0, -1.0), whatever the argument.
  void NormalFromOrientation(APoint3D const& orientation);
  void NormalFromHAngle(APoint3D const& angles);
  // These leave this unchanged.
  void OrientationFromNormal(APoint3D const& n);
  void OrientationFromNormal(APoint3D const& n, unsigned long flags);
  void RotateX(AVar const& angle);
  void RotateY(AVar const& angle);
  void RotateZ(AVar const& angle);
  // Calls the debug hook and leaves this unchanged.
  void RotateXY(AVar const& a, AVar const& b, bool flag);

  // Reverses the byte order of each of the three components in place.
  void EndianSwap();

  bool operator==(APoint3D const& p) const { return x == p.x && y == p.y && z == p.z; }
  bool operator!=(APoint3D const& p) const { return !(*this == p); }
};

// Applies EndianSwap to byteCount / 12 consecutive 12-byte records (x, y, z);
// the bytes of an incomplete last record are untouched.
HARLUNE_EXPORT void APoint3D_EndianSwapBuffer(void* buffer, int byteCount);

class HARLUNE_EXPORT FPoint3D {
 public:
  float x;
  float y;
  float z;

  FPoint3D() = default;
  FPoint3D(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

  // From slopes: (a*b, a*c, -(a*a)) normalised; a = 0 gives zero.
  void Normal(float a, float b, float c);
  // r = 1 / sqrt(dx^2 + dy^2 + 1); this = (dx*r, dy*r, -r).
  void NormalOne(float dx, float dy);
  // e1 = b - a, e2 = c - b; this = e1 x e2, normalised unless its length is 0.
  void Normal(FPoint3D const& a, FPoint3D const& b, FPoint3D const& c);
  // The same with raw AVar differences converted to reals.
  void Normal(APoint3D const& a, APoint3D const& b, APoint3D const& c);
  // Each component times 1 / length; a zero vector stays unchanged.
  void Unified();
  FPoint3D& operator*=(float f);
  FPoint3D& operator-=(FPoint3D const& b);

  // Orientation of this (a), b and c. flat: the sign of the 2D determinant
  // (b - a) x (c - a), z ignored; otherwise the sign of c . (b x a). Zero,
  // not-a-number or two exactly equal points make both false.
  bool CCW(FPoint3D const& b, FPoint3D const& c, bool flat) const;
  bool CW(FPoint3D const& b, FPoint3D const& c, bool flat) const;

  // Refraction at the unit normal n of the unit direction d (from the surface
  // toward the viewer) with index ior, unified; the two-argument form takes
  // d = (0, 0, 1.0). Total internal reflection gives not-a-number components.
  void ClacRefractionVector(FPoint3D const& n, FPoint3D const& d, float ior);
  void ClacRefractionVector(FPoint3D const& n, float ior);

  // Colours (defined with the colour helpers): x, y, z as hue, saturation,
  // lightness converted into out as red, green, blue; and x, y, z as red,
  // green, blue in [0, 1] packed as 0x00RRGGBB.
  void HSL2RGB(FPoint3D& out) const;
  std::uint32_t ToRGB() const;

  bool operator==(FPoint3D const& p) const { return x == p.x && y == p.y && z == p.z; }
  bool operator!=(FPoint3D const& p) const { return !(*this == p); }
};

static_assert(sizeof(APoint3D) == 12, "APoint3D is three AVar fields");
static_assert(sizeof(FPoint3D) == 12, "FPoint3D is three floats");
