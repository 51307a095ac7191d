#include "host/Raster.h"

#include <algorithm>
#include <limits>

namespace HostRender {

namespace {

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The share of the picture's smaller side left free on each side.
constexpr float kMargin = 0.05f;

}  // namespace

namespace {

// The camera of a y-up model.
Camera YUpCamera(View view) {
  constexpr float r2 = 0.70710678f, r3 = 0.57735027f, r6 = 0.40824829f;
  switch (view) {
    case View::Front: return {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    case View::Back: return {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
    case View::Left: return {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}};
    case View::Right: return {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
    case View::Top: return {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}};
    case View::Bottom: return {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
    case View::Iso: return {{r2, 0, -r2}, {-r6, 2 * r6, -r6}, {r3, r3, r3}};
  }
  return {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
}

// A direction of the upright (y-up) model in the axes of a z-up one: its y
// is the model's z, its z the model's -y.
void ToZUp(float (&axis)[3]) {
  const float y = axis[1], z = axis[2];
  axis[1] = -z;
  axis[2] = y;
}

}  // namespace

Camera CameraOf(View view, Up up) {
  Camera camera = YUpCamera(view);
  if (up == Up::Z) {
    ToZUp(camera.right);
    ToZUp(camera.up);
    ToZUp(camera.toward);
  }
  return camera;
}

Fit::Fit(const Camera& camera, const std::vector<float>& positions, const std::vector<bool>& used, int width,
         int height)
    : camera_(camera) {
  float low[2] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
  float high[2] = {-low[0], -low[1]};
  const std::size_t count = std::min(positions.size() / 3, used.size());
  for (std::size_t v = 0; v < count; ++v) {
    const float* p = &positions[3 * v];
    if (!used[v] || !std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) continue;
    const float s[2] = {Dot(p, camera.right), Dot(p, camera.up)};
    for (int k = 0; k < 2; ++k) {
      low[k] = std::min(low[k], s[k]);
      high[k] = std::max(high[k], s[k]);
    }
  }
  pictureCentre_[0] = 0.5f * static_cast<float>(width);
  pictureCentre_[1] = 0.5f * static_cast<float>(height);
  if (low[0] > high[0]) return;  // nothing to fit
  const float margin = kMargin * static_cast<float>(std::min(width, height));
  const float room[2] = {std::max(1.0f, static_cast<float>(width) - 2 * margin),
                         std::max(1.0f, static_cast<float>(height) - 2 * margin)};
  float scale = std::numeric_limits<float>::max();
  for (int k = 0; k < 2; ++k) {
    centre_[k] = 0.5f * low[k] + 0.5f * high[k];
    const float extent = high[k] - low[k];
    if (extent > 0) scale = std::min(scale, room[k] / extent);
  }
  // A single point or a mesh that is a line seen end on: any scale fits.
  scale_ = scale < std::numeric_limits<float>::max() && std::isfinite(scale) ? scale : 1.0f;
}

ScreenPoint Fit::Project(const float* position) const {
  return {pictureCentre_[0] + (Dot(position, camera_.right) - centre_[0]) * scale_,
          pictureCentre_[1] - (Dot(position, camera_.up) - centre_[1]) * scale_,
          Dot(position, camera_.toward) * scale_};
}

Frame::Frame(int w, int h)
    : width(w),
      height(h),
      depth(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), -std::numeric_limits<float>::infinity()),
      face(depth.size(), kNoFace),
      mask(depth.size(), 0) {}

void FillTriangle(Frame& frame, const ScreenPoint (&p)[3], const std::uint8_t (&masks)[3], std::uint32_t face) {
  // Corners in the order that makes the area positive (clockwise on the
  // screen, whose y runs down).
  ScreenPoint a = p[0], b = p[1], c = p[2];
  float m[3] = {float(masks[0]), float(masks[1]), float(masks[2])};
  float area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
  if (area < 0) {
    std::swap(b, c);
    std::swap(m[1], m[2]);
    area = -area;
  }
  if (!(area > 0) || !std::isfinite(area) || !std::isfinite(a.z + b.z + c.z)) return;

  // Pixels whose centres can lie inside.
  const float minX = std::min({a.x, b.x, c.x}), maxX = std::max({a.x, b.x, c.x});
  const float minY = std::min({a.y, b.y, c.y}), maxY = std::max({a.y, b.y, c.y});
  const int x0 = std::max(0, static_cast<int>(std::ceil(std::max(minX - 0.5f, -1.0f))));
  const int x1 = std::min(frame.width - 1, static_cast<int>(std::floor(std::min(maxX - 0.5f, 1e8f))));
  const int y0 = std::max(0, static_cast<int>(std::ceil(std::max(minY - 0.5f, -1.0f))));
  const int y1 = std::min(frame.height - 1, static_cast<int>(std::floor(std::min(maxY - 0.5f, 1e8f))));
  if (x0 > x1 || y0 > y1) return;

  // Edge e is opposite corner e; a pixel centre exactly on an edge belongs
  // to the triangle only for a top edge (horizontal, running right) or a
  // left edge (running up).
  const ScreenPoint from[3] = {b, c, a}, to[3] = {c, a, b};
  float stepX[3], stepY[3], start[3];
  bool owns[3];
  for (int e = 0; e < 3; ++e) {
    const float dx = to[e].x - from[e].x, dy = to[e].y - from[e].y;
    // E(x, y) = dx (y - from.y) - dy (x - from.x), positive inside.
    stepX[e] = -dy;
    stepY[e] = dx;
    start[e] = dx * (static_cast<float>(y0) + 0.5f - from[e].y) - dy * (static_cast<float>(x0) + 0.5f - from[e].x);
    owns[e] = (dy == 0 && dx > 0) || dy < 0;
  }
  const float inverse = 1.0f / area;
  const std::size_t width = static_cast<std::size_t>(frame.width);
  for (int y = y0; y <= y1; ++y) {
    float w[3] = {start[0], start[1], start[2]};
    std::size_t pixel = static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x0);
    for (int x = x0; x <= x1; ++x, ++pixel) {
      if ((w[0] > 0 || (w[0] == 0 && owns[0])) && (w[1] > 0 || (w[1] == 0 && owns[1])) &&
          (w[2] > 0 || (w[2] == 0 && owns[2]))) {
        const float b0 = w[0] * inverse, b1 = w[1] * inverse, b2 = w[2] * inverse;
        const float z = b0 * a.z + b1 * b.z + b2 * c.z;
        if (z > frame.depth[pixel]) {
          frame.depth[pixel] = z;
          frame.face[pixel] = face;
          const float mask = b0 * m[0] + b1 * m[1] + b2 * m[2] + 0.5f;
          frame.mask[pixel] = static_cast<std::uint8_t>(std::clamp(mask, 0.0f, 255.0f));
        }
      }
      for (int e = 0; e < 3; ++e) w[e] += stepX[e];
    }
    for (int e = 0; e < 3; ++e) start[e] += stepY[e];
  }
}

}  // namespace HostRender
