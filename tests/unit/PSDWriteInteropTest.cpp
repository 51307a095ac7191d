// Files written by this library, read back: by the library's own readers
// (write, then read, gives the same pixels) and by ImageMagick (size, layers,
// names, blend modes and pixels as ImageMagick decodes them). The ImageMagick
// checks are skipped with a message when it is not installed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "FileTestSupport.h"
#include "PSDWriteSupport.h"

namespace {

using namespace psdwrite;
using filetest::ReadAll;

// Standard output of a shell command; "" when it cannot run.
std::string Run(const std::string& command) {
  std::string out;
  if (std::FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
    pclose(pipe);
  }
  return out;
}

bool HaveImageMagick() { return std::system("command -v identify >/dev/null 2>&1 && command -v convert >/dev/null 2>&1") == 0; }

// One line per image of the file (merged image first, then the layers):
// "<width>x<height> <label> <compose>".
std::string Identify(const std::string& path) {
  return Run("identify -format '%wx%h %l %[compose]\\n' '" + path + "'");
}

// The pixels of image index of the file as ImageMagick decodes them, in the
// raw format given ("rgb", "rgba", "gray" at 8 bits).
Bytes Pixels(const std::string& path, int index, const char* format, int depth = 8) {
  return Run("convert '" + path + "[" + std::to_string(index) + "]' -endian MSB -depth " + std::to_string(depth) +
             " " + format + ":-");
}

// The interleaved RGB(A) bytes of an MRGB image, as ImageMagick gives them.
Bytes Interleaved(const ABitMap& image, bool withAlpha) {
  Bytes out;
  const auto* p = static_cast<const unsigned char*>(image.pixels);
  for (int i = 0; i < image.width * image.height; ++i, p += 4) {
    out += Raw(p + 1, 3);
    if (withAlpha) out.push_back(static_cast<char>(p[0]));
  }
  return out;
}

// Pixel i of every test image: distinct bytes in every channel.
std::uint32_t Pattern(int i) { return 0x9B5D2F11u * std::uint32_t(i + 1) ^ 0x00FF00FFu; }

// A two-layer file assembled with the toolkit: a "Paint" layer with its
// transparency (layer number 1) above the shading layer (number 0), then the
// merged image; sizes from the size functions, written with SaveToFile.
int Assemble(const std::string& path, ABitMap& paint, ABitMap& shade, ABitMap& merged) {
  std::vector<char> storage(PSDLayerMaskInfo::RecordBytes(2));
  auto* info = new (storage.data()) PSDLayerMaskInfo(2);
  if (!info->InitLayerInfo(0, 1, 4, 8, paint, nullptr, "Paint")) return -2;
  if (!info->InitLayerInfo(1, 0, 3, 8, shade, nullptr, nullptr)) return -2;
  const int size = PSD::kHeaderRecordBytes + ResourceDataBlockSize(2, nullptr, 0) + info->ComputeHeaderFileDataSize() +
                   info->GetLayerImageSize(0, true) + info->GetLayerImageSize(1, true) + 2 +
                   3 * merged.width * merged.height;
  std::vector<char> file(std::size_t(size) + 16, 'Z');
  PSDHeader header;
  PSDHeaderInit(&header, merged.width, merged.height, 8, 3, kPSDRGBMode);
  char* out = PSDBufferWriteHeader(file.data(), &header);
  out = WriteResourceDataBlock(out, 2, 1, 0, nullptr, 0, 72.0f);
  out = info->WriteToBuffer(out);
  out = paint.WriteRGBToBuffer(out, 0, true, false);   // IDs 0, 1, 2, -1
  out = shade.WriteRGBToBuffer(out, 0, false, false);  // IDs 0, 1, 2
  out = merged.WriteRGBToBuffer(out, 0, false, true);
  if (out != file.data() + size) return -3;
  return SaveToFile(path.c_str(), file.data(), size);
}

class PSDWriteInterop : public filetest::FileLayer {
 protected:
  std::string Path(const char* name) const { return dir_.Path(name); }
};

TEST_F(PSDWriteInterop, FlatFilesRoundTrip) {
  Image rgba;
  MakeWords(rgba, 7, 5, Pattern);
  ASSERT_EQ(rgba->SavePSD(Path("rgba.psd").c_str(), true, 0), 0);
  Image back;
  ASSERT_EQ(back->LoadPSD(Path("rgba.psd").c_str(), true, nullptr), 0);
  ASSERT_EQ(back->width, 7);
  ASSERT_EQ(back->height, 5);
  EXPECT_EQ(Raw(back->pixels, 7 * 5 * 4), Raw(rgba->pixels, 7 * 5 * 4));

  // Without alpha the file has three channels and byte 0 reads back as 0.
  ASSERT_EQ(rgba->SavePSD(Path("rgb.psd").c_str(), false, 0), 0);
  ASSERT_EQ(back->LoadPSD(Path("rgb.psd").c_str(), true, nullptr), 0);
  for (int i = 0; i < 7 * 5; ++i) {
    ASSERT_EQ(back.bytes()[4 * i], 0) << i;
    ASSERT_EQ(Raw(back.bytes() + 4 * i + 1, 3), Raw(rgba.bytes() + 4 * i + 1, 3)) << i;
  }

  // An 8-bit image becomes channel 0, which loads into byte 1 (red).
  ABitMap gray{};
  ASSERT_NE(gray.Allocate(3, 2, 8), nullptr);
  std::memcpy(gray.pixels, "\x01\x7F\x80\xFE\x00\x33", 6);
  ASSERT_EQ(gray.SavePSD(Path("gray8.psd").c_str(), false, 0), 0);
  ASSERT_EQ(back->LoadPSD(Path("gray8.psd").c_str(), false, nullptr), 0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(back.bytes()[4 * i + 1], static_cast<unsigned char*>(gray.pixels)[i]);
  gray.Free();
}

TEST_F(PSDWriteInterop, LayeredFilesRoundTrip) {
  Image background, second, merged;
  MakeWords(background, 6, 4, Pattern);
  MakeWords(second, 6, 4, [](int i) { return Pattern(i + 100); });
  MakeWords(merged, 6, 4, [](int i) { return Pattern(i + 200); });
  ABitMap* layers[2] = {&background.m, &second.m};
  ASSERT_EQ(SavePSDMultiLayered(Path("two.psd").c_str(), layers, 2, &merged.m, nullptr, 0), 0);
  Image back;
  // The first layer: its colours, no alpha (the background has none).
  ASSERT_EQ(back->LoadPSDLayer(Path("two.psd").c_str(), 0, true), 0);
  for (int i = 0; i < 24; ++i) {
    ASSERT_EQ(Raw(back.bytes() + 4 * i + 1, 3), Raw(background.bytes() + 4 * i + 1, 3)) << i;
  }
  ASSERT_EQ(back->LoadPSD(Path("two.psd").c_str(), false, nullptr), 0);
  for (int i = 0; i < 24; ++i) ASSERT_EQ(Raw(back.bytes() + 4 * i + 1, 3), Raw(merged.bytes() + 4 * i + 1, 3)) << i;

  // Assembled with the toolkit: the first layer's colours and its
  // transparency (channel -1, byte 0), although the merged image has only
  // three channels; without alpha byte 0 stays 0.
  Image shade;
  MakeWords(shade, 6, 4, [](int i) { return Pattern(i + 300); });
  ASSERT_EQ(Assemble(Path("assembled.psd"), second.m, shade.m, merged.m), 0);
  ASSERT_EQ(back->LoadPSDLayer(Path("assembled.psd").c_str(), 0, true), 0);
  for (int i = 0; i < 24; ++i) ASSERT_EQ(Raw(back.bytes() + 4 * i, 4), Raw(second.bytes() + 4 * i, 4)) << i;
  ASSERT_EQ(back->LoadPSDLayer(Path("assembled.psd").c_str(), 0, false), 0);
  for (int i = 0; i < 24; ++i) {
    ASSERT_EQ(back.bytes()[4 * i], 0) << i;
    ASSERT_EQ(Raw(back.bytes() + 4 * i + 1, 3), Raw(second.bytes() + 4 * i + 1, 3)) << i;
  }
}

TEST_F(PSDWriteInterop, ImageMagickReadsFlatFiles) {
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick (identify, convert) is not installed; scripts/setup.sh installs it";
  Image rgba;
  MakeWords(rgba, 7, 5, Pattern);
  ASSERT_EQ(rgba->SavePSD(Path("rgb.psd").c_str(), false, 0), 0);
  ASSERT_EQ(rgba->SavePSD(Path("rgba.psd").c_str(), true, 0), 0);
  EXPECT_EQ(Identify(Path("rgb.psd")), "7x5  Over\n");
  EXPECT_EQ(Pixels(Path("rgb.psd"), 0, "rgb"), Interleaved(rgba.m, false));
  // ImageMagick takes a flat file's fourth channel as alpha only when the
  // file marks its merged image as transparent (a negative layer count in a
  // layer section, which a flat file does not have): it checks the colours.
  EXPECT_EQ(Identify(Path("rgba.psd")), "7x5  Over\n");
  EXPECT_EQ(Pixels(Path("rgba.psd"), 0, "rgb"), Interleaved(rgba.m, false));

  ABitMap gray16{};
  ASSERT_NE(gray16.Allocate(4, 3, 16), nullptr);
  Bytes expected16;
  for (int i = 0; i < 12; ++i) {
    const std::uint16_t v = static_cast<std::uint16_t>(0x1357 * (i + 1));
    std::memcpy(static_cast<char*>(gray16.pixels) + 2 * i, &v, 2);
    expected16.push_back(static_cast<char>(v >> 8));
    expected16.push_back(static_cast<char>(v & 0xFF));
  }
  ASSERT_EQ(gray16.SavePSD(Path("gray16.psd").c_str(), false, 0), 0);
  gray16.Free();
  EXPECT_EQ(Identify(Path("gray16.psd")), "4x3  Over\n");
  EXPECT_EQ(Pixels(Path("gray16.psd"), 0, "gray", 16), expected16);

  ABitMap gray8{};
  ASSERT_NE(gray8.AllocateCropped(4, 3, 1, 1, 2, 3, 8), nullptr);
  gray8.padValue = 0x40;
  std::memcpy(gray8.pixels, "\x10\xF0", 2);
  ASSERT_EQ(gray8.SavePSD(Path("gray8.psd").c_str(), false, 0), 0);
  gray8.Free();
  // ImageMagick 6 refuses multichannel files of fewer than three channels
  // ("improper image header"); where it reads them, the pads hold 40.
  const std::string gray8Info = Identify(Path("gray8.psd"));
  if (gray8Info.empty()) {
    std::printf("note: this ImageMagick does not read one-channel multichannel files\n");
  } else {
    EXPECT_EQ(gray8Info, "4x3  Over\n");
    EXPECT_EQ(Pixels(Path("gray8.psd"), 0, "gray"), Hex("40404040 4010F040 40404040"));
  }
}

TEST_F(PSDWriteInterop, ImageMagickReadsLayeredFiles) {
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick (identify, convert) is not installed; scripts/setup.sh installs it";
  Image background, second, merged, mask;
  MakeWords(background, 6, 4, Pattern);
  MakeWords(second, 6, 4, [](int i) { return Pattern(i + 100); });
  MakeWords(merged, 6, 4, [](int i) { return Pattern(i + 200); });
  MakeWords(mask, 6, 4, [](int i) { return i % 5 == 0 ? 0xF0000000u : 0x10u; });
  ABitMap* layers[2] = {&background.m, &second.m};

  ASSERT_EQ(SavePSDMultiLayered(Path("two.psd").c_str(), layers, 2, &merged.m, nullptr, 0), 0);
  EXPECT_EQ(Identify(Path("two.psd")), "6x4  Over\n6x4 Background Over\n6x4 Velmar (do not edit this layer) HardLight\n");
  EXPECT_EQ(Pixels(Path("two.psd"), 0, "rgb"), Interleaved(merged.m, false));
  EXPECT_EQ(Pixels(Path("two.psd"), 1, "rgb"), Interleaved(background.m, false));
  Bytes opaque = Interleaved(second.m, true);
  for (std::size_t i = 3; i < opaque.size(); i += 4) opaque[i] = char(0xFF);
  EXPECT_EQ(Pixels(Path("two.psd"), 2, "rgba"), opaque);

  ASSERT_EQ(SavePSDMultiLayered(Path("masked.psd").c_str(), layers, 2, &merged.m, &mask.m, 0), 0);
  EXPECT_EQ(Identify(Path("masked.psd")), "6x4  Over\n6x4 Background Over\n6x4 Kelvane Masked Layer Over\n");
  Bytes masked = Interleaved(second.m, true);
  for (int i = 0; i < 24; ++i) masked[std::size_t(4 * i + 3)] = char(i % 5 == 0 ? 0xFF : 0);
  EXPECT_EQ(Pixels(Path("masked.psd"), 2, "rgba"), masked);

  Image shade;
  MakeWords(shade, 6, 4, [](int i) { return Pattern(i + 300); });
  ASSERT_EQ(Assemble(Path("assembled.psd"), second.m, shade.m, merged.m), 0);
  EXPECT_EQ(Identify(Path("assembled.psd")), "6x4  Over\n6x4 Paint Over\n6x4 Velmar (do not edit) HardLight\n");
  EXPECT_EQ(Pixels(Path("assembled.psd"), 1, "rgba"), Interleaved(second.m, true));
  EXPECT_EQ(Pixels(Path("assembled.psd"), 2, "rgb"), Interleaved(shade.m, false));
  EXPECT_EQ(Pixels(Path("assembled.psd"), 0, "rgb"), Interleaved(merged.m, false));
}

}  // namespace
