// The benchmark's findings as markdown: one section per measurement, then the targets with
// how far each is met.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "bench/edge_analysis.h"
#include "bench/key_latency.h"
#include "bench/machine_noise.h"
#include "bench/peak_memory.h"
#include "bench/poll_cost.h"
#include "bench/pulse_rows.h"
#include "bench/stall_row.h"

// A measurement that could not be made carries the reason instead of figures.
struct PollCostRow {
  std::string frontEnd;
  std::string notMeasured;  // "" when `cost` holds figures
  PollCost cost{};
};

struct KeyJourneyRow {
  std::string display;
  std::string notMeasured;
  std::vector<KeyJourney> journeys;
};

struct MemoryRow {
  std::string program;
  std::string notMeasured;
  long peakKb = -1;
};

// Calibrations made under one load, for how often a calibration ends behind its train.
struct LoadCalibrations {
  std::string load;
  WriteMode writes = WriteMode::paced;
  std::vector<double> seconds;
};

struct BenchFindings {
  std::string setup;                // how the process ran: CPU pinning, locked memory
  std::vector<MachineNoise> noise;  // before and after the accuracy rows
  double minimumSeconds = 0;
  int minimumPeriods = 0;
  std::vector<double> calibrations;             // paced, as the program writes
  std::vector<double> pacedBeforeCalibrations;  // paced by the rule before, alternating
  std::vector<double> unpacedCalibrations;      // the baseline, alternating with them
  // Paced on a clock counting from the benchmark's start, minutes by the end: the control.
  std::vector<double> calibrationsOnAnOldClock;
  std::vector<RowResult> rows;  // idle, both ways of writing side by side
  std::vector<RowResult> loadRows;
  std::vector<LoadCalibrations> loadCalibrations;
  std::string flashLoad;             // load (d)
  std::vector<RowResult> flashRows;  // under load (d), paced before and paced side by side
  std::vector<StallResult> stalls;
  PacingCost pacingCost{};
  long long pollSpacingNanoseconds = 0;
  std::vector<PollCostRow> pollCosts;
  std::vector<KeyJourneyRow> keyJourneys;
  std::vector<MemoryRow> memory;
};

void printFindings(std::FILE* out, const BenchFindings& findings);
