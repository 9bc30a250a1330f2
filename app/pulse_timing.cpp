#include "app/pulse_timing.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "app/extended_precision.h"
#include "platform/platform.h"

float frequency = 50.0f;
std::int16_t dutySteps = 2;
float calibrationLoops = 300000.0f;
float calibrationSeconds = 0.0f;
std::int32_t periodLoops = 0;
float onLoops = 0.0f;
std::int32_t offLoops = 0;

namespace {

constexpr std::uint8_t portHigh = 1;
constexpr std::uint8_t portLow = 0;
const Extended dutyStepsPerPeriod{20};

// The highest limit a single-precision counter can pass: 2^24 + 1 rounds back to 2^24.
constexpr float highestCountableLimit = 16777215.0f;

// The calibration loop. noipa keeps the compiler from inlining, cloning or specialising it,
// and the volatile counter from turning the single-precision count into anything else, so a
// pass is what it says: a counter step and two real writes.
#if defined(__clang__)
[[gnu::noinline]]
#else
[[gnu::noipa]]
#endif
void runPortLoop(float start, float limit, std::uint8_t value) {
  volatile float counter = start;
  while (counter <= limit) {
    writeDataPort(value);
    writeDataPort(value);
    counter = counter + 1.0f;
  }
}

}  // namespace

void calibrate() {
  frequency = 50.0f;
  calibrationLoops = 300000.0f;
  dutySteps = 2;
  const float start = timeOfDay();
  runPortLoop(1.0f, calibrationLoops, portLow);
  // Read before any extended arithmetic: its code, cold after the loop, would be timed too.
  const float end = timeOfDay();
  calibrationSeconds = static_cast<float>(Extended{end} - Extended{start});
  computeLoopCounts();
}

void computeLoopCounts() {
  const Extended periodsInCalibration = Extended{frequency} * Extended{calibrationSeconds};
  if (periodsInCalibration == 0) stopWithError("Division by zero");

  // A tiny measured time would overflow a long; saturating leaves every in-range count as is.
  const Extended period = Extended{calibrationLoops} / periodsInCalibration;
  static const Extended longMin{std::numeric_limits<std::int32_t>::min()};
  static const Extended longMax{std::numeric_limits<std::int32_t>::max()};
  periodLoops = static_cast<std::int32_t>(roundToNearestEven(std::clamp(period, longMin, longMax)));

  // Formed in 64 bits so a saturated period cannot overflow; the 32-bit product wherever it fits.
  const std::int64_t onSteps = std::int64_t{dutySteps} * periodLoops;
  // The store to a single rounds once, from the 64-bit quotient.
  onLoops = static_cast<float>(Extended{onSteps} / dutyStepsPerPeriod);

  const Extended offFraction = Extended{1} - Extended{dutySteps} / dutyStepsPerPeriod;
  offLoops = static_cast<std::int32_t>(roundToNearestEven(Extended{periodLoops} * offFraction));
}

void roundFrequency() {
  const Extended ten{10};
  const Extended scaled = Extended{frequency} * ten + Extended{0.5};
  frequency = static_cast<float>(boost::multiprecision::floor(scaled) / ten);
}

void clampFrequency() {
  if (frequency < 2.0f) frequency = 2.0f;
  if (frequency > 500.0f) frequency = 500.0f;
}

std::int64_t pulseLoopPasses(float limit) {
  if (!(limit >= 0.0f)) return 0;
  // A limit of 2^24 or more is never passed: such a loop would never end.
  return static_cast<std::int64_t>(std::min(limit, highestCountableLimit)) + 1;
}

double passesSeconds(std::int64_t passes) {
  return static_cast<double>(Extended{passes} * Extended{calibrationSeconds} /
                             Extended{calibrationLoops});
}

// Each loop stands for its passes: the port holds the phase's value for the time they took
// at the calibration, and the clock, not the CPU, says when that time is up.
std::string pulseUntilKey() {
  const std::int64_t onPasses = pulseLoopPasses(onLoops);
  const std::int64_t offPasses = pulseLoopPasses(static_cast<float>(offLoops));
  const double onSeconds = passesSeconds(onPasses);
  const double offSeconds = passesSeconds(offPasses);
  for (;;) {
    if (onPasses > 0) holdDataPort(portHigh, onSeconds);
    if (offPasses > 0) holdDataPort(portLow, offSeconds);
    std::string key = pollKey();
    if (!key.empty()) return key;
  }
}
