// The margin experiment: the program's edge timer on a train of the program's own phases, as
// holdDataPort drives it, but with a narrowest margin of the benchmark's choosing. Run with
// the program's narrowest margin it is the control, which must match the program's rows.
#pragma once

#include <string>

#include "platform/port/port.h"

// Flashes `port` at the counts in force until pollKey() returns a key, and returns it; each
// train in the real-time class, where granted, when `realTime`.
std::string pulseWithMargin(Port& port, long long shortestMarginNanoseconds, bool realTime);
