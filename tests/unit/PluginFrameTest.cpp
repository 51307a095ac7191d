#include "plugin/PluginFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fenv.h>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "system/Workers.h"
#include "tests/unit/FloatingPointModes.h"

namespace {

using FloatingPointTest::kHostModes;
using FloatingPointTest::Mode;
using FloatingPointTest::State;

// The same floats in every rounding mode: a C++ caller calls it without the
// plug-in guard.
TEST(PluginFrame, EncodeCountRoundsOnceToNearestInEveryMode) {
  struct Case { std::uint32_t n; float result; };
  const Case cases[] = {
      {0, 0.0f},
      {70000, 70000.0f},
      {65535, 65535.0f},
      {65536, 65536.0f},
      {1002001, 1002001.0f},
      {16777216, 16777216.0f},
      {16777217, 16777216.0f},  // 2^24 + 1, halfway: to even
      {16777219, 16777220.0f},  // halfway, up to even
      {33554434, 33554432.0f},  // halfway at 2^25
      {33554435, 33554436.0f},  // above halfway
      {0x80000000u, 2147483648.0f},  // read as signed it would be negative
      {0xFFFFFF7Fu, 4294967040.0f},
      {0xFFFFFF80u, 4294967296.0f},  // halfway, up to even: 2^32
      {0xFFFFFFFFu, 4294967296.0f},
  };
  for (const Case& c : cases) EXPECT_EQ(Plugin::EncodeCount(c.n), c.result) << c.n;
  for (const Mode& mode : kHostModes) {
    float got[sizeof cases / sizeof cases[0]];
    FloatingPointTest::In(mode, [&] {
      for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) got[i] = Plugin::EncodeCount(cases[i].n);
    });
    for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
      EXPECT_EQ(got[i], cases[i].result) << mode << ": " << cases[i].n;
    }
  }
}

// In every mode a host may call in, the body computes in the default
// environment, and the host's comes back exactly, its exception flags
// without those the body raised, also when the body throws.
TEST(PluginFrame, GuardRunsTheBodyInTheDefaultEnvironmentAndGivesTheCallersBack) {
  for (const Mode& mode : kHostModes) {
    for (bool throws : {false, true}) {
      State inside{};
      float result = 0.0f;
      const State after = FloatingPointTest::In(mode, [&] {
        result = Plugin::Guarded(-1.0f, [&] {
          inside = FloatingPointTest::Current();
          // Every flag, the denormal one by a subnormal operand in SSE and
          // in the x87.
          feraiseexcept(FE_ALL_EXCEPT);
          volatile float tiny = std::numeric_limits<float>::denorm_min();
          volatile float sse = tiny * 2.0f;
          volatile long double x87 = static_cast<long double>(tiny) * 2.0L;
          (void)sse;
          (void)x87;
          if (throws) throw std::runtime_error("out of work");
          return 7.0f;
        });
      });
      EXPECT_EQ(inside, FloatingPointTest::kDefault) << mode;
      EXPECT_EQ(after, mode.Registers()) << mode << (throws ? ", thrown" : "");
      EXPECT_EQ(result, throws ? -1.0f : 7.0f) << mode;
    }
  }
}

// The modes each thread of Sys_RunOnThreads(4) starts its share in.
std::vector<State> WorkerStates() {
  std::mutex lock;
  std::vector<State> states;
  Sys_RunOnThreads(4, [&](const Sys_Crew& crew) {
    if (crew.OnCaller()) return;
    const State state = FloatingPointTest::Current();
    std::lock_guard<std::mutex> hold(lock);
    states.push_back(state);
  });
  return states;
}

// A thread starts in its creator's environment: workers that a plug-in
// function starts run in the default one, those of a C++ caller in the
// caller's.
TEST(PluginFrame, WorkersStartInTheEnvironmentOfTheThreadThatStartsThem) {
  const Mode& mode = kHostModes[sizeof kHostModes / sizeof kHostModes[0] - 1];
  std::vector<State> guarded, direct;
  FloatingPointTest::In(mode, [&] {
    Plugin::Guarded(-1.0f, [&] {
      guarded = WorkerStates();
      return 0.0f;
    });
    direct = WorkerStates();
  });
  ASSERT_FALSE(guarded.empty());
  ASSERT_FALSE(direct.empty());
  for (const State& s : guarded) EXPECT_TRUE(s.SameModes(FloatingPointTest::kDefault)) << s;
  for (const State& s : direct) EXPECT_TRUE(s.SameModes(mode.Registers())) << s;
}

TEST(PluginFrame, ValueToIndexClampsAndTruncates) {
  struct Case { double value; std::uint32_t index; };
  const Case cases[] = {
      {2.9, 2},
      {0.5, 0},
      {1.0, 1},
      {-7.0, 0},
      {-0.0, 0},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {-std::numeric_limits<double>::infinity(), 0},
      {std::numeric_limits<double>::infinity(), 0xFFFFFFFFu},
      {1e12, 0xFFFFFFFFu},
      {4294967295.0, 0xFFFFFFFFu},
      {4294967294.5, 4294967294u},
      {2147483648.5, 2147483648u},
  };
  // Casting NaN or an out-of-range double to an unsigned integer is undefined, so these rows need
  // handling before the cast.
  for (const Case& c : cases) EXPECT_EQ(Plugin::ValueToIndex(c.value), c.index) << c.value;
}

}  // namespace
