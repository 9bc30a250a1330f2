// The in-memory 640 x 480, 16-colour screen with its 80 x 30 character grid.
// Drawing only changes memory; front ends show it through the palette.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

constexpr int screenWidth = 640;
constexpr int screenHeight = 480;
constexpr int gridRows = 30;
constexpr int gridColumns = 80;
constexpr int cellWidth = 8;
constexpr int cellHeight = 16;

struct Rgb8 {
  std::uint8_t red, green, blue;
};

// What the character grid holds at one cell: the byte text last wrote there and its colour,
// and whether a rectangle has painted over the cell since (text-only front ends need both).
struct GridCell {
  std::uint8_t byte = ' ';
  std::uint8_t colour = 0;
  bool paintedOver = false;
};

class Screen {
 public:
  Screen();

  void clear();  // colour 0 everywhere, cursor at row 1, column 1
  void resetPalette();
  void setTextColor(int colour);
  void locate(int row, int column);
  void writeText(std::string_view text, bool lineAdvance);
  void fillRect(float x1, float y1, float x2, float y2, int colour);
  void outlineRect(float x1, float y1, float x2, float y2, int colour);
  // colour = red + 256 * green + 65536 * blue, each component 0-63.
  void setPaletteEntry(int index, long colour);

  int textColor() const { return textColour_; }
  int cursorRow() const { return cursorRow_; }
  int cursorColumn() const { return cursorColumn_; }
  std::uint8_t pixel(int x, int y) const { return pixels_[y * screenWidth + x]; }
  const std::array<std::uint8_t, screenWidth * screenHeight>& pixels() const { return pixels_; }
  GridCell cell(int row, int column) const { return grid_[(row - 1) * gridColumns + column - 1]; }
  Rgb8 paletteRgb(int index) const;
  // 640 * 480 * 3 bytes, row by row, through the palette.
  std::vector<std::uint8_t> renderRgb() const;
  // Changes on every operation that can change what is shown; front ends present on a change.
  std::uint64_t generation() const { return generation_; }

 private:
  void paintCell(int row, int column, std::uint8_t byte);
  // Pixel bounds already rounded and ordered, possibly off-screen; clipped here.
  void paintBox(double left, double top, double right, double bottom, std::uint8_t colour);

  std::array<std::uint8_t, screenWidth * screenHeight> pixels_{};
  std::array<GridCell, gridRows * gridColumns> grid_{};
  std::array<std::array<std::uint8_t, 3>, 16> palette_{};  // 6-bit components
  int textColour_ = 7;
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  std::uint64_t generation_ = 0;
};
