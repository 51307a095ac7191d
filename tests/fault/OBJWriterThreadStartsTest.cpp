// The exports when thread starts are refused, always and after the first
// one or three: each export returns (in a child process given half a
// minute) and writes the bytes of the one-thread export.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "obj/OBJModel.h"
#include "obj/OBJModelWrite.h"
#include "tests/fault/ThreadStarts.h"
#include "tests/unit/FileTestSupport.h"

namespace {

using namespace WavefrontOBJ;

// The exit code of body run in a child process, or -1 when the child did not
// exit normally within limit (it is killed then).
int RunInChildWithin(std::chrono::seconds limit, const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  if (pid < 0) return -1;
  const auto until = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0) return -1;
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// 30 x 20 quads over 651 positions with normals, in four groups (one face
// also in a second group), two materials and smoothing ids 1 and 2: with
// pieces of 16 lines, dozens of pieces of every kind.
void BuildModel(OBJModel& m) {
  constexpr std::uint32_t kWide = 30, kHigh = 20;
  for (std::uint32_t y = 0; y <= kHigh; ++y) {
    for (std::uint32_t x = 0; x <= kWide; ++x) m._vertices->push_back(OBJVector(x * 0.5f, y * 0.25f, float(x % 3)));
  }
  m._normals->push_back(OBJVector(0, 0, 1));
  for (const char* name : {"red", "blue"}) {
    OBJMaterial material;
    material._name = name;
    m.addMaterial(material);
  }
  for (std::uint32_t y = 0, f = 0; y < kHigh; ++y) {
    for (std::uint32_t x = 0; x < kWide; ++x, ++f) {
      const std::uint32_t v = y * (kWide + 1) + x;
      OBJFace face;
      for (std::uint32_t corner : {v, v + 1, v + kWide + 2, v + kWide + 1}) face.addVertex(corner, 0, 0, false, y % 2);
      face._materialIndex = static_cast<std::int32_t>(x / 10) - 1;
      face._smoothingGroup = 1 + y / 10;
      m.addFace(face);
      m.addFaceToGroup("band" + std::to_string(y / 5), f);
      if (f == 77) m.addFaceToGroup("band3", f);
    }
  }
}

TEST(OBJWriterThreadStarts, EveryExportFinishesWithTheOneThreadBytes) {
  OBJModel model(true);
  BuildModel(model);
  filetest::ScratchDir dir;
  const std::string path = dir / "out.obj";
  struct Export {
    const char* name;
    std::function<bool(const OBJWriteSplit&)> write;
  };
  const char* out = path.c_str();
  const Export exports[] = {
      {"whole, face order", [&](const OBJWriteSplit& s) { return WriteOBJModel(model, out, true, nullptr, s); }},
      {"whole, by group", [&](const OBJWriteSplit& s) { return WriteOBJModel(model, out, false, nullptr, s); }},
      {"group", [&](const OBJWriteSplit& s) { return WriteOBJGroup(model, out, 1, nullptr, s); }},
      {"smoothing group", [&](const OBJWriteSplit& s) { return WriteOBJSmoothingGroup(model, out, 2, nullptr, s); }},
  };
  for (const Export& e : exports) {
    ASSERT_TRUE(e.write(OBJWriteSplit{1, 16, 16})) << e.name;
    const std::string expected = filetest::ReadAll(path);
    ASSERT_GT(expected.size(), 5000u) << e.name;
    for (unsigned allowed : {0u, 1u, 3u}) {
      SCOPED_TRACE(std::string(e.name) + ", starts refused after " + std::to_string(allowed));
      std::remove(path.c_str());
      const int failed = RunInChildWithin(std::chrono::seconds(30), [&] {
        const FaultTest::ThreadStartsRefused refused(allowed);
        if (!e.write(OBJWriteSplit{8, 16, 16})) return 1;
        return FaultTest::RefusedThreadStarts() >= 1 ? 0 : 2;
      });
      EXPECT_EQ(failed, 0) << "1: the export failed, 2: no start was refused, -1: it did not return";
      EXPECT_TRUE(filetest::ReadAll(path) == expected);
    }
  }
}

}  // namespace
