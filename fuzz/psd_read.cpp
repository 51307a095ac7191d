// Fuzz target: the PSD readers. The input is a PSD file. It is loaded from
// memory (merged image with and without alpha, first layer) and from a file
// of the same bytes, also in bands of one row on two workers (from the file
// and from memory), which must all agree; the stream readers walk the same file
// to the merged image and take its last channel, which must equal what the
// merged loader gave for it. The input is also handed to the layer record
// parser, the alpha-names resource parser and the channel block decoders as
// bytes of their own kind.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "image/BitMap.h"
#include "image/PSDFile.h"
#include "image/PSDLoad.h"
#include "system/Files.h"

namespace {

struct Image {
  ABitMap bitmap{};
  ~Image() { bitmap.FreeAndClear(); }
  std::string Bytes() const {
    return std::string(static_cast<const char*>(bitmap.pixels), std::size_t(bitmap.width) * bitmap.height * 4);
  }
};

// A loaded image is an owned unpadded 32-bit image within the limits.
void CheckLoaded(const ABitMap& image, const char* what) {
  FUZZ_CHECK(image.depth == 32 && image.pixels, what);
  FUZZ_CHECK(image.width >= 1 && image.width <= PSD::kMaxSide && image.height >= 1 && image.height <= PSD::kMaxSide,
             what);
  FUZZ_CHECK(image.bufferWidth == image.width && image.bufferHeight == image.height && image.padLeft == 0 &&
                 image.padTop == 0 && image.padRight == 0 && image.padBottom == 0,
             what);
}

void LoadBoth(const Fuzz::ExactCopy& exact, const std::string& path) {
  Image withAlpha, without, layer, fromFile, layerFromFile;
  const int a = withAlpha.bitmap.LoadPSDFromBuffer(exact.data(), static_cast<int>(exact.size()), true);
  const int b = without.bitmap.LoadPSDFromBuffer(exact.data(), static_cast<int>(exact.size()), false);
  // Alpha is one more plane to read: a file that loads with it loads without.
  if (a == 0) FUZZ_CHECK(b == 0, "merged image: loads with alpha, not without");
  if (b == 0) CheckLoaded(without.bitmap, "merged image without alpha");
  if (a == 0) {
    CheckLoaded(withAlpha.bitmap, "merged image");
    // Without alpha the same colours and byte 0 at 0.
    std::string expected = withAlpha.Bytes();
    for (std::size_t i = 0; i < expected.size(); i += 4) expected[i] = 0;
    FUZZ_CHECK(without.Bytes() == expected, "merged image without alpha");
  } else {
    FUZZ_CHECK(withAlpha.bitmap.pixels == nullptr, "a failed load keeps no buffer");
  }
  const int l = layer.bitmap.LoadPSDLayerFromBuffer(exact.data(), static_cast<int>(exact.size()), true);
  if (l == 0) CheckLoaded(layer.bitmap, "first layer");
  {
    // The layer's transparency is one more plane: the same colours without
    // it, byte 0 at 0.
    Image layerWithout;
    const int lw = layerWithout.bitmap.LoadPSDLayerFromBuffer(exact.data(), static_cast<int>(exact.size()), false);
    if (l == 0) {
      FUZZ_CHECK(lw == 0, "first layer: loads with alpha, not without");
      std::string expected = layer.Bytes();
      for (std::size_t i = 0; i < expected.size(); i += 4) expected[i] = 0;
      FUZZ_CHECK(layerWithout.Bytes() == expected, "first layer without alpha");
    }
  }

  FUZZ_CHECK(fromFile.bitmap.LoadPSD(path.c_str(), true, nullptr) == (exact.size() ? a : -1), "LoadPSD from the file");
  if (a == 0 && exact.size()) FUZZ_CHECK(fromFile.Bytes() == withAlpha.Bytes(), "LoadPSD from the file: pixels");
  const int lf = layerFromFile.bitmap.LoadPSDLayer(path.c_str(), 0, true);
  FUZZ_CHECK(lf == (exact.size() ? l : -1), "LoadPSDLayer from the file");
  if (l == 0 && lf == 0) FUZZ_CHECK(layerFromFile.Bytes() == layer.Bytes(), "LoadPSDLayer from the file: pixels");

  // The same loads from the file in bands of one row on two workers, and
  // from memory likewise: the same results and pixels.
  const PSD::LoadOptions smallBands{2, 1};
  Image banded, layerBanded, bandedMemory;
  FUZZ_CHECK(PSD::LoadImageFile(banded.bitmap, path.c_str(), false, true, smallBands) == (exact.size() ? a : -1),
             "banded LoadPSD from the file");
  if (a == 0 && exact.size()) FUZZ_CHECK(banded.Bytes() == withAlpha.Bytes(), "banded LoadPSD: pixels");
  const int lb = PSD::LoadImageFile(layerBanded.bitmap, path.c_str(), true, true, smallBands);
  FUZZ_CHECK(lb == (exact.size() ? l : -1), "banded LoadPSDLayer from the file");
  if (l == 0 && lb == 0) FUZZ_CHECK(layerBanded.Bytes() == layer.Bytes(), "banded LoadPSDLayer: pixels");
  PSD::Source source(exact.data(), static_cast<std::int64_t>(exact.size()));
  FUZZ_CHECK(PSD::LoadImage(bandedMemory.bitmap, source, false, true, smallBands) == a,
             "banded load from memory");
  if (a == 0) FUZZ_CHECK(bandedMemory.Bytes() == withAlpha.Bytes(), "banded load from memory: pixels");

  // The stream readers: header, three sections, then the last of the first
  // four channels as an 8-bit image, which the merged loader put in byte
  // 1, 2, 3 or 0.
  void* file = Sys_FileOpen(path.c_str(), false);
  if (!file) return;
  PSDHeader header;
  if (PSDFileReadHeader(file, &header) == 1 && Sys_FileSeek(file, PSD::kHeaderBytes, false) >= 0 &&
      PSDFileSkipSection(file) && PSDFileSkipSection(file) && PSDFileSkipSection(file)) {
    const int index = header.channels < 4 ? header.channels - 1 : 3;
    Image alpha;
    const int got = PSDFileSkipCompChannelsAndGetAlpha(file, header.rows, header.columns, header.channels, index,
                                                       alpha.bitmap);
    if (got == 1) {
      FUZZ_CHECK(alpha.bitmap.depth == 8 && alpha.bitmap.width == header.columns && alpha.bitmap.height == header.rows,
                 "alpha channel shape");
    } else {
      FUZZ_CHECK(alpha.bitmap.pixels == nullptr, "a failed alpha read keeps no buffer");
    }
    if (got == 1 && a == 0) {
      const int target[4] = {1, 2, 3, 0};
      const unsigned char* plane = static_cast<const unsigned char*>(alpha.bitmap.pixels);
      const unsigned char* pixels = static_cast<const unsigned char*>(withAlpha.bitmap.pixels);
      for (std::size_t i = 0; i < std::size_t(header.rows) * header.columns; ++i) {
        FUZZ_CHECK(plane[i] == pixels[i * 4 + target[index]], "stream alpha against the merged image");
      }
    }
  }
  Sys_FileClose(file, false);
}

void ParseParts(std::string_view input) {
  {
    const Fuzz::ExactCopy exact(input);
    int remaining = static_cast<int>(exact.size());
    PSDLayerRecord record;
    int number = 0;
    char* data = const_cast<char*>(exact.data());
    char* end = PSDLayerRecordParse(data, remaining, record, &number);
    if (end) {
      FUZZ_CHECK(end > data && end - data + remaining == static_cast<int>(exact.size()), "record parse: position");
      FUZZ_CHECK(record.channelCount >= 0, "record channels");
      // A record of more channels than it holds stops after its count.
      if (record.channelCount > PSD::kMaxLayerChannels) FUZZ_CHECK(end == data + 18, "record of many channels");
    } else {
      FUZZ_CHECK(remaining == static_cast<int>(exact.size()), "failed record parse keeps remaining");
    }
  }
  {
    const Fuzz::ExactCopy exact(input);
    char names[PSD::kMaxAlphaNames][256];
    const int count =
        ExtractResourceDataBlockAlphaNames(const_cast<char*>(exact.data()), static_cast<int>(exact.size()), names);
    FUZZ_CHECK(count >= 0 && count <= PSD::kMaxAlphaNames, "alpha name count");
    for (int i = 0; i < count; ++i) FUZZ_CHECK(std::memchr(names[i], 0, 256) != nullptr, "alpha name terminated");
  }
  // Channel blocks: the first two bytes give a small rectangle and the
  // depth of the alpha block (8, 16 or 32 bits), the rest is the block.
  if (input.size() >= 2) {
    const int rows = 1 + static_cast<unsigned char>(input[0]) % 17;
    const int columns = 1 + static_cast<unsigned char>(input[1]) % 19;
    const int depths[3] = {8, 16, 32};
    const int depth = depths[(static_cast<unsigned char>(input[1]) >> 6) % 3];
    const Fuzz::ExactCopy block(input.substr(2));
    char* bytes = const_cast<char*>(block.data());
    const int size = static_cast<int>(block.size());
    Image alpha;
    if (alpha.bitmap.ReadAlphaFromBuffer(bytes, size, columns + 2, rows + 1, depth, 1, 2, rows + 1, columns + 2) ==
        0) {
      FUZZ_CHECK(alpha.bitmap.pixels && alpha.bitmap.depth == depth && alpha.bitmap.bufferWidth == columns &&
                     alpha.bitmap.bufferHeight == rows,
                 "alpha block shape");
    }
    Image rgba;
    if (rgba.bitmap.Allocate(columns, rows, 32)) {
      rgba.bitmap.ClearBuffer();
      rgba.bitmap.ReadRGBAChannelFromBuffer(bytes, size, static_cast<unsigned char>(input[0]) % 4);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string path = Fuzz::ScratchPath("in.psd");
  Fuzz::WriteFile(path, input);
  LoadBoth(Fuzz::ExactCopy(input), path);
  ParseParts(input);
  return 0;
}
