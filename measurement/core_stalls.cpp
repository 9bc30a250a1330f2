/*
 * Spins on the monotonic clock and takes a long gap between two neighbouring reads as time the
 * core was away. Gaps are gathered stretch by stretch, with a short sleep in between, then divided
 * by the time really spun. The thread's scheduling policy is changed only when asked, and put back
 * before the results are worked out.
 */
#include "measurement/core_stalls.h"

#include <sched.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include "platform/real_time.h"

namespace {

long long now() {
  timespec time{};
  clock_gettime(CLOCK_MONOTONIC, &time);
  return time.tv_sec * 1'000'000'000LL + time.tv_nsec;
}

constexpr long long stretchNanoseconds = 50'000'000;

}  // namespace

CoreStalls measureCoreStalls(double seconds, bool fifo) {
  const int policy = sched_getscheduler(0);
  sched_param previous{};
  sched_getparam(0, &previous);
  CoreStalls stalls;
  if (fifo) {
    const sched_param asked{pulsePriority};
    stalls.realTime = sched_setscheduler(0, SCHED_FIFO, &asked) == 0;
  }

  const long long total = static_cast<long long>(seconds * 1e9);
  // The lengths of the first stalls, as many as room was made for: enough for their spread.
  std::vector<double> lengths;
  lengths.reserve(static_cast<std::size_t>(seconds * 20'000));
  long long spun = 0, count = 0, late5 = 0, late50 = 0;
  while (spun < total) {
    const long long begun = now();
    const long long end = begun + std::min(stretchNanoseconds, total - spun);
    long long previousRead = begun;
    while (previousRead < end) {
      const long long read = now();
      const long long gap = read - previousRead;
      if (gap >= stallNanoseconds) {
        ++count;
        // Never grows the vector past its reserve: an allocation here would itself lengthen the
        // next gap.
        if (lengths.size() < lengths.capacity()) lengths.push_back(static_cast<double>(gap));
        late5 += gap - 5'000;
        // A 60 us gap adds 55 us to late5 and 10 us to late50; gaps under 50 us would count
        // negative here without the max.
        late50 += std::max(0LL, gap - 50'000);
      }
      previousRead = read;
    }
    // Takes in the overshoot past `end`, but not the sleep below.
    spun += previousRead - begun;
    const timespec pause{0, 100'000};
    nanosleep(&pause, nullptr);
  }

  if (fifo) sched_setscheduler(0, policy, &previous);
  stalls.seconds = static_cast<double>(spun) * 1e-9;
  stalls.stallsPerSecond = static_cast<double>(count) / stalls.seconds;
  stalls.stallNs = summarise(std::move(lengths));
  stalls.lateShare5us = static_cast<double>(late5) / static_cast<double>(spun);
  stalls.lateShare50us = static_cast<double>(late50) / static_cast<double>(spun);
  return stalls;
}
