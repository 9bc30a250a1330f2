// Whether the headless tool's trace moves what it records: the tool flashes 500 Hz, 10 % for
// a while and writes its VCD as it goes (in pieces, at polls, on the pulse path); the periods
// read back from the file, against their median.
#pragma once

#include <string>

#include "measurement/edge_analysis.h"

struct TraceCheck {
  std::string notMeasured;  // "" when the figures hold
  double seconds = 0;
  Summary periodNs;              // from the fourth period on (the first ones still run at 50 Hz)
  std::size_t longPeriods = 0;   // more than 1 % above the median
  std::size_t shortPeriods = 0;  // more than 1 % below it
};

// Runs `headlessTool` with a trace into `directory`.
TraceCheck checkHeadlessTrace(const std::string& headlessTool, const std::string& directory,
                              double seconds);
