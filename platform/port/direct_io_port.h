// The parallel port's data register written directly with outb, for a root process on a
// machine where no parport driver owns I/O address 0x378.
#pragma once

#include <memory>

#include "platform/port/port.h"

constexpr unsigned short lpt1DataRegister = 0x378;

// Gains access to 0x378 with ioperm; null, with the errno value in `error`, when refused.
std::unique_ptr<Port> openDirectIoPort(int& error);
