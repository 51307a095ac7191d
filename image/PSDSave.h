#pragma once
// The PSD writers' work on worker threads. The planes of a file are
// gathered from the pixels in bands of rows by whichever threads a save
// gets (the HARLUNE_THREADS rule, Sys_WorkerThreads), down to the calling
// thread alone, and the bytes are those one thread writes
// (PSDSaveBands.cpp); the file itself is written on the calling thread
// only. The writers with the options of their threads, which
// ABitMap::SavePSD, SaveBMapPlanes and SavePSDMultiLayered call with the
// defaults, are here for tests and measurements (PSDWrite.cpp,
// PSDWriteLayered.cpp). Not a public header.
#include <cstdint>
#include <functional>

#include "image/BitMap.h"
#include "image/PSDFile.h"

namespace PSD {

// How a save shares out its work: threads 0 for the library's rule,
// bandBytes 0 for the default band. Tests force small bands and several
// threads on small images.
struct SaveOptions {
  unsigned threads = 0;
  std::int64_t bandBytes = 0;
};

// ABitMap::SavePSD, SaveBMapPlanes and SavePSDMultiLayered (of image) with
// options.
int SaveFlat(ABitMap& image, const char* path, bool withAlpha, const SaveOptions& options);
int SavePlanes(ABitMap& image, const char* path, int channelCount, int bitsPerSample, ABitMap** planes,
               int* channelOffsets, const SaveOptions& options);
int SaveLayers(const char* path, ABitMap** layers, int layerCount, ABitMap* merged, ABitMap* mask, long threshold,
               const SaveOptions& options);

// A header record of the given fields, "8BPS" and version 1 as every
// whole-file writer writes them (through the writers' template record).
PSDHeader WrittenHeader(int width, int height, int depth, int channels, PSDFileMode mode);

// The bytes of a band of rows of the options (at least 1).
std::int64_t BandBytes(const SaveOptions& options);

// Calls fill(plane, y0, y1) for every plane below planeCount and bands of
// its rows, y0 to y1, that cover rows 0 to rows, rowBytes bytes a row and
// about BandBytes a band; the bands shared out among threads. fill may
// write only those rows of that plane; it runs on any thread.
void GatherPlanes(int planeCount, std::int64_t rows, std::int64_t rowBytes, const SaveOptions& options,
                  const std::function<void(int plane, std::int64_t y0, std::int64_t y1)>& fill);

// Writes bands 0 to bands - 1 in order, each of at most bandBytes bytes:
// gather(b, out) puts band b's bytes at out, on any thread and ahead of the
// writes; write(b, bytes) writes them, on the calling thread. False when
// a write fails (the bands after it are not written) or memory for the
// bands runs out.
bool WriteBandsInOrder(std::int64_t bands, std::int64_t bandBytes, const SaveOptions& options,
                       const std::function<void(std::int64_t band, char* out)>& gather,
                       const std::function<bool(std::int64_t band, const char* bytes)>& write);

}  // namespace PSD
