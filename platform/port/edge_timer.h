// The timing of a pulse train's edges. Each phase ends at an absolute deadline chained from
// the previous one, never from when the program woke, so lateness never piles up and the
// period is what the phases' lengths say. The wait before an edge sleeps until a margin
// before its deadline and spins the rest: the edge is as exact as the machine's wake-up
// allows, and the CPU is free between edges. In the ordinary class, while other programs
// take the CPU, it only sleeps: there a spin spends the share of the CPU that lets a wake-up
// take it from them, and then comes late itself.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/port/edge_clock.h"
#include "platform/port/phase_length.h"
#include "platform/port/port.h"

class EdgeTimer {
 public:
  // An edge later than this behind the train's time (a stall the user sees; at 500 Hz the
  // train would need 100 periods of twice the rate to make it up) starts a new train at it.
  static constexpr long long restartLateNanoseconds = 100'000'000;
  // The margin is the latest recent wake-up plus this, within these bounds: at the longest,
  // two spins a period hold a CPU 2 % of the time at 50 Hz and 20 % at 500 Hz.
  static constexpr long long marginSlackNanoseconds = 10'000;
  static constexpr long long shortestMarginNanoseconds = 20'000;
  static constexpr long long longestMarginNanoseconds = 200'000;
  // At each wake-up the lateness the margin holds fades by 1/marginFadeDivisor of itself:
  // slowly, since a late wake-up recurs (a virtual machine's, up to ~180 us even in FIFO,
  // every few hundred); a quiet machine still narrows it within some ten thousand.
  static constexpr long long marginFadeDivisor = 4096;
  // A wake-up later than the longest margin, with as long spent waiting for the CPU, means
  // other programs took it: no spin could have covered that. (A virtual machine's late
  // wake-up, its virtual CPU held by the host, is no wait on our run queue.) Outside real
  // time the waits only sleep once such wake-ups recur (more than sleepOnlyTaken of about the
  // last takenMemory, each fading by 1/takenMemory a wake-up; one now and then, as on a desktop
  // that does a little besides, leaves the spin alone). Sleeping, the waits cannot see whether
  // the CPU is still taken, so they sleep for a while: shortestSleepOnly at first, twice as
  // long each time the CPU is found taken again within that long of spinning anew, up to
  // longestSleepOnly.
  static constexpr int takenMemory = 256;
  static constexpr int sleepOnlyTaken = 2;
  static constexpr long long shortestSleepOnlyNanoseconds = 2'000'000'000;
  static constexpr long long longestSleepOnlyNanoseconds = 64'000'000'000;
  // Sleeping only, a wait aims its sleep this much of the usual wake-up's lateness early, so
  // that its edges fall about their deadlines rather than a wake-up after each: the usual
  // lateness is tracked as a running median, moved this far at each wake-up.
  static constexpr long long usualLateStepNanoseconds = 250;

  // `interrupted` is called when a signal cuts a sleep short; it may end the program (by
  // throwing), and returns whether the train must start afresh (the process was stopped).
  // `shortestMargin` and `fadeDivisor` other than the defaults are for the benchmark's
  // side-by-side rows of other margins.
  EdgeTimer(EdgeClock& clock, std::function<bool()> interrupted,
            long long shortestMargin = shortestMarginNanoseconds,
            long long fadeDivisor = marginFadeDivisor);

  // Waits out the phase that runs, then writes `value` once and holds it for `length`.
  // A rise (D0 at 1) that comes late keeps its flash's full length; the dark phase after it
  // makes the lateness up, but lasts at least half its own length, so no period comes out
  // shorter than half the set one. After an empty dark phase (full duty: the drop is one
  // write) nothing could repay a longer flash, so that flash ends on the train's time.
  void edge(Port& port, std::uint8_t value, const PhaseLength& length);

  // Whether the pulse train runs in a real-time class, where a spin takes nothing from
  // anyone that would otherwise let the next wake-up come on time.
  void setRealTime(bool realTime) { realTime_ = realTime; }
  // Whether a wait at `now` spins to its deadline (else it only sleeps).
  bool spinning(long long now) const;

  // The next edge starts a new train: after a redraw, a key, a clock read. The phase that
  // runs still lasts its time (a key answered right after a flash leaves the LED dark as
  // long as set, not a moment before the next flash); the new train starts where it ends,
  // or at once where that has passed.
  void restart() { running_ = false; }

  long long marginNanoseconds() const;
  // When the phase that runs ends; meaningful while a train runs.
  long long deadline() const { return deadline_; }

 private:
  long long waitUntil(long long deadline);
  void noteWakeUp(long long lateness, long long now, bool judged, long long cpuWaitBefore);
  void judgeLateWakeUp();
  void start(long long now);

  EdgeClock& clock_;
  std::function<bool()> interrupted_;
  long long shortestMargin_;
  long long fadeDivisor_;
  bool running_ = false;
  bool holding_ = false;  // a phase was begun: it runs until deadline_, train or not
  bool restartAsked_ = false;
  long long anchor_ = 0;    // the train's first edge
  PhaseLength onTime_;      // from the anchor to where the train's time has the phase end
  long long deadline_ = 0;  // when the phase that runs ends: its time, or later for a whole flash
  bool afterEmptyDark_ = false;
  long long recentWake_ = longestMarginNanoseconds;  // the latest recent wake-up, decaying
  long long usualLate_ = 0;                          // a running median of the wake-ups
  bool realTime_ = false;
  double recentlyTaken_ = 0;  // the wake-ups the CPU was taken from, fading
  bool lateWakeUpToJudge_ = false;
  long long lateWakeUpAt_ = 0;
  long long cpuWaitBeforeLateWakeUp_ = 0;
  long long sleepOnlyUntil_ = 0;
  long long sleepOnlyFor_ = 0;
};
