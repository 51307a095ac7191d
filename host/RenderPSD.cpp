// The render command's file: the four layers of a Picture and its merged
// image as a layered PSD, assembled with the library's toolkit.
#include <cstring>
#include <new>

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

}  // namespace

bool WritePSD(const Picture& picture, const std::string& path, std::string& why) {
  ABitMap layers[kLayerCount];
  for (int i = 0; i < kLayerCount; ++i) layers[i] = Borrowed(picture.layers[i], picture.width, picture.height);
  ABitMap merged = Borrowed(picture.merged, picture.width, picture.height);

  std::vector<char> storage(PSDLayerMaskInfo::RecordBytes(kLayerCount));
  auto* info = new (storage.data()) PSDLayerMaskInfo(kLayerCount);
  for (int i = 0; i < kLayerCount; ++i) {
    // The crease layer has a transparency channel: only its lines cover.
    const short channels = i == kLayerCount - 1 ? 4 : 3;
    if (!info->InitLayerInfo(i, kFirstLayerNumber + i, channels, 8, layers[i], nullptr, kLayerNames[i])) {
      why = "the picture is too large for a PSD file";
      return false;
    }
  }
  std::int64_t size = std::int64_t{PSD::kHeaderRecordBytes} + ResourceDataBlockSize(kLayerCount, nullptr, 0) +
                      info->ComputeHeaderFileDataSize() + 2 + 3 * std::int64_t{picture.width} * picture.height;
  for (int i = 0; i < kLayerCount; ++i) size += info->GetLayerImageSize(i, true);
  if (size > PSD::kMaxBytes) {
    why = "the picture is too large for a PSD file";
    return false;
  }

  std::vector<char> file(static_cast<std::size_t>(size));
  PSDHeader header;
  PSDHeaderInit(&header, picture.width, picture.height, 8, 3, kPSDRGBMode);
  char* out = PSDBufferWriteHeader(file.data(), &header);
  out = WriteResourceDataBlock(out, kLayerCount, kFirstLayerNumber + kLayerCount - 1, kLayerCount - 1, nullptr, 0,
                               72.0f);
  out = info->WriteToBuffer(out);
  for (int i = 0; i < kLayerCount; ++i) out = layers[i].WriteRGBToBuffer(out, 0, i == kLayerCount - 1, false);
  out = merged.WriteRGBToBuffer(out, 0, false, true);
  if (out != file.data() + size) {
    why = "the PSD writers wrote " + std::to_string(out - file.data()) + " bytes instead of " + std::to_string(size);
    return false;
  }
  if (SaveToFile(path.c_str(), file.data(), static_cast<int>(size)) != 0) {
    why = "cannot write the file (does its folder exist, and may it be written?)";
    return false;
  }
  return true;
}

}  // namespace HostRender
