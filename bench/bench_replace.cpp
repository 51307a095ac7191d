// Vertex replacement against the load, through the plug-in functions as the
// host calls them: LoadOBJFile of a quad grid, then ReplaceOBJVertices from
// the same file, in a child process each round, printing both times, their
// ratio and the peak memory before and after the replacement: the medians
// of the rounds (BENCH_ROUNDS, default 7), the first round apart. Grids of
// 1,000,000 quads (side 1000) and of 1,500,625 quads (side 1225), the size
// at which a second full model no longer fits beside the first in a 32-bit
// process.
//
// Usage: bench_replace [folder for the files, default /tmp]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "plugin/Harlune.h"

namespace {

float Call(decltype(&LoadOBJFile) function, const std::string& path) {
  return function(path.c_str(), 0.0, nullptr, 0, 0, 0, nullptr);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Round {
  double load, replace, loadPeak, replacePeak;
  float groups, replaced;
};

Round Measure(const std::string& grid) {
  const Bench::Result r = Bench::RunInChild([&](Bench::Result& out) {
    double start = Bench::Now();
    const float groups = Call(&LoadOBJFile, grid);
    out.values[0] = Bench::Now() - start;
    out.values[1] = groups;
    out.values[2] = static_cast<double>(Bench::PeakRss());
    start = Bench::Now();
    out.values[3] = Call(&ReplaceOBJVertices, grid);
    out.seconds = Bench::Now() - start;
  });
  return {r.values[0], r.seconds, r.values[2] / 1048576.0, r.peakBytes / 1048576.0,
          static_cast<float>(r.values[1]), static_cast<float>(r.values[3])};
}

bool MeasureGrid(const std::string& grid, int side, int rounds) {
  if (!Bench::MakeQuadGrid(grid, side)) {
    std::printf("cannot write %s\n", grid.c_str());
    return false;
  }
  std::vector<Round> all;
  for (int i = 0; i < rounds; ++i) all.push_back(Measure(grid));
  std::remove(grid.c_str());
  std::vector<double> load, replace, ratio, loadPeak, replacePeak;
  bool ok = true;
  for (std::size_t i = 0; i < all.size(); ++i) {
    ok = ok && all[i].groups >= 0 && all[i].replaced == 0.0f;
    if (i == 0 && all.size() > 1) continue;
    load.push_back(all[i].load);
    replace.push_back(all[i].replace);
    ratio.push_back(all[i].replace / all[i].load);
    loadPeak.push_back(all[i].loadPeak);
    replacePeak.push_back(all[i].replacePeak);
  }
  const double lp = Median(loadPeak), rp = Median(replacePeak);
  std::printf("%s: %d x %d quads; nproc %u; first round, then the medians of %zu more\n", grid.c_str(), side, side,
              std::thread::hardware_concurrency(), load.size());
  std::printf("  first:  LoadOBJFile %7.3f s  ReplaceOBJVertices %7.3f s  replacement / load %6.3f\n", all[0].load,
              all[0].replace, all[0].replace / all[0].load);
  std::printf("  median: LoadOBJFile %7.3f s  ReplaceOBJVertices %7.3f s  replacement / load %6.3f\n", Median(load),
              Median(replace), Median(ratio));
  std::printf("  peak %8.1f MiB after the load, %8.1f MiB after the replacement (+%.1f MiB, %.1f%% of the load's)\n",
              lp, rp, rp - lp, 100.0 * (rp - lp) / lp);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : "/tmp";
  const char* rounds = std::getenv("BENCH_ROUNDS");
  const int n = rounds ? std::max(1, std::atoi(rounds)) : 7;
  bool ok = MeasureGrid(folder + "/bench_replace_grid.obj", 1000, n);
  ok = MeasureGrid(folder + "/bench_replace_grid_large.obj", 1225, n) && ok;
  return ok ? 0 : 1;
}
