// The parallel read gives the model, message and result of the one-pass
// read, field by field, on texts of every kind, with many small chunks so
// that a small text spans many of them.
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <random>
#include <string>

#include "obj/OBJModel.h"
#include "obj/OBJReadText.h"
#include "system/Workers.h"
#include "system/LargeBlocks.h"
#include "system/Sanitizer.h"
#include "tests/unit/OBJModelCompare.h"
#include "tests/unit/OBJTestFiles.h"

namespace {

using WavefrontOBJ::OBJModel;

using OBJTest::ExpectSameModel;

// One-pass and parallel reads of text, compared for every chunk size, both
// modes and both scopes (the whole model, and the positions alone); most
// chunk sizes with windows too, some of them shorter than a line.
void ExpectParallelReadsAlike(const std::string& text, const std::string& path,
                              LargeBlocks::PagePlan pages = LargeBlocks::PagePlan::Chosen) {
  using WavefrontOBJ::OBJReadScope;
  for (OBJReadScope scope : {OBJReadScope::Whole, OBJReadScope::PositionsOnly}) {
    for (bool strict : {false, true}) {
      OBJModel one(true);
      const bool oneOk = WavefrontOBJ::ReadOBJText(one, text.data(), text.size(), path, strict, scope);
      // A few windows a text, whatever its size.
      const std::size_t size = text.size();
      const struct {
        std::size_t chunk, window;
      } cuts[] = {{1, SIZE_MAX}, {7, size / 9 + 100}, {64, size / 4 + 333}, {1000, SIZE_MAX}, {1u << 20, size / 2 + 1}};
      for (const auto& cut : cuts) {
        SCOPED_TRACE(std::string(strict ? "strict" : "lenient") + ", chunks of " + std::to_string(cut.chunk) +
                     ", windows of " + std::to_string(cut.window) +
                     (scope == OBJReadScope::Whole ? ", whole" : ", positions only"));
        OBJModel parallel(true);
        EXPECT_EQ(WavefrontOBJ::ReadOBJTextParallel(parallel, text.data(), text.size(), path, strict, 4, cut.chunk,
                                                    scope, pages, cut.window),
                  oneOk);
        ExpectSameModel(parallel, one);
      }
    }
  }
}

// A random text of the common lines: vectors, faces of every corner form
// with absolute and relative indices, groups (several names a line, names
// repeated), smoothing ids, materials, comments and objects; CRLF lines when
// asked.
std::string RandomText(std::mt19937& random, int lines, bool crlf) {
  std::string text = "mtllib m.mtl\n";
  std::uint32_t positions = 0, coordinates = 0, normals = 0;
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int line = 0; line < lines; ++line) {
    std::string s;
    const int kind = pick(16);
    if (kind < 4 || positions < 3) {
      s = "v " + std::to_string(pick(2000) / 7.0) + " " + std::to_string(-pick(100)) + " 0." + std::to_string(pick(99));
      ++positions;
    } else if (kind == 4) {
      s = "vt 0." + std::to_string(pick(1000)) + " 1";
      ++coordinates;
    } else if (kind == 5) {
      s = "vn 0 0 1";
      ++normals;
    } else if (kind < 11) {
      const int form = pick(4);
      const bool t = (form == 1 || form == 2) && coordinates > 0;
      const bool n = (form == 2 || form == 3) && normals > 0;
      s = "f";
      const int corners = 3 + pick(4);
      for (int c = 0; c < corners; ++c) {
        const bool relative = pick(3) == 0;
        auto index = [&](std::uint32_t count) {
          const int i = 1 + pick(static_cast<int>(count));
          return std::to_string(relative ? i - static_cast<int>(count) - 1 : i);
        };
        s += " " + index(positions);
        if (t || n) s += "/";
        if (t) s += index(coordinates);
        if (n) s += "/" + index(normals);
      }
    } else if (kind == 11) {
      s = "g";
      for (int g = pick(3); g >= 0; --g) s += " part" + std::to_string(pick(5));
    } else if (kind == 12) {
      s = pick(4) == 0 ? "s off" : "s " + std::to_string(pick(6));
    } else if (kind == 13) {
      s = "usemtl " + std::string(pick(3) == 0 ? "blue" : "red");
    } else if (kind == 14) {
      s = "# a comment " + std::string(pick(200), 'x');
    } else {
      s = pick(2) ? "o thing" : "";
    }
    text += s + (crlf && !s.empty() ? "\r\n" : "\n");
  }
  return text;
}

class OBJReadParallel : public ::testing::Test {
 protected:
  OBJReadParallel() {
    _dir.Write("m.mtl", "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n");
    _path = _dir / "m.obj";
  }
  OBJTest::ScratchDir _dir;
  std::string _path;
};

TEST_F(OBJReadParallel, RandomTextsReadAlike) {
  std::mt19937 random(20261218);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ExpectParallelReadsAlike(RandomText(random, 40 + round * 30, false), _path);
  }
}

TEST_F(OBJReadParallel, ProblemsAnywhereReadAsTheOnePassReaderReadsThem) {
  std::mt19937 random(7);
  const std::string body = RandomText(random, 300, false);
  // Lines the one-pass reader reports or stops at, put at several places.
  const char* const problems[] = {
      "l 1 2",               // reported
      "f 1/1 2/2 3/3/3",     // reported, the face dropped
      "f 1 2 99999",         // stops the read
      "f 0 1 2",             // stops the read
      "usemtl missing",      // silent when lenient, stops when strict
      "\r",                  // a blank CRLF line
      "mtllib missing.mtl",  // a library that is not there
      "f",                   // no corners: no face
      "vp 1 2 3",            // a position, by the first letter
  };
  for (const char* problem : problems) {
    for (std::size_t at : {std::size_t(0), body.size() / 3, body.size()}) {
      const std::size_t cut = at == 0 ? 0 : body.find('\n', at) + 1;
      SCOPED_TRACE(std::string(problem) + " at " + std::to_string(cut));
      ExpectParallelReadsAlike(body.substr(0, cut) + problem + "\n" + body.substr(cut), _path);
    }
  }
}

TEST_F(OBJReadParallel, LineEndsLongLinesAndManySmoothingIds) {
  std::mt19937 random(11);
  ExpectParallelReadsAlike(RandomText(random, 200, true), _path);
  std::string noLastFeed = RandomText(random, 100, false);
  noLastFeed += "g last group";  // a sparse last line without a line feed
  ExpectParallelReadsAlike(noLastFeed, _path);
  ExpectParallelReadsAlike(noLastFeed.substr(0, noLastFeed.size() - 12) + "f 1 2 3", _path);

  std::string longFace = "v 0 0 0\nv 1 0 0\nv 1 1 0\n";
  for (int i = 0; i < 85; ++i) longFace += "v " + std::to_string(i) + " 2 0\n";
  longFace += "f";
  for (int i = 1; i <= 88; ++i) longFace += " " + std::to_string(i) + std::string(20, ' ');
  ExpectParallelReadsAlike(longFace + "\n", _path);
  ExpectParallelReadsAlike(longFace + " 1\nv 5 5 5\nf 1 2 3\n", _path);  // a repeated corner is dropped
  longFace += "\nv 9 9 9\nf";
  for (int i = 1; i <= 89; ++i) longFace += " " + std::to_string(i);
  ExpectParallelReadsAlike(longFace + "\n", _path);  // 89 corners stop the read

  // Smoothing ids up to the limit read in parallel; one more new id stops the read.
  const std::string here = std::filesystem::current_path().string();
  std::filesystem::current_path(_dir / "");
  std::string smoothing = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  for (int i = 1; i <= 256; ++i) smoothing += "s " + std::to_string(i) + "\nf 1 2 3\n";
  ExpectParallelReadsAlike(smoothing + "s 5\nf 1 2 3\n", _path);
  ExpectParallelReadsAlike(smoothing + "s 999\nf 1 2 3\n", _path);
  std::filesystem::current_path(here);
}

TEST_F(OBJReadParallel, OtherEncodingsAndModelsThatAreNotEmpty) {
  const std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
  ExpectParallelReadsAlike("\xEF\xBB\xBF" + text, _path);
  ExpectParallelReadsAlike(std::string("v 0 0 0\nv 1 0 0\n\0\nv 0 1 0\nf 1 2 3\n", 30), _path);
  ExpectParallelReadsAlike("", _path);

  // A read into a model that holds something adds to it, as the one-pass read does.
  OBJModel one(true), parallel(true);
  ASSERT_TRUE(WavefrontOBJ::ReadOBJText(one, text.data(), text.size(), _path, false));
  ASSERT_TRUE(WavefrontOBJ::ReadOBJText(parallel, text.data(), text.size(), _path, false));
  EXPECT_TRUE(WavefrontOBJ::ReadOBJText(one, text.data(), text.size(), _path, false));
  EXPECT_TRUE(WavefrontOBJ::ReadOBJTextParallel(parallel, text.data(), text.size(), _path, false, 4, 8));
  ExpectSameModel(parallel, one);
}

// The size decisions of a file read, for sizes past what a 32-bit size_t
// holds too: a large file is read in windows, never refused for its size.
TEST(OBJReadParallelPlan, LargeFilesAreReadInWindows) {
  using WavefrontOBJ::OBJParallelPlanFor;
  const std::uint64_t minimum = Sys_ThreadedFrom(std::size_t(4) << 20);
  const std::size_t window = std::size_t(256) << 20;
  EXPECT_EQ(OBJParallelPlanFor(minimum - 1, 8).windowBytes, 0u);
  EXPECT_EQ(OBJParallelPlanFor(minimum, 1).windowBytes, 0u);
  EXPECT_EQ(OBJParallelPlanFor(minimum, 8).windowBytes, minimum);
  EXPECT_EQ(OBJParallelPlanFor(minimum, 8).chunkBytes, minimum / 64 + 1);
  for (std::uint64_t size : {std::uint64_t(window) + 1, std::uint64_t(3) << 30, (std::uint64_t(4) << 30) + 5,
                             std::uint64_t(1) << 40}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(OBJParallelPlanFor(size, 8).windowBytes, window);
    EXPECT_EQ(OBJParallelPlanFor(size, 16).chunkBytes, window / 128 + 1);
  }
}

// A file large enough for the threads, read by OBJModel::read as LoadOBJFile
// does, and the same bytes read by the one-pass reader: the file is read into
// memory on the threads, then parsed there.
TEST_F(OBJReadParallel, LargeFilesReadByPathAlike) {
  std::mt19937 random(3);
  std::string text;
  while (text.size() < (std::size_t(5) << 20)) text += RandomText(random, 2000, false).substr(13);  // no mtllib
  text = "mtllib m.mtl\n" + text;
  _dir.Write("m.obj", text);
  const char* saved = std::getenv("HARLUNE_THREADS");
  const std::string keep = saved ? saved : "";
  setenv("HARLUNE_THREADS", "4", 1);
  for (const std::string& body : {text, text + "l 1 2\n"}) {  // the second goes to the one-pass reader
    _dir.Write("m.obj", body);
    for (bool strict : {false, true}) {
      OBJModel one(true), fromFile(true);
      const bool oneOk = WavefrontOBJ::ReadOBJText(one, body.data(), body.size(), _path, strict);
      EXPECT_EQ(fromFile.read(_path, strict), oneOk);
      ExpectSameModel(fromFile, one);
    }
  }
  if (saved) {
    setenv("HARLUNE_THREADS", keep.c_str(), 1);
  } else {
    unsetenv("HARLUNE_THREADS");
  }
}

// Out of memory on a file for the threads: the read stops at the same line
// whatever the thread count, the threads leaving no address space taken
// behind them. Each read runs in a child process whose address space is
// capped at what it uses plus 200 MB (about 45 blocks of faces); the
// sanitizer's allocator reserves far more than any cap would leave, so this
// runs without it only.
TEST_F(OBJReadParallel, OutOfMemoryStopsAtTheSameLineOnAnyThreadCount) {
#if HARLUNE_ADDRESS_SANITIZER
  GTEST_SKIP() << "address space cap does not work under AddressSanitizer";
#else
  std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  for (int i = 0; i < 600000; ++i) text += "f 1 2 3\n";  // 4.8 MB of text, 660 MB of faces
  _dir.Write("m.obj", text);
  const auto messageOn = [&](const char* threads) {
    int out[2];
    if (pipe(out) != 0) return std::string("no pipe");
    const pid_t pid = fork();
    if (pid == 0) {
      close(out[0]);
      setenv("HARLUNE_THREADS", threads, 1);
      std::FILE* status = std::fopen("/proc/self/statm", "r");
      unsigned long pages = 0;
      if (!status || std::fscanf(status, "%lu", &pages) != 1) _exit(10);
      std::fclose(status);
      rlimit cap{};
      cap.rlim_cur = cap.rlim_max = pages * 4096ul + (200ul << 20);
      if (setrlimit(RLIMIT_AS, &cap) != 0) _exit(11);
      OBJModel model(true);
      const bool ok = model.read(_path, false);
      const std::string said = (ok ? "read " : "") + model._message;
      const bool written = write(out[1], said.data(), said.size()) == static_cast<ssize_t>(said.size());
      _exit(written ? 0 : 12);
    }
    close(out[1]);
    std::string said;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return std::string("no child");
    return WEXITSTATUS(status) == 0 ? said : "exit " + std::to_string(WEXITSTATUS(status));
  };
  const std::string one = messageOn("1");
  EXPECT_EQ(one.rfind("Out of memory at line ", 0), 0u) << one;
  EXPECT_EQ(messageOn("16"), one);
  EXPECT_EQ(messageOn("4"), one);
#endif
}

}  // namespace

// A grid of side x side quads in four groups: enough faces for several
// blocks of the small model's 4000.
std::string QuadGrid(int side) {
  std::string text;
  for (int y = 0; y <= side; ++y) {
    for (int x = 0; x <= side; ++x) text += "v " + std::to_string(x) + " " + std::to_string(y) + " 0.5\n";
  }
  for (int y = 0; y < side; ++y) {
    if (y % (side / 4) == 0) text += "g band" + std::to_string(y) + "\ns " + std::to_string(y) + "\n";
    for (int x = 0; x < side; ++x) {
      const int a = y * (side + 1) + x + 1;
      text += "f " + std::to_string(a) + " " + std::to_string(a + 1) + " " + std::to_string(a + side + 2) + " " +
              std::to_string(a + side + 1) + "\n";
    }
  }
  return text;
}

#if !HARLUNE_ADDRESS_SANITIZER
// The flags the kernel shows for the mapping that holds address ("hg": huge
// pages asked for, "nh": refused).
std::string VmFlagsAt(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(address);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    unsigned long long first = 0, last = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> first >> dash >> last && dash == '-') {
      inside = first <= at && at < last;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return line.substr(8) + " ";
    }
  }
  return "";
}
#endif

// Whether this kernel takes the advice for huge pages at all.
bool HugePageAdviceAccepted() {
  using namespace LargeBlocks;
  void* p = Map(kHugePage);
  const bool accepted = p && Advise(p, kHugePage, true);
  if (p) munmap(p, kHugePage);
  return accepted;
}

// However the face records' pages are provided (small, huge, or huge until
// the first fault and then small), the model is the one-pass reader's; the
// mapping of the faces carries the advice of the path taken.
TEST_F(OBJReadParallel, EveryWayOfProvidingFacePagesReadsAlike) {
  using LargeBlocks::PagePlan;
  const std::string text = QuadGrid(110);  // 12,100 faces: four blocks
  const struct {
    PagePlan plan;
    const char* flag;  // expected among the mapping's flags, where huge pages exist
    const char* absent;
  } cases[] = {{PagePlan::Chosen, "", ""},  // as the faults come
               {PagePlan::Huge, " hg ", " nh "},
               {PagePlan::Switched, " nh ", " hg "},
               {PagePlan::Small, "", " hg "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.plan));
    ExpectParallelReadsAlike(text, _path, c.plan);
#if !HARLUNE_ADDRESS_SANITIZER
    OBJModel model(true);
    ASSERT_TRUE(WavefrontOBJ::ReadOBJTextParallel(model, text.data(), text.size(), _path, false, 4, 4096,
                                                  WavefrontOBJ::OBJReadScope::Whole, c.plan));
    ASSERT_EQ(model._faces->_blocks.size(), 4u);
    // The blocks of one read are cut from one mapping.
    const std::string flags = VmFlagsAt(&(*model._faces)[0]);
    ASSERT_FALSE(flags.empty());
    EXPECT_EQ(VmFlagsAt(&(*model._faces)[12099]), flags);
    if (HugePageAdviceAccepted()) {
      EXPECT_NE(flags.find(c.flag), std::string::npos) << flags;
      if (*c.absent) {
        EXPECT_EQ(flags.find(c.absent), std::string::npos) << flags;
      }
    }
#endif
  }
}

// Where the kernel refuses the page advice (no transparent huge pages; here
// a seccomp filter answers EINVAL to it, in a child process), the read goes
// on with the pages as they come and gives the same model.
TEST_F(OBJReadParallel, RefusedPageAdviceFallsBackToSmallPages) {
  const std::string text = QuadGrid(110);
  OBJModel one(true);
  ASSERT_TRUE(WavefrontOBJ::ReadOBJText(one, text.data(), text.size(), _path, false));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // madvise(addr, length, MADV_HUGEPAGE or MADV_NOHUGEPAGE) fails with EINVAL.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_madvise, 0, 4),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, MADV_HUGEPAGE, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, MADV_NOHUGEPAGE, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
      _exit(2);
    }
    EXPECT_FALSE(HugePageAdviceAccepted());
    for (LargeBlocks::PagePlan plan : {LargeBlocks::PagePlan::Chosen, LargeBlocks::PagePlan::Huge}) {
      OBJModel parallel(true);
      EXPECT_TRUE(WavefrontOBJ::ReadOBJTextParallel(parallel, text.data(), text.size(), _path, false, 4, 4096,
                                                    WavefrontOBJ::OBJReadScope::Whole, plan));
      ExpectSameModel(parallel, one);
#if !HARLUNE_ADDRESS_SANITIZER
      EXPECT_EQ(VmFlagsAt(&(*parallel._faces)[0]).find(" hg "), std::string::npos);
#endif
    }
    std::fflush(stdout);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no seccomp filter here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

#if !HARLUNE_ADDRESS_SANITIZER
// Once huge faults were slow, the blocks of a growing array stay on small
// pages for a while (each would otherwise pay one slow fault), and the array
// still stores what it is given.
TEST(OBJBlockPages, AfterSlowHugePagesAGrowingArrayStaysOnSmallPages) {
  LargeBlocks::NoteSlowHugePages();
  EXPECT_TRUE(LargeBlocks::HugePagesSlowLately());
  WavefrontOBJ::OBJFaceArray faces(4000);
  WavefrontOBJ::OBJFace face;
  face._vertexCount = 1;
  for (std::uint32_t i = 0; i < 9000; ++i) ASSERT_TRUE(faces.push_back(face));
  for (const WavefrontOBJ::OBJFace* block : faces._blocks) EXPECT_EQ(VmFlagsAt(block).find(" hg "), std::string::npos);
  EXPECT_EQ(faces[8999]._vertexCount, 1u);
}
#endif
