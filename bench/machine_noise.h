// How often this machine takes the CPU away from a busy loop, and for how long: the same
// interruptions lengthen the calibration and the flash periods, so they bound every figure.
#pragma once

#include "bench/edge_analysis.h"
#include "platform/port/port.h"

struct MachineNoise {
  double seconds = 0;      // how long the loop ran
  double clockReadNs = 0;  // a clock read's usual cost, the loop's step
  Summary interruptionNs;  // the gaps between clock reads longer than the threshold
  double interruptionsPerSecond = 0;
  double lostShare = 0;                 // share of the time spent in those gaps
  Summary windowLostShare;              // the same share in each window (a calibration's length)
  long long localTimerInterrupts = -1;  // the kernel's own ticks on that CPU meanwhile
  // The same windows spent writing the emulated port: what a write cost when nothing took
  // the CPU away, and the share of the time lost to writes that something did interrupt.
  Summary uninterruptedWriteNs;       // per window
  Summary interruptedWriteLostShare;  // per window
};

// Reads the clock back to back for `windows` windows of `windowSeconds` each and keeps every
// gap of `thresholdNs` or more; then writes `port` for as many windows, and splits each
// window's time into writes that took under `thresholdNs` more than the usual and the rest.
MachineNoise measureMachineNoise(int windows, double windowSeconds, double thresholdNs, Port& port);
