/*
 * Gives the Clock classes their seconds, from the system's monotonic nanoseconds or from a fixed
 * list of values.
 */
#include "platform/clock.h"

#include <ctime>
#include <utility>

long long systemMonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

MonotonicClock::MonotonicClock(std::function<long long()> now) : now_(std::move(now)) {}

double MonotonicClock::seconds() {
  const long long now = now_();
  opened_ = !opened_;
  if (opened_) zero_ = now;
  // Subtracted as integers first, so a long uptime costs no precision.
  return static_cast<double>(now - zero_) * 1e-9;
}

double SequenceClock::seconds() {
  if (values_.empty()) return 0.0;
  return values_[reads_++ % values_.size()];
}
