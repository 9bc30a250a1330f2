// The cost of one pollKey with no key waiting, on whatever front end is installed.
#pragma once

#include "measurement/edge_analysis.h"

struct PollCost {
  Summary nanoseconds;     // per call, the timer's own cost taken off
  double timerOverheadNs;  // median cost of the two clock reads around a call
  double slowShare;        // share of the calls that took a microsecond or more
};

// Times `calls` single pollKey calls, `spacingNanoseconds` apart as the pulse loop spaces
// them (2 ms at 500 Hz), so a front end that pumps its input by the clock is seen doing so.
// A key that turns up anyway is taken and dropped, and its call left out.
PollCost measurePollCost(int calls, long long spacingNanoseconds);
