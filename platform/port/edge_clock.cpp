#include "platform/port/edge_clock.h"

#include <sys/prctl.h>

#include <cerrno>
#include <ctime>

MonotonicEdgeClock::MonotonicEdgeClock() {
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

long long MonotonicEdgeClock::now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

bool MonotonicEdgeClock::sleepUntil(long long deadline) {
  const timespec until{static_cast<time_t>(deadline / 1'000'000'000),
                       static_cast<long>(deadline % 1'000'000'000)};
  // Absolute, so a wake-up on a signal that is not ours loses nothing: the caller sleeps on.
  return clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != EINTR;
}
