// Painting, masks, value scans, normals and downsizing of ABitMap on 4096 x
// 4096 images, each whole-image operation timed against memcpy of the same
// number of bytes in the same run (best of several runs each).
//   bench_image_paint [reps]
// Targets: paints within 2x the memcpy time, every other whole-image
// operation within 6x. Downsizing is reported in MB/s of source image.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "BenchSupport.h"
#include "geometry/Point3D.h"
#include "image/BitMap.h"

namespace {

// At this side x >> 4 and y >> 4 run over exactly 0 to 255, and a 32-bit image takes 4096 x 4096 x
// 4 = 67,108,864 bytes.
constexpr int kSide = 4096;
// Writes to a volatile must be carried out, so the scans whose results land here cannot be
// optimised away.
volatile long gSink;

// Both vectors are filled on construction, so their memory has been written once before the first
// timed copy.
struct Buffers {
  std::vector<unsigned char> from, to;
  explicit Buffers(std::size_t bytes) : from(bytes, 0x5A), to(bytes, 0) {}
};

// Pixels of a plausible normal map or colour image: smooth gradients with
// a little noise, bits 24-31 set on most pixels.
void FillColours(ABitMap& image) {
  // The pointer runs on from row to row without a stride, so the image must be 32-bit with its
  // rows back to back.
  auto* p = static_cast<std::uint32_t*>(image.pixels);
  // The fixed seed gives every call the same pixels: colorMap and reference come out identical,
  // and each timed run starts from the same picture.
  std::uint32_t noise = 12345;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      noise = noise * 1103515245u + 12345u;
      const std::uint32_t r = (x >> 4) & 0xFF, g = (y >> 4) & 0xFF, b = 128 + ((noise >> 16) & 0x3F);
      // Zero where x and y agree in their low three bits, one pixel in eight: x = 9, y = 1 gives
      // 8, whose low bits are 0.
      const std::uint32_t extra = ((x ^ y) & 7) ? 0x80u : 0u;
      *p++ = extra << 24 | r << 16 | g << 8 | b;
    }
  }
}

// Only work is inside the clock; setup runs before every repetition and must be callable, even if
// empty. With reps of 0 or less nothing runs and the result stays 1e30.
double BestOf(int reps, const std::function<void()>& setup, const std::function<void()>& work) {
  double best = 1e30;
  for (int i = 0; i < reps; ++i) {
    setup();
    const double t0 = Bench::Now();
    work();
    const double t = Bench::Now() - t0;
    if (t < best) best = t;
  }
  return best;
}

// The buffers are kept between calls and replaced only when a larger size is asked for, so
// allocating and filling them stays outside the timing.
double MemcpyTime(int reps, std::size_t bytes) {
  static Buffers* buffers = nullptr;
  if (!buffers || buffers->from.size() < bytes) {
    delete buffers;
    buffers = new Buffers(bytes);
  }
  return BestOf(
      reps, [] {},
      [bytes] {
        std::memcpy(buffers->to.data(), buffers->from.data(), bytes);
        // Reading one copied byte back makes the copy's result count as used, so the compiler has
        // to keep the memcpy.
        gSink = buffers->to[bytes / 2];
      });
}

// One timed operation. depth sets both the format of the image passed to op and the byte count of
// the memcpy it is measured against, even for an op that ignores its argument and scans zData.
struct Row {
  const char* name;
  int depth;
  double limit;  // allowed multiple of the memcpy time
  std::function<void(ABitMap&)> op;
};

}  // namespace

int main(int argc, char** argv) {
  const int reps = argc > 1 ? std::atoi(argv[1]) : 5;
  ABitMap image{}, colorMap{}, reference{}, limit{}, zData{};
  colorMap.Allocate(kSide, kSide, 32);
  reference.Allocate(kSide, kSide, 32);
  limit.Allocate(kSide, kSide, 8);
  zData.Allocate(kSide, kSide, 32);
  FillColours(colorMap);
  FillColours(reference);
  std::memset(limit.pixels, 0x90, std::size_t(kSide) * kSide);
  {
    auto* z = static_cast<std::int32_t*>(zData.pixels);
    // 7919 shares no factor with 100000, so the values step through all of -500 to 99,499 before
    // repeating. The index is 64-bit because the product passes 130 thousand million.
    for (std::int64_t i = 0; i < std::int64_t{kSide} * kSide; ++i)
      z[i] = static_cast<std::int32_t>((i * 7919) % 100000) - 500;
  }

  // The [&] entries hold references to the images above, which must stay allocated until the loop
  // over the rows is done.
  const Row rows[] = {
      {"Paint(long long) 8-bit", 8, 2, [](ABitMap& m) { m.Paint(0x11LL); }},
      {"Paint(long long) 16-bit", 16, 2, [](ABitMap& m) { m.Paint(0x1122LL); }},
      {"Paint(long long) 32-bit", 32, 2, [](ABitMap& m) { m.Paint(0x11223344LL); }},
      {"Paint(long long) 64-bit", 64, 2, [](ABitMap& m) { m.Paint(0x1122334455667788LL); }},
      {"Paint(FPoint3D) 96-bit", 96, 2, [](ABitMap& m) { m.Paint(FPoint3D(1.0f, 2.0f, 3.0f)); }},
      {"Paint(value, rect) whole image", 32, 2, [](ABitMap& m) { m.Paint(0x12345678ul, 0, 0, kSide, kSide); }},
      {"Mask_And 32-bit", 32, 6, [](ABitMap& m) { m.Mask_And(0x00FF00FFLL); }},
      {"Mask_Or 32-bit", 32, 6, [](ABitMap& m) { m.Mask_Or(0x00FF00FFLL); }},
      {"Mask_Or 8-bit", 8, 6, [](ABitMap& m) { m.Mask_Or(0x0FLL); }},
      {"Mask_Add", 32, 6, [](ABitMap& m) { m.Mask_Add(0x01010101ul); }},
      {"Mask_Add(rect) whole image", 32, 6, [](ABitMap& m) { m.Mask_Add(0x01010101ul, 0, 0, kSide, kSide); }},
      {"Darken", 32, 6, [](ABitMap& m) { m.Darken(); }},
      {"Darken(rect) whole image", 32, 6, [](ABitMap& m) { m.Darken(0, 0, kSide, kSide); }},
      {"DarkenQtr(rect) whole image", 32, 6, [](ABitMap& m) { m.DarkenQtr(0, 0, kSide, kSide); }},
      {"DarkenAndAdd(rect) whole image", 32, 6,
       [](ABitMap& m) { m.DarkenAndAdd(0x00010101ul, 0, 0, kSide, kSide, 0x00808080ul); }},
      {"Switch whole image", 32, 6, [](ABitMap& m) { m.Switch(0x80102080ul, 0ul, 0, 0, 0, 0); }},
      {"InvertAlphaRGBA", 32, 6, [](ABitMap& m) { m.InvertAlphaRGBA(); }},
      {"MinValue32", 32, 6, [](ABitMap& m) { gSink = m.MinValue32(0x7FFFFFFF); }},
      {"FullMinValue32ColorMap", 32, 6,
       [&](ABitMap&) { gSink = zData.FullMinValue32ColorMap(0x7FFFFFFF, colorMap, nullptr, 0); }},
      {"FullMinValue32ColorMap with limit", 32, 6,
       [&](ABitMap&) { gSink = zData.FullMinValue32ColorMap(0x7FFFFFFF, colorMap, &limit, 0x80); }},
      {"FullMinValue32ColorMapDiffers", 32, 6,
       [&](ABitMap&) { gSink = zData.FullMinValue32ColorMapDiffers(0x7FFFFFFF, colorMap, reference); }},
      {"WriteAlphaToMaterial", 32, 6, [&](ABitMap& m) { gSink = m.WriteAlphaToMaterial(zData, 20000); }},
      {"Normalize", 32, 6, [](ABitMap& m) { m.Normalize(); }},
      {"NormalizeCavityShade", 32, 6, [](ABitMap& m) { m.NormalizeCavityShade(); }},
  };

  std::printf("%d x %d images, best of %d runs\n", kSide, kSide, reps);
  std::printf("%-36s %9s %9s %7s %7s\n", "operation", "op ms", "memcpy ms", "ratio", "target");
  int failures = 0;
  for (const Row& row : rows) {
    image.Allocate(kSide, kSide, row.depth);
    // Bytes per pixel is depth / 8, so a 96-bit row covers 12 bytes a pixel, 201,326,592 in all.
    const std::size_t bytes = std::size_t(kSide) * kSide * (row.depth >> 3);
    std::memset(image.pixels, 0, bytes);
    const double op = BestOf(
        reps,
        [&] {
          // In-place operations such as Darken would otherwise work on their own earlier output.
          // Images of other depths are not refilled: they start at zero and carry over from run to
          // run.
          if (row.depth == 32) FillColours(image);
        },
        [&] { row.op(image); });
    const double copy = MemcpyTime(reps, bytes);
    const double ratio = op / copy;
    // An op of 30 ms against a copy of 10 ms has ratio 3.00, which meets a limit of 6 but is over
    // a limit of 2.
    const bool ok = ratio <= row.limit;
    failures += ok ? 0 : 1;
    std::printf("%-36s %9.2f %9.2f %7.2f %6.0fx%s\n", row.name, op * 1e3, copy * 1e3, ratio, row.limit,
                ok ? "" : "  over");
    image.Free();
  }

  // Downsizing: MB of source image per second.
  struct Shrink {
    const char* name;
    int depth;
    std::function<void(ABitMap&)> op;
  };
  const Shrink shrinks[] = {
      {"DownsizeWidth 4096 -> 3000, 32-bit", 32, [](ABitMap& m) { m.DownsizeWidth(3000); }},
      {"DownsizeWidth 4096 -> 1024, 32-bit", 32, [](ABitMap& m) { m.DownsizeWidth(1024); }},
      {"DownsizeHeight 4096 -> 3000, 32-bit", 32, [](ABitMap& m) { m.DownsizeHeight(3000); }},
      {"DownsizeHeight 4096 -> 1024, 8-bit", 8, [](ABitMap& m) { m.DownsizeHeight(1024); }},
  };
  for (const Shrink& s : shrinks) {
    const double t = BestOf(
        reps,
        [&] {
          // The operation resizes the image it is given, so each run needs a full-size source
          // again, prepared outside the clock.
          image.Allocate(kSide, kSide, s.depth);
          std::memset(image.pixels, 0x33, std::size_t(kSide) * kSide * (s.depth >> 3));
        },
        [&] { s.op(image); });
    // Counts source bytes in units of 1e6, whatever the output size: 67.1 MB at 32 bits, so 20 ms
    // would print as about 3355 MB/s.
    const double mb = double(kSide) * kSide * (s.depth >> 3) / 1e6;
    std::printf("%-36s %9.2f ms %9.0f MB/s\n", s.name, t * 1e3, mb / t);
    image.Free();
  }

  colorMap.Free();
  reference.Free();
  limit.Free();
  zData.Free();
  // Downsizing has no target and is not counted here. Misses show only in this line, as the exit
  // status is 0 either way.
  std::printf("%d operation(s) over target\n", failures);
  return 0;
}
