/*
 * Measures one strobe per call. measureStrobeRow fills in the row's settings and hands it to
 * flashProgram or flashReference; each works out the model period and duty, records the edges of
 * one run on an emulated port, takes CPU time and clock around it, and passes the edges to
 * analyse. The program's engines are driven through global settings, so those are assigned before
 * the loop counts are computed, and the counts before the model is derived from them. The
 * calibration functions write the same global calibration, which flashProgram sets afresh for each
 * row.
 */
#include "bench/strobe_rows.h"

#include <sched.h>

#include <cmath>
#include <optional>

#include "app/pulse_timing.h"
#include "bench/margin_experiment.h"
#include "bench/reference_strobe.h"
#include "bench/thread_cpu.h"
#include "platform/platform.h"
#include "platform/real_time.h"

namespace {

// Types a key at the first empty poll once the window is over, and notes whether the pulses
// before it ran in SCHED_FIFO. The clock is read here, between periods, never on an edge.
class StopAfterFrontEnd final : public FrontEnd {
 public:
  StopAfterFrontEnd(const EmulatedPort& port, long long stopNanoseconds)
      : port_(port), stopNanoseconds_(stopNanoseconds) {}

  void afterEmptyPoll(KeyQueue& keys) override {
    if (!checked_) {
      // Pid 0 asks about the calling thread. The kernel may report the reset-on-fork flag together
      // with the policy, so it is masked off; otherwise a SCHED_FIFO thread carrying the flag
      // would compare unequal.
      realTime_ = (sched_getscheduler(0) & ~SCHED_RESET_ON_FORK) == SCHED_FIFO;
      checked_ = true;
    }
    // Nothing latches here: past the deadline, each further empty poll types another key.
    if (port_.nowNanoseconds() >= stopNanoseconds_) keys.push(" ");
  }
  bool realTime() const { return realTime_; }

 private:
  const EmulatedPort& port_;
  long long stopNanoseconds_;
  bool checked_ = false;
  bool realTime_ = false;
};

// The two FIFO spin strobes take the default branch to the last return. An at-model strobe waits
// just as its plain counterpart does; its different period is chosen in flashReference.
ReferenceVariant referenceVariant(Strobe strobe) {
  switch (strobe) {
    case Strobe::referenceSleep:
      return {ReferenceWait::sleep, false};
    case Strobe::referenceSleepFifo:
      return {ReferenceWait::sleep, true};
    case Strobe::referenceSpin:
    case Strobe::referenceSpinAtModel:
      return {ReferenceWait::sleepThenSpin, false};
    default:
      break;
  }
  return {ReferenceWait::sleepThenSpin, true};
}

// An empty result means the strobe is not part of the margin experiment, and flashProgram then
// runs another engine.
std::optional<MarginRule> marginRule(Strobe strobe) {
  switch (strobe) {
    case Strobe::marginCommitted:
    case Strobe::marginCommittedRealTime:
      return committedMargin;
    case Strobe::marginWide:
    case Strobe::marginWideRealTime:
      return wideMargin;
    default:
      break;
  }
  return std::nullopt;
}

bool marginRealTime(Strobe strobe) {
  return strobe == Strobe::marginCommittedRealTime || strobe == Strobe::marginWideRealTime;
}

// Needs row.modelPeriodNs set beforehand, since both the flash shares and the 1 % band are taken
// against it. With a model of 2,000,000 ns, a period of 2,015,000 counts as near and one of
// 2,025,000 does not.
void analyse(StrobeRow& row, std::span<const EmulatedPort::Edge> edges) {
  row.train = analysePulseTrain(edges);
  std::vector<double> periods, shares;
  std::size_t near = 0;
  for (const PeriodShape& shape : row.train.shapes) {
    periods.push_back(static_cast<double>(shape.periodNs));
    shares.push_back(static_cast<double>(shape.highNs) / row.modelPeriodNs);
    near += std::abs(static_cast<double>(shape.periodNs) - row.modelPeriodNs) <=
            row.modelPeriodNs * 0.01;
  }
  // Has to come before the summaries: they move the vectors away, and the period count is still
  // needed here. A train without periods gives 0 rather than a division by zero.
  row.withinOnePercent = periods.empty() ? 0 : static_cast<double>(near) / periods.size();
  row.periodNs = summarise(std::move(periods));
  row.flashShare = summarise(std::move(shares));
}

// The program's engines: the counts for the row on the engine's calibration, then its pulse
// train until the window is over.
void flashProgram(StrobeRow& row, BenchMachine& machine, BeforeEngine& beforeEngine,
                  const Calibrations& calibrations) {
  const bool before = row.strobe == Strobe::before;
  calibrationSeconds = before ? calibrations.before : calibrations.after;
  frequency = row.frequency;
  dutySteps = static_cast<std::int16_t>(row.dutySteps);
  // Works on the global frequency; row.frequency keeps the value that was asked for.
  roundFrequency();
  computeLoopCounts();
  row.calibrationSeconds = calibrationSeconds;
  // With onLoops 100.7 and offLoops 900 this gives 100 + 900 + 2 = 1002 passes, 101 of them lit, a
  // duty of about 0.1008. At 2 us a pass the model period is 2,004,000 ns.
  const double passes = std::floor(double{onLoops}) + offLoops + 2;
  row.modelPeriodNs = passes * calibrationSeconds / calibrationLoops * 1e9;
  row.modelDuty = (std::floor(double{onLoops}) + 1) / passes;

  // The engine before records on a port of its own, and the same port's clock must serve for the
  // deadline and for the begin and end times.
  EmulatedPort& recorder = before ? machine.unspun : machine.port;
  StopAfterFrontEnd frontEnd(
      recorder, recorder.nowNanoseconds() + static_cast<long long>(row.windowSeconds * 1e9));
  machine.install(frontEnd, nullptr, row.strobe == Strobe::afterRealTime);
  const std::optional<MarginRule> rule = marginRule(row.strobe);
  // Two edges a period and room to spare, so that the record never allocates on the way.
  recorder.startRecording(static_cast<std::size_t>(4 * row.windowSeconds * row.frequency) + 64);
  // The CPU readings enclose the clock readings, so a strobe that spins throughout can come out
  // slightly above 1.
  const double cpuBefore = threadCpuSeconds();
  const long long begun = recorder.nowNanoseconds();
  if (before)
    beforeEngine.pulseUntilKey();
  else if (rule)
    pulseWithMargin(machine.port, *rule, marginRealTime(row.strobe));
  else
    pulseUntilKey();
  const long long ended = recorder.nowNanoseconds();
  row.cpuShare = (threadCpuSeconds() - cpuBefore) / (static_cast<double>(ended - begun) * 1e-9);
  // Called after both closing readings, so that its cost is not charged to the strobe.
  leavePulseTiming();
  // Stays false if the engine never reached an empty poll, as the policy is looked up only there.
  row.realTime = frontEnd.realTime();
  analyse(row, recorder.edges());
}

// Runs for a number of periods instead of until a key. The number comes from the set frequency
// even for the at-model strobes: 2 s at 500 Hz is 1000 periods, which at a model period of
// 2,004,000 ns last 2.004 s.
void flashReference(StrobeRow& row, BenchMachine& machine, double programModelPeriodNs) {
  const bool atModel =
      row.strobe == Strobe::referenceSpinAtModel || row.strobe == Strobe::referenceSpinFifoAtModel;
  // Without a program model period, which defaults to 0, the at-model strobes fall back to the set
  // period.
  row.modelPeriodNs =
      atModel && programModelPeriodNs > 0 ? programModelPeriodNs : 1e9 / row.frequency;
  // A duty step is a twentieth of the period, so 2 steps are 10 %.
  row.modelDuty = row.dutySteps * 0.05;
  const auto periods = std::llround(row.windowSeconds * row.frequency);
  machine.port.startRecording(static_cast<std::size_t>(4 * periods) + 64);
  const double cpuBefore = threadCpuSeconds();
  const long long begun = machine.port.nowNanoseconds();
  row.realTime = runReferenceStrobe(machine.port, 1e9 / row.modelPeriodNs, row.modelDuty, periods,
                                    referenceVariant(row.strobe));
  const long long ended = machine.port.nowNanoseconds();
  row.cpuShare = (threadCpuSeconds() - cpuBefore) / (static_cast<double>(ended - begun) * 1e-9);
  analyse(row, machine.port.edges());
}

}  // namespace

const char* strobeName(Strobe strobe) {
  switch (strobe) {
    case Strobe::before:
      return "Lumitakt before";
    case Strobe::after:
      return "Lumitakt after";
    case Strobe::afterRealTime:
      return "Lumitakt after, real time";
    case Strobe::marginCommitted:
      return "margin as first committed (20-200 us, fading 1/32)";
    case Strobe::marginCommittedRealTime:
      return "margin as first committed, real time";
    case Strobe::marginWide:
      return "margin held at 200 us";
    case Strobe::marginWideRealTime:
      return "margin held at 200 us, real time";
    case Strobe::referenceSleep:
      return "reference: sleep";
    case Strobe::referenceSleepFifo:
      return "reference: sleep, FIFO";
    case Strobe::referenceSpin:
      return "reference: sleep+spin";
    case Strobe::referenceSpinFifo:
      return "reference: sleep+spin, FIFO";
    case Strobe::referenceSpinAtModel:
      return "reference: sleep+spin, at Lumitakt's model period";
    // The last strobe leaves the switch for the final return. With no default label, a compiler
    // can warn about a strobe added to the enum but not named here.
    case Strobe::referenceSpinFifoAtModel:
      break;
  }
  return "reference: sleep+spin, FIFO, at Lumitakt's model period";
}

// Relies on the order of the enum: whatever stands from referenceSleep onwards is run by
// flashReference, so a new program engine has to be declared before it.
bool isReference(Strobe strobe) {
  return strobe >= Strobe::referenceSleep;
}

StrobeRow measureStrobeRow(BenchMachine& machine, BeforeEngine& beforeEngine, Strobe strobe,
                           float frequency, double windowSeconds, const Calibrations& calibrations,
                           double modelPeriodNs) {
  // dutySteps keeps its default of 2, and host is left empty for the caller to fill in.
  StrobeRow row;
  row.strobe = strobe;
  row.frequency = frequency;
  row.windowSeconds = windowSeconds;
  if (isReference(strobe))
    flashReference(row, machine, modelPeriodNs);
  else
    flashProgram(row, machine, beforeEngine, calibrations);
  return row;
}

std::vector<double> calibrateAfter(BenchMachine& machine, int count) {
  FrontEnd quiet;
  machine.install(quiet);
  std::vector<double> seconds;
  for (int i = 0; i < count; ++i) {
    calibrate();
    // Each run leaves its result in the global, so it is copied before the next run overwrites it.
    // The last result stays there afterwards.
    seconds.push_back(calibrationSeconds);
  }
  return seconds;
}

std::vector<double> calibrateBefore(BenchMachine& machine, BeforeEngine& beforeEngine, int count) {
  FrontEnd quiet;
  machine.install(quiet);
  std::vector<double> seconds;
  for (int i = 0; i < count; ++i) {
    beforeEngine.calibrate();
    // The engine before reports through the same global as the program's own calibrate().
    seconds.push_back(calibrationSeconds);
  }
  return seconds;
}
