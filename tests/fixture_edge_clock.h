// A clock for the timing of edges that moves only as the code under test reads and sleeps on
// it: each read costs `readNanoseconds`, each sleep wakes `wakeLate` after its deadline (the
// next of `lateWakes` if any are left), so every deadline and edge comes out exact.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "platform/port/edge_clock.h"
#include "platform/port/port.h"

class FixtureEdgeClock final : public EdgeClock {
 public:
  long long now() override {
    const long long read = time;
    time += readNanoseconds;
    return read;
  }
  long long cpuWaitNanoseconds() override { return reportsCpuWait ? cpuWait : -1; }
  bool sleepUntil(long long deadline) override {
    sleeps.push_back(deadline);
    if (interruptNextSleep) {
      interruptNextSleep = false;
      if (duringInterruptedSleep) duringInterruptedSleep();
      return false;
    }
    long long late = wakeLate;
    if (!lateWakes.empty()) {
      late = lateWakes.front();
      lateWakes.pop_front();
      if (lateWakesWaitForCpu) cpuWait += late;
    }
    if (deadline > time) time = deadline;
    time += late;
    return true;
  }

  long long time = 1'000'000'000;  // a zero far from the reads, as CLOCK_MONOTONIC's is
  long long readNanoseconds = 10;
  long long wakeLate = 5'000;
  std::deque<long long> lateWakes;
  bool interruptNextSleep = false;
  std::function<void()> duringInterruptedSleep;  // what the signal did, before the sleep ends
  std::vector<long long> sleeps;                 // the deadlines slept to
  // The thread's wait for a CPU: a late wake-up of lateWakes was that long waiting for it
  // (other programs took it) where lateWakesWaitForCpu, else the CPU was its own (a virtual
  // machine's host held it).
  bool lateWakesWaitForCpu = false;
  bool reportsCpuWait = true;
  long long cpuWait = 0;
};

// Keeps every write with its time on the fixture clock.
class TimedRecordingPort final : public Port {
 public:
  struct Write {
    long long nanoseconds;
    std::uint8_t value;
    bool operator==(const Write&) const = default;
  };

  explicit TimedRecordingPort(FixtureEdgeClock& clock) : clock_(clock) {}
  void write(std::uint8_t value) override { writes.push_back({clock_.time, value}); }
  void writeZeroFromSignal() noexcept override {}
  long long writeNanoseconds() const override { return 0; }

  std::vector<Write> writes;

 private:
  FixtureEdgeClock& clock_;
};
