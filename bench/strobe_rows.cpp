/*
 * Flashes one strobe on the machine's recording port for a window and reduces the edges to period,
 * flash-width and CPU figures. measureStrobeRow sets the program's global frequency, duty and
 * calibration, derives the loop counts, then hands the row to the program's engine or to the
 * reference timer. Both paths start recording before they flash and end in the same analysis,
 * which divides by setPeriodNs, so that must be filled in first. The globals keep a row's values
 * after it returns.
 */
#include "bench/strobe_rows.h"

#include <sched.h>

#include <cmath>
#include <cstdint>

#include "app/pulse_timing.h"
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

  // pulseUntilKey runs until a key arrives, so the pushed key is what ends the window; the run
  // overshoots the deadline until the next empty poll.
  void afterEmptyPoll(KeyQueue& keys) override {
    if (!checked_) {
      // The policy can come back with SCHED_RESET_ON_FORK or'ed in, so the flag is masked off
      // before comparing. Asked once, so later polls skip the system call.
      realTime_ = (sched_getscheduler(0) & ~SCHED_RESET_ON_FORK) == SCHED_FIFO;
      checked_ = true;
    }
    if (port_.nowNanoseconds() >= stopNanoseconds_) keys.push(" ");
  }
  bool realTime() const { return realTime_; }

 private:
  const EmulatedPort& port_;
  long long stopNanoseconds_;
  bool checked_ = false;
  bool realTime_ = false;
};

ReferenceVariant referenceVariant(Strobe strobe) {
  switch (strobe) {
    case Strobe::referenceSleep:
      return {ReferenceWait::sleep, false};
    case Strobe::referenceSleepFifo:
      return {ReferenceWait::sleep, true};
    case Strobe::referenceSpin:
      return {ReferenceWait::sleepThenSpin, false};
    default:
      break;
  }
  // Meant for referenceSpinFifo; the program's own strobes would land here too, but
  // measureStrobeRow sends only reference strobes this way.
  return {ReferenceWait::sleepThenSpin, true};
}

void analyse(StrobeRow& row, std::span<const EmulatedPort::Edge> edges) {
  row.train = analysePulseTrain(edges);
  std::vector<double> periods, shares;
  std::size_t near = 0;
  for (const PeriodShape& shape : row.train.shapes) {
    periods.push_back(static_cast<double>(shape.periodNs));
    shares.push_back(static_cast<double>(shape.highNs) / row.setPeriodNs);
    // Adds 0 or 1. At 500 Hz the set period is 2,000,000 ns, so 1,980,000 to 2,020,000 counts,
    // both ends included.
    near +=
        std::abs(static_cast<double>(shape.periodNs) - row.setPeriodNs) <= row.setPeriodNs * 0.01;
  }
  // Has to precede the moves below, which give the vector away. A row without periods gets 0
  // instead of a division by zero.
  row.withinOnePercent = periods.empty() ? 0 : static_cast<double>(near) / periods.size();
  row.periodNs = summarise(std::move(periods));
  row.flashShare = summarise(std::move(shares));
}

// The program's engine: the counts for the row on the calibration given, then its pulse
// train until the window is over.
void flashProgram(StrobeRow& row, BenchMachine& machine) {
  // The deadline is fixed here, so installing and reserving the record eat into the window.
  StopAfterFrontEnd frontEnd(machine.port, machine.port.nowNanoseconds() +
                                               static_cast<long long>(row.windowSeconds * 1e9));
  machine.install(frontEnd, nullptr, row.strobe == Strobe::lumitaktRealTime);
  // Two edges a period and room to spare, so that the record never allocates on the way.
  machine.port.startRecording(static_cast<std::size_t>(4 * row.windowSeconds * row.frequency) + 64);
  const double cpuBefore = threadCpuSeconds();
  const long long begun = machine.port.nowNanoseconds();
  pulseUntilKey();
  const long long ended = machine.port.nowNanoseconds();
  row.cpuShare = (threadCpuSeconds() - cpuBefore) / (static_cast<double>(ended - begun) * 1e-9);
  // Called after the closing clock and CPU readings, so its cost stays out of cpuShare.
  leavePulseTiming();
  row.realTime = frontEnd.realTime();
  analyse(row, machine.port.edges());
}

void flashReference(StrobeRow& row, BenchMachine& machine) {
  // The reference runs for a count of periods, not to a deadline: 4 s at 500 Hz is 2000, which
  // reserves 8064 edges below.
  const auto periods = std::llround(row.windowSeconds * row.frequency);
  machine.port.startRecording(static_cast<std::size_t>(4 * periods) + 64);
  const double cpuBefore = threadCpuSeconds();
  const long long begun = machine.port.nowNanoseconds();
  row.realTime = runReferenceStrobe(machine.port, row.frequency, row.setDuty, periods,
                                    referenceVariant(row.strobe));
  const long long ended = machine.port.nowNanoseconds();
  // CPU seconds over elapsed seconds: 0.5 s of CPU in 4 s gives 0.125.
  row.cpuShare = (threadCpuSeconds() - cpuBefore) / (static_cast<double>(ended - begun) * 1e-9);
  analyse(row, machine.port.edges());
}

}  // namespace

const char* strobeName(Strobe strobe) {
  switch (strobe) {
    case Strobe::lumitakt:
      return "Lumitakt";
    case Strobe::lumitaktRealTime:
      return "Lumitakt, real time";
    case Strobe::referenceSleep:
      return "reference: sleep";
    case Strobe::referenceSleepFifo:
      return "reference: sleep, FIFO";
    case Strobe::referenceSpin:
      return "reference: sleep+spin";
    case Strobe::referenceSpinFifo:
      break;
  }
  return "reference: sleep+spin, FIFO";
}

bool isReference(Strobe strobe) {
  // Relies on the enum's order: a new program strobe must be declared before referenceSleep.
  return strobe >= Strobe::referenceSleep;
}

bool asksRealTime(Strobe strobe) {
  return strobe == Strobe::lumitaktRealTime || strobe == Strobe::referenceSleepFifo ||
         strobe == Strobe::referenceSpinFifo;
}

StrobeRow measureStrobeRow(BenchMachine& machine, Strobe strobe, float frequency, int dutySteps,
                           double windowSeconds, float calibrationSeconds) {
  // As a key sets them: the single the screen shows, and the counts that stay the data model.
  ::frequency = frequency;
  ::dutySteps = static_cast<std::int16_t>(dutySteps);
  ::calibrationSeconds = calibrationSeconds;
  // Rounding comes before the counts, and the row takes the global afterwards, so periods are
  // judged against the rounded rate, not the argument.
  roundFrequency();
  computeLoopCounts();
  StrobeRow row;
  row.strobe = strobe;
  row.frequency = ::frequency;
  row.dutySteps = dutySteps;
  row.windowSeconds = windowSeconds;
  row.setPeriodNs = 1e9 / double{::frequency};
  row.setDuty = dutySteps * 0.05;
  if (isReference(strobe)) {
    flashReference(row, machine);
  } else {
    row.calibrationSeconds = calibrationSeconds;
    flashProgram(row, machine);
  }
  return row;
}

std::vector<double> calibrateProgram(BenchMachine& machine, int count) {
  FrontEnd quiet;
  machine.install(quiet);
  std::vector<double> seconds;
  for (int i = 0; i < count; ++i) {
    calibrate();
    // Reads the global, which the next calibrate() replaces; the last result stays in force.
    seconds.push_back(calibrationSeconds);
  }
  return seconds;
}
