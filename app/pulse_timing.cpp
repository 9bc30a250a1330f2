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
constexpr int dutyStepsInPeriod = 20;
const Extended dutyStepsPerPeriod{dutyStepsInPeriod};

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

// The clock times each phase from the frequency and duty shown: the loop counts, whole passes
// of a calibrated pass time, would flash at a rate of their own. At full duty the dark phase
// is the one write of the drop, so the poll goes into the flash: between the drop and the
// next rise it would make the drop as long as itself and put off every rise after it. The
// first poll still comes before the first flash, so the redrawn screen is shown with the LED
// dark, as at every other duty.
std::string pulseUntilKey() {
  const int darkSteps = std::max(0, dutyStepsInPeriod - dutySteps);
  const PhaseLength flash = shareOfPeriod(frequency, dutySteps, dutyStepsInPeriod);
  const PhaseLength dark = shareOfPeriod(frequency, darkSteps, dutyStepsInPeriod);
  const bool pollDuringFlash = dark.empty();
  std::string key;
  bool polled = false;
  if (pollDuringFlash) {
    key = pollKey();
    polled = true;
  }
  for (;;) {
    holdDataPort(portHigh, flash);
    if (pollDuringFlash && !polled) key = pollKey();
    polled = false;
    holdDataPort(portLow, dark);
    if (!pollDuringFlash) key = pollKey();
    if (!key.empty()) return key;
  }
}
