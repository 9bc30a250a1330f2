// The benchmark's findings as markdown: the targets with how far each is met, then one
// section per measurement.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "bench/calibration_upsets.h"
#include "bench/key_latency.h"
#include "bench/peak_memory.h"
#include "bench/poll_cost.h"
#include "bench/strobe_rows.h"
#include "bench/trace_check.h"
#include "measurement/core_stalls.h"
#include "measurement/edge_analysis.h"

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

// The rates and duties of the sweep on the idle core, and the strobes beside each other there.
constexpr float sweepFrequencies[] = {2.0f, 7.3f, 50.0f, 123.4f, 333.3f, 499.9f, 500.0f};
constexpr int sweepDutySteps[] = {1, 2, 10, 20};
constexpr Strobe sweepStrobes[] = {Strobe::lumitakt, Strobe::lumitaktRealTime,
                                   Strobe::referenceSpin, Strobe::referenceSpinFifo};

// The rows on a core shared with busy loops: each rate and duty, every strobe, run twice.
constexpr float loadedFrequencies[] = {50.0f, 100.0f, 500.0f};
constexpr int loadedDutySteps[] = {2, 4};
constexpr Strobe loadedStrobes[] = {Strobe::lumitakt,           Strobe::referenceSleep,
                                    Strobe::referenceSpin,      Strobe::lumitaktRealTime,
                                    Strobe::referenceSleepFifo, Strobe::referenceSpinFifo};
constexpr int loadedRuns = 2;

struct BenchFindings {
  std::string setup;               // how the process ran: CPU pinning
  std::string timingClass;         // the line offerRealTime() gave
  long long writeNanoseconds = 0;  // what one write of the emulated port spins
  std::vector<double> calibrations;
  std::vector<StrobeRow> sweep;          // on the idle core
  std::vector<std::string> loadedHosts;  // the loads, in order
  std::vector<StrobeRow> loaded;         // on the core shared with each load
  std::vector<CoreStallRow> coreStalls;
  std::vector<UpsetRow> upsets;
  std::vector<TraceCheck> traces;
  long long pollSpacingNanoseconds = 0;
  std::vector<PollCostRow> pollCosts;
  std::vector<KeyJourneyRow> keyJourneys;
  std::vector<MemoryRow> memory;
};

void printFindings(std::FILE* out, const BenchFindings& findings);
