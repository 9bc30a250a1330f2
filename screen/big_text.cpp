/*
 * Draws large characters out of ordinary grid cells in two table lookups. buildBigTables() fills a
 * font of hexadecimal digit strings and a table that turns each digit into four cells.
 * printBigText() joins the cells of all its characters into ten row strings and writes them one
 * under the other. With the tables unbuilt, the glyph strings are empty and indexing them would
 * run past their end.
 */
#include "screen/big_text.h"

#include <cstddef>

#include "platform/platform.h"

std::array<std::string, 16> nibblePattern;
std::array<std::string, 256> bigFont;

namespace {

constexpr int glyphRows = 10;
constexpr std::size_t glyphLength = 22;

struct GlyphDefinition {
  unsigned char code;
  const char* digits;
};

constexpr GlyphDefinition glyphDefinitions[] = {
    {' ', "00000000000000000000"}, {',', "00000000000018181000"}, {'-', "000000007e0000000000"},
    {'.', "00000000000000181810"}, {'0', "003c66666666663c0000"}, {'1', "00183818181818180000"},
    {'2', "003c66061c30607e0000"}, {'3', "007e060c1c06463c0000"}, {'4', "000c1c2c4c7e0c0c0000"},
    {'5', "007e607c0606463c0000"}, {'6', "003c60607c66663c0000"}, {'7', "007e060c183060600000"},
    {'8', "003c66663c66663c0000"}, {'9', "003c66663e060c380000"}, {'H', "006363637f6363630000"},
    {'z', "0000007e0c18307e0000"},
};

// Anything but a hexadecimal digit counts as 0, so no byte can index outside nibblePattern.
int hexValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return 0;
}

}  // namespace

void buildBigTables() {
  for (int value = 0; value < 16; ++value) {
    std::string cells;
    // Bits run from 3 down to 0, so 6 (0110) becomes space, block, block, space.
    for (int bit = 3; bit >= 0; --bit) cells += (value >> bit) & 1 ? '\xDB' : ' ';
    nibblePattern[value] = cells;
  }
  bigFont.fill(std::string(glyphLength, ' '));
  for (const GlyphDefinition& glyph : glyphDefinitions)
    bigFont[glyph.code] = std::string(glyph.digits) + "  ";
}

void printBigText(std::string_view text, int row, int cellColumn) {
  std::array<std::string, glyphRows> rows;
  for (const char byte : text) {
    const std::string& glyph = bigFont[static_cast<unsigned char>(byte)];
    for (int r = 0; r < glyphRows; ++r) {
      // Digits 2r and 2r + 1 make row r: for '5', row 1 is "7e", a space, six blocks and a space.
      rows[r] += nibblePattern[hexValue(glyph[2 * r])];
      rows[r] += nibblePattern[hexValue(glyph[2 * r + 1])];
    }
  }
  for (int r = 0; r < glyphRows; ++r) {
    // Writing with line advance moves the cursor, so each row is placed afresh.
    locate(row + r, 8 * cellColumn - 7);
    writeText(rows[r], true);
  }
}
