// The timing check's figures and what it says of them: the report as text and as JSON (the
// same figures, formatted once), one verdict a rate, and the one thing that would help most.
#pragma once

#include <string>
#include <vector>

#include "measurement/core_stalls.h"
#include "measurement/edge_lateness.h"
#include "measurement/machine_load.h"

struct RateCheck {
  TrainTiming timing;
  // The share of the run the pulse thread waited for a CPU while it could have run: the
  // kernel's run queue, other programs ahead of it. Negative where the system does not say.
  double cpuWaitShare = -1;
};

struct TimingCheckFigures {
  double seconds = 0;      // the run asked for
  std::string portName;    // "the emulated port", or the port LUMITAKT_PORT named
  std::string timingLine;  // as at start-up: the class, and what would give real time
  bool realTime = false;
  CoreStalls floor;  // the core itself, in the class the pulses ran in
  std::vector<RateCheck> rates;
  std::string virtualMachine;  // virtualMachineSign's: "" on bare metal
  std::string governor;        // "" where none says
  bool cpusIsolated = false;
  int lastCpu = 0;          // the highest-numbered CPU the pulses may run on: the one to set apart
  TopProcess topProcess;    // over the pulse trains
  long long lostEdges = 0;  // edges the record found no room for
};

enum class Remedy { none, busyCpu, realTime, virtualMachine, governor, isolateCpus };

// The one thing that would help most, judged from the figures in that order of weight.
Remedy remedyFor(const TimingCheckFigures& figures);

// "500,0 Hz: each flash within 12 us of its time; good for ..."
std::string verdictLine(const RateCheck& rate);
// "Would help most: ..." or what the figures leave nothing to mend.
std::string remedyLine(const TimingCheckFigures& figures);

std::string reportText(const TimingCheckFigures& figures);
std::string reportJson(const TimingCheckFigures& figures);

// "500,0 Hz": a rate as the screen shows it.
std::string displayedRate(double frequency);
