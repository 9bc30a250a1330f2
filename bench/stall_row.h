// What a stall in the middle of a pulse train does to the periods around it: the process is
// put to sleep once, halfway through an on phase, and the periods from there are measured
// against the model. Paced writes make the time up in the writes that follow; unpaced ones
// lose it.
#pragma once

#include <vector>

#include "bench/bench_machine.h"

struct StallResult {
  WriteMode writes = WriteMode::paced;
  float frequency = 0;
  long long stallNanoseconds = 0;
  double modelPeriodNs = 0;
  double modelHighNs = 0;
  // From the stalled period on: each period's length and time high, in order.
  std::vector<double> periodNs;
  std::vector<double> highNs;
  double periodsBeforeNs = 0;  // the mean of the undisturbed periods before it
};

// At `frequency`, 10 % duty, on the calibration in force, as the machine's mode writes.
StallResult measureStall(BenchMachine& machine, float frequency, long long stallNanoseconds);

// The pacing's own cost: writes per second through the program's write with the emulated
// port's pace; while a train catches up (never waiting); and the bare emulated write.
struct PacingCost {
  double pacedWritesPerSecond = 0;
  double catchUpWritesPerSecond = 0;
  double bareWritesPerSecond = 0;
};

PacingCost measurePacingCost(BenchMachine& machine, long long writes);
