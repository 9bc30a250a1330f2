/*
 * Drives the whole program from a scripted keyboard and checks what it leaves on screen, on the
 * port and in its global state. A test hands its keys to a fresh in-memory machine, which is
 * installed before the program's entry point is called; the call returns once the script runs out,
 * the quit is confirmed or calibration fails. Expected screens are built as text rows and compared
 * with rows read back from the pixels. The machine stays in the fixture after the call, so the
 * final screen, clock reads and port value can still be inspected.
 */
#include "app/program_flow.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/pulse_timing.h"
#include "app/strobe_run.h"
#include "tests/program_harness.h"
#include "tests/screen_reading.h"

namespace {

using program_harness::noPause;
using program_harness::TestMachine;
using program_harness::typing;
using screen_reading::gridColoured;
using screen_reading::readBigText;
using screen_reading::redSpan;
using screen_reading::rowText;
using screen_reading::rowWith;

const std::string blank(80, ' ');
const std::string title = "Lumitakt";
// Accented letters are single bytes written as hex escapes, so size() equals the number of screen
// columns, 51 here. A hex escape swallows every hex digit after it, so a letter from a to f or a
// digit directly behind one would need a split literal.
const std::string credit = "Szoftveres stroboszk\xA2p a p\xA0rhuzamos port D0 vonal\xA0n";
const std::string settingUp = "Id\x8Bz\xA1t\x82s be\xA0ll\xA1t\xA0sa.";
const std::string pleaseWait = "K\x82rem v\xA0rjon!";
const std::string helpLine =
    "Frekvencia: Fel, Le, PgUP, PgDn, 0...9, F1...F5        Kit\x94lt\x82s: Bal, Jobb";
const std::string question = "Biztosan ki akar l\x82pni? (I/N)";

std::string repeated(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// The width counts both corners: column 2 with width 78 spans columns 2 to 79. It must be at least
// 2, because std::string(width - 2, ' ') in boxSide would turn a negative count into a huge size
// and throw.
std::string boxTop(int column, int width) {
  return rowWith(column, "\xC9" + repeated("\xCD", width - 2) + "\xBB");
}
std::string boxSide(int column, int width) {
  return rowWith(column, "\xBA" + std::string(width - 2, ' ') + "\xBA");
}
std::string boxBottom(int column, int width) {
  return rowWith(column, "\xC8" + repeated("\xCD", width - 2) + "\xBC");
}
// Columns are 1-based, hence the minus one. Exactly as many characters are replaced as are
// written, so the row keeps its length while the text ends inside it.
std::string with(std::string row, int column, const std::string& text) {
  return row.replace(column - 1, text.size(), text);
}

// The title screen's rows 1-30 as they stand while the calibration runs.
std::vector<std::string> titleScreenRows() {
  // Entry 0 is never compared; the extra element lets the index equal the 1-based screen row.
  std::vector<std::string> rows(31, blank);
  rows[1] = boxTop(2, 78);
  rows[2] = with(boxSide(2, 78), 37, title);
  rows[3] = boxSide(2, 78);
  rows[4] = with(boxSide(2, 78), 16, credit);
  rows[5] = boxBottom(2, 78);
  rows[13] = boxTop(21, 40);
  for (int row = 14; row <= 18; ++row) rows[row] = boxSide(21, 40);
  rows[15] = with(rows[15], 31, settingUp);
  rows[17] = with(rows[17], 35, pleaseWait);
  rows[19] = boxBottom(21, 40);
  return rows;
}

// Kept apart from titleScreenRows because this frame must not be visible until calibration has
// finished.
void addHelpFrame(std::vector<std::string>& rows) {
  rows[28] = boxTop(2, 78);
  rows[29] = with(boxSide(2, 78), 4, helpLine);
  rows[30] = boxBottom(2, 78);
}

void expectRows(const Screen& screen, const std::vector<std::string>& rows) {
  for (int row = 1; row <= gridRows; ++row) EXPECT_EQ(rowText(screen, row), rows[row]) << row;
}

void expectAllBlack(const Screen& screen) {
  int lit = 0;
  for (const std::uint8_t pixel : screen.pixels()) lit += pixel != 0;
  EXPECT_EQ(lit, 0);
}

class ProgramFlow : public ::testing::Test {
 protected:
  // Assigning the new machine destroys the previous one, so install() has to follow before the
  // program runs. The parameter hides the program's own calibrationSeconds inside this function.
  int run(std::vector<ScriptStep> script, double calibrationSeconds = 1.5) {
    machine = std::make_unique<TestMachine>(std::move(script), calibrationSeconds);
    machine->install();
    return lumitaktMain();
  }

  // The strobe screen the first run shows, with the title and help frames around it.
  void expectFirstStrobeScreen() {
    const Screen& screen = machine->screen;
    std::vector<std::string> rows = titleScreenRows();
    addHelpFrame(rows);
    // Wipes the calibration box in rows 13 to 19 from the expectation, leaving the title frame
    // above and the help frame below.
    for (int row = 6; row <= 27; ++row) rows[row] = blank;
    rows[24] = rowWith(34, " Kit\x94lt\x82s: 10% ");
    for (int row = 1; row <= gridRows; ++row) {
      if (row >= 10 && row <= 19) continue;  // the big digits, read below
      EXPECT_EQ(rowText(screen, row), rows[row]) << row;
    }
    EXPECT_EQ(readBigText(screen, 9), "  50,0 Hz");
    // Index 72 is column 73, so this covers the last eight columns of the rows skipped above.
    for (int row = 10; row <= 19; ++row)
      EXPECT_EQ(rowText(screen, row).substr(72), std::string(8, ' ')) << row;
    EXPECT_EQ(redSpan(screen), std::make_pair(1, 63));
  }

  std::unique_ptr<TestMachine> machine;
};

TEST_F(ProgramFlow, TitleScreenIsShownWhileCalibratingThenGetsItsHelpFrame) {
  EXPECT_EQ(run({}), 0);  // the used-up script ends it at the first poll
  ASSERT_EQ(machine->frontEnd.shownAtClockRead.size(), 2u);
  std::vector<std::string> rows = titleScreenRows();
  // Both snapshots are compared before the help frame is added to the expected rows, which proves
  // it was not drawn early.
  for (const Screen& shown : machine->frontEnd.shownAtClockRead) expectRows(shown, rows);

  addHelpFrame(rows);
  const Screen& screen = machine->screen;
  expectRows(screen, rows);
  for (int row = 1; row <= 5; ++row) EXPECT_TRUE(gridColoured(screen, row, 2, 1, 9)) << row;
  EXPECT_TRUE(gridColoured(screen, 1, 2, 78, 9));
  EXPECT_TRUE(gridColoured(screen, 5, 2, 78, 9));
  EXPECT_TRUE(gridColoured(screen, 2, 37, 8, 15));
  EXPECT_TRUE(gridColoured(screen, 4, 16, 51, 7));
  EXPECT_TRUE(gridColoured(screen, 13, 21, 40, 9));
  EXPECT_TRUE(gridColoured(screen, 19, 21, 40, 9));
  EXPECT_TRUE(gridColoured(screen, 15, 31, 20, 14));
  EXPECT_TRUE(gridColoured(screen, 17, 35, 13, 7));
  EXPECT_TRUE(gridColoured(screen, 28, 2, 78, 1));
  EXPECT_TRUE(gridColoured(screen, 30, 2, 78, 1));
  EXPECT_TRUE(gridColoured(screen, 29, 2, 1, 1));
  EXPECT_TRUE(gridColoured(screen, 29, 79, 1, 1));
  EXPECT_TRUE(gridColoured(screen, 29, 4, 74, 7));
  EXPECT_EQ(frequency, 50.0f);
  EXPECT_EQ(dutySteps, 2);
  EXPECT_EQ(calibrationSeconds, 1.5f);
}

TEST_F(ProgramFlow, FirstRunPaintsTheStrobeScreenOverTheCalibrationFrame) {
  EXPECT_EQ(run({noPause()}), 0);
  expectFirstStrobeScreen();
}

TEST_F(ProgramFlow, KeyTypedDuringTheTitleScreenIsDiscarded) {
  // An Esc typed during the calibration would otherwise end the first run at once.
  machine = std::make_unique<TestMachine>(std::vector<ScriptStep>{noPause()});
  // The second read closes the calibration, so the Esc is already queued when the title screen
  // ends. These fields must be set before the program starts, which is why run() is not used.
  machine->frontEnd.keyToTypeAtClockRead = 2;
  machine->frontEnd.keyTyped = keyEsc;
  machine->install();
  EXPECT_EQ(lumitaktMain(), 0);
  expectFirstStrobeScreen();
}

TEST_F(ProgramFlow, EscAsksWhetherToQuitOnAClearedScreen) {
  EXPECT_EQ(run(typing({keyPgUp, keyEsc, "x"})), 0);
  const Screen& screen = machine->screen;
  std::vector<std::string> rows(31, blank);
  rows[10] = rowWith(27, question);
  expectRows(screen, rows);
  EXPECT_TRUE(gridColoured(screen, 10, 27, 29, 7));
  for (int y = 0; y < screenHeight; ++y) {
    // Dividing gives a zero-based row, so 9 is text row 10.
    if (y / cellHeight == 9) continue;  // the question's row
    for (int x = 0; x < screenWidth; ++x) ASSERT_EQ(screen.pixel(x, y), 0) << x << "," << y;
  }
  EXPECT_FALSE(quitConfirmed);
}

TEST_F(ProgramFlow, QuitQuestionIgnoresEveryOtherKey) {
  EXPECT_EQ(run(typing({keyEsc, keyEsc, keyUp, keyDown, keyLeft, keyRight, keyPgUp, keyF1, "x", "j",
                        "1", "0", "\r", "Y", keyEsc})),
            0);
  EXPECT_EQ(rowText(machine->screen, 10), rowWith(27, question));
  EXPECT_FALSE(quitConfirmed);
  EXPECT_EQ(lastKey, std::string(1, '\x1b'));
  // One calibration reads the clock twice; an accepted N would have brought the count to 4.
  EXPECT_EQ(machine->clock.reads(), 2u);  // no second calibration
  EXPECT_EQ(machine->port.value(), 0);
}

TEST_F(ProgramFlow, AnsweringIEndsTheProgramWithStatusZeroOnACleanScreen) {
  for (const char* answer : {"I", "i"}) {
    SCOPED_TRACE(answer);
    EXPECT_EQ(run(typing({keyUp, keyEsc, answer})), 0);
    EXPECT_TRUE(quitConfirmed);
    // Both spellings end up stored as the capital letter.
    EXPECT_EQ(lastKey, "I");
    EXPECT_EQ(machine->frontEnd.graphicsLeft, 1);
    expectAllBlack(machine->screen);
    // Pixels of value 0 look black only if palette entry 0 is black as well.
    const Rgb8 background = machine->screen.paletteRgb(0);
    EXPECT_EQ(background.red + background.green + background.blue, 0);
    EXPECT_EQ(machine->screen.textColor(), 7);
    EXPECT_EQ(machine->port.value(), 0);
  }
}

TEST_F(ProgramFlow, AnsweringNRecalibratesAndStartsAgainAtFiftyHertzAndTenPercent) {
  for (const char* answer : {"N", "n"}) {
    SCOPED_TRACE(answer);
    // The keys before Esc move frequency and duty away from their starting values, so the reset is
    // observable.
    std::vector<ScriptStep> script = typing({keyF3, keyRight, keyRight, keyEsc, answer});
    script.push_back(noPause());
    EXPECT_EQ(run(script), 0);
    EXPECT_EQ(lastKey, "N");
    EXPECT_FALSE(quitConfirmed);
    // A fresh calibration, with the title screen on display while it ran.
    ASSERT_EQ(machine->clock.reads(), 4u);
    // Index 2 is the third clock read, the start of the second calibration.
    expectRows(machine->frontEnd.shownAtClockRead[2], titleScreenRows());
    EXPECT_EQ(frequency, 50.0f);
    EXPECT_EQ(dutySteps, 2);
    expectFirstStrobeScreen();
  }
}

TEST_F(ProgramFlow, EveryCallStartsFromProgramStart) {
  // Left behind by a first run: a confirmed quit, or lastKey = Esc from a finished run.
  for (auto first : {typing({keyEsc, "I"}), typing({keyEsc})}) {
    // Only the program's globals carry over, since the next run() builds a new machine.
    run(first);
    EXPECT_EQ(run({noPause()}), 0);
    expectFirstStrobeScreen();
  }
}

TEST_F(ProgramFlow, CalibrationMeasuringNoTimeEndsWithDivisionByZeroAndStatusOne) {
  // Both clock reads return 0.0, so the measured time is zero.
  EXPECT_EQ(run(typing({keyUp}), 0.0), 1);
  EXPECT_EQ(machine->frontEnd.graphicsLeft, 1);
  EXPECT_EQ(machine->port.value(), 0);
  EXPECT_EQ(machine->clock.reads(), 2u);
}

}  // namespace
