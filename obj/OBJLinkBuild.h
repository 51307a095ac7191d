#pragma once
// The build of the vertex-to-face links, on worker threads when the faces
// are many (OBJModel::LinkVertsToFaces; implemented in OBJLinkArray.cpp),
// and the walk over the face blocks that it and the transfers share.
#include <algorithm>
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
// Calls visit(f, face) for faces first to end - 1, in order, walking the
// blocks (finding a face by its index takes a division); before each face,
// fetch(face) for the face ahead places on in its block, to ask for the
// memory that visit will read there early.
template <typename Fetch, typename Visit>
void ForEachFaceInBlocks(const OBJFaceArray& faces, std::uint32_t first, std::uint32_t end, std::uint32_t ahead,
                         Fetch&& fetch, Visit&& visit) {
  const std::uint32_t size = faces._blockSize;
  for (std::uint32_t f = first; f < end;) {
    const OBJFace* block = faces._blocks[f / size];
    const std::uint32_t base = f - f % size;
    const std::uint32_t stop = std::min(end, base + size);
    for (; f < stop; ++f) {
      if (stop - f > ahead) fetch(block[f - base + ahead]);
      visit(f, block[f - base]);
    }
  }
}

// Faces a chunk of the model's link build holds, and so the least a worker
// thread gets.
constexpr std::uint32_t kLinkChunkFaces = 65536;

}  // namespace WavefrontOBJ
