// Mask and crease transfer onto a host mesh of 1,000,000 quads in 16 groups,
// through the exported plug-in functions, timed beside the load of the same
// model in the same run. Creasing all 16 groups should take at most a quarter
// of the load time (the first transfer also builds the model's vertex-to-face
// links), masking at most a tenth. A first round of load and transfers, and
// then several more (4 unless given: "bench_mesh 6"); the ratios are those of
// the latter's median times. The first round is shown but not counted: the
// load's first huge pages after memory lay idle (or after the file was just
// written) come slowly, and one such load took four times as long as the
// loads after it, which bench_read reports apart as its first round too.
//
// Then the same grid with its groups cut into bands of smoothing ids 1 to 64
// (an "s" line where the id changes), laid out two ways: each row of a group
// cut into 64 bands across, so that each id is a stripe down the whole grid
// (15,625 faces, about 126,000 border findings in all); and each group's
// faces cut in face order into 64 bands of about one row, so that each id
// is 16 rows, one in each group (about 2,000,000 findings in all, each face
// bordering other ids above and below). For each, creasing all 64 smoothing
// groups, the first call building the faces by smoothing id (the links are
// already there, from creasing the 16 groups), should take at most the
// load's time; the same again with the faces by id kept, and masking all
// 64, are shown beside.
//
// Then fans of 25,000 to 100,000 triangles around one shared vertex, in two
// alternating groups: the transfer must stay linear however many faces share
// a vertex, so creasing the fan of 100,000 (links included) should take well
// under a second. "bench_mesh fan" runs the fans only, "bench_mesh bands [N]"
// the smoothing bands only, both layouts (N rounds after the first).
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "host/HostMesh.h"
#include "plugin/Harlune.h"
#include "plugin/PluginFrame.h"

namespace {

using PluginFunction = float (*)(const char*, double, char*, std::int32_t, std::int32_t, std::int32_t, void*);

constexpr int kSide = 1000;
constexpr int kGroups = 16;
constexpr int kSmoothingIds = 64;

// Calls f with key and 1 to kGroups; returns the seconds taken and adds the
// results to total. A negative result stops the run.
double EachGroup(PluginFunction f, const char* key, void* table, double& total, PluginFunction before = nullptr,
                 const char* beforeKey = nullptr) {
  total = 0;
  double seconds = 0;
  for (int i = 1; i <= kGroups; ++i) {
    if (before) before(beforeKey, i * 10, nullptr, 0, 0, 0, table);
    const double t = Bench::Now();
    const float r = f(key, i, nullptr, 0, 0, 0, table);
    seconds += Bench::Now() - t;
    if (r < 0) {
      std::printf("%s of group %d failed: %g\n", key, i, r);
      std::exit(1);
    }
    total += r;
  }
  return seconds;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Sum of the crease bytes, so that runs can be compared.
std::uint32_t CreaseChecksum(HostMesh& host) {
  std::uint32_t sum = 0;
  for (std::uint32_t f = 0; f < host.Count(AMash3DDXF::kFaceCreases); ++f) {
    sum = sum * 31 + host.Element(AMash3DDXF::kFaceCreases, f)[2];
  }
  return sum;
}

// Loads a fan of `triangles` and creases its two groups and its two
// smoothing groups; the first call builds the links. Returns false when a
// step fails.
bool FanBench(int triangles) {
  const std::string path = "/tmp/harlune_bench_fan_" + std::to_string(getpid()) + ".obj";
  if (!Bench::MakeFan(path, triangles)) {
    std::printf("cannot write %s\n", path.c_str());
    return false;
  }
  static char message[4096];
  double t = Bench::Now();
  const float groups = LoadOBJFile(path.c_str(), 0, message, 0, 0, 0, nullptr);
  const double load = Bench::Now() - t;
  std::remove(path.c_str());
  if (groups != 2 || !gOBJModel) {
    std::printf("fan load failed (%g): %s\n", groups, message);
    return false;
  }
  HostMesh host;
  host.SetArray(AMash3DDXF::kVertexAttributes, gOBJModel->vertexCount(), AMash3DDXF::kVertexAttributeSize);
  host.SetArray(AMash3DDXF::kFaceCreases, gOBJModel->faceCount(), AMash3DDXF::kCreaseRecordSize);
  void* table = host.Table();
  double seconds[4] = {};
  float findings[4] = {};
  for (int i = 0; i < 4; ++i) {
    PluginFunction f = i < 2 ? SetMesh3DFromOBJGroup : SetMesh3DFromOBJSmoothGroup;
    t = Bench::Now();
    findings[i] = f("crease", 1 + i % 2, nullptr, 0, 0, 0, table);
    seconds[i] = Bench::Now() - t;
  }
  FreeOBJModel(nullptr, 0, nullptr, 0, 0, 0, nullptr);
  // Every triangle borders the other group on its two edges at the centre.
  const bool right = findings[0] == triangles && findings[1] == triangles && findings[2] == triangles &&
                     findings[3] == triangles;
  std::printf("fan %6d: load %6.3f s, crease group 1 (links built) %6.3f s, group 2 %6.3f s, "
              "smoothing groups %6.3f s + %6.3f s; findings %s\n",
              triangles, load, seconds[0], seconds[1], seconds[2], seconds[3], right ? "right" : "WRONG");
  if (triangles >= 100000) {
    std::printf("target crease of the fan of 100,000 (links included) < 0.25 s: %s\n",
                seconds[0] < 0.25 ? "met" : "NOT met");
  }
  return right;
}

bool FanBenches() {
  std::printf("\n");
  bool ok = true;
  for (int triangles : {25000, 50000, 100000}) ok = FanBench(triangles) && ok;
  return ok;
}

// One load of the grid and the transfers after it, in seconds.
struct Round {
  double load, crease, creaseAgain, mask, smooth;
};

bool MeasureRound(const std::string& path, Round& round) {
  static char message[4096];
  double t = Bench::Now();
  const float groups = LoadOBJFile(path.c_str(), 0, message, 0, 0, 0, nullptr);
  round.load = Bench::Now() - t;
  if (groups != kGroups || !gOBJModel) {
    std::printf("load failed (%g): %s\n", groups, message);
    return false;
  }
  const std::uint32_t vertices = gOBJModel->vertexCount();
  const std::uint32_t faces = gOBJModel->faceCount();

  HostMesh host;
  host.SetArray(AMash3DDXF::kVertexAttributes, vertices, AMash3DDXF::kVertexAttributeSize);
  host.SetArray(AMash3DDXF::kFaceCreases, faces, AMash3DDXF::kCreaseRecordSize);
  void* table = host.Table();

  // The first pass builds the model's vertex-to-face links in its first
  // call; the second finds them there.
  double findings = 0, again = 0, writes = 0, smoothFindings = 0;
  round.crease = EachGroup(SetMesh3DFromOBJGroup, "crease", table, findings);
  const std::uint32_t checksum = CreaseChecksum(host);
  SetMesh3DInfo("smoothAll", 0, nullptr, 0, 0, 0, table);
  round.creaseAgain = EachGroup(SetMesh3DFromOBJGroup, "crease", table, again);
  const bool sameAgain = CreaseChecksum(host) == checksum;
  round.mask = EachGroup(SetMesh3DFromOBJGroup, "mask", table, writes, SetMesh3DInfo, "maskValue");
  SetMesh3DInfo("smoothAll", 0, nullptr, 0, 0, 0, table);
  round.smooth = EachGroup(SetMesh3DFromOBJSmoothGroup, "crease", table, smoothFindings);
  const bool sameSmooth = CreaseChecksum(host) == checksum;

  std::printf("load (LoadOBJFile)                   %7.3f s             %u vertices, %u faces\n", round.load,
              vertices, faces);
  std::printf("crease 16 groups, building the links %7.3f s = %.3f load   %.0f findings\n", round.crease,
              round.crease / round.load, findings);
  std::printf("crease 16 groups, links kept         %7.3f s = %.3f load   %.0f findings, same bits: %s\n",
              round.creaseAgain, round.creaseAgain / round.load, again, sameAgain ? "yes" : "NO");
  std::printf("  so building the links took about   %7.3f s\n", round.crease - round.creaseAgain);
  std::printf("mask 16 groups                       %7.3f s = %.3f load   %.0f writes\n", round.mask,
              round.mask / round.load, writes);
  std::printf("crease 16 smoothing groups           %7.3f s = %.3f load   %.0f findings, same bits: %s\n",
              round.smooth, round.smooth / round.load, smoothFindings, sameSmooth ? "yes" : "NO");
  std::printf("peak memory %.0f MB\n\n", Bench::PeakRss() / 1048576.0);
  FreeOBJModel(nullptr, 0, nullptr, 0, 0, 0, nullptr);
  return findings == 30000 && writes == 4000000 && sameAgain && sameSmooth;
}

// How the smoothing bands lie: stripes down the grid, or rows.
enum class Bands { kStripes, kRows };

const char* BandsName(Bands bands) {
  return bands == Bands::kStripes ? "each row in 64 bands across (stripes down the grid)"
                                  : "each group's faces in 64 bands of about a row (rows)";
}

// The grid of Bench::MakeQuadGrid, its groups' faces cut into kSmoothingIds
// bands of ids 1 to kSmoothingIds, an "s" line where the id changes: as
// stripes, each row cut across, each id a stripe of 15 or 16 faces across
// down the whole grid; as rows, each group's faces (62 or 63 rows) cut in
// face order, each band about a row long, ending mid-row.
bool MakeSmoothingBands(const std::string& path, Bands bands) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "# quad grid %d x %d in %d groups, %s\n", kSide, kSide, kGroups, BandsName(bands));
  for (int y = 0; y <= kSide; ++y) {
    for (int x = 0; x <= kSide; ++x) {
      std::fprintf(f, "v %.6f %.6f %.6f\n", x * 0.01, y * 0.01, 0.001 * ((x * 7 + y * 13) % 17));
    }
  }
  const int w = kSide + 1;
  auto groupOf = [](int y) { return static_cast<int>(static_cast<long long>(y) * kGroups / kSide); };
  int band = -1, id = 0, groupFirstRow = 0, groupFaces = 0;
  for (int y = 0; y < kSide; ++y) {
    const int b = groupOf(y);
    if (b != band) {
      band = b;
      groupFirstRow = y;
      int end = y;
      while (end < kSide && groupOf(end) == b) ++end;
      groupFaces = (end - y) * kSide;
      std::fprintf(f, "g band%02d\n", b);
    }
    for (int x = 0; x < kSide; ++x) {
      const long long k = static_cast<long long>(y - groupFirstRow) * kSide + x;  // the face's place in its group
      const int now = bands == Bands::kStripes ? 1 + x * kSmoothingIds / kSide
                                               : 1 + static_cast<int>(k * kSmoothingIds / groupFaces);
      if (now != id) {
        id = now;
        std::fprintf(f, "s %d\n", id);
      }
      const int a = y * w + x + 1;
      std::fprintf(f, "f %d %d %d %d\n", a, a + 1, a + w + 1, a + w);
    }
  }
  return std::fclose(f) == 0;
}

// Calls f with key and 1 to kSmoothingIds; returns the seconds taken and
// the results' sum in total. A negative result stops the run.
double EachSmoothingId(const char* key, void* table, double& total, bool masks) {
  total = 0;
  double seconds = 0;
  for (int i = 1; i <= kSmoothingIds; ++i) {
    if (masks) SetMesh3DInfo("maskValue", i, nullptr, 0, 0, 0, table);
    const double t = Bench::Now();
    const float r = SetMesh3DFromOBJSmoothGroup(key, i, nullptr, 0, 0, 0, table);
    seconds += Bench::Now() - t;
    if (r < 0) {
      std::printf("%s of smoothing group %d failed: %g\n", key, i, r);
      std::exit(1);
    }
    total += r;
  }
  return seconds;
}

// One load of the banded grid and its smoothing-group transfers.
struct BandRound {
  double load, links, crease, creaseAgain, mask;
};

bool MeasureBandRound(const std::string& path, BandRound& round) {
  static char message[4096];
  double t = Bench::Now();
  const float groups = LoadOBJFile(path.c_str(), 0, message, 0, 0, 0, nullptr);
  round.load = Bench::Now() - t;
  if (groups != kGroups || !gOBJModel || gOBJModel->_smoothingGroupCount != kSmoothingIds) {
    std::printf("load failed (%g): %s\n", groups, message);
    return false;
  }
  HostMesh host;
  host.SetArray(AMash3DDXF::kVertexAttributes, gOBJModel->vertexCount(), AMash3DDXF::kVertexAttributeSize);
  host.SetArray(AMash3DDXF::kFaceCreases, gOBJModel->faceCount(), AMash3DDXF::kCreaseRecordSize);
  void* table = host.Table();
  double findings = 0, again = 0, writes = 0, groupFindings = 0;
  round.links = EachGroup(SetMesh3DFromOBJGroup, "crease", table, groupFindings);
  SetMesh3DInfo("smoothAll", 0, nullptr, 0, 0, 0, table);
  round.crease = EachSmoothingId("crease", table, findings, false);
  const std::uint32_t checksum = CreaseChecksum(host);
  SetMesh3DInfo("smoothAll", 0, nullptr, 0, 0, 0, table);
  round.creaseAgain = EachSmoothingId("crease", table, again, false);
  const bool same = CreaseChecksum(host) == checksum;
  round.mask = EachSmoothingId("mask", table, writes, true);
  std::printf("load (LoadOBJFile)                   %7.3f s             %d smoothing ids\n", round.load,
              kSmoothingIds);
  std::printf("crease 16 groups, building the links %7.3f s = %.3f load\n", round.links, round.links / round.load);
  std::printf("crease 64 smoothing groups, building\n");
  std::printf("  the faces by id in the first call  %7.3f s = %.3f load   %.0f findings\n", round.crease,
              round.crease / round.load, findings);
  std::printf("crease 64 smoothing groups, kept     %7.3f s = %.3f load   %.0f findings, same bits: %s\n",
              round.creaseAgain, round.creaseAgain / round.load, again, same ? "yes" : "NO");
  std::printf("mask 64 smoothing groups             %7.3f s = %.3f load   %.0f writes\n", round.mask,
              round.mask / round.load, writes);
  std::printf("peak memory %.0f MB\n\n", Bench::PeakRss() / 1048576.0);
  FreeOBJModel(nullptr, 0, nullptr, 0, 0, 0, nullptr);
  return findings == again && findings > 0 && writes == 4000000 && same;
}

bool BandBench(Bands bands, int rounds) {
  const std::string path = "/tmp/harlune_bench_bands_" + std::to_string(getpid()) + ".obj";
  if (!MakeSmoothingBands(path, bands)) {
    std::printf("cannot write %s\n", path.c_str());
    return false;
  }
  const char* name = bands == Bands::kStripes ? "stripes" : "rows";
  std::printf("smoothing bands (%s): %d x %d quads in %d groups, %s; a first round, then %d rounds; nproc %ld\n\n"
              "first round, not counted:\n",
              name, kSide, kSide, kGroups, BandsName(bands), rounds, sysconf(_SC_NPROCESSORS_ONLN));
  std::vector<double> loads, creases, agains, masks;
  bool right = true;
  for (int r = 0; r <= rounds && right; ++r) {
    BandRound round{};
    right = MeasureBandRound(path, round);
    if (r == 0) continue;
    loads.push_back(round.load);
    creases.push_back(round.crease);
    agains.push_back(round.creaseAgain);
    masks.push_back(round.mask);
  }
  std::remove(path.c_str());
  if (!right) {
    std::printf("a round of the smoothing bands (%s) failed or found other counts\n", name);
    return false;
  }
  const double l = Median(loads), crease = Median(creases) / l;
  std::printf("%s: medians of %d rounds: load %.3f s, creasing all 64 smoothing groups with the faces by id built "
              "%.3f s = %.3f x load, kept %.3f s, masking all 64 %.3f s\n",
              name, rounds, l, Median(creases), crease, Median(agains), Median(masks));
  std::printf("target (%s) creasing all 64 (the faces by id built included) <= 1.0 x load: %s\n\n", name,
              crease <= 1.0 ? "met" : "NOT met");
  return true;
}

bool BandBenches(int rounds) {
  const bool stripes = BandBench(Bands::kStripes, rounds);
  return BandBench(Bands::kRows, rounds) && stripes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "fan") return FanBenches() ? 0 : 1;
  if (argc > 1 && std::string(argv[1]) == "bands") return BandBenches(argc > 2 ? std::max(1, std::atoi(argv[2])) : 4) ? 0 : 1;
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;

  const std::string path = "/tmp/harlune_bench_mesh_" + std::to_string(getpid()) + ".obj";
  if (!Bench::MakeQuadGrid(path, kSide, kGroups)) {
    std::printf("cannot write %s\n", path.c_str());
    return 1;
  }
  double load[3] = {-1, -1, -1};
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = -1;
    std::fclose(f);
  }
  std::printf("model: %d x %d quads in %d groups, %lld bytes of OBJ text; a first round, then %d rounds of load and "
              "transfers; nproc %ld, load average %.2f %.2f %.2f\n",
              kSide, kSide, kGroups, Bench::FileSize(path), rounds, sysconf(_SC_NPROCESSORS_ONLN), load[0], load[1],
              load[2]);
  std::printf("(the CPU is shared with other work: times vary from run to run)\n\nfirst round, not counted:\n");

  std::vector<double> loads, creases, masks;
  bool right = true;
  for (int r = 0; r <= rounds && right; ++r) {
    Round round{};
    right = MeasureRound(path, round);
    if (r == 0) continue;
    loads.push_back(round.load);
    creases.push_back(round.crease);
    masks.push_back(round.mask);
  }
  std::remove(path.c_str());
  if (!right) {
    std::printf("a round failed or found other counts\n");
    return 1;
  }
  const double l = Median(loads), crease = Median(creases) / l, mask = Median(masks) / l;
  std::printf("medians of %d rounds: load %.3f s, creasing all groups with the links built %.3f s = %.3f x load, "
              "masking all groups %.3f s = %.3f x load\n",
              rounds, l, Median(creases), crease, Median(masks), mask);
  std::printf("target creasing <= 0.25 x load: %s; masking <= 0.1 x load: %s\n", crease <= 0.25 ? "met" : "NOT met",
              mask <= 0.1 ? "met" : "NOT met");
  std::printf("\n");
  const bool bands = BandBenches(rounds);
  return FanBenches() && bands ? 0 : 1;
}
