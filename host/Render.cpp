#include "host/Render.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/Raster.h"
#include "host/Script.h"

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

// a x b / 255, rounded.
std::uint8_t Scaled(unsigned a, unsigned b) { return static_cast<std::uint8_t>((a * b + 127) / 255); }

// value x (1 - m + m x tint) with m = mask / 255, in whole numbers.
std::uint8_t Tinted(unsigned value, unsigned mask, unsigned tint) {
  const unsigned factor = (255 - mask) * 255 + mask * tint;  // up to 255 x 255
  return static_cast<std::uint8_t>((value * factor + 255 * 255 / 2) / (255 * 255));
}

// a x (1 - w) + b x w with w = weight / 255, rounded.
std::uint8_t Mixed(unsigned a, unsigned b, unsigned weight) {
  return static_cast<std::uint8_t>((a * (255 - weight) + b * weight + 127) / 255);
}

// The projection of every vertex, and the depth range of those faces use.
struct Projection {
  std::vector<ScreenPoint> points;
  float nearest = -INFINITY, farthest = INFINITY;
};

Projection Project(const OBJShape& shape, const Camera& camera, int width, int height) {
  const std::uint32_t vertices = shape.VertexCount();
  std::vector<bool> used(vertices, false);
  for (std::uint32_t v : shape.corners) {
    if (v < vertices) used[v] = true;
  }
  const Fit fit(camera, shape.positions, used, width, height);
  Projection projection;
  projection.points.resize(vertices);
  for (std::uint32_t v = 0; v < vertices; ++v) {
    const ScreenPoint p = fit.Project(&shape.positions[3 * std::size_t(v)]);
    projection.points[v] = p;
    if (used[v] && std::isfinite(p.z)) {
      projection.nearest = std::max(projection.nearest, p.z);
      projection.farthest = std::min(projection.farthest, p.z);
    }
  }
  return projection;
}

Frame Fill(const OBJShape& shape, const HostSamples& samples, const std::vector<ScreenPoint>& points, int width,
           int height) {
  const std::uint32_t vertices = shape.VertexCount();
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
  return frame;
}

// The groups, shaded and mask layers from the frame's faces and masks.
// Outside the model the layers above groups are transparent; their colour
// there is the background's, for readers that drop transparency.
void PaintSurfaces(Picture& picture, const Frame& frame, const OBJShape& shape, const std::vector<std::uint8_t>& shades) {
  std::vector<RGB> colours(shape.groupNames.size());
  for (std::size_t g = 0; g < colours.size(); ++g) colours[g] = GroupColour(static_cast<std::uint32_t>(g));
  for (std::size_t p = 0; p < frame.face.size(); ++p) {
    std::uint8_t* const groups = picture.layers[kGroupsLayer].data() + 4 * p;
    std::uint8_t* const shaded = picture.layers[kShadedLayer].data() + 4 * p;
    std::uint8_t* const mask = picture.layers[kMaskLayer].data() + 4 * p;
    const std::uint32_t f = frame.face[p];
    if (f == Frame::kNoFace) {
      Put(groups, 255, kBackground[0], kBackground[1], kBackground[2]);
      Put(shaded, 0, kBackground[0], kBackground[1], kBackground[2]);
      Put(mask, 0, kBackground[0], kBackground[1], kBackground[2]);
      continue;
    }
    const unsigned grey = shades[f], m = frame.mask[p];
    const RGB c = colours[static_cast<std::size_t>(shape.faceGroups[f])];
    Put(groups, 255, c.r, c.g, c.b);
    Put(shaded, 255, grey, grey, grey);
    Put(mask, static_cast<std::uint8_t>(m * kMaskOpacity / 255), Tinted(grey, m, kMaskTint[0]),
        Tinted(grey, m, kMaskTint[1]), Tinted(grey, m, kMaskTint[2]));
  }
}

// The merged image: the layers composited bottom to top as PSD readers do
// over 8-bit channels. Multiply takes below x layer / 255; either result is
// then mixed with what lies below by the layer's opacity.
void Composite(Picture& picture) {
  std::uint8_t* const merged = picture.merged.data();
  const std::size_t bytes = picture.merged.size();
  std::copy(picture.layers[kGroupsLayer].begin(), picture.layers[kGroupsLayer].end(), picture.merged.begin());
  for (int layer = kGroupsLayer + 1; layer < kLayerCount; ++layer) {
    const std::uint8_t* const top = picture.layers[layer].data();
    const bool multiply = kLayerBlends[layer] == Blend::Multiply;
    for (std::size_t i = 0; i < bytes; i += 4) {
      const unsigned opacity = top[i];
      if (!opacity) continue;
      for (std::size_t k = i + 1; k < i + 4; ++k) {
        const unsigned blended = multiply ? Scaled(merged[k], top[k]) : top[k];
        merged[k] = Mixed(merged[k], blended, opacity);
      }
    }
  }
}

// Every pixel within a square brush of thickness pixels (placed as WalkLine
// places it) of a marked one, marked in place: a pass along the rows, then
// one along the columns.
void Thicken(std::vector<std::uint8_t>& marks, int width, int height, int thickness) {
  if (thickness <= 1) return;
  const int before = (thickness - 1) / 2, after = thickness - 1 - before;
  std::vector<std::uint8_t> rows(marks.size(), 0);
  for (int y = 0; y < height; ++y) {
    const std::size_t row = std::size_t(y) * std::size_t(width);
    for (int x = 0; x < width; ++x) {
      if (!marks[row + x]) continue;
      for (int i = std::max(0, x - before); i <= std::min(width - 1, x + after); ++i) rows[row + i] = 1;
    }
  }
  std::fill(marks.begin(), marks.end(), 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (!rows[std::size_t(y) * width + x]) continue;
      for (int j = std::max(0, y - before); j <= std::min(height - 1, y + after); ++j)
        marks[std::size_t(j) * width + x] = 1;
    }
  }
}

// Darkens the groups layer along the borders between groups: where a pixel
// and its right or lower neighbour show faces of different groups, a line
// of the given thickness. The background is left as it is.
void DrawGroupBorders(Picture& picture, const Frame& frame, const OBJShape& shape, int thickness) {
  const int width = frame.width, height = frame.height;
  const auto groupAt = [&](std::size_t p) -> std::int64_t {
    return frame.face[p] == Frame::kNoFace ? -1 : shape.faceGroups[frame.face[p]];
  };
  std::vector<std::uint8_t> border(frame.face.size(), 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::size_t p = std::size_t(y) * width + x;
      const std::int64_t g = groupAt(p);
      if (g < 0) continue;
      const std::int64_t right = x + 1 < width ? groupAt(p + 1) : -1, below = y + 1 < height ? groupAt(p + width) : -1;
      border[p] = (right >= 0 && right != g) || (below >= 0 && below != g);
    }
  }
  Thicken(border, width, height, thickness);
  std::uint8_t* groups = picture.layers[kGroupsLayer].data();
  for (std::size_t p = 0; p < border.size(); ++p) {
    if (!border[p] || frame.face[p] == Frame::kNoFace) continue;
    for (int k = 1; k < 4; ++k) groups[4 * p + k] = Scaled(groups[4 * p + k], kBorderShade);
  }
}

// Crease lines, drawn over the nearest surface and the silhouette but not
// through the model: a line behind the surface by more than a little of the
// model's depth is hidden.
void DrawCreases(Picture& picture, const Frame& frame, const OBJShape& shape, const HostSamples& samples,
                 const Projection& projection, int thickness) {
  std::uint8_t* creases = picture.layers[kCreasesLayer].data();
  const std::uint32_t vertices = shape.VertexCount();
  const float depth = projection.nearest >= projection.farthest ? projection.nearest - projection.farthest : 0.0f;
  const float tolerance = 0.02f * depth + float(thickness) + 1.0f;
  for (std::uint32_t f = 0; f < shape.FaceCount() && f < samples.faceCreases.size(); ++f) {
    const std::uint8_t bits = samples.faceCreases[f];
    if (!bits) continue;
    const std::uint32_t first = shape.faceStarts[f], count = shape.faceStarts[f + 1] - first;
    // Edges 0 to 3 own two bits each, edge e from corner e to corner e + 1.
    for (std::uint32_t e = 0; e < 4 && e < count; ++e) {
      if (((bits >> (2 * e)) & 3) != 3) continue;
      const std::uint32_t a = shape.corners[first + e], b = shape.corners[first + (e + 1) % count];
      if (a >= vertices || b >= vertices) continue;
      WalkLine(frame, projection.points[a], projection.points[b], thickness, tolerance, [&](long x, long y) {
        Put(creases + 4 * (std::size_t(y) * std::size_t(frame.width) + std::size_t(x)), 255, kCreaseColour[0],
            kCreaseColour[1], kCreaseColour[2]);
      });
    }
  }
}

std::string Hex(const RGB& c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
  return text;
}

}  // namespace

RGB GroupColour(std::uint32_t group) {
  constexpr double kGoldenAngle = 137.50776405003785, kFirstHue = 210.0;
  constexpr double kSaturation = 0.6, kValue = 0.88;
  const double hue = std::fmod(kFirstHue + kGoldenAngle * double(group), 360.0) / 60.0;
  const int sector = std::min(5, static_cast<int>(hue));
  const double f = hue - sector;
  const double v = kValue, p = v * (1 - kSaturation), q = v * (1 - kSaturation * f),
               t = v * (1 - kSaturation * (1 - f));
  const double rgb[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
  const auto byte = [](double x) { return static_cast<std::uint8_t>(std::lround(x * 255.0)); };
  return {byte(rgb[sector][0]), byte(rgb[sector][1]), byte(rgb[sector][2])};
}

Picture Draw(const OBJShape& shape, const HostSamples& samples, View view, int width, int height, Up up) {
  const Camera camera = CameraOf(view, up);
  const Projection projection = Project(shape, camera, width, height);
  const Frame frame = Fill(shape, samples, projection.points, width, height);

  float light[3];
  LightOf(camera, light);
  Picture picture;
  picture.width = width;
  picture.height = height;
  const std::size_t bytes = 4 * std::size_t(width) * std::size_t(height);
  for (auto& layer : picture.layers) layer.assign(bytes, 0);
  picture.merged.assign(bytes, 0);
  PaintSurfaces(picture, frame, shape, FaceShades(shape, light));
  const int thickness = std::max(1, std::min(width, height) / 340);
  DrawGroupBorders(picture, frame, shape, thickness);
  DrawCreases(picture, frame, shape, samples, projection, thickness);
  Composite(picture);
  return picture;
}

std::string Legend(const OBJShape& shape) {
  std::vector<std::uint64_t> drawn(shape.groupNames.size(), 0);
  for (std::int32_t g : shape.faceGroups) ++drawn[static_cast<std::size_t>(g)];
  std::string out;
  const std::size_t shown = std::min(shape.groupNames.size(), kLegendGroups);
  for (std::size_t g = 0; g < shown; ++g) {
    const RGB c = GroupColour(static_cast<std::uint32_t>(g));
    out += "    group " + std::to_string(g + 1) + " " + HostScript::Quote(shape.groupNames[g]) + " " + Hex(c) + " (" +
           std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + "): ";
    out += drawn[g] ? std::to_string(drawn[g]) + (drawn[g] == 1 ? " face\n" : " faces\n")
                    : "no face drawn in it (a face is drawn in its first group)\n";
  }
  if (shape.groupNames.size() > shown) out += "    and " + std::to_string(shape.groupNames.size() - shown) + " more groups\n";
  return out;
}

}  // namespace HostRender
