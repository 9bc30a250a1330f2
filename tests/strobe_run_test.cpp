/*
 * Runs the strobe screen on a scripted test machine and checks the picture, the settings and the
 * port. The fixture's run() installs the machine, calibrates, sets the starting frequency and duty
 * and calls runStrobe, which takes keys from the script until Esc or until the script is used up.
 * At every redraw the observer, keepRedraw, copies what is shown into redraws, and the tests
 * compare those copies or the final screen. The settings, lastKey, redraws and current are
 * globals, so what one run leaves is there for the next unless it is reset.
 */
#include "app/strobe_run.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/pulse_timing.h"
#include "platform/platform.h"
#include "screen/big_text.h"
#include "tests/program_harness.h"
#include "tests/screen_reading.h"

namespace {

using program_harness::TestMachine;
using program_harness::typing;
using screen_reading::gridColoured;
using screen_reading::readBigText;
using screen_reading::redSpan;
using screen_reading::rowText;
using screen_reading::rowWith;

// The duty line as it must read for a percentage, where printCentered puts it.
std::string dutyRow(int percent) {
  const std::string line = " Kit\x94lt\x82s: " + std::to_string(percent) + "% ";
  // Half the length, rounded down, is taken from column 41: 10 % makes 15 bytes and starts at 41 -
  // 7 = 34, 100 % makes 16 and starts at 33.
  return rowWith(41 - static_cast<int>(line.size()) / 2, line);
}

// What each redraw showed, kept by the redraw observer.
struct Redraw {
  float frequency;
  int dutySteps;
  std::string bigText;
  // First and last red x of the bar, both included.
  std::pair<int, int> red;
  std::string dutyLine;
  int portValue;
};
std::vector<Redraw> redraws;
// Does not own the machine; it lets the observer, a free function, reach the one the fixture
// holds.
TestMachine* current = nullptr;

// Needs current to be set, so run() does that before installing it. It stores copies because the
// next redraw paints over the same screen.
void keepRedraw() {
  redraws.push_back({frequency, dutySteps, readBigText(current->screen, 9),
                     redSpan(current->screen), rowText(current->screen, 24),
                     current->port.value()});
}

class StrobeRun : public ::testing::Test {
 protected:
  // Comes before the fixture destroys its machine, so neither the observer nor current is left
  // referring to one that is gone.
  void TearDown() override {
    strobeRedrawObserver = nullptr;
    redraws.clear();
    current = nullptr;
  }

  // Calibrates (1.5 s), starts from the given frequency and duty, and runs the strobe
  // screen on the script. Returns true when the run ended by itself (Esc), false when the
  // used-up script ended the program.
  bool run(float startFrequency, int startDutySteps, std::vector<ScriptStep> script) {
    // Every run gets a new machine, so a test may call run() repeatedly; redraws is not cleared
    // here and keeps growing across those runs.
    machine = std::make_unique<TestMachine>(std::move(script));
    machine->install();
    current = machine.get();
    strobeRedrawObserver = &keepRedraw;
    buildBigTables();
    clearScreen();
    calibrate();
    frequency = startFrequency;
    dutySteps = static_cast<std::int16_t>(startDutySteps);
    try {
      runStrobe();
      return true;
    } catch (const ProgramExit& exit) {
      // A used-up script leaves runStrobe through this exception, and that has to count as a
      // normal exit.
      EXPECT_EQ(exit.status, 0);
      return false;
    }
  }

  std::unique_ptr<TestMachine> machine;
};

// Spaces on the left fill the text to nine bytes: 2,0 takes three and " Hz" three, which leaves
// three. frequencyText reads the global frequency, so no run is needed.
TEST_F(StrobeRun, FrequencyTextIsNineBytesWithACommaAndHz) {
  const struct {
    float frequency;
    const char* text;
  } cases[] = {{2.0f, "   2,0 Hz"},  {9.9f, "   9,9 Hz"},  {50.0f, "  50,0 Hz"},
               {50.1f, "  50,1 Hz"}, {99.9f, "  99,9 Hz"}, {123.4f, " 123,4 Hz"},
               {500.0f, " 500,0 Hz"}};
  for (const auto& c : cases) {
    frequency = c.frequency;
    EXPECT_EQ(frequencyText(), c.text) << c.frequency;
  }
}

TEST_F(StrobeRun, FirstScreenShowsFiftyHertzAndTenPercent) {
  // Even an empty script gives one redraw, because the screen is drawn before the first key is
  // read.
  run(50.0f, 2, {});
  ASSERT_EQ(redraws.size(), 1u);
  const Screen& screen = machine->screen;
  EXPECT_EQ(readBigText(screen, 9), "  50,0 Hz");
  for (int row = 10; row <= 19; ++row) EXPECT_TRUE(gridColoured(screen, row, 1, 72, 14)) << row;
  // The 15-byte line for 10 % starts in column 34.
  EXPECT_EQ(rowText(screen, 24), rowWith(34, " Kit\x94lt\x82s: 10% "));
  EXPECT_TRUE(gridColoured(screen, 24, 34, 15, 7));
  // Two of 20 steps end at 639 * 2 / 20 = 63.9, rounded to 64; the red stops one pixel before
  // that.
  EXPECT_EQ(redSpan(screen), std::make_pair(1, 63));
  for (int x = 0; x < screenWidth; ++x) {
    EXPECT_EQ(screen.pixel(x, 349), 8) << x;
    EXPECT_EQ(screen.pixel(x, 361), 8) << x;
  }
  for (int y = 350; y <= 360; ++y) {
    EXPECT_EQ(screen.pixel(0, y), 8) << y;
    EXPECT_EQ(screen.pixel(639, y), 8) << y;
    // Right of the red the inside of the frame must be black up to its right edge at 639.
    for (int x = 64; x <= 638; ++x) ASSERT_EQ(screen.pixel(x, y), 0) << x << "," << y;
  }
  EXPECT_EQ(screen.pixel(320, 348), 0);
  EXPECT_EQ(screen.pixel(320, 362), 0);
}

TEST_F(StrobeRun, KeysChangeFrequencyAndDutyAndTheScreenFollows) {
  const std::string F1 = keyF1, F2 = keyF2, F3 = keyF3, F4 = keyF4, F5 = keyF5;
  const std::string Up = keyUp, Down = keyDown, Left = keyLeft, Right = keyRight;
  const std::string PgUp = keyPgUp, PgDn = keyPgDn;
  // Up and Down move by 0.1 and the page keys by 1, held between 2 and 500 Hz, with duty held
  // between 1 and 20 steps. PgDn from 2.5 therefore gives 2.0, not 1.5; after "1" eight PgDn lead
  // from 10 to 2 and the ninth changes nothing. "1x" sorts between "1" and "9" and counts as 10
  // Hz, while "9x" sorts after "9" and is ignored.
  const struct {
    float startFrequency;
    int startDuty;
    std::vector<std::string> keys;
    const char* text;
    float frequency;
    int duty;
  } cases[] = {
      {500.0f, 2, {Up}, " 500,0 Hz", 500.0f, 2},
      {2.5f, 2, {PgDn}, "   2,0 Hz", 2.0f, 2},
      {2.0f, 2, {Down}, "   2,0 Hz", 2.0f, 2},
      {123.4f, 2, {"5"}, "  50,0 Hz", 50.0f, 2},
      {123.4f, 2, {"0"}, " 123,4 Hz", 123.4f, 2},
      {50.0f, 20, {Right}, "  50,0 Hz", 50.0f, 20},
      {50.0f, 1, {Left}, "  50,0 Hz", 50.0f, 1},
      {50.0f, 2, {F5, PgUp}, " 500,0 Hz", 500.0f, 2},
      {50.0f, 2, {Up}, "  50,1 Hz", 50.1f, 2},
      {50.0f, 2, {Up, Up}, "  50,2 Hz", 50.2f, 2},
      {50.0f, 2, {Up, Up, Up}, "  50,3 Hz", 50.3f, 2},
      {50.0f, 2, {Down}, "  49,9 Hz", 49.9f, 2},
      {50.0f, 2, {PgUp}, "  51,0 Hz", 51.0f, 2},
      {50.0f, 2, {PgDn}, "  49,0 Hz", 49.0f, 2},
      {50.0f, 2, {F1}, " 100,0 Hz", 100.0f, 2},
      {50.0f, 2, {F2}, " 200,0 Hz", 200.0f, 2},
      {50.0f, 2, {F3}, " 300,0 Hz", 300.0f, 2},
      {50.0f, 2, {F4}, " 400,0 Hz", 400.0f, 2},
      {50.0f, 2, {"1"}, "  10,0 Hz", 10.0f, 2},
      {50.0f, 2, {"9"}, "  90,0 Hz", 90.0f, 2},
      {50.0f, 2, {"1", PgDn, PgDn, PgDn, PgDn, PgDn, PgDn, PgDn, PgDn, PgDn}, "   2,0 Hz", 2.0f, 2},
      {50.0f, 2, {Left}, "  50,0 Hz", 50.0f, 1},
      {50.0f, 2, {Right}, "  50,0 Hz", 50.0f, 3},
      {50.0f, 2, {Right, Right, Left}, "  50,0 Hz", 50.0f, 3},
      // Other keys change nothing; digits are compared as whole strings, bytewise.
      {50.0f, 2, {"x", "\r", ":", "/", "I"}, "  50,0 Hz", 50.0f, 2},
      {50.0f,
       2,
       {std::string("\0"
                    "5",
                    2),
        std::string("\0\x44", 2)},
       "  50,0 Hz",
       50.0f,
       2},
      {50.0f, 2, {"1x"}, "  10,0 Hz", 10.0f, 2},
      {50.0f, 2, {"9x"}, "  50,0 Hz", 50.0f, 2},
  };
  for (const auto& c : cases) {
    std::string name;
    // A key with a leading zero byte is written as 0+ and its code, to keep the trace readable.
    for (const std::string& key : c.keys)
      name += (key.size() == 2 && key[0] == '\0' ? "0+" + std::to_string(key[1]) : key) + " ";
    SCOPED_TRACE("from " + std::to_string(c.startFrequency) + " Hz, " +
                 std::to_string(c.startDuty) + " steps, keys " + name);
    std::vector<ScriptStep> script;
    for (const std::string& key : c.keys) script.push_back({key});
    // TearDown runs once for the whole test, so each case has to empty the list itself.
    redraws.clear();
    EXPECT_FALSE(run(c.startFrequency, c.startDuty, script));

    // One redraw to start with and one after every key.
    ASSERT_EQ(redraws.size(), c.keys.size() + 1);
    // An exact comparison: three Ups must land on the very float 50.3f, with no rounding error
    // built up on the way.
    EXPECT_EQ(frequency, c.frequency);
    EXPECT_EQ(dutySteps, c.duty);
    const Screen& screen = machine->screen;
    EXPECT_EQ(readBigText(screen, 9), c.text);
    EXPECT_EQ(rowText(screen, 24), dutyRow(5 * c.duty));
  }
}

TEST_F(StrobeRun, EveryDutyStepEndsTheRedBarAtItsRoundedPixel) {
  // Each entry is 639 * steps / 20, rounded: one step gives 31.95, so 32, ten give 319.5, so 320,
  // and eleven give 351.45, so 351.
  const int xEnd[] = {32,  64,  96,  128, 160, 192, 224, 256, 288, 320,
                      351, 383, 415, 447, 479, 511, 543, 575, 607, 639};
  // Nineteen presses lead from 1 to 20 and the last one tests the limit; with the first screen
  // that makes 21 redraws.
  run(50.0f, 1, std::vector<ScriptStep>(20, ScriptStep{keyRight}));
  ASSERT_EQ(redraws.size(), 21u);
  for (int steps = 1; steps <= 20; ++steps) {
    const Redraw& shown = redraws[steps - 1];
    EXPECT_EQ(shown.dutySteps, steps);
    EXPECT_EQ(shown.red, std::make_pair(1, xEnd[steps - 1] - 1)) << steps;
    EXPECT_EQ(shown.dutyLine, dutyRow(5 * steps)) << steps;
  }
  // Right at 20 holds; the red then spans x 1-638.
  EXPECT_EQ(redraws[20].dutySteps, 20);
  EXPECT_EQ(redraws[20].red, std::make_pair(1, 638));
}

TEST_F(StrobeRun, ShorterBarAndLineWipeLongerOnes) {
  // From 100 % down to 5 %: the black fill and the line's spaces erase what was there.
  std::vector<ScriptStep> script(19, ScriptStep{keyLeft});
  run(50.0f, 20, script);
  EXPECT_EQ(dutySteps, 1);
  EXPECT_EQ(redSpan(machine->screen), std::make_pair(1, 31));
  // At 10 % the percent sign stands in column 47, at 5 % in column 46; the space that ends the
  // shorter line wipes the old sign.
  EXPECT_EQ(rowText(machine->screen, 24), rowWith(34, " Kit\x94lt\x82s: 5% "));
}

TEST_F(StrobeRun, EveryKeyEndsTheFlashTrainAndRedrawsWithTheLedDark) {
  // "0" and "x" change no setting, yet each still causes a redraw.
  EXPECT_FALSE(run(50.0f, 2, typing({"0", "x", keyUp})));
  ASSERT_EQ(redraws.size(), 4u);
  for (const Redraw& shown : redraws) EXPECT_EQ(shown.portValue, 0);
  EXPECT_EQ(redraws[2].bigText, "  50,0 Hz");
  EXPECT_EQ(redraws[3].bigText, "  50,1 Hz");
  EXPECT_GT(machine->port.writes(), 600000);  // the calibration's writes, then flashing
}

TEST_F(StrobeRun, EscEndsTheRunAfterApplyingItAndLeavesLastKeyEsc) {
  // Emptied first, so that an Esc found afterwards must come from this run.
  lastKey = "";
  EXPECT_TRUE(run(50.0f, 2, typing({keyUp, keyEsc})));
  EXPECT_EQ(lastKey, keyEsc);
  // One redraw at the start and one after Up; Esc ends the run without another.
  EXPECT_EQ(redraws.size(), 2u);
  EXPECT_EQ(frequency, 50.1f);
  // A new run starts afresh rather than ending at once.
  EXPECT_FALSE(run(50.0f, 2, typing({keyUp})));
  // The second run adds its own two redraws to the two already in the list.
  EXPECT_EQ(redraws.size(), 4u);
}

}  // namespace
