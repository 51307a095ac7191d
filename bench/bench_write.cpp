// Export speed against load speed on the 1,000,000-quad grid in 16 groups:
// the grid is read as LoadOBJFile reads it (small blocks, lenient, on the
// threads HARLUNE_THREADS allows) in a first round and then kLoads more
// times in this process, as bench_read's rounds follow each other; the
// median of those steady loads is the load the exports are set against (the
// first, slower while the process's memory is new, is printed beside it).
// The last model read is then written whole in face order (as
// ExportOBJGroup with index 0 does), whole by group, as one group and as one
// smoothing group (scanning every face, and walking the faces by smoothing id
// the model keeps, whose build is timed apart), each on the threads and on
// one thread. Each export runs BENCH_RUNS times (default five), the first to
// a new file, the others replacing it (a temporary beside it renamed over
// it); the best and all times are printed with the written size, the best
// time as a share of the steady load, and the most memory the export held at
// once (operator new, counted here: the slots' block, mapped whole, is not
// among it). The whole model in face order also goes to /dev/null, which
// shows the export apart from the file system's cost of a new file and its
// rename. Last, one group goes to a FIFO that a child process reads at
// 3 MB/s, as a slow device would take it: its wall and CPU time (a slow file
// must keep no core busy).
//
// Usage: bench_write [folder for the files, default /tmp] [only the exports
// whose name holds this text]
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "obj/OBJModel.h"
#include "obj/OBJModelWrite.h"
#include "obj/OBJSmoothingFaces.h"

using WavefrontOBJ::OBJModel;
using WavefrontOBJ::OBJWriteSplit;

namespace {

std::atomic<long long> sHeld{0}, sPeak{0};

void Count(void* p, long long sign) {
  const long long now = sHeld += sign * static_cast<long long>(malloc_usable_size(p));
  for (long long peak = sPeak; now > peak && !sPeak.compare_exchange_weak(peak, now);) {
  }
}

}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  Count(p, 1);
  return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  void* p = std::malloc(n ? n : 1);
  if (p) Count(p, 1);
  return p;
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept {
  if (!p) return;
  Count(p, -1);
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

const int kRuns = std::getenv("BENCH_RUNS") ? std::atoi(std::getenv("BENCH_RUNS")) : 5;
constexpr int kLoads = 7;

void Report(const char* what, double seconds, long long bytes) {
  std::printf("%-36s %8.3f s  %8.1f MB  %8.1f MB/s\n", what, seconds, bytes / 1e6, bytes / 1e6 / seconds);
}

const char* sOnly = nullptr;

// bytes: the size written when path is a device (/dev/null), which is
// then left alone: only a file of the benchmark's own is removed.
bool Export(const char* what, const std::string& path, double load, const std::function<bool()>& write,
            long long bytes = -1) {
  if (sOnly && !std::strstr(what, sOnly)) return true;
  double best = 1e30;
  std::string all;
  const bool file = bytes < 0;
  if (file) std::remove(path.c_str());
  const long long before = sHeld;
  sPeak = before;
  for (int run = 0; run < kRuns; ++run) {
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
  Report(what, best, bytes >= 0 ? bytes : Bench::FileSize(path));
  std::printf("%-36s %.2fx the steady load, %.1f MB held (runs: %s s)\n", "", best / load, (sPeak - before) / 1e6,
              all.c_str());
  if (file) std::remove(path.c_str());
  return true;
}

double CpuSeconds() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

// write() to a FIFO at fifo that a child process reads at bytesPerSecond:
// prints the export's wall time and this process's CPU time meanwhile.
bool ExportToSlowReader(const char* what, const std::string& fifo, double bytesPerSecond,
                        const std::function<bool()>& write) {
  if (sOnly && !std::strstr(what, sOnly)) return true;
  std::remove(fifo.c_str());
  if (mkfifo(fifo.c_str(), 0600) != 0) return false;
  const pid_t reader = fork();
  if (reader == 0) {
    const int fd = open(fifo.c_str(), O_RDONLY);
    static char buffer[30000];
    const auto pause = std::chrono::duration<double>(sizeof buffer / bytesPerSecond);
    for (ssize_t r; (r = read(fd, buffer, sizeof buffer)) > 0;) std::this_thread::sleep_for(pause);
    _exit(0);
  }
  const double start = Bench::Now(), cpu = CpuSeconds();
  const bool written = write();
  const double seconds = Bench::Now() - start, cpuSeconds = CpuSeconds() - cpu;
  int status = 0;
  waitpid(reader, &status, 0);
  std::remove(fifo.c_str());
  if (!written) {
    std::printf("%s: export failed\n", what);
    return false;
  }
  std::printf("%-36s %8.3f s, %.3f s of CPU\n", what, seconds, cpuSeconds);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : "/tmp";
  if (argc > 2) sOnly = argv[2];
  const std::string grid = folder + "/bench_write_grid.obj";
  const std::string out = folder + "/bench_write_out.obj";
  if (!Bench::MakeQuadGrid(grid)) {
    std::printf("cannot write %s\n", grid.c_str());
    return 1;
  }

  std::unique_ptr<OBJModel> loaded;
  std::vector<double> loads;
  for (int round = 0; round <= kLoads; ++round) {
    loaded.reset();  // released before the next read, as a new load does
    loaded = std::make_unique<OBJModel>(true);
    const double start = Bench::Now();
    if (!loaded->read(grid, false)) {
      std::printf("load failed: %s\n", loaded->_message.c_str());
      return 1;
    }
    loads.push_back(Bench::Now() - start);
  }
  const OBJModel& model = *loaded;
  const double first = loads[0];
  std::vector<double> steady(loads.begin() + 1, loads.end());
  std::sort(steady.begin(), steady.end());
  const double load = steady[steady.size() / 2];
  const long long gridBytes = Bench::FileSize(grid);
  std::remove(grid.c_str());
  const OBJWriteSplit threads = OBJWriteSplit::Default();
  OBJWriteSplit one = threads;
  one.threads = 1;
  std::printf("grid: %u positions, %u faces, %u groups, %u smoothing groups; %u threads\n", model.vertexCount(),
              model.faceCount(), static_cast<unsigned>(model._groupNames.size()), model._smoothingGroupCount,
              threads.threads);
  Report("load, first round", first, gridBytes);
  Report("load, steady (median)", load, gridBytes);
  std::string all;
  for (double seconds : loads) {
    char text[32];
    std::snprintf(text, sizeof text, "%s%.3f", all.empty() ? "" : ", ", seconds);
    all += text;
  }
  std::printf("%-36s shares below are of the steady load (runs: %s s)\n", "", all.c_str());

  const char* path = out.c_str();
  bool ok = WavefrontOBJ::WriteOBJModel(model, path, true, nullptr, threads);
  const long long wholeBytes = Bench::FileSize(out);
  const OBJWriteSplit* splits[] = {&threads, &one};
  for (const OBJWriteSplit* split : splits) {
    const OBJWriteSplit& s = *split;
    const std::string on = split == &one ? ", 1 thread" : "";
    ok = ok && Export(("whole model, face order" + on).c_str(), out, load,
                      [&] { return WavefrontOBJ::WriteOBJModel(model, path, true, nullptr, s); });
    ok = ok && Export(("whole model, by group" + on).c_str(), out, load,
                      [&] { return WavefrontOBJ::WriteOBJModel(model, path, false, nullptr, s); });
    ok = ok && Export(("one group (band 0)" + on).c_str(), out, load,
                      [&] { return WavefrontOBJ::WriteOBJGroup(model, path, 0, nullptr, s); });
    // A smoothing group by scanning every face, then by the faces by id the
    // model keeps (built once, as the first smoothing-group export or
    // transfer builds them, and timed apart).
    loaded->_smoothingFaces.reset();
    ok = ok && Export(("one smoothing group (id 1), scanning" + on).c_str(), out, load,
                      [&] { return WavefrontOBJ::WriteOBJSmoothingGroup(model, path, 1, nullptr, s); });
    const double start = Bench::Now();
    ok = ok && WavefrontOBJ::OBJSmoothingFaces::Of(*loaded, {s.threads, WavefrontOBJ::kSmoothingChunkFaces});
    std::printf("%-36s %8.3f s\n", ("faces by smoothing id, built" + on).c_str(), Bench::Now() - start);
    ok = ok && Export(("one smoothing group (id 1), by id" + on).c_str(), out, load,
                      [&] { return WavefrontOBJ::WriteOBJSmoothingGroup(model, path, 1, nullptr, s); });
    ok = ok && Export(("whole model to /dev/null" + on).c_str(), "/dev/null", load,
                      [&] { return WavefrontOBJ::WriteOBJModel(model, "/dev/null", true, nullptr, s); }, wholeBytes);
  }
  const std::string fifo = folder + "/bench_write_fifo";
  ok = ok && ExportToSlowReader("one group, FIFO read at 3 MB/s", fifo, 3e6,
                                [&] { return WavefrontOBJ::WriteOBJGroup(model, fifo.c_str(), 0, nullptr, threads); });
  return ok ? 0 : 1;
}
