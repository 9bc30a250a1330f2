#include "platform/port/edge_timer.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// A phase further off than this (some thirty years: what a calibration of absurd length
// makes of a pass) ends there, so that no deadline overflows the clock's nanoseconds.
constexpr long double farthestNanoseconds = 1e18L;

long long nanosecondsFrom(long double offset) {
  return std::llround(std::min(offset, farthestNanoseconds));
}

}  // namespace

EdgeTimer::EdgeTimer(EdgeClock& clock, std::function<bool()> interrupted, long long shortestMargin,
                     long long fadeDivisor)
    : clock_(clock),
      interrupted_(std::move(interrupted)),
      shortestMargin_(shortestMargin),
      fadeDivisor_(fadeDivisor) {}

long long EdgeTimer::marginNanoseconds() const {
  return std::clamp(recentWake_ + marginSlackNanoseconds, shortestMargin_,
                    std::max(shortestMargin_, longestMarginNanoseconds));
}

// Sleeps to the margin before the deadline, then spins; returns the time it ended, the last
// read, so the edge is written right after it. Each wake-up's lateness feeds the margin: the
// latest recent one counts in full and fades by a marginFadeDivisor-th a wake-up, so one slow
// wake-up widens the margin at once and holds it there a long while.
long long EdgeTimer::waitUntil(long long deadline) {
  long long now = clock_.now();
  while (deadline - now > marginNanoseconds()) {
    const long long wakeAt = deadline - marginNanoseconds();
    const bool slept = clock_.sleepUntil(wakeAt);
    now = clock_.now();
    if (slept) {
      recentWake_ = std::max(now - wakeAt, recentWake_ - recentWake_ / fadeDivisor_);
      break;
    }
    if (interrupted_ && interrupted_()) {
      restartAsked_ = true;
      return now;
    }
  }
  while (now < deadline) now = clock_.now();
  return now;
}

void EdgeTimer::start(long long now) {
  running_ = true;
  anchor_ = now;
  onTime_ = 0;
}

void EdgeTimer::edge(Port& port, std::uint8_t value, long double nanoseconds) {
  // One clock read between the wait and the write: each read more would lengthen every flash
  // by its cost, as the flash is timed from here.
  long long now = 0;
  if (running_) {
    now = waitUntil(deadline_);
    const long long late = now - (anchor_ + nanosecondsFrom(onTime_));
    if (restartAsked_ || late > restartLateNanoseconds) running_ = false;
  } else if (holding_) {
    now = waitUntil(deadline_);
  } else {
    now = clock_.now();
  }
  restartAsked_ = false;
  holding_ = true;
  if (!running_) start(now);
  port.write(value);

  onTime_ += nanoseconds;
  const long long due = anchor_ + nanosecondsFrom(onTime_);
  // A flash (D0 drives the LED) lasts its full length from when it began; a dark phase at
  // least half of its own.
  const long double shortest = (value & 1) != 0 ? nanoseconds : nanoseconds / 2;
  deadline_ = std::max(due, now + nanosecondsFrom(shortest));
}
