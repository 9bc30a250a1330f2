// The control for the strobes' spread: the core itself. A thread that does nothing but read
// the clock sees every moment the core was taken from it (an interrupt, the kernel's tick, the
// hypervisor), and an edge due inside such a moment comes late by what is left of it, whatever
// the strobe does. So the share of time covered that way bounds from below the share of edges
// that any spinning strobe on this core puts that late.
#pragma once

#include "measurement/edge_analysis.h"

struct CoreStalls {
  double seconds = 0;          // spun in all
  bool realTime = false;       // it ran in SCHED_FIFO
  double stallsPerSecond = 0;  // moments of at least stallNanoseconds between two clock reads
  Summary stallNs;             // their lengths
  double lateShare5us = 0;     // of the time spun: an edge due then comes at least 5 us late
  double lateShare50us = 0;    // ... at least 50 us late
};

// A moment this long between two clock reads counts as a stall.
constexpr long long stallNanoseconds = 5'000;

// Spins reading CLOCK_MONOTONIC for `seconds`, in SCHED_FIFO when `fifo` and granted. The spin
// is cut every 50 ms by a 100 us sleep (left out of the figures), so that no RLIMIT_RTTIME the
// process set takes it for a runaway.
CoreStalls measureCoreStalls(double seconds, bool fifo);
