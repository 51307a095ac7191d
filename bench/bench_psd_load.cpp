// Decoding speed of ABitMap::LoadPSD against stb_image's PSD loader on the
// same files in the same run, each measurement in a child process of its
// own (best of several runs), and whole processes that load a file by path
// (median of several runs).
//
//   bench_psd_load [side]
//
// Two flat 8-bit RGBA files of side x side pixels (default 8192) are written
// to /tmp, raw and run-length coded. The pixels mix long runs (alpha, green
// in bands of 64 rows), short runs (red in steps of 16 columns) and literal
// stretches (blue, a product of the coordinates), so that the run-length
// file exercises both kinds of run. Each loader is timed from the path (the
// whole load, file read included) and from the file's bytes in memory (the
// decoding alone); throughput is of decoded pixel bytes (side^2 x 4).
//
// Whole processes: this program runs itself (bench_psd_load --load WHO PATH)
// to load the file by path and exit, and reports the wall time from start
// to exit and the peak resident memory of that process, ours against
// stb_image, for the two files and, when ImageMagick's convert is there, the
// same images written by ImageMagick (raw and RLE; its RGBA files hold a
// layer and the merged image, which is what both loaders read).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "image/BitMap.h"
#include "system/Memory.h"

#if HARLUNE_HAVE_STB_IMAGE
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PSD
#include <stb_image.h>
#endif

namespace {

unsigned char Sample(int channel, int x, int y) {
  switch (channel) {
    case 0: return static_cast<unsigned char>(x >> 4);
    case 1: return static_cast<unsigned char>(y >> 6);
    case 2: return static_cast<unsigned char>((x * 7 + (x ^ y) * 3) >> 2);
    default: return 255;
  }
}

void Put(std::FILE* f, unsigned value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) std::fputc(static_cast<int>((value >> (8 * i)) & 0xFF), f);
}

// PackBits of one row: repeats for runs of 3 or more, literals otherwise.
void PackRow(const unsigned char* row, int n, std::vector<unsigned char>& out) {
  int i = 0;
  while (i < n) {
    int run = 1;
    while (i + run < n && run < 128 && row[i + run] == row[i]) ++run;
    if (run >= 3) {
      out.push_back(static_cast<unsigned char>(1 - run));
      out.push_back(row[i]);
      i += run;
      continue;
    }
    int start = i, count = 0;
    while (i < n && count < 128) {
      if (i + 2 < n && row[i] == row[i + 1] && row[i] == row[i + 2]) break;
      ++i;
      ++count;
    }
    out.push_back(static_cast<unsigned char>(count - 1));
    out.insert(out.end(), row + start, row + start + count);
  }
}

bool WriteFile(const std::string& path, int side, bool rle) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fwrite("8BPS", 1, 4, f);
  Put(f, 1, 2);
  Put(f, 0, 6);
  Put(f, 4, 2);
  Put(f, side, 4);
  Put(f, side, 4);
  Put(f, 8, 2);
  Put(f, 3, 2);
  Put(f, 0, 4);  // colour mode data
  Put(f, 0, 4);  // resources
  Put(f, 0, 4);  // layers
  Put(f, rle ? 1 : 0, 2);
  std::vector<unsigned char> row(side);
  if (!rle) {
    for (int c = 0; c < 4; ++c) {
      for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) row[x] = Sample(c, x, y);
        std::fwrite(row.data(), 1, row.size(), f);
      }
    }
    return std::fclose(f) == 0;
  }
  std::vector<unsigned char> data, counts;
  for (int c = 0; c < 4; ++c) {
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) row[x] = Sample(c, x, y);
      const std::size_t before = data.size();
      PackRow(row.data(), side, data);
      const std::size_t length = data.size() - before;
      counts.push_back(static_cast<unsigned char>(length >> 8));
      counts.push_back(static_cast<unsigned char>(length & 0xFF));
    }
  }
  std::fwrite(counts.data(), 1, counts.size(), f);
  std::fwrite(data.data(), 1, data.size(), f);
  return std::fclose(f) == 0;
}

std::vector<unsigned char> ReadFile(const std::string& path) {
  std::vector<unsigned char> bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  std::fseek(f, 0, SEEK_END);
  bytes.resize(static_cast<std::size_t>(std::ftell(f)));
  std::fseek(f, 0, SEEK_SET);
  if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
  std::fclose(f);
  return bytes;
}

// values[0]: 1 when the pixels were as generated (checked on a grid).
template <typename Pixel>
double Check(int side, Pixel pixel) {
  for (int y = 0; y < side; y += 97) {
    for (int x = 0; x < side; x += 89) {
      for (int c = 0; c < 4; ++c) {
        if (pixel(x, y, c) != Sample(c, x, y)) return 0;
      }
    }
  }
  return 1;
}

constexpr int kTargetByte[4] = {1, 2, 3, 0};

Bench::Result Ours(const std::string& path, int side, bool fromMemory) {
  return Bench::RunInChild([&](Bench::Result& r) {
    std::vector<unsigned char> bytes = fromMemory ? ReadFile(path) : std::vector<unsigned char>();
    ABitMap image{};
    const double start = Bench::Now();
    const int result = fromMemory ? image.LoadPSDFromBuffer(reinterpret_cast<char*>(bytes.data()),
                                                            static_cast<int>(bytes.size()), true)
                                  : image.LoadPSD(path.c_str(), true, nullptr);
    r.seconds = Bench::Now() - start;
    const unsigned char* p = static_cast<unsigned char*>(image.pixels);
    r.values[0] = result == 0 ? Check(side, [&](int x, int y, int c) {
      return p[(std::size_t(y) * side + x) * 4 + kTargetByte[c]];
    })
                              : 0;
    image.FreeAndClear();
  });
}

#if HARLUNE_HAVE_STB_IMAGE
Bench::Result Stb(const std::string& path, int side, bool fromMemory) {
  return Bench::RunInChild([&](Bench::Result& r) {
    std::vector<unsigned char> bytes = fromMemory ? ReadFile(path) : std::vector<unsigned char>();
    int w = 0, h = 0, n = 0;
    const double start = Bench::Now();
    unsigned char* p = fromMemory ? stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &n, 4)
                                  : stbi_load(path.c_str(), &w, &h, &n, 4);
    r.seconds = Bench::Now() - start;
    r.values[0] = p && w == side && h == side
                      ? Check(side, [&](int x, int y, int c) { return p[(std::size_t(y) * side + x) * 4 + c]; })
                      : 0;
    stbi_image_free(p);
  });
}
#endif

template <typename Measure>
Bench::Result Best(Measure measure, int runs) {
  Bench::Result best;
  for (int i = 0; i < runs; ++i) {
    Bench::Result r = measure();
    if (r.seconds >= 0 && (best.seconds < 0 || r.seconds < best.seconds)) best = r;
  }
  return best;
}

void Report(const char* who, const char* how, const Bench::Result& r, double pixelBytes) {
  std::printf("  %-10s %-7s %8.1f ms  %8.1f MB/s  peak %6.0f MB  %s\n", who, how, r.seconds * 1e3,
              pixelBytes / r.seconds / 1e6, r.peakBytes / 1e6, r.values[0] == 1 ? "pixels ok" : "PIXELS WRONG");
}

// The child of a whole-process run: loads path with who's loader, checks a
// pixel exists, exits 0 on success.
int LoadAndExit(const char* who, const char* path) {
  if (std::strcmp(who, "ours") == 0) {
    ABitMap image{};
    const int result = image.LoadPSD(path, true, nullptr);
    const bool ok = result == 0 && image.pixels;
    image.FreeAndClear();
    return ok ? 0 : 1;
  }
#if HARLUNE_HAVE_STB_IMAGE
  int w = 0, h = 0, n = 0;
  unsigned char* p = stbi_load(path, &w, &h, &n, 4);
  const bool ok = p != nullptr;
  stbi_image_free(p);
  return ok ? 0 : 1;
#else
  return 1;
#endif
}

struct Process {
  double seconds = -1;
  double peakBytes = -1;
};

// Runs this program as a child that loads path with who's loader: wall time
// from the start to the end of the process and its peak resident memory.
Process RunLoader(const char* self, const char* who, const std::string& path) {
  Process p;
  const double start = Bench::Now();
  const pid_t pid = fork();
  if (pid == 0) {
    execl(self, self, "--load", who, path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return p;
  p.seconds = Bench::Now() - start;
  p.peakBytes = double(usage.ru_maxrss) * 1024;
  return p;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

// Whole-process loads of path, ours and stb_image's alternately, medians of
// runs runs.
void WholeProcess(const char* self, const std::string& path, const char* what, int runs) {
  std::vector<double> ourTimes, ourPeaks, stbTimes, stbPeaks;
  for (int i = 0; i < runs; ++i) {
    const Process ours = RunLoader(self, "ours", path);
    if (ours.seconds >= 0) ourTimes.push_back(ours.seconds), ourPeaks.push_back(ours.peakBytes);
#if HARLUNE_HAVE_STB_IMAGE
    const Process stb = RunLoader(self, "stb", path);
    if (stb.seconds >= 0) stbTimes.push_back(stb.seconds), stbPeaks.push_back(stb.peakBytes);
#endif
  }
  const double t = Median(ourTimes), m = Median(ourPeaks);
  std::printf("  %-22s LoadPSD   %8.1f ms  peak %6.1f MiB", what, t * 1e3, m / 1048576);
#if HARLUNE_HAVE_STB_IMAGE
  const double st = Median(stbTimes), sm = Median(stbPeaks);
  std::printf("   stb_image %8.1f ms  peak %6.1f MiB   time %.3fx  peak %.3fx", st * 1e3, sm / 1048576, t / st, m / sm);
#endif
  std::printf("%s\n", ourTimes.size() == std::size_t(runs) ? "" : "  (SOME LOADS FAILED)");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--load") == 0) return LoadAndExit(argv[2], argv[3]);
  const int side = argc > 1 ? std::atoi(argv[1]) : 8192;
  const int runs = 3;
  const double pixelBytes = double(side) * side * 4;
  long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  std::printf("LoadPSD against stb_image, %d x %d RGBA, best of %d, %ld CPUs online\n", side, side, runs, cpus);
#if !HARLUNE_HAVE_STB_IMAGE
  std::printf("  stb_image.h not found (Debian's libstb-dev): ours only\n");
#endif
  for (bool rle : {false, true}) {
    const std::string path = std::string("/tmp/bench_psd_") + (rle ? "rle" : "raw") + ".psd";
    if (!WriteFile(path, side, rle)) {
      std::printf("cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s file, %.1f MB:\n", rle ? "run-length" : "raw", Bench::FileSize(path) / 1e6);
    for (bool fromMemory : {true, false}) {
      const char* how = fromMemory ? "memory" : "file";
      const Bench::Result ours = Best([&] { return Ours(path, side, fromMemory); }, runs);
      Report("LoadPSD", how, ours, pixelBytes);
#if HARLUNE_HAVE_STB_IMAGE
      const Bench::Result stb = Best([&] { return Stb(path, side, fromMemory); }, runs);
      Report("stb_image", how, stb, pixelBytes);
      std::printf("  %-18s %.2fx stb_image\n", "", stb.seconds / ours.seconds);
#endif
    }
  }
  // Whole processes by path, on the generated files and ImageMagick's.
  const int processRuns = 5;
  std::printf("whole processes by path, median of %d, %ld CPUs online:\n", processRuns, cpus);
  std::vector<std::string> made;
  for (bool rle : {false, true}) {
    const std::string path = std::string("/tmp/bench_psd_") + (rle ? "rle" : "raw") + ".psd";
    WholeProcess("/proc/self/exe", path, rle ? "generated RLE" : "generated raw", processRuns);
    made.push_back(path);
    const std::string magick = std::string("/tmp/bench_psd_magick_") + (rle ? "rle" : "raw") + ".psd";
    const std::string command = "convert " + path + (rle ? " -compress RLE " : " -compress None ") + magick +
                                " 2>/dev/null";
    if (std::system(command.c_str()) == 0) {
      WholeProcess("/proc/self/exe", magick, rle ? "ImageMagick RLE" : "ImageMagick raw", processRuns);
      made.push_back(magick);
    } else {
      std::printf("  ImageMagick's convert did not write %s\n", magick.c_str());
    }
  }
  for (const std::string& path : made) std::remove(path.c_str());
  return 0;
}
