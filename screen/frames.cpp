/*
 * Draws double-line boxes and centred text by placing the cursor and writing whole strings. A box
 * goes out top rule first, then its blank rows with both sides, then the bottom rule.
 */
#include "screen/frames.h"

#include <cmath>
#include <string>

#include "platform/platform.h"

namespace {

constexpr char topLeft = '\xC9';
constexpr char horizontal = '\xCD';
constexpr char topRight = '\xBB';
constexpr char vertical = '\xBA';
constexpr char bottomLeft = '\xC8';
constexpr char bottomRight = '\xBC';

}  // namespace

void drawBox(int row, int column, float width, float height) {
  // The sizes are singles; the inner width rounds to nearest, ties to even.
  const auto inner =
      static_cast<std::string::size_type>(std::nearbyint(static_cast<long double>(width) - 2));
  const std::string rule(inner, horizontal);

  locate(row, column);
  writeText(topLeft + rule + topRight, false);
  const std::string blankRow = vertical + std::string(inner, ' ') + vertical;
  // A height of 5 gives i = 1 to 3, and the bottom rule lands on row + 4.
  for (int i = 1; i <= static_cast<long double>(height) - 2; ++i) {
    locate(row + i, column);
    writeText(blankRow, false);
  }
  locate(static_cast<int>(std::nearbyint(row + static_cast<long double>(height) - 1)), column);
  writeText(bottomLeft + rule + bottomRight, false);
}

void printCentered(int row, std::string_view text) {
  // 80 bytes start at column 1; 9 bytes start at 41 - 4 = 37 and end at 45.
  const int column = 41 - static_cast<int>(text.size() / 2);
  locate(row, column);
  writeText(text, false);
}
