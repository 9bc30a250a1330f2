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
  // How long the calling thread has waited for a CPU while it could run, in nanoseconds
  // since some zero; -1 where the system does not say.
  virtual long long cpuWaitNanoseconds() { return -1; }
};

// CLOCK_MONOTONIC through the vDSO, clock_nanosleep with TIMER_ABSTIME. Made, it sets this
// thread's timer slack to 1 ns, so a wake-up is not put off to be merged with others. The
// wait for a CPU is the run queue's, from /proc/thread-self/schedstat of the thread that
// first asks.
class MonotonicEdgeClock final : public EdgeClock {
 public:
  MonotonicEdgeClock();
  ~MonotonicEdgeClock() override;
  MonotonicEdgeClock(const MonotonicEdgeClock&) = delete;
  MonotonicEdgeClock& operator=(const MonotonicEdgeClock&) = delete;
  long long now() override;
  bool sleepUntil(long long deadline) override;
  long long cpuWaitNanoseconds() override;

 private:
  int schedstat_ = -2;  // -2 not opened yet, -1 not there
};
