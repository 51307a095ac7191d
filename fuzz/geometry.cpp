// Fuzz target: the geometry members (geometry/) on values and operands from
// the bytes. The input starts a few scalars, points, vectors and rectangles,
// then decodes to a sequence of calls (see Step), each scalar operand in one
// of the four kinds AVar, long, int and float, the floats any bit pattern
// (NaN, infinities, huge values) or a small real. The fuzz build compiles
// the geometry sources into this target with float-cast-overflow on top of
// the undefined-behaviour checks, so a conversion of a real that does not
// fit is a report, and no report is allowed. Where the arithmetic gives an
// exact identity (a sum and the difference of the same operand, the
// wrapping whole-number product) it is checked too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "fuzz/FuzzSupport.h"
#include "geometry/Point.h"
#include "geometry/Point3D.h"
#include "geometry/Rect.h"
#include "geometry/Var.h"

namespace {

using Fuzz::ByteSource;

// A scalar operand in one of the four kinds.
struct Operand {
  int kind;  // 0 AVar, 1 long, 2 int, 3 float
  // AsKind reads this as the raw 16.16 value of an AVar for kind 0 and as the number itself for
  // long and int. Some cases of VarStep and RectArithmetic use it directly, whatever the kind.
  std::int32_t bits;
  float real;
};

// Mixes four sources, since random bit patterns alone would rarely land near a conversion limit.
// The second gives small reals in steps of 1/64, from -512 to just under 512: the 16 bits 0xFFC0
// are -64 and become -1.0.
float Real(ByteSource& in) {
  switch (in.Range(0, 3)) {
    case 0:
      return in.FloatBits();
    case 1:
      return static_cast<float>(static_cast<std::int16_t>(in.U16())) / 64.0f;
    case 2: {
      // Values on both sides of the limits: 32767.99 fits a 16.16 number and 32768 does not, while
      // 2147483648 and -2147483904 are the nearest floats outside the 32-bit integer range above
      // and below.
      static const float special[] = {0.0f, -0.0f, 1.0f, -1.0f, 32768.0f, -32768.0f, 32767.99f, 65536.0f,
                                      2147483648.0f, -2147483904.0f, 1e30f, -1e30f, 1e-30f, 0.5f, 1.5f, 3.4e38f};
      return special[in.Range(0, 15)];
    }
    default:
      // The cast rounds to the nearest float, so whole numbers near INT32_MAX become 2147483648.0,
      // which no longer fits an int.
      return static_cast<float>(in.S32());
  }
}

// Raw 16.16 values: limits and simple numbers from the table (65536 is 1.0, 0x8000 is one half),
// small multiples of 1/16, or any 32 bits.
std::int32_t Raw(ByteSource& in) {
  switch (in.Range(0, 3)) {
    case 0: {
      static const std::int32_t special[] = {0, 1, -1, 65536, -65536, INT32_MIN, INT32_MAX, 0x7FFF0000, 0x8000,
                                             0x10000 * 255, -0x10000 * 255, 0x00FF00FF};
      return special[in.Range(0, 11)];
    }
    case 1:
      // The product fits an int at both ends, as -32768 * 65536 is exactly INT32_MIN. Dividing by
      // 16 leaves steps of 4096, or 1/16: a draw of 24 gives 98304, which is 1.5.
      return static_cast<std::int16_t>(in.U16()) * 65536 / 16;
    default:
      return in.S32();
  }
}

// Fills both bits and real for each kind, because some callers use a field without looking at
// kind. Only an int operand draws the extra Bool, which picks a small number from -128 to 127
// about half the time; the && keeps that draw from happening for other kinds.
Operand TakeOperand(ByteSource& in, int kind) {
  Operand o;
  o.kind = kind;
  o.bits = kind == 2 && in.Bool() ? static_cast<std::int8_t>(in.U8()) : Raw(in);
  o.real = Real(in);
  return o;
}
Operand TakeOperand(ByteSource& in) { return TakeOperand(in, in.Range(0, 3)); }

// Calls f with the operand as its kind.
template <typename F>
void AsKind(const Operand& o, F f) {
  switch (o.kind) {
    case 0:
      f(AVar::FromRaw(o.bits));
      break;
    // long and int are distinct types even where both have 32 bits, so the casts decide which
    // overload f calls.
    case 1:
      f(static_cast<long>(o.bits));
      break;
    case 2:
      f(static_cast<int>(o.bits));
      break;
    default:
      f(o.real);
      break;
  }
}

// f with two (four) operands of one kind.
template <typename F>
void AsKind2(const Operand& a, const Operand& b, F f) {
  // The kind of a alone decides; b is read as that kind whatever its own field says. Callers
  // therefore draw both operands with the same kind.
  switch (a.kind) {
    case 0:
      f(AVar::FromRaw(a.bits), AVar::FromRaw(b.bits));
      break;
    case 1:
      f(static_cast<long>(a.bits), static_cast<long>(b.bits));
      break;
    case 2:
      f(static_cast<int>(a.bits), static_cast<int>(b.bits));
      break;
    default:
      f(a.real, b.real);
      break;
  }
}

// o must point to four operands; the kind of the first one applies to all of them.
template <typename F>
void AsKind4(const Operand* o, F f) {
  switch (o[0].kind) {
    case 0:
      f(AVar::FromRaw(o[0].bits), AVar::FromRaw(o[1].bits), AVar::FromRaw(o[2].bits), AVar::FromRaw(o[3].bits));
      break;
    case 1:
      f(static_cast<long>(o[0].bits), static_cast<long>(o[1].bits), static_cast<long>(o[2].bits),
        static_cast<long>(o[3].bits));
      break;
    case 2:
      f(static_cast<int>(o[0].bits), static_cast<int>(o[1].bits), static_cast<int>(o[2].bits),
        static_cast<int>(o[3].bits));
      break;
    default:
      f(o[0].real, o[1].real, o[2].real, o[3].real);
      break;
  }
}

// The pool of values that one input works on. Steps write their results back into it, so an
// extreme value made by one call, such as a NaN or a wrapped edge, becomes an operand of later
// ones.
struct State {
  AVar v[3];
  APoint p[3];
  APoint3D a[4];
  FPoint3D f[4];
  ARect r[4];
};

AVar TakeVar(ByteSource& in) { return AVar::FromRaw(Raw(in)); }
// x is drawn in a statement of its own because C++ does not fix the order in which arguments are
// evaluated. With two draws inside one call, the same input could give different points under
// different compilers. TakeVector, TakeReals and TakeRect keep to the same rule and leave only the
// last draw in the call.
APoint TakePoint(ByteSource& in) {
  const AVar x = TakeVar(in);
  return APoint(x, TakeVar(in));
}
APoint3D TakeVector(ByteSource& in) {
  const AVar x = TakeVar(in);
  const AVar y = TakeVar(in);
  return APoint3D(x, y, TakeVar(in));
}
FPoint3D TakeReals(ByteSource& in) {
  const float x = Real(in);
  const float y = Real(in);
  return FPoint3D(x, y, Real(in));
}
ARect TakeRect(ByteSource& in) {
  ARect r;
  const AVar l = TakeVar(in);
  const AVar t = TakeVar(in);
  const AVar rr = TakeVar(in);
  r.Set(l, t, rr, TakeVar(in));
  return r;
}

// Compares raw bytes, so the identities get no rounding tolerance: a difference of one raw unit in
// an edge fails.
bool SameRect(const ARect& a, const ARect& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// AVar arithmetic and its identities.
void VarStep(ByteSource& in, State& s) {
  AVar& x = s.v[in.Range(0, 2)];
  const Operand o = TakeOperand(in);
  // x refers into the pool and the cases below change it, so the checks need this copy of the old
  // value.
  const AVar before = x;
  switch (in.Range(0, 9)) {
    case 0:
      // The identity must hold at the limits too, so addition has to wrap and not clamp: raw
      // 0x7FFFFFFF plus raw 1 is 0x80000000, and taking 1 away gives the start back. A clamped sum
      // would come back as 0x7FFFFFFE.
      AsKind(o, [&](auto k) {
        const AVar sum = x + k;
        FUZZ_CHECK(sum - k == x, "a sum less the same operand");
        x += k;
        FUZZ_CHECK(x == sum, "+= is +");
        x -= k;
        FUZZ_CHECK(x == before, "-= undoes +=");
      });
      break;
    case 1:
      // A product drops low bits and can overflow, so dividing does not give x back. Only the
      // agreement of the two forms is checked.
      AsKind(o, [&](auto k) {
        const AVar product = x * k;
        x *= k;
        FUZZ_CHECK(x == product, "*= is *");
      });
      break;
    case 2:
      // Zero is among the special values of both Raw and Real, so division by zero reaches the
      // operators, and both forms must give the same answer for it.
      AsKind(o, [&](auto k) {
        const AVar quotient = x / k;
        x /= k;
        FUZZ_CHECK(x == quotient, "/= is /");
      });
      break;
    case 3:
      // Holds for raw INT32_MIN as well if negation wraps, since that value is then its own
      // negative.
      x = -x;
      FUZZ_CHECK(-x == before, "negation twice");
      break;
    case 4:
      // The expected value is computed unsigned because signed overflow is undefined: raw
      // 0x40000000 times 4 wraps to 0.
      FUZZ_CHECK((x * static_cast<int>(o.bits)).raw ==
                     static_cast<std::int32_t>(static_cast<std::uint32_t>(x.raw) * static_cast<std::uint32_t>(o.bits)),
                 "whole-number product wraps");
      break;
    case 5:
      x = AVar(o.real);
      // Clearing the low 16 bits rounds down, so ToInt must do so for negatives too: 1.5 is raw
      // 0x18000 and gives 0x10000, while -0.5 is raw 0xFFFF8000 and gives 0xFFFF0000, which is
      // -1.0.
      FUZZ_CHECK(AVar(static_cast<int>(x.ToInt())).raw == (x.raw & ~0xFFFF), "whole part");
      break;
    case 6:
      x.SnapShrink(o.bits);
      break;
    case 7:
      x.SnapGrow(o.bits);
      break;
    case 8:
      (void)x.ToFloat();
      x = AVar(static_cast<int>(o.bits));
      break;
    default:
      x = AVar(static_cast<long>(o.bits));
      (void)(x < before || x <= before || x > before || x >= before || x != before);
      break;
  }
}

// Checks no results itself: the calls run for the sanitizers and leave new points in the pool for
// the rectangle steps.
void PointStep(ByteSource& in, State& s) {
  APoint& p = s.p[in.Range(0, 2)];
  const ARect& r = s.r[in.Range(0, 3)];
  switch (in.Range(0, 5)) {
    case 0:
      p = r;
      break;
    case 1:
      p.Pin(r);
      break;
    case 2:
      (void)p.Angle();
      (void)p.FAngle();
      (void)p.FMagnitude();
      break;
    case 3:
      p = APoint(static_cast<long>(in.S32()), static_cast<long>(in.S32()));
      break;
    case 4: {
      const int x = in.S32();
      p = APoint(x, static_cast<int>(in.S32()));
      break;
    }
    default:
      p = TakePoint(in);
      break;
  }
}

// All operands are drawn before the operation is chosen, even those it will not use. The
// references are picked independently, so the target may also be one of its own operands, as in
// t.Cross(&t, &t), and a method that writes a component before reading all its inputs meets that
// case here.
void VectorStep(ByteSource& in, State& s) {
  APoint3D& t = s.a[in.Range(0, 3)];
  APoint3D& b = s.a[in.Range(0, 3)];
  APoint3D& c = s.a[in.Range(0, 3)];
  APoint3D& d = s.a[in.Range(0, 3)];
  FPoint3D& f1 = s.f[in.Range(0, 3)];
  FPoint3D& f2 = s.f[in.Range(0, 3)];
  FPoint3D& f3 = s.f[in.Range(0, 3)];
  FPoint3D& f4 = s.f[in.Range(0, 3)];
  const AVar angle = TakeVar(in);
  const float r1 = Real(in), r2 = Real(in), r3 = Real(in);
  switch (in.Range(0, 40)) {
    case 0: (void)t.Dot(&b); (void)t.FDot(&b); break;
    case 1: t.Cross(&b, &c); break;
    case 2: t.FCross(&b, &c); break;
    case 3: (void)t.Magnitude(); (void)t.FMagnitude(); break;
    case 4: (void)t.CosAngle(&b); break;
    case 5: t *= static_cast<long>(angle.raw); break;
    case 6: t.Unified(); break;
    case 7: t.FUnified(); break;
    case 8: t.FUnifiedL24(); break;
    case 9: t.Normal(b, c); break;
    case 10: t.FNormal(b, c); break;
    case 11: t.FNormal_Ununified(b, c); break;
    case 12: t.Normal(&b, &c, &d); break;
    case 13: t.Normal_Ununified(&b, &c, &d); break;
    case 14: t.FNormal(&b, &c, &d); break;
    case 15: t.FNormal_Ununified(&b, &c, &d); break;
    // Here the target is passed as the last argument too, so this overlap happens on every such
    // call and not just by chance.
    case 16: t.FNormal(&b, &c, &d, &t); break;
    case 17: t.Normal(&f1, &f2, &f3, &f4); break;
    case 18: t.Normal(r1, r2, r3); break;
    case 19: t.ClacReflectionVector(b, c); break;
    case 20: t.ClacReflectionVector(b); break;
    case 21: t.FClacReflectionVector(b, c); break;
    case 22: t.FClacReflectionVector(b); break;
    case 23: t.HAngleFromNormal(b); break;
    case 24: t.NormalFromOrientation(b); t.NormalFromHAngle(c); break;
    case 25: {
      // The returned values are dropped; what counts is that none of these calls writes to t, even
      // when b is the same vector.
      const APoint3D before = t;
      t.OrientationFromNormal(b);
      t.OrientationFromNormal(b, static_cast<unsigned long>(angle.raw));
      t.RotateX(angle);
      t.RotateY(angle);
      t.RotateZ(angle);
      t.RotateXY(angle, angle, r1 > 0);
      FUZZ_CHECK(t == before, "orientation and rotations leave the vector");
      break;
    }
    case 26: {
      const APoint3D before = t;
      t.EndianSwap();
      t.EndianSwap();
      FUZZ_CHECK(t == before, "two byte swaps");
      break;
    }
    case 27: f1.Normal(r1, r2, r3); break;
    case 28: f1.NormalOne(r1, r2); break;
    case 29: f1.Normal(f2, f3, f4); break;
    case 30: f1.Normal(b, c, d); break;
    case 31: f1.Unified(); break;
    case 32: f1 *= r1; break;
    case 33: f1 -= f2; break;
    case 34: {
      // Both tests must get the same flag for their answers to be comparable. Only two true
      // answers fail; two false ones are accepted, as can happen for points on one line or with
      // NaN.
      const bool flat = r1 > 0;
      const bool ccw = f1.CCW(f2, f3, flat);
      const bool cw = f1.CW(f2, f3, flat);
      FUZZ_CHECK(!(ccw && cw), "clockwise and counter-clockwise at once");
      break;
    }
    case 35: f1.ClacRefractionVector(f2, f3, r1); break;
    case 36: f1.ClacRefractionVector(f2, r1); break;
    case 37: {
      FPoint3D out(0.0f, 0.0f, 0.0f);
      f1.HSL2RGB(out);
      // The components can be any real, including NaN and 1e30, and the packed value must still
      // leave its top byte clear.
      FUZZ_CHECK(f1.ToRGB() <= 0xFFFFFFu, "a packed colour has 24 bits");
      (void)out.ToRGB();
      break;
    }
    case 38: t = TakeVector(in); break;
    case 39: f1 = TakeReals(in); break;
    default: (void)(t == b); (void)(f1 != f2); break;
  }
}

// A rectangle operation with operands of one kind, and the identities of
// adding then taking away the same operand.
void RectArithmetic(ByteSource& in, State& s, ARect& r) {
  const int kind = in.Range(0, 3);
  Operand o[4];
  // One kind for all four, as AsKind2 and AsKind4 require.
  for (Operand& x : o) x = TakeOperand(in, kind);
  const ARect before = r;
  // A copy: the operand may be r itself.
  const ARect other = s.r[in.Range(0, 3)];
  const APoint& point = s.p[in.Range(0, 2)];
  // The inverse is checked only for adding and subtracting, which lose nothing when they wrap.
  // Multiplying and dividing lose bits, so those cases just run.
  switch (in.Range(0, 17)) {
    case 0:
      AsKind(o[0], [&](auto k) {
        r += k;
        r -= k;
        FUZZ_CHECK(SameRect(r, before), "+= then -= of one scalar");
      });
      break;
    case 1:
      AsKind2(o[0], o[1], [&](auto h, auto v) {
        r.Add(h, v);
        r.Sub(h, v);
        FUZZ_CHECK(SameRect(r, before), "Add then Sub of two scalars");
      });
      break;
    case 2:
      AsKind4(o, [&](auto l, auto t, auto rr, auto b) {
        r.Add(l, t, rr, b);
        r.Sub(l, t, rr, b);
        FUZZ_CHECK(SameRect(r, before), "Add then Sub of four scalars");
      });
      break;
    case 3: AsKind(o[0], [&](auto k) { r *= k; }); break;
    case 4: AsKind(o[0], [&](auto k) { r /= k; }); break;
    case 5: AsKind2(o[0], o[1], [&](auto h, auto v) { r.Mul(h, v); }); break;
    case 6: AsKind2(o[0], o[1], [&](auto h, auto v) { r.Div(h, v); }); break;
    case 7: AsKind4(o, [&](auto l, auto t, auto rr, auto b) { r.Mul(l, t, rr, b); }); break;
    case 8: AsKind4(o, [&](auto l, auto t, auto rr, auto b) { r.Div(l, t, rr, b); }); break;
    case 9: AsKind4(o, [&](auto l, auto t, auto rr, auto b) { r.Set(l, t, rr, b); }); break;
    case 10:
      r += point;
      r -= point;
      FUZZ_CHECK(SameRect(r, before), "+= then -= of a point");
      // This is where the copy matters: with a reference to r itself, an edge of 3 would double to
      // 6 and then become 6 - 6 = 0 instead of returning to 3.
      r += other;
      r -= other;
      FUZZ_CHECK(SameRect(r, before), "+= then -= of a rectangle");
      break;
    case 11: r *= point; r *= other; break;
    case 12: r /= point; r /= other; break;
    case 13: {
      const ARect sum = r + point;
      const ARect sum3 = r + s.a[0];
      FUZZ_CHECK(SameRect(sum - point, r) && SameRect(sum3 - s.a[0], r), "+ then - of a point");
      (void)(r + other); (void)(r - other); (void)(r + AVar::FromRaw(o[0].bits)); (void)(r - AVar::FromRaw(o[0].bits));
      (void)(r * point); (void)(r * other); (void)(r * AVar::FromRaw(o[0].bits));
      (void)(r / point); (void)(r / other); (void)(r / AVar::FromRaw(o[0].bits));
      break;
    }
    case 14: AsKind2(o[0], o[1], [&](auto w, auto h) {
        // The lambda is instantiated once for each operand kind, and if constexpr keeps the branch
        // for the other kinds from being compiled for this one.
        if constexpr (std::is_same_v<decltype(w), AVar>) {
          AVar hh = h;
          (void)r.SetSize(w, hh);
          (void)r.SetSize(w);
        } else {
          (void)r.SetSize(w, h);
          (void)r.SetSize(w);
        }
      });
      break;
    case 15: (void)r.SetSize(other); (void)r.SetSize(point); break;
    case 16: r.Set(other); break;
    default: {
      const IRect whole{o[0].bits, o[1].bits, o[2].bits, o[3].bits};
      r = whole;
      const IRect back = r;
      // A 16.16 edge holds whole numbers from -32768 to 32767 only, so larger ones are let through
      // unchecked: 100 must come back as 100, while 40000 does not fit. Only the left edge is
      // compared.
      FUZZ_CHECK(whole.left < -32768 || whole.left > 32767 || back.left == whole.left,
                 "a whole number through a rectangle");
      break;
    }
  }
}

void RectStep(ByteSource& in, State& s) {
  ARect& r = s.r[in.Range(0, 3)];
  // A reference, unlike the copy in RectArithmetic, so the operations below also run with r as its
  // own operand.
  const ARect& other = s.r[in.Range(0, 3)];
  APoint& point = s.p[in.Range(0, 2)];
  // Zero and negative values are included on purpose of range: the grid and alignment calls below
  // must accept them.
  const int n = in.Range(-40, 40);
  switch (in.Range(0, 24)) {
    case 0: RectArithmetic(in, s, r); break;
    case 1: r = TakeRect(in); break;
    case 2: r = point; break;
    case 3: { const IRect i = r; const APoint size = r; const IPoint whole = r; (void)i; (void)size; (void)whole; break; }
    case 4: (void)r.Width(); (void)r.Height(); (void)r.Area(); (void)r.Size(); break;
    case 5: r.MoveTopLeftTo(point.x, point.y); r.MoveTopLeftTo(point); break;
    case 6: r.MoveCenterTo(point.x, point.y); r.MoveCenterTo(point); break;
    case 7: r.Pin(other); break;
    case 8: r.Floor(); break;
    case 9: r.AlignToGrid(n); break;
    case 10: r &= point; break;
    case 11: r &= other; break;
    case 12: r.Union(point); r.Union(point.x, point.y); r.Union(s.a[0]); break;
    case 13: r.Union(other); break;
    case 14: (void)r.Join(other); break;
    // The upper bound is the length of s.p, since a larger count would read past the array; -1 and
    // 0 try a union of no points. The next case does the same with the four vectors.
    case 15: r.PointsUnion(s.p, in.Range(-1, 3)); break;
    case 16: r.PointsUnion(s.a, in.Range(-1, 4)); break;
    case 17: r.PointsUnion(&s.a[0], &s.a[1], &s.a[2], &s.a[3]); break;
    case 18: (void)r.PointsUnion_DEBUG(&s.a[0], &s.a[1], &s.a[2], &s.a[3], &other); break;
    case 19: (void)r.PointsUnion(&s.a[0], &s.a[1], &s.a[2], &s.a[3], &other); (void)r.PointsUnion(&s.a[1], &s.a[2], &s.a[3], &other); break;
    case 20: {
      // Cutting one rectangle out of another leaves at most four pieces, one for each side, so
      // four entries are enough for out.
      ARect out[4];
      const int count = r.RemoveRect(other, s.r[0], out);
      FUZZ_CHECK(count >= 0 && count <= 4, "RemoveRect gives 0 to 4 pieces");
      break;
    }
    case 21: r.Align(other, static_cast<unsigned long>(in.U8()), n); break;
    case 22: r.AlignOutside(other, static_cast<unsigned long>(in.U8()), n); break;
    case 23: (void)r.ResizeToFit(point, in.Bool()); break;
    default: {
      // ClipRects works on copies, so the pool entries stay as they were, and MapRect then takes
      // src and dst as the clipping left them. As src is a copy, it also stays fixed while r is
      // being mapped.
      ARect src = r;
      ARect dst = s.r[(in.Range(0, 3))];
      ClipRects(src, other, dst, s.r[in.Range(0, 3)]);
      r.MapRect(src, other, dst);
      break;
    }
  }
}

void BufferStep(ByteSource& in) {
  const std::string bytes(in.Take(in.Range(0, 40)));
  std::string swapped = bytes;
  const int count = in.Range(-4, 44);
  // Brings the count into the range from 0 to the buffer's size, as the swaps work in place: with
  // 10 bytes, a count of 44 becomes 10 and one of -4 becomes 0. Counts that are no multiple of
  // four remain possible, and two swaps must restore the bytes for them too.
  const int used = count < 0 ? 0 : std::min<int>(count, static_cast<int>(swapped.size()));
  if (in.Bool()) {
    AVar_EndianSwapBuffer(swapped.data(), used);
    AVar_EndianSwapBuffer(swapped.data(), used);
  } else {
    APoint3D_EndianSwapBuffer(swapped.data(), used);
    APoint3D_EndianSwapBuffer(swapped.data(), used);
  }
  FUZZ_CHECK(swapped == bytes, "two byte swaps of a buffer");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteSource in(std::string_view(reinterpret_cast<const char*>(data), size));
  State s;
  // Each pool entry is filled before the first step, in this fixed order. Changing the order or
  // the number of draws would give saved inputs a different meaning.
  for (AVar& v : s.v) v = TakeVar(in);
  for (APoint& p : s.p) p = TakePoint(in);
  for (APoint3D& a : s.a) a = TakeVector(in);
  for (FPoint3D& f : s.f) f = TakeReals(in);
  for (ARect& r : s.r) r = TakeRect(in);
  // The cap bounds the time a long input can take; a shorter one ends when its bytes run out.
  for (int steps = 0; steps < 64 && !in.empty(); ++steps) {
    switch (in.Range(0, 4)) {
      case 0: VarStep(in, s); break;
      case 1: PointStep(in, s); break;
      case 2: VectorStep(in, s); break;
      case 3: RectStep(in, s); break;
      default: BufferStep(in); break;
    }
  }
  return 0;
}
