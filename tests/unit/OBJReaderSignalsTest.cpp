// The OBJ and MTL readers under a host's signals: a SIGALRM every
// millisecond with a handler installed without SA_RESTART interrupts every
// blocking open, read and write, which the readers retry. FIFOs fed slowly
// make the calls block: the model is read whole, without a message, and
// the smoothing overflow's log is written whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "obj/OBJModel.h"
#include "obj/OBJReadText.h"
#include "tests/unit/HostConditions.h"
#include "tests/unit/OBJModelCompare.h"
#include "tests/unit/OBJTestFiles.h"

namespace {

using WavefrontOBJ::OBJModel;

using TestSupport::AlarmEveryMillisecond;

using TestSupport::QuietThread;

// Opens the FIFO at path for writing once its reader has opened it; -1 when
// none comes within a few seconds.
int OpenWhenRead(const std::string& path) {
  for (int tries = 0; tries < 5000; ++tries) {
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return -1;
}

// Feeds text into the FIFO at path, a little at a time, once a reader has
// waited in its open for a while (interrupted again and again).
std::thread SlowWriter(const std::string& path, const std::string& text) {
  return QuietThread([path, text] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int fd = OpenWhenRead(path);
    if (fd < 0) return;
    for (std::size_t at = 0; at < text.size(); at += 500) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      const std::size_t n = std::min<std::size_t>(500, text.size() - at);
      if (write(fd, text.data() + at, n) != static_cast<ssize_t>(n)) break;
    }
    close(fd);
  });
}

TEST(OBJReaderSignals, FifosFedSlowlyAreReadWhole) {
  OBJTest::ScratchDir dir;
  std::string text = "mtllib lib.mtl\nusemtl red\n";
  for (int i = 0; i < 3000; ++i) text += "v " + std::to_string(i) + " 1 2\n";
  for (int i = 1; i + 2 <= 3000; ++i) text += "f " + std::to_string(i) + " " + std::to_string(i + 1) + " 3\n";
  std::string library;
  for (int i = 0; i < 500; ++i) library += "newmtl m" + std::to_string(i) + "\nKd 1 0 0\n";
  library += "newmtl red\nKd 1 0 0\n";
  dir.Write("lib.mtl", library);
  const OBJTest::Loaded want = OBJTest::ReadText(text, false, dir / "m.obj");
  ASSERT_TRUE(want.ok);
  ASSERT_EQ(want->_materials.size(), 501u);

  std::filesystem::remove(dir / "lib.mtl");
  ASSERT_EQ(mkfifo((dir / "m.obj").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir / "lib.mtl").c_str(), 0600), 0);
  for (bool strict : {false, true}) {
    SCOPED_TRACE(strict ? "strict" : "lenient");
    std::thread obj = SlowWriter(dir / "m.obj", text);
    std::thread mtl = SlowWriter(dir / "lib.mtl", library);
    OBJModel model(true);
    bool ok = false;
    {
      const AlarmEveryMillisecond alarms;
      ok = model.read(dir / "m.obj", strict);
    }
    obj.join();
    mtl.join();
    EXPECT_TRUE(ok);
    OBJTest::ExpectSameModel(model, *want.model);
    EXPECT_GT(AlarmEveryMillisecond::Count(), 20u) << "the alarms did not come";
  }
}

// The 257th smoothing id appends two lines to "error_objmodel_read.txt" in
// the current folder: here a FIFO, whose open waits for its reader.
TEST(OBJReaderSignals, TheOverflowLogIsWrittenWhole) {
  OBJTest::ScratchDir dir;
  const std::string here = std::filesystem::current_path().string();
  std::filesystem::current_path(dir.path());
  ASSERT_EQ(mkfifo("error_objmodel_read.txt", 0600), 0);
  std::string logged;
  std::atomic<bool> finished{false};
  std::thread reader = QuietThread([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int fd = open("error_objmodel_read.txt", O_RDONLY);
    if (fd >= 0) {
      char buffer[256];
      for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) logged.append(buffer, static_cast<std::size_t>(n));
      close(fd);
    }
    finished = true;
  });
  std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  for (int i = 1; i <= 257; ++i) text += "s " + std::to_string(i) + "\nf 1 2 3\n";
  bool ok = true;
  {
    const AlarmEveryMillisecond alarms;
    ok = OBJTest::ReadText(text).ok;
  }
  // Should the log not have been written, this lets the reader's open end.
  while (!finished) {
    const int unblock = open("error_objmodel_read.txt", O_WRONLY | O_NONBLOCK);
    if (unblock >= 0) close(unblock);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  reader.join();
  std::filesystem::current_path(here);
  EXPECT_FALSE(ok);
  EXPECT_EQ(logged, "ERROR: _smoothingGroupCount = 256\nline = s 257\n");
}

}  // namespace
