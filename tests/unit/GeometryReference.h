#pragma once
// Plain reference arithmetic for the geometry tests, written apart from the
// library's helpers: exact 64-bit integers for the fixed-point rules and long
// double for the single-precision ones. A product of two floats is exact in
// long double, and rounding a long double sum, product, quotient or square
// root of floats to float gives the single-precision result (64 mantissa bits
// are more than twice 24 plus 2), so (float) casts reproduce SSE arithmetic.
// Also random operands of each kind, with the range edges mixed in.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>

#include "geometry/Var.h"

namespace GeometryReference {

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// The low 32 bits.
inline std::int32_t Wrap(std::int64_t v) {
  const std::uint32_t u = static_cast<std::uint32_t>(static_cast<std::uint64_t>(v));
  std::int32_t r;
  std::memcpy(&r, &u, 4);
  return r;
}

inline std::int32_t Whole(std::int64_t n) { return Wrap(n * 65536); }

// A real truncated toward zero, NaN 0, saturating.
inline std::int32_t Saturate(long double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0L) return kMax;
  if (v <= -2147483649.0L) return kMin;
  return static_cast<std::int32_t>(std::trunc(v));
}

inline std::int32_t SignSaturate(std::int32_t a) { return a > 0 ? kMax : a < 0 ? kMin : 0; }

// Rounds a long double to single precision, overflowing to infinity.
inline float Single(long double v) {
  if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
  if (std::fabs(v) > static_cast<long double>(std::numeric_limits<float>::max())) {
    // Beyond the largest float: rounds to it up to half an ulp above, else infinity.
    const long double limit = 340282356779733661637539395458142568448.0L;
    if (std::fabs(v) < limit) return v > 0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
    return v > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(v);
}

inline float RealOf(std::int32_t raw) { return Single(static_cast<long double>(static_cast<float>(raw)) / 65536.0L); }
inline std::int32_t FixedOf(float v) { return Saturate(static_cast<long double>(v) * 65536.0L); }

// floor(a * b / 65536), low 32 bits.
inline std::int64_t FixProduct64(std::int32_t a, std::int32_t b) {
  const std::int64_t p = static_cast<std::int64_t>(a) * b;
  std::int64_t q = p / 65536;
  if (p % 65536 != 0 && p < 0) --q;
  return q;
}
inline std::int32_t FixProduct(std::int32_t a, std::int32_t b) { return Wrap(FixProduct64(a, b)); }

inline std::int32_t RealProduct(std::int32_t a, float f) {
  return Saturate(Single(static_cast<long double>(static_cast<float>(a)) * f));
}
inline std::int32_t FixQuotient(std::int32_t a, std::int32_t b) {
  if (b == 0) return SignSaturate(a);
  return Saturate(Single(static_cast<long double>(static_cast<float>(a)) * 65536.0L / static_cast<float>(b)));
}
inline std::int32_t RealQuotient(std::int32_t a, float f) {
  if (f == 0.0f) return SignSaturate(a);
  return Saturate(Single(static_cast<long double>(static_cast<float>(a)) / f));
}
inline std::int32_t WholeQuotient(std::int32_t a, std::int32_t n) {
  if (n == 0) return SignSaturate(a);
  return Wrap(static_cast<std::int64_t>(a) / n);
}

// Operands: the edges of the raw range half of the time, else random bits.
class Operands {
 public:
  explicit Operands(unsigned seed) : rng_(seed) {}

  std::int32_t Raw() {
    static const std::int32_t edges[] = {0,      1,       -1,      0x8000,  -0x8000, 0x10000, -0x10000,
                                         0x18000, -0x18000, kMin,  kMax,    kMin + 1, kMax - 1, 0x7FFF0000};
    if (Coin()) return edges[rng_() % (sizeof edges / sizeof edges[0])];
    if (Coin()) return static_cast<std::int32_t>(rng_() % 0x01000000u) - 0x00800000;  // within +-128.0
    return Wrap(rng_());
  }
  int Whole() {
    static const int edges[] = {0, 1, -1, 2, -2, 32767, -32768, 32768, -32769, kMin, kMax};
    if (Coin()) return edges[rng_() % (sizeof edges / sizeof edges[0])];
    if (Coin()) return static_cast<int>(rng_() % 512u) - 256;
    return Wrap(rng_());
  }
  float Real() {
    static const float edges[] = {0.0f,     -0.0f,    0.5f,    -0.5f,     1.0f,
                                  -1.0f,    -2.7f,    1.52587890625e-05f, 32767.5f, 32768.0f,
                                  -32768.0f, -32769.0f, 1e10f, -1e10f,   std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                                  std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min()};
    if (Coin()) return edges[rng_() % (sizeof edges / sizeof edges[0])];
    if (Coin()) return std::uniform_real_distribution<float>(-300.0f, 300.0f)(rng_);
    const std::uint32_t bits = rng_();
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }

 private:
  bool Coin() { return (rng_() & 1u) != 0; }
  std::mt19937 rng_;
};

}  // namespace GeometryReference

// Test messages show an AVar by its raw value.
inline std::ostream& operator<<(std::ostream& out, AVar const& v) { return out << "raw " << v.raw; }
