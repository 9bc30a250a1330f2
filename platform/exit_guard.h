// Signal handlers that keep the LED from being left lit and the display from being left
// taken: the port register keeps its last value when a process dies or stops, so every way
// out, and every stop, writes 0 first.
#pragma once

#include <signal.h>

#include "platform/machine.h"

// The exit status of a run that a second ending signal cut short before its orderly end was
// done: distinct from every status an orderly end gives.
constexpr int cutShortStatus = 3;

// For the installed machine (installMachine comes first). A signal that was ignored when this
// is called stays ignored (nohup, a shell's ignored SIGINT); SIGPIPE is ignored, so a write to
// a closed pipe fails as an error the caller handles.
// - Every signal whose default action ends the process and that is no fault (HUP, INT, QUIT,
//   TERM, USR1, USR2, ALRM, XCPU, XFSZ, VTALRM, PROF, IO, PWR, STKFLT, the real-time ones):
//   the port at 0 at once, then the orderly end at the next keyboard poll or port write (within one
//   write, a microsecond or so, even inside the longest flash train) with status 128 + signal,
//   which restores the display as "I" does. A second such signal does not wait: display restored
//   from the handler, the cut-short cleanup, then cutShortStatus.
// - The faults, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT: the port at 0,
//   the display restored from the handler, the cut-short cleanup, then the signal's default
//   action (a core dump where enabled).
// - SIGTSTP, SIGTTIN and SIGTTOU: the port at 0, the display given back, then the process
//   stops; once continued the run goes on, the next edge starts a new pulse train rather than
//   racing to make up the time stopped, and the front end takes the display back at its next
//   poll. System calls they come in are restarted. After an ending signal they do nothing:
//   the end is on its way.
// - SIGCONT: noted (noteProcessContinued); after the uncatchable SIGSTOP the clock shows the
//   stop, and the next edge starts a new train. A SIGCONT that followed no stop changes
//   nothing.
void installExitGuards();

// Run by the cut-short path and the faults before the process ends without its orderly end;
// async-signal-safe calls only. Null: none.
void setCutShortCleanup(void (*cleanup)() noexcept);

// Holds back every signal for as long as it lives, so that no handler sees the display or
// the installed machine half changed: a signal that comes meanwhile waits until it is done.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// Installs `machine` and the exit guards for as long as it lives, and takes the machine away
// again before what it points to is destroyed: declare it after the parts it names.
class GuardedMachineInstallation {
 public:
  explicit GuardedMachineInstallation(const Machine& machine);
  ~GuardedMachineInstallation();
  GuardedMachineInstallation(const GuardedMachineInstallation&) = delete;
  GuardedMachineInstallation& operator=(const GuardedMachineInstallation&) = delete;
};
