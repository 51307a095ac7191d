// ARect layout: alignment by flags, fitting into a box, mapping between
// frames, and the paired clipping of a source and a destination rectangle.
#include "geometry/Rect.h"

#include "system/Hooks.h"

using namespace FixedMath;

namespace {

// The raw value with its 16 fraction bits cleared.
AVar WholePart(AVar v) { return AVar(v.ToInt()); }

// Half of (refSize - size) on the raw values, arithmetic shift.
AVar HalfSlack(AVar refSize, AVar size) { return AVar::FromRaw(Sar((refSize - size).raw, 1)); }

// The centring shared by Align and AlignOutside when kAlignCenter is set and
// an edge flag names the other axis: the rectangle moves by a whole number of
// units, keeping its fraction. Returns false when no edge flag is set.
bool CentreOneAxis(ARect& r, ARect const& ref, unsigned long flags) {
  if (flags & (kAlignTop | kAlignBottom)) {
    const AVar d = WholePart((ref.left - r.left) + HalfSlack(ref.right - ref.left, r.right - r.left));
    r.left += d;
    r.right += d;
    return true;
  }
  if (flags & (kAlignRight | kAlignLeft)) {
    const AVar d = WholePart((ref.top - r.top) + HalfSlack(ref.bottom - ref.top, r.bottom - r.top));
    r.top += d;
    r.bottom += d;
    return true;
  }
  return false;
}

}  // namespace

void ARect::Align(ARect const& reference, unsigned long flags, int margin) {
  const ARect ref = reference;
  const AVar w = right - left, h = bottom - top;
  const AVar m(margin);
  if (flags & kAlignCenter) {
    if (!CentreOneAxis(*this, ref, flags)) {
      // Both axes: the new position itself drops its fraction.
      left = WholePart(ref.left + HalfSlack(ref.right - ref.left, w));
      right = left + w;
      top = WholePart(ref.top + HalfSlack(ref.bottom - ref.top, h));
      bottom = top + h;
      return;
    }
  }
  if (flags & kAlignTop) {
    bottom = ref.top + h;
    top = ref.top + m;
  } else if (flags & kAlignBottom) {
    top = ref.bottom - h;
    bottom = ref.bottom - m;
  }
  if (flags & kAlignRight) {
    left = ref.right - w;
    right = ref.right - m;
  } else if (flags & kAlignLeft) {
    right = ref.left + w;
    left = ref.left + m;
  }
}

void ARect::AlignOutside(ARect const& reference, unsigned long flags, int margin) {
  const ARect ref = reference;
  const AVar w = right - left, h = bottom - top;
  const AVar m(margin);
  if (flags & kAlignCenter) {
    if (!CentreOneAxis(*this, ref, flags)) {
      // Outside a rectangle there is no centre on both axes.
      Sys_BreakToDebugger();
      return;
    }
  }
  if (flags & kAlignTop) {
    top = ref.top - h - m;
    bottom = ref.top - m;
  } else if (flags & kAlignBottom) {
    top = ref.bottom + m;
    bottom = ref.bottom + h + m;
  }
  if (flags & kAlignRight) {
    left = ref.right + m;
    right = ref.right + w + m;
  } else if (flags & kAlignLeft) {
    left = ref.left - w - m;
    right = ref.left - m;
  }
}

AVar ARect::ResizeToFit(APoint const& box, bool floor) {
  const std::int32_t width = Width(), height = Height();
  if (box.x.raw == 0 || box.y.raw == 0) Sys_BreakToDebugger();
  if (width <= 0 || height <= 0) {
    // Nothing to scale by: an empty or inverted rectangle stays as it is.
    Sys_BreakToDebugger();
    return AVar(1);
  }
  const AVar sx = (box.x - 2) / width;
  const AVar sy = (box.y - 2) / height;
  const AVar s = sx < sy ? sx : sy;
  left *= s;
  right *= s;
  bottom *= s;
  top *= s;
  if (floor) Floor();
  return s;
}

void ARect::MapRect(ARect const& rect, ARect const& fromFrame, ARect const& toFrame) {
  const ARect r = rect, from = fromFrame, to = toFrame;
  if (from.right <= from.left || from.bottom <= from.top) {
    Sys_BreakToDebugger();
    Set(0L, 0L, 0L, 0L);
    return;
  }
  const AVar fromW = from.right - from.left, fromH = from.bottom - from.top;
  const AVar toW = to.right - to.left, toH = to.bottom - to.top;
  if (toW == fromW && toH == fromH) {
    left = r.left - from.left + to.left;
    top = r.top - from.top + to.top;
    right = r.right - from.right + to.right;
    bottom = r.bottom - from.bottom + to.bottom;
    return;
  }
  const AVar sx = toW / fromW, sy = toH / fromH;
  left = to.left + (r.left - from.left) * sx;
  right = to.right + (r.right - from.right) * sx;
  top = to.top + (r.top - from.top) * sy;
  bottom = to.bottom + (r.bottom - from.bottom) * sy;
}

namespace {

// Moves one edge of both rectangles by d.
void MoveEdge(AVar ARect::*edge, ARect& a, ARect& b, AVar d) {
  a.*edge += d;
  b.*edge += d;
}

// Clips r against bounds, moving the same edges of r and other with it.
void ClipAgainst(ARect& r, ARect& other, ARect const& bounds) {
  AVar d = bounds.left - r.left;
  if (d.raw > 0) MoveEdge(&ARect::left, r, other, d);
  d = bounds.right - r.right;
  if (d.raw < 0) MoveEdge(&ARect::right, r, other, d);
  d = bounds.top - r.top;
  if (d.raw > 0) MoveEdge(&ARect::top, r, other, d);
  d = bounds.bottom - r.bottom;
  if (d.raw < 0) MoveEdge(&ARect::bottom, r, other, d);
}

void CollapseInverted(ARect& r) {
  if (r.left > r.right) r.right = r.left;
  if (r.top > r.bottom) r.bottom = r.top;
}

}  // namespace

void ClipRects(ARect& src, ARect const& srcBounds, ARect& dst, ARect const& dstBounds) {
  const ARect sb = srcBounds, db = dstBounds;
  // Rectangles of different sizes are a caller's fault; clipping them all the
  // same keeps each inside its bounds.
  if (src.right - src.left != dst.right - dst.left || src.bottom - src.top != dst.bottom - dst.top) {
    Sys_BreakToDebugger();
  }
  ClipAgainst(src, dst, sb);
  ClipAgainst(dst, src, db);
  CollapseInverted(src);
  CollapseInverted(dst);
  if (src.Width() != dst.Width() || src.Height() != dst.Height()) Sys_BreakToDebugger();
}
