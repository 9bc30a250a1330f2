#include "platform/cp852_font.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// Read straight from the installed Unifont, so the table is checked against its source and
// against a code page 852 mapping written out here by hand, not against the generator's iconv.
std::map<std::uint32_t, std::string> unifontDigits(const std::vector<std::uint32_t>& codePoints) {
  std::map<std::uint32_t, std::string> digits;
  std::ifstream hexFile("/usr/share/unifont/unifont.hex");
  EXPECT_TRUE(hexFile) << "GNU Unifont (Debian package unifont) is not installed";
  std::string line;
  while (std::getline(hexFile, line)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const auto codePoint =
        static_cast<std::uint32_t>(std::stoul(line.substr(0, colon), nullptr, 16));
    for (const std::uint32_t wanted : codePoints) {
      if (wanted == codePoint) digits[codePoint] = line.substr(colon + 1);
    }
  }
  return digits;
}

Glyph glyphFromDigits(const std::string& digits) {
  Glyph glyph{};
  for (std::size_t row = 0; row < glyph.size(); ++row) {
    glyph[row] = static_cast<std::uint8_t>(std::stoul(digits.substr(2 * row, 2), nullptr, 16));
  }
  return glyph;
}

bool isBlank(const Glyph& glyph) {
  for (const std::uint8_t row : glyph) {
    if (row != 0) return false;
  }
  return true;
}

struct ProgramCharacter {
  std::uint8_t byte;
  std::uint32_t codePoint;
};

// Every non-ASCII byte the program writes, with its character in code page 852.
const std::vector<ProgramCharacter> programCharacters{
    {0x82, 0x00E9},  // é
    {0x8B, 0x0151},  // ő
    {0x94, 0x00F6},  // ö
    {0xA0, 0x00E1},  // á
    {0xA1, 0x00ED},  // í
    {0xA2, 0x00F3},  // ó
    {0xBA, 0x2551},  // ║
    {0xBB, 0x2557},  // ╗
    {0xBC, 0x255D},  // ╝
    {0xC8, 0x255A},  // ╚
    {0xC9, 0x2554},  // ╔
    {0xCD, 0x2550},  // ═
    {0xDB, 0x2588},  // █
};

TEST(Cp852Font, ProgramCharactersAreUnifontGlyphsOfTheirCodePoints) {
  std::vector<ProgramCharacter> characters = programCharacters;
  for (int byte = 0x20; byte <= 0x7E; ++byte) {
    characters.push_back({static_cast<std::uint8_t>(byte), static_cast<std::uint32_t>(byte)});
  }
  std::vector<std::uint32_t> codePoints;
  for (const auto& character : characters) codePoints.push_back(character.codePoint);
  const auto digits = unifontDigits(codePoints);

  for (const auto& character : characters) {
    SCOPED_TRACE(testing::Message()
                 << "byte 0x" << std::hex << int{character.byte} << ", U+" << character.codePoint);
    const auto found = digits.find(character.codePoint);
    ASSERT_NE(found, digits.end());
    ASSERT_EQ(found->second.size(), 32u) << "not an 8 x 16 glyph";
    EXPECT_EQ(cp852Font[character.byte], glyphFromDigits(found->second));
  }
}

TEST(Cp852Font, DoubleLinePiecesJoinAcrossCells) {
  // ═ runs to both cell edges on the rows where ╔'s horizontal strokes leave the cell.
  const Glyph& corner = cp852Font[0xC9];
  const Glyph& horizontal = cp852Font[0xCD];
  const Glyph& vertical = cp852Font[0xBA];
  for (std::size_t row = 0; row < horizontal.size(); ++row) {
    if (horizontal[row] == 0xFF) {
      EXPECT_EQ(corner[row] & 0x01, 0x01) << "row " << row;
    }
  }
  // ║ continues ╔'s vertical strokes from the cell below it.
  EXPECT_EQ(vertical[0], corner[15]);
  EXPECT_EQ(vertical[15], corner[15]);
}

TEST(Cp852Font, ControlBytesAndSpaceAreBlank) {
  for (int byte = 0x00; byte < 0x20; ++byte) EXPECT_TRUE(isBlank(cp852Font[byte])) << byte;
  EXPECT_TRUE(isBlank(cp852Font[0x7F]));
  EXPECT_TRUE(isBlank(cp852Font[' ']));
}

}  // namespace
