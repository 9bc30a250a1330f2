// The machine every measurement runs on: the real in-memory screen, key queue and monotonic
// clock, and the emulated port (1 microsecond writes) that records every edge.
#pragma once

#include <memory>

#include "platform/clock.h"
#include "platform/front_end.h"
#include "platform/key_queue.h"
#include "platform/machine.h"
#include "platform/port.h"
#include "platform/screen.h"

struct BenchMachine {
  std::unique_ptr<Screen> screen = std::make_unique<Screen>();
  KeyQueue keys;
  MonotonicClock clock;
  EmulatedPort port;

  // Installs this machine with `frontEnd` and an empty key queue.
  void install(FrontEnd& frontEnd) {
    keys.clear();
    installMachine({screen.get(), &frontEnd, &keys, &clock, &port});
  }
};
