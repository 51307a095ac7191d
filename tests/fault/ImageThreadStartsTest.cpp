// PSD loads, PSD saves and blits when thread starts are refused, always or
// after the first 1 or 3: each call finishes on the threads that started,
// down to the calling thread alone, with the image or the file bytes one
// thread makes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "geometry/Point.h"
#include "geometry/Rect.h"
#include "image/BitMap.h"
#include "image/PSDLoad.h"
#include "image/PSDSave.h"
#include "image/PSDWrite.h"
#include "system/Workers.h"
#include "tests/fault/ThreadStarts.h"
#include "tests/unit/BitMapFixture.h"
#include "tests/unit/FileTestSupport.h"
#include "tests/unit/HostConditions.h"
#include "tests/unit/PSDTestFiles.h"

namespace {

using namespace psdtest;

// Eight threads need seven starts beside the calling thread, so even 3 leaves starts to refuse.
constexpr unsigned kAllowed[] = {0, 1, 3};

using Threads = TestSupport::ThreadsSetting;

// The image's stored bytes, or "failed" for a failed load.
Bytes Image(const ABitMap& image, int result) {
  // A failure becomes a short text with its code, so it never equals a real image and the mismatch
  // message shows the code.
  if (result != 0 || !image.pixels) return "failed " + std::to_string(result);
  return Bytes(static_cast<const char*>(image.pixels), std::size_t(image.bufferWidth) * image.bufferHeight * 4);
}

// A w x h plane that varies along rows and columns, with runs.
Bytes Plane(int w, int h, int k) {
  Bytes out;
  out.reserve(std::size_t(w) * h);
  for (int y = 0; y < h; ++y) {
    // The left third of a row holds one value, the rest changes from column to column. With w =
    // 301, columns 0 to 99 of row 2 in plane 1 all hold 7; column 100 of row 0 in plane 0 is 700 ^
    // 25 = 677, kept as the byte 165. k makes the planes differ, so swapped channels would show.
    for (int x = 0; x < w; ++x) out.push_back(char(x < w / 3 ? y * 3 + k : (x * 7 + y * 13 + k * 29) ^ (x >> 2)));
  }
  return out;
}

// A document whose merged image is run-length coded and whose first layer
// has raw and run-length channels.
Bytes LayeredFile(int w, int h) {
  std::vector<Bytes> planes;
  for (int k = 0; k < 4; ++k) planes.push_back(Plane(w, h, k));
  std::vector<Channel> channels;
  Bytes data;
  const int ids[4] = {-1, 0, 1, 2};
  for (int k = 0; k < 4; ++k) {
    // Rotating the planes gives id -1 (transparency) plane 3 and ids 0, 1, 2 planes 0, 1, 2, the
    // order the merged image uses. The last argument alternates, so one layer mixes both codings.
    // These helpers take height before width, unlike Plane.
    channels.push_back({ids[k], ChannelBlock(planes[static_cast<std::size_t>((k + 3) % 4)], h, w, k % 2 == 0)});
    // Channel data has to follow in the order of the channel records, so both grow in the same
    // pass.
    data += channels.back().block;
  }
  return Header(4, h, w) + U32(0) + Section(Bytes()) + LayerSection(1, LayerRecord(0, 0, h, w, channels, "L"), data) +
         Merged(planes, h, w, true);
}

TEST(ImageThreadStarts, PSDLoadsGiveTheOneThreadImage) {
  filetest::ScratchDir dir;
  const Bytes file = LayeredFile(301, 67);
  const std::string path = dir.Write("layered.psd", file);
  // Eight workers asked for, bands of a few rows.
  const PSD::LoadOptions one{1, 1 << 30}, many{8, 2000};
  for (bool layer : {false, true}) {
    BitMapTest::OwnedImage image;
    const Bytes expected = Image(image.m, PSD::LoadImageFile(image.m, path.c_str(), layer, true, one));
    // Stops on a failed reference: otherwise two loads failing with the same code would compare
    // equal and pass. The size is 80668 bytes.
    ASSERT_EQ(expected.size(), 301u * 67 * 4);
    for (unsigned allowed : kAllowed) {
      SCOPED_TRACE("layer " + std::to_string(layer) + ", starts after " + std::to_string(allowed));
      // Named, so that it lives for the whole pass; an unnamed temporary would be gone before the
      // loads below.
      const FaultTest::ThreadStartsRefused refused(allowed);
      EXPECT_EQ(Image(image.m, PSD::LoadImageFile(image.m, path.c_str(), layer, true, many)), expected);
      PSD::Source memory(file.data(), static_cast<std::int64_t>(file.size()));
      EXPECT_EQ(Image(image.m, PSD::LoadImage(image.m, memory, layer, true, many)), expected);
      // Shows that a load did ask for more threads than it got; one that never tried to start any
      // would also give the right image.
      EXPECT_GE(FaultTest::RefusedThreadStarts(), 1u);
    }
  }

  // A large image by the library's own rule, on huge pages where they come
  // fast: the pages of bands no thread took are still provided.
  const Bytes large = FlatFile({Plane(2048, 2048, 0), Plane(2048, 2048, 1), Plane(2048, 2048, 2)}, 2048, 2048, false);
  const std::string largePath = dir.Write("large.psd", large);
  BitMapTest::OwnedImage image;
  Bytes expected;
  {
    // The inner block ends the one-thread setting before the loads under test, while expected
    // outlives it.
    const Threads oneThread("1");
    expected = Image(image.m, image.m.LoadPSD(largePath.c_str(), false, nullptr));
  }
  ASSERT_EQ(expected.size(), 2048u * 2048 * 4);
  for (unsigned allowed : kAllowed) {
    SCOPED_TRACE("starts after " + std::to_string(allowed));
    const FaultTest::ThreadStartsRefused refused(allowed);
    // EXPECT_TRUE rather than EXPECT_EQ, which would print 16 MB images on a mismatch.
    EXPECT_TRUE(Image(image.m, image.m.LoadPSD(largePath.c_str(), false, nullptr)) == expected);
    // Here the thread count is the library's choice. With 4 workers and 3 starts allowed, the
    // calling thread makes the fourth and nothing is refused, so the count is checked only when
    // more are wanted.
    if (Sys_WorkerThreads() > allowed + 1) {
      EXPECT_GE(FaultTest::RefusedThreadStarts(), 1u);
    }
  }
}

// A w x h 32-bit image of random-looking words.
void Noise(BitMapTest::OwnedImage& image, int w, int h, std::uint32_t seed) {
  // A fatal assertion leaves only this function; the calling test goes on.
  ASSERT_NE(image.m.Allocate(w, h, 32), nullptr);
  std::uint32_t state = seed;
  for (std::size_t i = 0; i < std::size_t(w) * h; ++i) {
    // Unsigned arithmetic wraps at 32 bits, so a seed gives the same words on any machine; seed 1
    // starts with 1015568748.
    state = state * 1664525u + 1013904223u;
    BitMapTest::Words(image.m)[i] = state;
  }
}

TEST(ImageThreadStarts, PSDSavesGiveTheOneThreadBytes) {
  filetest::ScratchDir dir;
  const std::string path = dir / "saved.psd";
  BitMapTest::OwnedImage rgba, second, mask, gray;
  Noise(rgba, 301, 67, 1);
  Noise(second, 301, 67, 2);
  Noise(mask, 301, 67, 3);
  ASSERT_NE(gray.m.Allocate(301, 67, 16), nullptr);
  // Two bytes per pixel: 40334 bytes, half of what rgba holds.
  std::memcpy(gray.m.pixels, rgba.m.pixels, 301 * 67 * 2);
  ABitMap* layers[2] = {&rgba.m, &second.m};
  const std::pair<const char*, std::function<int(const PSD::SaveOptions&)>> writers[] = {
      {"SavePSD RGBA", [&](const PSD::SaveOptions& o) { return PSD::SaveFlat(rgba.m, path.c_str(), true, o); }},
      {"SavePSD 16-bit", [&](const PSD::SaveOptions& o) { return PSD::SaveFlat(gray.m, path.c_str(), true, o); }},
      {"SavePSDMultiLayered with a mask",
       [&](const PSD::SaveOptions& o) { return PSD::SaveLayers(path.c_str(), layers, 2, &second.m, &mask.m, 0, o); }},
  };
  auto saved = [&](const std::function<int(const PSD::SaveOptions&)>& save, const PSD::SaveOptions& o) {
    // Without the removal, a save that reported success but wrote nothing would be compared
    // through the file of the save before it.
    std::remove(path.c_str());
    return save(o) == 0 ? filetest::ReadAll(path) : Bytes("failed");
  };
  for (const auto& writer : writers) {
    // Eight threads asked for, bands of a few rows.
    const Bytes expected = saved(writer.second, {1, 1 << 30});
    // The exact size depends on the coding, so this is only a lower bound, 20167 bytes, that the
    // text "failed" cannot reach.
    ASSERT_GT(expected.size(), 301u * 67) << writer.first;
    for (unsigned allowed : kAllowed) {
      SCOPED_TRACE(std::string(writer.first) + ", starts after " + std::to_string(allowed));
      const FaultTest::ThreadStartsRefused refused(allowed);
      EXPECT_TRUE(saved(writer.second, {8, 2000}) == expected);
      EXPECT_GE(FaultTest::RefusedThreadStarts(), 1u);
    }
  }

  // A large image by the library's own rule.
  BitMapTest::OwnedImage large;
  Noise(large, 2048, 2048, 4);
  Bytes expected;
  {
    const Threads oneThread("1");
    // SavePSD takes no SaveOptions, so the lambda ignores them and the empty braces only fill the
    // parameter.
    expected = saved([&](const PSD::SaveOptions&) { return large.m.SavePSD(path.c_str(), true, 0); }, {});
  }
  // Exact this time: four bytes for each pixel and 40 more, 16777256 in all.
  ASSERT_EQ(expected.size(), 40u + 2048 * 2048 * 4);
  for (unsigned allowed : kAllowed) {
    SCOPED_TRACE("starts after " + std::to_string(allowed));
    const FaultTest::ThreadStartsRefused refused(allowed);
    EXPECT_TRUE(saved([&](const PSD::SaveOptions&) { return large.m.SavePSD(path.c_str(), true, 0); }, {}) ==
                expected);
  }
}

ARect Rect(int l, int t, int r, int b) {
  ARect rect;
  rect.Set(l, t, r, b);
  return rect;
}

TEST(ImageThreadStarts, BlitsGiveTheOneThreadImage) {
  // 2048 x 2048: eight threads' worth of words for every blit.
  const int side = 2048;
  BitMapTest::OwnedImage source, target;
  ASSERT_NE(source.m.Allocate(side, side, 32), nullptr);
  ASSERT_NE(target.m.Allocate(side, side, 32), nullptr);
  std::vector<std::uint32_t> start(std::size_t(side) * side);
  for (std::size_t i = 0; i < start.size(); ++i) {
    // Every third word keeps the low byte of its product and the others have it set to 255, so
    // blits that depend on that byte meet both kinds. Word 0 is 0, word 1 is 0x9E3779FF.
    BitMapTest::Words(source.m)[i] = static_cast<std::uint32_t>(i * 2654435761u) | (i % 3 == 0 ? 0 : 0xFF);
    start[i] = static_cast<std::uint32_t>(i * 40503u + 7);
  }
  const ARect inside = Rect(5, 3, side - 2, side - 1);
  const APoint point(2, 1);
  // The entries capture by reference, so the images, inside and point must outlive them. The last
  // one reads and writes the same image at an offset, where a band could overwrite words another
  // has yet to read.
  const std::pair<const char*, std::function<void()>> blits[] = {
      {"BltTo", [&] { source.m.BltTo(target.m, 3, -5); }},
      {"BltTo rectangle", [&] { source.m.BltTo(target.m, &inside, &point); }},
      {"BltTransparentTo", [&] { source.m.BltTransparentTo(target.m, 1, 2, 40000); }},
      {"BltToAutoOpacity", [&] { source.m.BltToAutoOpacity(target.m); }},
      {"BltToAutoOpacity_FlipV", [&] { source.m.BltToAutoOpacity_FlipV(target.m, &inside, &point); }},
      {"BltTo itself", [&] { target.m.BltTo(target.m, 7, 9); }},
  };
  auto run = [&](const std::function<void()>& blit) {
    // Each run starts from the same target, since a blit may keep or blend what was there and the
    // last one reads it as its source.
    std::copy(start.begin(), start.end(), BitMapTest::Words(target.m));
    blit();
    // The blits' own results are not looked at; 0 makes Image return the stored bytes.
    return Image(target.m, 0);
  };
  for (const auto& blit : blits) {
    Bytes expected;
    {
      const Threads oneThread("1");
      expected = run(blit.second);
    }
    for (unsigned allowed : kAllowed) {
      SCOPED_TRACE(std::string(blit.first) + ", starts after " + std::to_string(allowed));
      const FaultTest::ThreadStartsRefused refused(allowed);
      EXPECT_TRUE(run(blit.second) == expected);
      // As for the large load: a machine with few workers may have no start to refuse.
      if (Sys_WorkerThreads() > allowed + 1) {
      EXPECT_GE(FaultTest::RefusedThreadStarts(), 1u);
    }
    }
  }
}

}  // namespace
