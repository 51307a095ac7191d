#pragma once
// The rasteriser of the render command: an orthographic camera for each view,
// the fit of a mesh's bounds into a picture, and a depth-buffered fill of
// triangles and walk of lines at pixel centres. It knows nothing of OBJ files
// or PSD layers: it fills a frame of per-pixel depth, face and mask samples
// that the layers are shaded from afterwards.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/View.h"

namespace HostRender {

// The camera's axes in model space: screen right, screen up, and the
// direction towards the viewer (right x up = toward).
struct Camera {
  float right[3];
  float up[3];
  float toward[3];
};
Camera CameraOf(View view, Up up = Up::Y);

// A point in the picture: x to the right and y down in pixels (pixel (i, j)
// covers [i, i + 1) x [j, j + 1), its centre at i + 0.5, j + 0.5), z towards
// the viewer in the same unit.
struct ScreenPoint {
  float x, y, z;
};

// Maps model positions into a picture of width x height: the bounds of the
// positions it was fitted to, seen by the camera, fill the picture less a
// margin on every side, centred.
class Fit {
 public:
  // positions: x, y, z triples; used[i] says whether vertex i counts for the
  // bounds (vertices that no face uses do not).
  Fit(const Camera& camera, const std::vector<float>& positions, const std::vector<bool>& used, int width,
      int height);
  ScreenPoint Project(const float* position) const;
  // Model units to pixels.
  float scale() const { return scale_; }

 private:
  Camera camera_;
  float scale_ = 1.0f;
  float centre_[2] = {0, 0};
  float pictureCentre_[2] = {0, 0};
};

// Per-pixel samples of the nearest surface.
struct Frame {
  static constexpr std::uint32_t kNoFace = UINT32_MAX;

  Frame(int width, int height);
  int width, height;
  std::vector<float> depth;         // nearest z so far
  std::vector<std::uint32_t> face;  // its face, or kNoFace
  std::vector<std::uint8_t> mask;   // the mask interpolated at the pixel centre
};

// Fills the pixels whose centres lie inside the triangle (either winding;
// shared edges belong to one side only, by the top-left rule) where it is
// nearer than what the frame holds, recording face and the interpolation of
// the three corner masks.
void FillTriangle(Frame& frame, const ScreenPoint (&p)[3], const std::uint8_t (&masks)[3], std::uint32_t face);

// Calls plot(x, y) for every pixel of a line of the given thickness from a
// to b whose depth is not behind the frame's surface by more than
// tolerance (or that no surface covers).
template <typename Plot>
void WalkLine(const Frame& frame, ScreenPoint a, ScreenPoint b, int thickness, float tolerance, Plot plot) {
  const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
  const float length = std::fmax(std::fabs(dx), std::fabs(dy));
  // Fitted points lie inside the picture; others (not finite) are not drawn.
  if (!(length <= 65536.0f) || !std::isfinite(a.z + b.z)) return;
  // A step of at most one pixel along the longer axis.
  const long steps = length < 1.0f ? 1 : static_cast<long>(std::ceil(length));
  const int before = (thickness - 1) / 2;
  for (long s = 0; s <= steps; ++s) {
    const float t = static_cast<float>(s) / static_cast<float>(steps);
    const float x = a.x + t * dx, y = a.y + t * dy, z = a.z + t * dz;
    const long cx = static_cast<long>(std::floor(x)) - before, cy = static_cast<long>(std::floor(y)) - before;
    for (long j = cy; j < cy + thickness; ++j) {
      if (j < 0 || j >= frame.height) continue;
      for (long i = cx; i < cx + thickness; ++i) {
        if (i < 0 || i >= frame.width) continue;
        const std::size_t p = static_cast<std::size_t>(j) * static_cast<std::size_t>(frame.width) +
                              static_cast<std::size_t>(i);
        if (frame.face[p] == Frame::kNoFace || z >= frame.depth[p] - tolerance) plot(i, j);
      }
    }
  }
}

}  // namespace HostRender
