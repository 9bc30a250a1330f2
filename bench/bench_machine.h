// The machine every measurement runs on: the real in-memory screen, key queue and monotonic
// clock, and the emulated port (1 microsecond writes) that records every edge, written paced
// as the program does, paced by the rule before flashes were kept whole, or unpaced as the
// baseline.
#pragma once

#include <memory>

#include "bench/paced_before_port.h"
#include "bench/unpaced_port.h"
#include "bench/uptime_clock.h"
#include "platform/clock.h"
#include "platform/front_end.h"
#include "platform/key_queue.h"
#include "platform/machine.h"
#include "platform/port/port.h"
#include "platform/screen.h"

enum class WriteMode { paced, pacedBefore, unpaced };

inline const char* writeModeName(WriteMode mode) {
  switch (mode) {
    case WriteMode::paced:
      return "paced";
    case WriteMode::pacedBefore:
      return "paced before";
    case WriteMode::unpaced:
      break;
  }
  return "unpaced";
}

// A clock read restarts the old rule's train, as timeOfDay restarted it in the platform.
class RestartingClock final : public Clock {
 public:
  RestartingClock(Clock*& inner, PacedBeforePort& port) : inner_(inner), port_(port) {}
  double seconds() override {
    port_.restart();
    return inner_->seconds();
  }

 private:
  Clock*& inner_;
  PacedBeforePort& port_;
};

struct BenchMachine {
  std::unique_ptr<Screen> screen = std::make_unique<Screen>();
  KeyQueue keys;
  MonotonicClock clock;    // the program's: each calibration's opening read is 0
  UptimeClock sinceStart;  // counting from the benchmark's start: the control
  Clock* timeOfDay = &clock;
  EmulatedPort port;  // every edge lands here, whichever way it is written
  UnpacedPort unpaced{port};
  PacedBeforePort pacedBefore{port};
  RestartingClock restartingTimeOfDay{timeOfDay, pacedBefore};
  WriteMode mode = WriteMode::paced;

  // The port as the current mode writes it.
  Port& writtenPort() {
    switch (mode) {
      case WriteMode::paced:
        return port;
      case WriteMode::pacedBefore:
        return pacedBefore;
      case WriteMode::unpaced:
        break;
    }
    return unpaced;
  }

  // Installs this machine with `frontEnd`, an empty key queue and `through` (by default the
  // port as the current mode writes it).
  void install(FrontEnd& frontEnd, Port* through = nullptr) {
    keys.clear();
    pacedBefore.restart();
    Clock* clock = mode == WriteMode::pacedBefore ? &restartingTimeOfDay : timeOfDay;
    installMachine({screen.get(), &frontEnd, &keys, clock, through ? through : &writtenPort()});
  }
};
