// The benchmark's reference: the strobe a Linux user would write instead of the program, a
// loop that writes D0 at absolute deadlines on CLOCK_MONOTONIC, the rise every period and the
// fall a duty later, each deadline counted from the first so lateness never piles up. At a
// duty of 1 the fall and the next rise are written back to back: dark for one write. Four
// variants: each edge slept to with clock_nanosleep(TIMER_ABSTIME), or slept to 200 us before
// it and spun the rest; each in the ordinary class or in SCHED_FIFO.
#pragma once

#include "platform/port/port.h"

enum class ReferenceWait { sleep, sleepThenSpin };

struct ReferenceVariant {
  ReferenceWait wait;
  bool fifo;
};

// How long before an edge the sleep-then-spin variant stops sleeping.
constexpr long long referenceSpinNanoseconds = 200'000;
// The FIFO priority it asks for: the one the program asks for.
constexpr int referencePriority = 10;

// Flashes `port` at `frequency` Hz with `duty` (0-1) of each period lit, for `periods` whole
// periods, then leaves D0 at 0 and the thread in the class it had. Returns whether FIFO, if
// asked for, was granted.
bool runReferenceStrobe(Port& port, double frequency, double duty, long long periods,
                        ReferenceVariant variant);
