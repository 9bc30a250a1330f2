#include "platform/port/edge_clock.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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

MonotonicEdgeClock::~MonotonicEdgeClock() {
  if (schedstat_ >= 0) close(schedstat_);
}

// The file's second number: the time spent runnable on a run queue, waiting for the CPU.
long long MonotonicEdgeClock::cpuWaitNanoseconds() {
  if (schedstat_ == -2) schedstat_ = open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
  if (schedstat_ < 0) return -1;
  char text[96];
  const ssize_t length = pread(schedstat_, text, sizeof text - 1, 0);
  if (length <= 0) return -1;
  text[length] = '\0';
  char* end = nullptr;
  std::strtoll(text, &end, 10);
  const char* waited = end;
  const long long nanoseconds = std::strtoll(waited, &end, 10);
  return end == waited ? -1 : nanoseconds;
}
