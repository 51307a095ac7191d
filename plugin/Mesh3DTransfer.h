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

}  // namespace Mesh3DTransfer
