#include "platform/port/edge_clock.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <thread>

namespace {

constexpr long long us = 1'000;

// A thread starts with the slack of the thread that made it, so the test's own thread could
// already have 1 ns from an earlier clock: a fresh one is given the kernel's default, 50 us,
// which would let every sleep of the edge timer end that much late.
TEST(MonotonicEdgeClock, MadeItSetsItsThreadsTimerSlackTo1Nanosecond) {
  long before = -1, after = -1;
  std::thread fresh([&] {
    prctl(PR_SET_TIMERSLACK, 50 * us, 0UL, 0UL, 0UL);
    before = prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);
    const MonotonicEdgeClock clock;
    after = prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);
  });
  fresh.join();
  EXPECT_EQ(before, 50 * us);
  EXPECT_EQ(after, 1);
}

// Deadlines a millisecond or a few ahead, their nanoseconds spread across the second: the
// clock reads no earlier than each once its sleep returns.
TEST(MonotonicEdgeClock, ASleepNeverEndsBeforeItsDeadline) {
  MonotonicEdgeClock clock;
  for (int i = 0; i < 50; ++i) {
    const long long deadline = clock.now() + (1 + i % 3) * 1'000 * us + i * 7'919;
    ASSERT_TRUE(clock.sleepUntil(deadline)) << i;
    const long long woke = clock.now();
    EXPECT_GE(woke, deadline) << "sleep " << i << " ended " << deadline - woke << " ns early";
  }
}

}  // namespace
