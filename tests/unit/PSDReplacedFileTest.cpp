// PSD loads from a path while another program replaces the file by rename,
// as editors save: a load reads the file it opened, on every band worker,
// so each result is wholly one file's image or the other's, never bands of
// both.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "image/BitMap.h"
#include "image/PSDLoad.h"
#include "system/Files.h"
#include "tests/unit/BitMapFixture.h"
#include "tests/unit/FileTestSupport.h"
#include "tests/unit/PSDTestFiles.h"

namespace {

using namespace psdtest;

// A layered side x side file whose first layer and merged image hold the
// same four planes (red, green, blue, alpha), raw, so that two files of
// other pixels have the same size and layout: a load that mixed them
// would pass every check of sizes and lengths.
Bytes LayeredFile(int side, int seed) {
  std::vector<Bytes> planes(4);
  for (int k = 0; k < 4; ++k) {
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) planes[k].push_back(char(x * 3 + y * 5 + k * 17 + seed));
    }
  }
  std::vector<Channel> channels;
  Bytes data;
  const int ids[4] = {0, 1, 2, -1};
  for (int k = 0; k < 4; ++k) {
    channels.push_back({ids[k], ChannelBlock(planes[k], side, side, false)});
    data += channels.back().block;
  }
  return Header(4, side, side) + U32(0) + Section(Bytes()) +
         LayerSection(1, LayerRecord(0, 0, side, side, channels, "Layer 1"), data) +
         Merged(planes, side, side, false);
}

Bytes Loaded(const char* path, bool layer) {
  BitMapTest::OwnedImage image;
  // Four workers, bands of eight rows: a load reads its file in many pieces.
  if (PSD::LoadImageFile(image.m, path, layer, true, PSD::LoadOptions{4, 16384}) != 0) return Bytes();
  return Bytes(static_cast<const char*>(image.m.pixels), std::size_t(image.m.width) * image.m.height * 4);
}

TEST(PSDLoadReplaced, EachLoadIsOneFileOrTheOther) {
  filetest::ScratchDir dir;
  const int side = 512;
  const std::string first = dir.Write("first.psd", LayeredFile(side, 0));
  const std::string second = dir.Write("second.psd", LayeredFile(side, 1));
  const std::string path = dir.Path("image.psd"), incoming = dir.Path("incoming.psd");
  ASSERT_EQ(link(first.c_str(), path.c_str()), 0);
  const Bytes images[2] = {Loaded(first.c_str(), false), Loaded(second.c_str(), false)};
  ASSERT_FALSE(images[0].empty());
  ASSERT_NE(images[0], images[1]);

  // The other program: a new file of the other content, renamed over the
  // path, again and again.
  std::atomic<bool> stop{false};
  std::atomic<int> renames{0};
  std::thread saver([&] {
    for (int i = 1; !stop.load(); ++i) {
      const std::string& from = i % 2 ? second : first;
      if (link(from.c_str(), incoming.c_str()) == 0 && std::rename(incoming.c_str(), path.c_str()) == 0) ++renames;
    }
  });
  int seen[2] = {0, 0}, failed = 0, mixed = 0;
  for (int n = 0; n < 200; ++n) {
    const Bytes pixels = Loaded(path.c_str(), n % 2 == 1);
    if (pixels.empty()) {
      ++failed;
    } else if (pixels == images[0] || pixels == images[1]) {
      ++seen[pixels == images[1]];
    } else {
      ++mixed;
    }
  }
  stop = true;
  saver.join();
  EXPECT_EQ(mixed, 0) << "of 200 loads, " << seen[0] << " first, " << seen[1] << " second, " << failed << " failed";
  EXPECT_GT(renames.load(), 20) << "the file was replaced again and again during the loads";
  EXPECT_EQ(_openFilesCount, 0);
}

}  // namespace
