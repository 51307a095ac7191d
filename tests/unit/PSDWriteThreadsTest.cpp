// The PSD writers on worker threads: every writer gives the bytes one
// thread writes, on any number of threads and in bands of any size, and a
// write that fails in the middle of a save's bands leaves the old file.
#include <signal.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "image/PSDSave.h"
#include "tests/unit/FileTestSupport.h"
#include "tests/unit/PSDWriteSupport.h"

namespace {

using namespace psdwrite;

// Random-looking words in every pixel of an image, padded when pad > 0.
void Fill(Image& image, int width, int height, int depth, int pad, std::uint32_t seed) {
  ASSERT_NE(image->AllocateCropped(width, height, pad, pad, height - pad, width - pad, depth), nullptr);
  image->padValue = 0xD4C3B2A1u;
  const std::size_t bytes = std::size_t(image->bufferWidth) * image->bufferHeight * (depth / 8);
  std::uint32_t state = seed;
  for (std::size_t i = 0; i < bytes; ++i) {
    state = state * 1103515245u + 12345u;
    image.bytes()[i] = static_cast<std::uint8_t>(state >> 24);
  }
}

// A save by every writer: it writes path with the given options.
struct Writer {
  const char* name;
  std::function<int(const char* path, const PSD::SaveOptions&)> save;
};

// 301 x 67 (and a mask whose words are signed both ways): small enough for
// the sanitizer, many bands with the options below.
class PSDWriteThreads : public filetest::FileLayer {
 protected:
  void SetUp() override {
    filetest::FileLayer::SetUp();
    Fill(rgba_, 301, 67, 32, 0, 1);
    Fill(padded_, 301, 67, 32, 3, 2);
    Fill(gray16_, 301, 67, 16, 0, 3);
    Fill(gray8_, 301, 67, 8, 5, 4);
    Fill(wide_, 301, 67, 64, 0, 5);
    Fill(second_, 301, 67, 32, 0, 6);
    Fill(merged_, 301, 67, 32, 0, 7);
    Fill(mask_, 301, 67, 32, 0, 8);
    layers_[0] = &rgba_.m;
    layers_[1] = &second_.m;
    layers_[2] = &padded_.m;  // refused: the layered writer takes no pads
    planes_[0] = &padded_.m;
    planes_[1] = &rgba_.m;
    planes_[2] = &padded_.m;
  }

  std::vector<Writer> Writers() {
    return {
        {"SavePSD RGBA", [&](const char* p, const PSD::SaveOptions& o) { return PSD::SaveFlat(rgba_.m, p, true, o); }},
        {"SavePSD RGB", [&](const char* p, const PSD::SaveOptions& o) { return PSD::SaveFlat(rgba_.m, p, false, o); }},
        {"SavePSD padded RGBA",
         [&](const char* p, const PSD::SaveOptions& o) { return PSD::SaveFlat(padded_.m, p, true, o); }},
        {"SavePSD 16-bit", [&](const char* p, const PSD::SaveOptions& o) { return PSD::SaveFlat(gray16_.m, p, true, o); }},
        {"SavePSD 8-bit padded",
         [&](const char* p, const PSD::SaveOptions& o) { return PSD::SaveFlat(gray8_.m, p, false, o); }},
        {"SavePSD 64-bit multichannel",
         [&](const char* p, const PSD::SaveOptions& o) { return PSD::SaveFlat(wide_.m, p, false, o); }},
        {"SaveBMapPlanes of three images",
         [&](const char* p, const PSD::SaveOptions& o) {
           int offsets[3] = {3, 1, 0};
           return PSD::SavePlanes(rgba_.m, p, 3, 8, planes_, offsets, o);
         }},
        {"SavePSDMultiLayered",
         [&](const char* p, const PSD::SaveOptions& o) {
           return PSD::SaveLayers(p, layers_, 2, &merged_.m, nullptr, 0, o);
         }},
        {"SavePSDMultiLayered with a mask",
         [&](const char* p, const PSD::SaveOptions& o) {
           return PSD::SaveLayers(p, layers_, 2, &merged_.m, &mask_.m, 0x10000000, o);
         }},
    };
  }

  // The bytes a writer saves, or "failed".
  Bytes Saved(const Writer& writer, const PSD::SaveOptions& options) {
    const std::string path = dir_.Path("out.psd");
    std::remove(path.c_str());
    return writer.save(path.c_str(), options) == 0 ? filetest::ReadAll(path) : Bytes("failed");
  }

  Image rgba_, padded_, gray16_, gray8_, wide_, second_, merged_, mask_;
  ABitMap* layers_[3];
  ABitMap* planes_[3];
};

TEST_F(PSDWriteThreads, EveryWriterGivesTheOneThreadBytes) {
  const PSD::SaveOptions options[] = {{1, 1}, {2, 1}, {4, 1000}, {7, 5000}, {16, 1}, {3, 1 << 30}, {0, 0}};
  for (const Writer& writer : Writers()) {
    const Bytes expected = Saved(writer, {1, 1 << 30});
    ASSERT_GT(expected.size(), 301u * 67) << writer.name;
    for (const PSD::SaveOptions& o : options) {
      const Bytes actual = Saved(writer, o);
      EXPECT_TRUE(actual == expected) << writer.name << ", " << o.threads << " threads, bands of " << o.bandBytes
                                      << ": " << FirstDifference(actual, expected);
    }
  }
  // The layered writer checks every image before it writes on any thread.
  EXPECT_EQ(PSD::SaveLayers(dir_.Path("refused.psd").c_str(), layers_, 3, &merged_.m, nullptr, 0, {4, 1}), -1);
  EXPECT_FALSE(filetest::Exists(dir_.Path("refused.psd")));
}

TEST_F(PSDWriteThreads, AWriteThatFailsAmongTheBandsLeavesTheOldFile) {
  // The file size limit stops the writes after a few of the bands, while
  // the other threads gather the next ones: the save fails, and the old
  // file stays.
  const std::string path = dir_.Path("keep.psd");
  const Bytes old(1000, 'o');
  filetest::WriteAll(path, old);
  const int code = filetest::RunInChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{20000, RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
    for (unsigned threads : {1u, 4u}) {
      if (PSD::SaveFlat(rgba_.m, path.c_str(), true, {threads, 1000}) != -1) return 2;
    }
    return 0;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(filetest::ReadAll(path), old);
}

}  // namespace
