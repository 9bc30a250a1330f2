// Double-line frames and centred lines on the 80 x 30 character grid, drawn in the current
// text colour and always without line advance, so they are safe on the last row.
#pragma once

#include <string_view>

// Frames the cells from (row, column) over width x height cells (both whole numbers, at
// least 2) and blanks every cell inside.
void drawBox(int row, int column, float width, float height);

// Writes text (at most 80 bytes) centred on the 80 columns; odd lengths sit half a cell right.
void printCentered(int row, std::string_view text);
