/*
 * Spaces out port writes and measures how long one write should take. write() puts the value out
 * at once, then spins on the clock until a running deadline has passed, so a slightly late write
 * is made up for by shorter waits after it. The pace can come from measureWritePace(), which times
 * rounds of real writes of 0 to the port and keeps the round with the lowest mean.
 */
#include "platform/write_pacer.h"

#include <algorithm>
#include <cstddef>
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
  // The deadline moves by one pace from its old value, not from now, so small delays do not add
  // up.
  deadline_ += pace_;
  long long now = clock_->nanoseconds();
  // Too far behind, the schedule restarts from now; catching up would send a burst of writes with
  // no wait.
  if (now - deadline_ > restartBehindNanoseconds) {
    deadline_ = now;
    return;
  }
  while (now < deadline_) now = clock_->nanoseconds();
}

namespace {

struct TimedRound {
  long long pace;  // a tenth above the mean of the writes not held up
  long long mean;  // of every write, held up or not
};

// 2000 writes of 0, or as many as a second allows.
TimedRound timeWrites(Port& port, PaceClock& clock) {
  constexpr std::size_t mostTimedWrites = 2000;
  constexpr long long longestTiming = 1'000'000'000;
  std::vector<long long> costs;
  costs.reserve(mostTimedWrites);
  const long long begin = clock.nanoseconds();
  for (long long end = begin; costs.size() < mostTimedWrites && end - begin < longestTiming;) {
    const long long start = clock.nanoseconds();
    port.write(0);
    end = clock.nanoseconds();
    costs.push_back(end - start);
  }
  const auto middle = costs.begin() + static_cast<std::ptrdiff_t>(costs.size() / 2);
  std::nth_element(costs.begin(), middle, costs.end());
  // The median ignores a few long stalls. It lies below its own limit, so counted is at least 1
  // and the division below holds.
  const long long heldUp = 4 * *middle;
  long long all = 0;
  long long notHeldUp = 0;
  long long counted = 0;
  for (long long cost : costs) {
    all += cost;
    if (cost > heldUp) continue;
    notHeldUp += cost;
    ++counted;
  }
  // Both divisions round up: a mean of 1001 ns gives 1001 + 101 = 1102.
  const long long own = (notHeldUp + counted - 1) / counted;
  return {own + (own + 9) / 10, all / static_cast<long long>(costs.size())};
}

}  // namespace

long long measureWritePace(Port& port, PaceClock& clock) {
  constexpr int mostRounds = 3;
  constexpr long long shortestPace = 1000;
  TimedRound best = timeWrites(port, clock);
  for (int round = 1; round < mostRounds && best.mean > slowestMeanWriteNanoseconds; ++round) {
    const TimedRound next = timeWrites(port, clock);
    if (next.mean < best.mean) best = next;
  }
  // Still slow after the last round: the mean with its stalls is the pace, with no tenth added.
  if (best.mean > slowestMeanWriteNanoseconds) return best.mean;
  return std::max(shortestPace, best.pace);
}

void MeasuredPacePort::measurePace() {
  MonotonicPaceClock clock;
  pace_ = measureWritePace(*this, clock);
}
