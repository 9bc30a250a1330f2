// Clocks behind timeOfDay: seconds as a double, converted to a single by the caller.
#pragma once

#include <cstddef>
#include <ctime>
#include <vector>

class Clock {
 public:
  virtual ~Clock() = default;
  virtual double seconds() = 0;
};

// Monotonic, nanosecond resolution, counted from construction (the program's start-up), so
// it never wraps at midnight and stays small enough for a single to keep it precise.
class MonotonicClock final : public Clock {
 public:
  MonotonicClock();
  double seconds() override;
  // Nanoseconds since construction, for timestamps that need more than a double of seconds.
  long long nanoseconds() const;

 private:
  timespec start_{};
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
