#pragma once
// Axis-aligned rectangles: ARect with 16.16 fixed-point coordinates (AVar)
// and its whole-number twin IRect. The image code passes pixel regions as
// ARect values whose integer parts are pixel coordinates.
//
// Fields are left, top, right, bottom in this order; left and top are
// inclusive, right and bottom exclusive, so the last whole cell of a
// rectangle starts one unit before right and bottom. A rectangle is empty
// when right <= left or bottom <= top, normalised when left <= right and
// top <= bottom. Operations documented as checking normalisation call
// Sys_BreakToDebugger when it fails and then go on with the same computation.
//
// Scalar operands come in four kinds, and the kind alone decides the
// arithmetic on each coordinate c (see geometry/Var.h):
//   AVar   - fixed-point value: c +- raw, fixed product, single-precision
//            quotient c * 65536 / raw;
//   long   - a raw fixed-point value, treated like AVar;
//   int    - a whole number: c +- n * 65536, 32-bit product c * n, integer
//            quotient c / n;
//   float  - a real number: c +- trunc(f * 65536), trunc(c * f), trunc(c / f).
// Sums, differences and whole-number products wrap; nothing traps (division
// by zero saturates by the dividend's sign, 0 / 0 gives 0).
//
// Every type here is a plain value: trivially copyable, default construction
// leaves the fields uninitialised, nothing is owned.
#include <cstdint>
#include <type_traits>

#include "Point.h"
#include "Point3D.h"
#include "Var.h"
#include "../system/Export.h"

// Four whole numbers in the order of ARect's fields.
struct HARLUNE_EXPORT IRect {
  std::int32_t left;
  std::int32_t top;
  std::int32_t right;
  std::int32_t bottom;
};

// Flags of ARect::Align and ARect::AlignOutside; other bits are ignored.
enum : unsigned long {
  kAlignCenter = 0x02,  // centre on the reference (on the axis no edge flag names)
  kAlignTop = 0x04,     // takes precedence over kAlignBottom
  kAlignRight = 0x08,   // takes precedence over kAlignLeft
  kAlignBottom = 0x10,
  kAlignLeft = 0x20,
};

class HARLUNE_EXPORT ARect {
 public:
  AVar left;
  AVar top;
  AVar right;
  AVar bottom;

  ARect() = default;

  // --- Setting and converting -------------------------------------------
  void Set(AVar const& l, AVar const& t, AVar const& r, AVar const& b);
  void Set(ARect const& r);
  void Set(long l, long t, long r, long b);     // raw values
  void Set(int l, int t, int r, int b);         // whole numbers
  void Set(float l, float t, float r, float b); // real numbers, truncated
  // (0, 0, p.x, p.y): a rectangle of that size at the origin.
  ARect& operator=(APoint const& p);
  // Each whole-number coordinate times 65536 (wrapping).
  ARect& operator=(IRect const& r);
  // Each coordinate floored to a whole number.
  operator IRect() const;
  // The whole-unit size ((right >> 16) - (left >> 16), ...) as a point, each
  // times 65536; no normalisation check.
  operator APoint() const;
  // (Width(), Height()).
  operator IPoint() const;

  // --- Measures ---------------------------------------------------------
  // Whole-unit width (right >> 16) - (left >> 16); checks normalisation.
  std::int32_t Width() const;
  // Whole-unit height (bottom >> 16) - (top >> 16); checks normalisation.
  std::int32_t Height() const;
  // Whole-unit width times whole-unit height, in 64 bits so that a
  // 65535 x 65535 rectangle does not wrap; no check.
  std::int64_t Area() const;
  // Raw size (right - left, bottom - top); checks normalisation.
  APoint Size() const;

  // --- Moving (the size is kept) ----------------------------------------
  void MoveTopLeftTo(AVar const& h, AVar const& v);
  void MoveTopLeftTo(APoint const& p);
  // Centre on (h, v): left = h - (raw width >> 1), right = left + width.
  void MoveCenterTo(AVar const& h, AVar const& v);
  void MoveCenterTo(APoint const& p);
  // Moves the rectangle into bounds: first so that left >= bounds.left, and
  // only when that needs no move, so that right <= bounds.right; the same
  // vertically. A rectangle wider than the bounds that starts at or right of
  // bounds.left therefore ends with its right on bounds.right.
  void Pin(ARect const& bounds);

  // --- Sizing: right = left + w, bottom = top + h; true when the result is
  // empty (right <= left or bottom <= top) ---------------------------------
  bool SetSize(ARect const& r);            // r's raw width and height
  bool SetSize(APoint const& p);           // p.x, p.y
  bool SetSize(AVar const& w, AVar& h);
  bool SetSize(AVar const& wh);
  bool SetSize(int w, int h);              // whole numbers
  bool SetSize(int wh);
  bool SetSize(long w, long h);            // raw values
  bool SetSize(long wh);
  // right = trunc((left as a real + w) * 65536) in single precision.
  bool SetSize(float w, float h);
  bool SetSize(float wh);

  // --- Rounding ---------------------------------------------------------
  // Clears the fraction bits of all four coordinates.
  void Floor();
  // Shrinks to the whole grid cells of size 2^n it covers: left and top
  // snap up, right and bottom down (AVar::SnapGrow / SnapShrink).
  void AlignToGrid(int n);

  // --- Arithmetic, in place. A point acts on (left, right) with x and on
  // (top, bottom) with y; a rectangle component-wise; one scalar on all four
  // coordinates (so adding one moves the rectangle diagonally, it does not
  // inset it); two scalars h, v like a point; four scalars component-wise.
  ARect& operator+=(APoint const& p);
  ARect& operator+=(ARect const& r);
  ARect& operator+=(AVar const& a);
  ARect& operator+=(long a);
  ARect& operator+=(int a);
  ARect& operator+=(float a);
  void Add(AVar const& h, AVar const& v);
  void Add(long h, long v);
  void Add(int h, int v);
  void Add(float h, float v);
  void Add(AVar const& l, AVar const& t, AVar const& r, AVar const& b);
  void Add(long l, long t, long r, long b);
  void Add(int l, int t, int r, int b);
  void Add(float l, float t, float r, float b);

  ARect& operator-=(APoint const& p);
  ARect& operator-=(ARect const& r);
  ARect& operator-=(AVar const& a);
  ARect& operator-=(long a);
  ARect& operator-=(int a);
  ARect& operator-=(float a);
  void Sub(AVar const& h, AVar const& v);
  void Sub(long h, long v);
  void Sub(int h, int v);
  void Sub(float h, float v);
  void Sub(AVar const& l, AVar const& t, AVar const& r, AVar const& b);
  void Sub(long l, long t, long r, long b);
  void Sub(int l, int t, int r, int b);
  void Sub(float l, float t, float r, float b);

  ARect& operator*=(APoint const& p);
  ARect& operator*=(ARect const& r);
  ARect& operator*=(AVar const& a);
  ARect& operator*=(long a);
  ARect& operator*=(int a);
  ARect& operator*=(float a);
  void Mul(AVar const& h, AVar const& v);
  void Mul(long h, long v);
  void Mul(int h, int v);
  void Mul(float h, float v);
  void Mul(AVar const& l, AVar const& t, AVar const& r, AVar const& b);
  void Mul(long l, long t, long r, long b);
  void Mul(int l, int t, int r, int b);
  void Mul(float l, float t, float r, float b);

  // A whole-number divisor of 0 calls Sys_BreakToDebugger, then saturates.
  ARect& operator/=(APoint const& p);
  ARect& operator/=(ARect const& r);
  ARect& operator/=(AVar const& a);
  ARect& operator/=(long a);
  ARect& operator/=(int a);
  ARect& operator/=(float a);
  void Div(AVar const& h, AVar const& v);
  void Div(long h, long v);
  void Div(int h, int v);
  void Div(float h, float v);
  void Div(AVar const& l, AVar const& t, AVar const& r, AVar const& b);
  void Div(long l, long t, long r, long b);
  void Div(int l, int t, int r, int b);
  void Div(float l, float t, float r, float b);

  // New rectangles, computed as the compound operator of the same shape
  // (an APoint3D acts as the point (x, y)).
  ARect operator+(APoint3D const& p) const;
  ARect operator+(APoint const& p) const;
  ARect operator+(ARect const& r) const;
  ARect operator+(AVar const& a) const;
  ARect operator-(APoint3D const& p) const;
  ARect operator-(APoint const& p) const;
  ARect operator-(ARect const& r) const;
  ARect operator-(AVar const& a) const;
  ARect operator*(APoint const& p) const;
  ARect operator*(ARect const& r) const;
  ARect operator*(AVar const& a) const;
  ARect operator/(APoint const& p) const;
  ARect operator/(ARect const& r) const;
  ARect operator/(AVar const& a) const;

  // --- Set operations ---------------------------------------------------
  // Intersects with (0, 0, p.x, p.y); an inverted result is kept.
  ARect& operator&=(APoint const& p);
  // Intersects with r after checking both for normalisation; an empty
  // intersection collapses to a zero-size edge at r's left or top.
  ARect& operator&=(ARect const& r);
  // Adds a point: the all-zero rectangle becomes (x, y, x, y); otherwise
  // the edge the point lies beyond moves onto it (onto the edge itself,
  // not one unit inside).
  void Union(APoint const& p);
  void Union(AVar x, AVar y);
  void Union(APoint3D const& p);  // x and y
  // Bounding box of both; an empty argument changes nothing, an empty this
  // becomes the argument.
  void Union(ARect const& r);
  // Merges r when it shares a whole edge (exact comparison); true on a merge.
  bool Join(ARect const& r);
  // Bounding box of count points (an APoint3D gives x and y), each point
  // taken into the minimum and maximum; a count below 1 leaves the
  // rectangle unchanged. points must hold count entries.
  void PointsUnion(APoint const* points, int count);
  void PointsUnion(APoint3D const* points, int count);
  // Bounding box of four points.
  void PointsUnion(APoint3D const* p1, APoint3D const* p2, APoint3D const* p3, APoint3D const* p4);
  // Bounding box of four points clipped to clip, with early rejection; true
  // when the clipped box is not empty. After false the rectangle holds
  // partial results.
  bool PointsUnion_DEBUG(APoint3D const* p1, APoint3D const* p2, APoint3D const* p3, APoint3D const* p4,
                         ARect const* clip);
  // The same result as PointsUnion_DEBUG, checked against a plain bounding
  // box intersected with clip (a disagreement calls Sys_BreakToDebugger).
  bool PointsUnion(APoint3D const* p1, APoint3D const* p2, APoint3D const* p3, APoint3D const* p4,
                   ARect const* clip);
  // A triangle: the four-point form with p1 given twice.
  bool PointsUnion(APoint3D const* p1, APoint3D const* p2, APoint3D const* p3, ARect const* clip);
  // src minus cut as 0 to 4 disjoint pieces written to out (room for four),
  // cut off in the order bottom, top, right, left strip; returns the count.
  // A cut that misses src, or an empty cut, gives src as its one piece.
  // The rectangle it is called on is not used.
  int RemoveRect(ARect const& cut, ARect const& src, ARect* out);

  // --- Layout -----------------------------------------------------------
  // Places the rectangle inside ref by the kAlign flags; margin in whole
  // units moves the aligned edge inward (the far edge stays where a zero
  // margin puts it, so the rectangle shrinks by the margin).
  void Align(ARect const& ref, unsigned long flags, int margin);
  // Places the rectangle outside ref next to the flagged edge, keeping its
  // size, with a gap of margin whole units. kAlignCenter alone calls
  // Sys_BreakToDebugger and changes nothing.
  void AlignOutside(ARect const& ref, unsigned long flags, int margin);
  // Scales about the origin by s = min((box.x - 2) / Width(), (box.y - 2) /
  // Height()) (one unit of margin each side), floors when floor is set, and
  // returns s. A rectangle without a positive whole-unit width and height
  // calls Sys_BreakToDebugger, is left unchanged and gives 1.0.
  AVar ResizeToFit(APoint const& box, bool floor);
  // Stores r mapped from the frame from into the frame to, each edge
  // relative to the matching edge of the frames (so from maps exactly onto
  // to). An empty from calls Sys_BreakToDebugger and gives (0, 0, 0, 0).
  void MapRect(ARect const& r, ARect const& from, ARect const& to);
};

// Clips a source and a destination rectangle together (src against
// srcBounds, dst against dstBounds), moving the same edge of both by the same
// amount, then collapses inverted results to zero size. Rectangles of
// different raw sizes call Sys_BreakToDebugger and are clipped all the same.
HARLUNE_EXPORT void ClipRects(ARect& src, ARect const& srcBounds, ARect& dst, ARect const& dstBounds);

// A ring of short-lived rectangles for callers and the index of its next
// entry, both zero at load time. The library itself takes nothing from it.
extern "C" HARLUNE_EXPORT ARect _tempRect[16];
extern "C" HARLUNE_EXPORT std::int32_t _nxtTempRectIndex;

static_assert(sizeof(IRect) == 16, "IRect is four 32-bit words");
static_assert(sizeof(ARect) == 16, "ARect is four 32-bit words");
static_assert(std::is_trivially_copyable<IRect>::value, "IRect is a plain value");
static_assert(std::is_trivially_copyable<ARect>::value, "ARect is a plain value");
