#include "platform/port/edge_timer.h"

#include <algorithm>
#include <utility>

namespace {

// A train's time this far from its start (some thirty years) stays there, so that no
// deadline overflows the clock's nanoseconds.
constexpr long long farthestNanoseconds = 1'000'000'000'000'000'000LL;

// Adds `length` to `sum` exactly. The phases of one train share their denominator; should
// one come with another, the sum goes on from its nearest nanosecond, which that edge alone
// may be off by.
void addExactly(PhaseLength& sum, const PhaseLength& length) {
  if (sum.fractionDenominator != length.fractionDenominator) {
    sum = PhaseLength::ofNanoseconds(sum.roundedNanoseconds());
    sum.fractionDenominator = length.fractionDenominator;
  }
  sum.wholeNanoseconds =
      std::min(sum.wholeNanoseconds + length.wholeNanoseconds, farthestNanoseconds);
  sum.fractionNumerator += length.fractionNumerator;
  if (sum.fractionNumerator >= sum.fractionDenominator) {
    sum.fractionNumerator -= sum.fractionDenominator;
    ++sum.wholeNanoseconds;
  }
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

bool EdgeTimer::spinning(long long now) const {
  return realTime_ || now >= sleepOnlyUntil_;
}

// Each wake-up's lateness feeds the margin: the latest recent one counts in full and fades by
// a marginFadeDivisor-th a wake-up, so one slow wake-up widens the margin at once and holds it
// there a long while. It feeds the usual lateness too; one later than any margin is judged
// once its edge is written, so that reading how long the thread waited delays no edge.
void EdgeTimer::noteWakeUp(long long lateness, long long now, bool judged,
                           long long cpuWaitBefore) {
  recentWake_ = std::max(lateness, recentWake_ - recentWake_ / fadeDivisor_);
  usualLate_ += lateness > usualLate_ ? usualLateStepNanoseconds : -usualLateStepNanoseconds;
  usualLate_ = std::clamp(usualLate_, 0LL, longestMarginNanoseconds);
  recentlyTaken_ -= recentlyTaken_ / takenMemory;
  if (judged && lateness > longestMarginNanoseconds) {
    lateWakeUpToJudge_ = true;
    lateWakeUpAt_ = now;
    cpuWaitBeforeLateWakeUp_ = cpuWaitBefore;
  }
}

// Where the system does not say how long the thread waited, a late wake-up counts as one
// that waited.
void EdgeTimer::judgeLateWakeUp() {
  lateWakeUpToJudge_ = false;
  const long long cpuWait = clock_.cpuWaitNanoseconds();
  const bool waited = cpuWait < 0 || cpuWaitBeforeLateWakeUp_ < 0 ||
                      cpuWait - cpuWaitBeforeLateWakeUp_ > longestMarginNanoseconds;
  if (!waited) return;
  recentlyTaken_ += 1;
  if (recentlyTaken_ <= sleepOnlyTaken) return;
  const bool soonAgain = lateWakeUpAt_ - sleepOnlyUntil_ < sleepOnlyFor_;
  sleepOnlyFor_ = soonAgain ? std::min(2 * sleepOnlyFor_, longestSleepOnlyNanoseconds)
                            : shortestSleepOnlyNanoseconds;
  sleepOnlyUntil_ = lateWakeUpAt_ + sleepOnlyFor_;
  recentlyTaken_ = 0;
}

// Sleeps to the margin before the deadline, then spins; or, sleeping only, to the usual
// lateness before it. Returns the time it ended, the last read, so the edge is written right
// after it. How long the thread waited for a CPU is read only where a late wake-up would be
// judged: while it spins outside real time.
long long EdgeTimer::waitUntil(long long deadline) {
  long long now = clock_.now();
  const bool spin = spinning(now);
  const bool judged = spin && !realTime_;
  const long long margin = spin ? marginNanoseconds() : usualLate_;
  while (deadline - now > margin) {
    const long long wakeAt = deadline - margin;
    const long long cpuWaitBefore = judged ? clock_.cpuWaitNanoseconds() : 0;
    const bool slept = clock_.sleepUntil(wakeAt);
    now = clock_.now();
    if (slept) {
      noteWakeUp(now - wakeAt, now, judged, cpuWaitBefore);
      break;
    }
    if (interrupted_ && interrupted_()) {
      restartAsked_ = true;
      return now;
    }
  }
  if (spin) {
    while (now < deadline) now = clock_.now();
  }
  return now;
}

void EdgeTimer::start(long long now) {
  running_ = true;
  anchor_ = now;
  onTime_ = {};
}

void EdgeTimer::edge(Port& port, std::uint8_t value, const PhaseLength& length) {
  // One clock read between the wait and the write: each read more would lengthen every flash
  // by its cost, as the flash is timed from here.
  long long now = 0;
  if (running_) {
    now = waitUntil(deadline_);
    const long long late = now - (anchor_ + onTime_.roundedNanoseconds());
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
  // Not between a drop of no length and its rise: the read would lengthen the drop.
  if (lateWakeUpToJudge_ && !length.empty()) judgeLateWakeUp();

  addExactly(onTime_, length);
  const long long due = anchor_ + onTime_.roundedNanoseconds();
  // A flash (D0 drives the LED) lasts its full length from when it began, unless no dark
  // phase came before it to repay that; a dark phase lasts at least half of its own.
  const bool flash = (value & 1) != 0;
  const long long whole = length.roundedNanoseconds();
  const long long shortest = flash ? (afterEmptyDark_ ? 0 : whole) : whole / 2;
  afterEmptyDark_ = !flash && length.empty();
  deadline_ = std::max(due, now + shortest);
}
