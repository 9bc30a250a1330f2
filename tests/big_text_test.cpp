/*
 * Checks the big characters from the tables up to the drawn grid. The table tests compare strings
 * directly; the drawing tests print onto the grid and read the characters back from the screen.
 * Most first fill the grid with X, so that a cell left unwritten, or one written outside the area,
 * shows up.
 */
#include "screen/big_text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "tests/grid_fixture.h"
#include "tests/screen_reading.h"

namespace {

using screen_reading::blockPicture;
using screen_reading::gridColoured;
using screen_reading::readBigText;
using screen_reading::rowText;

class BigText : public GridTest {
 protected:
  void SetUp() override {
    GridTest::SetUp();
    buildBigTables();
  }
  void TearDown() override { buildBigTables(); }  // tests below change glyphs
};

TEST_F(BigText, NibblePatternsPutTheMostSignificantBitLeftmost) {
  // 1 and 8 are mirror images, so a reversed bit order fails on them; 0, 6 and 15 look the same
  // either way.
  const std::string block = "\xDB", space = " ";
  EXPECT_EQ(nibblePattern[0], "    ");
  EXPECT_EQ(nibblePattern[1], "   " + block);
  EXPECT_EQ(nibblePattern[6], space + block + block + space);
  EXPECT_EQ(nibblePattern[8], block + "   ");
  EXPECT_EQ(nibblePattern[10], block + space + block + space);
  EXPECT_EQ(nibblePattern[15], block + block + block + block);
}

TEST_F(BigText, GlyphsAreTwentyDigitsAndTwoSpacesAndOtherCodesBlank) {
  EXPECT_EQ(bigFont['5'], "007e607c0606463c0000  ");
  EXPECT_EQ(bigFont['H'], "006363637f6363630000  ");
  EXPECT_EQ(bigFont['z'], "0000007e0c18307e0000  ");
  EXPECT_EQ(bigFont[','], "00000000000018181000  ");
  for (int code = 0; code < 256; ++code) EXPECT_EQ(bigFont[code].size(), 22u) << code;
  EXPECT_EQ(bigFont['A'], std::string(22, ' '));
  EXPECT_EQ(bigFont[0xFF], std::string(22, ' '));
}

TEST_F(BigText, FrequencyTextFillsRowsTenToNineteenAndColumnsOneToSeventyTwo) {
  fillGridWithX();
  setTextColor(14);
  // Nine characters of 8 cells cover columns 1 to 72, so the last 8 columns of these rows must
  // keep their X.
  printBigText("  50,0 Hz", 10, 1);

  EXPECT_EQ(readBigText(screen, 9), "  50,0 Hz");
  // Row 2 of the big 5: a space, six full blocks and a space in columns 17-24 of row 11.
  EXPECT_EQ(blockPicture(screen, 11, 17, 8)[0], ".######.");
  for (int row = 10; row <= 19; ++row) {
    EXPECT_TRUE(gridColoured(screen, row, 1, 72, 14)) << row;
    EXPECT_EQ(rowText(screen, row).substr(72), std::string(8, 'X')) << row;
  }
  EXPECT_EQ(rowText(screen, 9), std::string(80, 'X'));
  EXPECT_EQ(rowText(screen, 20), std::string(80, 'X'));
  // Line advance after the last row.
  EXPECT_EQ(screen.cursorRow(), 20);
  EXPECT_EQ(screen.cursorColumn(), 1);
}

// Blanks are drawn as well: the second text puts a 5 where a space was, and the third puts spaces
// over the 5 and the 0 after it.
TEST_F(BigText, ANewTextOfTheSameLengthLeavesNoTraceOfTheOld) {
  printBigText("  50,0 Hz", 10, 1);
  printBigText(" 500,0 Hz", 10, 1);
  EXPECT_EQ(readBigText(screen, 9), " 500,0 Hz");
  printBigText("   2,0 Hz", 10, 1);
  EXPECT_EQ(readBigText(screen, 9), "   2,0 Hz");
}

TEST_F(BigText, PositionCountsBigCharactersFromOne) {
  fillGridWithX();
  // Big column 2 starts at grid column 8 * 2 - 7 = 9 and ends at 16, so columns 1-8 and 17-80 stay
  // X.
  printBigText("7", 3, 2);
  EXPECT_EQ(readBigText(screen, 1, 3, 9), "7");
  for (int row = 3; row <= 12; ++row) {
    EXPECT_EQ(rowText(screen, row).substr(0, 8), std::string(8, 'X')) << row;
    EXPECT_EQ(rowText(screen, row).substr(16), std::string(64, 'X')) << row;
  }
}

TEST_F(BigText, CodesWithoutAGlyphRenderBlank) {
  fillGridWithX();
  // The length is given because the text holds a zero byte, at which a plain C string would end.
  // 0xFF checks that a byte is taken as unsigned before it indexes the font.
  printBigText(std::string("A\x01\xFF\0", 4), 10, 1);
  EXPECT_EQ(readBigText(screen, 4), "    ");
}

// Only hexadecimal digits count; any other byte in a glyph string reads as 0, never as an
// index outside nibblePattern, and upper-case digits read like lower-case ones.
TEST_F(BigText, GlyphDigitsReadAsHexadecimalOfEitherCaseAndAnythingElseAsZero) {
  // The glyph of 5 in upper case, so it must read back as a 5.
  bigFont['A'] = "007E607C0606463C0000  ";
  // Bytes just outside the digit ranges: / and : around 0-9, @ and G around A-F, ` and g around
  // a-f. 0xFF and 0x80 are negative where char is signed.
  bigFont['B'] = "gG\xFF\x80 ~:/@`GGGGGGGGGGGG";
  fillGridWithX();
  printBigText("AB", 10, 1);
  EXPECT_EQ(readBigText(screen, 2), "5 ");
}

TEST_F(BigText, EmptyTextWritesTenEmptyRowsThatOnlyMoveTheCursor) {
  fillGridWithX();
  // The row strings stay empty, but each is still written with line advance: the last, on row 19,
  // leaves the cursor at row 20, column 1.
  printBigText("", 10, 1);
  for (int row = 1; row <= gridRows; ++row) EXPECT_EQ(rowText(screen, row), std::string(80, 'X'));
  EXPECT_EQ(screen.cursorRow(), 20);
  EXPECT_EQ(screen.cursorColumn(), 1);
}

}  // namespace
