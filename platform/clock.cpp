#include "platform/clock.h"

MonotonicClock::MonotonicClock() {
  clock_gettime(CLOCK_MONOTONIC, &start_);
}

long long MonotonicClock::nanoseconds() const {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - start_.tv_sec) * 1000000000LL + (now.tv_nsec - start_.tv_nsec);
}

double MonotonicClock::seconds() {
  return static_cast<double>(nanoseconds()) * 1e-9;
}

double SequenceClock::seconds() {
  if (values_.empty()) return 0.0;
  return values_[reads_++ % values_.size()];
}
