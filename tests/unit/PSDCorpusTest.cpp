// Real PSD files written by other programs (the shared corpus, read in place
// and never copied here): every file loads from its path as from its bytes
// in memory, in one band or in bands of one row on several workers, without
// a crash or a sanitizer report; where ImageMagick is installed, the first
// layers that hold a transparency channel load as ImageMagick decodes them,
// colours and transparency. Skipped when the corpus is absent
// (HARLUNE_CORPUS_DIR in the environment overrides the built-in folder).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "image/BitMap.h"
#include "image/PSDLoad.h"
#include "tests/unit/FileTestSupport.h"

namespace {

using Bytes = std::string;

std::string CorpusDir() {
  const char* dir = std::getenv("HARLUNE_CORPUS_DIR");
  return std::string(dir && *dir ? dir : HARLUNE_CORPUS_DIR) + "/psd";
}

std::vector<std::string> CorpusFiles() {
  std::vector<std::string> files;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(CorpusDir(), error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file() && it->path().extension() == ".psd") files.push_back(it->path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The result and, on success, the pixels; the image is freed.
std::pair<int, Bytes> Taken(ABitMap& image, int result) {
  Bytes pixels;
  if (result == 0) pixels.assign(static_cast<const char*>(image.pixels), std::size_t(image.width) * image.height * 4);
  image.FreeAndClear();
  return {result, pixels};
}

TEST(PSDCorpus, EveryFileLoadsFromItsPathAsFromMemory) {
  const std::vector<std::string> files = CorpusFiles();
  if (files.empty()) GTEST_SKIP() << "no PSD corpus at " << CorpusDir();
  int merged = 0;
  for (const std::string& path : files) {
    const Bytes bytes = filetest::ReadAll(path);
    for (bool layer : {false, true}) {
      for (bool withAlpha : {false, true}) {
        ABitMap image{};
        const auto memory = Taken(image, layer ? image.LoadPSDLayerFromBuffer(bytes.data(), int(bytes.size()), withAlpha)
                                               : image.LoadPSDFromBuffer(bytes.data(), int(bytes.size()), withAlpha));
        const auto byPath = Taken(image, PSD::LoadImageFile(image, path.c_str(), layer, withAlpha));
        const auto banded = Taken(image, PSD::LoadImageFile(image, path.c_str(), layer, withAlpha, {4, 1}));
        EXPECT_EQ(byPath, memory) << path << " layer " << layer << " alpha " << withAlpha;
        EXPECT_EQ(banded, memory) << path << " layer " << layer << " alpha " << withAlpha;
        if (!layer && withAlpha) merged += memory.first == 0;
      }
    }
  }
  // Every file of the corpus is 8 or 16 bits of version 1 with raw or RLE
  // data: each merged image loads.
  EXPECT_EQ(merged, static_cast<int>(files.size()));
}

TEST(PSDCorpus, FirstLayersWithTransparencyLoadAsImageMagickDecodesThem) {
  // Layers of RGB documents whose merged image has three channels, or four,
  // that cover the document and hold a transparency channel: its bytes must
  // reach byte 0.
  const char* names[] = {"ag-psd/test/read/layers/src.psd", "psd-tools/tests/psd_files/transparentbg-gimp.psd"};
  if (std::system("command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick's convert is not installed";
  int checked = 0;
  for (const char* name : names) {
    const std::string path = CorpusDir() + "/" + name;
    if (!std::filesystem::exists(path)) continue;
    ABitMap image{};
    ASSERT_EQ(image.LoadPSDLayer(path.c_str(), 0, true), 0) << name;
    Bytes rgba;
    for (int i = 0; i < image.width * image.height; ++i) {
      const char* p = static_cast<const char*>(image.pixels) + 4 * i;
      rgba += Bytes(p + 1, 3) + p[0];
    }
    image.FreeAndClear();
    Bytes decoded;
    FILE* pipe = popen(("convert '" + path + "[1]' -depth 8 rgba:-").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) decoded.append(chunk, n);
    EXPECT_EQ(pclose(pipe), 0) << name;
    EXPECT_TRUE(rgba == decoded) << name;
    ++checked;
  }
  if (checked == 0) GTEST_SKIP() << "none of the layered files is in " << CorpusDir();
}

}  // namespace
