#pragma once
// Where the planes of the image a loader reads lie in a PSD file, checked
// before anything is decoded (PSDPlanes.cpp): those of the merged image, or
// those of the first layer. Not a public header.
#include "image/PSDLoad.h"
#include "image/PSDSections.h"

namespace PSD {

// The planes a load decodes into a 32-bit image, red, green, blue and
// alpha (used null: the byte stays 0), with the row-count tables read from
// a file.
struct ImagePlanes {
  Plane plane[4];
  const Plane* used[4] = {nullptr, nullptr, nullptr, nullptr};
  Scratch tables[4];
};

// The merged image's planes, r after the header: red, green and blue as
// far as the file has them, and the fourth channel as alpha with
// withAlpha. False when the file does not hold them.
bool LocateMerged(Cursor& r, const Document& doc, bool withAlpha, ImagePlanes& planes);

// The first layer's planes, r after the header, or the merged image's
// without alpha when the file has no layers. The layer must cover the
// document. False when the file does not hold them.
bool LocateFirstLayer(Cursor& r, const Document& doc, bool withAlpha, ImagePlanes& planes);

}  // namespace PSD
