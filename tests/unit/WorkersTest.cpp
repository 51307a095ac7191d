#include "system/Workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

}  // namespace
