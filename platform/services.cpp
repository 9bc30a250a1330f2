#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <limits>
#include <optional>

#include "platform/idle_pause.h"
#include "platform/platform.h"
#include "platform/port/edge_timer.h"
#include "platform/real_time.h"

namespace {

Machine machine{};
volatile std::sig_atomic_t pendingEndStatus = 0;
// Set once the process goes on after a stop (see noteProcessStopped).
volatile std::sig_atomic_t stoppedSinceEdge = 0;
volatile std::sig_atomic_t stoppedSincePoll = 0;
// Set by every SIGCONT, a stop or not.
volatile std::sig_atomic_t continuedSincePoll = 0;
MonotonicEdgeClock monotonicEdgeClock;
EdgeClock* edgeClock = &monotonicEdgeClock;

// When the phase that the last edge began ends, while a train runs; none once the train is
// broken, since the next edge starts afresh anyway. Read by the SIGCONT handler.
constexpr long long noPhaseHeld = std::numeric_limits<long long>::max();
std::atomic<long long> heldPhaseEnd{noPhaseHeld};
static_assert(std::atomic<long long>::is_always_lock_free, "read from a signal handler");
// A continue this long after the held phase should have ended shows time lost to a stop: well
// past any edge's own lateness, and far below any stop a person or a debugger makes.
constexpr long long lostTimeNanoseconds = 1'000'000;

// A signal cut a wait short: an end asked for is taken at once, and after a stop the train
// starts afresh, since the time away is not to be made up. Any other signal (a SIGCONT that
// followed no stop among them) leaves the wait to go on to its deadline.
bool onInterruptedWait() {
  if (pendingEndStatus != 0) endProgram(pendingEndStatus);
  const bool stopped = stoppedSinceEdge != 0;
  stoppedSinceEdge = 0;
  return stopped;
}

std::optional<EdgeTimer> edgeTimer;
std::uint64_t generationAtLastPoll = 0;

// A pulse train is the edges between two things the program does besides holding the port
// and polling emptily. Every screen service, every clock read, a poll that shows a changed
// screen or returns a key, and the end of the program break it, so the train that follows
// starts at its own first edge and never hurries to make up time spent elsewhere.
void breakPulseTrain() {
  if (edgeTimer) edgeTimer->restart();
  heldPhaseEnd.store(noPhaseHeld, std::memory_order_relaxed);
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
  stoppedSinceEdge = 0;
  stoppedSincePoll = 0;
  continuedSincePoll = 0;
  heldPhaseEnd.store(noPhaseHeld, std::memory_order_relaxed);
  edgeClock = installed.edgeClock ? installed.edgeClock : &monotonicEdgeClock;
  edgeTimer.emplace(*edgeClock, onInterruptedWait);
  leavePulseTiming();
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

void noteProcessStopped() noexcept {
  stoppedSinceEdge = 1;
  stoppedSincePoll = 1;
}

void noteProcessContinued() noexcept {
  continuedSincePoll = 1;
  // SIGSTOP cannot be caught, and SIGCONT comes from anyone at any time: only the clock tells
  // a stop, by the phase that runs having ended while the process was away.
  const long long phaseEnd = heldPhaseEnd.load(std::memory_order_relaxed);
  if (phaseEnd != noPhaseHeld && edgeClock->now() - phaseEnd > lostTimeNanoseconds)
    noteProcessStopped();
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
  // Continued, a front end may show everything afresh at the next poll (a terminal's whole
  // screen: tens of milliseconds). Where that outlasted the dark phase, the train after it
  // starts anew: catching up, a short dark phase would give back a millisecond a period.
  const bool continued = continuedSincePoll != 0 || stoppedSincePoll != 0;
  continuedSincePoll = 0;
  stoppedSincePoll = 0;
  machine.frontEnd->beforePoll(screen(), *machine.keys);
  if (continued && edgeClock->now() > edgeTimer->deadline()) breakPulseTrain();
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
  breakPulseTrain();
  // The calibration's spin, between two reads, is no runaway: it runs in the ordinary class.
  leavePulseTiming();
  machine.frontEnd->beforeClockRead(screen());
  return static_cast<float>(machine.clock->seconds());
}

void writeDataPort(std::uint8_t value) {
  // A pending end is taken here too, so even the longest calibration ends within one write.
  if (pendingEndStatus != 0) endProgram(pendingEndStatus);
  ++portWriteCount;
  machine.port->write(value);
}

void holdDataPort(std::uint8_t value, const PhaseLength& length) {
  if (pendingEndStatus != 0) endProgram(pendingEndStatus);
  ++portWriteCount;
  // Stopped and continued: the time away is not made up, the LED was dark or held meanwhile.
  if (stoppedSinceEdge) {
    stoppedSinceEdge = 0;
    breakPulseTrain();
  }
  if (machine.realTimePulses) enterPulseTiming();
  edgeTimer->setRealTime(currentTimingClass() == TimingClass::realTime);
  edgeTimer->edge(*machine.port, value, length);
  heldPhaseEnd.store(edgeTimer->deadline(), std::memory_order_relaxed);
}
