// The PSD readers on files that ImageMagick writes, checked against
// ImageMagick's own decoding of the same files: raw and run-length RGB, RGB
// with transparency (a negative layer count), a non-square image with busy
// content, CMYK and palette files (their channel bytes), and 16-bit files
// (the high byte of each sample). Every truncated prefix of each file fails
// cleanly.
// Skipped with a message when ImageMagick's convert is not installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image/BitMap.h"
#include "tests/unit/FileTestSupport.h"

namespace {

using Bytes = std::string;

// Standard output of a shell command, and whether it exited with 0.
bool RunCommand(const std::string& command, Bytes* out = nullptr) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  Bytes got;
  char chunk[4096];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) got.append(chunk, n);
  const int status = pclose(pipe);
  if (out) *out = got;
  return status == 0;
}

struct Generated {
  const char* name;
  const char* options;  // what follows "convert" before the output path
  int width, height;
};

// 64 x 64 red to blue as the files of other programs commonly are, and a
// 67 x 41 plasma whose every pixel differs, so that rows and columns cannot
// be swapped unseen.
const Generated kFiles[] = {
    {"raw.psd", "-size 64x64 gradient:red-blue -depth 8", 64, 64},
    {"rle.psd", "-size 64x64 gradient:red-blue -depth 8 -compress RLE", 64, 64},
    {"alpha.psd", "-size 64x64 gradient:red-blue -depth 8 -alpha set -channel A -fx i/w +channel", 64, 64},
    {"alpha-rle.psd", "-size 64x64 gradient:red-blue -depth 8 -alpha set -channel A -fx j/h +channel -compress RLE",
     64, 64},
    {"plasma.psd", "-size 67x41 -seed 5 plasma:fractal -depth 8 -compress RLE", 67, 41},
    {"plasma-alpha.psd", "-size 67x41 -seed 9 plasma:fractal -depth 8 -alpha set -channel A -fx i/w +channel", 67, 41},
    {"cmyk.psd", "-size 64x64 gradient:red-blue -depth 8 -colorspace CMYK", 64, 64},
    {"cmyk-rle.psd", "-size 67x41 -seed 5 plasma:fractal -depth 8 -colorspace CMYK -compress RLE", 67, 41},
    {"palette.psd", "-size 64x64 gradient:red-blue -depth 8 -type Palette", 64, 64},
    {"16bit.psd", "-size 64x64 gradient:red-blue -depth 16", 64, 64},
    {"16bit-rle.psd", "-size 64x64 gradient:red-blue -depth 16 -compress RLE", 64, 64},
};

class PSDFromImageMagick : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!RunCommand("command -v convert >/dev/null 2>&1")) return;
    dir_ = new filetest::ScratchDir();
    for (const Generated& g : kFiles) {
      if (!RunCommand(std::string("convert ") + g.options + " '" + Path(g.name) + "'")) {
        ADD_FAILURE() << "convert could not write " << g.name;
      }
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (!dir_) GTEST_SKIP() << "ImageMagick's convert is not installed: files of other programs are not checked";
  }
  static std::string Path(const std::string& name) { return dir_->Path(name); }
  // ImageMagick's decoding of frame (0 the merged image, 1 the first layer)
  // in the given raw format ("rgba", "rgb", "cmyk", "gray").
  static Bytes Decoded(const std::string& name, int frame, const std::string& format) {
    Bytes out;
    EXPECT_TRUE(RunCommand("convert '" + Path(name) + "[" + std::to_string(frame) + "]' -depth 8 " + format + ":-", &out))
        << name;
    return out;
  }

  static filetest::ScratchDir* dir_;
};
filetest::ScratchDir* PSDFromImageMagick::dir_ = nullptr;

// The image's bytes in the order r g b a (m last), or r g b.
Bytes AsRGBA(const ABitMap& image, bool withAlpha) {
  Bytes out;
  const unsigned char* p = static_cast<const unsigned char*>(image.pixels);
  for (int i = 0; i < image.width * image.height; ++i, p += 4) {
    out.append(reinterpret_cast<const char*>(p + 1), 3);
    if (withAlpha) out.push_back(static_cast<char>(p[0]));
  }
  return out;
}

TEST_F(PSDFromImageMagick, RGBFilesLoadAsImageMagickDecodesThem) {
  for (const char* name : {"raw.psd", "rle.psd", "plasma.psd", "alpha.psd", "alpha-rle.psd", "plasma-alpha.psd"}) {
    const bool hasAlpha = std::strstr(name, "alpha") != nullptr;
    const Generated* g = nullptr;
    for (const Generated& f : kFiles) {
      if (std::string(f.name) == name) g = &f;
    }
    // With transparency ImageMagick's reader takes the merged image as
    // matted with white (Photoshop's habit) and removes the matte, which its
    // own writer never applied; the stored merged image equals the layer.
    const int mergedFrame = hasAlpha ? 1 : 0;
    ABitMap image{};
    ASSERT_EQ(image.LoadPSD(Path(name).c_str(), true, nullptr), 0) << name;
    EXPECT_EQ(image.width, g->width);
    EXPECT_EQ(image.height, g->height);
    EXPECT_EQ(AsRGBA(image, hasAlpha), Decoded(name, mergedFrame, hasAlpha ? "rgba" : "rgb")) << name << " merged";
    // The first layer (ImageMagick writes the image as one layer too; with
    // transparency the layer count is negative).
    ASSERT_EQ(image.LoadPSDLayer(Path(name).c_str(), 0, true), 0) << name;
    EXPECT_EQ(AsRGBA(image, hasAlpha), Decoded(name, 1, hasAlpha ? "rgba" : "rgb")) << name << " layer";
    ASSERT_EQ(image.LoadPSD(Path(name).c_str(), false, nullptr), 0) << name;
    EXPECT_EQ(AsRGBA(image, false), Decoded(name, mergedFrame, "rgb")) << name;
    const unsigned char* p = static_cast<const unsigned char*>(image.pixels);
    int alphaBytes = 0;
    for (int i = 0; i < image.width * image.height; ++i) alphaBytes += p[i * 4] != 0;
    EXPECT_EQ(alphaBytes, 0) << name << ": byte 0 stays 0 without alpha";
    image.FreeAndClear();
  }
}

TEST_F(PSDFromImageMagick, CMYKFilesGiveTheirInkChannelsAsStored) {
  // Channel bytes are taken as they are: PSD stores CMYK inverted (255 is no
  // ink), ImageMagick's cmyk output is not.
  for (const char* name : {"cmyk.psd", "cmyk-rle.psd"}) {
    Bytes inks = Decoded(name, 0, "cmyk");
    for (char& c : inks) c = static_cast<char>(255 - static_cast<unsigned char>(c));
    ABitMap image{};
    ASSERT_EQ(image.LoadPSD(Path(name).c_str(), true, nullptr), 0) << name;
    EXPECT_EQ(AsRGBA(image, true), inks) << name;
    image.FreeAndClear();
  }
}

TEST_F(PSDFromImageMagick, PaletteFilesGiveTheirIndicesIntoThePalette) {
  const Bytes file = filetest::ReadAll(Path("palette.psd"));
  ASSERT_GE(file.size(), 30u + 768u);
  const Bytes palette = file.substr(30, 768);  // 256 reds, 256 greens, 256 blues
  ABitMap image{};
  ASSERT_EQ(image.LoadPSD(Path("palette.psd").c_str(), true, nullptr), 0);
  Bytes colours;
  const unsigned char* p = static_cast<const unsigned char*>(image.pixels);
  for (int i = 0; i < image.width * image.height; ++i, p += 4) {
    EXPECT_EQ(p[0] | p[2] | p[3], 0) << "one channel fills red only";
    for (int k = 0; k < 3; ++k) colours.push_back(palette[static_cast<std::size_t>(k * 256 + p[1])]);
  }
  // ImageMagick 6 does not read its own indexed PSD files back; the
  // reference is the same image taken to a palette and written raw.
  Bytes reference;
  for (const Generated& g : kFiles) {
    if (std::string(g.name) == "palette.psd") {
      EXPECT_TRUE(RunCommand(std::string("convert ") + g.options + " rgb:-", &reference));
    }
  }
  EXPECT_EQ(colours, reference);
  image.FreeAndClear();
}

TEST_F(PSDFromImageMagick, SixteenBitFilesGiveTheHighByteOfEachSample) {
  // Before, they were refused. ImageMagick's 8-bit output rounds; its 16-bit
  // output, most significant byte first, gives the high bytes to compare.
  for (const char* name : {"16bit.psd", "16bit-rle.psd"}) {
    Bytes wide;
    ASSERT_TRUE(RunCommand("convert '" + Path(name) + "[0]' -depth 16 -endian MSB rgb:-", &wide)) << name;
    Bytes high;
    for (std::size_t i = 0; i < wide.size(); i += 2) high.push_back(wide[i]);
    ABitMap image{};
    ASSERT_EQ(image.LoadPSD(Path(name).c_str(), true, nullptr), 0) << name;
    EXPECT_EQ(AsRGBA(image, false), high) << name << " merged";
    ASSERT_EQ(image.LoadPSDLayer(Path(name).c_str(), 0, false), 0) << name;
    EXPECT_EQ(AsRGBA(image, false), high) << name << " layer";
    image.FreeAndClear();
  }
}

TEST_F(PSDFromImageMagick, EveryTruncatedPrefixFailsCleanly) {
  for (const Generated& g : kFiles) {
    const Bytes file = filetest::ReadAll(Path(g.name));
    ASSERT_FALSE(file.empty()) << g.name;
    for (std::size_t n = 0; n < file.size(); ++n) {
      // Each prefix in an allocation of its own size.
      std::unique_ptr<char[]> prefix(new char[n ? n : 1]);
      std::memcpy(prefix.get(), file.data(), n);
      ABitMap image{};
      EXPECT_EQ(image.LoadPSDFromBuffer(prefix.get(), static_cast<int>(n), true), -1) << g.name << " " << n;
      // The first layer lies before the merged image, so prefixes that keep
      // it may load.
      image.LoadPSDLayerFromBuffer(prefix.get(), static_cast<int>(n), true);
      image.FreeAndClear();
    }
  }
}

}  // namespace
