// ARect: setting, conversions, measures, moving, sizing, rounding and the
// arithmetic families; APoint's members that take a rectangle; the scratch
// ring.
#include "geometry/Rect.h"

#include "system/Hooks.h"

using namespace FixedMath;

ARect _tempRect[16];
std::int32_t _nxtTempRectIndex;

namespace {

// Reports but does not stop: after the hook returns, the caller carries on with the inverted
// edges, so Width can still return a negative number. Equal edges pass.
void CheckNormalised(ARect const& r) {
  if (r.left > r.right || r.top > r.bottom) Sys_BreakToDebugger();
}

// Compares exact edges, not whole parts: from 0.25 to 0.75 the width is 0.5, which is not empty
// even though Width() gives 0.
bool IsEmpty(ARect const& r) { return r.right <= r.left || r.bottom <= r.top; }

// The per-coordinate rules of the four families; the operand kind picks the
// AVar operator, and with it the arithmetic.
struct AddRule {
  template <class T>
  AVar operator()(AVar c, T v) const { return c + v; }
};
struct SubRule {
  template <class T>
  AVar operator()(AVar c, T v) const { return c - v; }
};
struct MulRule {
  template <class T>
  AVar operator()(AVar c, T v) const { return c * v; }
};
struct DivRule {
  template <class T>
  AVar operator()(AVar c, T v) const { return c / v; }
};

// One value per coordinate in the order left, top, right, bottom. The values
// are copies, so an operand that is one of the rectangle's own fields is read
// before anything changes.
template <class Rule, class T>
void Apply(ARect& r, Rule rule, T l, T t, T rt, T b) {
  // T is deduced as a plain type, so a reference passed by an overload becomes a copy here. With
  // reference parameters, r += r.left for left = 2 would make left 4 and then add 4 to top instead
  // of 2.
  r.left = rule(r.left, l);
  r.top = rule(r.top, t);
  r.right = rule(r.right, rt);
  r.bottom = rule(r.bottom, b);
}

// A whole-number divisor of 0 is outside the contract: report it, then let
// the division saturate.
void CheckDivisor(int n) {
  if (n == 0) Sys_BreakToDebugger();
}

}  // namespace

// --- Setting and converting ---------------------------------------------

void ARect::Set(AVar const& l, AVar const& t, AVar const& r, AVar const& b) {
  // Copies first: an argument may be one of this rectangle's fields.
  const AVar nl = l, nt = t, nr = r, nb = b;
  left = nl;
  top = nt;
  right = nr;
  bottom = nb;
}

void ARect::Set(ARect const& r) { *this = r; }

// The argument type sets the scale: long values are raw and int values whole numbers, so Set(0L,
// 0L, 65536L, 65536L) and Set(0, 0, 1, 1) give the same rectangle.
void ARect::Set(long l, long t, long r, long b) { Set(AVar(l), AVar(t), AVar(r), AVar(b)); }

void ARect::Set(int l, int t, int r, int b) { Set(AVar(l), AVar(t), AVar(r), AVar(b)); }

void ARect::Set(float l, float t, float r, float b) { Set(AVar(l), AVar(t), AVar(r), AVar(b)); }

ARect& ARect::operator=(APoint const& p) {
  // Treats the point as a size and puts the top-left corner at the origin: (3.0, 2.0) becomes 0,
  // 0, 3.0, 2.0.
  Set(AVar(0L), AVar(0L), p.x, p.y);
  return *this;
}

ARect& ARect::operator=(IRect const& r) {
  Set(r.left, r.top, r.right, r.bottom);
  return *this;
}

ARect::operator IRect() const {
  return IRect{left.ToInt(), top.ToInt(), right.ToInt(), bottom.ToInt()};
}

ARect::operator APoint() const {
  APoint p;
  // Subtracts whole parts, while Size() and APoint's assignment from a rectangle subtract exact
  // edges. From left = 0.5 to right = 2.25 this gives 2.0 and those give 1.75, so conversion and
  // assignment are not interchangeable.
  p.x = AVar(right.ToInt() - left.ToInt());
  p.y = AVar(bottom.ToInt() - top.ToInt());
  return p;
}

ARect::operator IPoint() const {
  IPoint p;
  p.x = Width();
  p.y = Height();
  return p;
}

// --- Measures -------------------------------------------------------------

// Whole parts lie in -32768..32767, so their differences never wrap.
std::int32_t ARect::Width() const {
  CheckNormalised(*this);
  return right.ToInt() - left.ToInt();
}

std::int32_t ARect::Height() const {
  CheckNormalised(*this);
  return bottom.ToInt() - top.ToInt();
}

std::int64_t ARect::Area() const {
  // Widening comes before the multiplication because a side can reach 65535, and 65535 * 65535 =
  // 4294836225 does not fit in 32 bits. Inverted edges are not reported here: one inverted axis
  // gives a negative area, two give a positive one.
  return static_cast<std::int64_t>(right.ToInt() - left.ToInt()) * (bottom.ToInt() - top.ToInt());
}

APoint ARect::Size() const {
  CheckNormalised(*this);
  APoint p;
  p.x = right - left;
  p.y = bottom - top;
  return p;
}

// --- Moving ---------------------------------------------------------------

void ARect::MoveTopLeftTo(AVar const& h, AVar const& v) {
  const AVar nh = h, nv = v;
  // The far edge has to move first, since the distance is measured from the old near edge. With
  // left = 2, right = 5 and a target of 10, right becomes 5 + 8 = 13 and then left 10; the other
  // way round the distance would be 0.
  right += nh - left;
  left = nh;
  bottom += nv - top;
  top = nv;
}

void ARect::MoveTopLeftTo(APoint const& p) { MoveTopLeftTo(p.x, p.y); }

void ARect::MoveCenterTo(AVar const& h, AVar const& v) {
  const AVar nh = h, nv = v;
  const AVar w = right - left;
  // Rebuilding right from the stored width keeps the size exact. An odd raw width cannot be halved
  // evenly: with w = 5 raw units left lies 2 before the centre and right 3 after it.
  left = nh - AVar::FromRaw(Sar(w.raw, 1));
  right = left + w;
  const AVar ht = bottom - top;
  top = nv - AVar::FromRaw(Sar(ht.raw, 1));
  bottom = top + ht;
}

void ARect::MoveCenterTo(APoint const& p) { MoveCenterTo(p.x, p.y); }

void ARect::Pin(ARect const& bounds) {
  const ARect b = bounds;
  // Slides without resizing, in one direction at most along an axis. A rectangle that fits ends up
  // inside; a wider one cannot. Against bounds 0 to 10, edges -2 to 12 move to 0 to 14, because
  // the right edge is looked at just when the left needs no correction.
  AVar d = b.left - left;
  if (d.raw > 0) {
    left += d;
    right += d;
  } else {
    // The left bound is not tested again after this shift, so edges 3 to 17 against bounds 0 to 10
    // become -4 to 10.
    d = right - b.right;
    if (d.raw > 0) {
      left -= d;
      right -= d;
    }
  }
  d = b.top - top;
  if (d.raw > 0) {
    top += d;
    bottom += d;
  } else {
    d = bottom - b.bottom;
    if (d.raw > 0) {
      top -= d;
      bottom -= d;
    }
  }
}

// --- Sizing ---------------------------------------------------------------

bool ARect::SetSize(ARect const& r) {
  const AVar w = r.right - r.left, h = r.bottom - r.top;
  right = left + w;
  bottom = top + h;
  return IsEmpty(*this);
}

bool ARect::SetSize(APoint const& p) {
  const AVar w = p.x, h = p.y;
  right = left + w;
  bottom = top + h;
  return IsEmpty(*this);
}

bool ARect::SetSize(AVar const& w, AVar& h) {
  // h may refer to this rectangle's right edge, which is overwritten before the bottom is set, so
  // both are read first.
  const AVar nw = w, nh = h;
  right = left + nw;
  bottom = top + nh;
  return IsEmpty(*this);
}

bool ARect::SetSize(AVar const& wh) {
  // The overload called below takes its height by non-const reference, so the const argument needs
  // a local copy to bind to it.
  AVar h = wh;
  return SetSize(wh, h);
}

bool ARect::SetSize(int w, int h) {
  right = left + w;
  bottom = top + h;
  return IsEmpty(*this);
}

bool ARect::SetSize(int wh) { return SetSize(wh, wh); }

bool ARect::SetSize(long w, long h) {
  right = left + w;
  bottom = top + h;
  return IsEmpty(*this);
}

bool ARect::SetSize(long wh) { return SetSize(wh, wh); }

bool ARect::SetSize(float w, float h) {
  // The sum is made in floats, unlike in the other forms. With left at 1024.0 plus one raw unit,
  // the conversion to 24 significant bits drops that unit, so right - left can differ slightly
  // from w.
  right = AVar::FromRaw(FloatToRaw(left.ToFloat() + w));
  bottom = AVar::FromRaw(FloatToRaw(top.ToFloat() + h));
  return IsEmpty(*this);
}

bool ARect::SetSize(float wh) { return SetSize(wh, wh); }

// --- Rounding -------------------------------------------------------------

void ARect::Floor() {
  // Edges are cut one by one, so the size can change: 0.5 to 2.25, 1.75 wide, becomes 0 to 2.0.
  left = AVar(left.ToInt());
  top = AVar(top.ToInt());
  right = AVar(right.ToInt());
  bottom = AVar(bottom.ToInt());
}

void ARect::AlignToGrid(int n) {
  left.SnapGrow(n);
  top.SnapGrow(n);
  right.SnapShrink(n);
  bottom.SnapShrink(n);
}

// --- Arithmetic families --------------------------------------------------

ARect& ARect::operator+=(APoint const& p) { Apply(*this, AddRule{}, p.x, p.y, p.x, p.y); return *this; }
// Adds edge by edge and is not a union: (1, 1, 3, 3) plus (0, 0, 2, 2) gives (1, 1, 5, 5).
ARect& ARect::operator+=(ARect const& r) { Apply(*this, AddRule{}, r.left, r.top, r.right, r.bottom); return *this; }
// One value goes to all four edges, so this shifts the rectangle diagonally and does not inflate
// it.
ARect& ARect::operator+=(AVar const& a) { Apply(*this, AddRule{}, a, a, a, a); return *this; }
ARect& ARect::operator+=(long a) { Apply(*this, AddRule{}, a, a, a, a); return *this; }
ARect& ARect::operator+=(int a) { Apply(*this, AddRule{}, a, a, a, a); return *this; }
ARect& ARect::operator+=(float a) { Apply(*this, AddRule{}, a, a, a, a); return *this; }
void ARect::Add(AVar const& h, AVar const& v) { Apply(*this, AddRule{}, h, v, h, v); }
void ARect::Add(long h, long v) { Apply(*this, AddRule{}, h, v, h, v); }
void ARect::Add(int h, int v) { Apply(*this, AddRule{}, h, v, h, v); }
void ARect::Add(float h, float v) { Apply(*this, AddRule{}, h, v, h, v); }
void ARect::Add(AVar const& l, AVar const& t, AVar const& r, AVar const& b) { Apply(*this, AddRule{}, l, t, r, b); }
void ARect::Add(long l, long t, long r, long b) { Apply(*this, AddRule{}, l, t, r, b); }
void ARect::Add(int l, int t, int r, int b) { Apply(*this, AddRule{}, l, t, r, b); }
void ARect::Add(float l, float t, float r, float b) { Apply(*this, AddRule{}, l, t, r, b); }

ARect& ARect::operator-=(APoint const& p) { Apply(*this, SubRule{}, p.x, p.y, p.x, p.y); return *this; }
ARect& ARect::operator-=(ARect const& r) { Apply(*this, SubRule{}, r.left, r.top, r.right, r.bottom); return *this; }
ARect& ARect::operator-=(AVar const& a) { Apply(*this, SubRule{}, a, a, a, a); return *this; }
ARect& ARect::operator-=(long a) { Apply(*this, SubRule{}, a, a, a, a); return *this; }
ARect& ARect::operator-=(int a) { Apply(*this, SubRule{}, a, a, a, a); return *this; }
ARect& ARect::operator-=(float a) { Apply(*this, SubRule{}, a, a, a, a); return *this; }
void ARect::Sub(AVar const& h, AVar const& v) { Apply(*this, SubRule{}, h, v, h, v); }
void ARect::Sub(long h, long v) { Apply(*this, SubRule{}, h, v, h, v); }
void ARect::Sub(int h, int v) { Apply(*this, SubRule{}, h, v, h, v); }
void ARect::Sub(float h, float v) { Apply(*this, SubRule{}, h, v, h, v); }
void ARect::Sub(AVar const& l, AVar const& t, AVar const& r, AVar const& b) { Apply(*this, SubRule{}, l, t, r, b); }
void ARect::Sub(long l, long t, long r, long b) { Apply(*this, SubRule{}, l, t, r, b); }
void ARect::Sub(int l, int t, int r, int b) { Apply(*this, SubRule{}, l, t, r, b); }
void ARect::Sub(float l, float t, float r, float b) { Apply(*this, SubRule{}, l, t, r, b); }

// Scales about the origin and not about a corner, so position changes along with size: (2, 2, 4,
// 4) times 2 gives (4, 4, 8, 8). A negative factor reverses the order of the edges, after which
// Width and Height report the rectangle.
ARect& ARect::operator*=(APoint const& p) { Apply(*this, MulRule{}, p.x, p.y, p.x, p.y); return *this; }
ARect& ARect::operator*=(ARect const& r) { Apply(*this, MulRule{}, r.left, r.top, r.right, r.bottom); return *this; }
ARect& ARect::operator*=(AVar const& a) { Apply(*this, MulRule{}, a, a, a, a); return *this; }
ARect& ARect::operator*=(long a) { Apply(*this, MulRule{}, a, a, a, a); return *this; }
ARect& ARect::operator*=(int a) { Apply(*this, MulRule{}, a, a, a, a); return *this; }
ARect& ARect::operator*=(float a) { Apply(*this, MulRule{}, a, a, a, a); return *this; }
void ARect::Mul(AVar const& h, AVar const& v) { Apply(*this, MulRule{}, h, v, h, v); }
void ARect::Mul(long h, long v) { Apply(*this, MulRule{}, h, v, h, v); }
void ARect::Mul(int h, int v) { Apply(*this, MulRule{}, h, v, h, v); }
void ARect::Mul(float h, float v) { Apply(*this, MulRule{}, h, v, h, v); }
void ARect::Mul(AVar const& l, AVar const& t, AVar const& r, AVar const& b) { Apply(*this, MulRule{}, l, t, r, b); }
void ARect::Mul(long l, long t, long r, long b) { Apply(*this, MulRule{}, l, t, r, b); }
void ARect::Mul(int l, int t, int r, int b) { Apply(*this, MulRule{}, l, t, r, b); }
void ARect::Mul(float l, float t, float r, float b) { Apply(*this, MulRule{}, l, t, r, b); }

ARect& ARect::operator/=(APoint const& p) { Apply(*this, DivRule{}, p.x, p.y, p.x, p.y); return *this; }
ARect& ARect::operator/=(ARect const& r) { Apply(*this, DivRule{}, r.left, r.top, r.right, r.bottom); return *this; }
ARect& ARect::operator/=(AVar const& a) { Apply(*this, DivRule{}, a, a, a, a); return *this; }
ARect& ARect::operator/=(long a) { Apply(*this, DivRule{}, a, a, a, a); return *this; }
ARect& ARect::operator/=(int a) {
  CheckDivisor(a);
  Apply(*this, DivRule{}, a, a, a, a);
  return *this;
}
ARect& ARect::operator/=(float a) { Apply(*this, DivRule{}, a, a, a, a); return *this; }
void ARect::Div(AVar const& h, AVar const& v) { Apply(*this, DivRule{}, h, v, h, v); }
void ARect::Div(long h, long v) { Apply(*this, DivRule{}, h, v, h, v); }
void ARect::Div(int h, int v) {
  CheckDivisor(h);
  CheckDivisor(v);
  Apply(*this, DivRule{}, h, v, h, v);
}
void ARect::Div(float h, float v) { Apply(*this, DivRule{}, h, v, h, v); }
void ARect::Div(AVar const& l, AVar const& t, AVar const& r, AVar const& b) { Apply(*this, DivRule{}, l, t, r, b); }
void ARect::Div(long l, long t, long r, long b) { Apply(*this, DivRule{}, l, t, r, b); }
void ARect::Div(int l, int t, int r, int b) {
  // The checks precede the arithmetic, so the hook fires while the edges are still unchanged, once
  // for each zero divisor.
  CheckDivisor(l);
  CheckDivisor(t);
  CheckDivisor(r);
  CheckDivisor(b);
  Apply(*this, DivRule{}, l, t, r, b);
}
void ARect::Div(float l, float t, float r, float b) { Apply(*this, DivRule{}, l, t, r, b); }

// --- Binary operators -------------------------------------------------------

ARect ARect::operator+(APoint3D const& p) const { ARect r = *this; r.Add(p.x, p.y); return r; }
// The binary forms change a copy and reuse the compound operators or Add and Sub, so a change to
// those reaches them too.
ARect ARect::operator+(APoint const& p) const { ARect r = *this; return r += p; }
ARect ARect::operator+(ARect const& o) const { ARect r = *this; return r += o; }
ARect ARect::operator+(AVar const& a) const { ARect r = *this; return r += a; }
// Uses x and y; the z of the point has no effect.
ARect ARect::operator-(APoint3D const& p) const { ARect r = *this; r.Sub(p.x, p.y); return r; }
ARect ARect::operator-(APoint const& p) const { ARect r = *this; return r -= p; }
ARect ARect::operator-(ARect const& o) const { ARect r = *this; return r -= o; }
ARect ARect::operator-(AVar const& a) const { ARect r = *this; return r -= a; }
ARect ARect::operator*(APoint const& p) const { ARect r = *this; return r *= p; }
ARect ARect::operator*(ARect const& o) const { ARect r = *this; return r *= o; }
ARect ARect::operator*(AVar const& a) const { ARect r = *this; return r *= a; }
ARect ARect::operator/(APoint const& p) const { ARect r = *this; return r /= p; }
ARect ARect::operator/(ARect const& o) const { ARect r = *this; return r /= o; }
ARect ARect::operator/(AVar const& a) const { ARect r = *this; return r /= a; }

// --- APoint members that take a rectangle ---------------------------------

APoint& APoint::operator=(ARect const& r) {
  const AVar w = r.right - r.left, h = r.bottom - r.top;
  x = w;
  y = h;
  return *this;
}

namespace {

// Clamps c into [lo, hi - 1.0], the starts of the whole cells of [lo, hi).
// Without one whole cell (hi - lo below 1.0, or inverted) the range is lo
// alone, so the point still lands inside. Computed in 64 bits so that hi near
// the bottom of the range does not wrap.
AVar PinCoordinate(AVar c, AVar lo, AVar hi) {
  // For the range 0 to 10.0 last is 9.0, so 8.5 stays but 9.5 becomes 9.0.
  const std::int64_t last = static_cast<std::int64_t>(hi.raw) - kRawOne;
  if (c < lo) return lo;
  // For the range 0 to 0.5 last is -0.5, and clamping to it would put the point outside.
  if (last < lo.raw) return lo;
  // Here last is at least lo and less than hi, so the cast back to 32 bits loses nothing.
  if (c.raw > last) return AVar::FromRaw(static_cast<std::int32_t>(last));
  return c;
}

}  // namespace

void APoint::Pin(ARect const& r) {
  // Unlike ARect::Pin, which lets the edges touch, this keeps the point off the far edge: with
  // left = 0 and right = 640.0 the largest x is 639.0.
  x = PinCoordinate(x, r.left, r.right);
  y = PinCoordinate(y, r.top, r.bottom);
}
