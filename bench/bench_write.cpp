// Export speed against load speed on the 1,000,000-quad grid in 16 groups:
// the grid is read once (small blocks, lenient, as LoadOBJFile does), then
// written whole in face order (as ExportOBJGroup with index 0 does), whole
// by group, as one group and as one smoothing group. Each export runs three
// times; the best and all times are printed with the written size.
//
// Usage: bench_write [folder for the files, default /tmp]
#include <cstdio>
#include <functional>
#include <string>

#include "BenchSupport.h"
#include "obj/OBJModel.h"

using WavefrontOBJ::OBJModel;

namespace {

void Report(const char* what, double seconds, long long bytes) {
  std::printf("%-34s %8.3f s  %8.1f MB  %8.1f MB/s\n", what, seconds, bytes / 1e6, bytes / 1e6 / seconds);
}

bool Export(const char* what, const std::string& path, const std::function<bool()>& write) {
  double best = 1e30;
  std::string all;
  for (int run = 0; run < 3; ++run) {
    const double start = Bench::Now();
    if (!write()) {
      std::printf("%s: export failed\n", what);
      return false;
    }
    const double seconds = Bench::Now() - start;
    if (seconds < best) best = seconds;
    char text[32];
    std::snprintf(text, sizeof text, "%s%.3f", run ? ", " : "", seconds);
    all += text;
  }
  Report(what, best, Bench::FileSize(path));
  std::printf("%-34s (runs: %s s)\n", "", all.c_str());
  std::remove(path.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : "/tmp";
  const std::string grid = folder + "/bench_write_grid.obj";
  const std::string out = folder + "/bench_write_out.obj";
  if (!Bench::MakeQuadGrid(grid)) {
    std::printf("cannot write %s\n", grid.c_str());
    return 1;
  }

  OBJModel model(true);
  const double start = Bench::Now();
  const bool loaded = model.read(grid, false);
  const double load = Bench::Now() - start;
  const long long gridBytes = Bench::FileSize(grid);
  std::remove(grid.c_str());
  if (!loaded) {
    std::printf("load failed: %s\n", model._message.c_str());
    return 1;
  }
  std::printf("grid: %u positions, %u faces, %u groups, %u smoothing groups\n", model.vertexCount(),
              model.faceCount(), static_cast<unsigned>(model._groupNames.size()), model._smoothingGroupCount);
  Report("load (OBJModel::read)", load, gridBytes);

  const char* path = out.c_str();
  bool ok = Export("whole model, face order", out, [&] { return model.write(path, true, nullptr); });
  ok = ok && Export("whole model, by group", out, [&] { return model.write(path, false, nullptr); });
  ok = ok && Export("one group (band 0)", out, [&] { return model.WriteGroup(path, 0, nullptr); });
  ok = ok && Export("one smoothing group (id 1)", out, [&] { return model.WriteSmoothingGroup(path, 1, nullptr); });
  return ok ? 0 : 1;
}
