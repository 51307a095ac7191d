// The substitute host's render command on the 1,000,000-quad grid in 16
// groups: reading the file's shape (as mesh "file.obj" does when a render
// follows), drawing the four layers at 1024 x 1024 and 4096 x 4096 from the
// front and in iso view, with every band boundary creased and half the
// vertices masked, and writing the layered PSD file. Each step is timed in a
// child process of its own, which also reports its peak memory. A few
// million faces should take seconds in all.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "BenchSupport.h"
#include "host/OBJShape.h"
#include "host/Render.h"

namespace {

constexpr int kSide = 1000;
constexpr int kGroups = 16;

// Masks on the left half of the grid, creases along the top edge of every
// band's first row of quads (edge 2 of its faces, bits 0x30).
HostRender::HostSamples Samples(const HostScript::OBJShape& shape) {
  HostRender::HostSamples samples;
  samples.vertexMasks.resize(shape.VertexCount());
  for (std::uint32_t v = 0; v < shape.VertexCount(); ++v) samples.vertexMasks[v] = v % (kSide + 1) < kSide / 2 ? 200 : 0;
  samples.faceCreases.assign(shape.FaceCount(), 0);
  for (std::uint32_t f = 0; f + 1 < shape.FaceCount(); ++f) {
    if (shape.faceGroups[f] != shape.faceGroups[f + kSide < shape.FaceCount() ? f + kSide : f])
      samples.faceCreases[f] = 0x30;
  }
  return samples;
}

bool ReadShape(const std::string& path, HostScript::OBJShape& shape) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  HostScript::ReadOBJShape(in, shape);
  return shape.FaceCount() == std::uint32_t(kSide) * kSide;
}

}  // namespace

int main() {
  const std::string path = "/tmp/harlune_bench_render_grid.obj";
  const std::string psd = "/tmp/harlune_bench_render.psd";
  std::printf("bench_render: %d x %d quads in %d groups (nproc %ld)\n", kSide, kSide, kGroups,
              sysconf(_SC_NPROCESSORS_ONLN));
  if (!Bench::MakeQuadGrid(path, kSide, kGroups)) {
    std::printf("cannot write %s\n", path.c_str());
    return 1;
  }
  std::printf("  file: %.1f MB\n", Bench::FileSize(path) / 1e6);

  const Bench::Result read = Bench::RunInChild([&](Bench::Result& r) {
    HostScript::OBJShape shape;
    const double t = Bench::Now();
    if (!ReadShape(path, shape)) return;
    r.seconds = Bench::Now() - t;
  });
  std::printf("  read the shape:            %6.3f s, peak %5.0f MB\n", read.seconds, read.peakBytes / 1e6);

  struct Step {
    HostRender::View view;
    int side;
  };
  for (const Step step : {Step{HostRender::View::Front, 1024}, Step{HostRender::View::Iso, 1024},
                          Step{HostRender::View::Iso, 4096}}) {
    const Bench::Result r = Bench::RunInChild([&](Bench::Result& out) {
      HostScript::OBJShape shape;
      if (!ReadShape(path, shape)) return;
      const HostRender::HostSamples samples = Samples(shape);
      double t = Bench::Now();
      const HostRender::Picture picture = HostRender::Draw(shape, samples, step.view, step.side, step.side);
      out.values[0] = Bench::Now() - t;
      t = Bench::Now();
      std::string why;
      if (!HostRender::WritePSD(picture, psd, why)) return;
      out.values[1] = Bench::Now() - t;
      out.seconds = out.values[0] + out.values[1];
    });
    std::printf("  %-5s %4d x %-4d draw %6.3f s, write %6.3f s, peak %5.0f MB, file %.1f MB\n",
                HostRender::NameOfView(step.view), step.side, step.side, r.values[0], r.values[1],
                r.peakBytes / 1e6, Bench::FileSize(psd) / 1e6);
  }
  std::remove(path.c_str());
  std::remove(psd.c_str());
  return 0;
}
