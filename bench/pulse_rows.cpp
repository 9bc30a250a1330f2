/*
 * Sets the pulse globals for one row, flashes the emulated port through the program's own pulse
 * loop and analyses the recorded edges. That loop ends on a key, so a front end wrapped around the
 * optional display types one when the port's clock reaches the stop time. The loop counts, the
 * front end, the recording and the stop time must all be in place before the flashing starts.
 */
#include "bench/pulse_rows.h"

#include <algorithm>
#include <cmath>

#include "app/pulse_timing.h"

namespace {

// Types a key at the first empty poll once the measuring time is over. The clock is read
// here, after the poll, never inside the pulse loops.
class StopAfterFrontEnd final : public FrontEnd {
 public:
  StopAfterFrontEnd(const EmulatedPort& port, FrontEnd* display) : port_(port), display_(display) {}
  void stopAt(long long nanoseconds) { stopNanoseconds_ = nanoseconds; }

  void beforePoll(const Screen& screen, KeyQueue& keys) override {
    if (display_) display_->beforePoll(screen, keys);
  }

  void afterEmptyPoll(KeyQueue& keys) override {
    if (display_) display_->afterEmptyPoll(keys);
    if (port_.nowNanoseconds() >= stopNanoseconds_) keys.push(" ");
  }

 private:
  const EmulatedPort& port_;
  FrontEnd* display_;
  // With this initial 0, a clock reading of 0 or more ends the run at the first empty poll, so
  // stopAt() must come before the flashing.
  long long stopNanoseconds_ = 0;
};

}  // namespace

RowResult measureRow(BenchMachine& machine, RowSetting setting, double minimumSeconds,
                     int minimumPeriods, FrontEnd* display, const std::string& displayName) {
  RowResult row;
  row.setting = setting;
  row.writes = machine.mode;
  row.display = displayName;
  // At 2 Hz, with 10 s and 50 periods asked for, this is max(10, 50 / 2) = 25 s.
  row.measuredSeconds = std::max(minimumSeconds, minimumPeriods / double{setting.frequency});

  frequency = setting.frequency;
  dutySteps = static_cast<std::int16_t>(setting.dutySteps);
  roundFrequency();
  computeLoopCounts();
  row.calibrationSeconds = calibrationSeconds;
  row.periodLoops = periodLoops;
  row.onLoops = onLoops;
  row.offLoops = offLoops;
  // An onLoops of 29.7 and an offLoops of 270 give 29 + 270 + 2 = 301 passes, 30 of them lit, for
  // a duty of 30 / 301.
  const double passes = std::floor(double{onLoops}) + offLoops + 2;
  row.modelPeriodNs = passes * calibrationSeconds / calibrationLoops * 1e9;
  row.modelDuty = (std::floor(double{onLoops}) + 1) / passes;

  // Two edges a period, with room for the poll's lateness; never reallocated while flashing.
  const auto expectedPeriods = static_cast<std::size_t>(row.measuredSeconds * setting.frequency);
  StopAfterFrontEnd frontEnd(machine.port, display);
  machine.install(frontEnd);
  machine.port.startRecording(4 * expectedPeriods + 64);
  frontEnd.stopAt(machine.port.nowNanoseconds() +
                  static_cast<long long>(row.measuredSeconds * 1e9));
  pulseUntilKey();
  row.train = analysePulseTrain(machine.port.edges());
  return row;
}

std::vector<double> repeatCalibration(BenchMachine& machine, int count) {
  FrontEnd quiet;
  machine.install(quiet);
  std::vector<double> seconds;
  for (int i = 0; i < count; ++i) {
    calibrate();
    seconds.push_back(calibrationSeconds);
  }
  return seconds;
}
