// Draws the 80 x 30 character grid on an ANSI terminal: each cell's code page 852 byte as
// UTF-8 in one of the 16 standard colours on its background, rewriting only the cells that
// differ from what the terminal already shows. On a terminal of fewer than 30 rows it shows
// the screen's rows that are not blank, in order, one under the other: every screen of the
// program leaves enough rows blank to fit 80 x 24. Cells a rectangle painted over (the duty bar)
// have no byte to show; they are drawn from their pixels as block elements.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/screen.h"

// What one terminal cell shows: UTF-8 text (one character) and PC colour numbers 0-15.
struct TerminalCell {
  std::array<char, 4> text{};
  std::uint8_t length = 0;  // 0 only for "unknown": matches no real cell
  std::uint8_t foreground = 0;
  std::uint8_t background = 0;

  bool operator==(const TerminalCell&) const = default;
};

// How grid cell (row, column) is shown, in the screen's pixel colours. A painted-over cell
// becomes one left-fractional block (U+2588-U+258F): each of its 8 pixel columns takes its
// most common colour, and the split into a left part (foreground) and a right part
// (background) that matches most of those columns wins. The duty bar's row through its red
// thus shows its length to the pixel; a row the bar's edge only grazes shows as blank.
TerminalCell terminalCellFor(const Screen& screen, int row, int column);

class TerminalRenderer {
 public:
  // Where grid cell (1, 1) sits on the terminal, 1-based; the change takes a full redraw.
  void setOrigin(int row, int column);
  // The terminal rows there are for the grid: fewer than 30 shows only the rows not blank.
  void setRows(int rows);
  // Forgets what the terminal shows, so the next render clears it and draws every cell.
  void invalidate() { fullRedraw_ = true; }
  // Appends to `out` what brings the terminal to `screen`: the changed cells only (nothing
  // when none changed), then the hidden cursor parked on the grid's first cell. Returns false,
  // appending nothing, when the rows to show do not fit; rowsNeeded() then says how many.
  bool render(const Screen& screen, std::string& out);
  int rowsNeeded() const { return rowsNeeded_; }

 private:
  void moveTo(int row, int column, std::string& out);
  void setColours(const TerminalCell& cell, std::string& out);

  std::array<TerminalCell, gridRows * gridColumns> shown_{};
  bool fullRedraw_ = true;
  int rows_ = gridRows;
  int rowsNeeded_ = 0;
  int originRow_ = 1;
  int originColumn_ = 1;
  // The terminal's cursor and colours as our output left them; 0 and -1 for unknown.
  int cursorRow_ = 0;
  int cursorColumn_ = 0;
  int foreground_ = -1;
  int background_ = -1;
};
