// Which screen, front end, keyboard, clock and port the platform services act on. The
// program takes no settings: the entry point (or a test, or a tool) assembles one and
// installs it before the program logic runs.
#pragma once

#include "platform/clock.h"
#include "platform/front_end.h"
#include "platform/key_queue.h"
#include "platform/port/edge_clock.h"
#include "platform/port/port.h"
#include "platform/screen.h"

struct Machine {
  Screen* screen;
  FrontEnd* frontEnd;
  KeyQueue* keys;
  Clock* clock;
  Port* port;
  EdgeClock* edgeClock = nullptr;  // what the pulse train's edges are timed on; null: monotonic
  // Whether pulse trains run in the real-time class where it was granted (offerRealTime):
  // the program's, not a test's.
  bool realTimePulses = false;
};

void installMachine(const Machine& machine);
const Machine& installedMachine();

// Thrown by endProgram to unwind to the entry point, which exits with `status`.
struct ProgramExit {
  int status;
};

// Ends the program: the port at 0, the front end told, then ProgramExit{status} thrown.
[[noreturn]] void endProgram(int status);

// Set from a signal handler; the next pollKey or writeDataPort ends the program with this
// status when it is non-zero.
void requestProgramEnd(int status) noexcept;
// The status requestProgramEnd set and no end has taken yet; 0 for none.
int requestedProgramEnd() noexcept;

// Called from the stop handlers once the process goes on after its own stop (SIGTSTP, SIGTTOU,
// SIGTTIN): the next edge starts a new pulse train instead of making the time away up.
void noteProcessStopped() noexcept;
// Called from the SIGCONT handlers. SIGCONT alone says nothing (anyone may send it, any
// number of times): it counts as the end of a stop, as noteProcessStopped, only where the
// clock shows the process lost time, the phase that runs having ended a while before.
void noteProcessContinued() noexcept;
