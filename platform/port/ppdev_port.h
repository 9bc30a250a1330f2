// The parallel port through Linux's ppdev driver (/dev/parportN), claimed exclusively so that
// no printer driver or other program writes the data lines while the LED flashes.
#pragma once

#include <memory>
#include <string>

#include "platform/port/port.h"

// Which step of opening the device failed, and with which errno value.
struct PpdevFailure {
  enum class Step { open, exclusive, claim } step = Step::open;
  int error = 0;
};

// Opens and claims `device`; null, with the failure filled in, when it cannot be used.
std::unique_ptr<Port> openPpdevPort(const std::string& device, PpdevFailure& failure);
