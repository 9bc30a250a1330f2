// What a stop or a stall during the calibration does to the rate: the process is stopped
// (SIGSTOP, then SIGCONT from a helper process) or a write sleeps, in the middle of the
// calibration; then the strobe flashes at 50 Hz, as the screen says, and its mean period is
// set against the 20 ms the screen shows.
#pragma once

#include <string>
#include <vector>

#include "bench/before_engine.h"
#include "bench/bench_machine.h"
#include "bench/strobe_rows.h"

enum class Upset { stop, stall };

struct UpsetRow {
  Strobe strobe = Strobe::after;  // before or after
  Upset upset = Upset::stop;
  long long upsetNanoseconds = 0;
  float calibrationSeconds = 0;
  StrobeRow row;  // its model period is the counts'; the screen's period is 20 ms
};

// Each of the engine before and after, each upset, a row of `windowSeconds` after it.
std::vector<UpsetRow> measureCalibrationUpsets(BenchMachine& machine, BeforeEngine& beforeEngine,
                                               double windowSeconds);

// For the SIGCONT handler the benchmark installs.
void noteBenchContinued() noexcept;
void watchContinues(BeforeEngine& beforeEngine);
