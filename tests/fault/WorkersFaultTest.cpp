// The worker layer when thread starts are refused: the work is done, each
// piece once, on the threads that started, down to the calling thread alone.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "system/Workers.h"
#include "tests/fault/ThreadStarts.h"

namespace {

TEST(WorkersRefused, TheWorkIsDoneOnTheThreadsThatStarted) {
  for (unsigned allowed : {0u, 1u, 3u}) {
    SCOPED_TRACE(allowed);
    const FaultTest::ThreadStartsRefused refused(allowed);
    std::atomic<unsigned> ran{0};
    unsigned seen = 0;
    const unsigned count = Sys_RunOnThreads(8, [&](const Sys_Crew& crew) {
      ++ran;
      if (crew.OnCaller()) seen = crew.Size();
    });
    EXPECT_EQ(count, allowed + 1);
    EXPECT_EQ(seen, count);
    EXPECT_EQ(ran.load(), count);
    EXPECT_GE(FaultTest::RefusedThreadStarts(), 1u);

    std::vector<std::atomic<unsigned>> runs(1000);
    Sys_ForEachChunk(8, runs.size(), [&](std::size_t i) { ++runs[i]; });
    std::vector<std::vector<std::atomic<unsigned>>> phases(3);
    for (auto& phase : phases) phase = std::vector<std::atomic<unsigned>>(100);
    Sys_ForEachChunkInPhases(8, {100, 100, 100}, [&](std::size_t p, std::size_t i) { ++phases[p][i]; });
    for (std::size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i], 1u) << i;
    for (auto& phase : phases) {
      for (std::size_t i = 0; i < phase.size(); ++i) ASSERT_EQ(phase[i], 1u) << i;
    }
  }
}

}  // namespace
