/*
 * Checks that the monotonic clock keeps its precision however long the system has been up, and
 * that calibration therefore gives the same loop counts late in a run as at start-up. Reads come
 * in pairs: an opening read sets the zero and returns 0, and the closing read returns the time
 * since. Scripted nanosecond readings stand for the system's clock, which lets the tests place a
 * calibration years after start-up without waiting. The calibration tests install a whole machine
 * around such a clock and compare the resulting globals.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

#include "app/pulse_timing.h"
#include "platform/platform.h"

namespace {

constexpr long long microsecond = 1'000LL;
constexpr long long second = 1'000'000'000LL;
constexpr long long hour = 3'600 * second;
constexpr long long day = 86'400 * second;

// Hands out the given nanosecond readings in order, one a read.
class ScriptedTime {
 public:
  explicit ScriptedTime(std::vector<long long> readings) : readings_(std::move(readings)) {}
  long long operator()() {
    // Once the list is used up the last reading repeats, so a surplus read sees no time pass. The
    // list must not be empty, or back() has nothing to return.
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

TEST(MonotonicClock, EachOpeningReadReadsZeroAndItsClosingReadTheTimeSince) {
  struct Case {
    const char* name;
    std::vector<long long> readings;
    std::vector<double> seconds;
  };
  // The readings 98 days in are 1 ns apart. Doubles holding seconds of that size are about 1.9 ns
  // apart, so the difference has to be taken in whole nanoseconds before it is converted.
  const Case cases[] = {
      {"at start-up", {5'000'000, 605'000'000}, {0.0, 0.6}},
      {"a closing read an hour later", {second, second + hour}, {0.0, 3600.0}},
      {"a closing read 12 s later, after 97 days", {97 * day, 97 * day + 12 * second}, {0.0, 12.0}},
      {"the next opening read moves the zero again, whatever came between",
       {0, second, second + 97 * day, second + 97 * day + 12 * second, 98 * day, 98 * day + 1},
       {0.0, 1.0, 0.0, 12.0, 0.0, 1e-9}},
      {"an opening read straight after a closing one",
       {0, 30 * second, 30 * second, 31 * second},
       {0.0, 30.0, 0.0, 1.0}},
      {"two reads at one time", {day, day}, {0.0, 0.0}},
  };
  for (const Case& c : cases) {
    MonotonicClock clock{ScriptedTime(c.readings)};
    const std::vector<double> values = readAll(clock, c.seconds.size());
    for (std::size_t i = 0; i < values.size(); ++i)
      EXPECT_NEAR(values[i], c.seconds[i], 1e-12) << c.name << ", read " << i;
  }
}

TEST(MonotonicClock, ReadsTheSystemsMonotonicClock) {
  MonotonicClock clock;
  // The opening read is exactly 0, not merely close to it, whatever the system's uptime.
  const double first = clock.seconds();
  const double second = clock.seconds();
  EXPECT_EQ(first, 0.0);
  EXPECT_GE(second, first);
  EXPECT_LT(second, 1.0);
}

// What one calibration leaves in the globals, copied so that two runs can be compared.
struct Calibration {
  float calibrationSeconds;
  std::int32_t periodLoops;
  float onLoops;
  std::int32_t offLoops;
  std::int32_t periodLoopsAt2Hz;
  // Compares the floats exactly: a late calibration must match one at start-up to the last bit.
  bool operator==(const Calibration&) const = default;
};

// Lets a failed comparison print the values.
std::ostream& operator<<(std::ostream& out, const Calibration& c) {
  return out << c.calibrationSeconds << " s: " << c.periodLoops << ", " << c.onLoops << ", "
             << c.offLoops << "; at 2 Hz " << c.periodLoopsAt2Hz;
}

// calibrate() itself, its two clock reads `length` apart, the first at `uptime`; after
// another calibration of that length at start-up when `uptime` is not 0, as a recalibration
// (Esc, then N) late in a long run is.
Calibration calibrationAt(long long uptime, long long length) {
  std::vector<long long> readings{0, length};
  // With an uptime, the four readings are 0, length, length + uptime and 2 * length + uptime: one
  // pair for each calibrate() call.
  if (uptime > 0) readings.insert(readings.end(), {length + uptime, length + uptime + length});
  MonotonicClock clock{ScriptedTime(readings)};
  Screen screen;
  FrontEnd frontEnd;
  KeyQueue keys;
  EmulatedPort port{0};
  installMachine({&screen, &frontEnd, &keys, &clock, &port});
  calibrate();
  if (uptime > 0) calibrate();
  // Taken before the frequency changes, since computeLoopCounts() below replaces periodLoops with
  // the count for 2 Hz.
  Calibration result{calibrationSeconds, periodLoops, onLoops, offLoops, 0};
  frequency = 2.0f;
  computeLoopCounts();
  result.periodLoopsAt2Hz = periodLoops;
  // The installed machine points at locals of this function, so it must be replaced before they go
  // out of scope.
  installMachine({});
  return result;
}

// 300000 passes in `length` at `hertz`, to the nearest whole pass.
std::int32_t passesPerPeriod(long long length, double hertz) {
  // For 0.6 s at 50 Hz: 300000 / (50 * 0.6) = 10000 passes; at 2 Hz, 250000.
  return static_cast<std::int32_t>(std::llround(300000.0 * second / (hertz * length)));
}

TEST(MonotonicClock, ACalibrationOfAnyLengthAfterAnyUptimeCountsAsOneAtStartUp) {
  // Singles near 97 days, 8,380,800 s, are 0.5 s apart, so a time since start-up held in one would
  // spoil a calibration of 0.3 s.
  const long long uptimes[] = {10 * second, day, 97 * day, 3653 * day};
  // Singles near 12 are about 0.95 microseconds apart, so the extra microsecond moves the 12 s
  // value by one step.
  const long long lengths[] = {
      300'000'000, 600'000'000, second, 2 * second, 12 * second, 12 * second + microsecond, hour};
  for (const long long length : lengths) {
    // The run without an earlier calibration is the reference: it is checked against computed
    // values, and the later ones against it.
    const Calibration atStartUp = calibrationAt(0, length);
    // The single nearest the length: all the clock loses is the single's own rounding.
    EXPECT_EQ(atStartUp.calibrationSeconds, static_cast<float>(static_cast<double>(length) * 1e-9))
        << length;
    EXPECT_GT(atStartUp.calibrationSeconds, 0.0f) << length;
    EXPECT_EQ(atStartUp.periodLoops, passesPerPeriod(length, 50.0)) << length;
    EXPECT_EQ(atStartUp.periodLoopsAt2Hz, passesPerPeriod(length, 2.0)) << length;
    for (const long long uptime : uptimes) {
      const Calibration later = calibrationAt(uptime, length);
      EXPECT_EQ(later, atStartUp) << "uptime " << uptime / second << " s, calibration " << length
                                  << " ns";
    }
  }
  // A microsecond more of a 12 s calibration shows, at start-up as after 97 days.
  EXPECT_GT(calibrationAt(97 * day, 12 * second + microsecond).calibrationSeconds,
            calibrationAt(97 * day, 12 * second).calibrationSeconds);
}

}  // namespace
