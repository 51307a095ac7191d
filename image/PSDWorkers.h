#pragma once
// The PSD loaders' worker threads (PSDWorkers.cpp): the bands of an image
// (PSDBands.h) shared out among the threads a load gets. Not a public
// header.
#include "image/BitMap.h"
#include "image/PSDLoad.h"

namespace PSD {

// Fills image (allocated, unpadded, 32-bit, of the planes' size) from up to
// four planes of source (null: the byte stays 0) for red, green, blue and
// alpha, in bands on worker threads as options say, all reading source.
// False when a band cannot be read or does not decode, or memory runs out.
bool Decode(ABitMap& image, const Plane* const planes[4], const Source& source, const LoadOptions& options);

}  // namespace PSD
