#include "platform/port/edge_timer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "tests/fixture_edge_clock.h"

namespace {

constexpr long long ms = 1'000'000;
constexpr long long us = 1'000;
// Every edge is a few clock reads after its deadline, never more.
constexpr long long onTime = 100;

PhaseLength lasting(long long nanoseconds) {
  return PhaseLength::ofNanoseconds(nanoseconds);
}

class EdgeTiming : public ::testing::Test {
 protected:
  // `periods` flash periods of `flash` lit and `dark` dark, as the pulse loops ask for them.
  void flashPeriods(int periods, long long flash, long long dark) {
    for (int i = 0; i < periods; ++i) {
      timer.edge(port, 1, lasting(flash));
      timer.edge(port, 0, lasting(dark));
    }
  }
  long long writeTime(std::size_t index) const { return port.writes.at(index).nanoseconds; }
  long long rise(std::size_t period) const { return writeTime(2 * period); }
  long long fall(std::size_t period) const { return writeTime(2 * period + 1); }

  FixtureEdgeClock clock;
  TimedRecordingPort port{clock};
  bool continued = false;
  EdgeTimer timer{clock, [this] { return continued; }};
};

TEST_F(EdgeTiming, EdgesFollowTheChainOfDeadlinesAndLatenessNeverPilesUp) {
  flashPeriods(1001, 2 * ms, 18 * ms);
  const long long start = rise(0);
  for (const std::size_t period : {std::size_t{1}, std::size_t{10}, std::size_t{1000}}) {
    SCOPED_TRACE(period);
    const long long due = start + static_cast<long long>(period) * 20 * ms;
    EXPECT_GE(rise(period), due);
    EXPECT_LT(rise(period), due + onTime);
    EXPECT_GE(fall(period), due + 2 * ms);
    EXPECT_LT(fall(period), due + 2 * ms + onTime);
  }
  // One write an edge, alternating.
  for (std::size_t i = 0; i < port.writes.size(); ++i) EXPECT_EQ(port.writes[i].value, 1 - i % 2);
}

// The edge is written right after the read that ends its wait: a read more between them
// would be added to every flash, since the flash is timed from its rise.
TEST_F(EdgeTiming, AnEdgeFollowsTheReadThatEndsItsWaitAndAFlashLastsItsLength) {
  flashPeriods(11, 2 * ms, 18 * ms);
  const long long start = rise(0);
  for (std::size_t period = 1; period <= 10; ++period) {
    SCOPED_TRACE(period);
    const long long due = start + static_cast<long long>(period) * 20 * ms;
    EXPECT_LT(rise(period) - due, 2 * clock.readNanoseconds);
    EXPECT_GE(fall(period) - rise(period), 2 * ms);
    EXPECT_LT(fall(period) - rise(period), 2 * ms + clock.readNanoseconds);
  }
}

TEST_F(EdgeTiming, FractionsOfANanosecondAddUpOverTheTrain) {
  // 2.0001 us and 3.0001 us phases: rounding each one would lose 0.2 ns a period.
  const PhaseLength flash{2000, 1, 10};
  const PhaseLength dark{3000, 1, 10};
  for (int i = 0; i < 10000; ++i) {
    timer.edge(port, 1, flash);
    timer.edge(port, 0, dark);
  }
  timer.edge(port, 1, flash);
  const long long span = port.writes.back().nanoseconds - port.writes.front().nanoseconds;
  EXPECT_GE(span, 10000 * 5000 + 2000);
  EXPECT_LT(span, 10000 * 5000 + 2000 + onTime);
}

TEST_F(EdgeTiming, TheSleepEndsAMarginBeforeTheDeadlineAndTheMarginFollowsTheWakeUps) {
  // Before any wake-up is known, the widest margin.
  timer.edge(port, 1, lasting(2 * ms));
  const long long firstDeadline = timer.deadline();
  timer.edge(port, 0, lasting(18 * ms));
  ASSERT_EQ(clock.sleeps.size(), 1u);
  EXPECT_EQ(clock.sleeps[0], firstDeadline - EdgeTimer::longestMarginNanoseconds);

  // Wake-ups 5 us late narrow it to the narrowest within some ten thousand, not a few hundred.
  flashPeriods(200, 2 * ms, 18 * ms);
  EXPECT_GT(timer.marginNanoseconds(), 150 * us);
  flashPeriods(7000, 2 * ms, 18 * ms);
  EXPECT_EQ(timer.marginNanoseconds(), EdgeTimer::shortestMarginNanoseconds);
  const long long deadline = timer.deadline();
  timer.edge(port, 1, lasting(2 * ms));
  EXPECT_EQ(clock.sleeps.back(), deadline - EdgeTimer::shortestMarginNanoseconds);

  // One wake-up 150 us late widens it at once to that and the slack; 1 ms, to the bound.
  clock.lateWakes = {150 * us};
  timer.edge(port, 0, lasting(18 * ms));
  EXPECT_EQ(timer.marginNanoseconds(), 150 * us + EdgeTimer::marginSlackNanoseconds);
  clock.lateWakes = {1 * ms};
  timer.edge(port, 1, lasting(2 * ms));
  EXPECT_EQ(timer.marginNanoseconds(), EdgeTimer::longestMarginNanoseconds);
}

// Wake-ups a busy CPU keeps waiting: in the ordinary class a spin would only spend the share
// that lets the next one take the CPU. Once they recur, the waits only sleep, aimed the usual
// lateness early, for two seconds, then twice as long when the CPU is found taken again soon.
TEST_F(EdgeTiming, WhileOtherProgramsTakeTheCpuTheWaitsOnlySleep) {
  clock.wakeLate = 30 * us;
  flashPeriods(400, 2 * ms, 18 * ms);  // the usual lateness settles at 30 us
  ASSERT_TRUE(timer.spinning(clock.time));
  clock.lateWakesWaitForCpu = true;
  clock.lateWakes = {3 * ms, 3 * ms};
  flashPeriods(1, 2 * ms, 18 * ms);
  EXPECT_TRUE(timer.spinning(clock.time)) << "two now and then leave the spin alone";
  clock.lateWakes = {3 * ms};
  flashPeriods(1, 2 * ms, 18 * ms);
  EXPECT_FALSE(timer.spinning(clock.time));

  const long long deadline = timer.deadline();
  timer.edge(port, 1, lasting(2 * ms));
  const long long wokenAt = clock.sleeps.back() + 30 * us;
  EXPECT_NEAR(static_cast<double>(clock.sleeps.back()), static_cast<double>(deadline - 30 * us),
              1000);
  // Woken about the deadline, and written at once: no spin of reads.
  EXPECT_NEAR(static_cast<double>(port.writes.back().nanoseconds), static_cast<double>(deadline),
              1000);
  EXPECT_EQ(port.writes.back().nanoseconds, wokenAt + clock.readNanoseconds);

  // Two seconds on, the spin again; taken again within two seconds more, four of sleep.
  const long long sleptFrom = clock.time;
  while (clock.time - sleptFrom < 2100 * ms) flashPeriods(1, 2 * ms, 18 * ms);
  EXPECT_TRUE(timer.spinning(clock.time));
  clock.lateWakes = {3 * ms, 3 * ms, 3 * ms};
  flashPeriods(2, 2 * ms, 18 * ms);
  EXPECT_FALSE(timer.spinning(clock.time));
  EXPECT_FALSE(timer.spinning(clock.time + 3900 * ms));
  EXPECT_TRUE(timer.spinning(clock.time + 4100 * ms));
}

TEST_F(EdgeTiming, LateWakeUpsThatWaitedForNoCpuOrInRealTimeKeepTheSpin) {
  // A virtual machine's: late, but the thread never waited on its run queue.
  clock.lateWakes = {3 * ms, 3 * ms, 3 * ms, 3 * ms};
  flashPeriods(3, 2 * ms, 18 * ms);
  EXPECT_TRUE(timer.spinning(clock.time));
  // In real time the busy programs cannot take the CPU from a spin.
  timer.setRealTime(true);
  clock.lateWakesWaitForCpu = true;
  clock.lateWakes = {3 * ms, 3 * ms, 3 * ms, 3 * ms};
  flashPeriods(3, 2 * ms, 18 * ms);
  EXPECT_TRUE(timer.spinning(clock.time));
  timer.setRealTime(false);
  clock.lateWakes = {3 * ms, 3 * ms, 3 * ms, 3 * ms};
  flashPeriods(3, 2 * ms, 18 * ms);
  EXPECT_FALSE(timer.spinning(clock.time));
}

TEST_F(EdgeTiming, WhereTheSystemDoesNotSayHowLongTheThreadWaitedALateWakeUpCounts) {
  clock.reportsCpuWait = false;
  clock.lateWakes = {3 * ms, 3 * ms, 3 * ms, 3 * ms};
  flashPeriods(3, 2 * ms, 18 * ms);
  EXPECT_FALSE(timer.spinning(clock.time));
}

TEST(EdgeTimerMargin, ANarrowestMarginAboveTheDefaultHoldsEveryWaitThere) {
  FixtureEdgeClock clock;
  TimedRecordingPort port{clock};
  EdgeTimer timer{clock, nullptr, 200 * us};
  for (int i = 0; i < 7000; ++i) {
    timer.edge(port, 1, lasting(2 * ms));
    timer.edge(port, 0, lasting(18 * ms));
  }
  // Wake-ups 5 us late would have narrowed the default margin to its narrowest long before.
  EXPECT_EQ(timer.marginNanoseconds(), 200 * us);
  const long long deadline = timer.deadline();
  timer.edge(port, 1, lasting(2 * ms));
  EXPECT_EQ(clock.sleeps.back(), deadline - 200 * us);
}

TEST(EdgeTimerMargin, AFasterFadeNarrowsTheMarginWithinAFewHundredWakeUps) {
  FixtureEdgeClock clock;
  TimedRecordingPort port{clock};
  EdgeTimer timer{clock, nullptr, EdgeTimer::shortestMarginNanoseconds, 32};
  for (int i = 0; i < 200; ++i) {
    timer.edge(port, 1, lasting(2 * ms));
    timer.edge(port, 0, lasting(18 * ms));
  }
  EXPECT_EQ(timer.marginNanoseconds(), EdgeTimer::shortestMarginNanoseconds);
}

TEST_F(EdgeTiming, ALateFlashKeepsItsWidthAndTheDarkPhaseRepaysIt) {
  flashPeriods(3, 2 * ms, 18 * ms);
  const long long start = rise(0);
  // The rise of period 3 comes about 3 ms late.
  clock.lateWakes = {3 * ms};
  flashPeriods(3, 2 * ms, 18 * ms);
  const long long lateRise = rise(3);
  EXPECT_GT(lateRise, start + 62 * ms);
  EXPECT_GE(fall(3), lateRise + 2 * ms);
  EXPECT_LT(fall(3), lateRise + 2 * ms + onTime);
  // Back on the train's time at the next rise.
  EXPECT_GE(rise(4), start + 80 * ms);
  EXPECT_LT(rise(4), start + 80 * ms + onTime);
}

TEST_F(EdgeTiming, NoPeriodComesOutShorterThanHalfTheModel) {
  flashPeriods(2, 2 * ms, 18 * ms);
  const long long start = rise(0);
  // 12 ms late: the next period would be 8 ms to make it all up; its dark phase lasts at least
  // 9 ms, half its 18, so the period is 11 ms and the one after makes up the rest.
  clock.lateWakes = {12 * ms};
  flashPeriods(3, 2 * ms, 18 * ms);
  const long long lateRise = rise(2);
  EXPECT_GT(lateRise, start + 51 * ms);
  EXPECT_GE(rise(3) - lateRise, 11 * ms);
  EXPECT_LT(rise(3) - lateRise, 11 * ms + onTime);
  EXPECT_GE(rise(4), start + 80 * ms);
  EXPECT_LT(rise(4), start + 80 * ms + onTime);
}

// At 100 % the dark phase is empty: the drop is one write, the rise follows at once, and a
// late drop is not carried into the next period, which has nothing to repay it with.
TEST_F(EdgeTiming, AtFullDutyTheDropIsOneWriteAndThePeriodHolds) {
  flashPeriods(50, 20 * ms, 0);
  const long long start = rise(0);
  for (std::size_t period = 0; period < 49; ++period) {
    SCOPED_TRACE(period);
    EXPECT_EQ(port.writes[2 * period + 1].value, 0);
    EXPECT_LT(rise(period + 1) - fall(period), 2 * clock.readNanoseconds);
  }
  EXPECT_GE(rise(49), start + 49 * 20 * ms);
  EXPECT_LT(rise(49), start + 49 * 20 * ms + onTime);
  clock.lateWakes = {2 * ms};
  flashPeriods(3, 20 * ms, 0);
  EXPECT_GT(fall(50), start + 51 * 20 * ms + ms);  // the drop's sleep ended 2 ms late
  EXPECT_LT(rise(51) - fall(50), 2 * clock.readNanoseconds);
  for (const std::size_t period : {std::size_t{51}, std::size_t{52}}) {
    SCOPED_TRACE(period);
    const long long due = start + static_cast<long long>(period + 1) * 20 * ms;
    EXPECT_GE(fall(period), due);
    EXPECT_LT(fall(period), due + onTime);
  }
}

TEST_F(EdgeTiming, AnEdgeFarTooLateOrARestartBeginsANewTrain) {
  flashPeriods(2, 2 * ms, 18 * ms);
  // Asleep 150 ms too long: not made up, the train starts afresh at the late edge.
  clock.lateWakes = {150 * ms};
  flashPeriods(2, 2 * ms, 18 * ms);
  const long long restarted = rise(2);
  EXPECT_GT(restarted - rise(1), 20 * ms + EdgeTimer::restartLateNanoseconds);
  EXPECT_GE(rise(3), restarted + 20 * ms);
  EXPECT_LT(rise(3), restarted + 20 * ms + onTime);

  // A restart right after a fall (a key found at the poll) leaves the dark phase its time:
  // the new train's first flash comes where it ends, and the train chains from there.
  timer.restart();
  flashPeriods(2, 2 * ms, 18 * ms);
  EXPECT_GT(rise(4), rise(3) + 20 * ms - onTime);
  EXPECT_LT(rise(4), rise(3) + 20 * ms + onTime);
  EXPECT_GT(rise(5), rise(4) + 20 * ms - onTime);
  EXPECT_LT(rise(5), rise(4) + 20 * ms + onTime);

  // A restart once that phase has passed (the program was elsewhere for longer): at once,
  // without a sleep.
  clock.time += 50 * ms;
  timer.restart();
  const std::size_t sleepsBefore = clock.sleeps.size();
  const long long asked = clock.time;
  timer.edge(port, 1, lasting(2 * ms));
  EXPECT_EQ(clock.sleeps.size(), sleepsBefore);
  EXPECT_LT(port.writes.back().nanoseconds - asked, onTime);
}

// Lateness adds up against the train's time: 90 ms behind, then 20 ms more before it was
// made up, is more than a restart's worth, and the train starts afresh there rather than run
// short periods for a tenth of a second.
TEST_F(EdgeTiming, LatenessThatAddsUpPastARestartsWorthStartsANewTrain) {
  flashPeriods(2, 2 * ms, 18 * ms);
  clock.lateWakes = {90 * ms};
  flashPeriods(1, 2 * ms, 18 * ms);  // rise 2, 90 ms late: whole flash, a half dark after it
  clock.lateWakes = {20 * ms};
  flashPeriods(1, 2 * ms, 18 * ms);  // rise 3, 20 ms late on top of what is left
  const long long restarted = rise(3);
  flashPeriods(1001, 2 * ms, 18 * ms);
  // Whole periods from the late rise on, none made short to catch up: 1000 of them end within
  // one phase of 1000 periods.
  EXPECT_GE(rise(4) - restarted, 20 * ms);
  EXPECT_LT(rise(4) - restarted, 20 * ms + onTime);
  EXPECT_GE(rise(1004) - restarted, 1001 * 20 * ms);
  EXPECT_LT(rise(1004) - restarted, 1001 * 20 * ms + 2 * ms);
}

TEST_F(EdgeTiming, ASignalDuringASleepRestartsOnlyAfterAStop) {
  flashPeriods(1, 2 * ms, 18 * ms);
  const long long start = rise(0);
  // A signal that was not a stop: the sleep goes on, the edge on time.
  clock.interruptNextSleep = true;
  timer.edge(port, 1, lasting(2 * ms));
  EXPECT_GE(rise(1), start + 20 * ms);
  EXPECT_LT(rise(1), start + 20 * ms + onTime);

  // A stop and continue: the edge comes as the sleep ends, and a new train starts there.
  clock.interruptNextSleep = true;
  clock.duringInterruptedSleep = [this] { continued = true; };
  const long long asleep = clock.time;
  timer.edge(port, 0, lasting(18 * ms));
  continued = false;
  EXPECT_LT(fall(1) - asleep, onTime);
  timer.edge(port, 1, lasting(2 * ms));
  EXPECT_GE(rise(2), fall(1) + 18 * ms);
  EXPECT_LT(rise(2), fall(1) + 18 * ms + onTime);
}

// A frequency near none makes a phase last ages; the deadline then lies some thirty years off
// instead of overflowing, and a stop still ends the wait.
TEST_F(EdgeTiming, APhaseOfAgesEndsFarOffWithoutOverflowing) {
  timer.edge(port, 1, shareOfPeriod(1e-30f, 1, 1));
  EXPECT_GT(timer.deadline(), writeTime(0) + 999'999'999 * 1'000'000'000LL);
  EXPECT_LT(timer.deadline(), writeTime(0) + 1'000'000'001 * 1'000'000'000LL);
  clock.interruptNextSleep = true;
  clock.duringInterruptedSleep = [this] { continued = true; };
  timer.edge(port, 0, shareOfPeriod(1e-30f, 1, 1));
  EXPECT_LT(writeTime(1) - writeTime(0), onTime);
}

}  // namespace
