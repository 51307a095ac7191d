#pragma once
// The render command of the substitute host: a picture of an OBJ file's
// shape carrying the host mesh's mask bytes and crease bits, in four layers
// written as one layered PSD file by the library's PSD toolkit.
//
// Layers, bottom to top, so that a reader that composites them (GIMP shows
// nothing else) sees the merged image:
//   "groups"   opaque: each face in its OBJ group's colour (GroupColour of
//              the group's 0-based index, as the library numbers them), the
//              borders between groups as darker lines
//   "shaded"   multiply: the faces in grey, flat-shaded by one light from the
//              viewer's upper left (both sides of a face are lit);
//              transparent outside the model
//   "mask"     normal: the shaded faces tinted towards red by the mask byte of
//              each vertex, interpolated over the face (0 grey, 255 full
//              tint), kMaskOpacity / 255 opaque where the mask is full and
//              transparent where it is 0
//   "creases"  normal: transparent but for a line along every edge whose two
//              crease bits are set
// The merged image is these layers composited as PSD readers composite them
// in 8 bits: the group colours shaded, moved towards the mask layer's tint
// by the mask, the crease lines over them. A layer's colour channels alone
// (a reader that drops transparency) show what its name says.
// Faces are drawn orthographically, the mesh's bounds fitted into the
// picture with a margin, nearest surface first (depth-buffered), pixels
// sampled at their centres; a face of more than three corners is drawn as a
// fan from its first corner.
#include <cstdint>
#include <string>
#include <vector>

#include "host/OBJShape.h"
#include "host/View.h"

namespace HostRender {

// The layers as Picture holds them and the file stacks them, bottom to top,
// and what each is called in the file.
enum Layer { kGroupsLayer, kShadedLayer, kMaskLayer, kCreasesLayer, kLayerCount };
constexpr const char* kLayerNames[kLayerCount] = {"groups", "shaded", "mask", "creases"};

// How a layer combines with what lies below it, where it is opaque.
enum class Blend { Normal, Multiply };
constexpr Blend kLayerBlends[kLayerCount] = {Blend::Normal, Blend::Multiply, Blend::Normal, Blend::Normal};
// The bottom layer is opaque everywhere and is written without transparency.
constexpr bool HasTransparency(int layer) { return layer != kGroupsLayer; }

// Colours of what is not a group, as red, green, blue.
constexpr std::uint8_t kBackground[3] = {40, 44, 52};
constexpr std::uint8_t kCreaseColour[3] = {0, 230, 255};
// The tint of a full mask: each channel of the shade times this / 255.
constexpr std::uint8_t kMaskTint[3] = {255, 64, 32};

// A border between groups keeps this share of 255 of the group colour.
constexpr unsigned kBorderShade = 115;
// The mask layer's opacity, of 255, where the mask is full (the mask byte
// scales it): the group colour shows through even there.
constexpr unsigned kMaskOpacity = 200;

struct RGB {
  std::uint8_t r, g, b;
  bool operator==(const RGB& o) const { return r == o.r && g == o.g && b == o.b; }
};

// The colour of the group of 0-based index group: hues a golden angle
// (137.5 degrees) apart from a blue for group 0, so that groups of near
// indices are far apart on the colour circle, at one saturation and value.
// The library's GetGroupColor palette stays its callers'; it puts
// neighbouring groups within a few degrees of each other.
RGB GroupColour(std::uint32_t group);

// The picture: every layer and the merged image as width x height pixels of
// four bytes, MRGB (opacity of 255, red, green, blue), rows top to bottom.
// The merged image is opaque.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> layers[kLayerCount];
  std::vector<std::uint8_t> merged;
};

// The host mesh's bytes: vertexMasks[v] is the mask of vertex v and
// faceCreases[f] the crease bits of face f (vertices and faces beyond them
// have none).
struct HostSamples {
  std::vector<std::uint8_t> vertexMasks;
  std::vector<std::uint8_t> faceCreases;
};

// Draws the shape, seen from view with the model's up axis up. width and
// height are at least 1. Throws std::bad_alloc when memory runs out.
Picture Draw(const HostScript::OBJShape& shape, const HostSamples& samples, View view, int width, int height,
             Up up = Up::Y);

// The legend printed after a render: one line per group (at most
// kLegendGroups, then a count of the rest), each with its 1-based index as
// the plug-in functions take it, its name, its colour and the faces drawn in
// it (a face in several groups is drawn in its first).
constexpr std::size_t kLegendGroups = 64;
std::string Legend(const HostScript::OBJShape& shape);

// Writes the picture as a layered PSD file with the library's writers:
// True on success; otherwise false with why set.
bool WritePSD(const Picture& picture, const std::string& path, std::string& why);

}  // namespace HostRender
