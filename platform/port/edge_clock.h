// The clock the pulse train's edges are timed on: CLOCK_MONOTONIC, read and slept on with
// absolute deadlines. Tests stand in for it with a clock of their own.
#pragma once

class EdgeClock {
 public:
  virtual ~EdgeClock() = default;
  // Nanoseconds from a fixed zero.
  virtual long long now() = 0;
  // Sleeps until `deadline` (same scale as now()); false when a signal woke it before then.
  virtual bool sleepUntil(long long deadline) = 0;
};

// CLOCK_MONOTONIC through the vDSO, clock_nanosleep with TIMER_ABSTIME. Made, it sets this
// thread's timer slack to 1 ns, so a wake-up is not put off to be merged with others.
class MonotonicEdgeClock final : public EdgeClock {
 public:
  MonotonicEdgeClock();
  long long now() override;
  bool sleepUntil(long long deadline) override;
};
