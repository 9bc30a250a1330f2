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

// Monotonic seconds for intervals measured by two reads, the way the program reads its clock:
// only around the calibration loop, once before it and once after. The rule: reads pair up in
// turn from the first. An opening read (the first, third, ...) moves the zero to itself and
// reads 0; the closing read after it reads the time since. So nothing moves the zero inside
// an interval however long it lasts, the closing read minus the opening read is never
// negative, and no value holds more than the interval it closes: the uptime never enters it.
// A single then keeps an interval to its own rounding, under a microsecond up to 16 s (a
// calibration at any uptime) and 2^-24 of its length beyond (244 us of an hour). The time
// before a read cannot tell the two kinds apart (a closing read may come an hour after its
// opening one, an opening read moments after the last closing one); the order can, and the
// pairs cannot slip: calibrate() is the only reader, and an end between its reads ends the
// process.
class MonotonicClock final : public Clock {
 public:
  // `now` gives nanoseconds on a monotonic scale; tests pass one of their own.
  explicit MonotonicClock(std::function<long long()> now = systemMonotonicNanoseconds);
  double seconds() override;

 private:
  std::function<long long()> now_;
  long long zero_ = 0;
  bool opened_ = false;  // an opening read came and its closing read has not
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
