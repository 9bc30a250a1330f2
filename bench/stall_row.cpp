/*
 * Times a pulse train that is put to sleep once, and the cost of paced writes. The stall
 * measurement sets the shared pulse settings, derives a model period from them, runs the real
 * pulse loop through a port that sleeps at one counted write, then reads the periods back from the
 * recorded edges. The cost measurement times three equal runs of zero writes.
 */
#include "bench/stall_row.h"

#include <cmath>
#include <ctime>

#include "app/pulse_timing.h"
#include "bench/edge_analysis.h"
#include "platform/platform.h"
#include "platform/port/write_pacer.h"

namespace {

constexpr int periodsBeforeTheStall = 4;
constexpr int periodsMeasuredFromIt = 4;

// Types a key at a given empty poll, so the train runs a known number of periods.
class StopAtPollFrontEnd final : public FrontEnd {
 public:
  explicit StopAtPollFrontEnd(int polls) : pollsLeft_(polls) {}
  void afterEmptyPoll(KeyQueue& keys) override {
    // Later polls take the count below zero, so the key is pushed only once.
    if (--pollsLeft_ == 0) keys.push(" ");
  }

 private:
  int pollsLeft_;
};

long long now() {
  timespec time{};
  clock_gettime(CLOCK_MONOTONIC, &time);
  return time.tv_sec * 1'000'000'000LL + time.tv_nsec;
}

}  // namespace

StallResult measureStall(BenchMachine& machine, float stallFrequency, long long stallNanoseconds) {
  StallResult result;
  result.writes = machine.mode;
  result.frequency = stallFrequency;
  result.stallNanoseconds = stallNanoseconds;
  // These globals must be set before the two calls below, which work from them; the model then
  // reads the resulting loop counts.
  frequency = stallFrequency;
  dutySteps = 2;
  roundFrequency();
  computeLoopCounts();
  const double onPasses = std::floor(double{onLoops}) + 1;
  const double passes = onPasses + offLoops + 1;
  const double passNs = calibrationSeconds / calibrationLoops * 1e9;
  result.modelPeriodNs = passes * passNs;
  result.modelHighNs = onPasses * passNs;

  // Two writes a pass; the stall comes halfway through the on phase after the first periods.
  const auto writesPerPeriod = static_cast<long long>(2 * passes);
  // With 10 on passes of 100, a period is 200 writes and the stall falls on write 811, midway
  // through the fifth on phase (801 to 820).
  const auto stallAt =
      periodsBeforeTheStall * writesPerPeriod + static_cast<long long>(onPasses) + 1;
  StallingPort stalling(machine.writtenPort(), stallAt, stallNanoseconds);
  StopAtPollFrontEnd frontEnd(periodsBeforeTheStall + periodsMeasuredFromIt + 2);
  machine.install(frontEnd, &stalling);
  machine.port.startRecording(1 << 12);
  pulseUntilKey();

  const std::vector<long long> rising = risingEdges(machine.port.edges());
  std::vector<long long> falling;
  for (std::size_t i = 1; i < machine.port.edges().size(); ++i)
    if (machine.port.edges()[i].value == 0) falling.push_back(machine.port.edges()[i].nanoseconds);
  // Eight periods need nine rising edges; with fewer, the result keeps its model figures but its
  // measured lists stay empty.
  if (rising.size() < periodsBeforeTheStall + periodsMeasuredFromIt + 1) return result;
  double before = 0;
  for (int i = 0; i < periodsBeforeTheStall; ++i) before += double(rising[i + 1] - rising[i]);
  result.periodsBeforeNs = before / periodsBeforeTheStall;
  for (int i = periodsBeforeTheStall; i < periodsBeforeTheStall + periodsMeasuredFromIt; ++i) {
    result.periodNs.push_back(double(rising[i + 1] - rising[i]));
    // Falls are in time order, so the first one after the rise ends that flash.
    for (long long fall : falling)
      if (fall > rising[i]) {
        result.highNs.push_back(double(fall - rising[i]));
        break;
      }
  }
  return result;
}

// Leaves the machine in paced mode.
PacingCost measurePacingCost(BenchMachine& machine, long long writes) {
  PacingCost cost;
  FrontEnd quiet;
  machine.mode = WriteMode::paced;
  machine.install(quiet);
  long long start = now();
  for (long long i = 0; i < writes; ++i) writeDataPort(0);
  cost.pacedWritesPerSecond = double(writes) / double(now() - start) * 1e9;

  // A pace of a nanosecond keeps the train behind at every write: the catch-up path.
  MonotonicPaceClock clock;
  WritePacer behind(clock, 1);
  start = now();
  for (long long i = 0; i < writes; ++i) behind.write(machine.port, 0);
  cost.catchUpWritesPerSecond = double(writes) / double(now() - start) * 1e9;

  // Writes straight to the emulated port, bypassing the pacer, as the baseline for the other two
  // rates.
  start = now();
  for (long long i = 0; i < writes; ++i) machine.port.write(0);
  cost.bareWritesPerSecond = double(writes) / double(now() - start) * 1e9;
  return cost;
}
