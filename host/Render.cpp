#include "host/Render.h"

#include <algorithm>
#include <cmath>

#include "host/Raster.h"
#include "system/Colours.h"

namespace HostRender {

namespace {

using HostScript::OBJShape;

// Towards the light in view space (right, up, toward the viewer): from the
// upper left, in front.
constexpr float kLight[3] = {-0.4f, 0.5f, 1.0f};
// The shade of a face seen edge on, and of one facing the light, of 255.
constexpr float kAmbient = 0.22f;

// The light in model space, of length 1.
void LightOf(const Camera& camera, float (&light)[3]) {
  for (int k = 0; k < 3; ++k)
    light[k] = kLight[0] * camera.right[k] + kLight[1] * camera.up[k] + kLight[2] * camera.toward[k];
  const float length = std::sqrt(light[0] * light[0] + light[1] * light[1] + light[2] * light[2]);
  for (float& c : light) c /= length;
}

// The grey of every face: the normal by Newell's method over its corners,
// lit from both sides.
std::vector<std::uint8_t> FaceShades(const OBJShape& shape, const float (&light)[3]) {
  const std::uint32_t vertices = shape.VertexCount();
  std::vector<std::uint8_t> shades(shape.FaceCount());
  for (std::uint32_t f = 0; f < shape.FaceCount(); ++f) {
    const std::uint32_t first = shape.faceStarts[f], end = shape.faceStarts[f + 1];
    double n[3] = {0, 0, 0};
    for (std::uint32_t i = first; i < end; ++i) {
      const std::uint32_t a = shape.corners[i], b = shape.corners[i + 1 < end ? i + 1 : first];
      if (a >= vertices || b >= vertices) continue;
      const float* p = &shape.positions[3 * std::size_t(a)];
      const float* q = &shape.positions[3 * std::size_t(b)];
      n[0] += (double(p[1]) - q[1]) * (double(p[2]) + q[2]);
      n[1] += (double(p[2]) - q[2]) * (double(p[0]) + q[0]);
      n[2] += (double(p[0]) - q[0]) * (double(p[1]) + q[1]);
    }
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    double lit = 0;
    if (length > 0 && std::isfinite(length)) lit = std::fabs(n[0] * light[0] + n[1] * light[1] + n[2] * light[2]) / length;
    shades[f] = static_cast<std::uint8_t>(255.0 * (kAmbient + (1.0 - kAmbient) * std::min(lit, 1.0)) + 0.5);
  }
  return shades;
}

void Put(std::uint8_t* pixel, std::uint8_t alpha, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  pixel[0] = alpha;
  pixel[1] = r;
  pixel[2] = g;
  pixel[3] = b;
}

}  // namespace

Picture Draw(const OBJShape& shape, const HostSamples& samples, View view, int width, int height) {
  const Camera camera = CameraOf(view);
  const std::uint32_t vertices = shape.VertexCount();
  std::vector<bool> used(vertices, false);
  for (std::uint32_t v : shape.corners) {
    if (v < vertices) used[v] = true;
  }
  const Fit fit(camera, shape.positions, used, width, height);
  std::vector<ScreenPoint> points(vertices);
  float nearest = -INFINITY, farthest = INFINITY;
  for (std::uint32_t v = 0; v < vertices; ++v) {
    points[v] = fit.Project(&shape.positions[3 * std::size_t(v)]);
    if (used[v] && std::isfinite(points[v].z)) {
      nearest = std::max(nearest, points[v].z);
      farthest = std::min(farthest, points[v].z);
    }
  }
  const auto maskOf = [&](std::uint32_t v) -> std::uint8_t {
    return v < samples.vertexMasks.size() ? samples.vertexMasks[v] : 0;
  };

  Frame frame(width, height);
  for (std::uint32_t f = 0; f < shape.FaceCount(); ++f) {
    const std::uint32_t first = shape.faceStarts[f], end = shape.faceStarts[f + 1];
    if (end - first < 3 || shape.corners[first] >= vertices) continue;
    const std::uint32_t a = shape.corners[first];
    for (std::uint32_t i = first + 1; i + 1 < end; ++i) {
      const std::uint32_t b = shape.corners[i], c = shape.corners[i + 1];
      if (b >= vertices || c >= vertices) continue;
      const ScreenPoint corners[3] = {points[a], points[b], points[c]};
      const std::uint8_t masks[3] = {maskOf(a), maskOf(b), maskOf(c)};
      FillTriangle(frame, corners, masks, f);
    }
  }

  float light[3];
  LightOf(camera, light);
  const std::vector<std::uint8_t> shades = FaceShades(shape, light);
  Picture picture;
  picture.width = width;
  picture.height = height;
  const std::size_t bytes = 4 * std::size_t(width) * std::size_t(height);
  for (auto& layer : picture.layers) layer.assign(bytes, 0);
  std::uint8_t* shaded = picture.layers[0].data();
  std::uint8_t* groups = picture.layers[1].data();
  std::uint8_t* mask = picture.layers[2].data();
  for (std::size_t p = 0; p < frame.face.size(); ++p) {
    const std::uint32_t f = frame.face[p];
    std::uint8_t* pixels[3] = {shaded + 4 * p, groups + 4 * p, mask + 4 * p};
    if (f == Frame::kNoFace) {
      for (std::uint8_t* pixel : pixels) Put(pixel, 255, kBackground[0], kBackground[1], kBackground[2]);
      continue;
    }
    const std::uint8_t grey = shades[f];
    Put(pixels[0], 255, grey, grey, grey);
    // Palette entries are 0x00BBGGRR: red in the low byte.
    const std::uint32_t colour = GetGroupColor(shape.faceGroups[f]);
    Put(pixels[1], 255, colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    std::uint8_t tinted[3];
    for (int k = 0; k < 3; ++k) {
      // grey x (1 - a + a x tint), with a = mask / 255, in whole numbers.
      const unsigned m = frame.mask[p];
      const unsigned factor = (255 - m) * 255 + m * kMaskTint[k];  // up to 255 x 255
      tinted[k] = static_cast<std::uint8_t>((grey * factor + 255 * 255 / 2) / (255 * 255));
    }
    Put(pixels[2], 255, tinted[0], tinted[1], tinted[2]);
  }

  // Crease lines, drawn over the nearest surface and the silhouette but not
  // through the model: a line behind the surface by more than a little of
  // the model's depth is hidden.
  std::uint8_t* creases = picture.layers[3].data();
  const int thickness = std::max(1, std::min(width, height) / 340);
  const float tolerance = (nearest >= farthest ? 0.02f * (nearest - farthest) : 0.0f) + float(thickness) + 1.0f;
  for (std::uint32_t f = 0; f < shape.FaceCount() && f < samples.faceCreases.size(); ++f) {
    const std::uint8_t bits = samples.faceCreases[f];
    if (!bits) continue;
    const std::uint32_t first = shape.faceStarts[f], count = shape.faceStarts[f + 1] - first;
    // Edges 0 to 3 own two bits each, edge e from corner e to corner e + 1.
    for (std::uint32_t e = 0; e < 4 && e < count; ++e) {
      if (((bits >> (2 * e)) & 3) != 3) continue;
      const std::uint32_t a = shape.corners[first + e], b = shape.corners[first + (e + 1) % count];
      if (a >= vertices || b >= vertices) continue;
      WalkLine(frame, points[a], points[b], thickness, tolerance, [&](long x, long y) {
        Put(creases + 4 * (std::size_t(y) * std::size_t(width) + std::size_t(x)), 255, kCreaseColour[0],
            kCreaseColour[1], kCreaseColour[2]);
      });
    }
  }

  picture.merged = picture.layers[2];
  for (std::size_t p = 0; p < frame.face.size(); ++p) {
    if (creases[4 * p]) std::copy(creases + 4 * p, creases + 4 * p + 4, picture.merged.data() + 4 * p);
  }
  return picture;
}

}  // namespace HostRender
