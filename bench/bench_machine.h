// The machine every measurement runs on: the real in-memory screen, key queue and monotonic
// clock, and an emulated port that records every edge, whose write spins 1 us as the
// program's emulated port does (the program's engine and the reference timer strobe write it).
#pragma once

#include <memory>

#include "platform/clock.h"
#include "platform/front_end.h"
#include "platform/key_queue.h"
#include "platform/machine.h"
#include "platform/port/port.h"
#include "platform/screen.h"

struct BenchMachine {
  std::unique_ptr<Screen> screen = std::make_unique<Screen>();
  KeyQueue keys;
  MonotonicClock clock;  // the program's: each calibration's opening read is 0
  EmulatedPort port;

  // Installs this machine with `frontEnd`, an empty key queue and `through` (by default the
  // spinning port); `realTimePulses` as the program sets it after offerRealTime().
  void install(FrontEnd& frontEnd, Port* through = nullptr, bool realTimePulses = false) {
    keys.clear();
    Machine machine{screen.get(), &frontEnd, &keys, &clock, through ? through : &port};
    machine.realTimePulses = realTimePulses;
    installMachine(machine);
  }
};
