/*
 * Checks the bytes a TerminalRenderer produces by playing them into a small emulated terminal and
 * comparing the resulting cells with the Screen they came from. A test draws on a Screen, renders
 * it to a string and hands that string to VirtualTerminal::apply. After its first render a
 * renderer writes only differences, so a renderer and its terminal have to stay paired, with each
 * output applied once and in order. Some screens are drawn directly by the tests; strobeScreen and
 * the program harness supply ones the program drew itself.
 */
#include "platform/terminal/terminal_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/pulse_timing.h"
#include "app/strobe_run.h"
#include "platform/platform.h"
#include "screen/big_text.h"
#include "tests/program_harness.h"

namespace {

// The little of a terminal that the renderer's output needs: cursor positioning, the 16
// colours, clearing, and UTF-8 characters written at the cursor.
class VirtualTerminal {
 public:
  // The defaults equal the state after a colour reset, 7 on 0, so a cell nothing was written to
  // reads as a black blank.
  struct Cell {
    std::string text = " ";
    int foreground = 7;
    int background = 0;
  };

  VirtualTerminal(int rows, int columns) : rows_(rows), columns_(columns), cells_(rows * columns) {}

  // Applies `bytes`; returns how many characters they printed.
  int apply(std::string_view bytes) {
    int printed = 0;
    // Each pass consumes a whole sequence or a whole character, so sequences change the state
    // without counting as printed.
    for (std::size_t at = 0; at < bytes.size();) {
      if (bytes[at] == '\x1b') {
        at = applySequence(bytes, at);
        continue;
      }
      const auto lead = static_cast<unsigned char>(bytes[at]);
      // The lead byte alone decides the length: 0xE2, which starts the box-drawing characters, is
      // below 0xF0 and so takes 3 bytes. Continuation bytes are not checked.
      const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      EXPECT_GE(lead, 0x20u) << "control byte written";
      EXPECT_TRUE(row_ >= 1 && row_ <= rows_ && column_ >= 1 && column_ <= columns_)
          << "written outside the terminal at " << row_ << "," << column_;
      // The expectation above records a failure but does not stop the test, so this condition is
      // what keeps at_ from indexing outside cells_.
      if (row_ >= 1 && row_ <= rows_ && column_ >= 1 && column_ <= columns_) {
        at_(row_, column_) = {std::string(bytes.substr(at, length)), foreground_, background_};
      }
      // Nothing wraps: after column 80 of 80 the cursor stands at 81, and printing there without a
      // new position fails the test.
      ++column_;
      ++printed;
      at += length;
    }
    return printed;
  }

  // Rows and columns count from 1, as in the cursor sequences; with 80 columns, row 2, column 37
  // is index 116.
  const Cell& cell(int row, int column) const { return cells_[(row - 1) * columns_ + column - 1]; }
  int cursorRow() const { return row_; }
  int cursorColumn() const { return column_; }

 private:
  Cell& at_(int row, int column) { return cells_[(row - 1) * columns_ + column - 1]; }

  // Returns the index just past the sequence. One cut off by the end of the bytes gets '\0' as its
  // final byte, is reported as unexpected, and returns an index beyond the end, which stops the
  // loop in apply.
  std::size_t applySequence(std::string_view bytes, std::size_t at) {
    EXPECT_EQ(bytes.substr(at, 2), "\x1b[");
    std::size_t end = at + 2;
    while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
    const std::string parameters(bytes.substr(at + 2, end - at - 2));
    const char final = end < bytes.size() ? bytes[end] : '\0';
    std::vector<int> numbers;
    // With <= an empty parameter string still gives one number, 0, so a bare ESC [m resets the
    // colours. "0;40" gives 0 and 40.
    for (std::size_t from = 0; from <= parameters.size();) {
      const std::size_t semicolon = std::min(parameters.find(';', from), parameters.size());
      numbers.push_back(std::atoi(parameters.substr(from, semicolon - from).c_str()));
      from = semicolon + 1;
    }
    if (final == 'H') {
      row_ = numbers.size() > 0 && numbers[0] > 0 ? numbers[0] : 1;
      column_ = numbers.size() > 1 && numbers[1] > 0 ? numbers[1] : 1;
    } else if (final == 'm') {
      // The numbers take effect from left to right: "0;40" resets both colours and then sets the
      // background, while "40;0" would end on the reset.
      for (int n : numbers) {
        if (n == 0) foreground_ = 7, background_ = 0;
        if (n >= 30 && n <= 37) foreground_ = pcOfAnsi(n - 30);
        if (n >= 90 && n <= 97) foreground_ = pcOfAnsi(n - 90) + 8;
        if (n >= 40 && n <= 47) background_ = pcOfAnsi(n - 40);
        if (n >= 100 && n <= 107) background_ = pcOfAnsi(n - 100) + 8;
      }
    } else if (final == 'J' && parameters == "2") {
      // A clear paints with the colours in force and leaves the cursor alone, so a renderer that
      // cleared before choosing black would show up here.
      for (Cell& cell : cells_) cell = {" ", foreground_, background_};
    } else {
      ADD_FAILURE() << "unexpected sequence ESC [" << parameters << final;
    }
    return end + 1;
  }

  static int pcOfAnsi(int ansi) {
    // The two orders differ by swapping bits 0 and 2: ANSI red 1 becomes PC 4, ANSI yellow 3
    // becomes PC 6. The swap is its own inverse.
    static constexpr int pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return pc[ansi];
  }

  int rows_, columns_;
  std::vector<Cell> cells_;
  int row_ = 1, column_ = 1;
  int foreground_ = 7, background_ = 0;
};

// Starts from an empty string on each call, so the result holds just what this one render wrote.
// It drops render's return value; tests with too few rows call render directly.
std::string rendered(TerminalRenderer& renderer, const Screen& screen) {
  std::string out;
  renderer.render(screen, out);
  return out;
}

TEST(TerminalRender, TextComesOutAsUtf8InTheSixteenColours) {
  Screen screen;
  screen.clear();
  screen.setTextColor(15);
  screen.locate(2, 37);
  screen.writeText("Lumitakt", false);
  screen.setTextColor(14);
  screen.locate(15, 31);
  // The three escapes are code page 852 bytes. Starting at column 31 they land in columns 33, 35
  // and 37, where the table below expects their UTF-8 forms.
  screen.writeText("Id\x8bz\xa1t\x82s", false);
  screen.setTextColor(9);
  screen.locate(1, 2);
  screen.writeText("\xc9\xcd\xbb", false);
  screen.locate(2, 2);
  screen.writeText("\xba\xdb\xc8\xbc", false);

  TerminalRenderer renderer;
  VirtualTerminal terminal(30, 80);
  const std::string out = rendered(renderer, screen);
  terminal.apply(out);
  // The colours are reset to a black background before the clear, because a clear fills the
  // terminal with the current background.
  EXPECT_EQ(out.substr(0, 11), "\x1b[0;40m\x1b[2J");

  const struct {
    int row, column;
    const char* text;
    int colour;
  } cells[] = {{2, 37, "L", 15},       {2, 44, "t", 15},       {15, 33, "\u0151", 14},
               {15, 35, "\u00ed", 14}, {15, 37, "\u00e9", 14}, {1, 2, "\u2554", 9},
               {1, 3, "\u2550", 9},    {1, 4, "\u2557", 9},    {2, 2, "\u2551", 9},
               {2, 3, "\u2588", 9},    {2, 4, "\u255a", 9},    {2, 5, "\u255d", 9}};
  for (const auto& expected : cells) {
    const VirtualTerminal::Cell& shown = terminal.cell(expected.row, expected.column);
    EXPECT_EQ(shown.text, expected.text) << expected.row << "," << expected.column;
    EXPECT_EQ(shown.foreground, expected.colour) << expected.row << "," << expected.column;
    EXPECT_EQ(shown.background, 0) << expected.row << "," << expected.column;
  }
  EXPECT_EQ(terminal.cell(30, 80).text, " ");
  EXPECT_EQ(terminal.cell(30, 80).background, 0);
  // The hidden cursor is parked on the grid, where stray output cannot scroll it.
  EXPECT_EQ(terminal.cursorRow(), 1);
  EXPECT_EQ(terminal.cursorColumn(), 1);
}

TEST(TerminalRender, EachPcColourGetsItsAnsiCode) {
  // PC colour order is blue-green-red; ANSI's is red-green-blue.
  const int sgr[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
  for (int colour = 1; colour < 16; ++colour) {
    Screen screen;
    screen.clear();
    screen.setTextColor(colour);
    screen.locate(5, 5);
    screen.writeText("X", false);
    // A new renderer for each colour makes each render a full one. The temporary lives until the
    // end of this statement, long enough for the reference passed to rendered.
    const std::string out = rendered(*std::make_unique<TerminalRenderer>(), screen);
    // The code has to stand directly before the X, which shows that it is the colour the character
    // is printed in.
    EXPECT_NE(out.find("\x1b[" + std::to_string(sgr[colour]) + "mX"), std::string::npos) << colour;
  }
}

TEST(TerminalRender, ColoursFollowThePalette) {
  Screen screen;
  screen.clear();
  screen.setPaletteEntry(14, 42);  // 6-bit red 42: the standard dark red
  screen.setTextColor(14);
  screen.writeText("A", false);
  TerminalRenderer renderer;
  VirtualTerminal terminal(30, 80);
  terminal.apply(rendered(renderer, screen));
  // Colour 14 would normally be yellow; with its entry changed it has to come out as PC colour 4,
  // so the renderer matches by palette value and not by colour number.
  EXPECT_EQ(terminal.cell(1, 1).foreground, 4);
}

TEST(TerminalRender, ASecondRenderWritesOnlyWhatChanged) {
  Screen screen;
  screen.clear();
  screen.setTextColor(7);
  screen.locate(10, 10);
  screen.writeText("abc", false);
  TerminalRenderer renderer;
  VirtualTerminal terminal(30, 80);
  // The first render prints each cell of the grid, blanks included, so the terminal's contents are
  // fully known before differences are applied.
  EXPECT_EQ(terminal.apply(rendered(renderer, screen)), gridRows * gridColumns);

  screen.setTextColor(3);  // changes the generation, not what is shown
  screen.locate(1, 1);
  EXPECT_EQ(rendered(renderer, screen), "");

  screen.locate(10, 11);
  screen.writeText("X", false);
  screen.locate(30, 80);
  screen.writeText("\x94", false);
  const std::string second = rendered(renderer, screen);
  EXPECT_EQ(second.find("\x1b[2J"), std::string::npos);
  // Two characters changed, at 10,11 and in the last cell, and just those two may be printed. The
  // same terminal is used again, since the output relies on what the first render left there.
  EXPECT_EQ(terminal.apply(second), 2);

  // What the terminal shows now is what a fresh full render shows.
  TerminalRenderer fresh;
  VirtualTerminal reference(30, 80);
  reference.apply(rendered(fresh, screen));
  for (int row = 1; row <= gridRows; ++row) {
    for (int column = 1; column <= gridColumns; ++column) {
      const auto& a = terminal.cell(row, column);
      const auto& b = reference.cell(row, column);
      // Cells are compared exactly, colours a blank would hide included; sameCell further down is
      // the looser comparison.
      ASSERT_TRUE(a.text == b.text && a.foreground == b.foreground && a.background == b.background)
          << row << "," << column;
    }
  }
  EXPECT_EQ(terminal.cell(10, 11).text, "X");
  EXPECT_EQ(terminal.cell(10, 11).foreground, 3);
  EXPECT_EQ(terminal.cell(30, 80).text, "\u00f6");
}

TEST(TerminalRender, TheGridSitsAtItsOriginOnALargerTerminal) {
  Screen screen;
  screen.clear();
  screen.setTextColor(7);
  screen.writeText("a", false);
  screen.locate(30, 80);
  screen.writeText("z", false);
  TerminalRenderer renderer;
  // The origin is where grid cell 1,1 goes, so cell 30,80 lands at 3 + 29 = 32 and 6 + 79 = 85.
  renderer.setOrigin(3, 6);
  VirtualTerminal terminal(34, 90);
  terminal.apply(rendered(renderer, screen));
  EXPECT_EQ(terminal.cell(3, 6).text, "a");
  EXPECT_EQ(terminal.cell(32, 85).text, "z");
  EXPECT_EQ(terminal.cell(1, 1).background, 0);  // the margins are black too
}

// The real strobe screen at a duty cycle, as the program draws it.
Screen strobeScreen(int steps) {
  program_harness::TestMachine machine({});
  machine.install();
  buildBigTables();
  clearScreen();
  calibrate();
  frequency = 50.0f;
  dutySteps = static_cast<std::int16_t>(steps);
  // The run ends by throwing ProgramExit, which is expected here; the screen keeps what was drawn
  // up to then.
  try {
    runStrobe();
  } catch (const ProgramExit&) {
  }
  const Screen shown = machine.screen;
  installMachine(Machine{});  // nothing left pointing at this machine
  return shown;
}

// Eighths of the cell shown in `colour`, for a cell drawn as a left-fractional block.
int eighthsIn(const VirtualTerminal::Cell& cell, int colour) {
  // The index is the number of eighths filled from the left, from the space at 0 to the full block
  // at 8.
  static const std::vector<std::string> blocks = {" ",      "\u258f", "\u258e", "\u258d", "\u258c",
                                                  "\u258b", "\u258a", "\u2589", "\u2588"};
  for (int eighths = 0; eighths <= 8; ++eighths) {
    if (cell.text != blocks[eighths]) continue;
    // The foreground covers the filled eighths and the background the rest: a one-eighth block in
    // 8 on 4 counts 1 for dark grey and 7 for red.
    return (cell.foreground == colour ? eighths : 0) +
           (cell.background == colour ? 8 - eighths : 0);
  }
  ADD_FAILURE() << "not a block element: " << cell.text;
  return 0;
}

TEST(TerminalRender, TheDutyBarShowsOnOneRowAsLongAsItsRedPixels) {
  for (const int steps : {1, 10, 20}) {
    const Screen screen = strobeScreen(steps);
    TerminalRenderer renderer;
    VirtualTerminal terminal(30, 80);
    terminal.apply(rendered(renderer, screen));
    // Red spans x 1 .. xEnd - 1, with xEnd 32, 320 and 639.
    const int redPixels = steps == 1 ? 31 : steps == 10 ? 319 : 638;
    int redEighths = 0, darkGreyEighths = 0;
    for (int column = 1; column <= gridColumns; ++column) {
      redEighths += eighthsIn(terminal.cell(23, column), 4);
      darkGreyEighths += eighthsIn(terminal.cell(23, column), 8);
      const auto& above = terminal.cell(22, column);
      EXPECT_TRUE(above.text == " " && above.background == 0) << "row 22, column " << column;
    }
    EXPECT_EQ(redEighths, redPixels) << steps;
    // The outline's two sides, one pixel column each.
    EXPECT_EQ(darkGreyEighths, 2) << steps;
    EXPECT_EQ(terminal.cell(23, 1).text, "\u258f");
    EXPECT_EQ(terminal.cell(23, 1).foreground, 8);
    EXPECT_EQ(terminal.cell(23, 2).text, "\u2588");
    EXPECT_EQ(terminal.cell(23, 2).foreground, 4);
    // The duty line below is text again.
    const std::string percent = std::to_string(steps * 5);
    // The line is 13 characters plus the digits, centred on column 41, with the number 11
    // characters in: "50" gives 41 - 7 + 11 = 45, "100" gives 41 - 8 + 11 = 44.
    EXPECT_EQ(terminal.cell(24, 41 - (13 + static_cast<int>(percent.size())) / 2 + 11).text,
              percent.substr(0, 1))
        << steps;
  }
}

// Whether two cells look the same: a space shows no foreground, a full block no background.
bool sameCell(const VirtualTerminal::Cell& a, const VirtualTerminal::Cell& b) {
  return a.text == b.text && (a.text == " " || a.foreground == b.foreground) &&
         (a.text == "\u2588" || a.background == b.background);
}

bool blankCell(const VirtualTerminal::Cell& cell) {
  return cell.text == " " && cell.background == 0;
}

// The rows of the full 30-row rendering of `screen` that are not blank.
std::vector<std::vector<VirtualTerminal::Cell>> nonBlankRows(const Screen& screen) {
  // A separate renderer at its default size gives the expected rows without depending on the state
  // of the renderer under test.
  TerminalRenderer renderer;
  VirtualTerminal terminal(30, 80);
  terminal.apply(rendered(renderer, screen));
  std::vector<std::vector<VirtualTerminal::Cell>> rows;
  for (int row = 1; row <= gridRows; ++row) {
    std::vector<VirtualTerminal::Cell> cells;
    bool blank = true;
    for (int column = 1; column <= gridColumns; ++column) {
      cells.push_back(terminal.cell(row, column));
      blank = blank && blankCell(cells.back());
    }
    if (!blank) rows.push_back(cells);
  }
  return rows;
}

TEST(TerminalRender, OnFewerThanThirtyRowsEveryScreenShowsItsNonBlankRowsInOrder) {
  // The title screen while calibrating and with its help frame, strobe screens, the question,
  // and the title screen again after "N": one renderer through all of them, as in a real run.
  const std::string pgUp{'\0', 73}, right{'\0', 77};
  const std::vector<Screen> screens = program_harness::screensShown(
      program_harness::typing({pgUp, right, "\x1b", "N", "\x1b", "I"}));
  ASSERT_GE(screens.size(), 8u);
  TerminalRenderer renderer;
  // The renderer and terminal are kept for all the screens, so each later render has to turn the
  // previous layout into the next, even when rows move up or down.
  renderer.setRows(24);
  VirtualTerminal terminal(24, 80);
  std::size_t mostRows = 0;
  for (std::size_t index = 0; index < screens.size(); ++index) {
    const auto expected = nonBlankRows(screens[index]);
    mostRows = std::max(mostRows, expected.size());
    std::string out;
    ASSERT_TRUE(renderer.render(screens[index], out)) << "screen " << index;
    terminal.apply(out);
    for (int row = 1; row <= 24; ++row) {
      for (int column = 1; column <= gridColumns; ++column) {
        const auto& shown = terminal.cell(row, column);
        // Row n of the terminal must show the nth non-blank row; below the last one it must be
        // blank, which catches remains of a taller previous screen.
        const bool matches = static_cast<std::size_t>(row) <= expected.size()
                                 ? sameCell(shown, expected[row - 1][column - 1])
                                 : blankCell(shown);
        ASSERT_TRUE(matches) << "screen " << index << ", row " << row << ", column " << column;
      }
    }
  }
  // The strobe screen: its title frame, big digits, duty bar and line, and help frame.
  EXPECT_EQ(mostRows, 18u);
}

TEST(TerminalRender, RowsThatDoNotFitAreNotRenderedAndSayHowManyTheyNeed) {
  Screen screen;
  screen.clear();
  screen.setTextColor(7);
  // Text on the even rows 2 to 24 gives twelve non-blank rows with blank ones between them.
  for (int row = 1; row <= 12; ++row) {
    screen.locate(2 * row, 1);
    screen.writeText("x", false);
  }
  TerminalRenderer renderer;
  renderer.setRows(11);
  std::string out;
  // A refused render leaves the output empty but still counts the rows, so rowsNeeded can say what
  // size would do.
  EXPECT_FALSE(renderer.render(screen, out));
  EXPECT_EQ(out, "");
  EXPECT_EQ(renderer.rowsNeeded(), 12);
  // Exactly the needed number is enough, and the same renderer recovers after the refusal with a
  // complete picture: the x from row 24 appears in row 12.
  renderer.setRows(12);
  EXPECT_TRUE(renderer.render(screen, out));
  VirtualTerminal terminal(12, 80);
  terminal.apply(out);
  for (int row = 1; row <= 12; ++row) EXPECT_EQ(terminal.cell(row, 1).text, "x") << row;
}

}  // namespace
