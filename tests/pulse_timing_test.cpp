#include "app/pulse_timing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/idle_pause.h"
#include "platform/platform.h"
#include "tests/fixture_edge_clock.h"
#include "tests/half_way_cases.h"

namespace {

// A stretch of equal port writes.
struct WriteRun {
  std::uint8_t value;
  std::size_t writes;
  bool operator==(const WriteRun&) const = default;
};

std::ostream& operator<<(std::ostream& out, const WriteRun& run) {
  return out << "{" << int{run.value} << " x " << run.writes << "}";
}

std::vector<WriteRun> runsOf(const std::vector<std::uint8_t>& writes, std::size_t begin = 0,
                             std::size_t end = std::numeric_limits<std::size_t>::max()) {
  end = std::min(end, writes.size());
  std::vector<WriteRun> runs;
  for (std::size_t i = begin; i < end; ++i) {
    if (runs.empty() || runs.back().value != writes[i])
      runs.push_back({writes[i], 1});
    else
      ++runs.back().writes;
  }
  return runs;
}

// Notes how many port writes had happened at each poll and clock read, and types a key
// after a given number of empty polls.
class PulseFrontEnd : public FrontEnd {
 public:
  explicit PulseFrontEnd(std::function<std::size_t()> writesSoFar)
      : writesSoFar(std::move(writesSoFar)) {}

  void beforePoll(const Screen&, KeyQueue&) override {
    writesAtPoll.push_back(writesSoFar());
    if (duringPoll) duringPoll(static_cast<int>(writesAtPoll.size()));
  }
  void afterEmptyPoll(KeyQueue& keys) override {
    if (++emptyPolls == emptyPollsBeforeKey) keys.push(keyToType);
  }
  void beforeClockRead(const Screen&) override { writesAtClockRead.push_back(writesSoFar()); }

  int emptyPollsBeforeKey = 0;
  std::string keyToType = "x";
  int emptyPolls = 0;
  std::vector<std::size_t> writesAtPoll;
  std::vector<std::size_t> writesAtClockRead;
  std::function<std::size_t()> writesSoFar;
  std::function<void(int)> duringPoll;  // given the poll's number, from 1
};

// The status the program ended with, or -1 when `action` returned.
int exitStatusOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ProgramExit& exit) {
    return exit.status;
  }
  return -1;
}

class PulseTiming : public ::testing::Test {
 protected:
  void SetUp() override { install(port); }
  void install(Port& onPort) {
    Machine machine{&screen, &frontEnd, &keys, &clock, &onPort};
    machine.edgeClock = &edgeClock;
    installMachine(machine);
  }

  // periodLoops comes out as `period` exactly: the calibration counted that many passes in
  // one second at 1 Hz.
  static void computeFromPeriod(std::int32_t period, std::int16_t steps) {
    calibrationLoops = static_cast<float>(period);
    frequency = 1.0f;
    calibrationSeconds = 1.0f;
    dutySteps = steps;
    computeLoopCounts();
    ASSERT_EQ(periodLoops, period);
  }

  // The writes of each period, split at the polls that end them.
  std::vector<std::vector<WriteRun>> runsPerPeriod() const {
    std::vector<std::vector<WriteRun>> periods;
    std::size_t begin = 0;
    for (const std::size_t end : frontEnd.writesAtPoll) {
      periods.push_back(runsOf(port.writes(), begin, end));
      begin = end;
    }
    return periods;
  }

  Screen screen;
  RecordingPort port;
  PulseFrontEnd frontEnd{[this] { return port.writes().size(); }};
  KeyQueue keys;
  SequenceClock clock{{10.0, 11.5}};
  FixtureEdgeClock edgeClock;
};

// The times of a train's writes on the fixture clock, from its first.
std::vector<long long> sinceFirst(const std::vector<TimedRecordingPort::Write>& writes) {
  std::vector<long long> times;
  for (const auto& write : writes) times.push_back(write.nanoseconds - writes.front().nanoseconds);
  return times;
}

// Each edge comes a few clock reads after its deadline.
void expectEdgesAt(const std::vector<TimedRecordingPort::Write>& writes,
                   const std::vector<long long>& deadlines) {
  const std::vector<long long> times = sinceFirst(writes);
  ASSERT_EQ(times.size(), deadlines.size());
  for (std::size_t i = 0; i < times.size(); ++i) {
    EXPECT_GE(times[i], deadlines[i]) << "edge " << i;
    EXPECT_LT(times[i], deadlines[i] + 100) << "edge " << i;
  }
}

TEST_F(PulseTiming, LoopCountsFollowFrequencyDutyAndCalibration) {
  struct Case {
    float frequency;
    float seconds;
    std::int16_t dutySteps;
    std::int32_t periodLoops;
    float onLoops;
    std::int32_t offLoops;
  };
  const Case cases[] = {
      {50.0f, 1.5f, 2, 4000, 400.0f, 3600},  // 5 microseconds a pass
      {500.0f, 1.5f, 2, 400, 40.0f, 360},
      {50.0f, 1.5f, 20, 4000, 4000.0f, 0},
      {50.0f, 1.5f, 1, 4000, 200.0f, 3800},
      {50.0f, 500.0f, 1, 12, 0.6f, 11},  // dutySteps 1 leaves onLoops fractional
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.frequency << " Hz, " << c.seconds << " s, duty " << c.dutySteps);
    frequency = c.frequency;
    calibrationSeconds = c.seconds;
    calibrationLoops = 300000.0f;
    dutySteps = c.dutySteps;
    computeLoopCounts();
    EXPECT_EQ(periodLoops, c.periodLoops);
    EXPECT_EQ(onLoops, c.onLoops);
    EXPECT_EQ(offLoops, c.offLoops);
  }
}

TEST_F(PulseTiming, OnLoopsKeepsItsFraction) {
  computeFromPeriod(8019, 1);
  EXPECT_EQ(onLoops, 400.95f);
  EXPECT_EQ(offLoops, 7618);  // 7618.05
}

TEST_F(PulseTiming, OffLoopsOnHalfWayPointsTakeTheExtendedPrecisionResult) {
  // Double precision rounds the other way in each of these.
  for (const auto& c : offLoopsHalfWayCases) {
    SCOPED_TRACE(testing::Message() << "periodLoops " << c.period << ", dutySteps " << c.steps);
    computeFromPeriod(c.period, c.steps);
    EXPECT_EQ(offLoops, c.offLoops);
    const double inDouble = std::nearbyint(c.period * (1.0 - c.steps / 20.0));
    EXPECT_NE(inDouble, c.offLoops) << "not a case that tells double from extended precision";
  }
}

TEST_F(PulseTiming, OffLoopsOnExactTiesRoundToEven) {
  struct Case {
    std::int32_t period;
    std::int16_t steps;
    std::int32_t offLoops;
  };
  const Case cases[] = {{5, 2, 4}, {6, 5, 4}, {10, 5, 8}, {2, 15, 0}, {6, 15, 2}, {4005, 2, 3604}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "periodLoops " << c.period << ", dutySteps " << c.steps);
    computeFromPeriod(c.period, c.steps);
    EXPECT_EQ(offLoops, c.offLoops);
    const double exact = c.period * (20 - c.steps) / 20.0;
    EXPECT_TRUE(std::round(exact) != c.offLoops || std::trunc(exact) != c.offLoops)
        << "neither rounding half away nor truncation would be caught";
  }
}

TEST_F(PulseTiming, PeriodLoopsOnExactTiesRoundToEven) {
  // 300000 / (frequency * calibrationSeconds) is exactly k + 0.5 for these.
  struct Case {
    float frequency;
    float seconds;
    std::int32_t periodLoops;
  };
  const Case cases[] = {
      {64.0f, 1.0f, 4688}, {96.0f, 2.0f, 1562}, {50.0f, 96.0f, 62},
      {50.0f, 32.0f, 188}, {60.0f, 16.0f, 312},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frequency << " Hz, " << c.seconds << " s");
    frequency = c.frequency;
    calibrationSeconds = c.seconds;
    calibrationLoops = 300000.0f;
    dutySteps = 2;
    computeLoopCounts();
    EXPECT_EQ(periodLoops, c.periodLoops);
    const double exact = 300000.0 / (double{c.frequency} * c.seconds);
    ASSERT_EQ(exact - std::floor(exact), 0.5);
    EXPECT_TRUE(std::round(exact) != c.periodLoops || std::trunc(exact) != c.periodLoops);
  }
}

TEST_F(PulseTiming, PeriodLoopsNearHalfWayPointsTakeTheExtendedPrecisionResult) {
  // Double precision rounds the quotient onto the half-way point and then to even, extended
  // precision keeps the side it lies on.
  for (const auto& c : periodLoopsNearHalfWayCases) {
    SCOPED_TRACE(testing::Message() << c.frequency << " Hz, " << c.seconds << " s");
    frequency = c.frequency;
    calibrationSeconds = c.seconds;
    calibrationLoops = 300000.0f;
    dutySteps = 2;
    computeLoopCounts();
    EXPECT_EQ(periodLoops, c.periodLoops);
    const double inDouble = std::nearbyint(300000.0 / (double{c.frequency} * c.seconds));
    EXPECT_NE(inDouble, c.periodLoops) << "not a case that tells double from extended precision";
  }
}

TEST_F(PulseTiming, ATinyCalibrationSaturatesTheLongInsteadOfOverflowing) {
  frequency = 2.0f;
  calibrationSeconds = 1e-30f;
  calibrationLoops = 300000.0f;
  dutySteps = 2;
  computeLoopCounts();
  EXPECT_EQ(periodLoops, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(onLoops, 214748368.0f);  // 2 * (2^31 - 1) / 20 = 214748364.7, as the nearest single
  EXPECT_EQ(offLoops, 1932735282);   // (2^31 - 1) * 0.9 = 1932735282.3

  calibrationSeconds = -1e-30f;
  computeLoopCounts();
  EXPECT_EQ(periodLoops, std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(onLoops, -214748368.0f);
  EXPECT_EQ(offLoops, -1932735283);
}

TEST(RoundFrequency, RoundsToTheTenthHalvesUpwards) {
  struct Case {
    float before;
    float after;
  };
  const Case cases[] = {
      {50.25f, 50.3f},  // exactly half-way: up, where ties-to-even would give 50.2
      {2.25f, 2.3f},
      // The single nearest 2.05 lies just below it; a product rounded to single would give 2.1.
      {2.05f, 2.0f},
      {0x1.b99998p+1f, 3.4f},  // the single below 3.45f, likewise
      {3.45f, 3.5f},
      {50.14f, 50.1f},
      {49.96f, 50.0f},
      {499.95f, 500.0f},
      {123.0f, 123.0f},
  };
  for (const auto& c : cases) {
    frequency = c.before;
    roundFrequency();
    EXPECT_EQ(frequency, c.after) << "from " << c.before;
  }
}

TEST(RoundFrequency, TenthStepsStayOnTheGrid) {
  frequency = 50.0f;
  const float expected[] = {50.1f, 50.2f, 50.3f};
  for (const float value : expected) {
    frequency += 0.1f;
    roundFrequency();
    EXPECT_EQ(frequency, value);
  }

  // Without the rounding, single-precision steps drift off the grid.
  float drifting = 2.0f;
  frequency = 2.0f;
  for (int step = 1; step <= 1000; ++step) {
    drifting += 0.1f;
    frequency += 0.1f;
    roundFrequency();
  }
  EXPECT_EQ(frequency, 102.0f);
  EXPECT_NE(drifting, 102.0f);
}

TEST(ClampFrequency, HoldsTheFrequencyWithinTwoAndFiveHundredHertz) {
  struct Case {
    float before;
    float after;
  };
  const Case cases[] = {{500.1f, 500.0f}, {1.9f, 2.0f},     {1.0f, 2.0f}, {2.0f, 2.0f},
                        {500.0f, 500.0f}, {250.5f, 250.5f}, {-3.0f, 2.0f}};
  for (const auto& c : cases) {
    frequency = c.before;
    clampFrequency();
    EXPECT_EQ(frequency, c.after) << "from " << c.before;
  }
}

TEST_F(PulseTiming, EmitsWholePeriodsPollingOnceAfterEachOffPhase) {
  TimedRecordingPort timed{edgeClock};
  install(timed);
  frequency = 50.0f;
  dutySteps = 2;
  frontEnd.writesAtPoll.clear();
  frontEnd.writesSoFar = [&timed] { return timed.writes.size(); };
  frontEnd.emptyPollsBeforeKey = 3;
  keys.clear();
  const std::uint64_t pausesBefore = idlePauseCount();

  EXPECT_EQ(pulseUntilKey(), "x");

  EXPECT_EQ(idlePauseCount(), pausesBefore);  // a write comes before every poll
  // One write an edge; the poll after each dark phase's write, before the next flash.
  EXPECT_EQ(frontEnd.writesAtPoll, (std::vector<std::size_t>{2, 4, 6, 8}));
  std::vector<std::uint8_t> values;
  for (const auto& write : timed.writes) values.push_back(write.value);
  EXPECT_EQ(values, (std::vector<std::uint8_t>{1, 0, 1, 0, 1, 0, 1, 0}));
  // 50,0 Hz at 10 %: 2 ms lit in every 20 ms.
  expectEdgesAt(timed.writes, {0, 2'000'000, 20'000'000, 22'000'000, 40'000'000, 42'000'000,
                               60'000'000, 62'000'000});
  EXPECT_TRUE(keys.empty());
}

// The frequency and duty shown time each phase, whatever the loop counts say: counts of a
// calibration that measured 5 us a pass, or none that fit at all, flash at the same rate.
TEST_F(PulseTiming, EachPhaseLastsItsShareOfThePeriodShown) {
  struct Case {
    float frequency;
    std::int16_t dutySteps;
    float onLoops;
    std::int32_t offLoops;
    long long flashNanoseconds;
    long long periodNanoseconds;
  };
  const Case cases[] = {
      {50.0f, 2, 400.0f, 3600, 2'000'000, 20'000'000},
      {500.0f, 2, 40.0f, 360, 200'000, 2'000'000},
      {500.0f, 1, 0.6f, 11, 100'000, 2'000'000},
      {2.0f, 10, -1.0f, -1, 250'000'000, 500'000'000},
      {250.0f, 19, 3e7f, 16777216, 3'800'000, 4'000'000},
      // 123.4 as a single is 123.40000152587890625: its period is 8103.7277 us.
      {123.4f, 4, 0.0f, 0, 1'620'746, 8'103'728},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frequency << " Hz, " << c.dutySteps * 5 << " %");
    TimedRecordingPort timed{edgeClock};
    install(timed);
    frequency = c.frequency;
    dutySteps = c.dutySteps;
    onLoops = c.onLoops;
    offLoops = c.offLoops;
    frontEnd.writesAtPoll.clear();
    frontEnd.writesSoFar = [&timed] { return timed.writes.size(); };
    frontEnd.emptyPolls = 0;
    frontEnd.emptyPollsBeforeKey = 1;

    EXPECT_EQ(pulseUntilKey(), "x");

    EXPECT_EQ(frontEnd.writesAtPoll, (std::vector<std::size_t>{2, 4}));
    expectEdgesAt(timed.writes, {0, c.flashNanoseconds, c.periodNanoseconds,
                                 c.periodNanoseconds + c.flashNanoseconds});
  }
}

// Each rise of a train at k / f exactly, however long it runs: rounding each period to the
// clock's nanosecond would drift 0.5 ns a period, half a millisecond over a million.
TEST_F(PulseTiming, TheRateShownHoldsOverAMillionPeriodsWithoutDrift) {
  constexpr long long periods = 1'000'000;
  for (const float shown : {499.9f, 333.3f, 7.3f}) {
    SCOPED_TRACE(shown);
    TimedRecordingPort timed{edgeClock};
    timed.writes.reserve(2 * periods + 2);
    install(timed);
    frequency = shown;
    dutySteps = 2;
    frontEnd.writesAtPoll.clear();
    frontEnd.writesSoFar = [] { return std::size_t{0}; };
    frontEnd.emptyPolls = 0;
    frontEnd.emptyPollsBeforeKey = periods;
    // Reads of 1 us keep the spin before each edge short; an edge comes within two of its time.
    edgeClock.readNanoseconds = 1000;

    EXPECT_EQ(pulseUntilKey(), "x");

    // The key typed at the last empty poll is taken at the next.
    ASSERT_EQ(timed.writes.size(), static_cast<std::size_t>(2 * (periods + 1)));
    const long double period = 1e9L / static_cast<long double>(shown);
    const long long start = timed.writes.front().nanoseconds;
    for (const long long k : {1LL, 1000LL, periods / 2, periods}) {
      SCOPED_TRACE(k);
      const auto at = [&](long double offset) { return start + std::llroundl(offset); };
      const auto& rise = timed.writes[static_cast<std::size_t>(2 * k)];
      const auto& fall = timed.writes[static_cast<std::size_t>(2 * k + 1)];
      EXPECT_GE(rise.nanoseconds, at(k * period));
      EXPECT_LT(rise.nanoseconds, at(k * period) + 2000);
      EXPECT_GE(fall.nanoseconds, at((k + 0.1L) * period));
      EXPECT_LT(fall.nanoseconds, at((k + 0.1L) * period) + 2000);
    }
  }
}

TEST_F(PulseTiming, TheFlashIsItsShareOfThePeriodAtFiveAndNinetyFivePercent) {
  for (const std::int16_t steps : {std::int16_t{1}, std::int16_t{19}}) {
    SCOPED_TRACE(steps);
    TimedRecordingPort timed{edgeClock};
    install(timed);
    frequency = 333.3f;
    dutySteps = steps;
    frontEnd.emptyPolls = 0;
    frontEnd.emptyPollsBeforeKey = 100;
    EXPECT_EQ(pulseUntilKey(), "x");
    const long double period = 1e9L / 333.3L;
    const long long flash = std::llroundl(period * steps / 20);
    for (std::size_t k = 0; k < 100; ++k) {
      const long long lit = timed.writes[2 * k + 1].nanoseconds - timed.writes[2 * k].nanoseconds;
      EXPECT_GE(lit, flash - 1) << k;
      EXPECT_LT(lit, flash + 100) << k;
    }
  }
}

// At 100 % the drop is one write: the poll goes into the flash, so however long it takes,
// the rise follows the drop at once and every rise stays on the period.
TEST_F(PulseTiming, AtFullDutyASlowPollNeitherLengthensTheDropNorMovesThePeriod) {
  TimedRecordingPort timed{edgeClock};
  install(timed);
  frequency = 500.0f;
  dutySteps = 20;
  frontEnd.writesAtPoll.clear();
  frontEnd.writesSoFar = [&timed] { return timed.writes.size(); };
  frontEnd.duringPoll = [this](int) { edgeClock.time += 150'000; };
  frontEnd.emptyPollsBeforeKey = 49;
  EXPECT_EQ(pulseUntilKey(), "x");

  // The key typed at the 49th poll is taken at the 50th, in the 50th flash.
  ASSERT_EQ(timed.writes.size(), 100u);
  // The first poll before the first flash, so the redrawn screen is shown with the LED dark;
  // every later one after a rise, before its drop.
  ASSERT_EQ(frontEnd.writesAtPoll.size(), 50u);
  EXPECT_EQ(frontEnd.writesAtPoll[0], 0u);
  for (std::size_t poll = 1; poll < 50; ++poll)
    EXPECT_EQ(frontEnd.writesAtPoll[poll], 2 * poll + 1);
  const long long start = timed.writes.front().nanoseconds;
  for (std::size_t k = 0; k < 50; ++k) {
    SCOPED_TRACE(k);
    const auto& rise = timed.writes[2 * k];
    const auto& drop = timed.writes[2 * k + 1];
    EXPECT_EQ(rise.value, 1);
    EXPECT_EQ(drop.value, 0);
    const long long due = start + static_cast<long long>(k + 1) * 2'000'000;
    EXPECT_GE(drop.nanoseconds, due);
    EXPECT_LT(drop.nanoseconds, due + 100);
    if (k + 1 < 50) {
      EXPECT_LT(timed.writes[2 * k + 2].nanoseconds - drop.nanoseconds, 20);
    }
  }
}

// Stopped for 50 ms between two periods and continued: the time away is not made up, so the
// thousand periods after the stop take a thousand periods, to within one phase.
TEST_F(PulseTiming, AfterAStopAThousandPeriodsTakeAThousandPeriods) {
  TimedRecordingPort timed{edgeClock};
  install(timed);
  frequency = 50.0f;
  dutySteps = 2;
  frontEnd.writesSoFar = [] { return std::size_t{0}; };
  frontEnd.duringPoll = [this](int poll) {
    if (poll != 3) return;
    edgeClock.time += 50'000'000;
    noteProcessStopped();
  };
  frontEnd.emptyPollsBeforeKey = 1003;
  EXPECT_EQ(pulseUntilKey(), "x");
  ASSERT_GE(timed.writes.size(), 2u * 1004);
  const long long afterStop = timed.writes[6].nanoseconds;  // the first rise after it
  const long long thousandLater = timed.writes[6 + 2000].nanoseconds;
  EXPECT_GE(thousandLater - afterStop, 1000 * 20'000'000LL - 2'000'000);
  EXPECT_LE(thousandLater - afterStop, 1000 * 20'000'000LL + 2'000'000);
}

TEST_F(PulseTiming, AKeyAlreadyWaitingStillGetsOneWholeFlash) {
  TimedRecordingPort timed{edgeClock};
  install(timed);
  frequency = 500.0f;
  dutySteps = 2;
  frontEnd.writesSoFar = [&timed] { return timed.writes.size(); };
  const std::string pgUp("\0I", 2);
  keys.push(pgUp);

  EXPECT_EQ(pulseUntilKey(), pgUp);
  EXPECT_EQ(frontEnd.writesAtPoll, (std::vector<std::size_t>{2}));
  // Lit for its 0.2 ms, then dark, as the port stays while the key is answered.
  expectEdgesAt(timed.writes, {0, 200'000});
  EXPECT_EQ(timed.writes.back().value, 0);
}

TEST_F(PulseTiming, CalibrationRestoresTheStartValuesAndTimesItsPasses) {
  frequency = 123.4f;
  dutySteps = 7;
  calibrationLoops = 5.0f;

  calibrate();

  EXPECT_EQ(frequency, 50.0f);
  EXPECT_EQ(dutySteps, 2);
  EXPECT_EQ(calibrationLoops, 300000.0f);
  EXPECT_EQ(port.writes().size(), 600000u);
  EXPECT_EQ(runsOf(port.writes()), (std::vector<WriteRun>{{0, 600000}}));
  // The clock is read right before the first pass and right after the last.
  EXPECT_EQ(frontEnd.writesAtClockRead, (std::vector<std::size_t>{0, 600000}));
  EXPECT_EQ(calibrationSeconds, 1.5f);
  EXPECT_EQ(periodLoops, 4000);
  EXPECT_EQ(onLoops, 400.0f);
  EXPECT_EQ(offLoops, 3600);
  EXPECT_TRUE(frontEnd.writesAtPoll.empty());
}

TEST_F(PulseTiming, CalibratedPulsesFlashAtTheStartValues) {
  calibrate();
  TimedRecordingPort timed{edgeClock};
  install(timed);
  frontEnd.writesSoFar = [&timed] { return timed.writes.size(); };
  frontEnd.emptyPollsBeforeKey = 1;
  EXPECT_EQ(pulseUntilKey(), "x");
  // 50,0 Hz and 10 %, not the 401 lit and 3601 dark passes of 5 us the counts make.
  expectEdgesAt(timed.writes, {0, 2'000'000, 20'000'000, 22'000'000});
}

// A calibration stretched by a stop or a stall counts fewer, longer passes; the counts change
// with it, the flashes do not.
TEST_F(PulseTiming, AStretchedCalibrationFlashesAtTheSameRate) {
  for (const double seconds : {0.6, 1.1, 2.6}) {
    SCOPED_TRACE(seconds);
    SequenceClock stretched{{0.0, seconds}};
    TimedRecordingPort timed{edgeClock};
    Machine machine{&screen, &frontEnd, &keys, &stretched, &timed};
    machine.edgeClock = &edgeClock;
    installMachine(machine);
    calibrate();
    EXPECT_EQ(periodLoops, std::lround(300000 / (50 * seconds)));
    frontEnd.writesSoFar = [&timed] { return timed.writes.size(); };
    frontEnd.emptyPolls = 0;
    frontEnd.emptyPollsBeforeKey = 2;
    timed.writes.clear();
    EXPECT_EQ(pulseUntilKey(), "x");
    expectEdgesAt(timed.writes, {0, 2'000'000, 20'000'000, 22'000'000, 40'000'000, 42'000'000});
  }
}

// Continued after a stop, the front end shows everything afresh at the next poll. A repaint
// shorter than the dark phase leaves the train as it was; a longer one starts a train of its
// own at the flash after it, whose dark phase keeps its length instead of being halved to
// make the repaint's time up.
TEST_F(PulseTiming, APollAfterTheProcessWasContinuedStartsANewTrainIfItOutlastedTheDark) {
  for (const long long repaint : {80'000'000LL, 150'000'000LL}) {
    SCOPED_TRACE(repaint);
    frequency = 1.0f;  // 90 %: 900 ms lit, 100 ms dark
    dutySteps = 18;
    TimedRecordingPort timed{edgeClock};
    install(timed);
    frontEnd.writesSoFar = [&timed] { return timed.writes.size(); };
    frontEnd.writesAtPoll.clear();
    frontEnd.emptyPolls = 0;
    frontEnd.emptyPollsBeforeKey = 2;
    // Stopped during the first flash, continued: the sleep ends early, the repaint follows.
    edgeClock.interruptNextSleep = true;
    edgeClock.duringInterruptedSleep = [] { noteProcessStopped(); };
    frontEnd.duringPoll = [this, repaint](int poll) {
      if (poll == 1) edgeClock.time += repaint;
    };
    EXPECT_EQ(pulseUntilKey(), "x");
    ASSERT_EQ(timed.writes.size(), 6u);
    const auto at = [&timed](std::size_t edge) {
      return static_cast<double>(timed.writes[edge].nanoseconds);
    };
    const double dark = 100'000'000;
    EXPECT_NEAR(at(2) - at(1), std::max(dark, static_cast<double>(repaint)), 100'000);
    EXPECT_NEAR(at(3) - at(2), 900'000'000.0, 100'000);
    EXPECT_NEAR(at(4) - at(3), dark, 100'000);
  }
}

TEST_F(PulseTiming, CalibrationSubtractsTheTwoReadingsAsSingles) {
  SequenceClock readings{{1000.0, 1001.5000001}};
  installMachine({&screen, &frontEnd, &keys, &readings, &port});
  calibrate();
  EXPECT_EQ(calibrationSeconds, 1.5f);
  EXPECT_NE(static_cast<float>(1001.5000001 - 1000.0), 1.5f);  // what the clock's doubles give
  EXPECT_EQ(periodLoops, 4000);
}

TEST_F(PulseTiming, ACalibrationThatMeasuresNoTimeStopsWithDivisionByZero) {
  SequenceClock frozen{{7.0, 7.0}};
  installMachine({&screen, &frontEnd, &keys, &frozen, &port});
  testing::internal::CaptureStderr();
  EXPECT_EQ(exitStatusOf(calibrate), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Division by zero\n");
  // The calibration's writes, then only the error path's writes of 0.
  EXPECT_GE(port.writes().size(), 600000u);
  EXPECT_EQ(runsOf(port.writes()), (std::vector<WriteRun>{{0, port.writes().size()}}));
}

// Answers "Hit any key to return to system" at once, and notes what the screen showed.
class ErrorWitness : public FrontEnd {
 public:
  void beforePoll(const Screen& screen, KeyQueue& keys) override {
    for (int row = 1; row <= gridRows; ++row) {
      std::string text;
      for (int column = 1; column <= gridColumns; ++column)
        text += static_cast<char>(screen.cell(row, column).byte);
      text.erase(text.find_last_not_of(' ') + 1);
      if (!text.empty()) rowsShown.push_back(text);
    }
    keys.push(" ");
  }
  bool interactive() const override { return true; }

  std::vector<std::string> rowsShown;
};

TEST_F(PulseTiming, TheDivisionByZeroMessageIsOnTheScreenWhileTheOperatorIsAsked) {
  ErrorWitness witness;
  SequenceClock frozen{{7.0, 7.0}};
  installMachine({&screen, &witness, &keys, &frozen, &port});
  testing::internal::CaptureStderr();
  EXPECT_EQ(exitStatusOf(calibrate), 1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(witness.rowsShown,
            (std::vector<std::string>{"Division by zero", "Hit any key to return to system"}));
  EXPECT_EQ(port.writes().back(), 0);
}

}  // namespace
