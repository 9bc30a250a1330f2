/*
 * Draws frames and centred lines on the text grid, then reads the cells, their colour and the
 * cursor back. Filling the grid with X beforehand exposes two kinds of error: a cell touched
 * outside the frame loses its X, and an interior left unblanked keeps it. The expected rows are
 * built piece by piece and must fill all 80 columns.
 */
#include "screen/frames.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "tests/grid_fixture.h"
#include "tests/screen_reading.h"

namespace {

using screen_reading::gridColoured;
using screen_reading::rowText;
using screen_reading::rowWith;

// One byte per cell, so a string's length is its width in columns: 1 + 1 + 76 + 1 + 1 makes 80 in
// the first test.
const std::string topLeft = "\xC9", horizontal = "\xCD", topRight = "\xBB";
const std::string vertical = "\xBA", bottomLeft = "\xC8", bottomRight = "\xBC";

std::string repeated(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

using Frames = GridTest;

TEST_F(Frames, HelpFrameOnTheBottomRowsDrawsThreeRowsWithoutScrolling) {
  fillGridWithX();
  setTextColor(1);
  drawBox(28, 2, 78, 3);

  EXPECT_EQ(rowText(screen, 27), std::string(80, 'X'));
  EXPECT_EQ(rowText(screen, 28), "X" + topLeft + repeated(horizontal, 76) + topRight + "X");
  EXPECT_EQ(rowText(screen, 29), "X" + vertical + std::string(76, ' ') + vertical + "X");
  EXPECT_EQ(rowText(screen, 30), "X" + bottomLeft + repeated(horizontal, 76) + bottomRight + "X");
  for (int row = 28; row <= 30; ++row) EXPECT_TRUE(gridColoured(screen, row, 2, 78, 1)) << row;
  // Nothing scrolled: the top row still holds what was written there first.
  EXPECT_EQ(rowText(screen, 1), std::string(80, 'X'));
  // The right corner falls in column 2 + 78 - 1 = 79, so the cursor rests in column 80 without
  // wrapping.
  EXPECT_EQ(screen.cursorRow(), 30);
  EXPECT_EQ(screen.cursorColumn(), 80);
}

TEST_F(Frames, CalibrationFrameBlanksItsInsideAndTouchesNothingAround) {
  fillGridWithX();
  setTextColor(9);
  drawBox(13, 21, 40, 7);

  const std::string outside(20, 'X');
  EXPECT_EQ(rowText(screen, 12), std::string(80, 'X'));
  EXPECT_EQ(rowText(screen, 13), outside + topLeft + repeated(horizontal, 38) + topRight + outside);
  for (int row = 14; row <= 18; ++row)
    EXPECT_EQ(rowText(screen, row), outside + vertical + std::string(38, ' ') + vertical + outside)
        << row;
  EXPECT_EQ(rowText(screen, 19),
            outside + bottomLeft + repeated(horizontal, 38) + bottomRight + outside);
  EXPECT_EQ(rowText(screen, 20), std::string(80, 'X'));
  for (int row = 13; row <= 19; ++row) EXPECT_TRUE(gridColoured(screen, row, 21, 40, 9)) << row;
}

TEST_F(Frames, FrameOfHeightTwoIsOnlyItsTopAndBottomLines) {
  fillGridWithX();
  // At full width the right corners land in column 80, where a wrap or scroll would disturb the
  // rows checked around the frame.
  drawBox(5, 1, 80, 2);
  EXPECT_EQ(rowText(screen, 4), std::string(80, 'X'));
  EXPECT_EQ(rowText(screen, 5), topLeft + repeated(horizontal, 78) + topRight);
  EXPECT_EQ(rowText(screen, 6), bottomLeft + repeated(horizontal, 78) + bottomRight);
  EXPECT_EQ(rowText(screen, 7), std::string(80, 'X'));
}

TEST_F(Frames, CentredTextStartsWhereItsLengthPutsIt) {
  const struct {
    int length;
    // 41 less half the length, rounded down: 29 gives 41 - 14 = 27, and 80 gives 1.
    int column;
  } cases[] = {{29, 27}, {15, 34}, {74, 4}, {20, 31}, {13, 35}, {80, 1}, {1, 41}};
  for (const auto& c : cases) {
    // Otherwise the ends of a longer text from the case before would show beside a shorter one.
    screen.clear();
    std::string text(c.length, 'a');
    // Distinct ends reveal a lost first or last character; at length 1 the second assignment wins
    // and the text is just ">".
    text.front() = '<';
    text.back() = '>';
    setTextColor(14);
    printCentered(30, text);
    EXPECT_EQ(rowText(screen, 30), rowWith(c.column, text)) << c.length;
    EXPECT_TRUE(gridColoured(screen, 30, c.column, c.length, 14)) << c.length;
    EXPECT_EQ(screen.cursorRow(), 30) << c.length;
  }
}

TEST_F(Frames, EmptyCentredTextWritesNothingAndLeavesTheCursorInColumn41) {
  fillGridWithX();
  printCentered(7, "");
  EXPECT_EQ(rowText(screen, 7), std::string(80, 'X'));
  EXPECT_EQ(screen.cursorRow(), 7);
  EXPECT_EQ(screen.cursorColumn(), 41);
}

}  // namespace
