#include "platform/exit_guard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/platform.h"

namespace {

// Says on standard error, with async-signal-safe writes only, what the handlers did, so the
// death tests can read it from the dying child.
void say(const char* text) {
  const ssize_t ignored = ::write(STDERR_FILENO, text, std::char_traits<char>::length(text));
  (void)ignored;
}

class TellingPort final : public Port {
 public:
  void write(std::uint8_t value) override { say(value == 0 ? "[write 0]" : "[write 1]"); }
  void writeZeroFromSignal() noexcept override { say("[zero from signal]"); }
  long long paceNanoseconds() const override { return 0; }
};

class TellingFrontEnd final : public FrontEnd {
 public:
  void programEnding(int) override { say("[program ending]"); }
  void restoreFromSignal() noexcept override {
    ++restores;
    say("[display restored]");
  }
  int restores = 0;
};

struct GuardedMachine {
  GuardedMachine() {
    installMachine({&screen, &frontEnd, &keys, &clock, &port});
    installExitGuards();
  }
  Screen screen;
  KeyQueue keys;
  SequenceClock clock{{0.0}};
  TellingPort port;
  TellingFrontEnd frontEnd;
};

// In the child: the LED lit, the signal, then the keyboard polls the program makes; exits
// with the status the program ended with.
[[noreturn]] void signalWhileLitThenPoll(int signal) {
  GuardedMachine machine;
  writeDataPort(1);
  std::raise(signal);
  say("[polling]");
  try {
    for (int poll = 0; poll < 3; ++poll) pollKey();
  } catch (const ProgramExit& exit) {
    // The orderly path restores the display itself, not from the handler.
    std::_Exit(machine.frontEnd.restores == 0 ? exit.status : 99);
  }
  std::_Exit(98);
}

TEST(ExitGuardsDeathTest, AnEndingSignalZeroesThePortAndEndsAtTheNextPollWith128PlusIt) {
  struct Case {
    int signal;
    int status;
  };
  for (const Case c :
       {Case{SIGTERM, 143}, Case{SIGHUP, 129}, Case{SIGINT, 130}, Case{SIGQUIT, 131}}) {
    EXPECT_EXIT(signalWhileLitThenPoll(c.signal), testing::ExitedWithCode(c.status),
                "^\\[write 1\\]\\[zero from signal\\]\\[polling\\]\\[write 0\\]\\[program "
                "ending\\]$")
        << strsignal(c.signal);
  }
}

[[noreturn]] void twoEndingSignals() {
  GuardedMachine machine;
  writeDataPort(1);
  std::raise(SIGTERM);
  writeDataPort(1);  // the pulse loop goes on until the next poll
  std::raise(SIGHUP);
  std::_Exit(97);
}

TEST(ExitGuardsDeathTest, ASecondEndingSignalRestoresAndExitsAtOnce) {
  EXPECT_EXIT(twoEndingSignals(), testing::ExitedWithCode(129),
              "^\\[write 1\\]\\[zero from signal\\]\\[write 1\\]\\[zero from signal\\]\\[display "
              "restored\\]$");
}

[[noreturn]] void crashWhileLit(int signal) {
  GuardedMachine machine;
  writeDataPort(1);
  std::raise(signal);
  std::_Exit(96);
}

TEST(ExitGuardsDeathTest, ACrashZeroesThePortRestoresTheDisplayAndDiesOfTheSignal) {
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGABRT}) {
    EXPECT_EXIT(crashWhileLit(signal), testing::KilledBySignal(signal),
                "^\\[write 1\\]\\[zero from signal\\]\\[display restored\\]$")
        << strsignal(signal);
  }
}

[[noreturn]] void abortWhileLit() {
  GuardedMachine machine;
  writeDataPort(1);
  std::abort();
}

// What an uncaught exception or a failed assertion comes to.
TEST(ExitGuardsDeathTest, AbortZeroesThePort) {
  EXPECT_EXIT(abortWhileLit(), testing::KilledBySignal(SIGABRT),
              "^\\[write 1\\]\\[zero from signal\\]\\[display restored\\]$");
}

}  // namespace
