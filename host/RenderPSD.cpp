// The render command's file: the four layers of a Picture and its merged
// image as a layered PSD, assembled with the library's toolkit, every
// channel PackBits-coded, each layer with its blend key and, above the
// bottom one, its transparency.
//
// The toolkit writes raw channels only, and its layer records carry the
// length of each channel's data, which a coded channel knows only once it
// is coded. So the records' room is left free, the channels are coded after
// it (each plane taken from its image by the toolkit's
// WriteOneRGBAOffsetToBuffer), each record's lengths are set from what was
// written, and the records are written into their room last.
#include <cstring>
#include <new>

#include "host/PackBits.h"
#include "host/Render.h"
#include "image/PSDWrite.h"

namespace HostRender {

namespace {

// An unpadded 32-bit image over pixels it borrows.
ABitMap Borrowed(const std::vector<std::uint8_t>& pixels, int width, int height) {
  ABitMap image{};
  image.width = image.bufferWidth = width;
  image.height = image.bufferHeight = height;
  image.depth = 32;
  image.pixels = const_cast<std::uint8_t*>(pixels.data());
  return image;
}

// Layer numbers start at 1: number 0 would make a layer the library's
// shading layer (hard light, a marked name).
constexpr int kFirstLayerNumber = 1;
// Red, green, blue, and transparency where the layer has it.
short ChannelsOf(int layer) { return HasTransparency(layer) ? 4 : 3; }

// The blend key of a layer record; the toolkit gives every layer "norm".
void SetBlend(PSDLayerRecord& record, Blend blend) {
  PSD::WriteBigEndian(record.blendKey, blend == Blend::Multiply ? PSD::kBlendMultiply : PSD::kBlendNormal, 4);
}

// Codes channel (0 red, 1 green, 2 blue, 3 transparency) of image row by
// row: the rows' byte counts, big-endian, at table and the coded rows from
// data on. plane is scratch room for one plane. Returns the position after
// the coded rows.
char* PackChannel(ABitMap& image, int channel, std::vector<char>& plane, char* table, char* data) {
  image.WriteOneRGBAOffsetToBuffer(plane.data(), 0, channel, 0);
  const auto* rows = reinterpret_cast<const std::uint8_t*>(plane.data());
  const std::size_t width = static_cast<std::size_t>(image.width);
  for (int y = 0; y < image.height; ++y) {
    const std::size_t n = PackBitsRow(rows + std::size_t(y) * width, width, data);
    table = PSD::WriteBigEndian(table, static_cast<std::uint32_t>(n), 2);
    data += n;
  }
  return data;
}

// The most bytes a coded channel block of a width x height plane takes:
// its code, its table of row counts and its rows.
std::int64_t ChannelBound(int width, int height) {
  return 2 + 2 * std::int64_t{height} + std::int64_t{height} * static_cast<std::int64_t>(PackBitsBound(width));
}

}  // namespace

bool WritePSD(const Picture& picture, const std::string& path, std::string& why) {
  const int width = picture.width, height = picture.height;
  ABitMap layers[kLayerCount];
  for (int i = 0; i < kLayerCount; ++i) layers[i] = Borrowed(picture.layers[i], width, height);
  ABitMap merged = Borrowed(picture.merged, width, height);

  std::vector<char> storage(PSDLayerMaskInfo::RecordBytes(kLayerCount));
  auto* info = new (storage.data()) PSDLayerMaskInfo(kLayerCount);
  std::int64_t channels = 3;  // the merged image's
  for (int i = 0; i < kLayerCount; ++i) {
    if (!info->InitLayerInfo(i, kFirstLayerNumber + i, ChannelsOf(i), 8, layers[i], nullptr, kLayerNames[i])) {
      why = "the picture is too large for a PSD file";
      return false;
    }
    SetBlend(info->Records()[i], kLayerBlends[i]);
    channels += ChannelsOf(i);
  }
  // The layer records take the same room whatever their channels' lengths.
  const std::int64_t recordBytes = info->ComputeHeaderFileDataSize();
  const std::int64_t bound = std::int64_t{PSD::kHeaderRecordBytes} + ResourceDataBlockSize(kLayerCount, nullptr, 0) +
                             recordBytes + channels * ChannelBound(width, height);
  if (bound > PSD::kMaxBytes) {
    why = "the picture is too large for a PSD file";
    return false;
  }

  std::vector<char> file(static_cast<std::size_t>(bound));
  std::vector<char> plane(std::size_t(width) * std::size_t(height));
  PSDHeader header;
  PSDHeaderInit(&header, width, height, 8, 3, kPSDRGBMode);
  char* out = PSDBufferWriteHeader(file.data(), &header);
  out = WriteResourceDataBlock(out, kLayerCount, kFirstLayerNumber + kLayerCount - 1, kLayerCount - 1, nullptr, 0,
                               72.0f);
  char* const records = out;
  out += recordBytes;

  const std::int64_t tableBytes = 2 * std::int64_t{height};
  PSDLayerRecord* record = info->Records();
  for (int i = 0; i < kLayerCount; ++i) {
    for (int k = 0; k < ChannelsOf(i); ++k) {
      char* const block = out;
      out = PSD::WriteBigEndian(out, PSD::kCompressionRLE, 2);
      out = PackChannel(layers[i], k, plane, out, out + tableBytes);
      record[i].channelInfo[k].dataLength = static_cast<std::int32_t>(out - block);
    }
  }
  // The merged image: one code, every channel's table, then their rows.
  out = PSD::WriteBigEndian(out, PSD::kCompressionRLE, 2);
  char* data = out + 3 * tableBytes;
  for (int k = 0; k < 3; ++k) data = PackChannel(merged, k, plane, out + k * tableBytes, data);
  out = data;

  if (info->WriteToBuffer(records) != records + recordBytes) {
    why = "the PSD writers wrote layer records of another size than they said";
    return false;
  }
  if (SaveToFile(path.c_str(), file.data(), static_cast<int>(out - file.data())) != 0) {
    why = "cannot write the file (does its folder exist, and may it be written?)";
    return false;
  }
  return true;
}

}  // namespace HostRender
