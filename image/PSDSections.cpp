// The structure of a PSD file as the loaders read it (see PSDSections.h):
// the header, the sections before the image data and the layer records.
// Every length is checked against the bytes that remain before it is used.
#include "image/PSDSections.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace PSD {

bool ReadDocumentHeader(Cursor& r, Document& doc) {
  std::uint32_t signature = 0, rows = 0, columns = 0;
  std::uint16_t version = 0, depth = 0, mode = 0;
  std::int16_t channels = 0;
  r.U32(signature);
  r.U16(version);
  r.Skip(6);
  r.S16(channels);
  r.U32(rows);
  r.U32(columns);
  r.U16(depth);
  r.U16(mode);
  if (!r.ok() || signature != kSignature || version != kVersion || (depth != 8 && depth != 16) || channels < 1) {
    return false;
  }
  if (ImageBytes(columns, rows, 4) < 0) return false;
  doc.sampleBytes = depth / 8;
  doc.channels = channels;
  doc.rows = rows;
  doc.columns = columns;
  return true;
}

// Moves past a section of a 4-byte length and that many bytes.
bool SkipSection(Cursor& r) {
  std::uint32_t length = 0;
  return r.U32(length) && r.Skip(length);
}


namespace {

constexpr std::int16_t kWantedIds[4] = {kChannelRed, kChannelGreen, kChannelBlue, kChannelTransparency};

// Notes channel k of a record, of the given ID and data length, in record
// (the first kMaxLayerChannels) and in channels (when not null).
void NoteChannel(int k, std::int16_t id, std::int32_t length, PSDLayerRecord& record, LayerChannels* channels) {
  if (k < kMaxLayerChannels) {
    record.channelInfo[k].channelId = id;
    record.channelInfo[k].dataLength = length;
  }
  if (!channels) return;
  for (int w = 0; w < 4; ++w) {
    if (id == kWantedIds[w] && !channels->found[w]) {
      channels->found[w] = true;
      channels->offset[w] = channels->total;
      channels->length[w] = length;
    }
  }
  if (length < 2) channels->lengthsValid = false;
  channels->total += length < 0 ? 0 : length;
}

// The mask block of a record's extra data. Sizes 1 to 17 and whatever
// follows the fields are stepped over with the mask data.
bool ParseMask(Cursor& extra, PSDLayerRecord& record) {
  std::uint32_t maskSize = 0;
  extra.U32(maskSize);
  Cursor mask = extra.Sub(maskSize);
  record.maskDataSize = static_cast<std::int32_t>(maskSize);
  if (maskSize >= 18) {
    std::int32_t maskRect[4] = {0, 0, 0, 0};
    for (std::int32_t& side : maskRect) mask.S32(side);
    record.maskTop = maskRect[0];
    record.maskLeft = maskRect[1];
    record.maskBottom = maskRect[2];
    record.maskRight = maskRect[3];
    std::uint8_t colorAndFlags[2] = {0, 0};
    mask.Bytes(colorAndFlags, 2);
    record.maskDefaultColor = colorAndFlags[0];
    record.maskFlags = colorAndFlags[1];
    std::uint16_t padding = 0;
    if (maskSize == 20) mask.U16(padding);
    record.maskPadding = padding;
  }
  return mask.ok();
}

// The layer name of a record's extra data, and the number its digits make
// added to *number (when not null).
bool ParseName(Cursor& extra, PSDLayerRecord& record, int* number) {
  // The name is padded to a multiple of 4 with its length byte; writers
  // that leave the padding out at the end of the extra data are taken too.
  std::uint8_t nameLength = 0;
  if (!extra.U8(nameLength)) return false;
  const std::int64_t padded = ((std::int64_t{nameLength} + 1 + 3) & ~std::int64_t{3}) - 1;
  const std::int64_t take = padded <= extra.remaining() ? padded : nameLength;
  if (take > 0) {
    const unsigned char* name = extra.Take(take);
    if (!name) return false;
    std::memcpy(record.name + 1, name, static_cast<std::size_t>(take));
  }
  record.name[0] = nameLength;
  std::memset(record.name + 1 + nameLength, 0, static_cast<std::size_t>(255 - nameLength));
  if (number) {
    for (int i = 0; i < nameLength; ++i) {
      // Wraps like the 32-bit value it is rather than overflowing.
      const unsigned char c = record.name[1 + i];
      if (c >= '0' && c <= '9') *number = static_cast<int>(static_cast<unsigned>(*number) * 10u + unsigned(c - '0'));
    }
  }
  return true;
}

}  // namespace

bool ParseRecord(Cursor& r, PSDLayerRecord& record, int* number, LayerChannels* channels) {
  std::memset(&record, 0, sizeof record);
  std::int32_t rect[4] = {0, 0, 0, 0};
  std::int16_t channelCount = 0;
  for (std::int32_t& side : rect) r.S32(side);
  r.S16(channelCount);
  if (!r.ok() || channelCount < 0) return false;
  record.top = rect[0];
  record.left = rect[1];
  record.bottom = rect[2];
  record.right = rect[3];
  record.channelCount = channelCount;
  for (int k = 0; k < channelCount; ++k) {
    std::int16_t id = 0;
    std::int32_t length = 0;
    r.S16(id);
    r.S32(length);
    NoteChannel(k, id, length, record, channels);
  }
  if (!r.Bytes(record.blendSignature, 4) || ReadBigEndian(record.blendSignature, 4) != kResourceSignature) {
    return false;
  }
  r.Bytes(record.blendKey, 4);
  std::uint8_t flagBytes[4] = {0, 0, 0, 0};  // opacity, clipping, flags, filler
  r.Bytes(flagBytes, 4);
  record.opacity = flagBytes[0];
  record.clipping = flagBytes[1];
  record.flags = flagBytes[2];
  record.filler = flagBytes[3];
  std::uint32_t extraLength = 0;
  r.U32(extraLength);
  Cursor extra = r.Sub(extraLength);
  if (!r.ok()) return false;
  record.extraDataLength = static_cast<std::int32_t>(extraLength);
  const bool mask = ParseMask(extra, record);
  std::uint32_t rangesLength = 0;
  extra.U32(rangesLength);
  extra.Skip(rangesLength);
  record.blendingRangesLength = static_cast<std::int32_t>(rangesLength);
  if (!ParseName(extra, record, number)) return false;
  // What remains of the extra data is additional layer information, not
  // read here; the sub-cursor has already stepped the outer one past it.
  return extra.ok() && mask;
}

bool ParseLayerRecord(Cursor& r, PSDLayerRecord& record, int* number) {
  return ParseRecord(r, record, number, nullptr);
}

bool SkipLayerRecord(Cursor& r) {
  std::int16_t channelCount = 0;
  r.Skip(16);
  if (!r.S16(channelCount) || channelCount < 0) return false;
  std::uint32_t signature = 0, extraLength = 0;
  r.Skip(kLayerChannelInfoBytes * std::int64_t{channelCount});
  if (!r.U32(signature) || signature != kResourceSignature) return false;
  r.Skip(8);
  r.U32(extraLength);
  return r.Skip(extraLength);
}

FirstLayer FindFirstLayer(Cursor& r, PSDLayerRecord& record, LayerChannels& channels, Cursor& data) {
  if (!SkipSection(r) || !SkipSection(r)) return FirstLayer::kMalformed;
  std::uint32_t sectionLength = 0, infoLength = 0;
  std::int16_t layerCount = 0;
  if (!r.U32(sectionLength)) return FirstLayer::kMalformed;
  Cursor section = r.Sub(sectionLength);
  if (!r.ok()) return FirstLayer::kMalformed;
  if (sectionLength != 0) section.U32(infoLength);
  Cursor info = section.Sub(infoLength);
  if (infoLength != 0) info.S16(layerCount);
  if (!section.ok() || !info.ok()) return FirstLayer::kMalformed;
  if (sectionLength == 0 || infoLength == 0 || layerCount == 0) return FirstLayer::kNone;
  // A negative count says that the merged image's first extra channel is
  // its transparency; the layers are as many.
  const int layers = std::abs(int{layerCount});
  if (!ParseRecord(info, record, nullptr, &channels)) return FirstLayer::kMalformed;
  for (int i = 1; i < layers; ++i) {
    if (!SkipLayerRecord(info)) return FirstLayer::kMalformed;
  }
  data = info.Sub(channels.total);
  return info.ok() ? FirstLayer::kFound : FirstLayer::kMalformed;
}

}  // namespace PSD
