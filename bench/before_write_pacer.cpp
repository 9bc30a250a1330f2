#include "bench/before_write_pacer.h"

#include <algorithm>
#include <ctime>

namespace before {

long long MonotonicPaceClock::nanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

WritePacer::WritePacer(PaceClock& clock, long long paceNanoseconds)
    : clock_(&clock), pace_(paceNanoseconds) {}

void WritePacer::start(long long now) {
  running_ = true;
  deadline_ = now;
  lastReturn_ = now;
  carried_ = 0;
  stalled_ = 0;
  darkWrites_ = 0;
  lit_ = false;
  periodBegun_ = false;
  periodWrites_ = 0;
  lastPeriodWrites_ = 0;
  lastDarkWrites_ = 0;
}

void WritePacer::write(Port& port, std::uint8_t value) {
  if (pace_ <= 0) {
    port.write(value);
    return;
  }
  if (!running_) start(clock_->nanoseconds());
  port.write(value);
  deadline_ += pace_;
  long long now = clock_->nanoseconds();
  if (now - deadline_ > restartBehindNanoseconds) {
    start(now);
    return;
  }
  long long due = 0;
  const bool lit = (value & 1) != 0;  // D0 drives the LED
  if (lit) {
    // The lateness a flash starts with is kept through it, so the flash lasts its full
    // time, the first write its full pace even after a stall. Time lost inside the flash,
    // while the LED stayed lit, is made up by its later writes: that leaves the flash as
    // long as set, never shorter.
    if (!lit_) {
      beginPeriod(now);
      const bool afterStall = now - lastReturn_ > stallNanoseconds(pace_);
      carried_ = std::max(carried_, now - deadline_ + (afterStall ? pace_ : 0));
    }
    darkWrites_ = 0;
    due = deadline_ + carried_;
  } else {
    if (darkWrites_ == 0) darkStart_ = lastReturn_;
    ++darkWrites_;
    due = std::max(deadline_, earliestDarkReturn());
  }
  lit_ = lit;
  ++periodWrites_;
  while (now < due) now = clock_->nanoseconds();

  const long long behind = std::max(0LL, now - deadline_);
  if (!lit) carried_ = behind;
  const long long lost = now - lastReturn_ - pace_;
  if (lost > stallNanoseconds(pace_)) stalled_ += lost;
  stalled_ = std::min(stalled_, behind);
  lastReturn_ = now;
}

void WritePacer::beginPeriod(long long now) {
  // Dark writes before the train's first flash make no period.
  if (periodBegun_) {
    lastPeriodWrites_ = periodWrites_;
    lastDarkWrites_ = darkWrites_;
  }
  periodBegun_ = true;
  periodStart_ = now;
  periodWrites_ = 0;
}

// Catching up, the dark writes may go at once, but the period may not end before half the
// model's from its flash: its last dark writes then keep their full pace and end there. The
// model is the last period's writes (the pulse loops make each period the same); without one
// (a new train, the calibration), the dark part itself lasts at least half its time.
long long WritePacer::earliestDarkReturn() const {
  if (lastPeriodWrites_ == 0) return darkStart_ + darkWrites_ * pace_ / 2;
  return periodStart_ + lastPeriodWrites_ * pace_ / 2 - (lastDarkWrites_ - darkWrites_) * pace_;
}

long long WritePacer::unrepaidStallNanoseconds() {
  if (pace_ <= 0 || !running_) return 0;
  const long long now = clock_->nanoseconds();
  const long long sinceLastWrite = now - lastReturn_;
  const long long stalled =
      stalled_ + (sinceLastWrite > stallNanoseconds(pace_) ? sinceLastWrite : 0);
  return std::clamp(std::min(stalled, now - deadline_), 0LL, restartBehindNanoseconds);
}

}  // namespace before
