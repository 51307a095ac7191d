// Flat PSD writing speed: SavePSD of an 8192 x 8192 RGBA image (256 MB of
// pixels), with alpha (4 channels) and without (3), on two kinds of content:
// noise, which a run-length coder could not shrink, and large flat areas,
// which it would. The writers always write uncompressed data (code 0), so
// the two contents show that the time does not depend on what the pixels
// hold. Beside it, SaveToFile alone of a buffer of the same file size gives
// the share of the time that the file system takes, and obtaining and
// touching a block of that size the share of the buffer. Throughput is counted
// in bytes of pixels (width x height x 4) per second; each case runs three
// times, after the earlier runs' files are written back to the disk, and the
// best is reported.
//
// Usage: bench_psd_save [folder for the files, default /tmp]
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "image/PSDWrite.h"
#include "system/Memory.h"

namespace {

constexpr int kSide = 8192;
constexpr double kPixelBytes = double(kSide) * kSide * 4;
std::string sPath;  // the file every run writes

double Best(const char* what, const std::function<int()>& run, long long fileBytes) {
  double best = 1e30;
  std::string all;
  for (int i = 0; i < 3; ++i) {
    // The file of the run before is removed first, and written back:
    // replacing it would also time the file system freeing its pages, and
    // its dirty pages would throttle this run's writes at the disk's speed.
    std::remove(sPath.c_str());
    sync();
    const double start = Bench::Now();
    if (run() != 0) {
      std::printf("%s: failed\n", what);
      return -1;
    }
    const double seconds = Bench::Now() - start;
    if (seconds < best) best = seconds;
    char text[32];
    std::snprintf(text, sizeof text, "%s%.3f", i ? ", " : "", seconds);
    all += text;
  }
  std::printf("%-40s %7.3f s  %8.2f GB/s of pixels  (file %.1f MB; runs %s s)\n", what, best,
              kPixelBytes / best / 1e9, fileBytes / 1e6, all.c_str());
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : "/tmp";
  const std::string path = folder + "/bench_psd_save.psd";
  sPath = path;

  ABitMap image{};
  if (!image.Allocate(kSide, kSide, 32)) {
    std::printf("cannot allocate the image\n");
    return 1;
  }
  auto* words = static_cast<std::uint32_t*>(image.pixels);
  std::uint32_t state = 12345;
  for (std::int64_t i = 0; i < std::int64_t{kSide} * kSide; ++i) {
    state = state * 1664525u + 1013904223u;
    words[i] = state;
  }
  Best("SavePSD RGBA, noise", [&] { return image.SavePSD(path.c_str(), true, 0); }, 40 + 4LL * kSide * kSide);
  Best("SavePSD RGB (no alpha), noise", [&] { return image.SavePSD(path.c_str(), false, 0); },
       40 + 3LL * kSide * kSide);
  // Bands of 512 rows of one colour each: long runs in every channel.
  for (int y = 0; y < kSide; ++y) {
    const std::uint32_t colour = 0xFF000000u | (0x10203u * std::uint32_t(y / 512));
    for (int x = 0; x < kSide; ++x) words[std::int64_t{y} * kSide + x] = colour;
  }
  Best("SavePSD RGBA, flat bands", [&] { return image.SavePSD(path.c_str(), true, 0); }, 40 + 4LL * kSide * kSide);

  // The file system's share: the same number of bytes through SaveToFile.
  const int fileBytes = 40 + 4 * kSide * kSide;
  std::vector<char> buffer(static_cast<std::size_t>(fileBytes), 1);
  Best("SaveToFile of the same size alone", [&] { return SaveToFile(path.c_str(), buffer.data(), fileBytes); },
       fileBytes);
  // The buffer's share: obtaining and first touching a block of that size.
  Best("MY_MEM_MALLOC + first touch + free alone", [&] {
    char* block = static_cast<char*>(MY_MEM_MALLOC(fileBytes, const_cast<char*>("bench")));
    if (!block) return -1;
    std::memset(block, 0, static_cast<std::size_t>(fileBytes));
    MY_MEM_FREE(block);
    return 0;
  }, fileBytes);
  std::remove(path.c_str());
  image.Free();
  return 0;
}
