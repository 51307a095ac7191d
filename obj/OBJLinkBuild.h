#pragma once
// The build of the vertex-to-face links, on worker threads when the faces
// are many (OBJModel::LinkVertsToFaces; implemented in OBJLinkArray.cpp),
// and the walk over the face blocks that it and the transfers share.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "obj/OBJFaceArray.h"
#include "obj/OBJLinkArray.h"
#include "obj/OBJWorkers.h"
#include "system/LargeBlocks.h"

namespace WavefrontOBJ {

// The corners of every face as the link build read them, kept with the lists
// (OBJLinkArray::_corners) for the mask and crease transfers: a face's vertex
// indices read from here are 16 bytes in a row, where its record is 1,104
// bytes that lie far apart. A face of more than kSlots corners is marked to
// be read from its record. Like the lists, they are the faces as they were
// at the build.
class OBJLinkCorners {
 public:
  static constexpr std::uint32_t kSlots = 4;
  static constexpr std::uint8_t kInRecord = 0xFF;

  // Room for faceCount faces, not yet noted; null when it cannot be had.
  static std::unique_ptr<OBJLinkCorners> Make(std::uint32_t faceCount);
  ~OBJLinkCorners();
  OBJLinkCorners(const OBJLinkCorners&) = delete;
  OBJLinkCorners& operator=(const OBJLinkCorners&) = delete;

  std::uint32_t faceCount() const { return _faceCount; }
  // Faults in the pages where faces first to end - 1 will be noted, on the
  // thread that notes them (system/LargeBlocks.h, FaultWatch).
  void Provide(std::uint32_t first, std::uint32_t end);
  // Notes face f; each face once, by one thread.
  void Note(std::uint32_t f, const OBJFace& face) {
    const std::uint32_t n = face.cornerCount();
    if (n > kSlots) {
      _counts[f] = kInRecord;
      return;
    }
    std::memcpy(_vertices + std::size_t(kSlots) * f, face._vertexIndices, kSlots * sizeof(std::uint32_t));
    _counts[f] = static_cast<std::uint8_t>(n);
  }
  // Face f's corner count, or kInRecord.
  std::uint32_t count(std::uint32_t f) const { return _counts[f]; }
  // Its vertex indices (count(f) of them, when that is not kInRecord).
  const std::uint32_t* vertices(std::uint32_t f) const { return _vertices + std::size_t(kSlots) * f; }
  // The whole tables, for loops that keep them in registers: counts()[f]
  // is count(f), and face f's slots begin at vertices(0) + kSlots * f.
  const std::uint8_t* counts() const { return _counts; }

 private:
  OBJLinkCorners(void* mapping, std::size_t bytes, std::uint32_t faceCount);
  void* _mapping;
  std::size_t _bytes;
  std::uint32_t* _vertices;
  std::uint8_t* _counts;
  std::uint32_t _faceCount;
  LargeBlocks::FaultWatch _pages;
};

// On lists made by reserve: appends each face's index to the list of each
// corner's vertex, faces in order, so that every list holds the faces using
// its vertex in increasing order; corners naming no list are skipped. The
// faces are shared out in chunks among threads as share says; every list is
// the same for every share. False when an overflow node cannot be had: the
// lists are then partial, for the caller to drop. On success the lists keep
// the faces' corners (links._corners) when there was room for them.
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

// The lists as one array when their blocks lie in a row, as those of a
// large reserve do (one mapping), so that finding a list takes no division;
// null otherwise.
inline const OBJLinks* ListsInARow(const OBJLinkArray& links) {
  if (links._blocks.empty()) return nullptr;
  const OBJLinks* first = links._blocks[0];
  for (std::size_t b = 1; b < links._blocks.size(); ++b) {
    if (links._blocks[b] != first + b * links._blockSize) return nullptr;
  }
  return first;
}

// Faces a chunk of the model's link build holds, and so the least a worker
// thread gets.
constexpr std::uint32_t kLinkChunkFaces = static_cast<std::uint32_t>(Sys_ThreadedFrom(65536));

}  // namespace WavefrontOBJ
