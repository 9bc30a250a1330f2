#include "platform/write_pacer.h"

#include <algorithm>
#include <ctime>
#include <vector>

long long MonotonicPaceClock::nanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

WritePacer::WritePacer(PaceClock& clock, long long paceNanoseconds)
    : clock_(&clock), pace_(paceNanoseconds) {}

void WritePacer::write(Port& port, std::uint8_t value) {
  if (pace_ <= 0) {
    port.write(value);
    return;
  }
  if (!running_) {
    deadline_ = clock_->nanoseconds();
    running_ = true;
  }
  port.write(value);
  deadline_ += pace_;
  long long now = clock_->nanoseconds();
  if (now - deadline_ > restartBehindNanoseconds) {
    deadline_ = now;
    return;
  }
  while (now < deadline_) now = clock_->nanoseconds();
}

long long measureWritePace(Port& port, PaceClock& clock) {
  constexpr int timedWrites = 2000;
  constexpr long long shortestPace = 1000;
  std::vector<long long> costs(timedWrites);
  for (long long& cost : costs) {
    const long long start = clock.nanoseconds();
    port.write(0);
    cost = clock.nanoseconds() - start;
  }
  const auto percentile99 = costs.begin() + timedWrites * 99 / 100;
  std::nth_element(costs.begin(), percentile99, costs.end());
  return std::max(shortestPace, *percentile99 + (*percentile99 + 9) / 10);
}

void MeasuredPacePort::measurePace() {
  MonotonicPaceClock clock;
  pace_ = measureWritePace(*this, clock);
}
