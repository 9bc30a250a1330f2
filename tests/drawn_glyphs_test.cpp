// Every byte the program draws, on every screen it shows, has a visible glyph in the font the
// build generated: a character the font lacks would show as a blank cell.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/program_flow.h"
#include "platform/cp852_font.h"
#include "platform/headless_front_end.h"
#include "platform/machine.h"
#include "tests/program_harness.h"
#include "tests/screen_reading.h"

namespace {

using program_harness::screensShown;
using program_harness::typing;

bool blank(const Glyph& glyph) {
  for (const auto row : glyph)
    if (row != 0) return false;
  return true;
}

// The bytes drawn on `screens` whose glyph is blank; each cell written with text counts,
// cells a rectangle painted over do not.
std::set<int> bytesWithoutGlyph(const std::vector<Screen>& screens, std::set<int>& drawn) {
  std::set<int> missing;
  for (const Screen& screen : screens) {
    for (int row = 1; row <= gridRows; ++row) {
      for (int column = 1; column <= gridColumns; ++column) {
        const GridCell cell = screen.cell(row, column);
        if (cell.paintedOver || cell.byte == ' ') continue;
        drawn.insert(cell.byte);
        if (blank(cp852Font[cell.byte])) missing.insert(cell.byte);
      }
    }
  }
  return missing;
}

TEST(DrawnGlyphs, EveryByteOnEveryScreenHasAVisibleGlyph) {
  // Every key command, every duty cycle and every digit of the frequency, the quit question,
  // a recalibration; then a run whose calibration measures nothing, to its fatal message.
  std::vector<std::string> keys = {"F1", "F2", "F3", "F4", "F5"};
  for (const char* digit : {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"})
    keys.push_back(digit);
  for (int i = 0; i < 20; ++i) keys.push_back(std::string{'\0', 77});  // Right
  for (int i = 0; i < 20; ++i) keys.push_back(std::string{'\0', 75});  // Left
  for (const int scan : {73, 81, 72, 80})
    keys.push_back(std::string{'\0', static_cast<char>(scan)});
  for (const char* key : {"\x1b", "x", "N", "\x1b", "I"}) keys.push_back(key);
  std::vector<ScriptStep> script;
  for (const std::string& key : keys) script.push_back({key});

  std::vector<Screen> screens = screensShown(script, 1.5);
  const std::vector<Screen> fatal = screensShown(typing({"x"}), 0.0);
  screens.insert(screens.end(), fatal.begin(), fatal.end());

  std::set<int> drawn;
  EXPECT_EQ(bytesWithoutGlyph(screens, drawn), std::set<int>{});
  // The runs reached what they set out to: the title's credit line with its ó, the big
  // digits, the quit question's é, and the fatal message with its question.
  for (const int byte : {0xA2, 0xDB, 0x82}) EXPECT_EQ(drawn.count(byte), 1u) << byte;
  bool asked = false;
  for (int row = 1; row <= gridRows; ++row)
    asked |= screen_reading::rowText(fatal.back(), row).starts_with("Hit any key");
  EXPECT_TRUE(asked);
}

}  // namespace
