#pragma once
// The PSD loaders' reading of a file's structure (PSDSections.cpp): the
// header, the sections that come before the image data and the layer
// records. Where the planes lie in what is found here is worked out and
// checked by PSDPlanes.cpp. Not a public header.
#include <cstdint>

#include "image/PSDFile.h"
#include "image/PSDLoad.h"

namespace PSD {

// The header fields the loaders use, checked: "8BPS", version 1, depth 8
// or 16, at least one channel and sides of 1 to kMaxSide whose 32-bit
// image fits kMaxBytes.
struct Document {
  std::int64_t channels = 0, rows = 0, columns = 0;
  std::int64_t sampleBytes = 1;  // bytes per channel sample in the file
};

// Reads the 26-byte header at r into doc; false when a field is not one
// the loaders take.
bool ReadDocumentHeader(Cursor& r, Document& doc);

// Moves past a section of a 4-byte length and that many bytes.
bool SkipSection(Cursor& r);

// The channels a loader takes from a layer: red, green, blue and
// transparency by their IDs (the first of equal IDs), each with its data
// length and its offset in the layer's channel data.
struct LayerChannels {
  bool found[4] = {false, false, false, false};
  std::int64_t offset[4] = {0, 0, 0, 0};
  std::int32_t length[4] = {0, 0, 0, 0};
  std::int64_t total = 0;    // bytes of all the layer's channel data
  bool lengthsValid = true;  // every channel holds at least its code
};

// ParseLayerRecord that also notes the wanted channels in channels (when
// not null).
bool ParseRecord(Cursor& r, PSDLayerRecord& record, int* number, LayerChannels* channels);

// Steps over one layer record whatever its channel count, for the records
// after the first.
bool SkipLayerRecord(Cursor& r);

// What the layer and mask section says of the first layer.
enum class FirstLayer {
  kFound,      // record, channels and data filled
  kNone,       // no layer information: the merged image stands for it
  kMalformed,  // a length or record that does not hold
};

// With r after the header: moves past the colour mode data and the image
// resources and reads the layer information, its first record into record
// and channels, and data over all of the first layer's channel data (which
// follow the records).
FirstLayer FindFirstLayer(Cursor& r, PSDLayerRecord& record, LayerChannels& channels, Cursor& data);

}  // namespace PSD
