// The toolkit that assembles a layered PSD file section by section: header,
// image resources, layer records and the channel data writers.
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "BitMapFixture.h"
#include "PSDWriteSupport.h"

namespace {

using namespace psdwrite;

// Storage and construction of a PSDLayerMaskInfo of count layers.
struct LayerInfo {
  std::vector<char> storage;
  PSDLayerMaskInfo* info;
  explicit LayerInfo(short count) : storage(PSDLayerMaskInfo::RecordBytes(count), 'J') {
    info = new (storage.data()) PSDLayerMaskInfo(count);
  }
  PSDLayerRecord& operator[](int i) { return info->Records()[i]; }
};

// The bytes a record writes, checked against the size it declares.
Bytes Written(PSDLayerRecord& record) {
  std::vector<char> out(2048, 'Z');
  char* end = record.WriteToBuffer(out.data());
  EXPECT_EQ(end - out.data(), record.ComputeFileDataSize());
  return Bytes(out.data(), static_cast<std::size_t>(end - out.data()));
}

// The shared layer tail with its two patched bytes.
Bytes AdjTail(unsigned char layerId, unsigned char protection) {
  Bytes tail = Raw(sAdjLayerInfo, 128);
  tail[PSD::kAdjLayerIdLowByte] = static_cast<char>(layerId);
  tail[PSD::kAdjProtectionLowByte] = static_cast<char>(protection);
  return tail;
}

const Bytes kBlendingRanges = Hex("00000028 0000FFFF 0000FFFF 0000FFFF 0000FFFF 0000FFFF 0000FFFF 0000FFFF"
                                  "0000FFFF 0000FFFF 0000FFFF");

TEST(PSDAssembly, HeaderGolden) {
  // Tricky: 30 bytes, the colour-mode-data length included, every field
  // big-endian in its own width.
  PSDHeader header;
  std::memset(&header, 0xEE, sizeof header);
  PSDHeaderInit(&header, 0x01020304, 0x0A0B0C0D, 16, 5, kPSDMultichannelMode);
  char out[32];
  std::memset(out, 'Z', sizeof out);
  EXPECT_EQ(PSDBufferWriteHeader(out, &header), out + 30);
  EXPECT_EQ(Raw(out, 32), Hex("38425053 0001 000000000000 0005 0A0B0C0D 01020304 0010 0007 00000000 5A5A"));
}

TEST(PSDAssembly, ResourceBlockGolden) {
  // Tricky: the template is patched in the copy (resolution 300 dpi as
  // fixed point in both slots, target layer 1, layer ID base 4 + 1), the
  // "Layer Groups" block gets one zero ID per layer, and the alpha names
  // resource has an empty padded name.
  char* names[] = {const_cast<char*>("Alpha")};
  std::vector<char> out(2000, 'Z');
  const Bytes before = Raw(sResourceData, PSD::kResourceDataBytes);
  char* end = WriteResourceDataBlock(out.data(), 2, 4, 1, names, 1, 300.0f);
  Bytes patched = before;
  const Bytes dpi300 = Hex("012C0000");
  patched.replace(PSD::kResourceHorizontalResolutionOffset, 4, dpi300);
  patched.replace(PSD::kResourceVerticalResolutionOffset, 4, dpi300);
  patched[PSD::kLayerStateOffset + 1] = 1;
  patched[PSD::kLayerIdBaseOffset + 3] = 5;
  const Bytes expected = Hex("0000061E") + patched + Hex("00000004 0000 0000") +
                         Hex("3842494D 03EE 0000 00000006 05 416C706861");
  EXPECT_EQ(Bytes(out.data(), static_cast<std::size_t>(end - out.data())), expected);
  EXPECT_EQ(end - out.data(), ResourceDataBlockSize(2, names, 1));
  EXPECT_EQ(ResourceDataBlockSize(2, names, 1), 1570);
  EXPECT_EQ(ResourceDataBlockSize(2, names, 0), 1552);
  EXPECT_EQ(Raw(sResourceData, PSD::kResourceDataBytes), before) << "the shared template is never patched";
}

TEST(PSDAssembly, ResourceBlockSizesMatchWhatIsWritten) {
  // Names longer than 255 characters are cut (before: the length byte
  // wrapped while all characters were copied, corrupting the block).
  std::string longName(300, 'q');
  char* odd[] = {const_cast<char*>("ab")};
  char* withNull[] = {const_cast<char*>("abc"), nullptr};
  char* cut[] = {longName.data()};
  struct Case {
    const char* what;
    int layers;
    char** names;
    int count;
    int size;
  };
  const Case cases[] = {
      {"no layers, no names", 0, nullptr, 0, 1548},
      {"odd name bytes are padded", 3, odd, 1, 1554 + 12 + 3 + 1},
      {"a null name counts as empty", 1, withNull, 2, 1550 + 12 + 5 + 1},
      {"a long name is cut to 255", 1, cut, 1, 1550 + 12 + 256},
      {"names given but count 0", 1, odd, 0, 1550},
  };
  for (const Case& c : cases) {
    std::vector<char> out(4096, 'Z');
    char* end = WriteResourceDataBlock(out.data(), c.layers, 0, 0, c.names, c.count, 72.0f);
    EXPECT_EQ(end - out.data(), c.size) << c.what;
    EXPECT_EQ(ResourceDataBlockSize(c.layers, c.names, c.count), c.size) << c.what;
    EXPECT_EQ(PSD::ReadBigEndian(out.data(), 4), std::uint32_t(c.size - 4)) << c.what;
    EXPECT_EQ(out[std::size_t(c.size)], 'Z') << c.what;
  }
  // The cut name: length byte 255, then 255 characters and no padding.
  std::vector<char> out(4096);
  char* end = WriteResourceDataBlock(out.data(), 1, 0, 0, cut, 1, 72.0f);
  EXPECT_EQ(static_cast<unsigned char>(end[-256]), 255);
  EXPECT_EQ(Bytes(end - 255, 255), std::string(255, 'q'));

  // Patched values at their edges: a target above 255 gives 0, the base wraps
  // to its low byte, a resolution that is not a number gives 0.
  end = WriteResourceDataBlock(out.data(), 1, 255, 256, nullptr, 0, 72.5f);
  EXPECT_EQ(PSD::ReadBigEndian(out.data() + 4 + PSD::kResourceHorizontalResolutionOffset, 4), 0x00488000u);
  EXPECT_EQ(PSD::ReadBigEndian(out.data() + 4 + PSD::kLayerStateOffset, 2), 0u);
  EXPECT_EQ(PSD::ReadBigEndian(out.data() + 4 + PSD::kLayerIdBaseOffset, 4), 0u);
  WriteResourceDataBlock(out.data(), 1, 0, 0, nullptr, 0, std::nanf(""));
  EXPECT_EQ(PSD::ReadBigEndian(out.data() + 4 + PSD::kResourceVerticalResolutionOffset, 4), 0u);

  // Layer counts the format cannot hold write nothing.
  BitMapTest::HookCalls hooks;
  EXPECT_EQ(ResourceDataBlockSize(-1, nullptr, 0), -1);
  EXPECT_EQ(ResourceDataBlockSize(40000, nullptr, 0), -1);
  EXPECT_EQ(WriteResourceDataBlock(out.data(), -1, 0, 0, nullptr, 0, 72.0f), out.data());
  EXPECT_EQ(hooks(), 1u);
}

TEST(PSDAssembly, ShadingLayerRecordGolden) {
  // Tricky: layer number 0 is the shading layer (hard light, flags 25,
  // protection 7 in the copied tail); its automatic name has no leading
  // space; 20 characters + length byte pad to 24.
  Image image;
  MakeWords(image, 2, 1, [](int) { return 0u; });
  LayerInfo layers(1);
  ASSERT_TRUE(layers.info->InitLayerInfo(0, 0, 3, 8, image.m, nullptr, nullptr));
  const Bytes expected = Hex("00000000 00000000 00000001 00000002 | 0003 | 0000 00000004 | 0001 00000004 |"
                             "0002 00000004 | 3842494D 684C6974 | FF 00 19 00 | 000000C8 | 00000000") +
                         kBlendingRanges + Hex("14") + "Velmar (do not edit)" + Hex("000000") + AdjTail(0, 7);
  EXPECT_EQ(Written(layers[0]), expected);
}

TEST(PSDAssembly, MaskedLayerRecordGolden) {
  // Tricky: the rectangle comes from the pads (stored 2 x 1 at (1, 2) of a
  // 4 x 3 image), channel data lengths count the stored pixels, the user
  // mask adds a fifth channel (-2) sized by the mask's logical size, mask
  // data of 20 bytes, and a 12-character name pads to 16 bytes.
  Image image, mask;
  ASSERT_NE(image->AllocateCropped(4, 3, 2, 1, 3, 3, 32), nullptr);
  MakeWords(mask, 4, 3, [](int) { return 0u; });
  LayerInfo layers(2);
  ASSERT_TRUE(layers.info->InitLayerInfo(1, 12, 4, 8, image.m, &mask.m, "Twelve chars"));
  const Bytes expected =
      Hex("00000002 00000001 00000003 00000003 | 0005 | 0000 00000004 | 0001 00000004 | 0002 00000004 |"
          "FFFF 00000004 | FFFE 0000000E | 3842494D 6E6F726D | FF 00 00 00 | 000000D4 |"
          "00000014 00000000 00000000 00000003 00000004 FF 01 0000") +
      kBlendingRanges + Hex("0C") + "Twelve chars" + Hex("000000") + AdjTail(12, 0);
  EXPECT_EQ(Written(layers[1]), expected);
  EXPECT_EQ(layers.info->GetLayerImageSize(1, true), 4 * 4 + 14);
  EXPECT_EQ(layers.info->GetLayerImageSize(1, false), 4 * 4);
  EXPECT_EQ(layers.info->GetLayerImageSize(0, true), 0);
  EXPECT_EQ(layers.info->GetLayerImageSize(2, true), 0);
}

TEST(PSDAssembly, LayerSectionLengthsCountRecordsAndChannelData) {
  Image image;
  MakeWords(image, 2, 1, [](int) { return 0u; });
  LayerInfo layers(2);
  ASSERT_TRUE(layers.info->InitLayerInfo(0, 0, 3, 8, image.m, nullptr, nullptr));
  ASSERT_TRUE(layers.info->InitLayerInfo(1, 1, 4, 8, image.m, nullptr, "ab"));
  const int records = 252 + (34 + 24 + 4 + 4 + 40 + 4 + 128);
  EXPECT_EQ(layers.info->ComputeHeaderFileDataSize(), 2 + records + 8);
  std::vector<char> out(1024, 'Z');
  char* end = layers.info->WriteToBuffer(out.data());
  EXPECT_EQ(end - out.data(), 2 + records + 8);
  const int channelData = 3 * 4 + 4 * 4;
  EXPECT_EQ(Raw(out.data(), 10), Raw(PSD::WriteBigEndian(out.data() + 1000, 2 + records + channelData + 4, 4) - 4, 4) +
                                     Raw(PSD::WriteBigEndian(out.data() + 1004, 2 + records + channelData, 4) - 4, 4) +
                                     Hex("0002"));
}

TEST(PSDAssembly, LayerNamesAndRefusals) {
  // Before: numbers of three digits overwrote "Layer 10" with non-digits,
  // and names longer than 255 characters corrupted the record.
  Image image;
  MakeWords(image, 2, 2, [](int) { return 0u; });
  const std::string longName(300, 'a');
  struct Case {
    int number;
    const char* name;
    std::string expected;
  };
  const Case cases[] = {
      {7, nullptr, "Layer 7"},
      {42, nullptr, "Layer 42"},
      {123, nullptr, "Layer 123"},
      {40000, nullptr, "Layer 40000"},
      {3, "", "Layer 3"},
      {3, "Given", "Given"},
      {0, "Paint", "Paint Velmar (do not edit)"},
      {0, nullptr, "Velmar (do not edit)"},
      {5, longName.c_str(), std::string(255, 'a')},
      {0, longName.c_str(), std::string(234, 'a') + " Velmar (do not edit)"},
  };
  for (const Case& c : cases) {
    LayerInfo layers(1);
    ASSERT_TRUE(layers.info->InitLayerInfo(0, c.number, 3, 8, image.m, nullptr, c.name));
    PSDLayerRecord& record = layers[0];
    EXPECT_EQ(std::string(reinterpret_cast<char*>(record.name + 1), record.name[0]), c.expected);
    EXPECT_EQ(record.layerId, c.number & 0xFF);
    Written(record);  // the declared size holds for every name
  }

  // Refused: nothing in the record changes.
  Image huge;
  huge.m.width = huge.m.height = huge.m.bufferWidth = huge.m.bufferHeight = 30000;
  huge.m.depth = 32;
  Image wide;
  wide.m.width = wide.m.bufferWidth = 30001;
  wide.m.height = wide.m.bufferHeight = 1;
  struct Refusal {
    const char* what;
    int index;
    short channels, depth;
    ABitMap* image;
    ABitMap* mask;
  };
  const Refusal refusals[] = {
      {"negative index", -1, 3, 8, &image.m, nullptr},
      {"index past the layers", 2, 3, 8, &image.m, nullptr},
      {"depth below 8", 0, 3, 4, &image.m, nullptr},
      {"six channels", 0, 6, 8, &image.m, nullptr},
      {"five channels and a mask", 0, 5, 8, &image.m, &image.m},
      {"negative channel count", 0, -1, 8, &image.m, nullptr},
      {"side above 30000", 0, 3, 8, &wide.m, nullptr},
      {"channel data above 2^31 - 1 bytes", 0, 3, 24, &huge.m, nullptr},
      {"mask above 30000", 0, 3, 8, &image.m, &wide.m},
  };
  for (const Refusal& r : refusals) {
    LayerInfo layers(2);
    const std::vector<char> before = layers.storage;
    EXPECT_FALSE(layers.info->InitLayerInfo(r.index, 1, r.channels, r.depth, *r.image, r.mask, nullptr)) << r.what;
    EXPECT_EQ(layers.storage, before) << r.what;
  }
  // Channels of 1.8 GB each fit one by one but not as a layer's sum.
  LayerInfo layers(1);
  ASSERT_TRUE(layers.info->InitLayerInfo(0, 1, 3, 16, huge.m, nullptr, nullptr));
  const std::int32_t length = layers[0].channelInfo[2].dataLength;
  EXPECT_EQ(length, 1800000002);
  EXPECT_EQ(layers.info->GetLayerImageSize(0, true), -1);
  huge.m.Reset();
  wide.m.Reset();
}

TEST(PSDAssembly, ChannelDataWriters) {
  BitMapTest::HookCalls hooks;
  // A 3 x 2 image storing 2 x 1 MRGB pixels at (1, 1).
  Image image;
  ASSERT_NE(image->AllocateCropped(3, 2, 1, 1, 2, 3, 32), nullptr);
  const std::uint8_t stored[] = {0x80, 0x11, 0x22, 0x33, 0x7F, 0x44, 0x55, 0x66};
  std::memcpy(image->pixels, stored, sizeof stored);
  std::vector<char> out(64, 'Z');
  char* o = out.data();

  // The merged layout: one code, then the stored red, green, blue, alpha.
  EXPECT_EQ(image->WriteRGBToBuffer(o, 0, true, true) - o, 2 + 4 * 2);
  EXPECT_EQ(Raw(o, 10), Hex("0000 1144 2255 3366 807F"));
  EXPECT_EQ(image->WriteRGBToBuffer(o, 0, false, false) - o, 3 * (2 + 2));
  EXPECT_EQ(Raw(o, 12), Hex("0000 1144 0000 2255 0000 3366"));

  // Alpha from the signed word: 0x33221180 is positive, 0x6655447F too;
  // threshold 0x40000000 puts only the first below it. Pads as given.
  EXPECT_EQ(image->WriteAlphaToBuffer(o, 0x40000000, char(0xAB), 8, true) - o, 2 + 6);
  EXPECT_EQ(Raw(o, 8), Hex("0000 ABABAB AB FF 00"));
  EXPECT_EQ(image->WriteAlphaToBuffer(o, 0x40000000, 0, 8, false) - o, 2 + 2);
  EXPECT_EQ(image->WriteAlphaToBuffer(o, 0, 0, 16, true) - o, 2) << "16 bits: only the code";

  // One channel of the logical image with zero pads; the row gap is skipped.
  std::fill(out.begin(), out.end(), 'Z');
  EXPECT_EQ(image->WriteOneRGBAOffsetToBuffer(o, 0, 2, 2) - o, 2 * (3 + 2));
  EXPECT_EQ(Raw(o, 11), Hex("000000 5A5A 00 33 66 5A5A 5A"));
  EXPECT_EQ(image->WriteOneRGBAOffsetToBuffer(o, 0, 3, 0) - o, 6);
  EXPECT_EQ(Raw(o, 6), Hex("000000 00 80 7F"));

  // An 8-bit plane with and without pads and code.
  ABitMap plane{};
  ASSERT_NE(plane.AllocateCropped(3, 2, 1, 1, 2, 3, 8), nullptr);
  std::memcpy(plane.pixels, "\x01\x02", 2);
  EXPECT_EQ(plane.Write8ToBuffer(o, 0xEE, true, true) - o, 8);
  EXPECT_EQ(Raw(o, 8), Hex("0000 EEEEEE EE 01 02"));
  EXPECT_EQ(plane.Write8ToBuffer(o, 0xEE, false, false) - o, 2);
  EXPECT_EQ(Raw(o, 2), Hex("0102"));

  // What each writer does not take: out comes back, nothing written.
  std::fill(out.begin(), out.end(), 'Z');
  EXPECT_EQ(plane.WriteRGBToBuffer(o, 0, true, true), o);
  EXPECT_EQ(plane.WriteAlphaToBuffer(o, 0, 0, 8, true), o);
  EXPECT_EQ(plane.WriteOneRGBAOffsetToBuffer(o, 0, 0, 0), o);
  EXPECT_EQ(image->Write8ToBuffer(o, 0, true, true), o);
  EXPECT_EQ(image->WriteOneRGBAOffsetToBuffer(o, 0, 4, 0), o);
  EXPECT_EQ(image->WriteOneRGBAOffsetToBuffer(o, 0, 0, -1), o);
  ABitMap rgb24 = image.m;  // 3-byte pixels hold no byte 3: no blue, no alpha
  rgb24.depth = 24;
  EXPECT_EQ(rgb24.WriteOneRGBAOffsetToBuffer(o, 0, 2, 0), o);
  EXPECT_EQ(rgb24.WriteOneRGBAOffsetToBuffer(o, 0, 3, 0), o);
  EXPECT_EQ(rgb24.WriteOneRGBAOffsetToBuffer(o, 0, 1, 0) - o, 6);
  ABitMap noPixels = image.m;
  noPixels.pixels = nullptr;
  EXPECT_EQ(noPixels.WriteRGBToBuffer(o, 0, true, true), o);
  EXPECT_EQ(hooks(), 1u) << "a stored rectangle without a buffer is a consistency failure";
  plane.Free();
}

TEST(PSDAssembly, PadWritersTakeOnlyPadsThatAddUpToTheImage) {
  // A 3 x 2 image whose stored rectangle reaches two columns left of it (a
  // layer mask read from a file may) and one whose right pad is one too many:
  // written with their pads they would not be 3 x 2 bytes. The buffers are
  // exactly what a 3 x 2 plane needs, so the sanitizer build sees any overrun.
  struct Case {
    const char* what;
    int depth, top, left, bottom, right, padRightDelta;
  };
  const Case cases[] = {
      {"8-bit, left pad -2", 8, 0, -2, 2, 3, 0},
      {"32-bit, top pad -1", 32, -1, 0, 2, 3, 0},
      {"32-bit, pads one column too wide", 32, 0, 1, 2, 3, 1},
      {"8-bit, pads one column too wide", 8, 0, 1, 2, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ABitMap image{};
    ASSERT_NE(image.AllocateCropped(3, 2, c.top, c.left, c.bottom, c.right, c.depth), nullptr);
    std::memset(image.pixels, 7, static_cast<std::size_t>(image.bufferWidth * image.bufferHeight * (c.depth / 8)));
    image.padRight += c.padRightDelta;
    std::vector<char> out(2 + 3 * 2, 'Z');
    char* o = out.data();
    BitMapTest::HookCalls hooks;
    if (c.depth == 8) {
      EXPECT_EQ(image.Write8ToBuffer(o, 0xEE, true, true), o);
      std::vector<char> rows(64);
      EXPECT_EQ(image.Write8ToBuffer(rows.data(), 0xEE, false, false) - rows.data(),
                image.bufferWidth * image.bufferHeight)
          << "without pads the stored rows are written";
    } else {
      EXPECT_EQ(image.WriteAlphaToBuffer(o, 0, 0, 8, true), o);
      EXPECT_EQ(image.WriteOneRGBAOffsetToBuffer(o + 2, 0, 0, 0), o + 2);
    }
    EXPECT_EQ(hooks(), c.depth == 8 ? 1u : 2u);
    image.Free();
  }
}

}  // namespace
