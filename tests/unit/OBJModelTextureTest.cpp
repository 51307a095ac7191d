#include "obj/OBJModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

using namespace WavefrontOBJ;

namespace {

struct GridPoint {
  std::int64_t x;
  std::int64_t y;
};

// Texture coordinates on a grid of 1/1024. With every coordinate of the
// polygon in [0, 1] and of the segments in [-0.5, 1.5], the clip's float
// products and differences are then exact and only its division and the
// final interpolation round: any larger disagreement with the exact
// reference below is a fault of the logic, not of the precision.
constexpr double kGrid = 1024.0;

float ToTexture(std::int64_t g) { return static_cast<float>(g / kGrid); }

// A model whose texture coordinates are the polygon's corners, in order,
// and one face over them (position indices are irrelevant here).
struct TextureFace {
  OBJModel model{true};
  OBJFace face;

  explicit TextureFace(const std::vector<OBJVector>& uvs) {
    for (std::uint32_t i = 0; i < uvs.size(); ++i) {
      EXPECT_TRUE(model._textureCoords->push_back(uvs[i]));
      EXPECT_TRUE(face.addVertex(i, i, 0, true, false));
    }
  }
};

std::vector<OBJVector> ToTextures(const std::vector<GridPoint>& polygon) {
  std::vector<OBJVector> uvs;
  for (const GridPoint& p : polygon) uvs.emplace_back(ToTexture(p.x), ToTexture(p.y), 0.0f);
  return uvs;
}

std::int64_t Cross(const GridPoint& o, const GridPoint& a, const GridPoint& b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Strictly convex hull, counter-clockwise (no three corners on a line).
std::vector<GridPoint> ConvexHull(std::vector<GridPoint> points) {
  std::sort(points.begin(), points.end(),
            [](const GridPoint& a, const GridPoint& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  points.erase(std::unique(points.begin(), points.end(),
                           [](const GridPoint& a, const GridPoint& b) { return a.x == b.x && a.y == b.y; }),
               points.end());
  if (points.size() < 3) return {};
  std::vector<GridPoint> hull(2 * points.size());
  std::size_t k = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    while (k >= 2 && Cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
    hull[k++] = points[i];
  }
  for (std::size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
    while (k >= lower && Cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
    hull[k++] = points[i];
  }
  hull.resize(k - 1);
  return hull;
}

// A random strictly convex polygon inside [0, 1]^2 (on the grid) of 3 to
// about 40 corners, counter-clockwise, starting at a random corner.
std::vector<GridPoint> RandomConvexPolygon(std::mt19937& rng) {
  std::uniform_int_distribution<int> count(3, 48);
  std::uniform_int_distribution<int> coord(0, 1024);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (;;) {
    std::vector<GridPoint> points;
    const int n = count(rng);
    const bool onCircle = (rng() & 1) != 0;
    const double cx = 300 + 424 * unit(rng), cy = 300 + 424 * unit(rng), r = 20 + 280 * unit(rng);
    for (int i = 0; i < n; ++i) {
      if (onCircle) {
        const double angle = 6.283185307179586 * unit(rng);
        points.push_back({std::llround(cx + r * std::cos(angle)), std::llround(cy + r * std::sin(angle))});
      } else {
        points.push_back({coord(rng), coord(rng)});
      }
    }
    std::vector<GridPoint> hull = ConvexHull(points);
    if (hull.size() < 3) continue;
    std::rotate(hull.begin(), hull.begin() + std::uniform_int_distribution<std::size_t>(0, hull.size() - 1)(rng),
                hull.end());
    return hull;
  }
}

// Exact: inside a counter-clockwise convex polygon means strictly left of
// every edge.
bool ExactInside(const std::vector<GridPoint>& ccw, const GridPoint& q) {
  for (std::size_t i = 0, j = ccw.size() - 1; i < ccw.size(); j = i++) {
    if (Cross(ccw[j], ccw[i], q) <= 0) return false;
  }
  return true;
}

// Distance from q to the nearest edge line, in texture units.
double EdgeDistance(const std::vector<GridPoint>& polygon, const GridPoint& q) {
  double nearest = 1e9;
  for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
    const double ex = double(polygon[i].x - polygon[j].x), ey = double(polygon[i].y - polygon[j].y);
    nearest = std::min(nearest, std::fabs(double(Cross(polygon[j], polygon[i], q))) / std::hypot(ex, ey));
  }
  return nearest / kGrid;
}

// p / q with q > 0.
struct Rational {
  std::int64_t p;
  std::int64_t q;
  bool operator<(const Rational& o) const { return p * o.q < o.p * q; }
  double value() const { return double(p) / double(q); }
};

// The exact part [low, high] of the segment a + t (b - a), t in [0, 1],
// inside a counter-clockwise convex polygon; empty when high < low or when
// the segment is parallel to an edge and outside it (outsideEdge).
// borderline is set when the segment runs along an edge line.
struct ExactClip {
  Rational low{0, 1};
  Rational high{1, 1};
  bool outsideEdge = false;
  bool borderline = false;
  bool empty() const { return outsideEdge || high < low; }
  // The answer does not hang on a rounding of t.
  bool clear() const { return outsideEdge || std::fabs(high.value() - low.value()) >= 1e-5; }
};

ExactClip ExactClipSegment(const std::vector<GridPoint>& ccw, const GridPoint& a, const GridPoint& b) {
  ExactClip clip;
  const std::int64_t dx = b.x - a.x, dy = b.y - a.y;
  for (std::size_t i = 0, j = ccw.size() - 1; i < ccw.size(); j = i++) {
    const std::int64_t ex = ccw[i].x - ccw[j].x, ey = ccw[i].y - ccw[j].y;
    // Left of the edge at t: n + t * s >= 0.
    const std::int64_t n = ex * (a.y - ccw[j].y) - ey * (a.x - ccw[j].x);
    const std::int64_t s = ex * dy - ey * dx;
    if (s == 0) {
      if (n < 0) clip.outsideEdge = true;
      if (n == 0) clip.borderline = true;
    } else if (s > 0) {
      const Rational t{-n, s};
      if (clip.low < t) clip.low = t;
    } else {
      const Rational t{n, -s};
      if (t < clip.high) clip.high = t;
    }
  }
  return clip;
}

std::vector<GridPoint> Reversed(std::vector<GridPoint> polygon) {
  std::reverse(polygon.begin(), polygon.end());
  return polygon;
}

std::uint32_t Bits(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

void ExpectSameBits(const OBJVector& got, const OBJVector& want) {
  EXPECT_EQ(Bits(got.x), Bits(want.x));
  EXPECT_EQ(Bits(got.y), Bits(want.y));
  EXPECT_EQ(Bits(got.z), Bits(want.z));
  EXPECT_EQ(Bits(got.w), Bits(want.w));
}

const std::vector<OBJVector> kUnitSquareCCW = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
const std::vector<OBJVector> kUnitSquareCW = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}};

TEST(OBJModelTexture, UnitSquareOfEitherWinding) {
  for (const auto* square : {&kUnitSquareCCW, &kUnitSquareCW}) {
    TextureFace t(*square);
    EXPECT_TRUE(t.model.insideTexture(t.face, 0.5, 0.5));
    EXPECT_FALSE(t.model.insideTexture(t.face, 1.5, 0.5));

    OBJVector a(-1, 0.5f, 2), b(2, 0.5f, 5), start, end;
    ASSERT_TRUE(t.model.intersectTexture(a, b, t.face, start, end));
    ExpectSameBits(start, OBJVector(0, 0.5f, 3));
    ExpectSameBits(end, OBJVector(1, 0.5f, 4));

    // Wholly inside: the segment itself. A clockwise square used to reject it.
    OBJVector c(0.25f, 0.5f, 0, 7), d(0.75f, 0.25f, 1, 7);
    ASSERT_TRUE(t.model.intersectTexture(c, d, t.face, start, end));
    ExpectSameBits(start, OBJVector(0.25f, 0.5f, 0));
    ExpectSameBits(end, OBJVector(0.75f, 0.25f, 1));

    // Above the square: false, outputs untouched.
    OBJVector e(-1, 2, 0), f(2, 2, 0), keepStart(9, 9, 9, 9), keepEnd(8, 8, 8, 8);
    start = keepStart;
    end = keepEnd;
    EXPECT_FALSE(t.model.intersectTexture(e, f, t.face, start, end));
    ExpectSameBits(start, keepStart);
    ExpectSameBits(end, keepEnd);
  }
}

TEST(OBJModelTexture, OutputsMayBeTheInputs) {
  TextureFace t(kUnitSquareCW);
  const OBJVector a(-1, 0.5f, 2), b(2, 0.5f, 5);
  const OBJVector wantStart(0, 0.5f, 3), wantEnd(1, 0.5f, 4);
  {
    OBJVector pa = a, pb = b, end;
    ASSERT_TRUE(t.model.intersectTexture(pa, pb, t.face, pa, end));
    ExpectSameBits(pa, wantStart);
    ExpectSameBits(end, wantEnd);
  }
  {
    OBJVector pa = a, pb = b;
    ASSERT_TRUE(t.model.intersectTexture(pa, pb, t.face, pb, pa));
    ExpectSameBits(pb, wantStart);
    ExpectSameBits(pa, wantEnd);
  }
  {
    OBJVector pa = a, pb = b;
    ASSERT_TRUE(t.model.intersectTexture(pa, pb, t.face, pa, pb));
    ExpectSameBits(pa, wantStart);
    ExpectSameBits(pb, wantEnd);
  }
}

// Faces whose texture polygon cannot be read: both tests say false and the
// outputs keep their values, for a segment and for a point alike.
TEST(OBJModelTexture, UnreadableFacesGiveFalseAndLeaveTheOutputs) {
  struct Case {
    const char* what;
    void (*spoil)(TextureFace&);
  };
  const Case cases[] = {
      {"readable (control)", [](TextureFace&) {}},
      {"no texture indices", [](TextureFace& t) { t.face._hasTexture = false; }},
      {"index past the texture coordinates", [](TextureFace& t) { t.face._textureIndices[2] = 4; }},
      {"index far past them", [](TextureFace& t) { t.face._textureIndices[0] = 0xFFFFFFFFu; }},
      {"model without vt lines",
       [](TextureFace& t) { t.model._textureCoords = std::make_unique<OBJVectorArray>(8000); }},
      {"two corners", [](TextureFace& t) { t.face._vertexCount = 2; }},
      {"no corners", [](TextureFace& t) { t.face._vertexCount = 0; }},
      {"89 corners", [](TextureFace& t) { t.face._vertexCount = 89; }},
      {"corner count wrapped", [](TextureFace& t) { t.face._vertexCount = 0xFFFFFFFFu; }},
  };
  const OBJVector keepStart(9, 9, 9, 9), keepEnd(8, 8, 8, 8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextureFace t(kUnitSquareCCW);
    c.spoil(t);
    const bool readable = c.spoil == cases[0].spoil;
    EXPECT_EQ(t.model.insideTexture(t.face, 0.5, 0.5), readable);

    OBJVector a(0.25f, 0.5f, 0), b(0.75f, 0.5f, 0), start = keepStart, end = keepEnd;
    EXPECT_EQ(t.model.intersectTexture(a, b, t.face, start, end), readable);
    if (!readable) {
      ExpectSameBits(start, keepStart);
      ExpectSameBits(end, keepEnd);
    }
    start = keepStart;
    end = keepEnd;
    EXPECT_EQ(t.model.intersectTexture(a, a, t.face, start, end), readable);
    if (!readable) {
      ExpectSameBits(start, keepStart);
      ExpectSameBits(end, keepEnd);
    }
  }
}

TEST(OBJModelTexture, RandomPointsAgainstExactReference) {
  std::mt19937 rng(20240610);
  std::uniform_int_distribution<int> coord(-256, 1280);
  int inside = 0, outside = 0;
  for (int polygonIndex = 0; polygonIndex < 200; ++polygonIndex) {
    const std::vector<GridPoint> ccw = RandomConvexPolygon(rng);
    for (const std::vector<GridPoint>& polygon : {ccw, Reversed(ccw)}) {
      TextureFace t(ToTextures(polygon));
      for (int k = 0; k < 40; ++k) {
        const GridPoint q{coord(rng), coord(rng)};
        const double u = q.x / kGrid, v = q.y / kGrid;
        OBJVector p(float(u), float(v), 0.5f), start, end;
        // The point case of the clip agrees with the point test everywhere,
        // on edges and corners as well.
        const bool in = t.model.insideTexture(t.face, u, v);
        EXPECT_EQ(t.model.intersectTexture(p, p, t.face, start, end), in);
        ExpectSameBits(start, p);
        ExpectSameBits(end, p);
        if (EdgeDistance(polygon, q) < 1e-3) continue;
        const bool want = ExactInside(ccw, q);
        ASSERT_EQ(in, want) << "polygon " << polygonIndex << " point (" << u << ", " << v << ")";
        (want ? inside : outside)++;
      }
    }
  }
  // Both answers were exercised in quantity.
  EXPECT_GT(inside, 2000);
  EXPECT_GT(outside, 2000);
}

TEST(OBJModelTexture, RandomSegmentsAgainstExactReference) {
  std::mt19937 rng(77031);
  std::uniform_int_distribution<int> coord(-512, 1536);
  int accepted = 0, rejected = 0;
  for (int polygonIndex = 0; polygonIndex < 200; ++polygonIndex) {
    const std::vector<GridPoint> ccw = RandomConvexPolygon(rng);
    for (const std::vector<GridPoint>& polygon : {ccw, Reversed(ccw)}) {
      TextureFace t(ToTextures(polygon));
      for (int k = 0; k < 40; ++k) {
        GridPoint ga{coord(rng), coord(rng)}, gb{coord(rng), coord(rng)};
        if (k % 8 == 0) gb.x = ga.x;  // vertical and horizontal segments, parallel to some edges
        if (k % 8 == 1) gb.y = ga.y;
        if (ga.x == gb.x && ga.y == gb.y) continue;
        const ExactClip want = ExactClipSegment(ccw, ga, gb);
        if (want.borderline || !want.clear()) continue;

        OBJVector a(ToTexture(ga.x), ToTexture(ga.y), 3.0f), b(ToTexture(gb.x), ToTexture(gb.y), -1.0f);
        const OBJVector keep(9, 9, 9, 9);
        OBJVector start = keep, end = keep;
        const bool got = t.model.intersectTexture(a, b, t.face, start, end);
        ASSERT_EQ(got, !want.empty()) << "polygon " << polygonIndex << " segment " << k;
        if (!got) {
          ExpectSameBits(start, keep);
          ExpectSameBits(end, keep);
          ++rejected;
          continue;
        }
        ++accepted;
        const double low = want.low.value(), high = want.high.value();
        EXPECT_NEAR(start.x, a.x + low * (b.x - a.x), 2e-6);
        EXPECT_NEAR(start.y, a.y + low * (b.y - a.y), 2e-6);
        EXPECT_NEAR(start.z, 3.0 - 4.0 * low, 4e-6);
        EXPECT_NEAR(end.x, a.x + high * (b.x - a.x), 2e-6);
        EXPECT_NEAR(end.y, a.y + high * (b.y - a.y), 2e-6);
        EXPECT_NEAR(end.z, 3.0 - 4.0 * high, 4e-6);
        EXPECT_EQ(start.w, 1.0f);
        EXPECT_EQ(end.w, 1.0f);
      }
    }
  }
  EXPECT_GT(accepted, 2000);
  EXPECT_GT(rejected, 2000);
}

// The counter-clockwise clip as it always was, transcribed plainly: the
// winding check must not change a single bit of its results.
bool PlainCounterClockwiseClip(const std::vector<OBJVector>& p, const OBJVector& a, const OBJVector& b,
                               OBJVector& start, OBJVector& end) {
  const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
  float tLow = 0.0f, tHigh = 1.0f;
  for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
    const float ex = p[i].x - p[j].x, ey = p[i].y - p[j].y;
    const float num = (a.y - p[j].y) * ex - (a.x - p[j].x) * ey;
    const float den = ey * dx - dy * ex;
    if (std::fabs(den) < 1e-30f) {
      if (num < 0.0f) return false;
    } else {
      const float t = num / den;
      if (den < 0.0f) {
        if (t > tLow) {
          if (t > tHigh) return false;
          tLow = t;
        }
      } else if (t < tHigh) {
        if (t < tLow) return false;
        tHigh = t;
      }
    }
  }
  start = OBJVector(a.x + tLow * dx, a.y + tLow * dy, a.z + tLow * dz, 1.0f);
  end = OBJVector(a.x + tHigh * dx, a.y + tHigh * dy, a.z + tHigh * dz, 1.0f);
  return true;
}

TEST(OBJModelTexture, CounterClockwiseClipKeepsItsBits) {
  std::mt19937 rng(5150);
  std::uniform_real_distribution<float> coord(-0.5f, 1.5f);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int polygonIndex = 0; polygonIndex < 200; ++polygonIndex) {
    // Off-grid corners: a regular polygon, squashed and turned, CCW.
    const int n = 3 + polygonIndex % 30;
    const float turn = unit(rng), squash = 0.2f + unit(rng);
    std::vector<OBJVector> uvs;
    for (int i = 0; i < n; ++i) {
      const float angle = 6.2831853f * (turn + float(i) / float(n));
      uvs.emplace_back(0.5f + 0.4f * std::cos(angle), 0.5f + 0.4f * squash * std::sin(angle), 0.0f);
    }
    TextureFace t(uvs);
    for (int k = 0; k < 40; ++k) {
      OBJVector a(coord(rng), coord(rng), coord(rng)), b(coord(rng), coord(rng), coord(rng));
      OBJVector start, end, wantStart, wantEnd;
      const bool want = PlainCounterClockwiseClip(uvs, a, b, wantStart, wantEnd);
      ASSERT_EQ(t.model.intersectTexture(a, b, t.face, start, end), want);
      if (!want) continue;
      ExpectSameBits(start, wantStart);
      ExpectSameBits(end, wantEnd);
    }
  }
}

}  // namespace
