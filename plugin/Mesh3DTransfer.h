#pragma once
// The mask and crease transfers of plugin/Mesh3DUtils.h with the share of
// their work given (implemented in Mesh3DUtils.cpp).
#include <cstdint>

#include "obj/OBJModel.h"
#include "obj/OBJWorkers.h"
#include "plugin/HostRecord.h"

// The four transfers of Mesh3DUtils.h with their faces shared out among
// threads as share says (the exported functions take the threads HARLUNE_THREADS
// allows, in chunks that pay for starting a thread); faces by smoothing id
// that the model must build first are read on share.threads threads.
// Results, writes and bits are the same for every share. For tests and
// measurements.
namespace Mesh3DTransfer {

std::int32_t MaskGroup(AMash3D* mesh, WavefrontOBJ::OBJModel* model, std::uint32_t groupIndex, std::uint8_t maskValue,
                       const WavefrontOBJ::OBJWorkShare& share);
std::int32_t MaskSmoothingGroup(AMash3D* mesh, WavefrontOBJ::OBJModel* model, std::uint32_t smoothingIndex,
                                std::uint8_t maskValue, const WavefrontOBJ::OBJWorkShare& share);
std::int32_t CreaseGroup(AMash3DDXF* mesh, WavefrontOBJ::OBJModel* model, std::uint32_t groupIndex,
                         const WavefrontOBJ::OBJWorkShare& share);
std::int32_t CreaseSmoothingGroup(AMash3DDXF* mesh, WavefrontOBJ::OBJModel* model, std::uint32_t smoothingIndex,
                                  const WavefrontOBJ::OBJWorkShare& share);

// How a crease transfer shares out its list: the calling thread walks the
// first sampleItems entries alone, and what it finds there (faces, and faces
// at the border, which cost about twice as much) tells the work of the
// rest, in units of an inside face. From threadedFromUnits on, the rest
// is shared out in chunks of share.chunkItems among one thread for every
// unitsPerThread units, up to share.threads; below it the calling thread
// walks the rest too. With sampleItems 0 every entry is shared out as share
// says. The exported transfers take a plan of their own; results, writes
// and bits are the same for every plan.
struct CreasePlan {
  WavefrontOBJ::OBJWorkShare share;
  std::uint32_t sampleItems;
  std::uint64_t threadedFromUnits;
  std::uint64_t unitsPerThread;
};
std::int32_t CreaseGroup(AMash3DDXF* mesh, WavefrontOBJ::OBJModel* model, std::uint32_t groupIndex,
                         const CreasePlan& plan);
std::int32_t CreaseSmoothingGroup(AMash3DDXF* mesh, WavefrontOBJ::OBJModel* model, std::uint32_t smoothingIndex,
                                  const CreasePlan& plan);

}  // namespace Mesh3DTransfer
