// Point and segment tests against a face's polygon in texture space.
#include <cmath>

#include "obj/OBJModel.h"

namespace WavefrontOBJ {

namespace {

struct TexturePoint {
  float u;
  float v;
};

// Copies the (u, v) of every corner of the face into corners. False when the
// face has no texture indices, fewer than 3 or more than 88 corners, or an
// index past the stored texture coordinates: nothing outside the model is read.
bool GatherTextureCorners(const OBJVectorArray& coords, const OBJFace& face, TexturePoint* corners) {
  if (!face._hasTexture || face._vertexCount < 3 || face._vertexCount > OBJFace::kMaxCorners) return false;
  for (std::uint32_t i = 0; i < face._vertexCount; ++i) {
    const std::uint32_t index = face._textureIndices[i];
    if (index >= coords.size()) return false;
    const OBJVector& t = coords[index];
    corners[i] = TexturePoint{t.x, t.y};
  }
  return true;
}

// Twice the signed area; negative for a clockwise polygon. Products of floats
// are exact in double, so only the sums round.
double SignedArea2(const TexturePoint* corners, std::uint32_t count) {
  double area = 0.0;
  for (std::uint32_t i = 0, j = count - 1; i < count; j = i++) {
    area += double(corners[j].u) * double(corners[i].v) - double(corners[i].u) * double(corners[j].v);
  }
  return area;
}

}  // namespace

bool OBJModel::insideTexture(OBJFace& face, double u, double v) {
  TexturePoint corners[OBJFace::kMaxCorners];
  if (!GatherTextureCorners(*_textureCoords, face, corners)) return false;
  bool inside = false;
  for (std::uint32_t i = 0, j = face._vertexCount - 1; i < face._vertexCount; j = i++) {
    const float xi = corners[i].u, yi = corners[i].v;
    const float xj = corners[j].u, yj = corners[j].v;
    if ((v >= yj && yi > v) || (yj > v && v >= yi)) {
      // The edge's differences in float, the crossing itself in double.
      const float dy = yi - yj;
      const float dx = xi - xj;
      const double x = double(xj) + (v - double(yj)) / double(dy) * double(dx);
      if (x > u) inside = !inside;
    }
  }
  return inside;
}

bool OBJModel::intersectTexture(OBJVector& a, OBJVector& b, OBJFace& face, OBJVector& start, OBJVector& end) {
  TexturePoint corners[OBJFace::kMaxCorners];
  if (!GatherTextureCorners(*_textureCoords, face, corners)) return false;
  // Copies, so that start or end may be a or b.
  const OBJVector pa = a;
  const OBJVector pb = b;
  if (pa.x == pb.x && pa.y == pb.y && pa.z == pb.z && pa.w == pb.w) {
    const bool inside = insideTexture(face, pa.x, pa.y);
    start = pa;
    end = pb;
    return inside;
  }

  // Parametric clip (Cyrus-Beck) with the inside on the left of each edge.
  // For a clockwise polygon (a mirrored UV island) the inside is on the
  // right: num and den change sign, which is exact and leaves t as it is.
  const bool clockwise = SignedArea2(corners, face._vertexCount) < 0.0;
  const float dx = pb.x - pa.x;
  const float dy = pb.y - pa.y;
  const float dz = pb.z - pa.z;
  float tLow = 0.0f;
  float tHigh = 1.0f;
  for (std::uint32_t i = 0, j = face._vertexCount - 1; i < face._vertexCount; j = i++) {
    const TexturePoint& pj = corners[j];
    const TexturePoint& pi = corners[i];
    const float ex = pi.u - pj.u;
    const float ey = pi.v - pj.v;
    float num = (pa.y - pj.v) * ex - (pa.x - pj.u) * ey;
    float den = ey * dx - dy * ex;
    if (clockwise) {
      num = -num;
      den = -den;
    }
    if (std::fabs(den) < 1e-30f) {
      // Parallel to the edge: wholly outside it or not limited by it.
      if (num < 0.0f) return false;
      continue;
    }
    const float t = num / den;
    if (den < 0.0f) {  // enters across this edge
      if (t > tLow) {
        if (t > tHigh) return false;
        tLow = t;
      }
    } else if (t < tHigh) {  // leaves across this edge
      if (t < tLow) return false;
      tHigh = t;
    }
  }
  const OBJVector clippedStart(pa.x + tLow * dx, pa.y + tLow * dy, pa.z + tLow * dz, 1.0f);
  const OBJVector clippedEnd(pa.x + tHigh * dx, pa.y + tHigh * dy, pa.z + tHigh * dz, 1.0f);
  start = clippedStart;
  end = clippedEnd;
  return true;
}

}  // namespace WavefrontOBJ
