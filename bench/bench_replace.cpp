// Vertex replacement against the load, through the plug-in functions as the
// host calls them: LoadOBJFile of a quad grid, then ReplaceOBJVertices from
// the same file, in a child process each, printing both times and the peak
// memory before and after the replacement. Grids of 1,000,000 quads (side
// 1000) and of 1,500,625 quads (side 1225), the size at which a second full
// model no longer fits beside the first in a 32-bit process.
//
// Usage: bench_replace [folder for the files, default /tmp]
#include <cstdio>
#include <string>

#include "BenchSupport.h"
#include "plugin/Harlune.h"

namespace {

float Call(decltype(&LoadOBJFile) function, const std::string& path) {
  return function(path.c_str(), 0.0, nullptr, 0, 0, 0, nullptr);
}

bool Measure(const std::string& grid, int side) {
  if (!Bench::MakeQuadGrid(grid, side)) {
    std::printf("cannot write %s\n", grid.c_str());
    return false;
  }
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
  std::remove(grid.c_str());
  const double loadPeak = r.values[2] / 1048576.0;
  const double replacePeak = r.peakBytes / 1048576.0;
  std::printf("%s: %d x %d quads\n", grid.c_str(), side, side);
  std::printf("  LoadOBJFile         %7.3f s  = %g   peak %8.1f MiB\n", r.values[0], r.values[1], loadPeak);
  std::printf("  ReplaceOBJVertices  %7.3f s  = %g   peak %8.1f MiB (+%.1f MiB, %.1f%% of the load's)\n", r.seconds,
              r.values[3], replacePeak, replacePeak - loadPeak, 100.0 * (replacePeak - loadPeak) / loadPeak);
  std::printf("  replacement / load  %7.3f\n", r.seconds / r.values[0]);
  return r.values[1] >= 0 && r.values[3] == 0.0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : "/tmp";
  bool ok = Measure(folder + "/bench_replace_grid.obj", 1000);
  ok = Measure(folder + "/bench_replace_grid_large.obj", 1225) && ok;
  return ok ? 0 : 1;
}
