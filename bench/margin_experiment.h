// The margin experiment: the program's edge timer on a train of the program's own phases, as
// holdDataPort drives it, but with a margin rule of the benchmark's choosing. Run with the
// rule the engine was committed with it is the control.
#pragma once

#include <string>

#include "platform/port/port.h"

// How the margin follows the wake-ups: its narrowest, and how fast a late wake-up fades.
struct MarginRule {
  long long shortestNanoseconds;
  long long fadeDivisor;
};

// The rule the engine was first committed with: 20 us at the narrowest, fading by a 32nd.
constexpr MarginRule committedMargin{20'000, 32};
// Held at 200 us, the widest, as the reference's sleep+spin.
constexpr MarginRule wideMargin{200'000, 32};

// Flashes `port` at the counts in force until pollKey() returns a key, and returns it; each
// train in the real-time class, where granted, when `realTime`.
std::string pulseWithMargin(Port& port, MarginRule rule, bool realTime);
