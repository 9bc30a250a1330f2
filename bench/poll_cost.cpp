/*
 * Times pollKey one call at a time on a fixed schedule and takes the clock's own median cost off
 * each call, so a very quick call can come out slightly below zero.
 */
#include "bench/poll_cost.h"

#include <algorithm>
#include <ctime>
#include <vector>

#include "platform/platform.h"

namespace {

long long now() {
  timespec time{};
  clock_gettime(CLOCK_MONOTONIC, &time);
  return time.tv_sec * 1'000'000'000LL + time.tv_nsec;
}

double timerOverhead() {
  std::vector<double> costs;
  for (int i = 0; i < 10000; ++i) {
    const long long begin = now();
    costs.push_back(static_cast<double>(now() - begin));
  }
  return summarise(std::move(costs)).median;
}

}  // namespace

PollCost measurePollCost(int calls, long long spacingNanoseconds) {
  PollCost cost{};
  cost.timerOverheadNs = timerOverhead();
  std::vector<double> costs;
  costs.reserve(calls);
  pollKey();  // shows whatever was drawn before, so the calls below find nothing changed
  long long nextCall = now();
  while (static_cast<int>(costs.size()) < calls) {
    // Deadlines add up from the first one, so a late call does not shift those after it; after an
    // overrun the spin falls through until the schedule is caught up.
    nextCall += spacingNanoseconds;
    while (now() < nextCall) {
    }
    writeDataPort(0);  // as the pulse loop writes between its polls, which keeps them from pausing
    const long long begin = now();
    const bool keyTaken = !pollKey().empty();
    const long long end = now();
    if (!keyTaken) costs.push_back(static_cast<double>(end - begin) - cost.timerOverheadNs);
  }
  // Counted before `costs` is moved from below; afterwards its contents could not be relied on.
  cost.slowShare =
      static_cast<double>(std::count_if(costs.begin(), costs.end(),
                                        [](double nanoseconds) { return nanoseconds >= 1000; })) /
      costs.size();
  cost.nanoseconds = summarise(std::move(costs));
  return cost;
}
