#include "system/Workers.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Every index of every phase runs once, and no index of a phase runs before
// every index of the phase before has run.
TEST(SysWorkers, PhasesRunEachIndexOnceAndInOrder) {
  const std::vector<std::size_t> layouts[] = {{}, {0}, {1}, {7, 0, 7}, {64, 1, 64, 3, 64}, {500, 500, 500, 500}};
  for (unsigned threads : {1u, 2u, 5u, 16u}) {
    for (const std::vector<std::size_t>& counts : layouts) {
      std::vector<std::vector<std::atomic<unsigned>>> runs(counts.size());
      for (std::size_t p = 0; p < counts.size(); ++p) runs[p] = std::vector<std::atomic<unsigned>>(counts[p]);
      std::vector<std::atomic<unsigned>> early(counts.size());
      std::atomic<unsigned> finished[8] = {};
      Sys_ForEachChunkInPhases(threads, counts, [&](std::size_t phase, std::size_t i) {
        if (phase > 0 && finished[phase - 1] != counts[phase - 1]) ++early[phase];
        // The first index of each phase lags, so that the others would run
        // ahead into the next phase if they could.
        if (i == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++runs[phase][i];
        ++finished[phase];
      });
      for (std::size_t p = 0; p < counts.size(); ++p) {
        EXPECT_EQ(early[p], 0u) << threads << " threads, phase " << p << " began early";
        for (std::size_t i = 0; i < counts[p]; ++i) ASSERT_EQ(runs[p][i], 1u) << "phase " << p << ", index " << i;
      }
    }
  }
}

// Workers run with every signal blocked, whatever the caller's mask; the
// caller's own mask is as it was, during its share and after.
TEST(SysWorkers, WorkersStartWithEverySignalBlocked) {
  sigset_t before;
  pthread_sigmask(SIG_SETMASK, nullptr, &before);
  std::atomic<unsigned> open{0}, workers{0};
  std::atomic<bool> callerMaskKept{false};
  Sys_RunOnThreads(4, [&](const Sys_Crew& crew) {
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    if (crew.OnCaller()) {
      callerMaskKept = sigismember(&mask, SIGINT) == sigismember(&before, SIGINT) &&
                       sigismember(&mask, SIGALRM) == sigismember(&before, SIGALRM);
      return;
    }
    ++workers;
    for (int s : {SIGINT, SIGTERM, SIGALRM, SIGPROF, SIGPIPE, SIGUSR1, SIGCHLD}) open += sigismember(&mask, s) != 1;
  });
  EXPECT_GT(workers, 0u);
  EXPECT_EQ(open, 0u);
  EXPECT_TRUE(callerMaskKept);
  sigset_t after;
  pthread_sigmask(SIG_SETMASK, nullptr, &after);
  EXPECT_EQ(sigismember(&after, SIGINT), sigismember(&before, SIGINT));
}

// When the calling thread's share throws, the workers have finished and
// been joined before the exception reaches the caller.
TEST(SysWorkers, AThrowingShareJoinsTheWorkersFirst) {
  std::atomic<unsigned> finished{0};
  unsigned workers = 0;
  try {
    Sys_RunOnThreads(4, [&](const Sys_Crew& crew) {
      if (crew.OnCaller()) {
        workers = crew.Size() - 1;
        throw std::runtime_error("share failed");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ++finished;
    });
    ADD_FAILURE() << "the exception was lost";
  } catch (const std::runtime_error&) {
    EXPECT_EQ(finished.load(), workers);
  }
}

// The calling thread's share sees the final count of threads, which is what
// the call returns.
TEST(SysWorkers, TheCallerSeesTheFinalCount) {
  for (unsigned threads : {1u, 2u, 7u}) {
    unsigned seen = 0;
    std::atomic<unsigned> ran{0};
    const unsigned count = Sys_RunOnThreads(threads, [&](const Sys_Crew& crew) {
      ++ran;
      if (crew.OnCaller()) seen = crew.Size();
    });
    EXPECT_EQ(count, threads);
    EXPECT_EQ(seen, count);
    EXPECT_EQ(ran.load(), count);
  }
}

TEST(SysWorkers, CpuQuotaTexts) {
  const struct {
    const char* text;
    unsigned threads;
  } cases[] = {{"max 100000", 0},       {"200000 100000\n", 2}, {"150000 100000", 2}, {"50000 100000", 1},
               {"100000 100000", 1},    {"9900000 100000", 16}, {"0 100000", 0},      {"100000 0", 0},
               {"", 0},                 {"garbage", 0},         {"-100 100000", 0},   {"100000", 0}};
  for (const auto& c : cases) EXPECT_EQ(Sys_CpuQuotaThreads(c.text), c.threads) << '"' << c.text << '"';
  EXPECT_EQ(Sys_CpuQuotaThreads(nullptr), 0u);
}

// Restores HARLUNE_THREADS and the thread's CPUs when a test ends.
class KeptSettings {
 public:
  KeptSettings() : _had(std::getenv("HARLUNE_THREADS") != nullptr) {
    if (_had) _threads = std::getenv("HARLUNE_THREADS");
    sched_getaffinity(0, sizeof _cpus, &_cpus);
  }
  ~KeptSettings() {
    if (_had) {
      setenv("HARLUNE_THREADS", _threads.c_str(), 1);
    } else {
      unsetenv("HARLUNE_THREADS");
    }
    sched_setaffinity(0, sizeof _cpus, &_cpus);
  }
  const cpu_set_t& cpus() const { return _cpus; }

 private:
  bool _had;
  std::string _threads;
  cpu_set_t _cpus;
};

// HARLUNE_THREADS limits the workers, as do the CPUs the process may run on;
// the least of them, at most 16, is the count.
TEST(SysWorkers, TheEnvironmentAndTheCpusLimitTheWorkers) {
  const KeptSettings kept;
  unsetenv("HARLUNE_THREADS");
  const unsigned all = Sys_WorkerThreads();
  EXPECT_GE(all, 1u);
  EXPECT_LE(all, 16u);
  EXPECT_LE(all, static_cast<unsigned>(CPU_COUNT(&kept.cpus())));
  auto least = [&](unsigned n) { return n < all ? n : all; };
  const struct {
    const char* value;
    unsigned threads;
  } cases[] = {{"1", 1}, {"3", least(3)}, {"16", least(16)}, {"400", all}, {"0", all}, {"", all},
               {"two", all}, {"4x", all}, {"-2", all}, {"99999999999999999999", all}};
  for (const auto& c : cases) {
    setenv("HARLUNE_THREADS", c.value, 1);
    EXPECT_EQ(Sys_WorkerThreads(), c.threads) << c.value;
  }

  // Kept to its first one or two CPUs (as under taskset), the call uses
  // that many, whatever HARLUNE_THREADS allows.
  setenv("HARLUNE_THREADS", "16", 1);
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE && cpus.size() < 2; ++c) {
    if (CPU_ISSET(c, &kept.cpus())) cpus.push_back(c);
  }
  for (std::size_t n = 1; n <= cpus.size(); ++n) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (std::size_t i = 0; i < n; ++i) CPU_SET(cpus[i], &set);
    ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
    EXPECT_EQ(Sys_WorkerThreads(), least(static_cast<unsigned>(n)));
  }
}

}  // namespace
