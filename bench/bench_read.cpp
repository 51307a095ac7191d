// Reading speed and peak memory of OBJModel::read against tinyobjloader on
// the same files, each measurement in a child process of its own: the read
// on as many threads as it takes by default (HARLUNE_THREADS unset, up to
// 16), then on one thread (HARLUNE_THREADS=1), then tinyobjloader.
//
//   bench_read [file.obj ...]
//
// Without arguments the two generated files are used (written to /tmp):
// a grid of 1,000,000 quads in 16 groups with "s" lines, and 1,002,528
// triangles with v/vt/vn corners, a material library and "usemtl" lines.
// Our model is built as the plug-in builds it: small blocks, lenient read.
// Beside our peak the floor is printed: the bytes that the model's records
// themselves occupy (faces x 1104, vectors x 16, group and material lists),
// and beside each reader's time its user and system CPU time (parsing
// against the kernel's work) and the time of merely first touching as many
// records: on a virtual machine the kernel's (and the
// host's) cost of handing out a gigabyte of fresh memory varies widely from
// run to run, and no reader of this model avoids it.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "obj/OBJModel.h"
#include "obj/OBJReadText.h"

#if HARLUNE_HAVE_TINYOBJLOADER
#define TINYOBJLOADER_IMPLEMENTATION
#include <tiny_obj_loader.h>
#endif

namespace {

using WavefrontOBJ::OBJModel;

// User and system CPU time of this process (a measurement's child) so far.
void CpuTimes(double& user, double& system) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  user = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6;
  system = usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

// threads: the value of HARLUNE_THREADS in the child, or null for unset.
Bench::Result ReadOurs(const std::string& path, const char* threads) {
  return Bench::RunInChild([&](Bench::Result& r) {
    if (threads) {
      setenv("HARLUNE_THREADS", threads, 1);
    } else {
      unsetenv("HARLUNE_THREADS");
    }
    const double start = Bench::Now();
    OBJModel model(true);
    const bool ok = model.read(path, false);
    r.seconds = Bench::Now() - start;
    double lists = 0;
    for (const auto& group : model._groups) lists += 4.0 * group.second.size();
    for (const auto& material : model._materialFaces) lists += 4.0 * material.size();
    const double vectors = model._vertices->size() + model._normals->size() + model._textureCoords->size();
    r.values[0] = ok ? model.faceCount() : -1.0;
    r.values[1] = vectors;
    r.values[2] = model.faceCount() * double(sizeof(WavefrontOBJ::OBJFace)) + vectors * sizeof(WavefrontOBJ::OBJVector) + lists;
    CpuTimes(r.values[3], r.values[4]);
  });
}

// The time of first touching records as many as a read stored: the kernel
// hands out and zeroes that memory, a cost no reader of this model avoids.
Bench::Result TouchRecords(double faces, double vectors) {
  return Bench::RunInChild([&](Bench::Result& r) {
    const double start = Bench::Now();
    WavefrontOBJ::OBJFaceArray faceArray(4000);
    WavefrontOBJ::OBJVectorArray vectorArray(4000);
    for (double i = 0; i < faces; ++i) faceArray.Append()->_vertexCount = 1;
    for (double i = 0; i < vectors; ++i) vectorArray.Append()->w = 1.0f;
    r.seconds = Bench::Now() - start;
  });
}

#if HARLUNE_HAVE_TINYOBJLOADER
Bench::Result ReadTinyObj(const std::string& path) {
  return Bench::RunInChild([&](Bench::Result& r) {
    const std::string dir = path.substr(0, path.find_last_of('/') + 1);
    const double start = Bench::Now();
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warn, err;
    const bool ok = tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, path.c_str(), dir.c_str(), false);
    r.seconds = Bench::Now() - start;
    double faces = 0;
    for (const auto& s : shapes) faces += static_cast<double>(s.mesh.num_face_vertices.size());
    r.values[0] = ok ? faces : -1.0;
    r.values[1] = static_cast<double>(attrib.vertices.size() / 3);
    CpuTimes(r.values[3], r.values[4]);
  });
}
#endif

double MiB(double bytes) { return bytes / (1024.0 * 1024.0); }

void Measure(const std::string& path) {
  const long long size = Bench::FileSize(path);
  if (size <= 0) {
    std::printf("%s: cannot be read\n", path.c_str());
    return;
  }
  const double mb = size / 1e6;
  std::printf("%s: %.1f MB\n", path.c_str(), mb);
  unsetenv("HARLUNE_THREADS");
  const unsigned threads = WavefrontOBJ::OBJReadThreads();
  const Bench::Result parallel = ReadOurs(path, nullptr);
  const Bench::Result one = ReadOurs(path, "1");
  for (const Bench::Result* r : {&parallel, &one}) {
    std::printf("  OBJModel::read, %2u thread%s %7.3f s %7.1f MB/s  peak %7.1f MiB  floor %7.1f MiB"
                " (peak/floor %.3f)  faces %.0f\n",
                r == &parallel ? threads : 1u, r == &parallel && threads != 1 ? "s" : " ", r->seconds,
                mb / r->seconds, MiB(r->peakBytes), MiB(r->values[2]), r->peakBytes / r->values[2], r->values[0]);
    std::printf("      CPU time: user %.3f s, system %.3f s (wall x threads %.3f s)\n", r->values[3], r->values[4],
                r->seconds * (r == &parallel ? threads : 1u));
  }
  const Bench::Result touch = TouchRecords(one.values[0], one.values[1]);
  std::printf("  first touching as many records from one thread alone: %.3f s\n", touch.seconds);
#if HARLUNE_HAVE_TINYOBJLOADER
  const Bench::Result tiny = ReadTinyObj(path);
  std::printf("  tinyobjloader           %7.3f s %7.1f MB/s  peak %7.1f MiB  faces %.0f\n", tiny.seconds,
              mb / tiny.seconds, MiB(tiny.peakBytes), tiny.values[0]);
  std::printf("      CPU time: user %.3f s, system %.3f s\n", tiny.values[3], tiny.values[4]);
  std::printf("  throughput ratio ours / tinyobjloader: %.2fx on %u threads, %.2fx on one\n",
              tiny.seconds / parallel.seconds, threads, tiny.seconds / one.seconds);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> paths(argv + 1, argv + argc);
  if (paths.empty()) {
    const std::string grid = "/tmp/harlune_bench_grid.obj";
    const std::string triangles = "/tmp/harlune_bench_triangles.obj";
    if (Bench::FileSize(grid) <= 0 && !Bench::MakeQuadGrid(grid)) return 1;
    if (Bench::FileSize(triangles) <= 0 && !Bench::MakeTriangleFile(triangles)) return 1;
    paths = {grid, triangles};
  }
  for (const std::string& path : paths) Measure(path);
  return 0;
}
