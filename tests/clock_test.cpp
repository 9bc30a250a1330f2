#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/pulse_timing.h"
#include "platform/platform.h"

namespace {

constexpr long long second = 1'000'000'000LL;
constexpr long long day = 86'400 * second;

// Hands out the given nanosecond readings in order; the first is the clock's construction.
class ScriptedTime {
 public:
  explicit ScriptedTime(std::vector<long long> readings) : readings_(std::move(readings)) {}
  long long operator()() {
    return next_ < readings_.size() ? readings_[next_++] : readings_.back();
  }

 private:
  std::vector<long long> readings_;
  std::size_t next_ = 0;
};

std::vector<double> readAll(MonotonicClock& clock, std::size_t reads) {
  std::vector<double> values;
  for (std::size_t i = 0; i < reads; ++i) values.push_back(clock.seconds());
  return values;
}

TEST(MonotonicClock, AReadAfterALongPauseMovesTheZeroToItself) {
  const long long pause = MonotonicClock::restartPauseNanoseconds;
  struct Case {
    const char* name;
    std::vector<long long> readings;  // construction first
    std::vector<double> seconds;
  };
  const Case cases[] = {
      {"reads close together count from start-up",
       {0, 5'000'000, 605'000'000, 9 * second},
       {0.005, 0.605, 9.0}},
      {"a read after a pause reads 0, the next counts from it",
       {0, second, second + pause + 1, second + pause + 1 + 600'000'000},
       {1.0, 0.0, 0.6}},
      {"a pause of exactly the limit moves nothing", {0, second, second + pause}, {1.0, 11.0}},
      {"after two pauses in a row the second read measures the whole gap",
       {0, 2 * pause, 5 * pause, 5 * pause + second},
       {0.0, 30.0, 31.0}},
      {"the third pause moves the zero again",
       {0, 2 * pause, 5 * pause, 9 * pause},
       {0.0, 30.0, 0.0}},
  };
  for (const Case& c : cases) {
    MonotonicClock clock{ScriptedTime(c.readings)};
    const std::vector<double> values = readAll(clock, c.seconds.size());
    ASSERT_EQ(values.size(), c.seconds.size()) << c.name;
    for (std::size_t i = 0; i < values.size(); ++i)
      EXPECT_NEAR(values[i], c.seconds[i], 1e-12) << c.name << ", read " << i;
  }
}

TEST(MonotonicClock, ReadsTheSystemsMonotonicClockFromStartUp) {
  MonotonicClock clock;
  const double first = clock.seconds();
  const double second = clock.seconds();
  EXPECT_GE(first, 0.0);
  EXPECT_GE(second, first);
  EXPECT_LT(second, 1.0);
}

struct Counts {
  std::int32_t periodLoops;
  float onLoops;
  std::int32_t offLoops;
  std::int32_t periodLoopsAt2Hz;
  bool operator==(const Counts&) const = default;
};

// calibrate() itself, its two clock reads `length` apart at `uptime`, after one at start-up.
Counts calibrationAt(long long uptime, long long length) {
  const long long startUpRead = 5'000'000;
  std::vector<long long> readings{0, startUpRead, startUpRead + length};
  if (uptime > 0) readings.insert(readings.end(), {uptime, uptime + length});
  MonotonicClock clock{ScriptedTime(readings)};
  Screen screen;
  FrontEnd frontEnd;
  KeyQueue keys;
  EmulatedPort port{0};
  installMachine({&screen, &frontEnd, &keys, &clock, &port});
  calibrate();
  if (uptime > 0) calibrate();
  Counts counts{periodLoops, onLoops, offLoops, 0};
  frequency = 2.0f;
  computeLoopCounts();
  counts.periodLoopsAt2Hz = periodLoops;
  installMachine({});
  return counts;
}

TEST(MonotonicClock, ACalibrationAfterAnyUptimeCountsAsOneAtStartUp) {
  const long long uptimes[] = {10 * second, day, 97 * day, 3653 * day};
  const long long lengths[] = {300'000'000, 600'000'000, 2 * second};
  for (const long long length : lengths) {
    const Counts atStartUp = calibrationAt(0, length);
    // 300000 passes in `length` at 50 Hz and at 2 Hz.
    EXPECT_EQ(atStartUp.periodLoops, 300'000'000'000'000LL / (50 * length)) << length;
    EXPECT_EQ(atStartUp.periodLoopsAt2Hz, 300'000'000'000'000LL / (2 * length)) << length;
    for (const long long uptime : uptimes) {
      const Counts later = calibrationAt(uptime, length);
      EXPECT_EQ(later, atStartUp) << "uptime " << uptime / second << " s, calibration " << length
                                  << " ns";
    }
  }
}

}  // namespace
