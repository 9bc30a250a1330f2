// A clock that has counted since it was made, read as it is at every read: the control for
// the program's clock, whose every calibration starts from 0.
#pragma once

#include "platform/clock.h"

class UptimeClock final : public Clock {
 public:
  double seconds() override {
    return static_cast<double>(systemMonotonicNanoseconds() - start_) * 1e-9;
  }

 private:
  long long start_ = systemMonotonicNanoseconds();
};
