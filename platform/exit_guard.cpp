#include "platform/exit_guard.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "platform/machine.h"

namespace {

constexpr int endingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int crashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGABRT};

volatile std::sig_atomic_t endAlreadyRequested = 0;

// Enough stack for the handlers when a stack overflow is what raised SIGSEGV.
alignas(16) char alternateStack[64 * 1024];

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
    _exit(128 + signal);
  }
  endAlreadyRequested = 1;
  // The pulse loops may light the LED again until the period ends; the poll after it ends
  // the program, and that writes 0 once more.
  requestProgramEnd(128 + signal);
}

void onCrashSignal(int signal) {
  portToZero();
  restoreDisplay();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void install(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_ONSTACK;
  // One handler at a time: a crash inside the ending handler must not interleave with it.
  sigemptyset(&action.sa_mask);
  for (int blocked : endingSignals) sigaddset(&action.sa_mask, blocked);
  sigaction(signal, &action, nullptr);
}

}  // namespace

void installExitGuards() {
  endAlreadyRequested = 0;
  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  sigaltstack(&stack, nullptr);
  for (int signal : endingSignals) install(signal, onEndingSignal);
  for (int signal : crashSignals) install(signal, onCrashSignal);
}
