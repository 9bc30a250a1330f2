// Clocks behind timeOfDay: seconds as a double, converted to a single by the caller.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

class Clock {
 public:
  virtual ~Clock() = default;
  virtual double seconds() = 0;
};

// Nanoseconds on CLOCK_MONOTONIC: never wraps, never steps with the wall clock.
long long systemMonotonicNanoseconds();

// Monotonic seconds from a zero that follows the reads, so the value stays small and a single
// keeps it to a microsecond however long the program runs. The rule: a read that comes more
// than `restartPauseNanoseconds` after the previous read moves the zero to itself (it reads 0),
// unless the previous read moved it too. A calibration's two reads lie 0.3-2 s apart, so no
// calibration straddles a move, and a calibration held up past the pause measures its real
// length rather than nothing. Between moves the value grows only while reads keep coming
// less than the pause apart: by a few seconds per calibration made in quick succession.
class MonotonicClock final : public Clock {
 public:
  static constexpr long long restartPauseNanoseconds = 10'000'000'000;

  // `now` gives nanoseconds on a monotonic scale; tests pass one of their own.
  explicit MonotonicClock(std::function<long long()> now = systemMonotonicNanoseconds);
  double seconds() override;

 private:
  std::function<long long()> now_;
  long long zero_;
  long long previousRead_;
  bool previousReadMovedZero_ = false;
};

// A clock for tests and scripted runs: each read returns the next value, and the list starts
// over when it is used up.
class SequenceClock final : public Clock {
 public:
  explicit SequenceClock(std::vector<double> values) : values_(std::move(values)) {}
  double seconds() override;
  std::size_t reads() const { return reads_; }

 private:
  std::vector<double> values_;
  std::size_t reads_ = 0;
};
