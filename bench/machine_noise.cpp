/*
 * Measures how much time is taken from a busy loop on one CPU, first with bare clock reads and
 * then with port writes. In the first pass a gap of at least the threshold is an interruption and
 * a shorter one is the loop's own step; the second judges each write against the usual cost in its
 * window. The process stays pinned through both passes, and the kernel's timer count is read on
 * either side of the first.
 */
#include "bench/machine_noise.h"

#include <sched.h>

#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

long long now() {
  timespec time{};
  clock_gettime(CLOCK_MONOTONIC, &time);
  return time.tv_sec * 1'000'000'000LL + time.tv_nsec;
}

// The LOC (local timer) count of one CPU in /proc/interrupts, or -1.
long long localTimerInterrupts(int cpu) {
  std::ifstream interrupts("/proc/interrupts");
  std::string line;
  while (std::getline(interrupts, line)) {
    std::istringstream fields(line);
    std::string name;
    fields >> name;
    if (name != "LOC:") continue;
    long long count = -1;
    // The row holds one count per CPU, in order from CPU 0, so for CPU 2 the third number read is
    // the one left in `count`.
    for (int i = 0; i <= cpu && fields >> count; ++i) {
    }
    return count;
  }
  return -1;
}

// Per window: the mean cost of a write (with the step to the next) among those within
// `thresholdNs` of the usual one, and the share of the window the others took beyond it.
std::pair<std::vector<double>, std::vector<double>> writeWindows(Port& port, int windows,
                                                                 double windowSeconds,
                                                                 double thresholdNs) {
  std::vector<double> uninterrupted, interruptedLoss;
  std::vector<double> costs;
  // Room for a write every 0.5 us, so that the timed loop need not grow the vector.
  costs.reserve(static_cast<std::size_t>(windowSeconds * 2e6));
  for (int window = 0; window < windows; ++window) {
    costs.clear();
    const long long windowStart = now();
    long long last = windowStart;
    while (last < windowStart + static_cast<long long>(windowSeconds * 1e9)) {
      port.write(0);
      const long long time = now();
      // Measured from read to read, so the costs add up to the whole window, bookkeeping included.
      costs.push_back(static_cast<double>(time - last));
      last = time;
    }
    // The median is hardly moved by a few long interruptions, as a mean would be.
    const double usual = summarise(costs).median;
    double sum = 0, lost = 0;
    std::size_t count = 0;
    for (double cost : costs) {
      // With a usual cost of 1100 ns and a threshold of 1000 ns, a write of 1300 ns goes into the
      // mean, while one of 6100 ns counts as interrupted and loses 5000 ns.
      if (cost < usual + thresholdNs) {
        sum += cost;
        ++count;
      } else {
        lost += cost - usual;
      }
    }
    // For a threshold above zero `count` is at least 1, since the median write itself passes the
    // test.
    uninterrupted.push_back(sum / count);
    interruptedLoss.push_back(lost / static_cast<double>(last - windowStart));
  }
  return {uninterrupted, interruptedLoss};
}

}  // namespace

MachineNoise measureMachineNoise(int windows, double windowSeconds, double thresholdNs,
                                 Port& port) {
  MachineNoise noise;
  std::vector<double> gaps;
  gaps.reserve(1 << 18);
  std::vector<double> steps;
  steps.reserve(1 << 16);
  std::vector<double> windowShares;
  // Pinned for the count, so the timer ticks counted are the ones this loop saw.
  cpu_set_t previous;
  // The old mask must be read before the pinning, as it is what gets restored at the end.
  sched_getaffinity(0, sizeof previous, &previous);
  const int cpu = sched_getcpu();
  cpu_set_t only;
  CPU_ZERO(&only);
  CPU_SET(cpu, &only);
  sched_setaffinity(0, sizeof only, &only);

  const long long ticksBefore = localTimerInterrupts(cpu);
  const long long start = now();
  long long last = start;
  for (int window = 0; window < windows; ++window) {
    // Starts at the last read and not at a new one, so the time between two windows falls into the
    // next window's first gap and none goes missing.
    const long long windowStart = last;
    const long long windowEnd = windowStart + static_cast<long long>(windowSeconds * 1e9);
    double lost = 0;
    while (last < windowEnd) {
      const long long time = now();
      const double gap = static_cast<double>(time - last);
      if (gap >= thresholdNs) {
        // The whole gap counts as lost here, whereas writeWindows() takes off the usual cost
        // first.
        lost += gap;
        // Once the reserve is full a gap is left out of the list but stays in `lost`; growing the
        // vector here could cause a gap of its own.
        if (gaps.size() < gaps.capacity()) gaps.push_back(gap);
      } else if (steps.size() < steps.capacity()) {
        steps.push_back(gap);
      }
      last = time;
    }
    windowShares.push_back(lost / static_cast<double>(last - windowStart));
  }
  const long long ticksAfter = localTimerInterrupts(cpu);
  // Called before the old mask is restored, so the writes run on the same CPU as the clock reads.
  const auto [uninterrupted, interruptedLoss] =
      writeWindows(port, windows, windowSeconds, thresholdNs);
  sched_setaffinity(0, sizeof previous, &previous);

  // `last` is the final read of the first pass, so the time spent on writes is not in it.
  noise.seconds = static_cast<double>(last - start) * 1e-9;
  noise.clockReadNs = summarise(steps).median;
  noise.interruptionNs = summarise(gaps);
  noise.interruptionsPerSecond = noise.interruptionNs.count / noise.seconds;
  // Mean times count gives back the sum of the listed gaps: 200 gaps of 5000 ns in 1 s make 0.001.
  noise.lostShare = noise.interruptionNs.mean * noise.interruptionNs.count / (noise.seconds * 1e9);
  noise.windowLostShare = summarise(windowShares);
  // A count of -1 means that no LOC row was found, and a difference would then mean nothing.
  if (ticksBefore >= 0 && ticksAfter >= 0) noise.localTimerInterrupts = ticksAfter - ticksBefore;
  noise.uninterruptedWriteNs = summarise(uninterrupted);
  noise.interruptedWriteLostShare = summarise(interruptedLoss);
  return noise;
}
