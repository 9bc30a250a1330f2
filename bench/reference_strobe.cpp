#include "bench/reference_strobe.h"

#include <sched.h>
#include <sys/prctl.h>

#include <cerrno>
#include <cmath>
#include <ctime>

namespace {

long long now() {
  timespec time{};
  clock_gettime(CLOCK_MONOTONIC, &time);
  return time.tv_sec * 1'000'000'000LL + time.tv_nsec;
}

void sleepUntil(long long deadline) {
  const timespec until{static_cast<time_t>(deadline / 1'000'000'000),
                       static_cast<long>(deadline % 1'000'000'000)};
  // The deadline is absolute, so after a signal the same call is simply repeated, with no
  // remaining time to work out.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

void waitUntil(long long deadline, ReferenceWait wait) {
  if (wait == ReferenceWait::sleep) {
    sleepUntil(deadline);
    return;
  }
  if (deadline - now() > referenceSpinNanoseconds) sleepUntil(deadline - referenceSpinNanoseconds);
  while (now() < deadline) {
  }
}

}  // namespace

bool runReferenceStrobe(Port& port, double frequency, double duty, long long periods,
                        ReferenceVariant variant) {
  // Without it a sleep may end up to 50 us late, to be merged with other wake-ups.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  const int policy = sched_getscheduler(0);
  sched_param previous{};
  sched_getparam(0, &previous);
  bool granted = false;
  if (variant.fifo) {
    const sched_param fifo{referencePriority};
    granted = sched_setscheduler(0, SCHED_FIFO, &fifo) == 0;
  }

  // Each edge from the start in double arithmetic, rounded once to the clock's nanosecond, so
  // the rounding never adds up over the row.
  const double period = 1e9 / frequency;
  const double lit = period * duty;
  const long long start = now() + 1'000'000;
  // One rise more than periods, so that the last period is whole.
  for (long long k = 0; k <= periods; ++k) {
    const double rise = static_cast<double>(k) * period;
    waitUntil(start + std::llround(rise), variant.wait);
    port.write(1);
    waitUntil(start + std::llround(rise + lit), variant.wait);
    port.write(0);
  }

  if (variant.fifo) sched_setscheduler(0, policy, &previous);
  return granted;
}
