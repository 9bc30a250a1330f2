// From a key to the LED flashing at the rate it set: the real strobe run, keys typed at
// random moments, and the first rising edge after each key was taken.
#pragma once

#include <vector>

#include "bench/bench_machine.h"

// One key's journey, all times in the emulated port's nanoseconds.
struct KeyJourney {
  long long typed;               // when the key was "pressed": a random moment within a period
  long long queued;              // when the front end put it into the key queue, at the next poll
  long long redrawn;             // when the strobe screen had been redrawn for it
  long long firstEdge;           // the first rising edge after it was queued: the new rate begins
  long long presented;           // when the poll that shows the redrawn screen returned
  long long presentNanoseconds;  // how long that poll's front end took (the present)
  bool edgeAfterRedraw;          // firstEdge came after the redraw, so the new counts were in force
};

// Runs the title screen, a calibration and runStrobe() on `display` (which presents the
// screen, or does nothing), typing PgUp and PgDn in turn `keys` times from 50 Hz, each key
// a few periods after the last one's new rate began; then Esc ends the run.
std::vector<KeyJourney> measureKeyJourneys(BenchMachine& machine, FrontEnd& display, int keys,
                                           unsigned seed);
