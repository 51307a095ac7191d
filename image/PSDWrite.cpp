// The whole-file PSD writers: SaveToFile and the flat writers on ABitMap,
// their planes gathered on the threads of the save (PSDSave.h). The layered
// writer is in PSDWriteLayered.cpp.
#include "image/PSDWrite.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "image/PSDSave.h"
#include "system/Files.h"
#include "system/Hooks.h"
#include "system/Internal.h"
#include "system/Memory.h"

PSDHeader _psdHeaderTamplate;

namespace {

char kPlanesLabel[] = "SaveBMapPlanes";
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
  std::int64_t i = 0;
#if defined(__SSE2__)
  // Sixteen pixels at a time: each byte of the four words of a register
  // moved to the low byte of its word, then the words packed to bytes.
  const __m128i low = _mm_set1_epi32(0xFF);
  auto plane = [&](const __m128i* words, int shift) {
    __m128i bytes[4];
    for (int k = 0; k < 4; ++k) bytes[k] = _mm_and_si128(_mm_srli_epi32(words[k], shift), low);
    return _mm_packus_epi16(_mm_packs_epi32(bytes[0], bytes[1]), _mm_packs_epi32(bytes[2], bytes[3]));
  };
  for (; i + 16 <= count; i += 16) {
    __m128i words[4];
    for (int k = 0; k < 4; ++k) words[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 4 * i + 16 * k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(a + i), plane(words, 0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(r + i), plane(words, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(g + i), plane(words, 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b + i), plane(words, 24));
  }
#endif
  for (; i < count; ++i) {
    std::uint32_t word;
    std::memcpy(&word, pixels + 4 * i, 4);
    a[i] = static_cast<char>(word);
    r[i] = static_cast<char>(word >> 8);
    g[i] = static_cast<char>(word >> 16);
    b[i] = static_cast<char>(word >> 24);
  }
}

}  // namespace

// The signature and version of every written file come from the shared
// template record.
PSDHeader PSD::WrittenHeader(int width, int height, int depth, int channels, PSDFileMode mode) {
  std::memcpy(_psdHeaderTamplate.signature, "8BPS", 4);
  _psdHeaderTamplate.version = PSD::kVersion;
  PSDHeader header;
  PSDHeaderInit(&header, width, height, depth, static_cast<short>(channels), mode);
  std::memcpy(header.signature, _psdHeaderTamplate.signature, 4);
  header.version = _psdHeaderTamplate.version;
  return header;
}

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

// Writes prefix, then the red, green, blue (and, with 4 channels, alpha)
// planes of an unpadded 32-bit image (bytes 1, 2, 3 and 0 of each pixel), a
// band of rows at a time: the bands' planes are gathered on the threads of
// the save into small buffers, and each band's pieces written at their
// places in the file on the calling thread, so that no buffer of the whole
// file is needed. Leaves the handle at the end of the file.
bool WriteRGBAPlanes(void* file, char* prefix, int prefixBytes, const unsigned char* pixels, int width, int height,
                     int channels, const PSD::SaveOptions& options) {
  const std::int64_t planeBytes = std::int64_t{width} * height;
  const std::int64_t total = prefixBytes + channels * planeBytes;
  if (Sys_FileWrite(file, prefix, prefixBytes) != prefixBytes) return false;
  std::int64_t rowsPerBand = PSD::BandBytes(options) / (4 * std::int64_t{width});
  if (rowsPerBand < 1) rowsPerBand = 1;
  if (rowsPerBand > height) rowsPerBand = height;
  const std::int64_t bands = (height + rowsPerBand - 1) / rowsPerBand;
  // The pixels of band b: its first and how many.
  auto first = [&](std::int64_t b) { return b * rowsPerBand * width; };
  auto count = [&](std::int64_t b) { return (b + 1 < bands ? rowsPerBand : height - b * rowsPerBand) * width; };
  const bool written = PSD::WriteBandsInOrder(
      bands, 4 * rowsPerBand * width, options,
      [&](std::int64_t b, char* out) { GatherRGBA(out, pixels + 4 * first(b), count(b), count(b)); },
      [&](std::int64_t b, const char* band) {
        for (int k = 0; k < channels; ++k) {
          const std::int64_t at = prefixBytes + k * planeBytes + first(b);
          if (Sys_FileSeek(file, static_cast<int>(at), false) != at) return false;
          if (Sys_FileWrite(file, const_cast<char*>(band) + k * count(b), static_cast<int>(count(b))) != count(b)) {
            return false;
          }
        }
        return true;
      });
  return written && Sys_FileSeek(file, static_cast<int>(total), false) == total;
}

}  // namespace

int SaveToFile(const char* path, void* data, int size) {
  if (!path || !*path || size < 0 || (size > 0 && !data)) return -1;
  return SaveThroughTemporary(path, [&](void* file) { return Sys_FileWrite(file, data, size) == size; });
}

// --- Flat files ----------------------------------------------------------------

namespace {

// The byte of padValue that pads plane channelOffset of an 8-bit plane:
// the same byte as the sample is of a pixel; padValue has no byte beyond
// the fourth.
unsigned char PadByte(const ABitMap& image, int channelOffset) {
  if (channelOffset > 3) {
    Sys_BreakToDebugger();
    return 0;
  }
  unsigned char padBytes[4];
  std::memcpy(padBytes, &image.padValue, 4);
  return padBytes[channelOffset];
}

// Rows y0 to y1 of a plane of image (checked by PlaneBytes) whose first
// byte is at plane: of 8 bits, logical rows (pads of pad, stored samples of
// byte channelOffset); of 16 bits, stored rows of big-endian samples.
void WritePlaneRows(const ABitMap& image, char* plane, int bitsPerSample, int channelOffset, unsigned char pad,
                    std::int64_t y0, std::int64_t y1) {
  const int stride = image.depth >> 3;
  const auto* in = static_cast<const unsigned char*>(image.pixels);
  const std::int64_t rowPixels = image.bufferWidth;
  if (bitsPerSample == 16) {
    char* out = plane + y0 * 2 * rowPixels;
    for (std::int64_t y = y0; y < y1; ++y) {
      const unsigned char* row = in + y * rowPixels * stride + channelOffset;
      for (std::int64_t x = 0; x < rowPixels; ++x) {
        std::uint16_t sample;
        std::memcpy(&sample, row + x * stride, 2);
        out = PSD::WriteBigEndian(out, sample, 2);
      }
    }
    return;
  }
  const std::int64_t width = image.width;
  for (std::int64_t y = y0; y < y1; ++y) {
    char* out = plane + y * width;
    const std::int64_t stored = y - image.padTop;
    if (stored < 0 || stored >= image.bufferHeight) {
      std::memset(out, pad, static_cast<std::size_t>(width));
      continue;
    }
    std::memset(out, pad, static_cast<std::size_t>(image.padLeft));
    out = Gather(out + image.padLeft, in + stored * rowPixels * stride, rowPixels, stride, channelOffset);
    std::memset(out, pad, static_cast<std::size_t>(image.padRight));
  }
}

}  // namespace

int PSD::SaveFlat(ABitMap& image, const char* path, bool withAlpha, const SaveOptions& options) {
  const int bytesPerPixel = image.depth >> 3;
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
  for (int k = 0; k < channels; ++k) planes[k] = &image;
  return SavePlanes(image, path, channels, bits, planes, offsets, options);
}

int PSD::SavePlanes(ABitMap& image, const char* path, int channelCount, int bitsPerSample, ABitMap** planes,
                    int* channelOffsets, const SaveOptions& options) {
  if (!path || !planes || !channelOffsets || channelCount < 1 || channelCount > kMaxFileChannels) return -1;
  const int width = image.width, height = image.height;
  if (!SideFits(width) || !SideFits(height)) return -1;
  // Size pass: every plane is checked before anything is allocated.
  std::int64_t total = kFlatPrefixBytes;
  bool sameRGBA = bitsPerSample == 8 && (channelCount == 3 || channelCount == 4) && image.depth == 32 &&
                  Unpadded(image);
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
    sameRGBA = sameRGBA && plane == &image && channelOffsets[k] == rgba[k];
  }

  const PSDFileMode mode = channelCount == 3 || channelCount == 4 ? kPSDRGBMode
                           : bitsPerSample == 16                  ? kPSDGrayscaleMode
                                                                  : kPSDMultichannelMode;
  PSDHeader header = WrittenHeader(width, height, bitsPerSample, channelCount, mode);
  // The header record ends with the colour-mode-data length (0); then the
  // resource and layer lengths and the compression code, all 0.
  char prefix[kFlatPrefixBytes];
  char* const prefixEnd = PSDBufferWriteHeader(prefix, &header);
  std::memset(prefixEnd, 0, kFlatPrefixBytes - PSD::kHeaderRecordBytes);
  if (sameRGBA) {
    // The common case, an RGB or RGBA image: written as its planes are
    // gathered.
    return SaveThroughTemporary(path, [&](void* file) {
      return WriteRGBAPlanes(file, prefix, kFlatPrefixBytes, static_cast<const unsigned char*>(image.pixels), width,
                             height, channelCount, options);
    });
  }
  char* buffer = static_cast<char*>(MY_MEM_MALLOC(static_cast<int>(total), kPlanesLabel));
  if (!buffer) return -1;
  std::memcpy(buffer, prefix, kFlatPrefixBytes);
  // Every plane has its place and its pad byte; then their rows are
  // gathered on the threads of the save.
  char* at[kMaxFileChannels];
  unsigned char pads[kMaxFileChannels];
  char* out = buffer + kFlatPrefixBytes;
  for (int k = 0; k < channelCount; ++k) {
    at[k] = out;
    pads[k] = bitsPerSample == 8 ? PadByte(*planes[k], channelOffsets[k]) : 0;
    out += PlaneBytes(*planes[k], bitsPerSample, channelOffsets[k]);
  }
  if (out != buffer + total) Sys_BreakToDebugger();
  GatherPlanes(channelCount, height, std::int64_t{width} * (bitsPerSample / 8), options,
               [&](int k, std::int64_t y0, std::int64_t y1) {
                 WritePlaneRows(*planes[k], at[k], bitsPerSample, channelOffsets[k], pads[k], y0, y1);
               });
  const int result = SaveToFile(path, buffer, static_cast<int>(total));
  MY_MEM_FREE(buffer);
  return result;
}

int ABitMap::SavePSD(const char* path, bool withAlpha, int) { return PSD::SaveFlat(*this, path, withAlpha, {}); }

int ABitMap::SaveBMapPlanes(const char* path, int channelCount, int bitsPerSample, ABitMap** planes,
                            int* channelOffsets) {
  return PSD::SavePlanes(*this, path, channelCount, bitsPerSample, planes, channelOffsets, {});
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
  const unsigned char pad = bitsPerSample == 8 ? PadByte(*this, channelOffset) : 0;
  const std::int64_t rows = bitsPerSample == 8 ? height : bufferHeight;
  WritePlaneRows(*this, out, bitsPerSample, channelOffset, pad, 0, rows);
  if (rowCounts) {
    const std::int64_t count = bitsPerSample == 8 ? std::int64_t{bufferWidth} : 2 * std::int64_t{bufferWidth};
    for (std::int64_t y = 0; y < bufferHeight; ++y) PutRowCount(rowCounts, y, count);
  }
  return out + bytes;
}

