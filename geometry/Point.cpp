#include "geometry/Point.h"

#include <cmath>

// operator=(ARect const&) and Pin live with the rectangles.

namespace {
// 1 / 2pi in single precision; a double constant would change the bits.
constexpr float kTurnsPerRadian = 0.15915493667125702f;
}  // namespace

APoint::APoint(long x_, long y_) : x(x_), y(y_) {}

APoint::APoint(int x_, int y_) : x(x_), y(y_) {}

AVar APoint::Angle() { return FAngle(); }

AVar APoint::FAngle() {
  const float a = std::atan2(x.ToFloat(), y.ToFloat());
  return AVar::FromRaw(FixedMath::TruncToRaw(a * kTurnsPerRadian * 65536.0f));
}

float APoint::FMagnitude() const {
  const float fx = x.ToFloat();
  const float fy = y.ToFloat();
  return std::sqrt(fx * fx + fy * fy);
}
