// The big characters of the frequency display: 8 x 10 cells each, built from full blocks and
// spaces of the ordinary grid, with their built-in font.
#pragma once

#include <array>
#include <string>
#include <string_view>

// Four cells per hexadecimal digit, the most significant bit leftmost: "\xDB" or " " each.
extern std::array<std::string, 16> nibblePattern;

// For every character code a 22-byte glyph string: 20 hexadecimal digits, two per row
// (high nibble the left four cells), then two spaces. Codes without a glyph are blank.
extern std::array<std::string, 256> bigFont;

// Fills both tables; the program does this once at start-up, before any printBigText.
void buildBigTables();

// Draws text in big characters in the current text colour, its top on grid row `row`, its
// left edge at grid column 8 * cellColumn - 7. Every cell of the 10 x 8n area is written.
void printBigText(std::string_view text, int row, int cellColumn);
