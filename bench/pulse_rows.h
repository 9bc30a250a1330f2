// The accuracy rows: the real calibration and pulse engine flashing the emulated port at a
// set frequency and duty, every edge recorded and turned into periods, duty and jitter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench_machine.h"
#include "bench/edge_analysis.h"

struct RowSetting {
  float frequency;
  int dutySteps;
};

struct RowResult {
  RowSetting setting{};
  WriteMode writes = WriteMode::paced;
  std::string display;  // the front end whose poll ran between periods; "" for none
  std::string load;     // the busy processes beside it; "" for an idle machine
  int run = 0;          // under load: which of the repeated runs, each on its own calibration
  double measuredSeconds = 0;
  float calibrationSeconds = 0;
  std::int32_t periodLoops = 0;
  float onLoops = 0;
  std::int32_t offLoops = 0;
  double modelPeriodNs = 0;  // (floor(onLoops) + offLoops + 2) passes of the calibrated pass
  double modelDuty = 0;      // (floor(onLoops) + 1) of those passes high
  PulseTrain train;
};

// Flashes one row for max(minimumSeconds, minimumPeriods periods) on the calibration in
// force: sets frequency and dutySteps, recomputes the loop counts, and runs pulseUntilKey
// until a front end, checking the clock after each empty poll, types a key. With a `display`,
// each poll also runs that front end's (presenting, taking input), as the real program's does.
RowResult measureRow(BenchMachine& machine, RowSetting setting, double minimumSeconds,
                     int minimumPeriods, FrontEnd* display = nullptr,
                     const std::string& displayName = "");

// calibrate() `count` times in a row, each on a clock started just before it, as the
// program's are; the calibrationSeconds of each.
std::vector<double> repeatCalibration(BenchMachine& machine, int count);
