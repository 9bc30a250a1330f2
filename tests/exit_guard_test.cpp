#include "platform/exit_guard.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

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
  long long writeNanoseconds() const override { return 0; }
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
  Screen screen;
  KeyQueue keys;
  SequenceClock clock{{0.0}};
  TellingPort port;
  TellingFrontEnd frontEnd;
  GuardedMachineInstallation installation{{&screen, &frontEnd, &keys, &clock, &port}};
};

// Every signal whose default action ends the process and that is no fault.
std::vector<int> endingSignals() {
  std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGUSR1, SIGUSR2, SIGALRM,
                              SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) signals.push_back(signal);
  return signals;
}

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
  for (const int signal : endingSignals()) {
    EXPECT_EXIT(signalWhileLitThenPoll(signal), testing::ExitedWithCode(128 + signal),
                "^\\[write 1\\]\\[zero from signal\\]\\[polling\\]\\[write 0\\]\\[program "
                "ending\\]$")
        << signal << " " << strsignal(signal);
  }
}

// Inside a flash train: the next write ends the program in order instead of lighting the LED.
[[noreturn]] void signalWhileLitThenWrite() {
  GuardedMachine machine;
  writeDataPort(1);
  std::raise(SIGTERM);
  try {
    writeDataPort(1);
  } catch (const ProgramExit& exit) {
    std::_Exit(exit.status);
  }
  std::_Exit(98);
}

TEST(ExitGuardsDeathTest, AnEndingSignalEndsTheProgramAtTheNextPortWrite) {
  EXPECT_EXIT(signalWhileLitThenWrite(), testing::ExitedWithCode(143),
              "^\\[write 1\\]\\[zero from signal\\]\\[write 0\\]\\[program ending\\]$");
}

// In the child: `signal` ignored as a parent (nohup, a shell) leaves it, then raised while
// lit; the polls go on, and the program ends only when the script does.
[[noreturn]] void ignoredSignalWhileLit(int signal) {
  std::signal(signal, SIG_IGN);
  GuardedMachine machine;
  writeDataPort(1);
  std::raise(signal);
  say("[polling]");
  for (int poll = 0; poll < 3; ++poll) pollKey();
  std::_Exit(0);
}

TEST(ExitGuardsDeathTest, ASignalIgnoredAtStartStaysIgnored) {
  for (const int signal : {SIGHUP, SIGINT, SIGTERM}) {
    EXPECT_EXIT(ignoredSignalWhileLit(signal), testing::ExitedWithCode(0),
                "^\\[write 1\\]\\[polling\\]$")
        << strsignal(signal);
  }
}

[[noreturn]] void brokenPipeWhileLit() {
  GuardedMachine machine;
  writeDataPort(1);
  std::raise(SIGPIPE);
  say("[polling]");
  for (int poll = 0; poll < 3; ++poll) pollKey();
  std::_Exit(0);
}

TEST(ExitGuardsDeathTest, SigpipeIsIgnored) {
  EXPECT_EXIT(brokenPipeWhileLit(), testing::ExitedWithCode(0), "^\\[write 1\\]\\[polling\\]$");
}

void cleanUpCutShort() noexcept {
  say("[cut-short cleanup]");
}

[[noreturn]] void twoEndingSignals() {
  GuardedMachine machine;
  setCutShortCleanup(cleanUpCutShort);
  writeDataPort(1);
  std::raise(SIGTERM);
  std::raise(SIGHUP);  // before the program wrote or polled again
  std::_Exit(97);
}

TEST(ExitGuardsDeathTest, ASecondEndingSignalRestoresCleansUpAndExitsCutShortAtOnce) {
  EXPECT_EXIT(twoEndingSignals(), testing::ExitedWithCode(cutShortStatus),
              "^\\[write 1\\]\\[zero from signal\\]\\[zero from signal\\]\\[display "
              "restored\\]\\[cut-short cleanup\\]$");
}

// The parts of a machine destroyed while the handlers stay: they must find nothing to call.
[[noreturn]] void signalsAfterTheMachineIsGone() {
  { GuardedMachine machine; }
  std::raise(SIGTERM);
  std::raise(SIGTERM);
  std::_Exit(97);
}

TEST(ExitGuardsDeathTest, TheInstallationTakesTheMachineAwayBeforeItsPartsAreDestroyed) {
  EXPECT_EXIT(signalsAfterTheMachineIsGone(), testing::ExitedWithCode(cutShortStatus), "^$");
}

[[noreturn]] void crashWhileLit(int signal) {
  GuardedMachine machine;
  setCutShortCleanup(cleanUpCutShort);
  writeDataPort(1);
  std::raise(signal);
  std::_Exit(96);
}

TEST(ExitGuardsDeathTest, ACrashZeroesThePortRestoresTheDisplayAndDiesOfTheSignal) {
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) {
    EXPECT_EXIT(crashWhileLit(signal), testing::KilledBySignal(signal),
                "^\\[write 1\\]\\[zero from signal\\]\\[display restored\\]\\[cut-short "
                "cleanup\\]$")
        << strsignal(signal);
  }
}

// Frames until the stack runs out; the depth is read at run time, so no compiler ends it.
volatile int stackFramesLeft = 1 << 30;
[[gnu::noinline]] int recurseDeeper(volatile char* caller) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(caller[0] + 1);
  stackFramesLeft = stackFramesLeft - 1;
  if (stackFramesLeft <= 0) return frame[0];
  return recurseDeeper(frame) + frame[0];
}

[[noreturn]] void overflowTheStackWhileLit() {
  GuardedMachine machine;
  writeDataPort(1);
  volatile char start[1] = {0};
  std::_Exit(recurseDeeper(start));
}

// A stack overflow leaves no stack for the handler: it runs on a stack of its own, so the
// LED still goes dark.
TEST(ExitGuardsDeathTest, AStackOverflowWhileLitStillZeroesThePort) {
  EXPECT_EXIT(overflowTheStackWhileLit(), testing::KilledBySignal(SIGSEGV),
              "^\\[write 1\\]\\[zero from signal\\]\\[display restored\\]$");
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

// A stop: dark and given back before the process stops, then on where it was once continued.
// The terminal's job control stops a background job that reads it (SIGTTIN) or changes it
// (SIGTTOU) as Ctrl-Z would (SIGTSTP): all three alike.
TEST(ExitGuards, AStopZeroesThePortGivesTheDisplayBackStopsAndGoesOn) {
  for (const int stop : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    SCOPED_TRACE(strsignal(stop));
    int toldFds[2];
    ASSERT_EQ(pipe(toldFds), 0);
    const pid_t child = fork();
    if (child == 0) {
      // A group of its own, whose parent (this test) is outside it: never orphaned, so the
      // kernel does not discard the stop however the test itself was started.
      setpgid(0, 0);
      dup2(toldFds[1], STDERR_FILENO);
      GuardedMachine machine;
      writeDataPort(1);
      std::raise(stop);
      say("[continued]");
      writeDataPort(1);
      std::_Exit(0);
    }
    close(toldFds[1]);
    const auto told = [&] {
      char bytes[256];
      const ssize_t count = read(toldFds[0], bytes, sizeof bytes);
      return std::string(bytes, count > 0 ? static_cast<std::size_t>(count) : 0);
    };
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    EXPECT_TRUE(WIFSTOPPED(status) && WSTOPSIG(status) == stop) << status;
    EXPECT_EQ(told(), "[write 1][zero from signal][display restored]");
    kill(child, SIGCONT);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(told(), "[continued][write 1]");
    close(toldFds[0]);
  }
}

// SIGTERM and at once a stop, as `kill -TERM PID; kill -TSTP PID` sends them: the end taken
// first wins, and the program ends at its next poll rather than waiting stopped until someone
// continues it.
TEST(ExitGuards, AStopAfterAnEndingSignalDoesNotStopTheProgram) {
  for (const int stop : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    SCOPED_TRACE(strsignal(stop));
    const pid_t child = fork();
    if (child == 0) {
      setpgid(0, 0);
      freopen("/dev/null", "w", stderr);  // what the telling parts say is not looked at here
      GuardedMachine machine;
      writeDataPort(1);
      std::raise(SIGTERM);
      std::raise(stop);
      try {
        pollKey();
      } catch (const ProgramExit& exit) {
        std::_Exit(exit.status);
      }
      std::_Exit(98);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    if (WIFSTOPPED(status)) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      FAIL() << "stopped by " << strsignal(stop) << " after SIGTERM";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 143) << status;
  }
}

volatile std::sig_atomic_t usr1Handled = 0;

TEST(ExitGuards, SignalsHeldWaitUntilTheHoldEnds) {
  struct sigaction counting {
  }, previous{};
  counting.sa_handler = [](int) { usr1Handled = usr1Handled + 1; };
  sigemptyset(&counting.sa_mask);
  sigaction(SIGUSR1, &counting, &previous);
  usr1Handled = 0;
  {
    const SignalsHeld held;
    std::raise(SIGUSR1);
    EXPECT_EQ(usr1Handled, 0);
  }
  EXPECT_EQ(usr1Handled, 1);
  sigaction(SIGUSR1, &previous, nullptr);
}

}  // namespace
