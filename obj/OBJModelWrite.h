#pragma once
// The OBJ writer with its work split given: OBJModel::write, WriteGroup and
// WriteSmoothingGroup are these with OBJWriteSplit::Default(). The text, the
// result and the file left behind do not depend on the split. For tests and
// measurements.
#include <cstdint>

#include "obj/OBJModel.h"

namespace WavefrontOBJ {

struct OBJWriteSplit {
  unsigned threads;               // formatting threads, the calling one among them; 1 for none
  std::uint32_t vectorsPerPiece;  // vector lines per piece of text (at least 1)
  std::uint32_t facesPerPiece;    // faces or group-list entries per piece (at least 1)

  // Sys_WorkerThreads() threads (the HARLUNE_THREADS rule) and the piece
  // sizes that pay on large models.
  static OBJWriteSplit Default();
};

bool WriteOBJModel(const OBJModel& model, const char* path, bool keepFaceOrder, const char* mtllib,
                   const OBJWriteSplit& split);
bool WriteOBJGroup(const OBJModel& model, const char* path, unsigned groupIndex, const char* mtllib,
                   const OBJWriteSplit& split);
bool WriteOBJSmoothingGroup(const OBJModel& model, const char* path, unsigned smoothingId, const char* mtllib,
                            const OBJWriteSplit& split);

}  // namespace WavefrontOBJ
