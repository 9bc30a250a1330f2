// What a stop or a stall during the calibration does to the rate: the process is stopped
// (SIGSTOP, then SIGCONT from a helper process) or a write sleeps, in the middle of the
// calibration; then the strobe flashes at 50 Hz, 10 %, as the screen says, and its rate is
// set against the 20 ms the screen shows.
#pragma once

#include <vector>

#include "bench/bench_machine.h"
#include "bench/strobe_rows.h"

enum class Upset { stop, stall };

struct UpsetRow {
  Upset upset = Upset::stop;
  long long upsetNanoseconds = 0;
  float calibrationSeconds = 0;
  StrobeRow row;  // the program's engine, without or with real time
};

// Each upset, then a row of `windowSeconds` after it in each class.
std::vector<UpsetRow> measureCalibrationUpsets(BenchMachine& machine, double windowSeconds);

// Installs the SIGCONT handler the program's exit guard would: the engine starts a new train
// after a stop.
void watchContinues();
