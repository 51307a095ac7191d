// Reading speed and peak memory of OBJModel::read against the peer readers
// on the same files, each measurement in a child process of its own.
//
//   bench_read [file.obj ...]
//
// Without arguments the two generated files are used (written to /tmp):
// a grid of 1,000,000 quads in 16 groups with "s" lines, and 1,002,528
// triangles with v/vt/vn corners, a material library and "usemtl" lines.
// Our model is built as the plug-in builds it: small blocks, lenient read.
//
// Rounds (BENCH_ROUNDS, default 6) of: our read on as many threads as it
// takes by default (HARLUNE_THREADS unset, up to 16); the same read of the
// bytes from memory with huge pages throughout (never switched to small
// ones); rapidobj's ParseFile (a 64-bit program of its own on all cores,
// run as a child: bench_read_rapidobj) and fast_obj (32-bit, one thread),
// when the peers' sources were found at build time (HARLUNE_PEERS_DIR).
// Each reader's first round follows a pause of a few seconds, so that the
// memory freed before lies idle (a virtual machine's host may take such
// memory back, which makes the next faults slow; see system/LargeBlocks.h); its
// other rounds follow each other at once (the steady state), and their
// medians are printed. For each: the load alone (in process),
// the whole child process (fork or spawn to exit, the model's release
// included), its user and system CPU time and its page faults. Then our
// read on one thread and tinyobjloader, once each, with our peak beside the
// floor (the bytes that the model's records themselves occupy: faces x
// 1104, vectors x 16, group and material lists), and the time of merely
// first touching as many records.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"

#if HARLUNE_BENCH_RAPIDOBJ_CHILD
// The 64-bit child: rapidobj's ParseFile of one file on all cores; prints
// the seconds of the call and the faces read.
#include <rapidobj.hpp>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const double start = Bench::Now();
  const rapidobj::Result result = rapidobj::ParseFile(argv[1]);
  const double seconds = Bench::Now() - start;
  double faces = 0;
  for (const auto& shape : result.shapes) faces += static_cast<double>(shape.mesh.num_face_vertices.size());
  std::printf("%.6f %.0f\n", seconds, result.error.code ? -1.0 : faces);
  return 0;
}

#else
#include "obj/OBJModel.h"
#include "obj/OBJReadText.h"
#include "system/Workers.h"

#if HARLUNE_HAVE_TINYOBJLOADER
#define TINYOBJLOADER_IMPLEMENTATION
#include <tiny_obj_loader.h>
#endif
#if HARLUNE_HAVE_FAST_OBJ
#include <fast_obj.h>
#endif

namespace {

using WavefrontOBJ::OBJModel;

double Seconds(const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; }

// One reader's load of one file in a child process of its own.
struct Run {
  Bench::Result child;  // seconds: the load call alone; values[0]: faces
  double whole = -1;    // the whole child process
  double user = 0, system = 0, faults = 0;  // of the whole child process
};

// work(result) in a forked child (Bench::RunInChild), with the whole
// child's time, CPU time and page faults as its parent sees them.
template <typename Work>
Run InChild(Work work) {
  rusage before{}, after{};
  getrusage(RUSAGE_CHILDREN, &before);
  const double start = Bench::Now();
  Run run;
  run.child = Bench::RunInChild(work);
  run.whole = Bench::Now() - start;
  getrusage(RUSAGE_CHILDREN, &after);
  run.user = Seconds(after.ru_utime) - Seconds(before.ru_utime);
  run.system = Seconds(after.ru_stime) - Seconds(before.ru_stime);
  run.faults = static_cast<double>(after.ru_minflt - before.ru_minflt);
  return run;
}

// threads: the value of HARLUNE_THREADS in the child, or null for unset.
// values: faces, vectors, the bytes of the records themselves.
Run ReadOurs(const std::string& path, const char* threads) {
  return InChild([&](Bench::Result& r) {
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
    r.values[2] = model.faceCount() * double(sizeof(WavefrontOBJ::OBJFace)) +
                  vectors * sizeof(WavefrontOBJ::OBJVector) + lists;
  });
}

// The read of the file's bytes from memory (read in first, not timed) on
// threads with the face records' pages provided by plan: how the pages
// alone change the load.
Run ReadOursFromMemory(const std::string& path, LargeBlocks::PagePlan plan, unsigned threads) {
  return InChild([&](Bench::Result& r) {
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
      text.resize(static_cast<std::size_t>(Bench::FileSize(path)));
      text.resize(std::fread(&text[0], 1, text.size(), f));
      std::fclose(f);
    }
    const double start = Bench::Now();
    OBJModel model(true);
    const bool ok = WavefrontOBJ::ReadOBJTextParallel(model, text.data(), text.size(), path, false, threads,
                                                      text.size() / (threads * 8) + 1,
                                                      WavefrontOBJ::OBJReadScope::Whole, plan);
    r.seconds = Bench::Now() - start;
    r.values[0] = ok ? model.faceCount() : -1.0;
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

#ifdef HARLUNE_RAPIDOBJ_PROGRAM
// rapidobj's program (64-bit) spawned from a child of ours: the whole
// process is timed from the spawn to its exit, its CPU time and faults as
// wait4 reports them.
Run ReadRapidObj(const std::string& path) {
  return InChild([&](Bench::Result& r) {
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char* const argv[] = {const_cast<char*>(HARLUNE_RAPIDOBJ_PROGRAM), const_cast<char*>(path.c_str()), nullptr};
    const double start = Bench::Now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    char text[128] = {};
    std::size_t got = 0;
    for (ssize_t n; got + 1 < sizeof text && (n = read(out[0], text + got, sizeof text - 1 - got)) > 0;) {
      got += static_cast<std::size_t>(n);
    }
    close(out[0]);
    if (spawned != 0) return;
    rusage usage{};
    int status = 0;
    wait4(pid, &status, 0, &usage);
    r.values[3] = Bench::Now() - start;
    r.values[4] = Seconds(usage.ru_utime);
    r.values[5] = Seconds(usage.ru_stime);
    r.peakBytes = usage.ru_maxrss * 1024LL;
    double seconds = -1, faces = -1;
    if (std::sscanf(text, "%lf %lf", &seconds, &faces) == 2 && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      r.seconds = seconds;
      r.values[0] = faces;
    }
    r.values[1] = static_cast<double>(usage.ru_minflt);
  });
}
#endif

#if HARLUNE_HAVE_FAST_OBJ
Run ReadFastObj(const std::string& path) {
  return InChild([&](Bench::Result& r) {
    const double start = Bench::Now();
    fastObjMesh* mesh = fast_obj_read(path.c_str());
    r.seconds = Bench::Now() - start;
    r.values[0] = mesh ? mesh->face_count : -1.0;
    if (mesh) fast_obj_destroy(mesh);
  });
}
#endif

#if HARLUNE_HAVE_TINYOBJLOADER
Run ReadTinyObj(const std::string& path) {
  return InChild([&](Bench::Result& r) {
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
  });
}
#endif

double MiB(double bytes) { return bytes / (1024.0 * 1024.0); }

double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The first run and the medians of the others, field by field.
struct Series {
  std::vector<Run> runs;
  Run Steady() const {
    Run m;
    std::vector<double> load, whole, user, system, faults;
    for (std::size_t i = 1; i < runs.size(); ++i) {
      load.push_back(runs[i].child.seconds);
      whole.push_back(runs[i].whole);
      user.push_back(runs[i].user);
      system.push_back(runs[i].system);
      faults.push_back(runs[i].faults);
    }
    m.child = runs.empty() ? Bench::Result() : runs.back().child;
    m.child.seconds = Median(load);
    m.whole = Median(whole);
    m.user = Median(user);
    m.system = Median(system);
    m.faults = Median(faults);
    return m;
  }
};

void PrintRun(const char* who, const char* when, const Run& r) {
  std::printf("  %-26s %-6s load %7.3f s  whole %7.3f s  user %6.3f s  system %6.3f s  faults %7.0f  faces %.0f\n",
              who, when, r.child.seconds, r.whole, r.user, r.system, r.faults, r.child.values[0]);
}

void Measure(const std::string& path, int rounds) {
  const long long size = Bench::FileSize(path);
  if (size <= 0) {
    std::printf("%s: cannot be read\n", path.c_str());
    return;
  }
  const double mb = size / 1e6;
  double load[3] = {-1, -1, -1};
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = -1;
    std::fclose(f);
  }
  std::printf("%s: %.1f MB; nproc %u, load average %.2f %.2f %.2f\n", path.c_str(), mb,
              std::thread::hardware_concurrency(), load[0], load[1], load[2]);
  unsetenv("HARLUNE_THREADS");
  const unsigned threads = Sys_WorkerThreads();

  // Each reader's rounds after a pause of their own, so that no reader's
  // pages warm the memory for another's.
  Series ours, huge, rapid, fast;
  auto rounds_of = [&](Series& series, auto read) {
    sleep(6);
    for (int round = 0; round < rounds; ++round) series.runs.push_back(read());
  };
  rounds_of(ours, [&] { return ReadOurs(path, nullptr); });
  rounds_of(huge, [&] { return ReadOursFromMemory(path, LargeBlocks::PagePlan::Huge, threads); });
#ifdef HARLUNE_RAPIDOBJ_PROGRAM
  rounds_of(rapid, [&] {
    Run r = ReadRapidObj(path);
    // The spawned program's own figures, not its parent's.
    r.whole = r.child.values[3];
    r.user = r.child.values[4];
    r.system = r.child.values[5];
    r.faults = r.child.values[1];
    return r;
  });
#endif
#if HARLUNE_HAVE_FAST_OBJ
  rounds_of(fast, [&] { return ReadFastObj(path); });
#endif
  char ourName[64];
  std::snprintf(ourName, sizeof ourName, "OBJModel::read, %u thr", threads);
  std::printf("  first round after a pause, then the medians of %d more (\"from memory, huge pages\": the"
              " bytes read in first, untimed, and huge pages throughout, never small):\n",
              rounds - 1);
  for (const auto& [who, series] : {std::pair<const char*, const Series*>{ourName, &ours},
                                    {"  from memory, huge pages", &huge},
                                    {"rapidobj 64-bit, all cores", &rapid},
                                    {"fast_obj 32-bit, 1 thr", &fast}}) {
    if (series->runs.empty()) continue;
    PrintRun(who, "first", series->runs[0]);
    if (series->runs.size() > 1) PrintRun("", "steady", series->Steady());
  }
  if (!rapid.runs.empty()) {
    const Run o = ours.Steady(), p = rapid.Steady();
    std::printf("  ours / rapidobj: in process %.2f (first %.2f), whole process %.2f (first %.2f)\n",
                o.child.seconds / p.child.seconds, ours.runs[0].child.seconds / rapid.runs[0].child.seconds,
                o.whole / p.whole, ours.runs[0].whole / rapid.runs[0].whole);
  }

  const Run one = ReadOurs(path, "1");
  const Run& last = ours.runs.back();
  std::printf("  OBJModel::read, 1 thread    load %7.3f s  whole %7.3f s  user %6.3f s  system %6.3f s  faults %7.0f\n",
              one.child.seconds, one.whole, one.user, one.system, one.faults);
  std::printf("  peak %.1f MiB on %u threads, %.1f MiB on one; floor %.1f MiB (peak/floor %.3f)\n",
              MiB(double(last.child.peakBytes)), threads, MiB(double(one.child.peakBytes)),
              MiB(last.child.values[2]), last.child.peakBytes / last.child.values[2]);
  const Bench::Result touch = TouchRecords(one.child.values[0], one.child.values[1]);
  std::printf("  first touching as many records from one thread alone: %.3f s\n", touch.seconds);
#if HARLUNE_HAVE_TINYOBJLOADER
  const Run tiny = ReadTinyObj(path);
  PrintRun("tinyobjloader, 1 thr", "", tiny);
  std::printf("  throughput ratio ours / tinyobjloader: %.2fx on %u threads, %.2fx on one; peak %.1f MiB\n",
              tiny.child.seconds / ours.Steady().child.seconds, threads, tiny.child.seconds / one.child.seconds,
              MiB(double(tiny.child.peakBytes)));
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
  const char* rounds = std::getenv("BENCH_ROUNDS");
  for (const std::string& path : paths) Measure(path, rounds ? std::max(2, std::atoi(rounds)) : 6);
  return 0;
}
#endif
