// The benchmark's findings as markdown: the targets with how far each is met, then one
// section per measurement.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "bench/calibration_upsets.h"
#include "bench/core_stalls.h"
#include "bench/edge_analysis.h"
#include "bench/key_latency.h"
#include "bench/peak_memory.h"
#include "bench/poll_cost.h"
#include "bench/strobe_rows.h"
#include "bench/trace_check.h"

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

// The core a host's rows ran on, spun on alone in one class.
struct CoreStallRow {
  std::string host;
  CoreStalls stalls;
};

struct BenchFindings {
  std::string setup;               // how the process ran: CPU pinning
  std::string timingClass;         // the line offerRealTime() gave
  std::vector<std::string> hosts;  // the host rows' conditions, in order
  std::vector<double> calibrationsBefore;
  std::vector<double> calibrationsAfter;
  std::vector<StrobeRow> rows;
  std::vector<CoreStallRow> coreStalls;
  std::vector<UpsetRow> upsets;
  std::vector<TraceCheck> traces;
  long long pollSpacingNanoseconds = 0;
  std::vector<PollCostRow> pollCosts;
  std::vector<KeyJourneyRow> keyJourneys;
  std::vector<MemoryRow> memory;
};

void printFindings(std::FILE* out, const BenchFindings& findings);
