#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/idle_pause.h"
#include "platform/platform.h"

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

}  // namespace
