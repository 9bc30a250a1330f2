#include "platform/exit_guard.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <vector>

namespace {

constexpr int endingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGUSR1, SIGUSR2, SIGALRM,
                                 SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};
constexpr int faultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT};
// The stops the terminal's job control sends: SIGTSTP, and a background job's read (SIGTTIN) or
// change of the terminal (SIGTTOU).
constexpr int stopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

volatile std::sig_atomic_t endAlreadyRequested = 0;
void (*volatile cutShortCleanup)() noexcept = nullptr;

// Enough stack for the handlers when a stack overflow is what raised SIGSEGV.
alignas(16) char alternateStack[64 * 1024];

// The real-time signals end the process by default too; their range is known at run time.
std::vector<int> allEndingSignals() {
  std::vector<int> signals(std::begin(endingSignals), std::end(endingSignals));
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) signals.push_back(signal);
  return signals;
}

void portToZero() noexcept {
  if (Port* port = installedMachine().port) port->writeZeroFromSignal();
}

void restoreDisplay() noexcept {
  if (FrontEnd* frontEnd = installedMachine().frontEnd) frontEnd->restoreFromSignal();
}

void onEndingSignal(int signal) {
  portToZero();
  if (endAlreadyRequested) {
    restoreDisplay();
    if (auto cleanup = cutShortCleanup) cleanup();
    _exit(cutShortStatus);
  }
  endAlreadyRequested = 1;
  // The pulse loops may light the LED again until the period ends; the poll after it ends
  // the program, and that writes 0 once more.
  requestProgramEnd(128 + signal);
}

void onFaultSignal(int signal) {
  portToZero();
  restoreDisplay();
  if (auto cleanup = cutShortCleanup) cleanup();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Stops as the default action would, dark and with the terminal given back; the process
// carries on from here when continued. An end already asked for wins: the process would
// otherwise stay stopped, LED dark, until someone continued it only to see it end.
void onStopSignal(int signal) {
  if (endAlreadyRequested) return;
  portToZero();
  restoreDisplay();
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction ours {};
  sigaction(signal, &stop, &ours);
  sigset_t justThis;
  sigemptyset(&justThis);
  sigaddset(&justThis, signal);
  sigprocmask(SIG_UNBLOCK, &justThis, nullptr);
  raise(signal);
  sigaction(signal, &ours, nullptr);
  noteProcessStopped();
}

void onContinueSignal(int) {
  noteProcessContinued();
}

bool ignoredNow(int signal) {
  struct sigaction current {};
  return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void install(int signal, void (*handler)(int), const sigset_t& heldMeanwhile, int flags = 0) {
  if (ignoredNow(signal)) return;
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_ONSTACK | flags;
  action.sa_mask = heldMeanwhile;
  sigaction(signal, &action, nullptr);
}

}  // namespace

void installExitGuards() {
  endAlreadyRequested = 0;
  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  sigaltstack(&stack, nullptr);

  const std::vector<int> ending = allEndingSignals();
  // One handler at a time: a second ending signal or a stop waits for the handler running,
  // and a fault inside one runs its own handler, which repeats the restore and dies.
  sigset_t held;
  sigemptyset(&held);
  for (int signal : ending) sigaddset(&held, signal);
  for (int signal : stopSignals) sigaddset(&held, signal);

  for (int signal : ending) install(signal, onEndingSignal, held);
  for (int signal : faultSignals) install(signal, onFaultSignal, held);
  // Restarting: a stop must not fail the system call it came in, such as a write to a full
  // pipe; a sleep before an edge ends all the same, as sleeps are never restarted.
  for (int signal : stopSignals) install(signal, onStopSignal, held, SA_RESTART);
  // Restarting: continuing a stopped process must not fail a system call it was blocked in.
  if (!ignoredNow(SIGCONT)) {
    struct sigaction action {};
    action.sa_handler = onContinueSignal;
    action.sa_flags = SA_ONSTACK | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGCONT, &action, nullptr);
  }
  std::signal(SIGPIPE, SIG_IGN);
}

void setCutShortCleanup(void (*cleanup)() noexcept) {
  cutShortCleanup = cleanup;
}

SignalsHeld::SignalsHeld() {
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &previous_);
}

SignalsHeld::~SignalsHeld() {
  sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

GuardedMachineInstallation::GuardedMachineInstallation(const Machine& machine) {
  {
    const SignalsHeld held;
    installMachine(machine);
  }
  installExitGuards();
}

GuardedMachineInstallation::~GuardedMachineInstallation() {
  const SignalsHeld held;
  installMachine(Machine{});
  setCutShortCleanup(nullptr);
}
