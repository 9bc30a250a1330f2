#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>

#include "platform/idle_pause.h"
#include "platform/platform.h"

namespace {

Machine machine{};
volatile std::sig_atomic_t pendingEndStatus = 0;
volatile std::sig_atomic_t continuedSinceWrite = 0;
MonotonicPaceClock monotonicPaceClock;
WritePacer pacer;
// Whether the program's clock counts the time the pacer spins on, so that a read can leave out
// a stall the pacer measured: a MonotonicClock does (CLOCK_MONOTONIC both, or in a test the
// same injected time); a scripted clock does not, and its reads are taken as they come.
bool clockOnPaceTime = false;
std::uint64_t generationAtLastPoll = 0;

// A pulse train is the port writes between two things the program does besides writing and
// polling emptily. Every screen service, every clock read, a poll that shows a changed
// screen or returns a key, and the end of the program break it, so the writes that follow
// never race to make up time the program spent elsewhere.
void breakPulseTrain() {
  pacer.restart();
}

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
  PaceClock& paceClock = installed.paceClock ? *installed.paceClock : monotonicPaceClock;
  pacer = WritePacer(paceClock, installed.port ? installed.port->paceNanoseconds() : 0);
  clockOnPaceTime = dynamic_cast<MonotonicClock*>(installed.clock) != nullptr;
  generationAtLastPoll = installed.screen ? installed.screen->generation() : 0;
}

const Machine& installedMachine() {
  return machine;
}

void requestProgramEnd(int status) noexcept {
  pendingEndStatus = status;
}

int requestedProgramEnd() noexcept {
  return pendingEndStatus;
}

void noteProcessContinued() noexcept {
  continuedSinceWrite = 1;
}

void endProgram(int status) {
  breakPulseTrain();
  machine.port->write(0);
  machine.frontEnd->programEnding(status);
  throw ProgramExit{status};
}

void clearScreen() {
  breakPulseTrain();
  screen().clear();
}

void enterGraphicsMode() {
  breakPulseTrain();
  screen().resetPalette();
  machine.frontEnd->enterGraphicsMode(screen());
}

void setTextColor(int colour) {
  breakPulseTrain();
  screen().setTextColor(colour);
}
void locate(int row, int column) {
  breakPulseTrain();
  screen().locate(row, column);
}
void writeText(std::string_view text, bool lineAdvance) {
  breakPulseTrain();
  screen().writeText(text, lineAdvance);
}

void fillRect(float x1, float y1, float x2, float y2, int colour) {
  breakPulseTrain();
  screen().fillRect(x1, y1, x2, y2, colour);
}

void outlineRect(float x1, float y1, float x2, float y2, int colour) {
  breakPulseTrain();
  screen().outlineRect(x1, y1, x2, y2, colour);
}

void setPaletteEntry(int index, long colour) {
  breakPulseTrain();
  screen().setPaletteEntry(index, colour);
}

void leaveGraphicsMode() {
  breakPulseTrain();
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
  // Showing a redrawn screen takes the front end far longer than a write.
  if (screen().generation() != generationAtLastPoll) {
    generationAtLastPoll = screen().generation();
    breakPulseTrain();
  }
  std::string key = machine.keys->pop();
  if (key.empty()) {
    machine.frontEnd->afterEmptyPoll(*machine.keys);
  } else {
    breakPulseTrain();
  }
  pauseIfIdle(!key.empty());
  return key;
}

float timeOfDay() {
  // After writes that ended behind by a stall, the time they were due: the stall is the
  // machine's, and a calibration that ended in one would otherwise hold it for the whole run.
  const long long stalled = clockOnPaceTime ? pacer.unrepaidStallNanoseconds() : 0;
  breakPulseTrain();
  machine.frontEnd->beforeClockRead(screen());
  return static_cast<float>(machine.clock->seconds() - static_cast<double>(stalled) * 1e-9);
}

void writeDataPort(std::uint8_t value) {
  // A pending end is taken here too, so even the longest flash train ends within one write.
  if (pendingEndStatus != 0) endProgram(pendingEndStatus);
  ++portWriteCount;
  // Stopped and continued: the time away is not made up, the LED was dark or held meanwhile.
  if (continuedSinceWrite) {
    continuedSinceWrite = 0;
    breakPulseTrain();
  }
  pacer.write(*machine.port, value);
}
