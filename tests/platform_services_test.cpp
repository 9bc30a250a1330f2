#include <gtest/gtest.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/idle_pause.h"
#include "platform/platform.h"
#include "platform/real_time.h"
#include "tests/fixture_edge_clock.h"

namespace {

// Records what the services ask of a front end, and types keys when told to.
class ProbeFrontEnd : public FrontEnd {
 public:
  void beforePoll(const Screen& screen, KeyQueue& keys) override {
    events.push_back("beforePoll");
    shownAtPoll = screen;
    if (!keysToTypeBeforePoll.empty()) {
      keys.push(keysToTypeBeforePoll.front());
      keysToTypeBeforePoll.erase(keysToTypeBeforePoll.begin());
    }
  }
  void afterEmptyPoll(KeyQueue&) override { events.push_back("afterEmptyPoll"); }
  void beforeClockRead(const Screen&) override { events.push_back("beforeClockRead"); }
  void leaveGraphicsMode() override {
    events.push_back("leaveGraphicsMode");
    shownAtLeave = installedMachine().screen ? *installedMachine().screen : Screen{};
  }
  bool interactive() const override { return isInteractive; }
  void programEnding(int status) override {
    events.push_back("programEnding " + std::to_string(status));
  }

  bool isInteractive = false;
  std::vector<std::string> keysToTypeBeforePoll;
  std::vector<std::string> events;
  Screen shownAtPoll;
  Screen shownAtLeave;
};

class PlatformServices : public ::testing::Test {
 protected:
  void SetUp() override { installMachine({&screen, &frontEnd, &keys, &clock, &port}); }

  static std::string rowText(const Screen& shown, int row) {
    std::string text;
    for (int column = 1; column <= gridColumns; ++column)
      text += static_cast<char>(shown.cell(row, column).byte);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

  Screen screen;
  ProbeFrontEnd frontEnd;
  KeyQueue keys;
  SequenceClock clock{{2.25, 1e9}};
  RecordingPort port;
};

TEST_F(PlatformServices, PollKeyTakesTheOldestKeyAndTellsTheFrontEndWhenNoneWaits) {
  keys.push("x");
  EXPECT_EQ(pollKey(), "x");
  EXPECT_EQ(pollKey(), "");
  EXPECT_EQ(frontEnd.events,
            (std::vector<std::string>{"beforePoll", "beforePoll", "afterEmptyPoll"}));
}

TEST_F(PlatformServices, AnEmptyPollWithNoPortWriteSinceThePreviousPollPauses) {
  struct Step {
    const char* name;
    bool writeBefore;
    bool keyWaiting;
    bool pauses;
  };
  const Step steps[] = {
      {"nothing written, nothing found", false, false, true},
      {"again", false, false, true},
      {"a write since the previous poll, as in the pulse loops", true, false, false},
      {"nothing written after the write", false, false, true},
      {"a key found", false, true, false},
      {"a write and a key", true, true, false},
      {"two writes", true, false, false},
  };
  pollKey();  // the previous poll of the first step
  for (const Step& step : steps) {
    if (step.writeBefore) writeDataPort(0);
    if (step.keyWaiting) keys.push("x");
    const std::uint64_t before = idlePauseCount();
    pollKey();
    EXPECT_EQ(idlePauseCount() - before, step.pauses ? 1u : 0u) << step.name;
  }
}

TEST_F(PlatformServices, PollKeyReturnsAKeyTheFrontEndDeliveredJustBefore) {
  frontEnd.keysToTypeBeforePoll = {std::string("\0H", 2)};
  EXPECT_EQ(pollKey(), std::string("\0H", 2));
}

TEST_F(PlatformServices, TimeOfDayLetsTheFrontEndPresentFirstAndReturnsASingle) {
  EXPECT_EQ(timeOfDay(), 2.25f);
  EXPECT_EQ(timeOfDay(), 1e9f);
  EXPECT_EQ(frontEnd.events, (std::vector<std::string>{"beforeClockRead", "beforeClockRead"}));
}

TEST_F(PlatformServices, EndProgramLeavesThePortAtZeroAndThrowsTheStatus) {
  writeDataPort(1);
  try {
    endProgram(0);
    FAIL() << "endProgram returned";
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.status, 0);
  }
  EXPECT_EQ(port.writes(), (std::vector<std::uint8_t>{1, 0}));
  EXPECT_EQ(frontEnd.events.back(), "programEnding 0");
}

TEST_F(PlatformServices, AnEndRequestedBySignalEndsTheProgramAtTheNextPoll) {
  requestProgramEnd(143);
  try {
    pollKey();
    FAIL() << "pollKey returned";
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.status, 143);
  }
  EXPECT_EQ(port.writes().back(), 0);
}

TEST_F(PlatformServices, StopWithErrorWritesTheMessageOnALineOfItsOwnAndExitsWithOne) {
  locate(5, 10);
  writeText("abc", false);
  writeDataPort(1);
  testing::internal::CaptureStderr();
  try {
    stopWithError("Division by zero");
    FAIL() << "stopWithError returned";
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.status, 1);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Division by zero\n");
  EXPECT_EQ(rowText(frontEnd.shownAtLeave, 5), std::string(9, ' ') + "abc");
  EXPECT_EQ(rowText(frontEnd.shownAtLeave, 6), "Division by zero");
  EXPECT_EQ(port.writes().back(), 0);
  // Not interactive: no prompt, no wait for a key.
  EXPECT_EQ(frontEnd.events, (std::vector<std::string>{"leaveGraphicsMode", "programEnding 1"}));
}

TEST_F(PlatformServices, StopWithErrorOnAnInteractiveConsoleWaitsForAKeyBeforeLeaving) {
  frontEnd.isInteractive = true;
  keys.push("q");
  testing::internal::CaptureStderr();
  try {
    stopWithError("Division by zero");
    FAIL() << "stopWithError returned";
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.status, 1);
  }
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(frontEnd.events,
            (std::vector<std::string>{"beforePoll", "leaveGraphicsMode", "programEnding 1"}));
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(rowText(frontEnd.shownAtPoll, 1), "Division by zero");
  EXPECT_EQ(rowText(frontEnd.shownAtPoll, 2), "Hit any key to return to system");
}

// A pulse train on the services: the edges on a clock of the test's own.
class PulseTrainServices : public PlatformServices {
 protected:
  void SetUp() override {
    Machine machine{&screen, &frontEnd, &keys, &clock, &timed};
    machine.edgeClock = &edgeClock;
    installMachine(machine);
  }
  int statusOf(void (*action)()) {
    try {
      action();
    } catch (const ProgramExit& exit) {
      return exit.status;
    }
    return -1;
  }

  FixtureEdgeClock edgeClock;
  TimedRecordingPort timed{edgeClock};
};

// Away 30 ms after a fall (a dark phase of 18): within one train the time is made up, the
// next period short; after any other service a new train starts, and its period is whole.
TEST_F(PulseTrainServices, AnyServiceBetweenTwoEdgesStartsANewTrain) {
  const auto periodAfterAbsence = [this](const std::function<void()>& between) {
    timed.writes.clear();
    holdDataPort(1, PhaseLength::ofNanoseconds(2'000'000));
    holdDataPort(0, PhaseLength::ofNanoseconds(18'000'000));
    between();
    edgeClock.time += 30'000'000;
    holdDataPort(1, PhaseLength::ofNanoseconds(2'000'000));
    holdDataPort(0, PhaseLength::ofNanoseconds(18'000'000));
    holdDataPort(1, PhaseLength::ofNanoseconds(2'000'000));
    return timed.writes[4].nanoseconds - timed.writes[2].nanoseconds;
  };
  EXPECT_LT(periodAfterAbsence([] { EXPECT_EQ(pollKey(), ""); }), 19'000'000);
  EXPECT_GE(periodAfterAbsence([] { setTextColor(7); }), 20'000'000);
  EXPECT_GE(periodAfterAbsence([] { timeOfDay(); }), 20'000'000);
  EXPECT_GE(periodAfterAbsence([this] {
              screen.writeText("x", false);
              EXPECT_EQ(pollKey(), "");
            }),
            20'000'000);
}

// Asked for between two edges, as a signal that came while the program was elsewhere: taken
// at the next edge before it is written, so a flash never begins once an end is asked for.
TEST_F(PulseTrainServices, AnEndAskedForBetweenEdgesIsTakenBeforeTheNextIsWritten) {
  holdDataPort(0, PhaseLength::ofNanoseconds(18'000'000));
  timed.writes.clear();
  requestProgramEnd(143);
  const long long asked = edgeClock.time;
  EXPECT_EQ(statusOf([] { holdDataPort(1, PhaseLength::ofNanoseconds(2'000'000)); }), 143);
  ASSERT_EQ(timed.writes.size(), 1u);
  EXPECT_EQ(timed.writes.front().value, 0);                  // the end's own zero, and no rise
  EXPECT_LT(timed.writes.front().nanoseconds - asked, 100);  // not after the dark phase
}

TEST_F(PulseTrainServices, AnEndAskedForDuringASleepEndsTheProgramWithThePortAtZero) {
  holdDataPort(1, PhaseLength::ofNanoseconds(250'000'000));
  edgeClock.interruptNextSleep = true;
  edgeClock.duringInterruptedSleep = [] { requestProgramEnd(143); };
  EXPECT_EQ(statusOf([] { holdDataPort(0, PhaseLength::ofNanoseconds(250'000'000)); }), 143);
  // Lit when the signal came; the end wrote 0 without waiting out the flash.
  ASSERT_EQ(timed.writes.size(), 2u);
  EXPECT_EQ(timed.writes.back().value, 0);
  EXPECT_LT(timed.writes.back().nanoseconds - timed.writes.front().nanoseconds, 250'000'000);
}

// Stopped for 50 ms in a dark phase of 18, between two edges or asleep before the next, and
// continued: the time away is not made up. The next edge comes at once and a new train chains
// from it, its period whole. The stop is the program's own (SIGTSTP and its kin), or a
// SIGSTOP that only the clock shows.
TEST_F(PulseTrainServices, AfterAStopTheNextEdgeStartsANewTrain) {
  struct Case {
    const char* name;
    bool asleep;
    void (*continued)() noexcept;
  };
  const Case cases[] = {
      {"own stop between edges", false, noteProcessStopped},
      {"SIGSTOP between edges", false, noteProcessContinued},
      {"own stop asleep", true, noteProcessStopped},
      {"SIGSTOP asleep", true, noteProcessContinued},
  };
  for (const Case& stop : cases) {
    SCOPED_TRACE(stop.name);
    timed.writes.clear();
    holdDataPort(1, PhaseLength::ofNanoseconds(2'000'000));
    holdDataPort(0, PhaseLength::ofNanoseconds(18'000'000));
    long long continuedAt = 0;
    const auto stopHere = [&] {
      edgeClock.time += 50'000'000;
      continuedAt = edgeClock.time;
      stop.continued();
    };
    if (stop.asleep) {
      edgeClock.interruptNextSleep = true;
      edgeClock.duringInterruptedSleep = stopHere;
    } else {
      stopHere();
    }
    holdDataPort(1, PhaseLength::ofNanoseconds(2'000'000));
    holdDataPort(0, PhaseLength::ofNanoseconds(18'000'000));
    holdDataPort(1, PhaseLength::ofNanoseconds(2'000'000));
    ASSERT_EQ(timed.writes.size(), 5u);
    EXPECT_LT(timed.writes[2].nanoseconds - continuedAt, 100);
    EXPECT_NEAR(timed.writes[4].nanoseconds - timed.writes[2].nanoseconds, 20'000'000, 10'000);
    // No train runs on between the cases.
    setTextColor(7);
  }
}

// Anyone may send SIGCONT, any number of times. Two hundred of them cutting one flash's
// sleep short, and one more between two edges, change nothing: the flash lasts its 18 ms and
// each period its 20.
TEST_F(PulseTrainServices, ASigcontThatFollowedNoStopChangesNothing) {
  int interruptionsLeft = 200;
  holdDataPort(1, PhaseLength::ofNanoseconds(18'000'000));
  edgeClock.interruptNextSleep = true;
  edgeClock.duringInterruptedSleep = [&] {
    noteProcessContinued();
    if (--interruptionsLeft > 0) edgeClock.interruptNextSleep = true;
  };
  holdDataPort(0, PhaseLength::ofNanoseconds(2'000'000));
  EXPECT_EQ(interruptionsLeft, 0);
  edgeClock.time += 1'000'000;
  noteProcessContinued();
  holdDataPort(1, PhaseLength::ofNanoseconds(18'000'000));
  holdDataPort(0, PhaseLength::ofNanoseconds(2'000'000));
  holdDataPort(1, PhaseLength::ofNanoseconds(18'000'000));
  ASSERT_EQ(timed.writes.size(), 5u);
  for (std::size_t edge = 1; edge < timed.writes.size(); ++edge) {
    const long long phase = timed.writes[edge].nanoseconds - timed.writes[edge - 1].nanoseconds;
    EXPECT_NEAR(phase, edge % 2 == 1 ? 18'000'000 : 2'000'000, 10'000) << edge;
  }
}

// Where the system grants real time (as root, say), pulse trains run in it and the
// calibration's spin between two clock reads does not; a runaway is bounded either way.
TEST_F(PulseTrainServices, PulseTrainsRunInRealTimeAndTheCalibrationDoesNot) {
  const std::string line = offerRealTime();
  if (line.find("real-time (") == std::string::npos) GTEST_SKIP() << line;
  EXPECT_EQ(sched_getscheduler(0) & ~SCHED_RESET_ON_FORK, SCHED_OTHER)
      << "offering must not keep it";
  // Back in the ordinary class the kernel restores the default slack (50 us), which every
  // sleep before an edge would then overrun by as much.
  EXPECT_EQ(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), 1);
  rlimit bound{};
  ASSERT_EQ(getrlimit(RLIMIT_RTTIME, &bound), 0);
  EXPECT_EQ(bound.rlim_cur, static_cast<rlim_t>(rtTimeLimitMicroseconds));

  Machine machine{&screen, &frontEnd, &keys, &clock, &timed};
  machine.edgeClock = &edgeClock;
  machine.realTimePulses = true;
  installMachine(machine);
  holdDataPort(1, PhaseLength::ofNanoseconds(2'000'000));
  EXPECT_EQ(currentTimingClass(), TimingClass::realTime);
  EXPECT_EQ(sched_getscheduler(0) & ~SCHED_RESET_ON_FORK, SCHED_FIFO);
  timeOfDay();
  EXPECT_EQ(currentTimingClass(), TimingClass::ordinary);
  EXPECT_EQ(sched_getscheduler(0) & ~SCHED_RESET_ON_FORK, SCHED_OTHER);
  EXPECT_EQ(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), 1);
  holdDataPort(0, PhaseLength::ofNanoseconds(18'000'000));
  EXPECT_EQ(sched_getscheduler(0) & ~SCHED_RESET_ON_FORK, SCHED_FIFO);
  installMachine({&screen, &frontEnd, &keys, &clock, &timed});  // a test's machine: ordinary
  EXPECT_EQ(sched_getscheduler(0) & ~SCHED_RESET_ON_FORK, SCHED_OTHER);
}

}  // namespace
