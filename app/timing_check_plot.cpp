/*
 * Draws the check's figures on a Screen of its own and saves that as a PNG. savePlot stacks a
 * title, one panel for each rate and the remedy text; drawPanel sorts a train's edges into bins by
 * lateness and draws them as bars with the verdict below. Text rows and columns count from 1 and
 * pixels from 0, so the top pixel of row n + 1 is n * cellHeight.
 */
#include "app/timing_check_plot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <vector>

#include "platform/png_writer.h"
#include "platform/screen.h"

namespace {

// Bin 0: early; bin 1: under 1 us; then each bin twice as wide as the one before; the last
// holds everything from 8 ms on.
constexpr int binCount = 16;
// Each label is the lower bound of its bin in microseconds; the last four are rounded, as they
// start at 1024, 2048, 4096 and 8192 us.
constexpr std::array<std::string_view, binCount> binLabels = {
    "<0", "0",   "1",   "2",   "4",   "8",   "16",  "32",
    "64", "128", "256", "512", "1ms", "2ms", "4ms", "8ms"};
constexpr int binColumns = gridColumns / binCount;
// A heading, eight rows of bars, a row of labels and three of verdict. With tops at rows 2 and 15,
// the remedy starts at row 28.
constexpr int panelRows = 13;
constexpr int barRows = 8;

constexpr int background = 0;
constexpr int textColour = 15;
constexpr int axisColour = 8;
constexpr std::array<int, 2> barColours = {11, 14};

int binOf(double latenessNs) {
  if (latenessNs < 0) return 0;
  const double us = latenessNs / 1000;
  if (us < 1) return 1;
  // 3 us has a log2 of 1.58, rounded down to 1, and lands in bin 3, labelled "2"; 20 ms would give
  // 16 and is held to 15. Times under 1 us have returned already, so the logarithm is never
  // negative.
  return std::min(binCount - 1, 2 + static_cast<int>(std::floor(std::log2(us))));
}

// Lines of at most a grid's width, broken at spaces.
std::vector<std::string> wrapped(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    if (!line.empty() && line.size() + 1 + word.size() > static_cast<std::size_t>(gridColumns)) {
      lines.push_back(line);
      line.clear();
    }
    // A word wider than the grid is cut to its width, so no line runs over.
    line += (line.empty() ? "" : " ") + word.substr(0, gridColumns);
    at = end + 1;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

void write(Screen& screen, int row, int column, const std::string& text) {
  screen.setTextColor(textColour);
  screen.locate(row, column);
  screen.writeText(text.substr(0, static_cast<std::size_t>(gridColumns - column + 1)), false);
}

void drawPanel(Screen& screen, const RateCheck& rate, int top, int colour) {
  const TrainTiming& timing = rate.timing;
  std::array<std::size_t, binCount> counts{};
  for (const double late : timing.latenessNs) ++counts[static_cast<std::size_t>(binOf(late))];
  const std::size_t most = *std::max_element(counts.begin(), counts.end());
  write(screen, top, 1,
        displayedRate(timing.frequency) + " at 10 %: " + std::to_string(timing.latenessNs.size()) +
            " edges by how late (us), counts on a log scale up to " + std::to_string(most));

  const double barTop = top * cellHeight;
  const double barBottom = (top + barRows) * cellHeight;
  for (int bin = 0; bin < binCount; ++bin) {
    const double left = bin * binColumns * cellWidth + 4;
    const double right = left + binColumns * cellWidth - 8;
    // With 999 edges in the fullest bin, 9 edges still get a third of the height and a single one
    // a tenth. An empty train would divide zero by zero, hence the test.
    const double share = most == 0 ? 0
                                   : std::log10(1.0 + static_cast<double>(counts[bin])) /
                                         std::log10(1.0 + static_cast<double>(most));
    if (counts[bin] > 0)
      screen.fillRect(left, barBottom - share * (barBottom - barTop - 4), right, barBottom - 1,
                      colour);
    write(screen, top + barRows + 1, bin * binColumns + 1, std::string(binLabels[bin]));
  }
  screen.fillRect(0, barBottom, screenWidth - 1, barBottom, axisColour);
  int row = top + barRows + 2;
  // Verdict lines past the panel's last row are dropped, so they cannot run into the next panel.
  for (const std::string& line : wrapped(verdictLine(rate)))
    if (row < top + panelRows) write(screen, row++, 1, line);
}

}  // namespace

// The file stays open, as the caller owns it. Rates beyond the number of bar colours are not
// drawn.
bool savePlot(const TimingCheckFigures& figures, std::FILE* file, std::string& reason) {
  Screen screen;
  screen.fillRect(0, 0, screenWidth - 1, screenHeight - 1, background);
  write(screen, 1, 1, "lumitakt --check-timing: how late each edge came, on " + figures.portName);
  for (std::size_t i = 0; i < figures.rates.size() && i < barColours.size(); ++i)
    drawPanel(screen, figures.rates[i], 2 + static_cast<int>(i) * panelRows, barColours[i]);
  int row = 2 + 2 * panelRows;
  for (const std::string& line : wrapped(remedyLine(figures)))
    if (row <= gridRows) write(screen, row++, 1, line);
  return saveScreenPng(screen, file, reason);
}
