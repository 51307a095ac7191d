// The whole-file PSD writers: SaveToFile, the flat writers on ABitMap and
// the layered writer.
#include "image/PSDWrite.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "system/Files.h"
#include "system/Hooks.h"
#include "system/Internal.h"
#include "system/Memory.h"

PSDHeader _psdHeaderTamplate;

namespace {

char kPlanesLabel[] = "SaveBMapPlanes";
char kLayersLabel[] = "SaveMultiLayers";
char kTempPathLabel[] = "SaveToFile";

// What SaveToFile appends to the target's name for the file it writes first,
// before the process id and a count of this process's saves: two processes
// (or two saves) writing the same path never share a temporary file.
constexpr char kTempSuffix[] = ".harlune-save-";
// Longest file name the platform's folders hold.
constexpr std::size_t kMaxNameLength = 255;

// The PSD format's channel limit for the merged image.
constexpr int kMaxFileChannels = 56;
// Header (26), colour-mode-data, resources and layer lengths (4 each) and the
// merged image's compression code (2) of a flat file.
constexpr int kFlatPrefixBytes = 40;

// temp path for path: the same folder, the name with kTempSuffix, the
// process id and the save's count appended, cut so that the whole name still
// fits the platform. Null when memory runs out; the caller frees it.
char* TempPathFor(const char* path) {
  static std::atomic<unsigned> saves{0};
  char suffix[sizeof kTempSuffix + 24];
  const int suffixLength = std::snprintf(suffix, sizeof suffix, "%s%ld-%u", kTempSuffix, static_cast<long>(getpid()),
                                         saves.fetch_add(1, std::memory_order_relaxed));
  if (suffixLength <= 0 || static_cast<std::size_t>(suffixLength) >= sizeof suffix) return nullptr;
  const std::size_t length = std::strlen(path);
  const char* slash = std::strrchr(path, '/');
  const std::size_t folderLength = slash ? static_cast<std::size_t>(slash - path) + 1 : 0;
  std::size_t nameLength = length - folderLength;
  if (nameLength > kMaxNameLength - suffixLength) nameLength = kMaxNameLength - suffixLength;
  const std::int64_t bytes = std::int64_t(folderLength) + nameLength + suffixLength + 1;
  if (bytes > PSD::kMaxBytes) return nullptr;
  char* temp = static_cast<char*>(MY_MEM_MALLOC(static_cast<int>(bytes), kTempPathLabel));
  if (!temp) return nullptr;
  std::memcpy(temp, path, folderLength + nameLength);
  std::memcpy(temp + folderLength + nameLength, suffix, static_cast<std::size_t>(suffixLength) + 1);
  return temp;
}

bool SideFits(std::int64_t side) { return side >= 1 && side <= PSD::kMaxSide; }

// The pads are not negative and add up with the stored rectangle to the
// logical size, and the image has a buffer (an image of pads only has none
// and is not written).
bool LayoutAddsUp(const ABitMap& image) {
  if (image.padLeft < 0 || image.padRight < 0 || image.padTop < 0 || image.padBottom < 0) return false;
  if (image.bufferWidth < 0 || image.bufferHeight < 0) return false;
  if (std::int64_t{image.padLeft} + image.bufferWidth + image.padRight != image.width) return false;
  if (std::int64_t{image.padTop} + image.bufferHeight + image.padBottom != image.height) return false;
  return image.pixels != nullptr;
}

bool Unpadded(const ABitMap& image) {
  return image.padLeft == 0 && image.padRight == 0 && image.padTop == 0 && image.padBottom == 0;
}

// Bytes of one plane of image at bitsPerSample, or -1 when the plane cannot
// be written (another sample size, a sample outside the pixel, a layout that
// does not add up, a size above the limit).
std::int64_t PlaneBytes(const ABitMap& image, int bitsPerSample, int channelOffset) {
  const int bytesPerSample = bitsPerSample / 8;
  if ((bitsPerSample != 8 && bitsPerSample != 16) || !LayoutAddsUp(image)) return -1;
  if (channelOffset < 0 || channelOffset + bytesPerSample > (image.depth >> 3)) return -1;
  const std::int64_t bytes = bitsPerSample == 8
                                 ? std::int64_t{image.width} * image.height
                                 : std::int64_t{image.bufferWidth} * image.bufferHeight * 2;
  return bytes <= PSD::kMaxBytes ? bytes : -1;
}

// The big-endian 2-byte value at slot i of a row-count table.
void PutRowCount(short* rowCounts, std::int64_t i, std::int64_t count) {
  char bytes[2];
  PSD::WriteBigEndian(bytes, static_cast<std::uint32_t>(count), 2);
  std::memcpy(rowCounts + i, bytes, 2);
}

// Every 4-byte pixel's byte `offset` into count bytes at out.
char* Gather(char* out, const unsigned char* pixels, std::int64_t count, int stride, int offset) {
  const unsigned char* in = pixels + offset;
  for (std::int64_t i = 0; i < count; ++i) out[i] = static_cast<char>(in[i * stride]);
  return out + count;
}

// The four channels of count MRGB pixels as the planes red, green, blue,
// alpha of planeBytes each, in one pass over the pixels.
void GatherRGBA(char* out, const unsigned char* pixels, std::int64_t count, std::int64_t planeBytes) {
  char* r = out;
  char* g = out + planeBytes;
  char* b = out + 2 * planeBytes;
  char* a = out + 3 * planeBytes;
  for (std::int64_t i = 0; i < count; ++i) {
    std::uint32_t word;
    std::memcpy(&word, pixels + 4 * i, 4);
    a[i] = static_cast<char>(word);
    r[i] = static_cast<char>(word >> 8);
    g[i] = static_cast<char>(word >> 16);
    b[i] = static_cast<char>(word >> 24);
  }
}

// The signature and version of every written file come from the shared
// template record.
PSDHeader FileHeader(int width, int height, int depth, int channels, PSDFileMode mode) {
  std::memcpy(_psdHeaderTamplate.signature, "8BPS", 4);
  _psdHeaderTamplate.version = PSD::kVersion;
  PSDHeader header;
  PSDHeaderInit(&header, width, height, depth, static_cast<short>(channels), mode);
  std::memcpy(header.signature, _psdHeaderTamplate.signature, 4);
  header.version = _psdHeaderTamplate.version;
  return header;
}

// An image the layered writer can take: unpadded, 32-bit, width x height,
// with a buffer.
bool LayerFits(const ABitMap* image, int width, int height) {
  return image && image->depth == 32 && image->width == width && image->height == height && Unpadded(*image) &&
         image->bufferWidth == width && image->bufferHeight == height && image->pixels;
}

// Byte `offset` of each of the count 32-bit pixels, after a compression code 0.
char* RawChannel(char* out, const ABitMap& image, std::int64_t count, int offset) {
  out = PSD::WriteBigEndian(out, PSD::kCompressionRaw, 2);
  return Gather(out, static_cast<const unsigned char*>(image.pixels), count, 4, offset);
}

}  // namespace

namespace {

// Saves through a temporary file beside path: write(file) puts the bytes
// and says whether all of them went; the temporary replaces path only when
// they did and the close reported nothing. 0, or -1 with path as it was.
template <typename Write>
int SaveThroughTemporary(const char* path, Write write) {
  char* temp = TempPathFor(path);
  if (!temp) return -1;
  // A temporary file left by an interrupted save is not reused.
  Sys_FileDelete(temp);
  int result = -1;
  if (void* file = Sys_FileOpenOrCreate(temp, true, PSD::kFileTypeCode)) {
    const bool written = write(file);
    Sys_FileClose(file, true);
    // The close reports a failed truncation or close only through the flag.
    if (written && gIncompleteSaveCount == 0 && Sys_FileReplace(temp, path)) result = 0;
  }
  if (result != 0) Sys_FileDelete(temp);
  MY_MEM_FREE(temp);
  return result;
}

// Bytes of the four planes gathered at a time by WriteRGBAPlanes.
constexpr std::int64_t kBandBytes = std::int64_t(4) << 20;

// Writes prefix, then the red, green, blue (and, with 4 channels, alpha)
// planes of an unpadded 32-bit image (bytes 1, 2, 3 and 0 of each pixel), a
// band of rows at a time: the planes are gathered into a small buffer and
// each band's pieces written at their places in the file, so that no buffer
// of the whole file is needed. Leaves the handle at the end of the file.
bool WriteRGBAPlanes(void* file, char* prefix, int prefixBytes, const unsigned char* pixels, int width, int height,
                     int channels) {
  const std::int64_t planeBytes = std::int64_t{width} * height;
  const std::int64_t total = prefixBytes + channels * planeBytes;
  if (Sys_FileWrite(file, prefix, prefixBytes) != prefixBytes) return false;
  std::int64_t rowsPerBand = kBandBytes / (4 * std::int64_t{width});
  if (rowsPerBand < 1) rowsPerBand = 1;
  if (rowsPerBand > height) rowsPerBand = height;
  char* band = static_cast<char*>(MY_MEM_MALLOC(static_cast<int>(4 * rowsPerBand * width), kPlanesLabel));
  bool ok = band != nullptr;
  for (std::int64_t row = 0; ok && row < height; row += rowsPerBand) {
    const std::int64_t rows = height - row < rowsPerBand ? height - row : rowsPerBand;
    const std::int64_t count = rows * width;
    GatherRGBA(band, pixels + 4 * row * width, count, count);
    for (int k = 0; ok && k < channels; ++k) {
      const std::int64_t at = prefixBytes + k * planeBytes + row * width;
      ok = Sys_FileSeek(file, static_cast<int>(at), false) == at &&
           Sys_FileWrite(file, band + k * count, static_cast<int>(count)) == count;
    }
  }
  MY_MEM_FREE(band);
  return ok && Sys_FileSeek(file, static_cast<int>(total), false) == total;
}

}  // namespace

int SaveToFile(const char* path, void* data, int size) {
  if (!path || !*path || size < 0 || (size > 0 && !data)) return -1;
  return SaveThroughTemporary(path, [&](void* file) { return Sys_FileWrite(file, data, size) == size; });
}

// --- Flat files ----------------------------------------------------------------

int ABitMap::SavePSD(const char* path, bool withAlpha, int) {
  const int bytesPerPixel = depth >> 3;
  ABitMap* planes[kMaxFileChannels];
  int offsets[kMaxFileChannels];
  int channels = 0;
  int bits = 8;
  if (bytesPerPixel == 4) {
    const int rgba[4] = {1, 2, 3, 0};
    channels = withAlpha ? 4 : 3;
    for (int k = 0; k < channels; ++k) offsets[k] = rgba[k];
  } else if (bytesPerPixel == 2) {
    channels = 1;
    bits = 16;
    offsets[0] = 0;
  } else if (bytesPerPixel >= 1 && bytesPerPixel <= kMaxFileChannels) {
    channels = bytesPerPixel;
    for (int k = 0; k < channels; ++k) offsets[k] = bytesPerPixel - 1 - k;
  } else {
    return -1;
  }
  for (int k = 0; k < channels; ++k) planes[k] = this;
  return SaveBMapPlanes(path, channels, bits, planes, offsets);
}

int ABitMap::SaveBMapPlanes(const char* path, int channelCount, int bitsPerSample, ABitMap** planes,
                            int* channelOffsets) {
  if (!path || !planes || !channelOffsets || channelCount < 1 || channelCount > kMaxFileChannels) return -1;
  if (!SideFits(width) || !SideFits(height)) return -1;
  // Size pass: every plane is checked before anything is allocated.
  std::int64_t total = kFlatPrefixBytes;
  bool sameRGBA = bitsPerSample == 8 && (channelCount == 3 || channelCount == 4) && depth == 32 && Unpadded(*this);
  const int rgba[4] = {1, 2, 3, 0};
  for (int k = 0; k < channelCount; ++k) {
    const ABitMap* plane = planes[k];
    if (!plane || plane->width != width || plane->height != height) return -1;
    // 16-bit planes are written without pads.
    if (bitsPerSample == 16 && !Unpadded(*plane)) return -1;
    const std::int64_t bytes = PlaneBytes(*plane, bitsPerSample, channelOffsets[k]);
    if (bytes < 0) return -1;
    total = PSD::AddBytes(total, bytes);
    if (total < 0) return -1;
    sameRGBA = sameRGBA && plane == this && channelOffsets[k] == rgba[k];
  }

  const PSDFileMode mode = channelCount == 3 || channelCount == 4 ? kPSDRGBMode
                           : bitsPerSample == 16                  ? kPSDGrayscaleMode
                                                                  : kPSDMultichannelMode;
  PSDHeader header = FileHeader(width, height, bitsPerSample, channelCount, mode);
  // The header record ends with the colour-mode-data length (0); then the
  // resource and layer lengths and the compression code, all 0.
  char prefix[kFlatPrefixBytes];
  char* const prefixEnd = PSDBufferWriteHeader(prefix, &header);
  std::memset(prefixEnd, 0, kFlatPrefixBytes - PSD::kHeaderRecordBytes);
  if (sameRGBA) {
    // The common case, an RGB or RGBA image: written as its planes are
    // gathered.
    return SaveThroughTemporary(path, [&](void* file) {
      return WriteRGBAPlanes(file, prefix, kFlatPrefixBytes, static_cast<const unsigned char*>(pixels), width,
                             height, channelCount);
    });
  }
  char* buffer = static_cast<char*>(MY_MEM_MALLOC(static_cast<int>(total), kPlanesLabel));
  if (!buffer) return -1;
  std::memcpy(buffer, prefix, kFlatPrefixBytes);
  char* out = buffer + kFlatPrefixBytes;
  for (int k = 0; k < channelCount; ++k) {
    out = planes[k]->SaveBMap_WritePlaneToBuffer(out, bitsPerSample, nullptr, channelOffsets[k], false);
  }
  if (out != buffer + total) Sys_BreakToDebugger();
  const int result = SaveToFile(path, buffer, static_cast<int>(total));
  MY_MEM_FREE(buffer);
  return result;
}

char* ABitMap::SaveBMap_WritePlaneToBuffer(char* out, int bitsPerSample, short* rowCounts, int channelOffset,
                                           bool) {
  const std::int64_t bytes = PlaneBytes(*this, bitsPerSample, channelOffset);
  if (bytes < 0) {
    Sys_BreakToDebugger();
    return out;
  }
  // The size pass: only the position moves (computed as a number, so that
  // no arithmetic is done on a null pointer).
  if (!out) return reinterpret_cast<char*>(static_cast<std::uintptr_t>(bytes));

  const int stride = depth >> 3;
  const auto* in = static_cast<const unsigned char*>(pixels);
  const std::int64_t rowPixels = bufferWidth;
  if (bitsPerSample == 16) {
    for (std::int64_t y = 0; y < bufferHeight; ++y) {
      const unsigned char* row = in + y * rowPixels * stride + channelOffset;
      for (std::int64_t x = 0; x < rowPixels; ++x) {
        std::uint16_t sample;
        std::memcpy(&sample, row + x * stride, 2);
        out = PSD::WriteBigEndian(out, sample, 2);
      }
      if (rowCounts) PutRowCount(rowCounts, y, 2 * rowPixels);
    }
    return out;
  }

  // The pad byte is the same byte of padValue as the sample is of a pixel;
  // padValue has no byte beyond the fourth.
  unsigned char padBytes[4];
  std::memcpy(padBytes, &padValue, 4);
  unsigned char pad = 0;
  if (channelOffset > 3) {
    Sys_BreakToDebugger();
  } else {
    pad = padBytes[channelOffset];
  }
  std::memset(out, pad, static_cast<std::size_t>(std::int64_t{padTop} * width));
  out += std::int64_t{padTop} * width;
  for (std::int64_t y = 0; y < bufferHeight; ++y) {
    std::memset(out, pad, static_cast<std::size_t>(padLeft));
    out += padLeft;
    out = Gather(out, in + y * rowPixels * stride, rowPixels, stride, channelOffset);
    std::memset(out, pad, static_cast<std::size_t>(padRight));
    out += padRight;
    if (rowCounts) PutRowCount(rowCounts, y, rowPixels);
  }
  std::memset(out, pad, static_cast<std::size_t>(std::int64_t{padBottom} * width));
  return out + std::int64_t{padBottom} * width;
}

// --- Layered files ---------------------------------------------------------------

int SavePSDMultiLayered(const char* path, ABitMap** layers, int layerCount, ABitMap* merged, ABitMap* mask,
                        long threshold) {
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
  const std::int64_t otherExtra = mask ? layer2extraDataLenght : layer1extraDataLenght;
  // Channel data: three channels of the background, four of every other
  // layer, each a 2-byte code and the samples.
  const std::int64_t channelBytes = (6 + 3 * pixelCount) + (n - 1) * (8 + 4 * pixelCount);
  const std::int64_t layerInfoBytes = 58 * n - 4 + layer0extraDataLenght + (n - 1) * otherExtra + channelBytes;
  const std::int64_t prefixBytes =
      PSD::kHeaderRecordBytes + 4 + (mask ? 0 : SavePSDMultiLayered::resourceDataLength);
  const std::int64_t fileBytes = prefixBytes + 8 + layerInfoBytes + 2 + 3 * pixelCount;
  if (fileBytes > PSD::kMaxBytes) return -1;

  char* buffer = static_cast<char*>(MY_MEM_MALLOC(static_cast<int>(fileBytes), kLayersLabel));
  if (!buffer) return -1;
  PSDHeader header = FileHeader(width, height, 8, 3, kPSDRGBMode);
  char* out = PSDBufferWriteHeader(buffer, &header);
  if (mask) {
    out = PSD::WriteBigEndian(out, 0, 4);
  } else {
    out = PSD::WriteBigEndian(out, static_cast<std::uint32_t>(SavePSDMultiLayered::resourceDataLength), 4);
    std::memcpy(out, SavePSDMultiLayered::resourceData, SavePSDMultiLayered::resourceDataLength);
    out += SavePSDMultiLayered::resourceDataLength;
  }

  out = PSD::WriteBigEndian(out, static_cast<std::uint32_t>(layerInfoBytes + 4), 4);
  out = PSD::WriteBigEndian(out, static_cast<std::uint32_t>(layerInfoBytes), 4);
  out = PSD::WriteBigEndian(out, static_cast<std::uint32_t>(layerCount), 2);
  const std::uint32_t channelLength = static_cast<std::uint32_t>(pixelCount + 2);
  for (int i = 0; i < layerCount; ++i) {
    const bool background = i == 0;
    out = PSD::WriteBigEndian(out, 0, 4);  // top
    out = PSD::WriteBigEndian(out, 0, 4);  // left
    out = PSD::WriteBigEndian(out, static_cast<std::uint32_t>(height), 4);
    out = PSD::WriteBigEndian(out, static_cast<std::uint32_t>(width), 4);
    out = PSD::WriteBigEndian(out, background ? 3 : 4, 2);
    for (int id = background ? PSD::kChannelRed : PSD::kChannelTransparency; id <= PSD::kChannelBlue; ++id) {
      out = PSD::WriteBigEndian(out, static_cast<std::uint16_t>(id), 2);
      out = PSD::WriteBigEndian(out, channelLength, 4);
    }
    out = PSD::WriteBigEndian(out, PSD::kResourceSignature, 4);
    out = PSD::WriteBigEndian(out, background || mask ? PSD::kBlendNormal : PSD::kBlendHardLight, 4);
    *out++ = static_cast<char>(255);              // opacity
    *out++ = 0;                                   // clipping
    *out++ = static_cast<char>(background ? 0x29 : 0);  // flags
    *out++ = 0;                                   // filler
    const unsigned char* extra = background ? layer0extraData : mask ? layer2extraData : layer1extraData;
    const int extraLength = background ? layer0extraDataLenght : static_cast<int>(otherExtra);
    out = PSD::WriteBigEndian(out, static_cast<std::uint32_t>(extraLength), 4);
    std::memcpy(out, extra, static_cast<std::size_t>(extraLength));
    out += extraLength;
  }

  for (int i = 0; i < layerCount; ++i) {
    const ABitMap& layer = *layers[i];
    if (i > 0) {
      out = PSD::WriteBigEndian(out, PSD::kCompressionRaw, 2);
      if (mask) {
        const auto* words = static_cast<const unsigned char*>(mask->pixels);
        for (std::int64_t p = 0; p < pixelCount; ++p) {
          std::int32_t value;
          std::memcpy(&value, words + 4 * p, 4);
          out[p] = static_cast<char>(value < threshold ? 255 : 0);
        }
      } else {
        std::memset(out, 255, static_cast<std::size_t>(pixelCount));
      }
      out += pixelCount;
    }
    for (int offset = 1; offset <= 3; ++offset) out = RawChannel(out, layer, pixelCount, offset);
  }

  out = PSD::WriteBigEndian(out, PSD::kCompressionRaw, 2);
  for (int offset = 1; offset <= 3; ++offset) {
    out = Gather(out, static_cast<const unsigned char*>(merged->pixels), pixelCount, 4, offset);
  }

  if (out != buffer + fileBytes) Sys_BreakToDebugger();
  const int result = SaveToFile(path, buffer, static_cast<int>(fileBytes));
  MY_MEM_FREE(buffer);
  return result;
}
