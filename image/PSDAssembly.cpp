// The toolkit for assembling a layered PSD file section by section: header,
// image resources, layer records and the channel data writers on ABitMap.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "image/PSDWrite.h"
#include "system/Hooks.h"

namespace {

// A Pascal string holds at most this many characters.
constexpr std::size_t kMaxPascalLength = 255;
// What marks the shading layer's name.
constexpr char kShadingSuffix[] = " Velmar (do not edit)";
constexpr std::size_t kShadingSuffixLength = sizeof kShadingSuffix - 1;
// Bytes of the "Layer Groups" block's data size field that follows the
// template, and of one group ID.
constexpr int kGroupSizeBytes = 4;
constexpr int kGroupIdBytes = 2;
// Signature, ID and empty padded name of the alpha names block.
constexpr int kAlphaNamesHeadBytes = 8;
constexpr int kMaxLayers = INT16_MAX;

std::size_t PascalLength(const char* name) {
  if (!name) return 0;
  const std::size_t length = std::strlen(name);
  return length > kMaxPascalLength ? kMaxPascalLength : length;
}

// Sum over the alpha names of their Pascal sizes (length byte + characters).
std::int64_t AlphaNamesBytes(char** alphaNames, int alphaCount) {
  if (!alphaNames || alphaCount <= 0) return 0;
  std::int64_t total = 0;
  for (int i = 0; i < alphaCount; ++i) total += 1 + std::int64_t(PascalLength(alphaNames[i]));
  return total;
}

// Bytes of the image resources section after its length field, or -1.
std::int64_t ResourceSectionBytes(int layerCount, char** alphaNames, int alphaCount) {
  if (layerCount < 0 || layerCount > kMaxLayers) return -1;
  const std::int64_t names = AlphaNamesBytes(alphaNames, alphaCount);
  std::int64_t bytes = PSD::kResourceDataBytes + kGroupSizeBytes + std::int64_t{kGroupIdBytes} * layerCount;
  if (names > 0) bytes += kAlphaNamesHeadBytes + 4 + names + (names & 1);
  return bytes + 4 <= PSD::kMaxBytes ? bytes : -1;
}

std::int64_t RoundUp4(std::int64_t n) { return (n + 3) & ~std::int64_t{3}; }

bool SideFits(std::int64_t side) { return side >= 1 && side <= PSD::kMaxSide; }

// Bytes of one stored plane of image at bytesPerSample, or -1 above the limit.
std::int64_t StoredBytes(const ABitMap& image, std::int64_t bytesPerSample) {
  if (image.bufferWidth < 0 || image.bufferHeight < 0) return -1;
  const std::int64_t bytes = std::int64_t{image.bufferWidth} * image.bufferHeight * bytesPerSample;
  return bytes <= PSD::kMaxBytes ? bytes : -1;
}

// The stored pixel count of an image with a buffer, or -1. An image without
// one (all pads, as AllocateCropped leaves an empty rectangle) is not
// written; one whose stored rectangle has no buffer is also a consistency
// failure.
std::int64_t ReadablePixels(const ABitMap& image) {
  const std::int64_t count = StoredBytes(image, 1);
  if (count < 0 || (count > 0 && !image.pixels)) {
    Sys_BreakToDebugger();
    return -1;
  }
  return image.pixels ? count : -1;
}

// The pads are not negative and add up with the stored size to the logical
// size: only then does a plane written with its pads hold exactly width x
// height bytes. Reports an image that does not.
bool PadsAddUp(const ABitMap& image) {
  const bool fits = image.padLeft >= 0 && image.padRight >= 0 && image.padTop >= 0 && image.padBottom >= 0 &&
                    std::int64_t{image.padLeft} + image.bufferWidth + image.padRight == image.width &&
                    std::int64_t{image.padTop} + image.bufferHeight + image.padBottom == image.height;
  if (!fits) Sys_BreakToDebugger();
  return fits;
}

char* Fill(char* out, std::int64_t count, unsigned char value) {
  if (count <= 0) return out;
  std::memset(out, value, static_cast<std::size_t>(count));
  return out + count;
}

// Byte offset of every stride-byte pixel of count pixels into count bytes.
char* Gather(char* out, const unsigned char* in, std::int64_t count, int stride, int offset) {
  in += offset;
  for (std::int64_t i = 0; i < count; ++i) out[i] = static_cast<char>(in[i * stride]);
  return out + count;
}

// Writes the stored rows of an image as one plane, the pads around them as
// pad when withPads. row(out, y) writes stored row y and returns the position
// after it.
template <typename Row>
char* PaddedPlane(char* out, const ABitMap& image, bool withPads, unsigned char pad, Row row) {
  if (withPads) out = Fill(out, std::int64_t{image.padTop} * image.width, pad);
  for (std::int64_t y = 0; y < image.bufferHeight; ++y) {
    if (withPads) out = Fill(out, image.padLeft, pad);
    out = row(out, y);
    if (withPads) out = Fill(out, image.padRight, pad);
  }
  if (withPads) out = Fill(out, std::int64_t{image.padBottom} * image.width, pad);
  return out;
}

// The source byte in an MRGB pixel of channel 0 to 3 (red, green, blue,
// alpha).
constexpr int kChannelByte[4] = {1, 2, 3, 0};

}  // namespace

// --- Header and resources ------------------------------------------------------

void PSDHeaderInit(PSDHeader* header, int width, int height, int depth, short channels, PSDFileMode mode) {
  if (!header) return;
  std::memcpy(header->signature, "8BPS", 4);
  header->version = PSD::kVersion;
  std::memset(header->reserved, 0, sizeof header->reserved);
  header->channels = channels;
  header->rows = height;
  header->columns = width;
  header->depth = static_cast<std::uint16_t>(depth);
  header->mode = mode;
  header->colorModeDataLength = 0;
}

char* PSDBufferWriteHeader(char* out, PSDHeader* header) {
  std::memcpy(out, header->signature, 4);
  out = PSD::WriteBigEndian(out + 4, header->version, 2);
  std::memcpy(out, header->reserved, 6);
  out = PSD::WriteBigEndian(out + 6, static_cast<std::uint16_t>(header->channels), 2);
  out = PSD::WriteBigEndian(out, static_cast<std::uint32_t>(header->rows), 4);
  out = PSD::WriteBigEndian(out, static_cast<std::uint32_t>(header->columns), 4);
  out = PSD::WriteBigEndian(out, header->depth, 2);
  out = PSD::WriteBigEndian(out, header->mode, 2);
  return PSD::WriteBigEndian(out, static_cast<std::uint32_t>(header->colorModeDataLength), 4);
}

int ResourceDataBlockSize(int layerCount, char** alphaNames, int alphaCount) {
  const std::int64_t bytes = ResourceSectionBytes(layerCount, alphaNames, alphaCount);
  return bytes < 0 ? -1 : static_cast<int>(bytes + 4);
}

char* WriteResourceDataBlock(char* out, int layerCount, int highestLayerId, int targetLayer, char** alphaNames,
                             int alphaCount, float resolution) {
  const std::int64_t bytes = ResourceSectionBytes(layerCount, alphaNames, alphaCount);
  if (bytes < 0) {
    Sys_BreakToDebugger();
    return out;
  }
  out = PSD::WriteBigEndian(out, static_cast<std::uint32_t>(bytes), 4);

  // The template is copied, then the copy patched.
  char* resources = out;
  std::memcpy(resources, sResourceData, PSD::kResourceDataBytes);
  double fixed = std::floor(double{resolution} * 65536.0 + 0.5);
  if (!(fixed > 0)) fixed = 0;  // negative, or not a number
  if (fixed > INT32_MAX) fixed = INT32_MAX;
  PSD::WriteBigEndian(resources + PSD::kResourceHorizontalResolutionOffset, static_cast<std::uint32_t>(fixed), 4);
  PSD::WriteBigEndian(resources + PSD::kResourceVerticalResolutionOffset, static_cast<std::uint32_t>(fixed), 4);
  resources[PSD::kLayerStateOffset + 1] = static_cast<char>(targetLayer >= 0 && targetLayer <= 255 ? targetLayer : 0);
  resources[PSD::kLayerIdBaseOffset + 3] = static_cast<char>((highestLayerId + 1) & 0xFF);
  out += PSD::kResourceDataBytes;

  // The "Layer Groups" block the template ends with: one zero ID per layer.
  out = PSD::WriteBigEndian(out, static_cast<std::uint32_t>(kGroupIdBytes * layerCount), 4);
  out = Fill(out, std::int64_t{kGroupIdBytes} * layerCount, 0);

  const std::int64_t names = AlphaNamesBytes(alphaNames, alphaCount);
  if (names > 0) {
    out = PSD::WriteBigEndian(out, PSD::kResourceSignature, 4);
    out = PSD::WriteBigEndian(out, PSD::kResourceAlphaNames, 2);
    out = PSD::WriteBigEndian(out, 0, 2);  // empty name, padded to even size
    out = PSD::WriteBigEndian(out, static_cast<std::uint32_t>(names), 4);
    for (int i = 0; i < alphaCount; ++i) {
      const std::size_t length = PascalLength(alphaNames[i]);
      *out++ = static_cast<char>(length);
      if (length) std::memcpy(out, alphaNames[i], length);
      out += length;
    }
    if (names & 1) *out++ = 0;
  }
  return out;
}

// --- Layer records ------------------------------------------------------------------

PSDLayerMaskInfo::PSDLayerMaskInfo(short count) : layerInfoSize(0), layerCount(count) {
  if (count > 0) std::memset(static_cast<void*>(Records()), 0, sizeof(PSDLayerRecord) * std::size_t(count));
}

bool PSDLayerMaskInfo::InitLayerInfo(int index, int layerNumber, short channelCount, short depth, ABitMap& image,
                                     ABitMap* mask, const char* name) {
  if (index < 0 || index >= layerCount || depth < 8 || channelCount < 0) return false;
  if (channelCount > (mask ? PSD::kMaxLayerChannels - 1 : PSD::kMaxLayerChannels)) return false;
  // Sizes are computed in 64 bits and checked before the record is touched.
  if (!SideFits(image.width) || !SideFits(image.height)) return false;
  const std::int64_t channelBytes = StoredBytes(image, depth / 8);
  if (channelBytes < 0 || channelBytes + 2 > PSD::kMaxBytes) return false;
  std::int64_t maskBytes = 0;
  if (mask) {
    if (!SideFits(mask->width) || !SideFits(mask->height)) return false;
    maskBytes = std::int64_t{mask->width} * mask->height;
    if (maskBytes + 2 > PSD::kMaxBytes) return false;
  }

  PSDLayerRecord record;
  std::memset(static_cast<void*>(&record), 0, sizeof record);
  record.top = image.padTop;
  record.left = image.padLeft;
  record.bottom = image.height - image.padBottom;
  record.right = image.width - image.padRight;
  record.channelCount = channelCount;
  for (int k = 0; k < channelCount; ++k) {
    record.channelInfo[k].channelId = static_cast<std::int16_t>(k < 3 ? k : PSD::kChannelTransparency);
    record.channelInfo[k].dataLength = static_cast<std::int32_t>(channelBytes + 2);
  }
  if (mask) {
    record.channelInfo[channelCount].channelId = PSD::kChannelUserMask;
    record.channelInfo[channelCount].dataLength = static_cast<std::int32_t>(maskBytes + 2);
    record.channelCount = static_cast<std::int16_t>(channelCount + 1);
  }

  std::memcpy(record.blendSignature, "8BIM", 4);
  record.layerId = static_cast<unsigned char>(layerNumber & 0xFF);
  const bool shading = layerNumber == 0;
  std::memcpy(record.blendKey, shading ? "hLit" : "norm", 4);
  record.flags = shading ? 25 : 0;
  record.protectionFlags = shading ? 7 : 0;
  record.opacity = 255;
  record.clipping = 0;
  if (mask) {
    record.maskDataSize = PSD::kLayerMaskDataBytes;
    record.maskBottom = mask->height;
    record.maskRight = mask->width;
    record.maskDefaultColor = 255;
    record.maskFlags = 1;
  }
  record.blendingRangesLength = PSD::kBlendingRangesBytes;

  // The name: the given one, an automatic "Layer <number>", or for the
  // shading layer the given one with its mark; always cut to a Pascal string.
  char* text = reinterpret_cast<char*>(record.name + 1);
  const bool given = name && *name;
  std::size_t length = 0;
  if (shading) {
    const std::size_t nameLength = given ? PascalLength(name) : 0;
    // The mark stays whole; a long given name is cut to leave room for it.
    const std::size_t kept = nameLength > kMaxPascalLength - kShadingSuffixLength
                                 ? kMaxPascalLength - kShadingSuffixLength
                                 : nameLength;
    if (kept) std::memcpy(text, name, kept);
    const char* suffix = given ? kShadingSuffix : kShadingSuffix + 1;
    const std::size_t suffixLength = given ? kShadingSuffixLength : kShadingSuffixLength - 1;
    std::memcpy(text + kept, suffix, suffixLength);
    length = kept + suffixLength;
  } else if (given) {
    length = PascalLength(name);
    std::memcpy(text, name, length);
  } else {
    char automatic[32];
    const int written = std::snprintf(automatic, sizeof automatic, "Layer %d", layerNumber);
    length = written > 0 ? static_cast<std::size_t>(written) : 0;
    std::memcpy(text, automatic, length);
  }
  record.name[0] = static_cast<unsigned char>(length);

  record.extraDataLength = static_cast<std::int32_t>(4 + record.maskDataSize + 4 + record.blendingRangesLength +
                                                     RoundUp4(std::int64_t(length) + 1) + PSD::kAdjLayerInfoBytes);
  std::memcpy(static_cast<void*>(&Records()[index]), &record, sizeof record);
  return true;
}

int PSDLayerMaskInfo::GetLayerImageSize(int index, bool withMask) {
  if (index < 0 || index >= layerCount) return 0;
  PSDLayerRecord& record = Records()[index];
  int channels = record.channelCount < 0 ? 0 : record.channelCount;
  if (channels > PSD::kMaxLayerChannels) channels = PSD::kMaxLayerChannels;
  if (record.maskDataSize != 0 && !withMask && channels > 0) --channels;
  std::int64_t total = 0;
  for (int k = 0; k < channels; ++k) total += record.channelInfo[k].dataLength;
  return total <= PSD::kMaxBytes ? static_cast<int>(total) : -1;
}

int PSDLayerMaskInfo::ComputeHeaderFileDataSize() {
  std::int64_t size = 2;
  for (int i = 0; i < layerCount; ++i) size += Records()[i].ComputeFileDataSize();
  layerInfoSize = static_cast<std::int32_t>(size);
  return layerInfoSize + 8;
}

char* PSDLayerMaskInfo::WriteToBuffer(char* out) {
  if (layerInfoSize == 0) {
    // The sizes were not computed: compute them rather than write a wrong
    // length.
    Sys_BreakToDebugger();
    ComputeHeaderFileDataSize();
  }
  std::int64_t channelBytes = 0;
  for (int i = 0; i < layerCount; ++i) {
    const PSDLayerRecord& record = Records()[i];
    for (int k = 0; k < record.channelCount && k < PSD::kMaxLayerChannels; ++k) {
      channelBytes += record.channelInfo[k].dataLength;
    }
  }
  const std::int64_t length = layerInfoSize + channelBytes;
  if (length + 4 > PSD::kMaxBytes) {
    Sys_BreakToDebugger();
    return out;
  }
  out = PSD::WriteBigEndian(out, static_cast<std::uint32_t>(length + 4), 4);
  out = PSD::WriteBigEndian(out, static_cast<std::uint32_t>(length), 4);
  out = PSD::WriteBigEndian(out, static_cast<std::uint16_t>(layerCount), 2);
  for (int i = 0; i < layerCount; ++i) out = Records()[i].WriteToBuffer(out);
  return out;
}

int PSDLayerRecord::ComputeFileDataSize() { return 34 + 6 * channelCount + extraDataLength; }

char* PSDLayerRecord::WriteToBuffer(char* out) {
  char* const start = out;
  out = PSD::WriteBigEndian(out, static_cast<std::uint32_t>(top), 4);
  out = PSD::WriteBigEndian(out, static_cast<std::uint32_t>(left), 4);
  out = PSD::WriteBigEndian(out, static_cast<std::uint32_t>(bottom), 4);
  out = PSD::WriteBigEndian(out, static_cast<std::uint32_t>(right), 4);
  out = PSD::WriteBigEndian(out, static_cast<std::uint16_t>(channelCount), 2);
  for (int k = 0; k < channelCount && k < PSD::kMaxLayerChannels; ++k) {
    out = PSD::WriteBigEndian(out, static_cast<std::uint16_t>(channelInfo[k].channelId), 2);
    out = PSD::WriteBigEndian(out, static_cast<std::uint32_t>(channelInfo[k].dataLength), 4);
  }
  std::memcpy(out, blendSignature, 4);
  std::memcpy(out + 4, blendKey, 4);
  out += 8;
  *out++ = static_cast<char>(opacity);
  *out++ = static_cast<char>(clipping);
  *out++ = static_cast<char>(flags);
  *out++ = static_cast<char>(filler);

  out = PSD::WriteBigEndian(out, static_cast<std::uint32_t>(extraDataLength), 4);
  out = PSD::WriteBigEndian(out, static_cast<std::uint32_t>(maskDataSize), 4);
  if (maskDataSize != 0) {
    // Only the 20-byte form is written.
    if (maskDataSize != PSD::kLayerMaskDataBytes) Sys_BreakToDebugger();
    out = PSD::WriteBigEndian(out, static_cast<std::uint32_t>(maskTop), 4);
    out = PSD::WriteBigEndian(out, static_cast<std::uint32_t>(maskLeft), 4);
    out = PSD::WriteBigEndian(out, static_cast<std::uint32_t>(maskBottom), 4);
    out = PSD::WriteBigEndian(out, static_cast<std::uint32_t>(maskRight), 4);
    *out++ = static_cast<char>(maskDefaultColor);
    *out++ = static_cast<char>(maskFlags);
    out = PSD::WriteBigEndian(out, maskPadding, 2);
  }
  out = PSD::WriteBigEndian(out, static_cast<std::uint32_t>(blendingRangesLength), 4);
  for (int i = 0; i < blendingRangesLength / 4; ++i) out = PSD::WriteBigEndian(out, 0x0000FFFF, 4);

  const std::size_t length = name[0];
  const std::int64_t nameBytes = RoundUp4(std::int64_t(length) + 1);
  std::memcpy(out, name, length + 1);
  out = Fill(out + length + 1, nameBytes - std::int64_t(length) - 1, 0);
  if ((out - start) & 1) Sys_BreakToDebugger();

  // The shared tail is copied, then the copy patched with this layer's values.
  std::memcpy(out, sAdjLayerInfo, PSD::kAdjLayerInfoBytes);
  out[PSD::kAdjLayerIdLowByte] = static_cast<char>(layerId);
  out[PSD::kAdjProtectionLowByte] = static_cast<char>(protectionFlags);
  out += PSD::kAdjLayerInfoBytes;
  if ((out - start) & 1) Sys_BreakToDebugger();
  return out;
}

// --- Channel data -----------------------------------------------------------------

char* ABitMap::WriteRGBToBuffer(char* out, int, bool withAlpha, bool oneCode) {
  const int bytesPerPixel = depth >> 3;
  if (bytesPerPixel < 4) return out;
  const std::int64_t count = ReadablePixels(*this);
  if (count < 0) return out;
  const auto* in = static_cast<const unsigned char*>(pixels);
  const int channels = withAlpha ? 4 : 3;
  for (int k = 0; k < channels; ++k) {
    if (k == 0 || !oneCode) out = PSD::WriteBigEndian(out, PSD::kCompressionRaw, 2);
    out = Gather(out, in, count, bytesPerPixel, kChannelByte[k]);
  }
  return out;
}

char* ABitMap::Write8ToBuffer(char* out, unsigned char padByte, bool withPads, bool withCode) {
  if ((depth >> 3) != 1 || ReadablePixels(*this) < 0 || (withPads && !PadsAddUp(*this))) return out;
  if (withCode) out = PSD::WriteBigEndian(out, PSD::kCompressionRaw, 2);
  const auto* in = static_cast<const unsigned char*>(pixels);
  const std::int64_t rowBytes = bufferWidth;
  return PaddedPlane(out, *this, withPads, padByte, [&](char* to, std::int64_t y) {
    if (rowBytes > 0) std::memcpy(to, in + y * rowBytes, static_cast<std::size_t>(rowBytes));
    return to + rowBytes;
  });
}

char* ABitMap::WriteAlphaToBuffer(char* out, long threshold, char padByte, int bitsPerSample, bool withPads) {
  const int bytesPerPixel = depth >> 3;
  if (bytesPerPixel < 4 || ReadablePixels(*this) < 0 || (withPads && !PadsAddUp(*this))) return out;
  out = PSD::WriteBigEndian(out, PSD::kCompressionRaw, 2);
  if (bitsPerSample != 8) return out;
  const auto* in = static_cast<const unsigned char*>(pixels);
  const std::int64_t rowPixels = bufferWidth;
  return PaddedPlane(out, *this, withPads, static_cast<unsigned char>(padByte), [&](char* to, std::int64_t y) {
    const unsigned char* row = in + y * rowPixels * bytesPerPixel;
    for (std::int64_t x = 0; x < rowPixels; ++x) {
      std::int32_t value;
      std::memcpy(&value, row + x * bytesPerPixel, 4);
      to[x] = static_cast<char>(value < threshold ? 255 : 0);
    }
    return to + rowPixels;
  });
}

char* ABitMap::WriteOneRGBAOffsetToBuffer(char* out, int, int channel, int rowGap) {
  const int bytesPerPixel = depth >> 3;
  if (bytesPerPixel < 3 || channel < 0 || channel > 3 || (channel == 3 && bytesPerPixel == 3) || rowGap < 0) {
    return out;
  }
  // A 24-bit pixel has no fourth byte to take blue (or alpha) from.
  if (kChannelByte[channel] >= bytesPerPixel) return out;
  if (ReadablePixels(*this) < 0 || !PadsAddUp(*this)) return out;
  const auto* in = static_cast<const unsigned char*>(pixels);
  const std::int64_t rowPixels = bufferWidth;
  for (std::int64_t y = 0; y < padTop; ++y) out = Fill(out, width, 0) + rowGap;
  for (std::int64_t y = 0; y < bufferHeight; ++y) {
    out = Fill(out, padLeft, 0);
    out = Gather(out, in + y * rowPixels * bytesPerPixel, rowPixels, bytesPerPixel, kChannelByte[channel]);
    out = Fill(out, padRight, 0) + rowGap;
  }
  for (std::int64_t y = 0; y < padBottom; ++y) out = Fill(out, width, 0) + rowGap;
  return out;
}
