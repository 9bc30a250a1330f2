/*
 * Drives the in-memory screen through its public calls and reads back pixels, grid cells, cursor,
 * palette and generation counter. The drawing tests look at a result twice: the wanted area must
 * hold the right pixels, and a pixel count or a comparison with an earlier snapshot shows that
 * nothing else moved. Rows and columns of the grid count from 1, pixels from 0, so the helpers
 * convert between the two.
 */
#include "platform/screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/cp852_font.h"

namespace {

// Both corners belong to the box, so its width is right - left + 1 and a single pixel has left
// equal to right.
struct PixelBox {
  int left, top, right, bottom;
  bool operator==(const PixelBox&) const = default;
};

// GoogleTest prints a box through this when a comparison fails.
std::ostream& operator<<(std::ostream& out, const PixelBox& box) {
  return out << "x " << box.left << "-" << box.right << ", y " << box.top << "-" << box.bottom;
}

// GoogleTest builds a new fixture for each test, so each one starts with a blank screen and the
// default palette, whatever ran before it.
class ScreenTest : public ::testing::Test {
 protected:
  // A copy, so drawing done afterwards cannot change what the later comparison is made against.
  std::vector<std::uint8_t> snapshot() const {
    return {screen.pixels().begin(), screen.pixels().end()};
  }

  // The smallest box holding every pixel of `colour`, and how many pixels that is.
  PixelBox boundsOf(int colour, int& count) const {
    // The box starts inside out, so the first match sets all four sides. With no match it stays
    // that way with a count of 0, and equals no real box.
    PixelBox box{screenWidth, screenHeight, -1, -1};
    count = 0;
    for (int y = 0; y < screenHeight; ++y) {
      for (int x = 0; x < screenWidth; ++x) {
        if (screen.pixel(x, y) != colour) continue;
        ++count;
        box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x),
               std::max(box.bottom, y)};
      }
    }
    return box;
  }

  // Pixels outside the cells of `row`, columns first..last, that differ from `before`.
  int changesOutside(const std::vector<std::uint8_t>& before, int row, int first, int last) const {
    int changes = 0;
    for (int y = 0; y < screenHeight; ++y) {
      for (int x = 0; x < screenWidth; ++x) {
        // Pixels divided by the cell size give cell numbers from 0, hence the - 1. Row 10, columns
        // 1 to 72 covers y 144-159 and x 0-575.
        const bool inside =
            y / cellHeight == row - 1 && x / cellWidth >= first - 1 && x / cellWidth <= last - 1;
        if (!inside && screen.pixel(x, y) != before[y * screenWidth + x]) ++changes;
      }
    }
    return changes;
  }

  // Every row of the grid carries text, so a scroll would move something visible.
  void fillGridWithText() {
    for (int row = 1; row <= gridRows; ++row) {
      screen.locate(row, 1);
      // Gives colours 1 to 15 and never 0, which would be invisible on the background.
      // Neighbouring rows differ in both colour and letter, so a shift by one row shows up in a
      // snapshot.
      screen.setTextColor(row % 15 + 1);
      screen.writeText(std::string(gridColumns, static_cast<char>('A' + row % 26)), false);
    }
  }

  // The cell's pixels are the glyph in `colour` on colour 0, nothing else.
  ::testing::AssertionResult cellShows(int row, int column, std::uint8_t byte, int colour) const {
    const Glyph& glyph = cp852Font[byte];
    for (int y = 0; y < cellHeight; ++y) {
      for (int x = 0; x < cellWidth; ++x) {
        // Each glyph byte is one pixel row with its top bit leftmost: x 0 tests 0x80 and x 7 tests
        // 0x01. Clear bits must read as colour 0, so leftovers of earlier drawing in the cell fail
        // too.
        const int expected = (glyph[y] & (0x80 >> x)) != 0 ? colour : 0;
        const int actual = screen.pixel((column - 1) * cellWidth + x, (row - 1) * cellHeight + y);
        if (actual != expected) {
          return ::testing::AssertionFailure()
                 << "cell pixel " << x << "," << y << " is " << actual << ", expected " << expected;
        }
      }
    }
    return ::testing::AssertionSuccess();
  }

  Screen screen;
};

// The standard colours as 8-bit RGB.
const std::vector<std::uint32_t> defaultRgb{
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// Red goes in the high byte, as in the table above: red 0xAA, green 0x55, blue 0 gives 0xAA5500.
std::uint32_t packed(Rgb8 colour) {
  return std::uint32_t{colour.red} << 16 | std::uint32_t{colour.green} << 8 | colour.blue;
}

struct RectCase {
  float x1, y1, x2, y2;
  PixelBox covered;
};

TEST_F(ScreenTest, FillRectRoundsEachCornerToNearestTiesToEvenAndIncludesBoth) {
  const std::vector<RectCase> cases{
      {0, 350, 63.9f, 360, {0, 350, 64, 360}},
      {63.9f, 360, 0, 350, {0, 350, 64, 360}},  // corners in either order
      {0.5f, 1.5f, 2.5f, 3.5f, {0, 2, 2, 4}},   // halves go to the even pixel
      {10.49f, 20.51f, 10.51f, 20.49f, {10, 20, 11, 21}},
      {-0.5f, -0.4f, 0.4f, 0.5f, {0, 0, 0, 0}},  // -0.5 rounds to -0, on screen
      {5, 5, 5, 5, {5, 5, 5, 5}},                // a single pixel
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2);
    // Without this, pixels of the case before would widen the bounds and raise the count.
    screen.clear();
    screen.fillRect(c.x1, c.y1, c.x2, c.y2, 4);
    int count = 0;
    EXPECT_EQ(boundsOf(4, count), c.covered);
    // The bounds alone would also fit a hollow or broken shape; a count equal to the area shows
    // the box is solid. The first case is 65 x 11 = 715 pixels.
    EXPECT_EQ(count,
              (c.covered.right - c.covered.left + 1) * (c.covered.bottom - c.covered.top + 1));
  }
}

TEST_F(ScreenTest, FillRectFromAHalfPixelStartsOnTheEvenPixelAndReplacesPixels) {
  screen.fillRect(0, 0, 639, 479, 15);
  // 319.5 lies between 319 and 320 and goes to the even 320, so 319 keeps its white. Colour 0 must
  // be painted like the others, not treated as transparent.
  screen.fillRect(319.5f, 350, 639, 360, 0);
  EXPECT_EQ(screen.pixel(319, 355), 15);
  EXPECT_EQ(screen.pixel(320, 355), 0);
  EXPECT_EQ(screen.pixel(639, 360), 0);
  EXPECT_EQ(screen.pixel(639, 361), 15);
  EXPECT_EQ(screen.pixel(320, 349), 15);
}

TEST_F(ScreenTest, RectanglesAreClippedToTheScreen) {
  // 1e30 and infinity do not fit in an int, and converting them directly is undefined in C++, so
  // the corners have to be limited before they become pixel numbers.
  const std::vector<RectCase> partlyOn{
      {-10, -10, 5, 5, {0, 0, 5, 5}},
      {630, 470, 700, 500, {630, 470, 639, 479}},
      {-1e30f, 100, 1e30f, 100, {0, 100, 639, 100}},
      {100,
       -std::numeric_limits<float>::infinity(),
       100,
       std::numeric_limits<float>::infinity(),
       {100, 0, 100, 479}},
  };
  for (const auto& c : partlyOn) {
    SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2);
    screen.clear();
    screen.fillRect(c.x1, c.y1, c.x2, c.y2, 9);
    int count = 0;
    EXPECT_EQ(boundsOf(9, count), c.covered);
  }

  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The near misses are judged after rounding: 639.6 becomes 640, 479.6 becomes 480 and -0.6
  // becomes -1, each one pixel off the screen. One NaN coordinate is enough for nothing to be
  // drawn.
  const std::vector<std::vector<float>> offScreen{
      {-20, 0, -1, 479},   {639.6f, 0, 900, 479}, {0, 479.6f, 639, 600},
      {0, -5, 639, -0.6f}, {nan, 0, 10, 10},      {0, 0, 10, nan},
  };
  screen.clear();
  for (const auto& r : offScreen) {
    screen.fillRect(r[0], r[1], r[2], r[3], 9);
    screen.outlineRect(r[0], r[1], r[2], r[3], 9);
  }
  int count = 0;
  // Counting colour 0 over the whole screen catches a stray pixel of whatever colour; the full
  // count is 640 x 480 = 307200.
  boundsOf(0, count);
  EXPECT_EQ(count, screenWidth * screenHeight);
  for (int row = 1; row <= gridRows; ++row) {
    for (int column = 1; column <= gridColumns; ++column) {
      EXPECT_FALSE(screen.cell(row, column).paintedOver) << row << "," << column;
    }
  }
}

TEST_F(ScreenTest, OutlineIsOnePixelWideAndLeavesTheInside) {
  screen.fillRect(0, 0, 639, 479, 1);
  screen.outlineRect(30.2f, 40, 10, 19.5f, 14);  // x 10-30, y 20-40
  int count = 0;
  EXPECT_EQ(boundsOf(14, count), (PixelBox{10, 20, 30, 40}));
  // Two full rows of 21 pixels, and two sides of 19 because the corners already belong to the
  // rows: 80 in all. A filled box would have 441.
  EXPECT_EQ(count, 2 * 21 + 2 * 19);
  for (int x = 10; x <= 30; ++x) {
    EXPECT_EQ(screen.pixel(x, 20), 14);
    EXPECT_EQ(screen.pixel(x, 40), 14);
  }
  for (int y = 20; y <= 40; ++y) {
    EXPECT_EQ(screen.pixel(10, y), 14);
    EXPECT_EQ(screen.pixel(30, y), 14);
  }
  EXPECT_EQ(screen.pixel(11, 21), 1);
  EXPECT_EQ(screen.pixel(29, 39), 1);
}

TEST_F(ScreenTest, OutlineDrawsOnlyTheEdgesThatAreOnScreen) {
  screen.outlineRect(-5, 10, 20, 600, 12);  // left and bottom edges off-screen
  int count = 0;
  EXPECT_EQ(boundsOf(12, count), (PixelBox{0, 10, 20, 479}));
  EXPECT_EQ(count, 21 + 469);  // the top edge x 0-20, the right edge y 11-479
  // The left edge at x -5 must vanish, not be pushed onto x 0. The bounds cannot show this,
  // because the top edge starts at x 0 anyway.
  EXPECT_EQ(screen.pixel(0, 11), 0);
}

TEST_F(ScreenTest, RectanglesMarkTheCellsTheyTouch) {
  // Pixel 64 is the first of column 9, so a single pixel column is enough to mark that cell. In
  // the same way y 350 / 16 = 21 and 360 / 16 = 22 give rows 22 and 23.
  screen.fillRect(0, 350, 63.9f, 360, 4);  // x 0-64: columns 1-9; y 350-360: rows 22-23
  for (int row = 21; row <= 24; ++row) {
    for (int column = 1; column <= 10; ++column) {
      const bool touched = row >= 22 && row <= 23 && column <= 9;
      EXPECT_EQ(screen.cell(row, column).paintedOver, touched) << row << "," << column;
    }
  }

  screen.clear();
  screen.outlineRect(0, 0, 100, 100, 4);
  EXPECT_TRUE(screen.cell(1, 1).paintedOver);
  EXPECT_TRUE(screen.cell(7, 13).paintedOver);  // holds the corner 100,100
  EXPECT_FALSE(screen.cell(3, 3).paintedOver);  // inside, not touched
  EXPECT_FALSE(screen.cell(8, 1).paintedOver);
}

TEST_F(ScreenTest, WriteTextPaintsWholeCellsAndRecordsThem) {
  screen.fillRect(0, 0, 639, 479, 4);
  screen.locate(3, 5);
  screen.setTextColor(14);
  // Bytes above 0x7F are negative where char is signed, so they find their glyph only when taken
  // as unsigned.
  screen.writeText("A\x82\xC9", false);
  EXPECT_TRUE(cellShows(3, 5, 'A', 14));
  EXPECT_TRUE(cellShows(3, 6, 0x82, 14));
  EXPECT_TRUE(cellShows(3, 7, 0xC9, 14));
  // x 56 is the first pixel after column 7, and x 31 below is the last one before column 5.
  EXPECT_EQ(screen.pixel(8 * 7, 2 * 16), 4);  // the next cell keeps the rectangle
  EXPECT_EQ(screen.pixel(8 * 4 - 1, 2 * 16), 4);

  const GridCell written = screen.cell(3, 6);
  EXPECT_EQ(written.byte, 0x82);
  EXPECT_EQ(written.colour, 14);
  EXPECT_FALSE(written.paintedOver);
  // Text takes the mark off the cells it writes, as the check before shows, while the cell after
  // the text keeps the rectangle's mark.
  EXPECT_TRUE(screen.cell(3, 8).paintedOver);
  EXPECT_EQ(screen.cursorRow(), 3);
  EXPECT_EQ(screen.cursorColumn(), 8);
}

TEST_F(ScreenTest, ASpaceErasesACellCompletely) {
  screen.setTextColor(15);
  screen.locate(12, 40);
  // Byte 0xDB is the full block, so the cell is solid before the space is written. Painting only a
  // glyph's set pixels would leave the block standing.
  screen.writeText("\xDB", false);
  EXPECT_TRUE(cellShows(12, 40, 0xDB, 15));
  screen.locate(12, 40);
  screen.writeText(" ", false);
  EXPECT_TRUE(cellShows(12, 40, ' ', 15));
  int count = 0;
  boundsOf(0, count);
  EXPECT_EQ(count, screenWidth * screenHeight);
}

TEST_F(ScreenTest, LineAdvanceMovesToColumnOneOfTheNextRowWithoutScrolling) {
  fillGridWithText();
  const auto before = snapshot();
  screen.setTextColor(15);
  screen.locate(10, 1);
  screen.writeText(std::string(72, '#'), true);
  EXPECT_EQ(screen.cursorRow(), 11);
  EXPECT_EQ(screen.cursorColumn(), 1);
  // With text on each row, a scroll would change pixels outside row 10; none may differ.
  EXPECT_EQ(changesOutside(before, 10, 1, 72), 0);
  EXPECT_TRUE(cellShows(10, 72, '#', 15));
}

TEST_F(ScreenTest, TheBottomRowNeverScrolls) {
  fillGridWithText();
  const auto before = snapshot();
  screen.locate(30, 1);
  screen.writeText(std::string(78, '='), false);
  EXPECT_EQ(screen.cursorRow(), 30);
  EXPECT_EQ(screen.cursorColumn(), 79);
  EXPECT_EQ(changesOutside(before, 30, 1, 78), 0);

  // Filling the last cell, or a line advance there, still leaves rows 1-29 alone.
  screen.writeText("++", false);
  // The last cell is filled and the cursor rests one past it, instead of wrapping to a new row.
  EXPECT_EQ(screen.cursorColumn(), 81);
  screen.locate(30, 1);
  screen.writeText("x", true);
  EXPECT_EQ(screen.cursorRow(), 30);
  EXPECT_EQ(screen.cursorColumn(), 1);
  // Still compared with the first snapshot, so this covers all three writes on the bottom row.
  EXPECT_EQ(changesOutside(before, 30, 1, 80), 0);
}

TEST_F(ScreenTest, TextBeyondColumnEightyIsClipped) {
  fillGridWithText();
  const auto before = snapshot();
  screen.setTextColor(15);
  screen.locate(5, 79);
  screen.writeText("wxyz", false);
  EXPECT_TRUE(cellShows(5, 79, 'w', 15));
  EXPECT_TRUE(cellShows(5, 80, 'x', 15));
  EXPECT_EQ(screen.cursorRow(), 5);
  // Four characters from column 79 would end at 83, but the two that do not fit leave the cursor
  // at 81. The next check shows they were dropped and not carried on to row 6.
  EXPECT_EQ(screen.cursorColumn(), 81);
  EXPECT_EQ(changesOutside(before, 5, 79, 80), 0);
}

TEST_F(ScreenTest, LocateKeepsTheCursorInTheGrid) {
  // Row and column asked for, then row and column expected. Each is limited on its own: -5 becomes
  // 1 and 200 becomes 80.
  const std::vector<std::vector<int>> cases{
      {1, 1, 1, 1}, {30, 80, 30, 80}, {0, 0, 1, 1}, {31, 81, 30, 80}, {-5, 200, 1, 80}};
  for (const auto& c : cases) {
    screen.locate(c[0], c[1]);
    EXPECT_EQ(screen.cursorRow(), c[2]) << c[0] << "," << c[1];
    EXPECT_EQ(screen.cursorColumn(), c[3]) << c[0] << "," << c[1];
  }
}

TEST_F(ScreenTest, ColourNumbersKeepTheirLowFourBits) {
  screen.setTextColor(17);
  EXPECT_EQ(screen.textColor(), 1);
  // -1 has all its bits set, so the low four give 15.
  screen.setTextColor(-1);
  EXPECT_EQ(screen.textColor(), 15);
  screen.fillRect(0, 0, 0, 0, 16 + 4);
  EXPECT_EQ(screen.pixel(0, 0), 4);
  EXPECT_EQ(packed(screen.paletteRgb(16 + 9)), 0x5555FFu);
}

TEST_F(ScreenTest, ClearBlanksPixelsAndGridAndHomesTheCursor) {
  fillGridWithText();
  screen.fillRect(0, 0, 100, 100, 3);
  screen.setTextColor(11);
  screen.clear();
  int count = 0;
  boundsOf(0, count);
  EXPECT_EQ(count, screenWidth * screenHeight);
  for (int row = 1; row <= gridRows; ++row) {
    for (int column = 1; column <= gridColumns; ++column) {
      const GridCell cell = screen.cell(row, column);
      ASSERT_EQ(cell.byte, ' ');
      // Blank cells record colour 0, not the current text colour 11, which itself outlasts the
      // clear.
      ASSERT_EQ(cell.colour, 0);
      ASSERT_FALSE(cell.paintedOver);
    }
  }
  EXPECT_EQ(screen.cursorRow(), 1);
  EXPECT_EQ(screen.cursorColumn(), 1);
  EXPECT_EQ(screen.textColor(), 11);
}

TEST_F(ScreenTest, DefaultPaletteRendersTheStandardColours) {
  for (int index = 0; index < 16; ++index) {
    EXPECT_EQ(packed(screen.paletteRgb(index)), defaultRgb[index]) << "index " << index;
    // Puts one pixel of each colour side by side on row 7, at x equal to its index.
    screen.fillRect(static_cast<float>(index), 7, static_cast<float>(index), 7, index);
  }
  const auto rgb = screen.renderRgb();
  ASSERT_EQ(rgb.size(), std::size_t{screenWidth * screenHeight * 3});
  for (int index = 0; index < 16; ++index) {
    // Three bytes a pixel, row after row: index 5 starts at (7 x 640 + 5) x 3 = 13455.
    const std::size_t at = (7 * screenWidth + index) * 3;
    EXPECT_EQ(std::uint32_t{rgb[at]} << 16 | std::uint32_t{rgb[at + 1]} << 8 | rgb[at + 2],
              defaultRgb[index])
        << "index " << index;
  }
}

TEST_F(ScreenTest, PaletteEntriesTakeSixBitComponentsRedGreenBlue) {
  screen.setPaletteEntry(0, 0);
  EXPECT_EQ(packed(screen.paletteRgb(0)), 0x000000u);

  // Red is the lowest byte and blue the highest, the reverse of packed(). Each component is scaled
  // by 255 / 63, so 63, 21 and 42 become 0xFF, 0x55 and 0xAA.
  screen.setPaletteEntry(3, 63 + 256 * 21 + 65536L * 42);
  EXPECT_EQ(packed(screen.paletteRgb(3)), 0xFF55AAu);
  // Components that do not scale to whole numbers: cutting the fraction off would give 129 and 250
  // for the last two.
  screen.setPaletteEntry(5, 1 + 256 * 32 + 65536L * 62);
  EXPECT_EQ(packed(screen.paletteRgb(5)), 0x0482FBu);  // 4, 130 (129.52), 251 (250.95)
  screen.fillRect(0, 0, 0, 0, 3);
  const auto rgb = screen.renderRgb();
  EXPECT_EQ(rgb[0], 0xFF);
  EXPECT_EQ(rgb[1], 0x55);
  EXPECT_EQ(rgb[2], 0xAA);

  // Indices outside the palette are ignored; the DAC keeps six bits of each component.
  screen.setPaletteEntry(16, 63);
  // Unlike colours passed to drawing, an index here is not cut to four bits; if it were, 16 would
  // turn entry 0 red.
  screen.setPaletteEntry(-1, 63);
  EXPECT_EQ(packed(screen.paletteRgb(0)), 0x000000u);
  // 64, 65 and 127 keep 0, 1 and 63, which scale to 0, 4 and 255. No component reaches 256, so
  // none spills into the next.
  screen.setPaletteEntry(1, 64 + 256 * 65 + 65536L * 127);
  EXPECT_EQ(packed(screen.paletteRgb(1)), 0x0004FFu);

  screen.resetPalette();
  for (int index = 0; index < 16; ++index) {
    EXPECT_EQ(packed(screen.paletteRgb(index)), defaultRgb[index]) << "index " << index;
  }
}

TEST_F(ScreenTest, EveryChangeAdvancesTheGeneration) {
  // Calls that alter no pixel count too, such as setting the text colour or moving the cursor, and
  // so does clearing a screen that is already blank.
  const std::vector<std::function<void(Screen&)>> changes{
      [](Screen& s) { s.clear(); },
      [](Screen& s) { s.resetPalette(); },
      [](Screen& s) { s.setTextColor(3); },
      [](Screen& s) { s.locate(4, 4); },
      [](Screen& s) { s.writeText("a", false); },
      [](Screen& s) { s.fillRect(1, 1, 2, 2, 5); },
      [](Screen& s) { s.outlineRect(1, 1, 9, 9, 5); },
      [](Screen& s) { s.setPaletteEntry(2, 7); },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const std::uint64_t before = screen.generation();
    changes[i](screen);
    // Only an increase is asked for, not a step of one, so a call may advance the counter more
    // than once.
    EXPECT_GT(screen.generation(), before) << "change " << i;
  }
}

}  // namespace
