#pragma once
// Shared pieces of the benchmark programs: the generated test files, a clock,
// and running one measurement in a child process so that its peak memory is
// its own.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace Bench {

inline double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

inline long long FileSize(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return -1;
  std::fseek(f, 0, SEEK_END);
  const long long n = std::ftell(f);
  std::fclose(f);
  return n;
}

// Peak resident memory of this process so far, in bytes.
inline long long PeakRss() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long long kb = -1;
  while (std::fgets(line, sizeof line, f)) {
    if (std::sscanf(line, "VmHWM: %lld kB", &kb) == 1) break;
  }
  std::fclose(f);
  return kb * 1024;
}

// What a measurement reports back from its child process.
struct Result {
  double seconds = -1;      // time of the measured work
  long long peakBytes = -1; // peak resident memory of the child
  double values[6] = {};    // whatever the measurement wants to report (counts, times)
};

// Runs work(result) in a forked child and returns what it filled in, with
// the child's peak memory. work fills seconds and values.
template <typename Work>
Result RunInChild(Work work) {
  int fds[2];
  Result r;
  if (pipe(fds) != 0) return r;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    Result mine;
    work(mine);
    mine.peakBytes = PeakRss();
    if (write(fds[1], &mine, sizeof mine) != static_cast<ssize_t>(sizeof mine)) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  if (read(fds[0], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) r = Result();
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return r;
}

// A quad grid of side x side quads over (side + 1)^2 positions, cut into
// `groups` horizontal bands, each band its own "g" group and "s" smoothing
// group (ids 1 to groups). side 1000 gives 1,000,000 quads.
inline bool MakeQuadGrid(const std::string& path, int side = 1000, int groups = 16) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "# quad grid %d x %d in %d groups\n", side, side, groups);
  for (int y = 0; y <= side; ++y) {
    for (int x = 0; x <= side; ++x) {
      std::fprintf(f, "v %.6f %.6f %.6f\n", x * 0.01, y * 0.01, 0.001 * ((x * 7 + y * 13) % 17));
    }
  }
  const int w = side + 1;
  int band = -1;
  for (int y = 0; y < side; ++y) {
    const int b = static_cast<int>(static_cast<long long>(y) * groups / side);
    if (b != band) {
      band = b;
      std::fprintf(f, "g band%02d\ns %d\n", b, b + 1);
    }
    for (int x = 0; x < side; ++x) {
      const int a = y * w + x + 1;
      std::fprintf(f, "f %d %d %d %d\n", a, a + 1, a + w + 1, a + w);
    }
  }
  return std::fclose(f) == 0;
}

// A closed fan of `triangles` triangles around one centre vertex (position
// 1), triangle i over the centre and rim positions i and i + 1 (the last
// closing on the first), alternating between groups "even" and "odd" and
// smoothing groups 1 and 2. Every triangle borders the other group on its
// two edges at the centre, whose vertex every face shares.
inline bool MakeFan(const std::string& path, int triangles) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "# fan of %d triangles around one vertex\nv 0 0 0\n", triangles);
  for (int i = 0; i < triangles; ++i) {
    const double a = 6.283185307179586 * i / triangles;
    std::fprintf(f, "v %.6f %.6f 0\n", std::cos(a), std::sin(a));
  }
  for (int i = 0; i < triangles; ++i) {
    std::fprintf(f, "g %s\ns %d\nf 1 %d %d\n", i % 2 ? "odd" : "even", 1 + i % 2, 2 + i, 2 + (i + 1) % triangles);
  }
  return std::fclose(f) == 0;
}

// About 1,000,000 triangles (a grid of side x side quads, two triangles
// each; side 708 gives 1,002,528) with v/vt/vn corners, a material library
// of four materials next to the file, and a "usemtl" line per band.
inline bool MakeTriangleFile(const std::string& path, int side = 708) {
  const std::string dir = path.substr(0, path.find_last_of('/') + 1);
  const std::string mtlName = "bench_triangles.mtl";
  std::FILE* m = std::fopen((dir + mtlName).c_str(), "wb");
  if (!m) return false;
  for (int i = 0; i < 4; ++i) {
    std::fprintf(m, "newmtl mat%d\nKd %.3f 0.5 0.5\nKa 0 0 0\nKs 0.1 0.1 0.1\nNs 10\nd 1\nillum 2\n\n", i, i * 0.25);
  }
  if (std::fclose(m) != 0) return false;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "# %d triangles with v/vt/vn corners\nmtllib %s\n", side * side * 2, mtlName.c_str());
  const int w = side + 1;
  for (int y = 0; y <= side; ++y) {
    for (int x = 0; x <= side; ++x) std::fprintf(f, "v %.6f %.6f %.6f\n", x * 0.01, y * 0.01, 0.0);
  }
  for (int y = 0; y <= side; ++y) {
    for (int x = 0; x <= side; ++x) std::fprintf(f, "vt %.6f %.6f\n", double(x) / side, double(y) / side);
  }
  for (int y = 0; y <= side; ++y) {
    for (int x = 0; x <= side; ++x) std::fprintf(f, "vn 0.000000 0.000000 1.000000\n");
  }
  for (int y = 0; y < side; ++y) {
    if (y % 64 == 0) std::fprintf(f, "usemtl mat%d\n", (y / 64) % 4);
    for (int x = 0; x < side; ++x) {
      const int a = y * w + x + 1, b = a + 1, c = a + w + 1, d = a + w;
      std::fprintf(f, "f %d/%d/%d %d/%d/%d %d/%d/%d\n", a, a, a, b, b, b, c, c, c);
      std::fprintf(f, "f %d/%d/%d %d/%d/%d %d/%d/%d\n", a, a, a, c, c, c, d, d, d);
    }
  }
  return std::fclose(f) == 0;
}

}  // namespace Bench
