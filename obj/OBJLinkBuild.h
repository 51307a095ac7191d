#pragma once
// The build of the vertex-to-face links, on worker threads when the faces
// are many (OBJModel::LinkVertsToFaces; implemented in OBJLinkArray.cpp).
#include <cstdint>

#include "obj/OBJFaceArray.h"
#include "obj/OBJLinkArray.h"
#include "obj/OBJWorkers.h"

namespace WavefrontOBJ {

// On lists made by reserve: appends each face's index to the list of each
// corner's vertex, faces in order, so that every list holds the faces using
// its vertex in increasing order; corners naming no list are skipped. The
// faces are shared out in chunks among threads as share says; every list is
// the same for every share. False when an overflow node cannot be had: the
// lists are then partial, for the caller to drop.
bool FillLinks(OBJLinkArray& links, const OBJFaceArray& faces, const OBJWorkShare& share);
// Faces a chunk of the model's link build holds, and so the least a worker
// thread gets.
constexpr std::uint32_t kLinkChunkFaces = 65536;

}  // namespace WavefrontOBJ
