#include "platform/screen.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/cp852_font.h"

namespace {

// The standard 16-colour palette as 6-bit DAC values (the 8-bit colours divided by 4).
constexpr std::array<std::array<std::uint8_t, 3>, 16> defaultPalette{{
    {0, 0, 0},
    {0, 0, 42},
    {0, 42, 0},
    {0, 42, 42},
    {42, 0, 0},
    {42, 0, 42},
    {42, 21, 0},
    {42, 42, 42},
    {21, 21, 21},
    {21, 21, 63},
    {21, 63, 21},
    {21, 63, 63},
    {63, 21, 21},
    {63, 21, 63},
    {63, 63, 21},
    {63, 63, 63},
}};

// Like the display's four bit planes, only the low four bits of a colour number count.
std::uint8_t colourIndex(int colour) {
  return static_cast<std::uint8_t>(colour & 15);
}

// 63 -> 255, 42 -> 170, 21 -> 85: the 6-bit range stretched onto 8 bits, rounded.
std::uint8_t eightBit(std::uint8_t sixBit) {
  return static_cast<std::uint8_t>((sixBit * 255 + 31) / 63);
}

struct Corners {
  double left, top, right, bottom;
};

// Each coordinate to the nearest pixel, ties to even (the default rounding mode), kept in
// floating point so that far off-screen or infinite corners clip instead of overflowing an
// integer; the corners come back ordered. A NaN names no pixel, so nothing is drawn.
std::optional<Corners> pixelCorners(float x1, float y1, float x2, float y2) {
  if (std::isnan(x1) || std::isnan(y1) || std::isnan(x2) || std::isnan(y2)) return std::nullopt;
  const double a = std::nearbyint(double{x1}), b = std::nearbyint(double{x2});
  const double c = std::nearbyint(double{y1}), d = std::nearbyint(double{y2});
  return Corners{std::min(a, b), std::min(c, d), std::max(a, b), std::max(c, d)};
}

}  // namespace

Screen::Screen() : palette_(defaultPalette) {}

void Screen::clear() {
  pixels_.fill(0);
  grid_.fill(GridCell{});
  cursorRow_ = 1;
  cursorColumn_ = 1;
  ++generation_;
}

void Screen::resetPalette() {
  palette_ = defaultPalette;
  ++generation_;
}

void Screen::setTextColor(int colour) {
  textColour_ = colourIndex(colour);
  ++generation_;
}

void Screen::locate(int row, int column) {
  cursorRow_ = std::clamp(row, 1, gridRows);
  cursorColumn_ = std::clamp(column, 1, gridColumns);
  ++generation_;
}

void Screen::writeText(std::string_view text, bool lineAdvance) {
  for (const char byte : text) {
    // Past column 80 nothing is drawn and the cursor waits just beyond the last cell.
    if (cursorColumn_ > gridColumns) break;
    paintCell(cursorRow_, cursorColumn_, static_cast<std::uint8_t>(byte));
    ++cursorColumn_;
  }
  if (lineAdvance) {
    // The screen never scrolls: a line advance on the last row stays on it.
    cursorRow_ = std::min(cursorRow_ + 1, gridRows);
    cursorColumn_ = 1;
  }
  ++generation_;
}

void Screen::paintCell(int row, int column, std::uint8_t byte) {
  const Glyph& glyph = cp852Font[byte];
  const int left = (column - 1) * cellWidth;
  const int top = (row - 1) * cellHeight;
  const auto colour = static_cast<std::uint8_t>(textColour_);
  for (int y = 0; y < cellHeight; ++y) {
    std::uint8_t* line = &pixels_[(top + y) * screenWidth + left];
    for (int x = 0; x < cellWidth; ++x) {
      line[x] = (glyph[y] & (0x80 >> x)) != 0 ? colour : 0;
    }
  }
  grid_[(row - 1) * gridColumns + column - 1] = GridCell{byte, colour, false};
}

void Screen::fillRect(float x1, float y1, float x2, float y2, int colour) {
  if (const auto box = pixelCorners(x1, y1, x2, y2)) {
    paintBox(box->left, box->top, box->right, box->bottom, colourIndex(colour));
  }
  ++generation_;
}

void Screen::outlineRect(float x1, float y1, float x2, float y2, int colour) {
  if (const auto box = pixelCorners(x1, y1, x2, y2)) {
    const std::uint8_t index = colourIndex(colour);
    paintBox(box->left, box->top, box->right, box->top, index);
    paintBox(box->left, box->bottom, box->right, box->bottom, index);
    paintBox(box->left, box->top, box->left, box->bottom, index);
    paintBox(box->right, box->top, box->right, box->bottom, index);
  }
  ++generation_;
}

void Screen::paintBox(double left, double top, double right, double bottom, std::uint8_t colour) {
  const bool onScreen =
      right >= 0 && left <= screenWidth - 1 && bottom >= 0 && top <= screenHeight - 1;
  if (!onScreen) return;
  const int x0 = static_cast<int>(std::fmax(left, 0));
  const int x1 = static_cast<int>(std::fmin(right, screenWidth - 1));
  const int y0 = static_cast<int>(std::fmax(top, 0));
  const int y1 = static_cast<int>(std::fmin(bottom, screenHeight - 1));
  for (int y = y0; y <= y1; ++y) {
    std::fill(&pixels_[y * screenWidth + x0], &pixels_[y * screenWidth + x1] + 1, colour);
  }
  for (int row = y0 / cellHeight; row <= y1 / cellHeight; ++row) {
    for (int column = x0 / cellWidth; column <= x1 / cellWidth; ++column) {
      grid_[row * gridColumns + column].paintedOver = true;
    }
  }
}

void Screen::setPaletteEntry(int index, long colour) {
  if (index >= 0 && index < 16) {
    // The DAC keeps six bits of each component.
    palette_[index] = {static_cast<std::uint8_t>(colour & 63),
                       static_cast<std::uint8_t>((colour >> 8) & 63),
                       static_cast<std::uint8_t>((colour >> 16) & 63)};
  }
  ++generation_;
}

Rgb8 Screen::paletteRgb(int index) const {
  const auto& entry = palette_[colourIndex(index)];
  return {eightBit(entry[0]), eightBit(entry[1]), eightBit(entry[2])};
}

std::vector<std::uint8_t> Screen::renderRgb() const {
  std::array<Rgb8, 16> colours{};
  for (int index = 0; index < 16; ++index) colours[index] = paletteRgb(index);
  std::vector<std::uint8_t> rgb(pixels_.size() * 3);
  auto out = rgb.begin();
  for (const std::uint8_t pixel : pixels_) {
    const Rgb8 colour = colours[pixel];
    *out++ = colour.red;
    *out++ = colour.green;
    *out++ = colour.blue;
  }
  return rgb;
}
