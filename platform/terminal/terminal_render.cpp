#include "platform/terminal/terminal_render.h"

#include <algorithm>
#include <string_view>

#include "platform/terminal/cp852_to_utf8.h"

namespace {

// The standard 16 colours, 8 bits a component: what the terminal's colours stand for.
constexpr std::array<Rgb8, 16> standardColours{{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

// The PC numbers its colours blue-green-red, ANSI red-green-blue.
constexpr std::array<int, 8> ansiOfPc{0, 4, 2, 6, 1, 5, 3, 7};

const std::string_view spaceText = " ";
const std::string_view fullBlockText = "\u2588";

TerminalCell cellWithText(std::string_view text, int foreground, int background) {
  TerminalCell cell;
  text.copy(cell.text.data(), text.size());
  cell.length = static_cast<std::uint8_t>(text.size());
  cell.foreground = static_cast<std::uint8_t>(foreground);
  cell.background = static_cast<std::uint8_t>(background);
  return cell;
}

std::string_view textOf(const TerminalCell& cell) {
  return {cell.text.data(), cell.length};
}

// One colour over the whole cell, written so that the colour that does not show is 0: equal
// looks then compare equal and need no rewrite.
TerminalCell solidCell(int colour) {
  return colour == 0 ? cellWithText(spaceText, 0, 0) : cellWithText(fullBlockText, colour, 0);
}

// The most common colour in `counts`; the lowest colour number on a tie.
int mostCommon(const std::array<int, 16>& counts) {
  int best = 0;
  for (int colour = 1; colour < 16; ++colour) {
    if (counts[colour] > counts[best]) best = colour;
  }
  return best;
}

TerminalCell paintedCell(const Screen& screen, int row, int column) {
  const int left = (column - 1) * cellWidth;
  const int top = (row - 1) * cellHeight;
  std::array<int, cellWidth> columnColour{};
  for (int x = 0; x < cellWidth; ++x) {
    std::array<int, 16> counts{};
    for (int y = 0; y < cellHeight; ++y) ++counts[screen.pixel(left + x, top + y)];
    columnColour[x] = mostCommon(counts);
  }
  // Split after `eighths` columns: the left part one colour, the right part another.
  int bestEighths = 0, bestLeft = 0, bestRight = 0, bestScore = -1;
  for (int eighths = 0; eighths <= cellWidth; ++eighths) {
    std::array<int, 16> leftCounts{}, rightCounts{};
    for (int x = 0; x < cellWidth; ++x) ++(x < eighths ? leftCounts : rightCounts)[columnColour[x]];
    const int leftColour = mostCommon(leftCounts), rightColour = mostCommon(rightCounts);
    const int score = leftCounts[leftColour] + rightCounts[rightColour];
    if (score > bestScore) {
      bestScore = score;
      bestEighths = eighths;
      bestLeft = leftColour;
      bestRight = rightColour;
    }
  }
  if (bestEighths == 0) return solidCell(bestRight);
  if (bestEighths == cellWidth || bestLeft == bestRight) return solidCell(bestLeft);
  // U+258F is the left one eighth, U+2589 the left seven eighths: three bytes of UTF-8.
  const char block[3] = {'\xE2', '\x96', static_cast<char>(0x8F - (bestEighths - 1))};
  return cellWithText({block, 3}, bestLeft, bestRight);
}

// The standard colour nearest to what palette entry `index` shows now.
int shownColour(const Screen& screen, int index) {
  const Rgb8 wanted = screen.paletteRgb(index);
  int best = 0;
  long bestDistance = -1;
  for (int colour = 0; colour < 16; ++colour) {
    const long red = wanted.red - standardColours[colour].red;
    const long green = wanted.green - standardColours[colour].green;
    const long blue = wanted.blue - standardColours[colour].blue;
    const long distance = red * red + green * green + blue * blue;
    if (bestDistance < 0 || distance < bestDistance) {
      bestDistance = distance;
      best = colour;
    }
  }
  return best;
}

void appendNumber(int value, std::string& out) {
  out += std::to_string(value);
}

}  // namespace

TerminalCell terminalCellFor(const Screen& screen, int row, int column) {
  const GridCell grid = screen.cell(row, column);
  if (grid.paintedOver) return paintedCell(screen, row, column);
  const std::string_view text = cp852ToUtf8(grid.byte);
  return text == spaceText ? solidCell(0) : cellWithText(text, grid.colour, 0);
}

void TerminalRenderer::setOrigin(int row, int column) {
  if (row == originRow_ && column == originColumn_) return;
  originRow_ = row;
  originColumn_ = column;
  fullRedraw_ = true;
}

void TerminalRenderer::setRows(int rows) {
  if (rows == rows_) return;
  rows_ = rows;
  fullRedraw_ = true;
}

void TerminalRenderer::moveTo(int row, int column, std::string& out) {
  if (row == cursorRow_ && column == cursorColumn_) return;
  out += "\x1b[";
  appendNumber(originRow_ + row - 1, out);
  out += ';';
  appendNumber(originColumn_ + column - 1, out);
  out += 'H';
  cursorRow_ = row;
  cursorColumn_ = column;
}

void TerminalRenderer::setColours(const TerminalCell& cell, std::string& out) {
  // A space shows no foreground and a full block no background: those are left as they are.
  const std::string_view text = textOf(cell);
  const bool setForeground = text != spaceText && cell.foreground != foreground_;
  const bool setBackground = text != fullBlockText && cell.background != background_;
  if (!setForeground && !setBackground) return;
  out += "\x1b[";
  if (setForeground) {
    appendNumber((cell.foreground < 8 ? 30 : 90) + ansiOfPc[cell.foreground & 7], out);
    foreground_ = cell.foreground;
  }
  if (setForeground && setBackground) out += ';';
  if (setBackground) {
    appendNumber((cell.background < 8 ? 40 : 100) + ansiOfPc[cell.background & 7], out);
    background_ = cell.background;
  }
  out += 'm';
}

bool TerminalRenderer::render(const Screen& screen, std::string& out) {
  std::array<int, 16> colours{};
  for (int index = 0; index < 16; ++index) colours[index] = shownColour(screen, index);
  std::array<TerminalCell, gridRows * gridColumns> cells;
  for (int row = 1; row <= gridRows; ++row) {
    for (int column = 1; column <= gridColumns; ++column) {
      TerminalCell cell = terminalCellFor(screen, row, column);
      cell.foreground = static_cast<std::uint8_t>(colours[cell.foreground]);
      cell.background = static_cast<std::uint8_t>(colours[cell.background]);
      cells[(row - 1) * gridColumns + column - 1] = cell;
    }
  }
  // The grid rows to show, top to bottom: all of them, or on a short terminal those not blank.
  TerminalCell blank = solidCell(0);
  blank.foreground = blank.background = static_cast<std::uint8_t>(colours[0]);
  std::array<int, gridRows> shownRows{};
  int shownCount = 0;
  for (int row = 1; row <= gridRows; ++row) {
    const auto first = cells.begin() + (row - 1) * gridColumns;
    const bool isBlank = std::all_of(first, first + gridColumns,
                                     [&](const TerminalCell& cell) { return cell == blank; });
    if (rows_ >= gridRows || !isBlank) shownRows[shownCount++] = row;
  }
  rowsNeeded_ = shownCount;
  if (shownCount > rows_) return false;

  if (fullRedraw_) {
    // Black margins around the grid, where the terminal fills cleared cells with the colour.
    out += "\x1b[0;40m\x1b[2J";
    foreground_ = -1;
    background_ = 0;
    cursorRow_ = cursorColumn_ = 0;
    shown_.fill(TerminalCell{});
    fullRedraw_ = false;
  }
  bool wrote = false;
  for (int line = 1; line <= std::min(rows_, gridRows); ++line) {
    const int row = line <= shownCount ? shownRows[line - 1] : 0;
    for (int column = 1; column <= gridColumns; ++column) {
      const TerminalCell& cell = row > 0 ? cells[(row - 1) * gridColumns + column - 1] : blank;
      TerminalCell& shown = shown_[(line - 1) * gridColumns + column - 1];
      if (cell == shown) continue;
      moveTo(line, column, out);
      setColours(cell, out);
      out += textOf(cell);
      shown = cell;
      wrote = true;
      // After the last column the terminal may wait to wrap: the next write positions anew.
      if (column == gridColumns) {
        cursorRow_ = cursorColumn_ = 0;
      } else {
        ++cursorColumn_;
      }
    }
  }
  // Anything else written to the terminal lands on the grid's first cell, never scrolls it.
  if (wrote) moveTo(1, 1, out);
  return true;
}
