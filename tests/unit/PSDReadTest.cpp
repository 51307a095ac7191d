// The PSD readers on files built field by field: the merged image and the
// first layer, run-length rows, refused kinds, lengths that reach too far,
// every truncated prefix, the record and resource parsers, the channel block
// decoders and the stream readers over the file layer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image/BitMap.h"
#include "image/PSDFile.h"
#include "image/PSDLoad.h"
#include "system/Files.h"
#include "system/Memory.h"
#include "tests/unit/BitMapFixture.h"
#include "tests/unit/FileTestSupport.h"
#include "tests/unit/PSDTestFiles.h"

namespace {

using namespace psdtest;
using BitMapTest::HookCalls;

// The bytes in an allocation of exactly their size, so that the sanitizer
// sees any read past the end.
class ExactBuffer {
 public:
  explicit ExactBuffer(const Bytes& bytes) : size_(bytes.size()), data_(new char[bytes.size() ? bytes.size() : 1]) {
    if (size_) std::memcpy(data_.get(), bytes.data(), size_);
  }
  char* data() { return data_.get(); }
  int size() const { return static_cast<int>(size_); }

 private:
  std::size_t size_;
  std::unique_ptr<char[]> data_;
};

int LoadMerged(ABitMap& image, const Bytes& file, bool withAlpha) {
  ExactBuffer buffer(file);
  return image.LoadPSDFromBuffer(buffer.data(), buffer.size(), withAlpha);
}
int LoadLayer(ABitMap& image, const Bytes& file, bool withAlpha) {
  ExactBuffer buffer(file);
  return image.LoadPSDLayerFromBuffer(buffer.data(), buffer.size(), withAlpha);
}

// The MRGB bytes of every pixel, as m r g b per pixel.
Bytes PixelBytes(const ABitMap& image) {
  const std::size_t n = static_cast<std::size_t>(image.width) * image.height * 4;
  return Bytes(static_cast<const char*>(image.pixels), n);
}
// Expected MRGB bytes from planes (red, green, blue, alpha; missing: 0).
Bytes Interleave(const std::vector<Bytes>& planes, std::size_t pixels) {
  Bytes out(pixels * 4, '\0');
  const int target[4] = {1, 2, 3, 0};
  for (std::size_t k = 0; k < planes.size() && k < 4; ++k) {
    for (std::size_t i = 0; i < pixels; ++i) out[i * 4 + target[k]] = planes[k][i];
  }
  return out;
}

using ImageHolder = BitMapTest::OwnedImage;

// Four planes of a 3 x 2 image with distinct bytes in each.
const std::vector<Bytes> kPlanes = {Raw({0x10, 0x11, 0x12, 0x13, 0x14, 0x15}), Raw({0x20, 0x20, 0x20, 0x21, 0x22, 0x23}),
                                    Raw({0x30, 0x31, 0x31, 0x31, 0x34, 0x35}), Raw({0xFF, 0x80, 0x00, 0x7F, 0x01, 0xFE})};

// --- The merged image ---------------------------------------------------------

TEST(PSDLoadMerged, RawAndRunLengthChannelsGoToTheirMRGBBytes) {
  for (bool rle : {false, true}) {
    const Bytes file = FlatFile(kPlanes, 2, 3, rle);
    for (bool withAlpha : {false, true}) {
      ImageHolder h;
      ASSERT_EQ(LoadMerged(h.m, file, withAlpha), 0) << rle;
      EXPECT_EQ(h.m.width, 3);
      EXPECT_EQ(h.m.height, 2);
      EXPECT_EQ(h.m.depth, 32);
      const std::vector<Bytes> wanted(kPlanes.begin(), kPlanes.begin() + (withAlpha ? 4 : 3));
      EXPECT_EQ(PixelBytes(h.m), Interleave(wanted, 6)) << "rle " << rle << " alpha " << withAlpha;
    }
  }
  // Two channels fill red and green only.
  ImageHolder h;
  ASSERT_EQ(LoadMerged(h.m, FlatFile({kPlanes[0], kPlanes[1]}, 2, 3, true), true), 0);
  EXPECT_EQ(PixelBytes(h.m), Interleave({kPlanes[0], kPlanes[1]}, 6));
}

// A plane of 16-bit big-endian samples whose high bytes are plane's and
// whose low bytes differ from them.
Bytes Wide(const Bytes& plane) {
  Bytes out;
  for (char c : plane) out += Bytes(1, c) + Bytes(1, char(~c ^ 0x5A));
  return out;
}

TEST(PSDLoadMerged, SixteenBitSamplesGiveTheirHighByte) {
  // Before, files of 16 bits per channel were refused. Row counts of a
  // 16-bit RLE plane count the bytes of its rows of 2 x columns bytes.
  std::vector<Bytes> wide;
  for (const Bytes& p : kPlanes) wide.push_back(Wide(p));
  for (bool rle : {false, true}) {
    Bytes file = Header(4, 2, 3, 16) + U32(0) + U32(0) + U32(0) + Merged(wide, 2, 6, rle);
    ImageHolder h;
    ASSERT_EQ(LoadMerged(h.m, file, true), 0) << rle;
    EXPECT_EQ(PixelBytes(h.m), Interleave(kPlanes, 6)) << rle;
    ASSERT_EQ(LoadMerged(h.m, file, false), 0) << rle;
    EXPECT_EQ(PixelBytes(h.m), Interleave({kPlanes[0], kPlanes[1], kPlanes[2]}, 6)) << rle;
    for (std::size_t n = 0; n < file.size(); ++n) EXPECT_EQ(LoadMerged(h.m, file.substr(0, n), true), -1) << n;
  }
}

TEST(PSDLoadLayer, SixteenBitLayersGiveTheirHighByte) {
  std::vector<Channel> channels;
  Bytes data;
  const int ids[4] = {0, 1, 2, -1};
  for (int k = 0; k < 4; ++k) {
    const Bytes block = ChannelBlock(Wide(kPlanes[static_cast<std::size_t>(k)]), 2, 6, k % 2 == 1);
    channels.push_back({ids[k], block});
    data += block;
  }
  const Bytes file = Header(3, 2, 3, 16) + U32(0) + Section(Bytes()) +
                     LayerSection(-1, LayerRecord(0, 0, 2, 3, channels, "Layer 1"), data) +
                     Merged({Bytes(12, '\x01'), Bytes(12, '\x02'), Bytes(12, '\x03')}, 2, 6, false);
  ImageHolder h;
  ASSERT_EQ(LoadLayer(h.m, file, true), 0);
  EXPECT_EQ(PixelBytes(h.m), Interleave(kPlanes, 6));
  // A layer block of 8-bit size in a 16-bit file is refused.
  const Bytes narrow = Header(3, 2, 3, 16) + U32(0) + Section(Bytes()) +
                       LayerSection(1, LayerRecord(0, 0, 2, 3, {{0, ChannelBlock(kPlanes[0], 2, 3, false)}}, "L"),
                                    ChannelBlock(kPlanes[0], 2, 3, false)) +
                       Merged({Bytes(12, '\x01'), Bytes(12, '\x02'), Bytes(12, '\x03')}, 2, 6, false);
  HookCalls hooks;
  EXPECT_EQ(LoadLayer(h.m, narrow, true), -1);
}

// A 4 x 1 one-channel RLE file with the given row bytes.
Bytes OneRowFile(const Bytes& row) {
  return Header(1, 1, 4) + U32(0) + U32(0) + U32(0) + U16(1) + U16(static_cast<std::uint32_t>(row.size())) + row;
}

TEST(PSDLoadMerged, RunHeaderMinus128IsANoOpAndRowsMustBeExact) {
  // 0x80 between runs writes nothing; ImageMagick's encoder emits it.
  ImageHolder h;
  ASSERT_EQ(LoadMerged(h.m, OneRowFile(Raw({0x80, 0xFF, 0x07, 0x80, 0x01, 0x08, 0x09})), false), 0);
  EXPECT_EQ(PixelBytes(h.m), Interleave({Raw({7, 7, 8, 9})}, 4));
  // A repeat of 0 (header 0 is a literal of one) and one of 4.
  ASSERT_EQ(LoadMerged(h.m, OneRowFile(Raw({0x00, 0x05, 0xFE, 0x06})), false), 0);
  EXPECT_EQ(PixelBytes(h.m), Interleave({Raw({5, 6, 6, 6})}, 4));

  const Bytes bad[] = {
      Raw({0xFC, 0x07}),                    // repeat of 5 overflows the 4 columns
      Raw({0x04, 1, 2, 3, 4, 5}),           // literal of 5 overflows
      Raw({0xFE, 0x07}),                    // 3 samples only
      Raw({0xFD, 0x07, 0x00}),              // row done, a byte left over
      Raw({0x03, 1, 2, 3}),                 // literal reads past the row's bytes
      Raw({0xFE, 0x07, 0xFF}),              // repeat without its value byte
      Raw({0x80, 0x80, 0x80, 0x80}),        // only no-ops: nothing written
  };
  for (const Bytes& row : bad) {
    EXPECT_EQ(LoadMerged(h.m, OneRowFile(row), false), -1) << testing::PrintToString(row);
    EXPECT_EQ(h.m.pixels, nullptr);
  }
}

TEST(PSDLoadMerged, RowsAreDecodedWithTheirOwnByteCounts) {
  // Row 0 would take row 1's first bytes if rows were one stream.
  const Bytes file = Header(1, 2, 2) + U32(0) + U32(0) + U32(0) + U16(1) + U16(2) + U16(3) +
                     Raw({0x01, 1, 2, 0xFF, 9});
  ImageHolder h;
  EXPECT_EQ(LoadMerged(h.m, file, false), -1);
}

TEST(PSDLoadMerged, RefusesKindsItCannotReadAndSizesOutOfRange) {
  struct Case {
    const char* what;
    Bytes header;
  };
  const Case cases[] = {
      {"signature", Header(3, 2, 3, 8, 3, 1, "8BPX")},
      {"large document version 2", Header(3, 2, 3, 8, 3, 2)},
      {"version 0", Header(3, 2, 3, 8, 3, 0)},
      {"32-bit", Header(3, 2, 3, 32)},
      {"1-bit", Header(3, 2, 3, 1)},
      {"no channels", Header(0, 2, 3)},
      {"negative channels", Header(0x8000, 2, 3)},
      {"no rows", Header(3, 0, 3)},
      {"no columns", Header(3, 2, 0)},
      {"side above 30000", Header(3, 30001, 3)},
      {"rows above 2^31", Header(3, 0x80000001u, 3)},
      {"image above 2^31 bytes", Header(3, 30000, 30000)},
  };
  for (const Case& c : cases) {
    const std::int32_t allocated = gAllocatedMem;
    ImageHolder h;
    EXPECT_EQ(LoadMerged(h.m, c.header + U32(0) + U32(0) + U32(0) + U16(0) + Bytes(24, '\x55'), false), -1)
        << c.what;
    EXPECT_EQ(LoadLayer(h.m, c.header + U32(0) + U32(0) + U32(0) + U16(0) + Bytes(24, '\x55'), false), -1)
        << c.what;
    EXPECT_EQ(h.m.pixels, nullptr) << c.what;
    EXPECT_EQ(gAllocatedMem, allocated) << c.what << ": nothing is allocated for a refused header";
  }
  // Compression codes other than raw and RLE (2 and 3 are ZIP).
  for (int code : {2, 3, 0xFFFF}) {
    ImageHolder h;
    Bytes file = FlatFile({kPlanes[0]}, 2, 3, false);
    file.replace(26 + 12, 2, U16(code));
    EXPECT_EQ(LoadMerged(h.m, file, false), -1) << code;
  }
}

TEST(PSDLoadMerged, LengthsThatReachPastTheEndFail) {
  const Bytes merged = Merged({kPlanes[0]}, 2, 3, false);
  const Bytes head = Header(1, 2, 3);
  const Bytes cases[] = {
      head + U32(100) + U32(0) + U32(0) + merged,                // colour mode data
      head + U32(0) + U32(0x7FFFFFFF) + U32(0) + merged,         // resources
      head + U32(0) + U32(0) + U32(0xFFFFFFFF) + merged,         // layer and mask section
      head + U32(0) + U32(0) + U32(0) + merged.substr(0, 7),     // raw plane short
  };
  for (const Bytes& file : cases) {
    ImageHolder h;
    EXPECT_EQ(LoadMerged(h.m, file, false), -1);
    EXPECT_EQ(LoadLayer(h.m, file, false), -1);
  }
  // Row counts too small to fill a row (two bytes per 128 samples at least)
  // are refused before the image is allocated: a small file cannot ask for
  // a large image.
  const std::int32_t allocated = gAllocatedMem;
  Bytes big = Header(1, 16000, 30000) + U32(0) + U32(0) + U32(0) + U16(1);
  for (int y = 0; y < 16000; ++y) big += U16(2);
  big += Bytes(32000, '\0');
  ImageHolder bigImage;
  EXPECT_EQ(LoadMerged(bigImage.m, big, false), -1);
  EXPECT_EQ(gAllocatedMem, allocated);
  // RLE row tables of every channel come before the data; a file that ends
  // inside them fails.
  Bytes file = FlatFile(kPlanes, 2, 3, true);
  ImageHolder h;
  EXPECT_EQ(LoadMerged(h.m, file.substr(0, 26 + 12 + 2 + 4 * 2 * 2 - 1), false), -1);
}

// --- The first layer ------------------------------------------------------------

// A 3 x 2 document whose merged image differs from its first layer; the
// layer count is negative (merged transparency), the first layer lists its
// channels out of order with mixed compression and has a 20-byte mask and a
// number in its name; the second layer is a small one with six channels.
Bytes LayeredFile(int layerCount = -2, int firstBottom = 2, bool shortRedLength = false) {
  const Bytes red = ChannelBlock(kPlanes[0], 2, 3, true);
  const Bytes green = ChannelBlock(kPlanes[1], 2, 3, false);
  const Bytes blue = ChannelBlock(kPlanes[2], 2, 3, true);
  const Bytes alpha = ChannelBlock(kPlanes[3], 2, 3, false);
  const Bytes mask = Section(U32(0) + U32(0) + U32(2) + U32(3) + Raw({255, 1, 0, 0}));
  std::vector<Channel> first = {{-1, alpha}, {2, blue}, {0, red}, {1, green}};
  Bytes records = LayerRecord(0, 0, firstBottom, 3, first, "Layer 10", mask, Bytes("8BIMlyid") + U32(4) + U32(7));
  if (shortRedLength) {
    // The record says red is one byte shorter and blue one longer: the data
    // are where they were, but red's own length no longer holds its rows.
    const std::size_t at = 18 + 2 * 6 + 2;
    records.replace(at, 4, U32(red.size() - 1));
    records.replace(at - 6, 4, U32(blue.size() + 1));
  }
  std::vector<Channel> second;
  for (int id : {0, 1, 2, -1, -2, -3}) second.push_back({id, ChannelBlock(Raw({0x44}), 1, 1, false)});
  records += LayerRecord(1, 1, 2, 2, second, "Small");
  Bytes data = alpha + blue + red + green;
  for (const Channel& c : second) data += c.block;
  const std::vector<Bytes> mergedPlanes = {Bytes(6, '\x01'), Bytes(6, '\x02'), Bytes(6, '\x03'), Bytes(6, '\x04')};
  return Header(4, 2, 3) + U32(0) + Section(Bytes()) + LayerSection(layerCount, records, data) +
         Merged(mergedPlanes, 2, 3, false);
}

TEST(PSDLoadLayer, ReadsTheFirstLayersChannelsByTheirIds) {
  for (int count : {-2, 2}) {
    ImageHolder h;
    ASSERT_EQ(LoadLayer(h.m, LayeredFile(count), true), 0) << count;
    EXPECT_EQ(PixelBytes(h.m), Interleave(kPlanes, 6)) << count;
    ASSERT_EQ(LoadLayer(h.m, LayeredFile(count), false), 0);
    EXPECT_EQ(PixelBytes(h.m), Interleave({kPlanes[0], kPlanes[1], kPlanes[2]}, 6));
  }
  // The merged image of the same file.
  ImageHolder h;
  ASSERT_EQ(LoadMerged(h.m, LayeredFile(), true), 0);
  EXPECT_EQ(PixelBytes(h.m), Interleave({Bytes(6, '\x01'), Bytes(6, '\x02'), Bytes(6, '\x03'), Bytes(6, '\x04')}, 6));
}

// A 3 x 2 document of mergedChannels channels whose one layer lists the
// given channel IDs in that order: red, green, blue and transparency hold
// kPlanes (mixed compression), any other ID a small block of its own.
Bytes OneLayerFile(const std::vector<int>& ids, int mergedChannels = 4) {
  std::vector<Channel> channels;
  Bytes data;
  for (int id : ids) {
    const int plane = id == -1 ? 3 : id;
    const Bytes block = plane >= 0 && plane <= 3 ? ChannelBlock(kPlanes[plane], 2, 3, plane % 2 == 0)
                                                 : ChannelBlock(Raw({0x44, 0x45}), 1, 2, false);
    channels.push_back({id, block});
    data += block;
  }
  const std::vector<Bytes> merged(static_cast<std::size_t>(mergedChannels), Bytes(6, '\x01'));
  return Header(mergedChannels, 2, 3) + U32(0) + Section(Bytes()) +
         LayerSection(1, LayerRecord(0, 0, 2, 3, channels, "Layer 1"), data) + Merged(merged, 2, 3, false);
}

TEST(PSDLoadLayer, AFirstLayerOfMoreThanFiveChannelsLoads) {
  // Pixel and vector masks (-2, -3), CMYK-like extra channels: before, a
  // first layer of more than five channels was refused.
  const std::vector<int> orders[] = {
      {-1, 0, 1, 2, -2, -3},
      {-2, -3, 5, 6, 2, 0, 1, -1},
      {0, 1, 2, 3, 4, 5, 6, 7, 8, -1},
  };
  for (const std::vector<int>& ids : orders) {
    ImageHolder h;
    ASSERT_EQ(LoadLayer(h.m, OneLayerFile(ids), true), 0) << testing::PrintToString(ids);
    EXPECT_EQ(PixelBytes(h.m), Interleave(kPlanes, 6)) << testing::PrintToString(ids);
  }
}

TEST(PSDLoadLayer, TransparencyComesFromTheLayerWhateverTheMergedChannelCount) {
  // Before, a merged image of three channels left byte 0 at 0 although the
  // layer has its transparency. The colours follow the merged count.
  const std::vector<int> ids = {-1, 0, 1, 2};
  struct Case {
    int mergedChannels;
    bool withAlpha;
    std::vector<Bytes> planes;  // red, green, blue, alpha as loaded
  };
  const Bytes none(6, '\0');
  const Case cases[] = {
      {3, true, kPlanes},
      {4, true, kPlanes},
      {3, false, {kPlanes[0], kPlanes[1], kPlanes[2]}},
      {2, true, {kPlanes[0], kPlanes[1], none, kPlanes[3]}},
      {1, true, {kPlanes[0], none, none, kPlanes[3]}},
      {1, false, {kPlanes[0]}},
  };
  for (const Case& c : cases) {
    ImageHolder h;
    ASSERT_EQ(LoadLayer(h.m, OneLayerFile(ids, c.mergedChannels), c.withAlpha), 0) << c.mergedChannels;
    EXPECT_EQ(PixelBytes(h.m), Interleave(c.planes, 6)) << c.mergedChannels << " alpha " << c.withAlpha;
  }
  // A layer without transparency leaves byte 0 at 0.
  ImageHolder h;
  ASSERT_EQ(LoadLayer(h.m, OneLayerFile({0, 1, 2}, 3), true), 0);
  EXPECT_EQ(PixelBytes(h.m), Interleave({kPlanes[0], kPlanes[1], kPlanes[2]}, 6));
}

TEST(PSDLoadLayer, FallsBackToTheMergedImageWithoutAlphaWhenThereAreNoLayers) {
  const Bytes flat = FlatFile(kPlanes, 2, 3, true);
  const Bytes head = Header(4, 2, 3) + U32(0) + U32(0);
  const Bytes merged = Merged(kPlanes, 2, 3, false);
  const Bytes noLayers[] = {
      flat,                                                  // section length 0
      head + Section(U32(0)) + merged,                       // layer info length 0
      head + Section(Section(U16(0)) + U32(0)) + merged,     // layer count 0
  };
  for (const Bytes& file : noLayers) {
    ImageHolder h;
    ASSERT_EQ(LoadLayer(h.m, file, true), 0);
    EXPECT_EQ(PixelBytes(h.m), Interleave({kPlanes[0], kPlanes[1], kPlanes[2]}, 6));
  }
}

TEST(PSDLoadLayer, RefusesAFirstLayerThatDoesNotCoverOrOverrunsItsChannels) {
  ImageHolder h;
  EXPECT_EQ(LoadLayer(h.m, LayeredFile(-2, 1), true), -1) << "layer one row short of the document";
  EXPECT_EQ(h.m.pixels, nullptr);
  EXPECT_EQ(LoadLayer(h.m, LayeredFile(-2, 2, true), true), -1) << "red's data read beyond its own length";
  // A record walk that steps past the layer info.
  Bytes file = LayeredFile();
  const std::size_t countAt = 26 + 4 + 4 + 4 + 4;
  file.replace(countAt, 2, U16(3));
  EXPECT_EQ(LoadLayer(h.m, file, true), -1) << "three records announced, two present";
}

TEST(PSDReaders, EveryTruncatedPrefixFailsCleanly) {
  const Bytes files[] = {FlatFile(kPlanes, 2, 3, false), FlatFile(kPlanes, 2, 3, true), LayeredFile()};
  for (const Bytes& file : files) {
    ImageHolder whole;
    ASSERT_EQ(LoadMerged(whole.m, file, true), 0);
    ASSERT_EQ(LoadLayer(whole.m, file, true), 0);
    for (std::size_t n = 0; n < file.size(); ++n) {
      const Bytes prefix = file.substr(0, n);
      ImageHolder h;
      EXPECT_EQ(LoadMerged(h.m, prefix, true), -1) << n;
      // The layer reader needs only the layers: prefixes that keep them load.
      const int layer = LoadLayer(h.m, prefix, true);
      if (layer == 0) {
        EXPECT_EQ(PixelBytes(h.m), PixelBytes(whole.m)) << n;
      }
    }
  }
}

// --- Layer records ---------------------------------------------------------------

TEST(PSDLayerRecordParse, FillsTheRecordAndStepsOverWhatFollows) {
  const Bytes mask = Section(U32(1) + U32(2) + U32(3) + U32(4) + Raw({255, 1, 0xAB, 0xCD}));
  const Bytes tail = Bytes("8BIMluni") + U32(8) + U32(1) + Raw({0, 'L', 0, 0});
  const Bytes record = LayerRecord(-5, 6, 7, 8, {{0, Bytes(12, 'x')}, {-1, Bytes(9, 'y')}}, "Layer 10", mask, tail);
  const Bytes after = "NEXT";
  ExactBuffer buffer(record + after);
  int remaining = buffer.size();
  int number = 0;
  PSDLayerRecord r;
  char* end = PSDLayerRecordParse(buffer.data(), remaining, r, &number);
  ASSERT_EQ(end, buffer.data() + record.size());
  EXPECT_EQ(remaining, 4);
  EXPECT_EQ(number, 10);
  EXPECT_EQ(+r.top, -5);
  EXPECT_EQ(+r.left, 6);
  EXPECT_EQ(+r.bottom, 7);
  EXPECT_EQ(+r.right, 8);
  EXPECT_EQ(+r.channelCount, 2);
  EXPECT_EQ(+r.channelInfo[1].channelId, -1);
  EXPECT_EQ(+r.channelInfo[1].dataLength, 9);
  EXPECT_EQ(std::string(r.blendKey, 4), "norm");
  EXPECT_EQ(+r.opacity, 255);
  EXPECT_EQ(+r.maskDataSize, 20);
  EXPECT_EQ(+r.maskBottom, 3);
  EXPECT_EQ(+r.maskDefaultColor, 255);
  EXPECT_EQ(+r.maskFlags, 1);
  EXPECT_EQ(+r.maskPadding, 0xABCD);
  EXPECT_EQ(+r.blendingRangesLength, 40);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r.name), 10), std::string("\x08Layer 10\0", 10));
  EXPECT_EQ(+r.extraDataLength, 4 + 20 + 4 + 40 + 12 + 20);

  // Photoshop's 36-byte mask data (with the real mask) is stepped over; a
  // name without digits leaves the number.
  const Bytes longMask = Section(U32(1) + U32(2) + U32(3) + U32(4) + Raw({0, 2}) + Bytes(18, '\x09'));
  ExactBuffer second(LayerRecord(0, 0, 1, 1, {}, "Background", longMask));
  remaining = second.size();
  number = 0;
  ASSERT_EQ(PSDLayerRecordParse(second.data(), remaining, r, &number), second.data() + second.size());
  EXPECT_EQ(remaining, 0);
  EXPECT_EQ(number, 0);
  EXPECT_EQ(+r.maskDataSize, 36);
  EXPECT_EQ(+r.maskFlags, 2);
}

TEST(PSDLayerRecordParse, RefusesMalformedAndTruncatedRecords) {
  const Bytes good = LayerRecord(0, 0, 2, 3, {{0, Bytes(8, 'x')}}, "Name", U32(0), Bytes("8BIMlyid") + U32(4) + U32(1));
  const std::size_t extraAt = 18 + 6 + 12;  // the extra-data length
  const std::size_t maskAt = extraAt + 4;
  const std::size_t rangesAt = maskAt + 4;
  const std::size_t nameAt = rangesAt + 4 + 40;
  std::vector<std::pair<const char*, Bytes>> cases;
  Bytes b = good;
  cases.push_back({"negative channel count", b.replace(16, 2, U16(0xFFFF))});
  b = good;
  cases.push_back({"blend signature", b.replace(24, 4, "8BIX")});
  b = good;
  cases.push_back({"extra data past the end", b.replace(extraAt, 4, U32(good.size()))});
  b = good;
  cases.push_back({"mask past the extra data", b.replace(maskAt, 4, U32(0x7FFFFFFF))});
  b = good;
  cases.push_back({"ranges past the extra data", b.replace(rangesAt, 4, U32(200))});
  b = good;
  cases.push_back({"name past the extra data", b.replace(nameAt, 1, U8(200))});
  for (std::size_t n = 0; n < good.size(); ++n) cases.push_back({"prefix", good.substr(0, n)});
  for (const auto& c : cases) {
    ExactBuffer buffer(c.second);
    int remaining = buffer.size();
    PSDLayerRecord r;
    EXPECT_EQ(PSDLayerRecordParse(buffer.data(), remaining, r, nullptr), nullptr) << c.first << " " << c.second.size();
    EXPECT_EQ(remaining, buffer.size()) << c.first;
  }
  ExactBuffer buffer(good);
  int remaining = buffer.size();
  PSDLayerRecord r;
  EXPECT_EQ(PSDLayerRecordParse(buffer.data(), remaining, r, nullptr), buffer.data() + good.size());
}

TEST(PSDLayerRecordParse, ARecordOfFiveChannelsIsParsedWhole) {
  // Five channels fill the record exactly: the record of a layer with a
  // user mask is parsed whole, not taken for one of more channels than the
  // record holds (which gives only its rectangle).
  const Bytes record = Raw({
      0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02,  // top 1, left 2
      0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x14,  // bottom 10, right 20
      0x00, 0x05,                                      // five channels
      0xFF, 0xFF, 0x00, 0x00, 0x00, 0x0A,              // transparency, 10 bytes
      0x00, 0x00, 0x00, 0x00, 0x00, 0x0B,              // red, 11
      0x00, 0x01, 0x00, 0x00, 0x00, 0x0C,              // green, 12
      0x00, 0x02, 0x00, 0x00, 0x00, 0x0D,              // blue, 13
      0xFF, 0xFE, 0x00, 0x00, 0x00, 0x0E,              // user mask, 14
      '8', 'B', 'I', 'M', 'n', 'o', 'r', 'm',          // signature, blend key
      0xC8, 0x00, 0x08, 0x00,                          // opacity 200, clipping, flags 8, filler
      0x00, 0x00, 0x00, 0x2C,                          // 44 bytes of extra data:
      0x00, 0x00, 0x00, 0x14,                          //   a 20-byte mask block
      0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02,  //     its rectangle
      0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x14,
      0xFF, 0x03, 0x12, 0x34,                          //     colour 255, flags 3, padding
      0x00, 0x00, 0x00, 0x08,                          //   8 bytes of blending ranges
      0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF,
      0x05, 'M', 'a', 's', 'k', '5', 0x00, 0x00,       //   the name, padded to 8
  });
  ASSERT_EQ(record.size(), 108u);
  ExactBuffer buffer(record + "NEXT");
  int remaining = buffer.size();
  int number = 4;
  PSDLayerRecord r;
  std::memset(&r, 0x5A, sizeof r);
  ASSERT_EQ(PSDLayerRecordParse(buffer.data(), remaining, r, &number), buffer.data() + 108);
  EXPECT_EQ(remaining, 4);
  EXPECT_EQ(number, 45);
  EXPECT_EQ(+r.top, 1);
  EXPECT_EQ(+r.left, 2);
  EXPECT_EQ(+r.bottom, 10);
  EXPECT_EQ(+r.right, 20);
  EXPECT_EQ(+r.channelCount, 5);
  const int ids[5] = {-1, 0, 1, 2, -2};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(+r.channelInfo[k].channelId, ids[k]) << k;
    EXPECT_EQ(+r.channelInfo[k].dataLength, 10 + k) << k;
  }
  EXPECT_EQ(std::string(r.blendSignature, 4), "8BIM");
  EXPECT_EQ(std::string(r.blendKey, 4), "norm");
  EXPECT_EQ(+r.opacity, 200);
  EXPECT_EQ(+r.clipping, 0);
  EXPECT_EQ(+r.flags, 8);
  EXPECT_EQ(+r.filler, 0);
  EXPECT_EQ(+r.extraDataLength, 44);
  EXPECT_EQ(+r.maskDataSize, 20);
  EXPECT_EQ(+r.maskTop, 1);
  EXPECT_EQ(+r.maskLeft, 2);
  EXPECT_EQ(+r.maskBottom, 10);
  EXPECT_EQ(+r.maskRight, 20);
  EXPECT_EQ(+r.maskDefaultColor, 255);
  EXPECT_EQ(+r.maskFlags, 3);
  EXPECT_EQ(+r.maskPadding, 0x1234);
  EXPECT_EQ(+r.blendingRangesLength, 8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r.name), 8), std::string("\x05Mask5\0\0", 8));
  EXPECT_EQ(+r.name[255], 0);
  // Cut anywhere, it is a truncated record.
  for (std::size_t n = 0; n < record.size(); ++n) {
    ExactBuffer cut(record.substr(0, n));
    int left = cut.size();
    EXPECT_EQ(PSDLayerRecordParse(cut.data(), left, r, nullptr), nullptr) << n;
    EXPECT_EQ(left, cut.size()) << n;
  }
}

TEST(PSDLayerRecordParse, ARecordOfMoreChannelsThanItHoldsGivesItsRectangleAndCount) {
  // A shape layer with pixel and vector masks lists -1, 0, 1, 2, -2, -3.
  // Before, it was refused like a broken record and the record zeroed.
  std::vector<Channel> channels;
  for (int id : {-1, 0, 1, 2, -2, -3}) channels.push_back({id, Bytes(4, 'x')});
  const Bytes record = LayerRecord(-3, 4, 50, 60, channels, "Shape 1");
  for (const Bytes& bytes : {record, record.substr(0, 18)}) {
    ExactBuffer buffer(bytes);
    int remaining = buffer.size();
    int number = 7;
    PSDLayerRecord r;
    std::memset(&r, 0x5A, sizeof r);
    ASSERT_EQ(PSDLayerRecordParse(buffer.data(), remaining, r, &number), buffer.data() + 18) << bytes.size();
    EXPECT_EQ(remaining, buffer.size() - 18);
    EXPECT_EQ(number, 7) << "the name is not reached";
    EXPECT_EQ(+r.top, -3);
    EXPECT_EQ(+r.left, 4);
    EXPECT_EQ(+r.bottom, 50);
    EXPECT_EQ(+r.right, 60);
    EXPECT_EQ(+r.channelCount, 6);
    EXPECT_EQ(+r.channelInfo[0].dataLength, 0);
    EXPECT_EQ(+r.name[0], 0);
  }
  // Cut inside the count it is still a truncated record.
  ExactBuffer cut(record.substr(0, 17));
  int remaining = cut.size();
  PSDLayerRecord r;
  EXPECT_EQ(PSDLayerRecordParse(cut.data(), remaining, r, nullptr), nullptr);
  EXPECT_EQ(remaining, 17);
}

// --- Alpha channel names -----------------------------------------------------------

Bytes Resource(int id, const Bytes& data, const std::string& name = "") {
  Bytes pascal = U8(static_cast<std::uint32_t>(name.size())) + name;
  if (pascal.size() % 2) pascal.push_back('\0');
  Bytes out = "8BIM" + U16(id) + pascal + U32(data.size()) + data;
  if (data.size() % 2) out.push_back('\0');
  return out;
}

Bytes Names(int count) {
  Bytes out;
  for (int i = 0; i < count; ++i) {
    const std::string name = "Alpha " + std::to_string(i + 1);
    out += U8(static_cast<std::uint32_t>(name.size())) + name;
  }
  return out;
}

int ExtractNames(const Bytes& resources, std::vector<std::string>& found) {
  ExactBuffer buffer(resources);
  char names[PSD::kMaxAlphaNames][256];
  const int count = ExtractResourceDataBlockAlphaNames(buffer.data(), buffer.size(), names);
  found.assign(names, names + (count > 0 ? count : 0));
  return count;
}

TEST(PSDAlphaNames, FindsTheNamesResourceAmongOthers) {
  const Bytes before = Resource(1005, Bytes(16, '\0'), "Resolution") + Resource(1034, Raw({0}), "Odd");
  std::vector<std::string> names;
  EXPECT_EQ(ExtractNames(before + Resource(1006, Names(3)), names), 3);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha 1", "Alpha 2", "Alpha 3"}));
  EXPECT_EQ(ExtractNames(before + Resource(1006, Names(25)), names), 21) << "at most 21 names";
  EXPECT_EQ(names[20], "Alpha 21");
  EXPECT_EQ(ExtractNames(before, names), 0);
  // A 255-character name fills its slot with the terminator.
  EXPECT_EQ(ExtractNames(Resource(1006, U8(255) + Bytes(255, 'n')), names), 1);
  EXPECT_EQ(names[0], std::string(255, 'n'));
}

TEST(PSDAlphaNames, MalformedBlocksEndTheSearch) {
  HookCalls hooks;
  std::vector<std::string> names;
  EXPECT_EQ(ExtractNames("8BIX" + Resource(1006, Names(2)).substr(4), names), 0);
  EXPECT_EQ(hooks(), 1u) << "a block without its signature is a consistency failure";
  // A block whose data reach past the resources.
  Bytes tooLong = Resource(1005, Bytes(16, '\0')) + Resource(1006, Names(2));
  tooLong.replace(4 + 2 + 2, 4, U32(1000));
  EXPECT_EQ(ExtractNames(tooLong, names), 0);
  // A name longer than the data: the names before it.
  EXPECT_EQ(ExtractNames(Resource(1006, Names(2) + U8(50) + "abc"), names), 2);
  for (std::size_t n = 0; n < 40; ++n) ExtractNames(Resource(1006, Names(3)).substr(0, n), names);
}

// --- Channel data blocks ------------------------------------------------------------

TEST(PSDChannelBlocks, ReadAlphaFromBufferDecodesIntoTheCroppedRectangle) {
  const Bytes plane = Raw({1, 2, 3, 4, 4, 4});  // 3 x 2 stored at (1, 2) of a 6 x 5 image
  for (bool rle : {false, true}) {
    ExactBuffer block(ChannelBlock(plane, 2, 3, rle));
    ABitMap alpha{};
    ASSERT_EQ(alpha.ReadAlphaFromBuffer(block.data(), block.size(), 6, 5, 8, 2, 1, 4, 4), 0) << rle;
    EXPECT_EQ(alpha.padLeft, 1);
    EXPECT_EQ(alpha.padTop, 2);
    EXPECT_EQ(alpha.bufferWidth, 3);
    EXPECT_EQ(alpha.bufferHeight, 2);
    EXPECT_EQ(Bytes(static_cast<char*>(alpha.pixels), 6), plane);
    alpha.FreeAndClear();
  }
  HookCalls hooks;
  const Bytes bad[] = {ChannelBlock(plane.substr(0, 5), 2, 3, false), ChannelBlock(plane + "x", 2, 3, false),
                       ChannelBlock(plane, 2, 3, true) + "x", ChannelBlock(plane, 2, 3, true).substr(0, 11),
                       U16(2) + plane, U16(1)};
  for (const Bytes& b : bad) {
    ExactBuffer block(b);
    ABitMap alpha{};
    EXPECT_EQ(alpha.ReadAlphaFromBuffer(block.data(), block.size(), 6, 5, 8, 2, 1, 4, 4), -1);
    alpha.FreeAndClear();
  }
  EXPECT_GE(hooks(), 3u);
}

TEST(PSDChannelBlocks, ReadRGBAChannelFromBufferFillsOneByteOfEachPixel) {
  for (bool rle : {false, true}) {
    ImageHolder h;
    ASSERT_NE(h.m.Allocate(3, 2, 32), nullptr);
    h.m.ClearBuffer();
    for (int channel = 0; channel < 4; ++channel) {
      ExactBuffer block(ChannelBlock(kPlanes[channel], 2, 3, rle));
      ASSERT_EQ(h.m.ReadRGBAChannelFromBuffer(block.data(), block.size(), channel), 0);
    }
    EXPECT_EQ(PixelBytes(h.m), Interleave(kPlanes, 6));
    // A block of only its code changes nothing; data that do not fill the
    // image fail.
    ExactBuffer empty(U16(0));
    EXPECT_EQ(h.m.ReadRGBAChannelFromBuffer(empty.data(), empty.size(), 0), 0);
    EXPECT_EQ(PixelBytes(h.m), Interleave(kPlanes, 6));
    const Bytes full = ChannelBlock(kPlanes[0], 2, 3, rle);
    ExactBuffer shortBlock(full.substr(0, full.size() - 1));
    EXPECT_EQ(h.m.ReadRGBAChannelFromBuffer(shortBlock.data(), shortBlock.size(), 0), -1);
    ExactBuffer good(ChannelBlock(kPlanes[0], 2, 3, rle));
    EXPECT_EQ(h.m.ReadRGBAChannelFromBuffer(good.data(), good.size(), 4), -1);
  }
}

// --- Stream readers ---------------------------------------------------------------

class PSDStreams : public filetest::FileLayer {
 protected:
  void* Open(const Bytes& bytes, bool write = false) {
    path_ = dir_.Path("f.psd");
    filetest::WriteAll(path_, bytes);
    return Sys_FileOpen(path_.c_str(), write);
  }
  std::string path_;
};

TEST_F(PSDStreams, HeaderAndSectionsAreReadWithinTheFile) {
  void* f = Open(FlatFile(kPlanes, 2, 3, true, Resource(1006, Names(2))));
  ASSERT_NE(f, nullptr);
  PSDHeader header;
  ASSERT_EQ(PSDFileReadHeader(f, &header), 1);
  EXPECT_EQ(std::string(header.signature, 4), "8BPS");
  EXPECT_EQ(+header.version, 1);
  EXPECT_EQ(+header.channels, 4);
  EXPECT_EQ(+header.rows, 2);
  EXPECT_EQ(+header.columns, 3);
  EXPECT_EQ(+header.depth, 8);
  EXPECT_EQ(+header.mode, 3);
  EXPECT_EQ(+header.colorModeDataLength, 0);
  EXPECT_EQ(Sys_FileGetPos(f), 30);
  EXPECT_EQ(PSDFileReadSectionSize(f), static_cast<int>(Resource(1006, Names(2)).size()));
  ASSERT_EQ(Sys_FileSeek(f, 26, false), 26);
  EXPECT_EQ(PSDFileSkipSection(f), 1);
  EXPECT_EQ(PSDFileSkipSection(f), 1);
  EXPECT_EQ(PSDFileSkipSection(f), 1);
  ABitMap alpha{};
  ASSERT_EQ(PSDFileSkipCompChannelsAndGetAlpha(f, 2, 3, 4, 3, alpha), 1);
  EXPECT_EQ(alpha.depth, 8);
  EXPECT_EQ(Bytes(static_cast<char*>(alpha.pixels), 6), kPlanes[3]);
  alpha.FreeAndClear();
  Sys_FileClose(f, false);
}

TEST_F(PSDStreams, HeaderRefusesOtherVersionsDepthsAndShortFiles) {
  const Bytes cases[] = {Header(3, 2, 3, 8, 3, 2) + U32(0), Header(3, 2, 3, 16) + U32(0),
                         Header(3, 2, 3, 8, 3, 1, "8BPX") + U32(0), Header(3, 2, 3), Header(3, 0, 3) + U32(0)};
  for (const Bytes& bytes : cases) {
    void* f = Open(bytes);
    ASSERT_NE(f, nullptr);
    PSDHeader header;
    EXPECT_EQ(PSDFileReadHeader(f, &header), 0);
    Sys_FileClose(f, false);
  }
}

TEST_F(PSDStreams, SkipsNeverMovePastTheEndNorExtendTheFile) {
  const Bytes bytes = U32(10) + Bytes(6, 'x');
  void* f = Open(bytes, true);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(PSDFileSkipSection(f), 0);
  EXPECT_EQ(Sys_FileGetSize(f), 10) << "a seek past the end would have grown the file";
  ASSERT_EQ(Sys_FileSeek(f, 0, false), 0);
  EXPECT_EQ(PSDFileReadSectionSize(f), -1);
  ASSERT_EQ(Sys_FileSeek(f, 8, false), 8);
  EXPECT_EQ(PSDFileReadSectionSize(f), -1) << "fewer than 4 bytes";
  ASSERT_EQ(Sys_FileSeek(f, 8, false), 8);
  EXPECT_EQ(PSDFileSkipSection(f), 0) << "a length that cannot be read skips nothing";
  Sys_FileClose(f, false);
  EXPECT_EQ(filetest::ReadAll(path_), bytes);
}

TEST_F(PSDStreams, AlphaChannelRawAndRunLengthAndShortFiles) {
  for (bool rle : {false, true}) {
    const Bytes merged = Merged(kPlanes, 2, 3, rle);
    for (int index = 0; index < 4; ++index) {
      void* f = Open(merged);
      ABitMap alpha{};
      ASSERT_EQ(PSDFileSkipCompChannelsAndGetAlpha(f, 2, 3, 4, index, alpha), 1) << rle << index;
      EXPECT_EQ(Bytes(static_cast<char*>(alpha.pixels), 6), kPlanes[index]);
      alpha.FreeAndClear();
      Sys_FileClose(f, false);
    }
    for (std::size_t n = 0; n < merged.size(); ++n) {
      void* f = Open(merged.substr(0, n));
      ABitMap alpha{};
      const int got = PSDFileSkipCompChannelsAndGetAlpha(f, 2, 3, 4, 1, alpha);
      // Channel 1 can be read once the file holds it; later ones are not
      // needed.
      if (got == 1) {
        EXPECT_EQ(Bytes(static_cast<char*>(alpha.pixels), 6), kPlanes[1]) << n;
        EXPECT_GE(n, rle ? 2u + 16u + 8u : 2u + 12u);
        alpha.FreeAndClear();
      } else {
        EXPECT_EQ(alpha.pixels, nullptr);
      }
      Sys_FileClose(f, false);
    }
  }
  void* f = Open(U16(2) + Bytes(24, 'x'));
  ABitMap alpha{};
  EXPECT_EQ(PSDFileSkipCompChannelsAndGetAlpha(f, 2, 3, 4, 1, alpha), 0);
  Sys_FileClose(f, false);
}

// --- Whole files from the file layer --------------------------------------------

TEST_F(PSDStreams, LoadFromFileGivesTheWholeFileOrNothing) {
  const Bytes file = FlatFile(kPlanes, 2, 3, true);
  path_ = dir_.Path("f.psd");
  filetest::WriteAll(path_, file);
  int size = -1;
  char* loaded = LoadFromFile(path_.c_str(), &size);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(size, static_cast<int>(file.size()));
  EXPECT_EQ(Bytes(loaded, file.size()), file);
  MY_MEM_FREE(loaded);

  ImageHolder h;
  ASSERT_EQ(h.m.LoadPSD(path_.c_str(), true, nullptr), 0);
  EXPECT_EQ(PixelBytes(h.m), Interleave(kPlanes, 6));
  ASSERT_EQ(h.m.LoadPSDLayer(path_.c_str(), 0, true), 0);
  EXPECT_EQ(PixelBytes(h.m), Interleave({kPlanes[0], kPlanes[1], kPlanes[2]}, 6));
  // A buffer from the allocator is read within its block size.
  loaded = LoadFromFile(path_.c_str(), &size);
  ASSERT_EQ(h.m.LoadPSD(nullptr, false, loaded), 0);
  EXPECT_EQ(PixelBytes(h.m), Interleave({kPlanes[0], kPlanes[1], kPlanes[2]}, 6));
  MY_MEM_FREE(loaded);

  filetest::WriteAll(path_, "");
  size = -1;
  EXPECT_EQ(LoadFromFile(path_.c_str(), &size), nullptr);
  EXPECT_EQ(LoadFromFile(dir_.Path("missing").c_str(), &size), nullptr);
  EXPECT_EQ(h.m.LoadPSD(dir_.Path("missing").c_str(), true, nullptr), -1);
  EXPECT_EQ(h.m.LoadPSDLayer(dir_.Path("missing").c_str(), 0, true), -1);
}

TEST_F(PSDStreams, LoadFromFileReportsAShortRead) {
  // Kernel attribute files claim a page and hold a few bytes.
  const char* path = "/sys/devices/system/cpu/online";
  void* f = Sys_FileOpen(path, false);
  if (!f) GTEST_SKIP() << path << " cannot be opened here";
  const int claimed = Sys_FileGetSize(f);
  Sys_FileClose(f, false);
  const int real = static_cast<int>(filetest::ReadAll(path).size());
  if (claimed <= real) GTEST_SKIP() << path << " reports its real size here";
  HookCalls hooks;
  int size = -1;
  EXPECT_EQ(LoadFromFile(path, &size), nullptr);
  EXPECT_EQ(size, real);
  EXPECT_EQ(hooks(), 1u);
}

// --- Loads from a path, in bands on threads ----------------------------------------

// The load's result and, on success, its pixels.
struct Loaded {
  int result = -1;
  Bytes pixels;
  bool operator==(const Loaded& o) const { return result == o.result && pixels == o.pixels; }
};
Loaded Take(ABitMap& image, int result) {
  Loaded out;
  out.result = result;
  if (result == 0) out.pixels = PixelBytes(image);
  EXPECT_EQ(result == 0, image.pixels != nullptr) << "a failed load keeps no buffer";
  image.FreeAndClear();
  return out;
}
std::ostream& operator<<(std::ostream& os, const Loaded& l) { return os << l.result << " / " << l.pixels.size(); }

// Bands of one row read by two workers: the smallest file already takes
// the windows and threads of a large one. (Few threads: the
// sanitizer keeps some memory for every thread that ran.)
const PSD::LoadOptions kSmallBands{2, 1};

// A 16-bit file of 4 channels, merged image RLE, one layer of mixed codes.
Bytes SixteenBitLayered() {
  std::vector<Channel> channels;
  Bytes data;
  const int ids[4] = {-1, 0, 1, 2};
  for (int k = 0; k < 4; ++k) {
    const int plane = ids[k] < 0 ? 3 : ids[k];
    const Bytes block = ChannelBlock(Wide(kPlanes[static_cast<std::size_t>(plane)]), 2, 6, k % 2 == 0);
    channels.push_back({ids[k], block});
    data += block;
  }
  std::vector<Bytes> wide;
  for (const Bytes& p : kPlanes) wide.push_back(Wide(p));
  return Header(4, 2, 3, 16) + U32(0) + Section(Bytes()) +
         LayerSection(-1, LayerRecord(0, 0, 2, 3, channels, "Layer 1"), data) + Merged(wide, 2, 6, true);
}

class PSDLoadFromPath : public filetest::FileLayer {
 protected:
  std::string Write(const Bytes& bytes) {
    const std::string path = dir_.Path("f.psd");
    filetest::WriteAll(path, bytes);
    return path;
  }
};

TEST_F(PSDLoadFromPath, EveryPrefixLoadsAsFromMemoryInOneBandOrMany) {
  const Bytes files[] = {FlatFile(kPlanes, 2, 3, false), FlatFile(kPlanes, 2, 3, true), LayeredFile(),
                         OneLayerFile({-2, -3, 5, 6, 2, 0, 1, -1}, 3), SixteenBitLayered()};
  for (const Bytes& file : files) {
    for (std::size_t n = 0; n <= file.size(); ++n) {
      const Bytes prefix = file.substr(0, n);
      const std::string path = Write(prefix);
      for (bool layer : {false, true}) {
        for (bool withAlpha : {false, true}) {
          ImageHolder h;
          const Loaded memory = Take(h.m, layer ? LoadLayer(h.m, prefix, withAlpha) : LoadMerged(h.m, prefix, withAlpha));
          const Loaded byPath = Take(h.m, layer ? h.m.LoadPSDLayer(path.c_str(), 0, withAlpha)
                                                : h.m.LoadPSD(path.c_str(), withAlpha, nullptr));
          const Loaded banded = Take(h.m, PSD::LoadImageFile(h.m, path.c_str(), layer, withAlpha, kSmallBands));
          ExactBuffer exact(prefix);
          PSD::Source source(exact.data(), exact.size());
          const Loaded bandedMemory =
              Take(h.m, PSD::LoadImage(h.m, source, layer, withAlpha, PSD::LoadOptions{1, 1}));
          EXPECT_EQ(byPath, memory) << n << " layer " << layer << " alpha " << withAlpha;
          EXPECT_EQ(banded, memory) << n << " layer " << layer << " alpha " << withAlpha;
          EXPECT_EQ(bandedMemory, memory) << n << " layer " << layer << " alpha " << withAlpha;
          if (n == file.size()) {
            EXPECT_EQ(memory.result, 0);
          }
        }
      }
    }
  }
}

// A w x h plane of bytes that vary along rows and columns, with runs.
Bytes BusyPlane(int w, int h, int k) {
  Bytes out;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) out.push_back(char(x < w / 3 ? y * 3 + k : (x * 7 + y * 13 + k * 29) ^ (x >> 2)));
  }
  return out;
}

TEST_F(PSDLoadFromPath, BandsAndThreadsGiveTheOneThreadImage) {
  // 301 x 67: bands of one row, of a few rows and of the whole image, on one
  // to sixteen workers, from the file and from memory.
  const int w = 301, h = 67;
  std::vector<Bytes> planes, wide;
  for (int k = 0; k < 4; ++k) {
    planes.push_back(BusyPlane(w, h, k));
    wide.push_back(Wide(planes.back()));
  }
  const Bytes expected = Interleave(planes, std::size_t(w) * h);
  const Bytes files[] = {FlatFile(planes, h, w, false), FlatFile(planes, h, w, true),
                         Header(4, h, w, 16) + U32(0) + U32(0) + U32(0) + Merged(wide, h, 2 * w, true)};
  const PSD::LoadOptions options[] = {{1, 1 << 30}, {1, 1}, {2, 1}, {4, 1000}, {16, 5000}, {7, 1}, {0, 0}};
  for (const Bytes& file : files) {
    const std::string path = Write(file);
    for (const PSD::LoadOptions& o : options) {
      ImageHolder h1;
      ASSERT_EQ(PSD::LoadImageFile(h1.m, path.c_str(), false, true, o), 0) << o.threads << " " << o.bandBytes;
      EXPECT_EQ(PixelBytes(h1.m), expected) << o.threads << " " << o.bandBytes;
      PSD::Source source(file.data(), static_cast<std::int64_t>(file.size()));
      ImageHolder h2;
      ASSERT_EQ(PSD::LoadImage(h2.m, source, false, true, o), 0);
      EXPECT_EQ(PixelBytes(h2.m), expected) << o.threads << " " << o.bandBytes;
    }
    // A row that does not decode, deep in the file, fails the load on any
    // worker: the last row's runs become no-ops (its count unchanged).
    Bytes broken = file;
    if (broken[26 + 12 + 1] == 1) {
      const std::size_t lastCount = 40 + 2 * (4 * std::size_t(h) - 1);
      const std::size_t length = static_cast<unsigned char>(broken[lastCount]) * 256u +
                                 static_cast<unsigned char>(broken[lastCount + 1]);
      broken.replace(broken.size() - length, length, Bytes(length, char(0x80)));
      const std::string brokenPath = Write(broken);
      for (const PSD::LoadOptions& o : options) {
        ImageHolder bad;
        EXPECT_EQ(PSD::LoadImageFile(bad.m, brokenPath.c_str(), false, true, o), -1) << o.threads;
        EXPECT_EQ(bad.m.pixels, nullptr);
      }
    }
  }
  EXPECT_EQ(_openFilesCount, 0) << "the load closes the file it opened";
}

TEST_F(PSDLoadFromPath, AFileCutShortWhileItIsReadFails) {
  // The file is cut after the load took its size (as another program may):
  // the planes read short, on the calling thread or a worker, and the load
  // fails without keeping an image.
  const int w = 301, h = 67;
  std::vector<Bytes> planes;
  for (int k = 0; k < 4; ++k) planes.push_back(BusyPlane(w, h, k));
  const Bytes file = FlatFile(planes, h, w, false);
  const std::size_t cuts[] = {file.size() - 1, file.size() / 2, 70000};
  const PSD::LoadOptions options[] = {{1, 1 << 30}, {4, 1000}};
  for (std::size_t cut : cuts) {
    for (const PSD::LoadOptions& o : options) {
      const std::string path = Write(file);
      void* handle = Sys_FileOpen(path.c_str(), false);
      ASSERT_NE(handle, nullptr);
      ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(cut)), 0);
      {
        PSD::Source source(PSD::Source::File{handle}, static_cast<std::int64_t>(file.size()));
        ImageHolder image;
        EXPECT_EQ(PSD::LoadImage(image.m, source, false, true, o), -1) << cut << " " << o.threads;
        EXPECT_EQ(image.m.pixels, nullptr);
      }
      Sys_FileClose(handle, false);
    }
  }
  EXPECT_EQ(_openFilesCount, 0);
}

// --- Size helpers -------------------------------------------------------------------

TEST(PSDSizes, ImageBytesAndAddBytesStayInTheLimits) {
  struct Case {
    std::int64_t columns, rows, bytes, planes, want;
  };
  const Case cases[] = {
      {64, 64, 4, 1, 16384},         {30000, 17895, 4, 1, 2147400000}, {30000, 17896, 4, 1, -1},
      {30001, 1, 1, 1, -1},          {1, 0, 1, 1, -1},                 {-1, 5, 1, 1, -1},
      {4096, 4096, 1, 127, 2130706432}, {4096, 4096, 1, 128, -1},      {4096, 4096, 4, 65, -1},
      {1, 1, 0, 1, -1},              {1, 1, 1, 0, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PSD::ImageBytes(c.columns, c.rows, c.bytes, c.planes), c.want) << c.columns << " x " << c.rows;
  }
  EXPECT_EQ(PSD::AddBytes(INT32_MAX - 1, 1), INT32_MAX);
  EXPECT_EQ(PSD::AddBytes(INT32_MAX, 1), -1);
  EXPECT_EQ(PSD::AddBytes(-1, 1), -1);
  EXPECT_EQ(PSD::AddBytes(1, -1), -1);
}

}  // namespace
