#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>

#include "platform/idle_pause.h"
#include "platform/platform.h"

namespace {

Machine machine{};
volatile std::sig_atomic_t pendingEndStatus = 0;

Screen& screen() {
  return *machine.screen;
}

void waitBriefly() {
  const timespec tenMilliseconds{0, 10'000'000};
  nanosleep(&tenMilliseconds, nullptr);
}

}  // namespace

void installMachine(const Machine& installed) {
  machine = installed;
  pendingEndStatus = 0;
}

const Machine& installedMachine() {
  return machine;
}

void requestProgramEnd(int status) noexcept {
  pendingEndStatus = status;
}

void endProgram(int status) {
  machine.port->write(0);
  machine.frontEnd->programEnding(status);
  throw ProgramExit{status};
}

void clearScreen() {
  screen().clear();
}

void enterGraphicsMode() {
  screen().resetPalette();
  machine.frontEnd->enterGraphicsMode(screen());
}

void setTextColor(int colour) {
  screen().setTextColor(colour);
}
void locate(int row, int column) {
  screen().locate(row, column);
}
void writeText(std::string_view text, bool lineAdvance) {
  screen().writeText(text, lineAdvance);
}

void fillRect(float x1, float y1, float x2, float y2, int colour) {
  screen().fillRect(x1, y1, x2, y2, colour);
}

void outlineRect(float x1, float y1, float x2, float y2, int colour) {
  screen().outlineRect(x1, y1, x2, y2, colour);
}

void setPaletteEntry(int index, long colour) {
  screen().setPaletteEntry(index, colour);
}

void leaveGraphicsMode() {
  machine.frontEnd->leaveGraphicsMode();
  screen().clear();
}

void stopWithError(std::string_view message) {
  // A line of its own: the cursor's row if nothing stands left of the cursor, else the next.
  const auto lineBelowCursor = [] {
    const int row = screen().cursorColumn() == 1 ? screen().cursorRow() : screen().cursorRow() + 1;
    return std::clamp(row, 1, gridRows);
  };
  locate(lineBelowCursor(), 1);
  writeText(message.substr(0, gridColumns), false);
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  if (machine.frontEnd->interactive()) {
    locate(lineBelowCursor(), 1);
    writeText("Hit any key to return to system", false);
    while (pollKey().empty()) waitBriefly();
  }
  machine.port->write(0);
  leaveGraphicsMode();
  endProgram(1);
}

std::string pollKey() {
  if (pendingEndStatus != 0) endProgram(pendingEndStatus);
  machine.frontEnd->beforePoll(screen(), *machine.keys);
  std::string key = machine.keys->pop();
  if (key.empty()) machine.frontEnd->afterEmptyPoll(*machine.keys);
  pauseIfIdle(!key.empty());
  return key;
}

float timeOfDay() {
  machine.frontEnd->beforeClockRead(screen());
  return static_cast<float>(machine.clock->seconds());
}

void writeDataPort(std::uint8_t value) {
  ++portWriteCount;
  machine.port->write(value);
}
