// The machine every measurement runs on: the real in-memory screen, key queue and monotonic
// clock, and the emulated port (1 microsecond writes) that records every edge, written paced
// as the program does or unpaced as the baseline.
#pragma once

#include <memory>

#include "bench/unpaced_port.h"
#include "bench/uptime_clock.h"
#include "platform/clock.h"
#include "platform/front_end.h"
#include "platform/key_queue.h"
#include "platform/machine.h"
#include "platform/port.h"
#include "platform/screen.h"

enum class WriteMode { paced, unpaced };

inline const char* writeModeName(WriteMode mode) {
  return mode == WriteMode::paced ? "paced" : "unpaced";
}

struct BenchMachine {
  std::unique_ptr<Screen> screen = std::make_unique<Screen>();
  KeyQueue keys;
  MonotonicClock clock;    // the program's: each calibration's opening read is 0
  UptimeClock sinceStart;  // counting from the benchmark's start: the control
  Clock* timeOfDay = &clock;
  EmulatedPort port;  // every edge lands here, whichever way it is written
  UnpacedPort unpaced{port};
  WriteMode mode = WriteMode::paced;

  // The port as the current mode writes it.
  Port& writtenPort() { return mode == WriteMode::paced ? static_cast<Port&>(port) : unpaced; }

  // Installs this machine with `frontEnd`, an empty key queue and `through` (by default the
  // port as the current mode writes it).
  void install(FrontEnd& frontEnd, Port* through = nullptr) {
    keys.clear();
    installMachine({screen.get(), &frontEnd, &keys, timeOfDay, through ? through : &writtenPort()});
  }
};
