// Fuzz target: PSD write round trips. The input gives three images (depth,
// size, stored rectangle and pads, pad value and pixels), then a sequence of
// saves (see Step): SavePSD, SaveBMapPlanes with planes, sample sizes and
// channel offsets from the bytes, SavePSDMultiLayered, and a layered file
// assembled in memory with the toolkit (header, resources, layer records,
// WriteRGBToBuffer and Write8ToBuffer channel data, the merged image). What
// is written is read back by the loaders (from the file and from memory):
// the pixels must come back, channel by channel, pads as the pad value's
// byte. Every whole-file save first finds an old file at its path: a save
// that fails leaves it as it was, and no save leaves its temporary file
// behind. The toolkit's size functions must give exactly the bytes its
// writers write.
//
// Images without a stored buffer are not handed to the writers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "image/BitMap.h"
#include "image/PSDFile.h"
#include "image/PSDWrite.h"

namespace {

using Fuzz::ByteSource;

constexpr int kImages = 3;
const char kOldFile[] = "the file before the save";

struct Image {
  ABitMap bitmap{};
  ~Image() { bitmap.FreeAndClear(); }
};

std::string Folder() { return Fuzz::ScratchPath("save/"); }

std::string ReadDisk(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The names in the save folder.
std::vector<std::string> Listing() {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(Folder(), error))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool AddsUp(const ABitMap& m) {
  return m.padLeft >= 0 && m.padRight >= 0 && m.padTop >= 0 && m.padBottom >= 0 &&
         std::int64_t{m.padLeft} + m.bufferWidth + m.padRight == m.width &&
         std::int64_t{m.padTop} + m.bufferHeight + m.padBottom == m.height;
}
bool Unpadded(const ABitMap& m) { return !m.padLeft && !m.padRight && !m.padTop && !m.padBottom; }
bool Whole32(const ABitMap& m) {
  return m.pixels && m.depth == 32 && Unpadded(m) && m.bufferWidth == m.width && m.bufferHeight == m.height;
}

// Byte `offset` of logical pixel (x, y): a stored pixel's byte, or the pad
// value's byte (0 beyond the fourth).
unsigned char LogicalByte(const ABitMap& m, int x, int y, int offset) {
  const int bx = x - m.padLeft, by = y - m.padTop;
  if (bx >= 0 && by >= 0 && bx < m.bufferWidth && by < m.bufferHeight) {
    const std::int64_t at = (std::int64_t{by} * m.bufferWidth + bx) * (m.depth >> 3) + offset;
    return static_cast<const unsigned char*>(m.pixels)[at];
  }
  unsigned char pad[4];
  std::memcpy(pad, &m.padValue, 4);
  return offset <= 3 ? pad[offset] : 0;
}

void MakeImage(ABitMap& m, ByteSource& in) {
  static const int depths[] = {32, 32, 32, 8, 16, 24, 64, 0};
  const int depth = depths[in.Range(0, 7)];
  switch (in.Range(0, 3)) {
    case 0:
    case 1:
      m.Allocate(in.Range(1, 12), in.Range(1, 12), depth);
      break;
    case 2: {
      const int width = in.Range(1, 14), height = in.Range(1, 14);
      const int left = in.Range(-1, 6), top = in.Range(-1, 6);
      m.AllocateCropped(width, height, top, left, top + in.Range(0, 10), left + in.Range(0, 10), depth);
      break;
    }
    default:
      // Beyond the largest side: refused by every writer.
      m.AllocateCropped(PSD::kMaxSide + 1, 2, 0, 0, 2, 2, depth);
      break;
  }
  m.padValue = in.U32();
  const std::int64_t n = m.pixels ? std::int64_t{m.bufferWidth} * m.bufferHeight * (m.depth >> 3) : 0;
  std::uint32_t state = in.U32() | 1u;
  auto* p = static_cast<unsigned char*>(m.pixels);
  for (std::int64_t i = 0; i < n; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    p[i] = static_cast<unsigned char>(state >> 7);
  }
}

// The target path, with the old file in it; or a folder, or a path in a
// folder that is not there.
struct Target {
  std::string path;
  bool plain;  // a file path whose folder exists
};

Target SaveTarget(ByteSource& in) {
  const std::string folder = Folder();
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  std::filesystem::create_directories(folder);
  switch (in.Range(0, 15)) {
    case 0:
      std::filesystem::create_directories(folder + "a folder");
      return Target{folder + "a folder", false};
    case 1:
      return Target{folder + "missing/out.psd", false};
    default:
      Fuzz::WriteFile(folder + "out.psd", kOldFile);
      return Target{folder + "out.psd", true};
  }
}

// After a save: a failed one left the old file; none left a temporary.
bool AfterSave(const Target& target, int result, const char* what) {
  const std::vector<std::string> names = Listing();
  const std::string w = what;
  if (!target.plain) {
    FUZZ_CHECK(result == -1, w + ": a save to a folder or into a missing folder");
    FUZZ_CHECK(names.size() <= 1, w + ": nothing beside the folder");
    return false;
  }
  FUZZ_CHECK(names.size() == 1 && names[0] == "out.psd", w + ": only the saved file in its folder");
  if (result != 0) {
    FUZZ_CHECK(result == -1, w + ": result");
    FUZZ_CHECK(ReadDisk(target.path) == kOldFile, w + ": a failed save keeps the old file");
    return false;
  }
  FUZZ_CHECK(ReadDisk(target.path) != kOldFile, w + ": the file was replaced");
  return true;
}

// The expected 32-bit MRGB pixels of a flat file: channel k is byte
// offsets[k] of planes[k] (16 bits: its high byte); the loader puts channel
// 0, 1, 2, 3 into byte 1, 2, 3, 0.
std::string FlatPixels(const ABitMap& size, ABitMap** planes, const int* offsets, int channels, int bits,
                       bool withAlpha) {
  const int loaded = std::min(channels, withAlpha ? 4 : 3);
  const int target[4] = {1, 2, 3, 0};
  std::string out(std::size_t(size.width) * size.height * 4, '\0');
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      for (int k = 0; k < loaded; ++k) {
        const int offset = bits == 16 ? offsets[k] + 1 : offsets[k];
        out[(std::size_t(y) * size.width + x) * 4 + target[k]] = static_cast<char>(LogicalByte(*planes[k], x, y, offset));
      }
    }
  }
  return out;
}

std::string Pixels(const ABitMap& m) {
  return std::string(static_cast<const char*>(m.pixels), std::size_t(m.width) * m.height * 4);
}

// Loads the file with and without alpha and compares with the expected
// pixels of each. A 16-bit file may be refused.
void CheckFlatLoad(const std::string& path, ABitMap& size, ABitMap** planes, const int* offsets, int channels,
                   int bits, const char* what) {
  for (bool withAlpha : {true, false}) {
    Image loaded;
    const int result = loaded.bitmap.LoadPSD(path.c_str(), withAlpha, nullptr);
    if (bits == 16 && result != 0) continue;
    FUZZ_CHECK(result == 0, std::string(what) + ": the saved file loads");
    FUZZ_CHECK(loaded.bitmap.width == size.width && loaded.bitmap.height == size.height && loaded.bitmap.depth == 32,
               std::string(what) + ": the loaded size");
    FUZZ_CHECK(Pixels(loaded.bitmap) == FlatPixels(size, planes, offsets, channels, bits, withAlpha),
               std::string(what) + ": the pixels come back");
  }
}

void SaveFlat(ByteSource& in, Image* images) {
  ABitMap& image = images[in.Range(0, kImages - 1)].bitmap;
  const bool withAlpha = in.Bool();
  if (!image.pixels) return;
  const Target target = SaveTarget(in);
  const int result = image.SavePSD(target.path.c_str(), withAlpha, 0);
  // An unpadded 32-bit image of a side the format takes is always saved.
  if (target.plain && Whole32(image) && image.width <= PSD::kMaxSide) FUZZ_CHECK(result == 0, "SavePSD of an image");
  if (!AfterSave(target, result, "SavePSD")) return;
  const int bytes = image.depth >> 3;
  ABitMap* planes[4] = {&image, &image, &image, &image};
  int offsets[4] = {1, 2, 3, 0};
  int channels = withAlpha ? 4 : 3;
  int bits = 8;
  if (bytes == 2) {
    channels = 1;
    bits = 16;
    offsets[0] = 0;
  } else if (bytes != 4) {
    channels = bytes;
    for (int k = 0; k < 4 && k < bytes; ++k) offsets[k] = bytes - 1 - k;
  }
  CheckFlatLoad(target.path, image, planes, offsets, channels, bits, "SavePSD");
}

void SavePlanes(ByteSource& in, Image* images) {
  ABitMap& size = images[in.Range(0, kImages - 1)].bitmap;
  const int channels = in.Range(0, 6);
  const int bits = in.Range(0, 7) == 0 ? 12 : (in.Bool() ? 8 : 16);
  ABitMap* planes[6];
  int offsets[6];
  for (int k = 0; k < channels; ++k) {
    planes[k] = &images[in.Range(0, kImages - 1)].bitmap;
    offsets[k] = in.Range(-1, 8);
    if (!planes[k]->pixels) return;
  }
  const Target target = SaveTarget(in);
  const int result = size.SaveBMapPlanes(target.path.c_str(), channels, bits, channels ? planes : nullptr, offsets);
  if (!AfterSave(target, result, "SaveBMapPlanes")) return;
  FUZZ_CHECK(channels >= 1 && (bits == 8 || bits == 16), "SaveBMapPlanes: saved what it takes");
  for (int k = 0; k < channels; ++k)
    FUZZ_CHECK(AddsUp(*planes[k]) && planes[k]->width == size.width && planes[k]->height == size.height &&
                   offsets[k] >= 0 && offsets[k] + bits / 8 <= (planes[k]->depth >> 3),
               "SaveBMapPlanes: a saved plane");
  CheckFlatLoad(target.path, size, planes, offsets, channels, bits, "SaveBMapPlanes");
}

void SaveLayered(ByteSource& in, Image* images) {
  const int count = in.Range(1, 3);
  ABitMap* layers[3];
  for (int i = 0; i < count; ++i) layers[i] = &images[in.Range(0, kImages - 1)].bitmap;
  ABitMap* merged = &images[in.Range(0, kImages - 1)].bitmap;
  ABitMap* mask = in.Bool() ? &images[in.Range(0, kImages - 1)].bitmap : nullptr;
  const long threshold = in.S32();
  for (int i = 0; i < count; ++i)
    if (!layers[i]->pixels) return;
  if (!merged->pixels || (mask && !mask->pixels)) return;
  const Target target = SaveTarget(in);
  const int result = SavePSDMultiLayered(target.path.c_str(), layers, count, merged, mask, threshold);
  bool fits = Whole32(*merged) && (!mask || Whole32(*mask)) && layers[0]->width <= PSD::kMaxSide;
  for (int i = 0; i < count; ++i)
    fits = fits && Whole32(*layers[i]) && layers[i]->width == layers[0]->width &&
           layers[i]->height == layers[0]->height;
  fits = fits && merged->width == layers[0]->width && merged->height == layers[0]->height &&
         (!mask || (mask->width == layers[0]->width && mask->height == layers[0]->height));
  if (target.plain) FUZZ_CHECK((result == 0) == fits, "SavePSDMultiLayered takes exactly what fits");
  if (!AfterSave(target, result, "SavePSDMultiLayered")) return;

  // The merged image: three channels, byte 0 empty.
  Image flat;
  FUZZ_CHECK(flat.bitmap.LoadPSD(target.path.c_str(), true, nullptr) == 0, "SavePSDMultiLayered: the file loads");
  std::string want = Pixels(*merged);
  for (std::size_t i = 0; i < want.size(); i += 4) want[i] = 0;
  FUZZ_CHECK(Pixels(flat.bitmap) == want, "SavePSDMultiLayered: the merged image comes back");
  // The first layer: its red, green and blue.
  Image layer;
  FUZZ_CHECK(layer.bitmap.LoadPSDLayer(target.path.c_str(), 0, true) == 0, "SavePSDMultiLayered: the layer loads");
  const std::string got = Pixels(layer.bitmap), first = Pixels(*layers[0]);
  FUZZ_CHECK(got.size() == first.size(), "SavePSDMultiLayered: the layer's size");
  for (std::size_t i = 0; i < got.size(); ++i)
    if (i % 4) FUZZ_CHECK(got[i] == first[i], "SavePSDMultiLayered: the first layer comes back");
}

// A layered file assembled with the toolkit in memory, read back by the
// loaders from the buffer.
void Assemble(ByteSource& in, Image* images) {
  ABitMap& merged = images[in.Range(0, kImages - 1)].bitmap;
  const bool withAlpha = in.Bool();
  const int count = in.Range(0, 3);
  ABitMap* layers[3];
  int channels[3];
  ABitMap* masks[3];
  for (int i = 0; i < count; ++i) {
    layers[i] = &images[in.Range(0, kImages - 1)].bitmap;
    channels[i] = in.Bool() ? 4 : 3;
    masks[i] = in.Range(0, 3) == 0 ? &images[in.Range(0, kImages - 1)].bitmap : nullptr;
  }
  const int highestId = in.Range(0, 300), targetLayer = in.Range(-1, 300);
  const std::string alphaName(in.Take(in.Range(0, 12)));
  char* names[1] = {const_cast<char*>(alphaName.c_str())};
  const int alphaCount = alphaName.empty() ? 0 : 1;

  // What the toolkit takes: 32-bit images (8-bit masks) with buffers and
  // pads that add up; the merged image unpadded.
  if (!Whole32(merged) || merged.width > PSD::kMaxSide) return;
  for (int i = 0; i < count; ++i) {
    if (!layers[i]->pixels || layers[i]->depth != 32 || !AddsUp(*layers[i]) || layers[i]->width > PSD::kMaxSide)
      return;
    if (masks[i] && (!masks[i]->pixels || masks[i]->depth != 8 || !Unpadded(*masks[i]) ||
                     masks[i]->bufferWidth != masks[i]->width ||
                     masks[i]->bufferHeight != masks[i]->height || masks[i]->width > PSD::kMaxSide))
      return;
  }

  std::vector<char> storage(PSDLayerMaskInfo::RecordBytes(count));
  auto* info = new (storage.data()) PSDLayerMaskInfo(static_cast<short>(count));
  for (int i = 0; i < count; ++i)
    FUZZ_CHECK(info->InitLayerInfo(i, i, static_cast<short>(channels[i]), 8, *layers[i], masks[i], nullptr),
               "InitLayerInfo of a layer it takes");
  const int resources = ResourceDataBlockSize(count, names, alphaCount);
  FUZZ_CHECK(resources > 0, "ResourceDataBlockSize");
  const int layerSection = info->ComputeHeaderFileDataSize();
  std::int64_t channelData = 0;
  for (int i = 0; i < count; ++i) channelData += info->GetLayerImageSize(i, true);
  const int mergedChannels = withAlpha ? 4 : 3;
  const std::int64_t total = PSD::kHeaderRecordBytes + resources + layerSection + channelData + 2 +
                             std::int64_t{mergedChannels} * merged.width * merged.height;
  std::vector<char> file(static_cast<std::size_t>(total) + 16, '\x77');
  char* const start = file.data();

  PSDHeader header;
  PSDHeaderInit(&header, merged.width, merged.height, 8, static_cast<short>(mergedChannels), kPSDRGBMode);
  char* out = PSDBufferWriteHeader(start, &header);
  out = WriteResourceDataBlock(out, count, highestId, targetLayer, names, alphaCount, 72.0f);
  FUZZ_CHECK(out == start + PSD::kHeaderRecordBytes + resources, "WriteResourceDataBlock writes its size");
  out = info->WriteToBuffer(out);
  FUZZ_CHECK(out == start + PSD::kHeaderRecordBytes + resources + layerSection,
             "the layer records write their size");
  char* const dataStart = out;
  for (int i = 0; i < count; ++i) {
    char* const layerStart = out;
    out = layers[i]->WriteRGBToBuffer(out, 0, channels[i] == 4, false);
    if (masks[i]) out = masks[i]->Write8ToBuffer(out, 0, false, true);
    FUZZ_CHECK(out - layerStart == info->GetLayerImageSize(i, true), "a layer's channel data is its size");
  }
  FUZZ_CHECK(out - dataStart == channelData, "the channel data");
  out = merged.WriteRGBToBuffer(out, 0, withAlpha, true);
  FUZZ_CHECK(out == start + total, "the assembled file is the size its parts say");
  for (std::size_t i = static_cast<std::size_t>(total); i < file.size(); ++i)
    FUZZ_CHECK(file[i] == '\x77', "nothing written past the file");

  Image flat;
  FUZZ_CHECK(flat.bitmap.LoadPSDFromBuffer(start, static_cast<int>(total), true) == 0, "the assembled file loads");
  FUZZ_CHECK(flat.bitmap.width == merged.width && flat.bitmap.height == merged.height, "assembled: merged size");
  std::string want = Pixels(merged);
  if (!withAlpha)
    for (std::size_t i = 0; i < want.size(); i += 4) want[i] = 0;
  FUZZ_CHECK(Pixels(flat.bitmap) == want, "assembled: the merged image comes back");

  // The first layer, when it covers the document: its red, green and blue.
  Image layer;
  const int got = layer.bitmap.LoadPSDLayerFromBuffer(start, static_cast<int>(total), true);
  const bool covers = count > 0 && Whole32(*layers[0]) && layers[0]->width == merged.width &&
                      layers[0]->height == merged.height;
  if (count > 0 && covers) {
    FUZZ_CHECK(got == 0, "assembled: a first layer that covers the document loads");
    const std::string back = Pixels(layer.bitmap), first = Pixels(*layers[0]);
    for (std::size_t i = 0; i < back.size(); ++i)
      if (i % 4) FUZZ_CHECK(back[i] == first[i], "assembled: the first layer comes back");
  }
}

void Step(ByteSource& in, Image* images) {
  switch (in.Range(0, 5)) {
    case 0:
    case 1:
      SaveFlat(in, images);
      break;
    case 2:
      SavePlanes(in, images);
      break;
    case 3:
      SaveLayered(in, images);
      break;
    case 4:
      Assemble(in, images);
      break;
    default:
      MakeImage(images[in.Range(0, kImages - 1)].bitmap, in);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteSource in(std::string_view(reinterpret_cast<const char*>(data), size));
  Image images[kImages];
  for (Image& m : images) MakeImage(m.bitmap, in);
  for (int steps = 0; steps < 8 && !in.empty(); ++steps) Step(in, images);
  return 0;
}
