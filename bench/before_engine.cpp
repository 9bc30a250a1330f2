#include "bench/before_engine.h"

#include "app/extended_precision.h"
#include "app/pulse_timing.h"
#include "platform/idle_pause.h"
#include "platform/platform.h"

namespace {

// The emulated port's pace before the deadlines: 1 us a write.
constexpr long long pacedWriteNanoseconds = 1000;
// The highest limit a single-precision counter can pass: 2^24 + 1 rounds back to 2^24.
constexpr float highestCountableLimit = 16777215.0f;

}  // namespace

BeforeEngine::BeforeEngine(Port& port) : port_(&port), pacer_(paceClock_, pacedWriteNanoseconds) {}

void BeforeEngine::write(std::uint8_t value) {
  // Counted as writeDataPort counted, so that pollKey never takes the flashing for idle.
  ++portWriteCount;
  if (continued_) {
    continued_ = 0;
    pacer_.restart();
  }
  pacer_.write(*port_, value);
}

float BeforeEngine::timeOfDay() {
  const long long stalled = pacer_.unrepaidStallNanoseconds();
  pacer_.restart();
  return static_cast<float>(clock_.seconds() - static_cast<double>(stalled) * 1e-9);
}

// One body for the calibration and both pulse loops, kept out of line and its counter
// volatile, as the program's was, so a pass costs the same in all three.
#if defined(__clang__)
[[gnu::noinline]]
#else
[[gnu::noipa]]
#endif
void BeforeEngine::runPortLoop(float start, float limit, std::uint8_t value) {
  if (limit > highestCountableLimit) limit = highestCountableLimit;
  volatile float counter = start;
  while (counter <= limit) {
    write(value);
    write(value);
    counter = counter + 1.0f;
  }
}

void BeforeEngine::calibrate() {
  frequency = 50.0f;
  calibrationLoops = 300000.0f;
  dutySteps = 2;
  const float start = timeOfDay();
  runPortLoop(1.0f, calibrationLoops, 0);
  const float end = timeOfDay();
  calibrationSeconds = static_cast<float>(Extended{end} - Extended{start});
  computeLoopCounts();
}

std::string BeforeEngine::pulseUntilKey() {
  pacer_.restart();
  for (;;) {
    runPortLoop(0.0f, onLoops, 1);
    runPortLoop(0.0f, static_cast<float>(offLoops), 0);
    std::string key = pollKey();
    if (!key.empty()) {
      pacer_.restart();
      return key;
    }
  }
}
