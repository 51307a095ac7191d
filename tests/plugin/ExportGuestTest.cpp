// The exports as a host's process meets them: a signal every millisecond
// during an export to a FIFO read slowly, a FIFO whose reader goes away,
// and a full file system under an export over an existing file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/plugin/PluginTestSupport.h"
#include "tests/unit/HostConditions.h"

namespace {

using TestSupport::AlarmEveryMillisecond;

// Reads the FIFO at path after a pause (so that the export's open waits),
// kept bytes at a time, until its end or until it has `upTo` bytes; then
// closes it.
std::string ReadFIFO(const std::string& path, std::size_t kept, std::size_t upTo) {
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::string text;
  std::string buffer(kept, '\0');
  for (ssize_t r; text.size() < upTo && (r = read(fd, &buffer[0], buffer.size())) > 0;) {
    text.append(buffer.data(), static_cast<std::size_t>(r));
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  close(fd);
  return text;
}

// Reads the FIFO at path as ReadFIFO does, on a thread of its own with
// SIGALRM blocked; Join waits for the reader (and first lets it see an end
// when the export gave up without opening the FIFO).
class FIFOReader {
 public:
  FIFOReader(const std::string& path, std::size_t kept, std::size_t upTo) : _path(path) {
    sigset_t alarm, previous;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, &previous);
    _thread = std::thread([=] {
      _text = ReadFIFO(path, kept, upTo);
      _done = true;
    });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
  std::string Join() {
    while (!_done) {
      const int fd = open(_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    _thread.join();
    return _text;
  }

 private:
  std::string _path;
  std::string _text;
  std::atomic<bool> _done{false};
  std::thread _thread;
};

std::string Text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

using TestSupport::ThreadsSetting;

struct Export {
  const char* function;
  double value;
};
// The whole model, its second group and its third smoothing group.
const Export kExports[] = {{"ExportOBJGroup", 0}, {"ExportOBJGroup", 2}, {"ExportOBJSmoothGroup", 3}};

class ExportGuest : public ::testing::Test {
 protected:
  // 150 x 150 quads in four bands, each its own group and smoothing group:
  // about 1.3 MB of text, a third of a megabyte a band.
  void SetUp() override {
    std::ostringstream text;
    constexpr int kSide = 150;
    for (int y = 0; y <= kSide; ++y) {
      for (int x = 0; x <= kSide; ++x) text << "v " << x * 0.25 << " " << y * 0.125 << " " << (x * y) % 7 << "\n";
    }
    for (int y = 0; y < kSide; ++y) {
      if (y % 38 == 0) text << "g band" << y / 38 << "\ns " << 1 + y / 38 << "\n";
      for (int x = 0; x < kSide; ++x) {
        const int v = y * (kSide + 1) + x + 1;
        text << "f " << v << " " << v + 1 << " " << v + kSide + 2 << " " << v + kSide + 1 << "\n";
      }
    }
    ASSERT_GE(Call("LoadOBJFile", _dir.Write("grid.obj", text.str()).c_str()), 0.0f);
  }
  ~ExportGuest() override { Call("FreeOBJModel"); }

  TempDir _dir;
};

// The export's open of the FIFO and its writes are interrupted again and
// again; every byte arrives, on one thread and on several.
TEST_F(ExportGuest, AnExportToASlowFIFOUnderAlarmsArrivesWhole) {
  const std::string fifo = _dir.Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string file = _dir.Path("file.obj");
  for (const char* threads : {"1", "4"}) {
    const ThreadsSetting setting(threads);
    for (const Export& e : kExports) {
      SCOPED_TRACE(std::string(e.function) + " " + std::to_string(e.value) + " on " + threads + " threads");
      ASSERT_EQ(Call(e.function, file.c_str(), e.value), 0.0f);
      const std::string expected = Text(file);
      FIFOReader reader(fifo, 4096, std::string::npos);
      float result;
      {
        const AlarmEveryMillisecond alarms;
        result = Call(e.function, fifo.c_str(), e.value);
      }
      const std::string received = reader.Join();
      EXPECT_EQ(result, 0.0f);
      EXPECT_EQ(received.size(), expected.size());
      EXPECT_TRUE(received == expected);
      EXPECT_GT(AlarmEveryMillisecond::Count(), 10u) << "the alarms did not come";
    }
  }
}

// A reader that goes away early fails the export (-1) instead of ending the
// host with SIGPIPE (its default action here); no SIGPIPE is left pending
// and the thread's mask is as it was.
TEST_F(ExportGuest, AFIFOReaderThatGoesAwayFailsTheExport) {
  const std::string fifo = _dir.Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct sigaction deflt {}, previous;
  deflt.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &deflt, &previous);
  sigset_t before;
  pthread_sigmask(SIG_SETMASK, nullptr, &before);
  for (const char* threads : {"1", "4"}) {
    const ThreadsSetting setting(threads);
    for (const Export& e : kExports) {
      SCOPED_TRACE(std::string(e.function) + " " + std::to_string(e.value) + " on " + threads + " threads");
      FIFOReader reader(fifo, 4096, 4096);
      EXPECT_EQ(Call(e.function, fifo.c_str(), e.value), -1.0f);
      reader.Join();
      sigset_t pending, after;
      sigpending(&pending);
      EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
      pthread_sigmask(SIG_SETMASK, nullptr, &after);
      EXPECT_EQ(sigismember(&after, SIGPIPE), sigismember(&before, SIGPIPE));
    }
  }
  sigaction(SIGPIPE, &previous, nullptr);
}

// A small tmpfs mounted while it lives (root only).
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::string& path) : _path(path) {
    _mounted = mkdir(path.c_str(), 0700) == 0 && mount("tmpfs", path.c_str(), "tmpfs", 0, "size=256k") == 0;
  }
  ~SmallFileSystem() {
    if (_mounted) umount2(_path.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return _mounted; }

 private:
  std::string _path;
  bool _mounted;
};

// Every export runs out of room part way over a file of 100,000 bytes
// (mode 0604): each fails (-1), the old file keeps its bytes and mode, and
// no temporary is left beside it.
TEST_F(ExportGuest, AFullFileSystemKeepsTheOldFile) {
  const SmallFileSystem small(_dir.Path("small"));
  if (!small.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  const std::string old = _dir.Write("small/model.obj", std::string(100000, 'x'));
  ASSERT_EQ(chmod(old.c_str(), 0604), 0);
  for (const Export& e : kExports) {
    SCOPED_TRACE(std::string(e.function) + " " + std::to_string(e.value));
    EXPECT_EQ(Call(e.function, old.c_str(), e.value), -1.0f);
    EXPECT_TRUE(Text(old) == std::string(100000, 'x'));
    struct stat info;
    ASSERT_EQ(stat(old.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0604u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(_dir.Path("small")), {}), 1);
  }
}

}  // namespace
