// The engine before the clock's deadlines, kept for the benchmark's side-by-side rows only,
// driven as its platform drove it: every pass of the calibration and of the pulse loops makes
// two real writes, each through the per-write pacer (a 1 us pace on a port that does not spin
// by itself); a clock read ends the train and leaves out the stall the pacer had not yet made
// up; after SIGCONT the next write starts a new train. The count arithmetic is the program's.
#pragma once

#include <csignal>
#include <string>

#include "bench/before_write_pacer.h"
#include "platform/clock.h"
#include "platform/port/port.h"

class BeforeEngine {
 public:
  explicit BeforeEngine(Port& port);

  // The writes go to `port` from now on (a stalling one around the recorder, say).
  void writeTo(Port& port) { port_ = &port; }

  // As calibrate() was: 300000 passes timed by the program's clock, then computeLoopCounts().
  void calibrate();
  // As pulseUntilKey() was: both pulse loops, then pollKey() (the installed machine's), until
  // it returns a key.
  std::string pulseUntilKey();

  // From a SIGCONT handler.
  void noteContinued() noexcept { continued_ = 1; }

 private:
  void write(std::uint8_t value);
  float timeOfDay();
  void runPortLoop(float start, float limit, std::uint8_t value);

  Port* port_;
  before::MonotonicPaceClock paceClock_;
  before::WritePacer pacer_;
  MonotonicClock clock_;
  volatile std::sig_atomic_t continued_ = 0;
};
