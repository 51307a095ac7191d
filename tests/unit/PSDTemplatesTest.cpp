// The fixed PSD templates: the resource blocks of both resource templates
// walk to their ends in the stated order and sizes, the patch offsets point
// at the values they name, the thumbnail is a JPEG of the stated size, and
// the layer extra data and the layer information tail hold their blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/PSDFile.h"

namespace {

struct Block {
  int id;
  std::string name;
  std::uint32_t size;
  const unsigned char* data;
};

// The resource blocks of bytes, or an empty list when they do not walk to
// the end exactly (the last block may lack its data size and data).
std::vector<Block> Walk(const unsigned char* bytes, std::int64_t length, bool openEnd = false) {
  std::vector<Block> blocks;
  PSD::Reader r(bytes, length);
  while (r.remaining() > 0) {
    std::uint32_t signature = 0, size = 0;
    std::uint16_t id = 0;
    std::uint8_t n = 0;
    r.U32(signature);
    r.U16(id);
    r.U8(n);
    const unsigned char* name = r.Take(n);
    if (!r.ok() || signature != PSD::kResourceSignature) return {};
    r.Skip((n + 1) & 1);
    Block b{id, std::string(reinterpret_cast<const char*>(name), n), 0, nullptr};
    if (openEnd && r.remaining() == 0) {
      blocks.push_back(b);
      break;
    }
    r.U32(size);
    b.size = size;
    b.data = r.Take(size);
    r.Skip(size & 1);
    if (!r.ok()) return {};
    blocks.push_back(b);
  }
  return blocks;
}

const std::vector<std::pair<int, int>> kLayered = {
    {1005, 16}, {1037, 4}, {1049, 4},  {1011, 9},  {1034, 1},  {10000, 10}, {1013, 72},  {1016, 112}, {1024, 2},
    {1026, 4},  {1032, 16}, {1054, 4}, {1050, 157}, {1041, 1}, {1044, 4},   {1036, 567}, {1057, 85}};

TEST(PSDTemplates, LayeredResourcesHoldTheSeventeenBlocks) {
  const std::vector<Block> blocks = Walk(SavePSDMultiLayered::resourceData, SavePSDMultiLayered::resourceDataLength);
  EXPECT_EQ(SavePSDMultiLayered::resourceDataLength, 1548);
  ASSERT_EQ(blocks.size(), kLayered.size());
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(blocks[i].id, kLayered[i].first) << i;
    EXPECT_EQ(blocks[i].size, std::uint32_t(kLayered[i].second)) << i;
  }
  EXPECT_EQ(blocks[0].name, "Resolution");
  EXPECT_EQ(blocks[15].name, "New Windows Thumbnail");
  const unsigned char* p = SavePSDMultiLayered::resourceData;
  EXPECT_EQ(PSD::ReadBigEndian(p + PSD::kResourceHorizontalResolutionOffset, 4), 72u << 16);
  EXPECT_EQ(PSD::ReadBigEndian(p + PSD::kResourceVerticalResolutionOffset, 4), 72u << 16);
  EXPECT_EQ(PSD::ReadBigEndian(blocks[14].data, 4), 2u) << "layer ID base";
  // Thumbnail: format 1, 2 x 2, 8 bytes a row, 16 in all, 539 compressed,
  // 24 bits, 1 plane, then the JPEG.
  const unsigned char* t = blocks[15].data;
  const std::uint32_t header[6] = {1, 2, 2, 8, 16, 539};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(PSD::ReadBigEndian(t + 4 * i, 4), header[i]) << i;
  EXPECT_EQ(PSD::ReadBigEndian(t + 24, 2), 24u);
  EXPECT_EQ(PSD::ReadBigEndian(t + 26, 2), 1u);
  EXPECT_EQ(PSD::ReadBigEndian(t + 28, 2), 0xFFD8u);
  EXPECT_EQ(PSD::ReadBigEndian(t + 28 + 537, 2), 0xFFD9u);
}

TEST(PSDTemplates, ToolkitResourcesLeaveOutLayerGroupsAndEndWithItsStart) {
  const std::vector<Block> blocks = Walk(sResourceData, PSD::kResourceDataBytes, true);
  ASSERT_EQ(blocks.size(), 17u);
  std::size_t k = 0;
  for (std::size_t i = 0; i < kLayered.size(); ++i) {
    if (kLayered[i].first == 1026) continue;
    EXPECT_EQ(blocks[k].id, kLayered[i].first) << k;
    EXPECT_EQ(blocks[k].size, std::uint32_t(kLayered[i].second)) << k;
    ++k;
  }
  EXPECT_EQ(blocks[16].id, 1026);
  EXPECT_EQ(blocks[16].name, "Layer Groups");
  EXPECT_EQ(blocks[13].id, 1044);
  EXPECT_EQ(PSD::ReadBigEndian(blocks[13].data, 4), 1u);
  EXPECT_EQ(blocks[13].data, sResourceData + PSD::kLayerIdBaseOffset);
  EXPECT_EQ(blocks[8].id, 1024);
  EXPECT_EQ(blocks[8].data, sResourceData + PSD::kLayerStateOffset);
  EXPECT_EQ(PSD::ReadBigEndian(sResourceData + PSD::kResourceHorizontalResolutionOffset, 4), 72u << 16);
  // Apart from block 10 and the ID base, the same bytes as the layered set.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sResourceData), 490),
            std::string(reinterpret_cast<const char*>(SavePSDMultiLayered::resourceData), 490));
}

// The name and the keys of the additional information blocks of a layer's
// extra data, or "" when it does not walk to its end.
std::string Keys(const unsigned char* data, std::int64_t length, std::string& name) {
  PSD::Reader r(data, length);
  std::uint32_t maskSize = 1, ranges = 0;
  std::uint8_t n = 0;
  r.U32(maskSize);
  r.U32(ranges);
  for (std::uint32_t i = 0; i < ranges / 4; ++i) {
    std::uint32_t entry = 0;
    r.U32(entry);
    if (entry != 0x0000FFFF) return "";
  }
  r.U8(n);
  const unsigned char* text = r.Take(n);
  r.Skip(((n + 1 + 3) & ~3) - 1 - n);
  if (!r.ok() || maskSize != 0 || ranges != 40) return "";
  name.assign(reinterpret_cast<const char*>(text), n);
  std::string keys;
  while (r.remaining() > 0) {
    std::uint32_t signature = 0, size = 0;
    char key[4] = {};
    r.U32(signature);
    r.Bytes(key, 4);
    r.U32(size);
    if (!r.Skip(size) || signature != PSD::kResourceSignature) return "";
    keys += std::string(key, 4) + " ";
  }
  return keys;
}

TEST(PSDTemplates, LayerExtraDataAndTheInformationTailHoldTheirBlocks) {
  std::string name;
  EXPECT_EQ(layer0extraDataLenght, 240);
  EXPECT_EQ(Keys(layer0extraData, layer0extraDataLenght, name), "luni lnsr lyid clbl infx knko lspf lclr fxrp ");
  EXPECT_EQ(name, "Background");
  EXPECT_EQ(Keys(layer1extraData, layer1extraDataLenght, name), "luni lyid clbl infx knko lspf lclr fxrp ");
  EXPECT_EQ(name, "Velmar (do not edit this layer)");
  EXPECT_EQ(Keys(layer2extraData, layer2extraDataLenght, name), "luni lyid clbl infx knko lspf lclr fxrp ");
  EXPECT_EQ(name, "Kelvane Masked Layer");
  // The tail: the information blocks alone.
  PSD::Reader r(sAdjLayerInfo, PSD::kAdjLayerInfoBytes);
  std::string keys;
  while (r.remaining() > 0) {
    std::uint32_t size = 0;
    char key[4] = {};
    r.Skip(4);
    r.Bytes(key, 4);
    r.U32(size);
    ASSERT_TRUE(r.Skip(size));
    keys += std::string(key, 4) + " ";
  }
  EXPECT_EQ(keys, "lyid clbl infx knko lspf lclr fxrp ");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sAdjLayerInfo) + PSD::kAdjLayerIdLowByte - 11, 4), "lyid");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sAdjLayerInfo) + PSD::kAdjProtectionLowByte - 11, 4), "lspf");
  EXPECT_EQ(sAdjLayerInfo[PSD::kAdjProtectionLowByte], 7);
}

}  // namespace
