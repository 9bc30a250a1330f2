// Reading the in-memory screen back in tests: grid text, big characters and the duty bar,
// against pictures written out here rather than produced by the drawing code.
#pragma once

#include <array>
#include <map>
#include <string>
#include <utility>

#include "platform/screen.h"

namespace screen_reading {

// `length` bytes of the grid from (row, column).
inline std::string gridText(const Screen& screen, int row, int column, int length) {
  std::string text;
  for (int c = column; c < column + length; ++c)
    text += static_cast<char>(screen.cell(row, c).byte);
  return text;
}

inline std::string rowText(const Screen& screen, int row) {
  return gridText(screen, row, 1, gridColumns);
}

// A row of 80 cells holding `text` from `column`, blanks elsewhere.
inline std::string rowWith(int column, const std::string& text) {
  std::string row(gridColumns, ' ');
  row.replace(column - 1, text.size(), text);
  return row;
}

// Whether every cell of `length` from (row, column) has text colour `colour`.
inline bool gridColoured(const Screen& screen, int row, int column, int length, int colour) {
  for (int c = column; c < column + length; ++c)
    if (screen.cell(row, c).colour != colour) return false;
  return true;
}

// One big character: '#' a full block, '.' a space, ten rows of eight cells.
using BigPicture = std::array<std::string, 10>;

inline const std::map<char, BigPicture>& bigPictures() {
  static const std::map<char, BigPicture> pictures = {
      {' ',
       {"........", "........", "........", "........", "........", "........", "........",
        "........", "........", "........"}},
      {',',
       {"........", "........", "........", "........", "........", "........", "...##...",
        "...##...", "...#....", "........"}},
      {'0',
       {"........", "..####..", ".##..##.", ".##..##.", ".##..##.", ".##..##.", ".##..##.",
        "..####..", "........", "........"}},
      {'1',
       {"........", "...##...", "..###...", "...##...", "...##...", "...##...", "...##...",
        "...##...", "........", "........"}},
      {'2',
       {"........", "..####..", ".##..##.", ".....##.", "...###..", "..##....", ".##.....",
        ".######.", "........", "........"}},
      {'3',
       {"........", ".######.", ".....##.", "....##..", "...###..", ".....##.", ".#...##.",
        "..####..", "........", "........"}},
      {'4',
       {"........", "....##..", "...###..", "..#.##..", ".#..##..", ".######.", "....##..",
        "....##..", "........", "........"}},
      {'5',
       {"........", ".######.", ".##.....", ".#####..", ".....##.", ".....##.", ".#...##.",
        "..####..", "........", "........"}},
      {'6',
       {"........", "..####..", ".##.....", ".##.....", ".#####..", ".##..##.", ".##..##.",
        "..####..", "........", "........"}},
      {'7',
       {"........", ".######.", ".....##.", "....##..", "...##...", "..##....", ".##.....",
        ".##.....", "........", "........"}},
      {'8',
       {"........", "..####..", ".##..##.", ".##..##.", "..####..", ".##..##.", ".##..##.",
        "..####..", "........", "........"}},
      {'9',
       {"........", "..####..", ".##..##.", ".##..##.", "..#####.", ".....##.", "....##..",
        "..###...", "........", "........"}},
      {'H',
       {"........", ".##...##", ".##...##", ".##...##", ".#######", ".##...##", ".##...##",
        ".##...##", "........", "........"}},
      {'z',
       {"........", "........", "........", ".######.", "....##..", "...##...", "..##....",
        ".######.", "........", "........"}},
  };
  return pictures;
}

// The grid from (row, column) over `width` cells and ten rows, '#' for a full block, '.' for
// a space and '?' for anything else.
inline BigPicture blockPicture(const Screen& screen, int row, int column, int width) {
  BigPicture picture;
  for (int r = 0; r < 10; ++r) {
    for (int c = column; c < column + width; ++c) {
      const std::uint8_t byte = screen.cell(row + r, c).byte;
      picture[r] += byte == 0xDB ? '#' : byte == ' ' ? '.' : '?';
    }
  }
  return picture;
}

// The big characters shown from (row, column): each 8 x 10 area matched against the
// pictures above, '?' where none fits.
inline std::string readBigText(const Screen& screen, int length, int row = 10, int column = 1) {
  std::string text;
  for (int i = 0; i < length; ++i) {
    const BigPicture shown = blockPicture(screen, row, column + 8 * i, 8);
    char read = '?';
    for (const auto& [character, picture] : bigPictures())
      if (picture == shown) read = character;
    text += read;
  }
  return text;
}

// The first and last x painted red on the duty bar's rows, or {-1, -1}; {-2, -2} when the
// red is not one unbroken span, the same on every row 350-360.
inline std::pair<int, int> redSpan(const Screen& screen) {
  std::pair<int, int> span{-1, -1};
  for (int y = 350; y <= 360; ++y) {
    std::pair<int, int> rowSpan{-1, -1};
    for (int x = 0; x < screenWidth; ++x) {
      if (screen.pixel(x, y) != 4) continue;
      if (rowSpan.first < 0) rowSpan.first = x;
      if (rowSpan.second >= 0 && rowSpan.second != x - 1) return {-2, -2};
      rowSpan.second = x;
    }
    if (y > 350 && rowSpan != span) return {-2, -2};
    span = rowSpan;
  }
  return span;
}

}  // namespace screen_reading
