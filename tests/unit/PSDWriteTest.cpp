// The whole-file PSD writers: exact bytes of small files, images that are
// refused before anything is written, sizes that would wrap 32 bits, and
// saves that never destroy the file they replace.
#include <signal.h>
#include <sys/resource.h>

#include <cstring>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "FileTestSupport.h"
#include "PSDWriteSupport.h"
#include "BitMapFixture.h"
#include "system/Memory.h"

namespace {

using namespace psdwrite;
using filetest::Exists;
using filetest::ReadAll;
using filetest::WriteAll;

// Whether a save's temporary file for path (its name with ".harlune-save-"
// and more appended) lies in path's folder.
bool TemporaryBeside(const std::string& path) {
  const std::filesystem::path target(path);
  const std::string prefix = target.filename().string() + ".harlune-save";
  for (const auto& entry : std::filesystem::directory_iterator(target.parent_path())) {
    if (entry.path().filename().string().rfind(prefix, 0) == 0) return true;
  }
  return false;
}

class PSDWrite : public filetest::FileLayer {
 protected:
  std::string Path(const char* name) const { return dir_.Path(name); }
};

// The 26-byte header of a written file.
Bytes Header(int channels, int rows, int columns, int depth, int mode) {
  char text[96];
  std::snprintf(text, sizeof text, "38425053 0001 000000000000 %04x %08x %08x %04x %04x", channels, rows, columns,
                depth, mode);
  return Hex(text);
}

// Colour mode data, resources and layers all empty, then compression 0.
const Bytes kFlatEmptySections = Hex("00000000 00000000 00000000 0000");

// --- Flat files ---------------------------------------------------------------

TEST_F(PSDWrite, FlatRGBGolden) {
  // Tricky: red is MRGB byte 1, not byte 0, and the planes are written one
  // after another (all red, then all green, then blue); byte 0 is left out.
  Image image;
  MakeMRGB(image, 2, 2, {0x01, 0x10, 0x20, 0x30, 0x02, 0x11, 0x21, 0x31, 0x03, 0x12, 0x22, 0x32, 0x04, 0x13, 0x23, 0x33});
  ASSERT_EQ(image->SavePSD(Path("rgb.psd").c_str(), false, 0), 0);
  const Bytes expected = Header(3, 2, 2, 8, 3) + kFlatEmptySections + Hex("10111213 20212223 30313233");
  const Bytes actual = ReadAll(Path("rgb.psd"));
  EXPECT_EQ(actual, expected) << FirstDifference(actual, expected);
  EXPECT_EQ(actual.size(), 40u + 3 * 2 * 2);
}

TEST_F(PSDWrite, FlatRGBAUnpaddedIsWrittenBandByBand) {
  // Tricky: an unpadded RGBA image is gathered and written a band of rows at
  // a time, each band's four pieces at their places in the four planes. 2 x 2
  // gives one band; 30000 x 75 (120,000 bytes a row) gives bands of 34 rows,
  // the last one short.
  Image small;
  MakeMRGB(small, 2, 2, {0x01, 0x10, 0x20, 0x30, 0x02, 0x11, 0x21, 0x31, 0x03, 0x12, 0x22, 0x32, 0x04, 0x13, 0x23, 0x33});
  ASSERT_EQ(small->SavePSD(Path("small.psd").c_str(), true, 0), 0);
  EXPECT_EQ(ReadAll(Path("small.psd")),
            Header(4, 2, 2, 8, 3) + kFlatEmptySections + Hex("10111213 20212223 30313233 01020304"));

  constexpr int kWidth = 30000, kHeight = 75;
  Image wide;
  ASSERT_NE(wide->Allocate(kWidth, kHeight, 32), nullptr);
  auto* pixels = static_cast<std::uint8_t*>(wide->pixels);
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < std::size_t{4} * kWidth * kHeight; ++i) {
    state = state * 1103515245u + 12345u;
    pixels[i] = static_cast<std::uint8_t>(state >> 24);
  }
  Bytes expected = Header(4, kHeight, kWidth, 8, 3) + kFlatEmptySections;
  for (int byte : {1, 2, 3, 0}) {
    for (std::size_t i = 0; i < std::size_t{kWidth} * kHeight; ++i) expected += static_cast<char>(pixels[4 * i + byte]);
  }
  ASSERT_EQ(wide->SavePSD(Path("wide.psd").c_str(), true, 0), 0);
  const Bytes actual = ReadAll(Path("wide.psd"));
  EXPECT_EQ(actual.size(), expected.size());
  EXPECT_TRUE(actual == expected) << FirstDifference(actual, expected);

  // Without alpha: three channels, the same planes but the last.
  Bytes rgb = Header(3, kHeight, kWidth, 8, 3) + kFlatEmptySections +
              expected.substr(40, std::size_t{3} * kWidth * kHeight);
  ASSERT_EQ(wide->SavePSD(Path("wide-rgb.psd").c_str(), false, 0), 0);
  const Bytes actualRGB = ReadAll(Path("wide-rgb.psd"));
  EXPECT_EQ(actualRGB.size(), rgb.size());
  EXPECT_TRUE(actualRGB == rgb) << FirstDifference(actualRGB, rgb);
}

TEST_F(PSDWrite, FlatRGBAPaddedGolden) {
  // Tricky: alpha (byte 0) comes last, and the pads of a padded image are
  // written as the byte of padValue that matches each channel's byte: red
  // takes byte 1 of padValue in memory (B2), alpha byte 0 (A1).
  // Logical 3 x 2; the one stored row of 2 pixels sits at (1, 1).
  Image image;
  ASSERT_NE(image->AllocateCropped(3, 2, 1, 1, 2, 3, 32), nullptr);
  image->padValue = 0xD4C3B2A1u;
  const std::uint8_t stored[] = {0x80, 0x11, 0x22, 0x33, 0x90, 0x44, 0x55, 0x66};
  std::memcpy(image->pixels, stored, sizeof stored);
  ASSERT_EQ(image->SavePSD(Path("rgba.psd").c_str(), true, 0), 0);
  const Bytes expected = Header(4, 2, 3, 8, 3) + kFlatEmptySections +
                         Hex("B2B2B2 B21144"     // red
                             "C3C3C3 C32255"     // green
                             "D4D4D4 D43366"     // blue
                             "A1A1A1 A18090");  // alpha
  const Bytes actual = ReadAll(Path("rgba.psd"));
  EXPECT_EQ(actual, expected) << FirstDifference(actual, expected);
}

TEST_F(PSDWrite, Flat16BitGolden) {
  // Tricky: host-order (little-endian) samples become big-endian pairs, the
  // file is grayscale (mode 1) at depth 16, and a 16-bit file is one channel.
  ABitMap image{};
  ASSERT_NE(image.Allocate(2, 2, 16), nullptr);
  const std::uint16_t samples[] = {0x1234, 0xABCD, 0x0001, 0xFF00};
  std::memcpy(image.pixels, samples, sizeof samples);
  ASSERT_EQ(image.SavePSD(Path("gray16.psd").c_str(), true, 0), 0);
  image.Free();
  const Bytes expected = Header(1, 2, 2, 16, 1) + kFlatEmptySections + Hex("1234 ABCD 0001 FF00");
  EXPECT_EQ(ReadAll(Path("gray16.psd")), expected);
}

TEST_F(PSDWrite, Flat8BitPaddedGolden) {
  // Tricky: an 8-bit file is multichannel (mode 7), not grayscale, and its
  // pads take the low byte of padValue only (5A of 1122335A).
  ABitMap image{};
  ASSERT_NE(image.AllocateCropped(3, 3, 1, 1, 2, 2, 8), nullptr);
  image.padValue = 0x1122335Au;
  *static_cast<unsigned char*>(image.pixels) = 0x7E;
  ASSERT_EQ(image.SavePSD(Path("gray8.psd").c_str(), false, 0), 0);
  image.Free();
  const Bytes expected = Header(1, 3, 3, 8, 7) + kFlatEmptySections + Hex("5A5A5A 5A7E5A 5A5A5A");
  EXPECT_EQ(ReadAll(Path("gray8.psd")), expected);
}

// --- Layered files ----------------------------------------------------------

// Two 2 x 1 layers and a merged image, as the layered goldens use them.
struct TwoLayers {
  Image background, second, merged;
  ABitMap* layers[2];
  TwoLayers() {
    MakeMRGB(background, 2, 1, {0x01, 0x10, 0x20, 0x30, 0x02, 0x11, 0x21, 0x31});
    MakeMRGB(second, 2, 1, {0x03, 0x40, 0x50, 0x60, 0x04, 0x41, 0x51, 0x61});
    MakeMRGB(merged, 2, 1, {0x05, 0x70, 0x80, 0x90, 0x06, 0x71, 0x81, 0x91});
    layers[0] = &background.m;
    layers[1] = &second.m;
  }
};

// The background record of a 2 x 1 document: 3 channels of N + 2 = 4 bytes,
// "norm", flags 0x29, then its template extra data.
Bytes BackgroundRecord() {
  return Hex("00000000 00000000 00000001 00000002 | 0003 | 0000 00000004 | 0001 00000004 | 0002 00000004 |"
             "3842494D 6E6F726D | FF 00 29 00 | 000000F0") +
         Raw(layer0extraData, 240);
}

TEST_F(PSDWrite, TwoLayerGolden) {
  // Tricky: the layer-information length (668) counts the layer count, the
  // records and all channel data, and the section length is 4 more; the
  // second layer lists its transparency channel (-1) first and its data
  // comes first too (fully opaque); only the background has flags 0x29; the
  // second layer is hard light; the 1548 resource bytes are the template's.
  TwoLayers images;
  ASSERT_EQ(SavePSDMultiLayered(Path("two.psd").c_str(), images.layers, 2, &images.merged.m, nullptr, 0), 0);
  const Bytes expected =
      Header(3, 1, 2, 8, 3) + Hex("00000000") +                             // no colour mode data
      Hex("0000060C") + Raw(SavePSDMultiLayered::resourceData, 1548) +     // resources
      Hex("000002A0 0000029C 0002") +                                       // section, layer info, count
      BackgroundRecord() +
      Hex("00000000 00000000 00000001 00000002 | 0004 | FFFF 00000004 | 0000 00000004 | 0001 00000004 |"
          "0002 00000004 | 3842494D 684C6974 | FF 00 00 00 | 00000120") +
      Raw(layer1extraData, 288) +
      Hex("0000 1011 | 0000 2021 | 0000 3031") +                            // background R, G, B
      Hex("0000 FFFF | 0000 4041 | 0000 5051 | 0000 6061") +                // second: alpha, R, G, B
      Hex("0000 7071 8081 9091");                                           // merged image
  const Bytes actual = ReadAll(Path("two.psd"));
  EXPECT_EQ(actual, expected) << FirstDifference(actual, expected);
  EXPECT_EQ(actual.size(), 2266u);
}

TEST_F(PSDWrite, MaskedLayerGolden) {
  // Tricky: with a mask there are no image resources at all (length 0); the
  // mask pixel is compared as a signed 32-bit word, so FFFFFFFB (-5) is below
  // threshold 0 and opaque while 7 is not; the layer is "norm" with the
  // masked-layer template.
  TwoLayers images;
  Image mask;
  MakeWords(mask, 2, 1, [](int i) { return i == 0 ? 0xFFFFFFFBu : 7u; });
  ASSERT_EQ(SavePSDMultiLayered(Path("masked.psd").c_str(), images.layers, 2, &images.merged.m, &mask.m, 0),
            0);
  const Bytes expected =
      Header(3, 1, 2, 8, 3) + Hex("00000000") + Hex("00000000") +            // no colour data, no resources
      Hex("00000280 0000027C 0002") + BackgroundRecord() +
      Hex("00000000 00000000 00000001 00000002 | 0004 | FFFF 00000004 | 0000 00000004 | 0001 00000004 |"
          "0002 00000004 | 3842494D 6E6F726D | FF 00 00 00 | 00000100") +
      Raw(layer2extraData, 256) + Hex("0000 1011 | 0000 2021 | 0000 3031") +
      Hex("0000 FF00 | 0000 4041 | 0000 5051 | 0000 6061") + Hex("0000 7071 8081 9091");
  const Bytes actual = ReadAll(Path("masked.psd"));
  EXPECT_EQ(actual, expected) << FirstDifference(actual, expected);
}

TEST_F(PSDWrite, LayerThresholdMarksExactlyTheNegativeMaskPixels) {
  // Three layers over a 4 x 4 mask of mixed signs: every non-background
  // layer's transparency is 255 exactly where the mask word is negative.
  Image a, b, c, merged, mask;
  auto any = [](int i) { return 0x01020304u * (i + 1); };
  MakeWords(a, 4, 4, any);
  MakeWords(b, 4, 4, any);
  MakeWords(c, 4, 4, any);
  MakeWords(merged, 4, 4, any);
  MakeWords(mask, 4, 4, [](int i) { return i % 3 == 0 ? 0x80000000u + i : std::uint32_t(i * 1000); });
  ABitMap* layers[3] = {&a.m, &b.m, &c.m};
  ASSERT_EQ(SavePSDMultiLayered(Path("m.psd").c_str(), layers, 3, &merged.m, &mask.m, 0), 0);
  const Bytes file = ReadAll(Path("m.psd"));
  // Channel data starts after the count and the three records; each of the
  // later layers starts with its transparency block.
  const std::size_t records = 34 + 8 + 2 + (52 + 240) + 2 * (58 + 256);
  const std::size_t background = 3 * (2 + 16);
  for (int layer = 1; layer <= 2; ++layer) {
    const std::size_t alpha = records + background + (layer - 1) * 4 * (2 + 16) + 2;
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(static_cast<unsigned char>(file[alpha + i]), i % 3 == 0 ? 255 : 0) << "layer " << layer << " pixel " << i;
    }
  }
}

// --- Refused images ---------------------------------------------------------

TEST_F(PSDWrite, FlatWritersRefuseImagesTheyCannotWriteAndLeaveTheFile) {
  // Before: an image without channels, pixels or size wrote an empty
  // "successful" file, and only the first plane was looked at.
  const std::string path = Path("kept.psd");
  WriteAll(path, "old contents");
  Image good;
  MakeWords(good, 2, 2, [](int i) { return 0x11223344u + i; });

  struct Case {
    const char* what;
    int width, height, depth;
    bool pixels;
  };
  const Case cases[] = {
      {"no pixels", 2, 2, 32, false}, {"zero width", 0, 2, 32, true},   {"zero height", 2, 0, 32, true},
      {"no channels", 2, 2, 4, true}, {"side above 30000", 30001, 1, 32, true},
  };
  for (const Case& c : cases) {
    ABitMap image = good.m;  // borrows good's buffer
    image.width = image.bufferWidth = c.width;
    image.height = image.bufferHeight = c.height;
    image.depth = c.depth;
    if (!c.pixels) image.pixels = nullptr;
    EXPECT_EQ(image.SavePSD(path.c_str(), true, 0), -1) << c.what;
  }

  // Planes: every one is checked, not only the first.
  Image small;
  MakeWords(small, 1, 2, [](int) { return 0u; });
  ABitMap noPixels = good.m;
  noPixels.pixels = nullptr;
  ABitMap padded16{};
  padded16.width = 2, padded16.height = 2, padded16.depth = 16, padded16.bufferWidth = 1, padded16.bufferHeight = 2;
  padded16.padLeft = 1, padded16.pixels = good.m.pixels;
  ABitMap* g = &good.m;
  struct PlaneCase {
    const char* what;
    int channels, bits;
    std::vector<ABitMap*> planes;
    std::vector<int> offsets;
  };
  const PlaneCase planeCases[] = {
      {"no channels", 0, 8, {g}, {1}},
      {"last plane of another size", 3, 8, {g, g, &small.m}, {1, 2, 3}},
      {"last plane without pixels", 3, 8, {g, g, &noPixels}, {1, 2, 3}},
      {"null plane", 2, 8, {g, nullptr}, {1, 2}},
      {"offset beyond the pixel", 2, 8, {g, g}, {1, 4}},
      {"negative offset", 1, 8, {g}, {-1}},
      {"16-bit sample beyond the pixel", 1, 16, {g}, {3}},
      {"padded 16-bit plane", 1, 16, {&padded16}, {0}},
      {"12 bits per sample", 1, 12, {g}, {0}},
  };
  for (const PlaneCase& c : planeCases) {
    std::vector<ABitMap*> planes = c.planes;
    std::vector<int> offsets = c.offsets;
    EXPECT_EQ(good->SaveBMapPlanes(path.c_str(), c.channels, c.bits, planes.data(), offsets.data()), -1) << c.what;
  }
  EXPECT_EQ(ReadAll(path), "old contents");
  EXPECT_FALSE(TemporaryBeside(path));
}

TEST_F(PSDWrite, ImagesOfPadsOnlyAreRefusedByEveryWriter) {
  // AllocateCropped with an empty stored rectangle leaves no buffer. Before,
  // the channel writers wrote codes (and did arithmetic on the null buffer)
  // and the flat writers saved such an image as a file of pads.
  const std::string path = Path("kept.psd");
  WriteAll(path, "old contents");
  struct Case {
    const char* what;
    int top, left, bottom, right;
  };
  const Case cases[] = {{"nothing stored", 0, 0, 0, 0}, {"no columns stored", 0, 1, 2, 1}, {"no rows stored", 1, 0, 1, 3}};
  std::vector<char> out(64, 'Z');
  char* o = out.data();
  BitMapTest::HookCalls hooks;
  for (const Case& c : cases) {
    for (int depth : {8, 32}) {
      ABitMap image{};
      EXPECT_EQ(image.AllocateCropped(3, 2, c.top, c.left, c.bottom, c.right, depth), nullptr) << c.what;
      EXPECT_EQ(image.WriteRGBToBuffer(o, 0, true, true), o) << c.what;
      EXPECT_EQ(image.Write8ToBuffer(o, 0, true, true), o) << c.what;
      EXPECT_EQ(image.Write8ToBuffer(o, 0, false, false), o) << c.what;
      EXPECT_EQ(image.WriteAlphaToBuffer(o, 0, 0, 8, true), o) << c.what;
      EXPECT_EQ(image.WriteOneRGBAOffsetToBuffer(o, 0, 1, 0), o) << c.what;
      EXPECT_EQ(image.SaveBMap_WritePlaneToBuffer(o, 8, nullptr, 0, false), o) << c.what;
      EXPECT_EQ(image.SavePSD(path.c_str(), true, 0), -1) << c.what << " " << depth;
      ABitMap* planes[1] = {&image};
      int offsets[1] = {0};
      EXPECT_EQ(image.SaveBMapPlanes(path.c_str(), 1, 8, planes, offsets), -1) << c.what;
    }
  }
  EXPECT_EQ(std::string(out.begin(), out.end()), std::string(64, 'Z'));
  EXPECT_EQ(ReadAll(path), "old contents");
  EXPECT_FALSE(TemporaryBeside(path));
}

TEST_F(PSDWrite, LayeredWriterChecksEveryImageBeforeWriting) {
  // Before: only the first layer's depth was checked; a smaller later layer,
  // merged image or mask was read beyond its buffer.
  const std::string path = Path("kept.psd");
  WriteAll(path, "old contents");
  Image a, b, merged, mask, small, deep;
  auto fill = [](int i) { return 0x0A0B0C0Du + i; };
  MakeWords(a, 3, 2, fill);
  MakeWords(b, 3, 2, fill);
  MakeWords(merged, 3, 2, fill);
  MakeWords(mask, 3, 2, fill);
  MakeWords(small, 2, 2, fill);
  ASSERT_NE(deep->Allocate(3, 2, 64), nullptr);
  ABitMap noPixels = b.m;
  noPixels.pixels = nullptr;
  ABitMap padded = b.m;  // same buffer, described as 2 x 2 stored in 3 x 2
  padded.bufferWidth = 2, padded.bufferHeight = 2, padded.padLeft = 1;

  struct Case {
    const char* what;
    std::vector<ABitMap*> layers;
    ABitMap* merged;
    ABitMap* mask;
  };
  const Case cases[] = {
      {"no layers", {}, &merged.m, nullptr},
      {"second layer smaller", {&a.m, &small.m}, &merged.m, nullptr},
      {"second layer 64-bit", {&a.m, &deep.m}, &merged.m, nullptr},
      {"second layer without pixels", {&a.m, &noPixels}, &merged.m, nullptr},
      {"second layer padded", {&a.m, &padded}, &merged.m, nullptr},
      {"second layer null", {&a.m, nullptr}, &merged.m, nullptr},
      {"merged null", {&a.m, &b.m}, nullptr, nullptr},
      {"merged smaller", {&a.m, &b.m}, &small.m, nullptr},
      {"mask smaller", {&a.m, &b.m}, &merged.m, &small.m},
      {"mask without pixels", {&a.m, &b.m}, &merged.m, &noPixels},
      {"first layer 64-bit", {&deep.m}, &merged.m, nullptr},
  };
  for (const Case& c : cases) {
    std::vector<ABitMap*> layers = c.layers;
    EXPECT_EQ(SavePSDMultiLayered(path.c_str(), layers.data(), int(layers.size()), c.merged, c.mask, 0), -1)
        << c.what;
  }
  EXPECT_EQ(ReadAll(path), "old contents");
}

// --- Sizes computed in 64 bits --------------------------------------------------

TEST_F(PSDWrite, SizesThatWrap32BitsAreRefusedBeforeAllocating) {
  // Before: 65 layers of 4096 x 4096 gave a file size that wrapped 32 bits
  // to about 50 MB, which was allocated and written as a corrupt file.
  // The layers may all be the same record: it is only read.
  Image big;
  ASSERT_NE(big->Allocate(4096, 4096, 32), nullptr);
  std::vector<ABitMap*> layers(65, &big.m);
  // Three 30000 x 30000 planes of which one pixel is stored: 2.7 GB of file.
  ABitMap sparse{};
  ASSERT_NE(sparse.AllocateCropped(30000, 30000, 0, 0, 1, 1, 8), nullptr);
  const std::int32_t allocated = gAllocatedMem;
  EXPECT_EQ(SavePSDMultiLayered(Path("big.psd").c_str(), layers.data(), 65, &big.m, nullptr, 0), -1);
  ABitMap* planes[3] = {&sparse, &sparse, &sparse};
  int offsets[3] = {0, 0, 0};
  EXPECT_EQ(sparse.SaveBMapPlanes(Path("sparse.psd").c_str(), 3, 8, planes, offsets), -1);
  EXPECT_EQ(gAllocatedMem, allocated) << "nothing was allocated for the refused files";
  // Two such planes (1.8 GB) fit the limits; the file is not written here.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(sparse.SaveBMap_WritePlaneToBuffer(nullptr, 8, nullptr, 0, false)),
            900000000u);
  sparse.Free();
  EXPECT_FALSE(Exists(Path("big.psd")));
  EXPECT_FALSE(Exists(Path("sparse.psd")));
}

// --- The plane writer on its own -------------------------------------------------

TEST_F(PSDWrite, PlaneWriterCountsRowsAndNeverTakesAPadByteBeyondPadValue) {
  BitMapTest::HookCalls hooks;
  // A 64-bit image: bytes 4 to 7 of a pixel exist, padValue has only 4.
  // Before: the pad byte of offset 5 was read from beyond padValue.
  ABitMap wide{};
  ASSERT_NE(wide.AllocateCropped(2, 1, 0, 1, 1, 2, 64), nullptr);
  wide.padValue = 0x44332211u;
  const std::uint8_t pixel[8] = {0, 1, 2, 3, 4, 0x55, 6, 7};
  std::memcpy(wide.pixels, pixel, 8);
  char out[4] = {9, 9, 9, 9};
  short counts[1] = {0};
  EXPECT_EQ(wide.SaveBMap_WritePlaneToBuffer(out, 8, counts, 5, false), out + 2);
  EXPECT_EQ(Bytes(out, 3), Hex("00 55 09"));
  EXPECT_EQ(hooks(), 1u);
  EXPECT_EQ(Raw(counts, 2), Hex("0001"));
  // A sample outside the pixel is refused: nothing written.
  EXPECT_EQ(wide.SaveBMap_WritePlaneToBuffer(out, 8, nullptr, 8, false), out);
  EXPECT_EQ(wide.SaveBMap_WritePlaneToBuffer(out, 16, nullptr, 7, false), out);
  EXPECT_EQ(hooks(), 3u);
  wide.Free();

  // 16 bits: stored rows only, and each row count is twice the row's pixels.
  ABitMap tall{};
  ASSERT_NE(tall.Allocate(3, 2, 16), nullptr);
  const std::uint16_t samples[6] = {1, 2, 3, 0x0400, 0x0500, 0x0600};
  std::memcpy(tall.pixels, samples, sizeof samples);
  char planes[12];
  short rowCounts[2];
  EXPECT_EQ(tall.SaveBMap_WritePlaneToBuffer(planes, 16, rowCounts, 0, false), planes + 12);
  EXPECT_EQ(Raw(planes, 12), Hex("0001 0002 0003 0400 0500 0600"));
  EXPECT_EQ(Raw(rowCounts, 4), Hex("0006 0006"));
  tall.Free();
}

// --- SaveToFile -------------------------------------------------------------

TEST_F(PSDWrite, SaveReplacesAWholeFileAndLeavesNoTemporaryFile) {
  const std::string path = Path("a.psd");
  WriteAll(path, std::string(100, 'x'));
  char data[] = "new";
  EXPECT_EQ(SaveToFile(path.c_str(), data, 3), 0);
  EXPECT_EQ(ReadAll(path), "new");
  // Through a host prefix, and as an empty file.
  EXPECT_EQ(SaveToFile(("file:" + path).c_str(), data, 0), 0);
  EXPECT_EQ(ReadAll(path), "");
  EXPECT_EQ(std::filesystem::directory_iterator(dir_.path())->path(), path) << "only the target is left";
  EXPECT_EQ(_openFilesCount, 0);
}

TEST_F(PSDWrite, SaveWithANameAtThePlatformLimitStillUsesTheSameFolder) {
  const std::string path = dir_.Path(std::string(255, 'n'));
  char data[] = "abc";
  EXPECT_EQ(SaveToFile(path.c_str(), data, 3), 0);
  EXPECT_EQ(ReadAll(path), "abc");
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST_F(PSDWrite, FailedSaveLeavesTheOldFileAsItWas) {
  // Before: the file was opened in place, so a short write (here the file
  // size limit; a full disk alike) left it half overwritten.
  const std::string path = Path("keep.psd");
  const std::string old(1000, 'o');
  WriteAll(path, old);
  const int code = filetest::RunInChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
    std::vector<char> data(20000, 'n');
    if (SaveToFile(path.c_str(), data.data(), int(data.size())) != -1) return 2;
    if (gIncompleteSaveCount != 1) return 3;
    return 0;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadAll(path), old);
  EXPECT_FALSE(TemporaryBeside(path));

  // A folder in the way, and a path whose folder is missing.
  std::filesystem::create_directory(Path("folder.psd"));
  char data[] = "abc";
  EXPECT_EQ(SaveToFile(Path("folder.psd").c_str(), data, 3), -1);
  EXPECT_TRUE(std::filesystem::is_directory(Path("folder.psd")));
  EXPECT_FALSE(TemporaryBeside(Path("folder.psd")));
  EXPECT_EQ(SaveToFile(Path("missing/a.psd").c_str(), data, 3), -1);
  EXPECT_EQ(SaveToFile(nullptr, data, 3), -1);
  EXPECT_EQ(SaveToFile(path.c_str(), nullptr, 3), -1);
  EXPECT_EQ(SaveToFile(path.c_str(), data, -1), -1);
  EXPECT_EQ(ReadAll(path), old);
}

TEST_F(PSDWrite, SaveDoesNotReplaceAFileItMayNotWrite) {
  // Replacing by rename would otherwise overwrite a read-only file that an
  // in-place save could not have opened.
  const std::string path = Path("locked.psd");
  WriteAll(path, "locked");
  chmod(path.c_str(), 0444);
  const int code = filetest::RunUnprivileged(dir_.path(), [&] {
    char data[] = "new";
    if (SaveToFile(path.c_str(), data, 3) != -1) return 1;
    if (TemporaryBeside(path)) return 2;
    return 0;
  });
  if (code == filetest::kCannotDrop) GTEST_SKIP() << "cannot run as an unprivileged user";
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadAll(path), "locked");
}

TEST_F(PSDWrite, SavesOfOnePathAtOnceEachReplaceItWhole) {
  // Before: every save of a path wrote through the same temporary name, so
  // two processes saving it at once deleted or replaced each other's file
  // and failed, or left the path holding the other's bytes.
  const std::string path = Path("shared.psd");
  const auto saveMany = [&](char fill) {
    return filetest::RunInChild([&] {
      std::vector<char> data(200000, fill);
      for (int i = 0; i < 40; ++i) {
        if (SaveToFile(path.c_str(), data.data(), int(data.size())) != 0) return 1;
      }
      return 0;
    });
  };
  int codes[2] = {-1, -1};
  std::thread other([&] { codes[1] = saveMany('b'); });
  codes[0] = saveMany('a');
  other.join();
  EXPECT_EQ(codes[0], 0);
  EXPECT_EQ(codes[1], 0);
  const Bytes saved = ReadAll(path);
  ASSERT_EQ(saved.size(), 200000u);
  EXPECT_TRUE(saved == Bytes(200000, 'a') || saved == Bytes(200000, 'b'));
  EXPECT_FALSE(TemporaryBeside(path));
}

}  // namespace
