// ARect set operations: intersection, union with points and rectangles,
// joining, bounding boxes and subtraction.
#include "geometry/Rect.h"

#include "system/Hooks.h"

namespace {

bool IsEmpty(ARect const& r) { return r.right <= r.left || r.bottom <= r.top; }

AVar Min(AVar a, AVar b) { return b < a ? b : a; }
AVar Max(AVar a, AVar b) { return b > a ? b : a; }

// Adds (x, y) by the rule of Union with a point.
void UnionPoint(ARect& r, AVar x, AVar y) {
  // Only the exact all-zero state counts as unset. Other zero-size rectangles are extended: (5, 5,
  // 5, 5) with the point (8, 3) becomes (5, 3, 8, 5). Adding (0, 0) to an all-zero rectangle
  // leaves it all zero, so the next point replaces it.
  if (r.left.raw == 0 && r.top.raw == 0 && r.right.raw == 0 && r.bottom.raw == 0) {
    r.Set(x, y, x, y);
    return;
  }
  // While left <= right a point can lie beyond one side at most, so one edge per axis is enough.
  if (x < r.left) {
    r.left = x;
  } else if (x > r.right) {
    r.right = x;
  }
  if (y < r.top) {
    r.top = y;
  } else if (y > r.bottom) {
    r.bottom = y;
  }
}

// Bounding box of count points whose x and y the accessor gives; a count
// below 1 leaves r unchanged.
template <class P>
void BoundPoints(ARect& r, P const* points, int count) {
  if (count < 1) return;
  // The first point seeds both minimum and maximum, so r's old value plays no part and the origin
  // is an ordinary point here: (0, 0) and (5, 5) give (0, 0, 5, 5), where two calls of UnionPoint
  // on an all-zero rectangle give (5, 5, 5, 5).
  ARect box;
  box.Set(points[0].x, points[0].y, points[0].x, points[0].y);
  for (int i = 1; i < count; ++i) {
    box.left = Min(box.left, points[i].x);
    box.right = Max(box.right, points[i].x);
    box.top = Min(box.top, points[i].y);
    box.bottom = Max(box.bottom, points[i].y);
  }
  r = box;
}

bool SameFields(ARect const& a, ARect const& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

ARect& ARect::operator&=(APoint const& p) {
  const AVar zero = AVar::FromRaw(0);
  const AVar px = p.x, py = p.y;
  left = Max(left, zero);
  top = Max(top, zero);
  right = Min(right, px);
  bottom = Min(bottom, py);
  return *this;
}

ARect& ARect::operator&=(ARect const& r) {
  const ARect o = r;
  if (left > right || top > bottom) Sys_BreakToDebugger();
  if (o.left > o.right || o.top > o.bottom) Sys_BreakToDebugger();
  left = Max(left, o.left);
  top = Max(top, o.top);
  right = Min(right, o.right);
  bottom = Min(bottom, o.bottom);
  // Disjoint inputs arrive here inverted. Spans 20..30 and o's 0..10 give left 20 and right 10,
  // and both become 0, o's left. Each axis collapses separately, so the other may keep its length.
  if (right < left) left = right = o.left;
  if (bottom < top) top = bottom = o.top;
  return *this;
}

void ARect::Union(APoint const& p) { UnionPoint(*this, p.x, p.y); }

void ARect::Union(AVar x, AVar y) { UnionPoint(*this, x, y); }

void ARect::Union(APoint3D const& p) { UnionPoint(*this, p.x, p.y); }

void ARect::Union(ARect const& r) {
  if (IsEmpty(r)) return;
  // Replacing instead of merging keeps the position of an empty rectangle, often the origin, from
  // stretching the box.
  if (IsEmpty(*this)) {
    *this = r;
    return;
  }
  const ARect o = r;
  left = Min(left, o.left);
  top = Min(top, o.top);
  right = Max(right, o.right);
  bottom = Max(bottom, o.bottom);
}

bool ARect::Join(ARect const& r) {
  const ARect o = r;
  // Rectangles side by side need the same vertical span: (0, 0, 10, 5) and (10, 0, 15, 5) merge
  // into (0, 0, 15, 5). Overlaps and gaps fail the exact edge tests and leave this rectangle
  // unchanged.
  if (top == o.top && bottom == o.bottom) {
    if (left == o.right) {
      left = o.left;
      return true;
    }
    if (right == o.left) {
      right = o.right;
      return true;
    }
    return false;
  }
  if (left == o.left && right == o.right) {
    if (top == o.bottom) {
      top = o.top;
      return true;
    }
    if (bottom == o.top) {
      bottom = o.bottom;
      return true;
    }
  }
  return false;
}

void ARect::PointsUnion(APoint const* points, int count) { BoundPoints(*this, points, count); }

void ARect::PointsUnion(APoint3D const* points, int count) { BoundPoints(*this, points, count); }

void ARect::PointsUnion(APoint3D const* p1, APoint3D const* p2, APoint3D const* p3, APoint3D const* p4) {
  const APoint3D pts[4] = {*p1, *p2, *p3, *p4};
  BoundPoints(*this, pts, 4);
}

bool ARect::PointsUnion_DEBUG(APoint3D const* p1, APoint3D const* p2, APoint3D const* p3, APoint3D const* p4,
                              ARect const* clip) {
  const ARect c = *clip;
  // Each edge is tested against the opposite side of the clip as soon as it is known, so a
  // rejection here has written left alone.
  left = Min(Min(p1->x, p2->x), Min(p3->x, p4->x));
  if (left >= c.right) return false;
  right = Max(Max(p1->x, p2->x), Max(p3->x, p4->x));
  if (right <= c.left) return false;
  top = Min(Min(p1->y, p2->y), Min(p3->y, p4->y));
  if (top >= c.bottom) return false;
  bottom = Max(Max(p1->y, p2->y), Max(p3->y, p4->y));
  if (bottom <= c.top) return false;
  left = Max(left, c.left);
  top = Max(top, c.top);
  right = Min(right, c.right);
  bottom = Min(bottom, c.bottom);
  return left < right && top < bottom;
}

bool ARect::PointsUnion(APoint3D const* p1, APoint3D const* p2, APoint3D const* p3, APoint3D const* p4,
                        ARect const* clip) {
  ARect plain;
  plain.PointsUnion(p1, p2, p3, p4);
  // This must precede the call below, which overwrites this rectangle, in case clip points to it.
  plain &= *clip;
  const bool found = PointsUnion_DEBUG(p1, p2, p3, p4, clip);
  // After false this rectangle holds unfinished edges, so only the emptiness of the plain result
  // can be compared.
  if (found ? !SameFields(plain, *this) : !IsEmpty(plain)) Sys_BreakToDebugger();
  return found;
}

bool ARect::PointsUnion(APoint3D const* p1, APoint3D const* p2, APoint3D const* p3, ARect const* clip) {
  return PointsUnion(p1, p1, p2, p3, clip);
}

int ARect::RemoveRect(ARect const& cut, ARect const& src, ARect* out) {
  // Both inputs are copied before out is written, so out may overlap either of them.
  const ARect c = cut;
  ARect w = src;
  // An empty cut removes nothing, wherever it lies.
  if (IsEmpty(c) || c.right <= w.left || c.left >= w.right || c.bottom <= w.top || c.top >= w.bottom) {
    out[0] = w;
    return 1;
  }
  // Each strip is removed from w before the next is cut, which keeps the pieces disjoint. Source
  // (0, 0, 10, 10) and cut (3, 3, 6, 6) give (0, 6, 10, 10), (0, 0, 10, 3), (6, 3, 10, 6) and (0,
  // 3, 3, 6).
  int k = 0;
  if (c.bottom < w.bottom) {
    out[k++].Set(w.left, c.bottom, w.right, w.bottom);
    w.bottom = c.bottom;
  }
  if (c.top > w.top) {
    out[k++].Set(w.left, w.top, w.right, c.top);
    w.top = c.top;
  }
  if (c.right < w.right) {
    out[k++].Set(c.right, w.top, w.right, w.bottom);
    w.right = c.right;
  }
  if (c.left > w.left) {
    out[k++].Set(w.left, w.top, c.left, w.bottom);
    w.left = c.left;
  }
  // What remains of w is the overlap with the cut, so it must lie inside c.
  if (w.left < c.left || w.top < c.top || w.right > c.right || w.bottom > c.bottom) Sys_BreakToDebugger();
  return k;
}
