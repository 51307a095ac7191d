#pragma once
// AVar, the signed 16.16 fixed-point scalar of the geometry layer, with the
// bit-exact arithmetic every geometry type builds on, and the library's AVar
// bookkeeping functions.
//
// Operand kinds. Every overloaded geometry operation takes its scalars in one
// of four kinds, and the kind alone decides the conversion:
//   AVar const&  the raw field as is;
//   long         a raw fixed-point value, used without conversion;
//   int          a whole number, entering as n * 65536 (wrapping);
//   float        a real number, entering as f * 65536.0f truncated toward 0.
// Out of an AVar: ToInt() shifts right arithmetically by 16 (floor), ToFloat()
// is raw * 1.52587890625e-05f.
//
// Sums, differences and whole-number products wrap in 32 bits; a fixed product
// is the exact 64-bit product shifted right arithmetically by 16, low 32 bits
// kept. Divisions never trap: by zero the dividend saturates by its sign (0
// stays 0). Every real-to-raw conversion goes through FixedMath::TruncToRaw:
// NaN gives 0, values beyond the range saturate, in-range values truncate.
#include <cstdint>

#include "../system/Export.h"

// The low-level rules on raw 32-bit values, shared by every geometry unit.
// None of them relies on undefined behaviour: wrapping is done on unsigned
// values, and conversions from reals are defined for every input.
namespace FixedMath {

constexpr std::int32_t kRawMin = INT32_MIN;
constexpr std::int32_t kRawMax = INT32_MAX;
constexpr std::int32_t kRawOne = 0x00010000;
// One raw unit as a real.
constexpr float kRawUnit = 1.52587890625e-05f;

// The signed value of 32 bits, two's complement.
constexpr std::int32_t FromBits(std::uint32_t u) {
  return u <= 0x7FFFFFFFu ? static_cast<std::int32_t>(u)
                          : static_cast<std::int32_t>(u - 0x80000000u) + kRawMin;
}
// The low 32 bits of a 64-bit value, as a signed value.
constexpr std::int32_t Low32(std::int64_t v) {
  return FromBits(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}

constexpr std::int32_t WrapAdd(std::int32_t a, std::int32_t b) {
  return FromBits(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
constexpr std::int32_t WrapSub(std::int32_t a, std::int32_t b) {
  return FromBits(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
constexpr std::int32_t WrapNeg(std::int32_t a) { return FromBits(0u - static_cast<std::uint32_t>(a)); }
constexpr std::int32_t WrapMul(std::int32_t a, std::int32_t b) {
  return FromBits(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
// a << (n mod 32) with the bits of an unsigned shift.
constexpr std::int32_t WrapShl(std::int32_t a, int n) {
  return FromBits(static_cast<std::uint32_t>(a) << (static_cast<unsigned>(n) & 31u));
}
// a >> (n mod 32), arithmetic (rounds toward minus infinity).
constexpr std::int32_t Sar(std::int32_t a, int n) {
  const unsigned s = static_cast<unsigned>(n) & 31u;
  return a >= 0 ? (a >> s) : FromBits(~(~static_cast<std::uint32_t>(a) >> s));
}

// A whole number as a raw value: n * 65536, wrapping.
constexpr std::int32_t WholeToRaw(int n) { return WrapShl(n, 16); }
// The whole part of a raw value: raw >> 16 (floor).
constexpr std::int32_t RawToWhole(std::int32_t raw) { return Sar(raw, 16); }

// A real truncated toward zero to 32 bits: NaN gives 0, values at or beyond
// the range give the most positive or most negative value. Takes float
// arguments exactly (float to double is exact), so one helper serves both.
constexpr std::int32_t TruncToRaw(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483648.0) return kRawMax;
  if (v < -2147483648.0) return kRawMin;
  return static_cast<std::int32_t>(v);
}
// A real number as a raw value: f * 65536.0f in single precision, truncated.
inline std::int32_t FloatToRaw(float f) { return TruncToRaw(f * 65536.0f); }
// A raw value as a real number.
inline float RawToFloat(std::int32_t raw) { return static_cast<float>(raw) * kRawUnit; }

// Saturation of a dividend whose divisor is zero.
constexpr std::int32_t SaturateBySign(std::int32_t a) { return a > 0 ? kRawMax : (a < 0 ? kRawMin : 0); }

// The fixed product: exact 64-bit product >> 16, low 32 bits.
constexpr std::int64_t FixMul64(std::int32_t a, std::int32_t b) {
  const std::int64_t p = static_cast<std::int64_t>(a) * b;
  return p >= 0 ? (p >> 16) : -((-p + 0xFFFF) >> 16);
}
constexpr std::int32_t FixMul(std::int32_t a, std::int32_t b) { return Low32(FixMul64(a, b)); }
// Raw times a real: the raw as a real times f, truncated.
inline std::int32_t RealMul(std::int32_t a, float f) { return TruncToRaw(static_cast<float>(a) * f); }

// Fixed quotient in single precision: a * 65536.0f / b, truncated.
inline std::int32_t FixDiv(std::int32_t a, std::int32_t b) {
  if (b == 0) return SaturateBySign(a);
  return TruncToRaw(static_cast<float>(a) * 65536.0f / static_cast<float>(b));
}
// Whole-number division of a raw value, truncating toward zero; the most
// negative value divided by -1 stays the most negative value.
constexpr std::int32_t IntDiv(std::int32_t a, std::int32_t n) {
  if (n == 0) return SaturateBySign(a);
  if (n == -1) return WrapNeg(a);
  return a / n;
}
// Raw divided by a real: the raw as a real divided by f, truncated.
inline std::int32_t RealDiv(std::int32_t a, float f) {
  if (f == 0.0f) return SaturateBySign(a);
  return TruncToRaw(static_cast<float>(a) / f);
}

// Grid snapping of the whole part, grid 2^(n mod 32) units; the fraction is
// dropped. Shrink moves down to the grid line at or below, grow up to the one
// at or above.
constexpr std::int32_t SnapShrink(std::int32_t raw, int n) {
  return WholeToRaw(WrapShl(Sar(RawToWhole(raw), n), n));
}
constexpr std::int32_t SnapGrow(std::int32_t raw, int n) {
  const std::uint32_t step = 1u << (static_cast<unsigned>(n) & 31u);
  const std::int32_t w = FromBits(static_cast<std::uint32_t>(RawToWhole(raw)) + step - 1u);
  return WholeToRaw(WrapShl(Sar(w, n), n));
}

// Reverses the byte order of a 32-bit word.
constexpr std::uint32_t SwapBytes(std::uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}

}  // namespace FixedMath

// A signed 16.16 fixed-point number: raw is the value times 65536. Range
// -32768.0 to one raw unit below 32768.0. 4 bytes, trivially copyable; the
// default constructor leaves raw uninitialised.
class HARLUNE_EXPORT AVar {
 public:
  std::int32_t raw;

  AVar() = default;
  // The operand kinds: a raw value, a whole number, a real number.
  explicit constexpr AVar(long rawValue) : raw(static_cast<std::int32_t>(rawValue)) {}
  explicit constexpr AVar(int whole) : raw(FixedMath::WholeToRaw(whole)) {}
  explicit AVar(float real) : raw(FixedMath::FloatToRaw(real)) {}

  static constexpr AVar FromRaw(std::int32_t r) { return AVar(static_cast<long>(r)); }

  // Floor to a whole number; the value as a real.
  constexpr int ToInt() const { return FixedMath::RawToWhole(raw); }
  float ToFloat() const { return FixedMath::RawToFloat(raw); }

  // Sums and differences wrap in 32 bits.
  AVar operator+(AVar const& b) const { return FromRaw(FixedMath::WrapAdd(raw, b.raw)); }
  AVar operator+(long r) const { return FromRaw(FixedMath::WrapAdd(raw, static_cast<std::int32_t>(r))); }
  AVar operator+(int n) const;
  AVar operator+(float f) const { return FromRaw(FixedMath::WrapAdd(raw, FixedMath::FloatToRaw(f))); }
  AVar operator-(AVar const& b) const { return FromRaw(FixedMath::WrapSub(raw, b.raw)); }
  AVar operator-(long r) const { return FromRaw(FixedMath::WrapSub(raw, static_cast<std::int32_t>(r))); }
  AVar operator-(int n) const;
  AVar operator-(float f) const { return FromRaw(FixedMath::WrapSub(raw, FixedMath::FloatToRaw(f))); }
  AVar operator-() const { return FromRaw(FixedMath::WrapNeg(raw)); }

  // AVar and long: fixed product; int: 32-bit product; float: raw * f.
  AVar operator*(AVar const& b) const { return FromRaw(FixedMath::FixMul(raw, b.raw)); }
  AVar operator*(long r) const { return FromRaw(FixedMath::FixMul(raw, static_cast<std::int32_t>(r))); }
  AVar operator*(int n) const { return FromRaw(FixedMath::WrapMul(raw, n)); }
  AVar operator*(float f) const { return FromRaw(FixedMath::RealMul(raw, f)); }

  // AVar and long: single-precision quotient; int: integer division; float:
  // raw / f. Division by zero saturates by the sign of the dividend.
  AVar operator/(AVar const& b) const;
  AVar operator/(long r) const { return FromRaw(FixedMath::FixDiv(raw, static_cast<std::int32_t>(r))); }
  AVar operator/(int n) const;
  AVar operator/(float f) const { return FromRaw(FixedMath::RealDiv(raw, f)); }

  AVar& operator+=(AVar const& b) { return *this = *this + b; }
  AVar& operator+=(long r) { return *this = *this + r; }
  AVar& operator+=(int n) { return *this = *this + n; }
  AVar& operator+=(float f) { return *this = *this + f; }
  AVar& operator-=(AVar const& b) { return *this = *this - b; }
  AVar& operator-=(long r) { return *this = *this - r; }
  AVar& operator-=(int n) { return *this = *this - n; }
  AVar& operator-=(float f) { return *this = *this - f; }
  AVar& operator*=(AVar const& b) { return *this = *this * b; }
  AVar& operator*=(long r) { return *this = *this * r; }
  AVar& operator*=(int n) { return *this = *this * n; }
  AVar& operator*=(float f) { return *this = *this * f; }
  AVar& operator/=(AVar const& b) { return *this = *this / b; }
  AVar& operator/=(long r) { return *this = *this / r; }
  AVar& operator/=(int n) { return *this = *this / n; }
  AVar& operator/=(float f) { return *this = *this / f; }

  // Signed comparison of raw.
  constexpr bool operator==(AVar const& b) const { return raw == b.raw; }
  constexpr bool operator!=(AVar const& b) const { return raw != b.raw; }
  constexpr bool operator<(AVar const& b) const { return raw < b.raw; }
  constexpr bool operator<=(AVar const& b) const { return raw <= b.raw; }
  constexpr bool operator>(AVar const& b) const { return raw > b.raw; }
  constexpr bool operator>=(AVar const& b) const { return raw >= b.raw; }

  // In place, grid 2^n whole units (n mod 32), fraction dropped first:
  // SnapShrink moves down to the grid line at or below, SnapGrow up to the
  // one at or above (3.5 grows to 3.0 with n = 0, to 4.0 with n = 2).
  void SnapShrink(int n);
  void SnapGrow(int n);
};

static_assert(sizeof(AVar) == 4, "AVar is one 32-bit field");

// Counters for callers that count fixed-point and floating-point immediate-math
// events, and the initialisation count; zero at load, read by nothing else.
extern "C" HARLUNE_EXPORT std::int32_t gAVarTrackCount;
extern "C" HARLUNE_EXPORT std::int32_t gFVarTrackCount;
extern "C" HARLUNE_EXPORT std::int32_t _AVar_Initialization_counter;

// Both tracking counters back to 0.
HARLUNE_EXPORT void AVar_ResetTracking();
// Counts one event: the counter plus one, back to 0 after 10000; returns it.
HARLUNE_EXPORT int AVar_TrackImmidiateMath();
HARLUNE_EXPORT int FVar_TrackImmidiateMath();
// Counts one initialisation; returns 0.
HARLUNE_EXPORT int AVar_Initialize();
// Counts one release; without a matching AVar_Initialize it calls the debug
// hook and lets the count go negative.
HARLUNE_EXPORT void AVar_Destroy();
// Reverses the byte order of each whole 32-bit word of the buffer in place
// (byteCount / 4 words); 1 to 3 trailing bytes are left as they are.
HARLUNE_EXPORT void AVar_EndianSwapBuffer(void* buffer, int byteCount);
