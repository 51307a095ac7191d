// The layered whole-file writer (see PSDWrite.h): the file is built in one
// buffer, the header, resources and layer records in order, then the
// channel data of every layer and of the merged image gathered on the
// threads of the save (PSDSave.h), and handed to SaveToFile.
#include <cstdint>
#include <cstring>

#include "image/PSDSave.h"
#include "image/PSDWrite.h"
#include "system/Hooks.h"
#include "system/Memory.h"

namespace {

char kLayersLabel[] = "SaveMultiLayers";

bool SideFits(std::int64_t side) { return side >= 1 && side <= PSD::kMaxSide; }

// An image the layered writer can take: unpadded, 32-bit, width x height,
// with a buffer.
bool LayerFits(const ABitMap* image, int width, int height) {
  return image && image->depth == 32 && image->width == width && image->height == height && image->padLeft == 0 &&
         image->padRight == 0 && image->padTop == 0 && image->padBottom == 0 && image->bufferWidth == width &&
         image->bufferHeight == height && image->pixels;
}

// What a layered file is made of.
struct Layered {
  ABitMap** layers;
  int count;  // of layers
  ABitMap* merged;
  ABitMap* mask;  // null: the further layers are opaque
  long threshold;
  int width, height;
  std::int64_t extraBytes;  // of each further layer's record
};

// The header, the image resources (none with a mask), the lengths of the
// layer and mask section and of the layer information, the layer count and
// the records; returns the position after them.
char* WriteRecords(char* out, const Layered& file, std::int64_t layerInfoBytes) {
  PSDHeader header = PSD::WrittenHeader(file.width, file.height, 8, 3, kPSDRGBMode);
  out = PSDBufferWriteHeader(out, &header);
  if (file.mask) {
    out = PSD::WriteBigEndian(out, 0, 4);
  } else {
    out = PSD::WriteBigEndian(out, static_cast<std::uint32_t>(SavePSDMultiLayered::resourceDataLength), 4);
    std::memcpy(out, SavePSDMultiLayered::resourceData, SavePSDMultiLayered::resourceDataLength);
    out += SavePSDMultiLayered::resourceDataLength;
  }
  out = PSD::WriteBigEndian(out, static_cast<std::uint32_t>(layerInfoBytes + 4), 4);
  out = PSD::WriteBigEndian(out, static_cast<std::uint32_t>(layerInfoBytes), 4);
  out = PSD::WriteBigEndian(out, static_cast<std::uint32_t>(file.count), 2);
  const auto channelLength = static_cast<std::uint32_t>(std::int64_t{file.width} * file.height + 2);
  for (int i = 0; i < file.count; ++i) {
    const bool background = i == 0;
    out = PSD::WriteBigEndian(out, 0, 4);  // top
    out = PSD::WriteBigEndian(out, 0, 4);  // left
    out = PSD::WriteBigEndian(out, static_cast<std::uint32_t>(file.height), 4);
    out = PSD::WriteBigEndian(out, static_cast<std::uint32_t>(file.width), 4);
    out = PSD::WriteBigEndian(out, background ? 3 : 4, 2);
    for (int id = background ? PSD::kChannelRed : PSD::kChannelTransparency; id <= PSD::kChannelBlue; ++id) {
      out = PSD::WriteBigEndian(out, static_cast<std::uint16_t>(id), 2);
      out = PSD::WriteBigEndian(out, channelLength, 4);
    }
    out = PSD::WriteBigEndian(out, PSD::kResourceSignature, 4);
    out = PSD::WriteBigEndian(out, background || file.mask ? PSD::kBlendNormal : PSD::kBlendHardLight, 4);
    *out++ = static_cast<char>(255);                    // opacity
    *out++ = 0;                                         // clipping
    *out++ = static_cast<char>(background ? 0x29 : 0);  // flags
    *out++ = 0;                                         // filler
    const unsigned char* extra = background ? layer0extraData : file.mask ? layer2extraData : layer1extraData;
    const int extraLength = background ? layer0extraDataLenght : static_cast<int>(file.extraBytes);
    out = PSD::WriteBigEndian(out, static_cast<std::uint32_t>(extraLength), 4);
    std::memcpy(out, extra, static_cast<std::size_t>(extraLength));
    out += extraLength;
  }
  return out;
}

// The planes of the channel data that starts at begin: three of the
// background (red, green, blue), then four of each further layer
// (transparency, red, green, blue), each after a compression code of its
// own; then the merged image's code and its three planes (red, green,
// blue).
struct Planes {
  char* begin;
  std::int64_t pixels;  // of a plane
  int layerCount;

  int layerPlanes() const { return 3 + 4 * (layerCount - 1); }
  int count() const { return layerPlanes() + 3; }
  char* merged() const { return begin + layerPlanes() * (2 + pixels); }
  char* plane(int p) const {
    return p < layerPlanes() ? begin + p * (2 + pixels) + 2 : merged() + 2 + (p - layerPlanes()) * pixels;
  }
};

// Pixels first to first + count of plane p.
void FillPlane(const Layered& file, const Planes& planes, int p, std::int64_t first, std::int64_t count) {
  char* out = planes.plane(p) + first;
  const ABitMap* image = file.merged;
  int byte = 1 + (p - planes.layerPlanes());  // red, green or blue of the merged image
  if (p < 3) {
    image = file.layers[0];
    byte = 1 + p;
  } else if (p < planes.layerPlanes()) {
    image = file.layers[1 + (p - 3) / 4];
    byte = (p - 3) % 4;
    if (byte == 0) {
      // Transparency: opaque where the mask pixel, signed, is below the
      // threshold, or everywhere.
      if (!file.mask) {
        std::memset(out, 255, static_cast<std::size_t>(count));
        return;
      }
      const auto* words = static_cast<const unsigned char*>(file.mask->pixels) + 4 * first;
      for (std::int64_t i = 0; i < count; ++i) {
        std::int32_t value;
        std::memcpy(&value, words + 4 * i, 4);
        out[i] = static_cast<char>(value < file.threshold ? 255 : 0);
      }
      return;
    }
  }
  const auto* in = static_cast<const unsigned char*>(image->pixels) + 4 * first + byte;
  for (std::int64_t i = 0; i < count; ++i) out[i] = static_cast<char>(in[4 * i]);
}

}  // namespace

int PSD::SaveLayers(const char* path, ABitMap** layers, int layerCount, ABitMap* merged, ABitMap* mask,
                    long threshold, const SaveOptions& options) {
  if (!path || !layers || layerCount < 1 || layerCount > INT16_MAX || !layers[0]) return -1;
  const int width = layers[0]->width;
  const int height = layers[0]->height;
  if (layers[0]->depth != 32) {
    Sys_BreakToDebugger();
    return -1;
  }
  if (!SideFits(width) || !SideFits(height)) return -1;
  // Every image is checked before anything is allocated or written.
  for (int i = 0; i < layerCount; ++i) {
    if (!LayerFits(layers[i], width, height)) return -1;
  }
  if (!LayerFits(merged, width, height) || (mask && !LayerFits(mask, width, height))) return -1;

  const std::int64_t n = layerCount;
  const std::int64_t pixelCount = std::int64_t{width} * height;
  const Layered file{layers, layerCount, merged, mask, threshold, width, height,
                     mask ? layer2extraDataLenght : layer1extraDataLenght};
  // Channel data: three channels of the background, four of every other
  // layer, each a 2-byte code and the samples.
  const std::int64_t channelBytes = (6 + 3 * pixelCount) + (n - 1) * (8 + 4 * pixelCount);
  const std::int64_t layerInfoBytes = 58 * n - 4 + layer0extraDataLenght + (n - 1) * file.extraBytes + channelBytes;
  const std::int64_t prefixBytes =
      PSD::kHeaderRecordBytes + 4 + (mask ? 0 : SavePSDMultiLayered::resourceDataLength);
  const std::int64_t fileBytes = prefixBytes + 8 + layerInfoBytes + 2 + 3 * pixelCount;
  if (fileBytes > PSD::kMaxBytes) return -1;

  char* buffer = static_cast<char*>(MY_MEM_MALLOC(static_cast<int>(fileBytes), kLayersLabel));
  if (!buffer) return -1;
  const Planes planes{WriteRecords(buffer, file, layerInfoBytes), pixelCount, layerCount};
  for (int p = 0; p < planes.layerPlanes(); ++p) PSD::WriteBigEndian(planes.plane(p) - 2, PSD::kCompressionRaw, 2);
  PSD::WriteBigEndian(planes.merged(), PSD::kCompressionRaw, 2);
  if (planes.plane(planes.count() - 1) + pixelCount != buffer + fileBytes) Sys_BreakToDebugger();
  GatherPlanes(planes.count(), height, width, options, [&](int p, std::int64_t y0, std::int64_t y1) {
    FillPlane(file, planes, p, y0 * width, (y1 - y0) * width);
  });
  const int result = SaveToFile(path, buffer, static_cast<int>(fileBytes));
  MY_MEM_FREE(buffer);
  return result;
}

int SavePSDMultiLayered(const char* path, ABitMap** layers, int layerCount, ABitMap* merged, ABitMap* mask,
                        long threshold) {
  return PSD::SaveLayers(path, layers, layerCount, merged, mask, threshold, {});
}
