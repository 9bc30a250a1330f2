/*
 * Times a port by writing zeros to it and taking the median.
 */
#include "platform/port/write_cost.h"

#include <algorithm>
#include <cstddef>
#include <vector>

long long measureWriteNanoseconds(Port& port, EdgeClock& clock) {
  constexpr std::size_t mostTimedWrites = 200;
  constexpr long long longestTiming = 1'000'000'000;
  std::vector<long long> costs;
  costs.reserve(mostTimedWrites);
  const long long begin = clock.now();
  // The time limit is checked between writes: a port taking 0.6 s is written twice, and `costs` is
  // never empty.
  for (long long end = begin; costs.size() < mostTimedWrites && end - begin < longestTiming;) {
    const long long start = clock.now();
    port.write(0);
    end = clock.now();
    costs.push_back(end - start);
  }
  const auto middle = costs.begin() + static_cast<std::ptrdiff_t>(costs.size() / 2);
  // Puts only the middle cost in its sorted place, index 100 of 200.
  std::nth_element(costs.begin(), middle, costs.end());
  return *middle;
}

void TimedWritePort::timeWrites() {
  MonotonicEdgeClock clock;
  writeNanoseconds_ = measureWriteNanoseconds(*this, clock);
}
