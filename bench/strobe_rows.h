// The accuracy rows: one strobe flashing an emulated port at a set frequency and duty for a
// window, every edge recorded and turned into periods and flash widths against the rate set
// (the period 1 / frequency, the flash dutySteps x 5 % of it), with the CPU time it took.
#pragma once

#include <string>
#include <vector>

#include "bench/bench_machine.h"
#include "measurement/edge_analysis.h"

// The strobes side by side: the program's pulseUntilKey through the platform services,
// without and with real-time priority, and the four variants of the reference timer strobe.
enum class Strobe {
  lumitakt,
  lumitaktRealTime,
  referenceSleep,
  referenceSleepFifo,
  referenceSpin,
  referenceSpinFifo,
};

const char* strobeName(Strobe strobe);
bool isReference(Strobe strobe);
// Whether the strobe asks for SCHED_FIFO (the row says whether it got it).
bool asksRealTime(Strobe strobe);

struct StrobeRow {
  Strobe strobe = Strobe::lumitakt;
  std::string host;     // "idle core" or the load beside it
  int run = 1;          // which of a row's repeats
  float frequency = 0;  // the program's single, as the screen shows it
  int dutySteps = 2;
  double windowSeconds = 0;
  float calibrationSeconds = 0;  // the program's; 0 for the reference
  double setPeriodNs = 0;        // 1 / frequency
  double setDuty = 0;            // dutySteps x 5 %
  PulseTrain train;
  Summary periodNs;             // over the row's periods
  Summary flashShare;           // each flash's width over the set period
  double withinOnePercent = 0;  // share of the periods within 1 % of the set period
  double cpuShare = 0;          // CPU seconds of the strobing thread per second of strobing
  bool realTime = false;        // it ran in SCHED_FIFO

  // The rate over the row (the least-squares slope through its rises) against 1 / frequency.
  double periodPpm() const { return (train.fittedPeriodNs / setPeriodNs - 1) * 1e6; }
  double meanError() const { return train.meanPeriodNs / setPeriodNs - 1; }
  // The mean flash's width over the set period, less the duty, in points.
  double meanFlashPoints() const { return (train.meanHighNs / setPeriodNs - setDuty) * 100; }
};

// Flashes one row of `strobe` at `frequency` and `dutySteps` for `windowSeconds`; the
// program's engine on a calibration of `calibrationSeconds`.
StrobeRow measureStrobeRow(BenchMachine& machine, Strobe strobe, float frequency, int dutySteps,
                           double windowSeconds, float calibrationSeconds);

// The program's calibrate() on the machine, `count` times.
std::vector<double> calibrateProgram(BenchMachine& machine, int count);
