// The accuracy rows: one strobe flashing an emulated port at a set frequency and 10 % duty
// for a window, every edge recorded and turned into periods and flash widths against the
// strobe's model period, with the CPU time it took.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/before_engine.h"
#include "bench/bench_machine.h"
#include "bench/edge_analysis.h"

// The strobes side by side: the program's engine before the clock's deadlines, the engine
// after (the program's pulseUntilKey through the platform services) without and with
// real-time priority, the margin experiment's rules, each without and with real time, the
// four variants of the reference timer strobe, and the control of the reference's period.
enum class Strobe {
  before,
  after,
  afterRealTime,
  marginCommitted,
  marginCommittedRealTime,
  marginWide,
  marginWideRealTime,
  referenceSleep,
  referenceSleepFifo,
  referenceSpin,
  referenceSpinFifo,
  // At the period of the program's model rather than the set one, which the kernel's tick
  // divides: whether the reference's lead comes from where its edges fall against the tick.
  referenceSpinAtModel,
  referenceSpinFifoAtModel,
};

constexpr Strobe allStrobes[] = {Strobe::before,
                                 Strobe::after,
                                 Strobe::afterRealTime,
                                 Strobe::marginCommitted,
                                 Strobe::marginCommittedRealTime,
                                 Strobe::marginWide,
                                 Strobe::marginWideRealTime,
                                 Strobe::referenceSleep,
                                 Strobe::referenceSleepFifo,
                                 Strobe::referenceSpin,
                                 Strobe::referenceSpinFifo,
                                 Strobe::referenceSpinAtModel,
                                 Strobe::referenceSpinFifoAtModel};

const char* strobeName(Strobe strobe);
bool isReference(Strobe strobe);

struct StrobeRow {
  Strobe strobe = Strobe::after;
  std::string host;  // "idle core" or the load beside it
  float frequency = 0;
  int dutySteps = 2;
  double windowSeconds = 0;
  float calibrationSeconds = 0;  // the program's engines; 0 for the reference
  // The program's: (floor(onLoops) + offLoops + 2) passes of the calibrated pass; the
  // reference's: the set period. The duty: (floor(onLoops) + 1) of those passes, or the set.
  double modelPeriodNs = 0;
  double modelDuty = 0;
  PulseTrain train;
  Summary periodNs;             // over the row's periods
  Summary flashShare;           // each flash's width over the model period
  double withinOnePercent = 0;  // share of the periods within 1 % of the model
  double cpuShare = 0;          // CPU seconds of the strobing thread per second of strobing
  bool realTime = false;        // it ran in SCHED_FIFO
};

// The calibrations the program's engines flash on in a row; each engine's own.
struct Calibrations {
  float before = 0;
  float after = 0;
};

// Flashes one row of `strobe` at `frequency`, 10 %, for `windowSeconds`; `modelPeriodNs`: the
// program's model period at that frequency, for the reference's control.
StrobeRow measureStrobeRow(BenchMachine& machine, BeforeEngine& beforeEngine, Strobe strobe,
                           float frequency, double windowSeconds, const Calibrations& calibrations,
                           double modelPeriodNs = 0);

// The program's calibrate() on the machine, and the engine before's, each `count` times.
std::vector<double> calibrateAfter(BenchMachine& machine, int count);
std::vector<double> calibrateBefore(BenchMachine& machine, BeforeEngine& beforeEngine, int count);
