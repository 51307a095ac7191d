#pragma once
// Writing PSD files: the whole-file writers and the toolkit from which a
// caller assembles a layered file section by section. The records, the
// templates and the layout are in image/PSDFile.h; the writers that work on
// one image are members of ABitMap (image/BitMap.h).
//
// Whole files. SaveToFile puts a finished buffer on disk. SavePSD of an RGB
// or RGBA image writes the file as it goes, a band of rows at a time; the
// other flat files (SaveBMapPlanes) and the layered ones
// (SavePSDMultiLayered) are built in one buffer of their own and handed to
// SaveToFile. The planes are gathered from the pixels on worker threads (as
// many as HARLUNE_THREADS allows; a save that gets none works on the calling
// thread alone), all joined before the save returns, and the bytes are the
// same on any number of threads. Everything is written uncompressed. Sizes
// are computed in 64 bits: a side outside 1 to PSD::kMaxSide, or a file
// above PSD::kMaxBytes, is refused before anything is allocated or written.
//
// The toolkit, in the order a caller meets it:
//   PSDHeaderInit, PSDBufferWriteHeader       the header (30 bytes)
//   ResourceDataBlockSize, WriteResourceDataBlock   the image resources
//   PSDLayerMaskInfo: constructor, InitLayerInfo per layer,
//     ComputeHeaderFileDataSize, WriteToBuffer      the layer records
//   ABitMap::Write...ToBuffer                  every layer's channel data,
//                                              then the merged image
// Each writer writes at out (the caller's buffer, sized with the size
// functions) and returns the position after what it wrote. The templates are
// never changed: a writer copies one and patches its copy.
#include "BitMap.h"
#include "PSDFile.h"
#include "../system/Export.h"

// The header record whose signature and version every whole-file writer
// copies; each write sets them to "8BPS" and 1 first.
extern HARLUNE_EXPORT PSDHeader _psdHeaderTamplate;

// Writes the size bytes of data as the file at path: 0 when all were
// written and the file closed, -1 otherwise. The bytes go to a temporary
// file in the same folder (path with ".harlune-save-", the process id and a
// count of the process's saves appended, the name cut to fit), of its own
// for every save, that replaces the file at path only once it is complete, so a
// failed save (short write, full disk, failed close, a path that cannot be
// written) leaves an existing file as it was; the temporary file is then
// removed. data is only read.
HARLUNE_EXPORT int SaveToFile(const char* path, void* data, int size);

// A layered file: a "Background" layer (layers[0]: red, green, blue), then
// one layer per further image (transparency, red, green, blue), and the
// merged image. Without a mask the further layers are the shading layer
// ("hLit", fully opaque) and the file carries the fixed image resources;
// with a mask they are masked layers ("norm", opaque where the mask pixel,
// as a signed 32-bit value, is below threshold) and there are no resources.
// Every image (layers, merged, mask) must be an unpadded 32-bit image of the
// first layer's size with a buffer; all are checked before anything is
// written. 0 or -1; layers, merged and mask are only read.
HARLUNE_EXPORT int SavePSDMultiLayered(const char* path, ABitMap** layers, int layerCount, ABitMap* merged,
                                       ABitMap* mask, long threshold);

// --- The toolkit -------------------------------------------------------------

// "8BPS", version 1, reserved zero, the given sizes and mode, no colour mode
// data.
HARLUNE_EXPORT void PSDHeaderInit(PSDHeader* header, int width, int height, int depth, short channels,
                                  PSDFileMode mode);
// The header and the colour-mode-data length, big-endian: returns out + 30.
HARLUNE_EXPORT char* PSDBufferWriteHeader(char* out, PSDHeader* header);

// Bytes WriteResourceDataBlock writes for these arguments (its 4-byte length
// included), or -1 when layerCount is outside 0 to 32767. Alpha names longer
// than 255 characters count as cut to 255; null names as empty ones.
HARLUNE_EXPORT int ResourceDataBlockSize(int layerCount, char** alphaNames, int alphaCount);
// The image resources section: its length, the toolkit's resource template
// (resolution in dots per inch, target layer index when 0 to 255 else 0,
// layer ID generator base highestLayerId + 1, low byte), a "Layer Groups"
// block of layerCount zero IDs and, when there are alpha names, their
// resource (each name cut to 255 characters). Returns the position after
// it; with layerCount outside 0 to 32767 nothing is written and out is
// returned.
HARLUNE_EXPORT char* WriteResourceDataBlock(char* out, int layerCount, int highestLayerId, int targetLayer,
                                            char** alphaNames, int alphaCount, float resolution);
