// The fault watch that writers of one large block share: which pages it
// faults in, and that once it has given huge pages up no writer takes more
// than the one fault it was already taking.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "system/LargeBlocks.h"

namespace {

using LargeBlocks::FaultWatch;
using LargeBlocks::kHugePage;
using LargeBlocks::PagePlan;

// A fresh block of `hugePages` huge pages (on small pages where the system
// gives those), unmapped at the end.
struct Block {
  explicit Block(std::size_t hugePages) : bytes(hugePages * kHugePage), begin(static_cast<char*>(LargeBlocks::Map(bytes))) {}
  ~Block() { LargeBlocks::Unmap(begin, bytes); }
  std::size_t bytes;
  char* begin;
};

// Provide faults in the page each range starts in and one at every 2 MiB
// boundary inside it, and nothing while huge pages are not in use.
TEST(LargeBlocksFaultWatch, FaultsInTheStartOfEachHugePageOfARange) {
  Block block(6);
  ASSERT_NE(block.begin, nullptr);
  char* const b = block.begin;
  if (reinterpret_cast<std::uintptr_t>(b) % kHugePage != 0) GTEST_SKIP() << "no room for an aligned block";
  const struct {
    std::size_t from, to;
    int faults;
  } cases[] = {{0, kHugePage, 1},
               {0, kHugePage + 1, 2},
               {100, 2 * kHugePage, 2},
               {kHugePage - 1, kHugePage + 1, 2},
               {kHugePage + 4096, 4 * kHugePage, 3},
               {0, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
    FaultWatch huge(PagePlan::Huge, true);
    EXPECT_FALSE(huge.Provide(b + c.from, b + c.to));
    EXPECT_EQ(huge.Faults(), c.faults);
    EXPECT_EQ(huge.FaultsAtSwitch(), -1);
    FaultWatch none(PagePlan::Huge, false);
    EXPECT_FALSE(none.Provide(b + c.from, b + c.to));
    EXPECT_EQ(none.Faults(), 0);
  }
  for (std::size_t i = 0; i < block.bytes; ++i) ASSERT_EQ(b[i], 0) << i;
}

// One writer: the first fault gives huge pages up (the Switched plan takes
// every fault as slow), that call says so, and no call faults anything after.
TEST(LargeBlocksFaultWatch, OneWriterTakesNoFaultAfterTheSwitch) {
  Block block(8);
  ASSERT_NE(block.begin, nullptr);
  FaultWatch pages(PagePlan::Switched, true);
  EXPECT_TRUE(pages.Provide(block.begin, block.begin + 4 * kHugePage));
  EXPECT_FALSE(pages.Huge());
  EXPECT_EQ(pages.Faults(), 1);
  EXPECT_EQ(pages.FaultsAtSwitch(), 1);
  EXPECT_FALSE(pages.Provide(block.begin + 4 * kHugePage, block.begin + 8 * kHugePage));
  EXPECT_EQ(pages.Faults(), 1);
}

// Many writers at once, each over ranges of its own as the reader's workers
// provide their records block by block: exactly one call reports the switch,
// and after it each writer takes at most the fault it was under way with.
TEST(LargeBlocksFaultWatch, AfterTheSwitchEachWriterTakesAtMostOneFault) {
  constexpr unsigned kWriters = 8;
  constexpr std::size_t kPerWriter = 8;  // huge pages
  for (int round = 0; round < 20; ++round) {
    Block block(kWriters * kPerWriter);
    ASSERT_NE(block.begin, nullptr);
    FaultWatch pages(PagePlan::Switched, true);
    std::atomic<unsigned> ready{0};
    std::atomic<int> switches{0};
    std::vector<std::thread> writers;
    for (unsigned w = 0; w < kWriters; ++w) {
      writers.emplace_back([&, w] {
        ++ready;
        while (ready.load() < kWriters) {
        }
        char* const mine = block.begin + w * kPerWriter * kHugePage;
        for (std::size_t h = 0; h < kPerWriter; ++h) {
          switches += pages.Provide(mine + h * kHugePage, mine + (h + 1) * kHugePage);
        }
      });
    }
    for (std::thread& t : writers) t.join();
    ASSERT_EQ(switches.load(), 1) << "round " << round;
    ASSERT_GE(pages.FaultsAtSwitch(), 1);
    EXPECT_LE(pages.Faults() - pages.FaultsAtSwitch(), static_cast<int>(kWriters) - 1) << "round " << round;
  }
}

}  // namespace
