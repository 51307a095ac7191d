#pragma once
// The render command of the substitute host: a picture of an OBJ file's
// shape carrying the host mesh's mask bytes and crease bits, in four layers
// written as one layered PSD file by the library's PSD toolkit.
//
// Layers, bottom to top:
//   "shaded"   the faces in grey, flat-shaded by one light from the viewer's
//              upper left (both sides of a face are lit)
//   "groups"   each face in its OBJ group's palette colour, GetGroupColor(k)
//              for the group k (0-based, as the library numbers them)
//   "mask"     the shaded faces tinted towards red by the mask byte of each
//              vertex, interpolated over the face: 0 grey, 255 full tint
//   "creases"  transparent but for a line along every edge whose two crease
//              bits are set
// The merged image is the mask layer with the crease lines over it. Faces
// are drawn orthographically, the mesh's bounds fitted into the picture with
// a margin, nearest surface first (depth-buffered), pixels sampled at their
// centres; a face of more than three corners is drawn as a fan from its
// first corner.
#include <cstdint>
#include <string>
#include <vector>

#include "host/OBJShape.h"
#include "host/View.h"

namespace HostRender {

// What each layer is called in the file, bottom to top.
constexpr const char* kLayerNames[] = {"shaded", "groups", "mask", "creases"};
constexpr int kLayerCount = 4;

// Colours of what is not a palette colour, as red, green, blue.
constexpr std::uint8_t kBackground[3] = {40, 44, 52};
constexpr std::uint8_t kCreaseColour[3] = {0, 230, 255};
// The tint of a full mask: each channel of the shade times this / 255.
constexpr std::uint8_t kMaskTint[3] = {255, 64, 32};

// The picture: every layer and the merged image as width x height pixels of
// four bytes, MRGB (alpha, red, green, blue), rows top to bottom.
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

// Draws the shape. width and height are at least 1. Throws std::bad_alloc
// when memory runs out.
Picture Draw(const HostScript::OBJShape& shape, const HostSamples& samples, View view, int width, int height);

// Writes the picture as a layered PSD file with the library's writers:
// True on success; otherwise false with why set.
bool WritePSD(const Picture& picture, const std::string& path, std::string& why);

}  // namespace HostRender
