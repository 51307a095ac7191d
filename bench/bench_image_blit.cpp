// The blits, blends, flips, crops, the half-size filter and the comparisons
// on 4096 x 4096 32-bit images, each against memcpy of the same bytes (one
// image, 64 MB) in the same run. Best of several runs each.
//   bench_image_blit [runs]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "BenchSupport.h"
#include "geometry/Point.h"
#include "geometry/Rect.h"
#include "image/BitMap.h"

namespace {

constexpr int kSide = 4096;
constexpr std::size_t kBytes = std::size_t(kSide) * kSide * 4;

// Fills a 32-bit image with varied words: colour noise, alpha (byte 0 for
// the MRGB reading, bits 24-31 for the colour word) as the caller picks.
void Fill(ABitMap& image, std::uint32_t seed, std::uint32_t orMask, std::uint32_t andMask) {
  auto* w = static_cast<std::uint32_t*>(image.pixels);
  const std::size_t n = std::size_t(image.bufferWidth) * image.bufferHeight;
  std::uint32_t x = seed;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    w[i] = (x | orMask) & andMask;
  }
}

double Best(int runs, const std::function<void()>& setUp, const std::function<void()>& work) {
  double best = 1e30;
  for (int r = 0; r < runs; ++r) {
    if (setUp) setUp();
    const double t0 = Bench::Now();
    work();
    const double t = Bench::Now() - t0;
    if (t < best) best = t;
  }
  return best;
}

volatile long gSink;

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  ABitMap a{}, b{}, c{};
  if (!a.Allocate(kSide, kSide, 32) || !b.Allocate(kSide, kSide, 32) || !c.Allocate(kSide, kSide, 32)) {
    std::fprintf(stderr, "no memory for the images\n");
    return 1;
  }
  Fill(a, 1, 0, 0xFFFFFFFF);
  Fill(b, 2, 0, 0xFFFFFFFF);
  std::memcpy(c.pixels, a.pixels, kBytes);

  const double copy = Best(runs, nullptr, [&] { std::memcpy(b.pixels, a.pixels, kBytes); });
  std::printf("4096 x 4096 x 32-bit images (%zu MB each), best of %d runs\n", kBytes >> 20, runs);
  std::printf("%-44s %9.2f ms\n", "memcpy of one image", copy * 1e3);
  std::printf("%-44s %9s  %6s  %s\n", "operation", "time", "x copy", "target");

  int failures = 0;
  auto report = [&](const char* what, double seconds, double target) {
    const double ratio = seconds / copy;
    const bool ok = ratio <= target;
    failures += !ok;
    std::printf("%-44s %9.2f ms  %6.2f  <= %.0f %s\n", what, seconds * 1e3, ratio, target, ok ? "" : "MISSED");
  };
  auto refill = [&] { Fill(b, 2, 0, 0xFFFFFFFF); };

  ARect all;
  all.Set(0, 0, kSide, kSide);
  const APoint origin(0, 0);

  report("BltTo (x, y)", Best(runs, nullptr, [&] { a.BltTo(b, 0, 0); }), 2);
  report("BltTo (rectangle, point)", Best(runs, nullptr, [&] { a.BltTo(b, &all, &origin); }), 2);
  report("BltTransparentTo, opacity 3/4", Best(runs, refill, [&] { a.BltTransparentTo(b, 0, 0, 65535); }), 6);
  report("BltTransparentTo, opacity 1/16", Best(runs, refill, [&] { a.BltTransparentTo(b, 0, 0, 0); }), 6);
  report("BltToAutoOpacity", Best(runs, refill, [&] { a.BltToAutoOpacity(b); }), 2);
  report("BltToAutoOpacity (rectangle, point)", Best(runs, refill, [&] { a.BltToAutoOpacity(b, &all, &origin); }), 2);
  report("BltToAutoOpacity_FlipV", Best(runs, refill, [&] { a.BltToAutoOpacity_FlipV(b, &all, &origin); }), 2);
  report("BlendQtrIntensiy", Best(runs, refill, [&] { b.BlendQtrIntensiy(a); }), 6);
  report("Blend3QtrIntensiy", Best(runs, refill, [&] { b.Blend3QtrIntensiy(a); }), 6);
  report("FlipVert", Best(runs, nullptr, [&] { b.FlipVert(); }), 6);

  // Crops: the image is set up again before each run.
  ABitMap over{};
  report("CropOversized (a pixel off each side)",
         Best(
             runs,
             [&] {
               over.AllocateCropped(kSide - 2, kSide - 2, -1, -1, kSide - 1, kSide - 1, 32);
               Fill(over, 3, 0, 0xFFFFFFFF);
             },
             [&] { over.CropOversized(); }),
         6);
  over.Free();
  // No opaque pixel: the scans read every pixel.
  Fill(b, 4, 0, 0xFFFFFF00);
  report("GetLeftCropRGBA (nothing opaque)", Best(runs, nullptr, [&] { gSink = b.GetLeftCropRGBA(); }), 6);
  report("GetRightCropRGBA (nothing opaque)", Best(runs, nullptr, [&] { gSink = b.GetRightCropRGBA(); }), 6);
  ABitMap crop{};
  report("CropRGBASides (a column off each side)",
         Best(
             runs,
             [&] {
               crop.Allocate(kSide, kSide, 32);
               Fill(crop, 5, 0x01, 0xFFFFFFFF);  // every pixel opaque...
               auto* w = static_cast<std::uint32_t*>(crop.pixels);
               for (int y = 0; y < kSide; ++y) w[std::size_t(y) * kSide] = w[std::size_t(y) * kSide + kSide - 1] = 0;
             },
             [&] { crop.CropRGBASides(0.0f); }),
         6);
  crop.Free();

  // The half-size filter reads the whole source and writes a quarter.
  ABitMap half{};
  const double halfTime = Best(runs, nullptr, [&] { a.CreateHalfSizeBitMap(half); });
  report("CreateHalfSizeBitMap", halfTime, 6);
  std::printf("%-44s %9.0f MB/s of source\n", "  half-size filter", kBytes / halfTime / 1e6);
  half.Free();

  // Comparisons of equal images read both to the end.
  report("IsEqual (bytes)", Best(runs, nullptr, [&] { gSink = a.IsEqual(c, false); }), 6);
  report("IsEqual (colour only)", Best(runs, nullptr, [&] { gSink = a.IsEqual(c, true); }), 6);
  report("IsEqualToFullSize (colour)", Best(runs, nullptr, [&] { gSink = a.IsEqualToFullSize(c, false, true); }), 6);
  report("IsEqualToFullSize (bytes)", Best(runs, nullptr, [&] { gSink = a.IsEqualToFullSize(c, false, false); }), 6);
  report("Compare (equal)", Best(runs, nullptr, [&] { gSink = a.Compare(c); }), 6);
  report("FullChanged", Best(runs, nullptr, [&] { gSink = a.FullChanged(c); }), 6);
  Fill(b, 6, 0xFF000000, 0xFFFFFFFF);  // opaque everywhere: every pixel is read
  report("HasAlphaWithColors (nothing qualifies)", Best(runs, nullptr, [&] { gSink = b.HasAlphaWithColors(c); }), 6);
  // Every pixel shifted one column: each needs one probe.
  auto* cw = static_cast<std::uint32_t*>(c.pixels);
  std::memmove(cw + 1, cw, kBytes - 4);
  report("Compare (shifted a column)", Best(runs, nullptr, [&] { gSink = a.Compare(c); }), 6);

  a.Free();
  b.Free();
  c.Free();
  std::printf("%s\n", failures ? "some targets missed" : "all targets met");
  return 0;
}
