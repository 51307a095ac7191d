// The size helpers shared by the PSD readers and writers.
#include "image/PSDFile.h"

namespace PSD {

std::int64_t ImageBytes(std::int64_t columns, std::int64_t rows, std::int64_t bytesPerSample, std::int64_t planes) {
  if (columns < 1 || rows < 1 || columns > kMaxSide || rows > kMaxSide) return -1;
  if (bytesPerSample < 1 || planes < 1 || bytesPerSample > kMaxBytes || planes > kMaxBytes) return -1;
  // Sides are at most 30000, so columns x rows fits; each later product is
  // checked before it is formed.
  const std::int64_t samples = columns * rows;
  if (bytesPerSample > kMaxBytes / samples) return -1;
  const std::int64_t plane = samples * bytesPerSample;
  if (planes > kMaxBytes / plane) return -1;
  return plane * planes;
}

std::int64_t AddBytes(std::int64_t total, std::int64_t more) {
  if (total < 0 || more < 0 || total > kMaxBytes || more > kMaxBytes - total) return -1;
  return total + more;
}

}  // namespace PSD
