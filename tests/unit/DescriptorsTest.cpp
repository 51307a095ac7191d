/*
 * Runs the descriptor calls against real kernel objects: pipes for Sys_WriteDescriptor and
 * Sys_ReadDescriptor, proc files for Sys_ReadSmallFile. In the transfer test one pipe serves both
 * directions in turn, with a helper thread working the far end slowly while the tested call runs
 * on the main thread. The write half must drain the pipe completely before the read half starts,
 * because both compare against the same sent bytes.
 */
#include "system/platform/Descriptors.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/unit/HostConditions.h"

namespace {

using TestSupport::AlarmEveryMillisecond;

using TestSupport::QuietThread;

// Reads and writes through a pipe whose other end is slow, under a signal
// every millisecond: every byte arrives, in order.
TEST(Descriptors, InterruptedTransfersAreCompleted) {
  constexpr std::size_t kBytes = std::size_t(1) << 20;
  std::vector<char> sent(kBytes);
  // The i / 251 term breaks the 256-byte period of i * 7, so a lost or repeated block shows: byte
  // 0 is 0, byte 256 is 1 and byte 16384 is 65.
  for (std::size_t i = 0; i < kBytes; ++i) sent[i] = static_cast<char>(i * 7 + i / 251);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const AlarmEveryMillisecond alarms;

  std::vector<char> received(kBytes);
  // Taking at most 16384 bytes per pause keeps the pipe full, so the 1 MiB write has to block and
  // gets interrupted.
  std::thread reader = QuietThread([&] {
    std::size_t got = 0;
    while (got < kBytes) {
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      const ssize_t r = read(ends[0], received.data() + got, 16384);
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
    }
  });
  EXPECT_TRUE(Sys_WriteDescriptor(ends[1], sent.data(), kBytes)) << std::strerror(errno);
  reader.join();
  EXPECT_TRUE(received == sent);

  std::thread writer = QuietThread([&] {
    for (std::size_t at = 0; at < kBytes; at += 16384) {
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      if (write(ends[1], sent.data() + at, 16384) != 16384) break;
    }
    // Closing the write end is what gives the reading side its end of file; without it the read
    // below would wait forever.
    close(ends[1]);
  });
  // One byte more than is sent, so the read can't finish by filling the buffer and has to meet the
  // end of file.
  std::vector<char> back(kBytes + 1);
  std::size_t got = 0;
  EXPECT_TRUE(Sys_ReadDescriptor(ends[0], back.data(), back.size(), got));
  writer.join();
  EXPECT_EQ(got, kBytes);
  back.resize(got);
  EXPECT_TRUE(back == sent);
  EXPECT_GT(AlarmEveryMillisecond::Count(), 10u) << "the alarms did not come";
  close(ends[0]);
}

// A write to a pipe whose reader is gone fails with EPIPE; no SIGPIPE is
// left for the process, and the thread's mask is as it was.
TEST(Descriptors, AGonePipeReaderFailsTheWriteWithoutASignal) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  sigset_t before;
  // With a null set the call changes nothing and only reports the current mask.
  pthread_sigmask(SIG_SETMASK, nullptr, &before);
  const char text[] = "v 1 2 3\n";
  errno = 0;
  EXPECT_FALSE(Sys_WriteDescriptor(ends[1], text, sizeof text - 1));
  EXPECT_EQ(errno, EPIPE);
  sigset_t pending, after;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
  pthread_sigmask(SIG_SETMASK, nullptr, &after);
  EXPECT_EQ(sigismember(&after, SIGPIPE), sigismember(&before, SIGPIPE));
  close(ends[1]);
}

TEST(Descriptors, SmallFilesAreReadWholeOrNotAtAll) {
  std::string text;
  EXPECT_TRUE(Sys_ReadSmallFile("/proc/self/stat", text, 4096));
  EXPECT_FALSE(text.empty());
  // The stat line is longer than 4 bytes, so the limit must make the call fail rather than return
  // a cut text.
  EXPECT_FALSE(Sys_ReadSmallFile("/proc/self/stat", text, 4));
  EXPECT_FALSE(Sys_ReadSmallFile("/nonexistent/cpu.max", text, 256));
}

}  // namespace
