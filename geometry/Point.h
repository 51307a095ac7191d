#pragma once
// The 2D points of the geometry layer: APoint with AVar coordinates and its
// whole-number twin IPoint. Both are plain values (8 bytes, trivially
// copyable); the default constructors leave the fields uninitialised.
#include <cstdint>

#include "Var.h"
#include "../system/Export.h"

class ARect;

// A point or a size in 16.16 fixed point: x horizontal, y vertical.
class HARLUNE_EXPORT APoint {
 public:
  AVar x;
  AVar y;

  APoint() = default;
  // Two raw values as given.
  APoint(long x_, long y_);
  // Two whole numbers (each * 65536).
  APoint(int x_, int y_);
  APoint(AVar const& x_, AVar const& y_) : x(x_), y(y_) {}

  // The rectangle's size: (right - left, bottom - top), raw differences.
  APoint& operator=(ARect const& r);
  // Clamps the point into the rectangle's whole cells: x into [left,
  // right - 1.0], y into [top, bottom - 1.0].
  void Pin(ARect const& r);

  // The direction in turns, from +y toward +x: (0, 1) gives 0, (1, 0) a
  // quarter turn, (0, -1) half a turn, (-1, 0) minus a quarter; (0, 0) gives
  // 0. Computed as atan2f(x, y) / 2pi in single precision. The two are one.
  AVar Angle();
  AVar FAngle();
  // sqrt(x^2 + y^2) of the components as reals, in single precision.
  float FMagnitude() const;

  bool operator==(APoint const& p) const { return x == p.x && y == p.y; }
  bool operator!=(APoint const& p) const { return !(*this == p); }
};

// A point in whole numbers.
class HARLUNE_EXPORT IPoint {
 public:
  std::int32_t x;
  std::int32_t y;

  IPoint() = default;
  IPoint(int x_, int y_) : x(x_), y(y_) {}

  bool operator==(IPoint const& p) const { return x == p.x && y == p.y; }
  bool operator!=(IPoint const& p) const { return !(*this == p); }
};

static_assert(sizeof(APoint) == 8, "APoint is two AVar fields");
static_assert(sizeof(IPoint) == 8, "IPoint is two 32-bit fields");
