// The engine before the clock's deadlines, kept for the benchmark's side-by-side rows only: a
// copy of the per-write pacer the platform had, unchanged but for its namespace and the pace
// measuring at open, which the emulated port never used (its pace was a fixed 1 us).
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/port/port.h"

namespace before {

// The clock a pacer spins on: nanoseconds from any fixed zero. Tests stand in for it.
class PaceClock {
 public:
  virtual ~PaceClock() = default;
  virtual long long nanoseconds() = 0;
};

// CLOCK_MONOTONIC, read through the vDSO: tens of nanoseconds a read, no system call.
class MonotonicPaceClock final : public PaceClock {
 public:
  long long nanoseconds() override;
};

// The calibration assumes a loop pass costs later what it cost while measured. A write that
// spins out a fixed time from its own start loses whatever a preemption took before it; this
// one spins until a deadline that advances by the pace at every write of the train, so the
// time a preemption took is made up by the writes after it. A flash is never cut short to
// make up time lost before it: the lit writes (D0 at 1) keep the lateness the flash began
// with, each costing its full pace, and the dark writes after it make that up. Time lost
// inside a flash, while the LED stayed lit, its own later writes make up, which leaves the
// flash as long as set. Nor does a period come out shorter than half the model's, so no
// burst of quick flashes follows a stall. At 100 %, with one dark pass a period, the
// lateness a flash begins with is carried on.
class WritePacer {
 public:
  // Behind by more than this, the process was suspended or starved beyond anything the dark
  // parts should repay: the train starts afresh. Stalls of 20-100 ms, as a process sharing
  // its CPU with busy ones sees, stay well inside it; at duties up to 50 %, periods of half
  // the model repay 250 ms within a quarter of a second (above 50 % the flash is the shortest
  // period, and repaying takes longer). A stop is known from SIGCONT and starts the train
  // afresh whatever its length.
  static constexpr long long restartBehindNanoseconds = 250'000'000;

  // A write that comes this much later than its pace had it is a stall (a preemption, a
  // stop), not the port's cost: ten times the pace, which a port measured at open does not
  // take, and at least 10 us, about the shortest time a machine takes the CPU away for.
  static constexpr long long stallNanoseconds(long long pace) {
    return std::max(10'000LL, 10 * pace);
  }

  WritePacer() = default;
  WritePacer(PaceClock& clock, long long paceNanoseconds);

  // One write of the train: the register at once, then the wait for the train's deadline.
  void write(Port& port, std::uint8_t value);

  // Ends the train: the next write starts a new one and waits a full pace from its own start.
  void restart() { running_ = false; }

  // How far behind the train stands now because of stalls that its dark writes would have
  // made up, had more followed: 0 when it is on time, and nothing of a port that is slower
  // than its pace (that time is the port's own and is not made up).
  long long unrepaidStallNanoseconds();

  long long paceNanoseconds() const { return pace_; }

 private:
  void start(long long now);
  void beginPeriod(long long now);
  long long earliestDarkReturn() const;

  PaceClock* clock_ = nullptr;
  long long pace_ = 0;  // 0: unpaced, the port's own cost
  bool running_ = false;
  long long deadline_ = 0;          // when the latest write was due
  long long lastReturn_ = 0;        // when the latest write returned
  long long carried_ = 0;           // how late the lit writes run: they keep it, dark ones repay it
  long long stalled_ = 0;           // the part of the lateness that stalls account for
  long long darkStart_ = 0;         // when the current dark part began
  long long darkWrites_ = 0;        // of the current dark part so far; 0 while lit
  bool lit_ = false;                // the latest write lit the LED
  bool periodBegun_ = false;        // the train has had a flash
  long long periodStart_ = 0;       // when the current period's flash began
  long long periodWrites_ = 0;      // since then
  long long lastPeriodWrites_ = 0;  // of the last complete period; 0: none yet
  long long lastDarkWrites_ = 0;    // of its dark part
};

}  // namespace before
