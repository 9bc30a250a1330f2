/*
 * Reads what follows --check-timing, flashes at two rates while recording the edges, and reports
 * how exact they were. runTimingCheckCommand opens the plot file and the port; runTimingCheck then
 * installs a Machine whose port is a WriteRecord, and measures the floor before the pulse trains.
 * In checkRate the edges go from pulseUntilKey through the WriteRecord into an EdgeRing, from
 * which an EdgeDrain moves them to a vector for analysis. A train ends when TimedRunFrontEnd types
 * Esc, so its end time must be set before the pulses start. The figures become the report and, if
 * asked for, the plot.
 */
#include "app/timing_check.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "app/command_line.h"
#include "app/pulse_timing.h"
#include "app/timing_check_plot.h"
#include "measurement/write_record.h"
#include "platform/exit_guard.h"
#include "platform/machine.h"
#include "platform/port/edge_drain.h"
#include "platform/port/edge_ring.h"
#include "platform/real_time.h"

namespace {

// Two of the twenty duty steps: a flash of 2 ms in each 20 ms period at 50 Hz, and of 0.2 ms in
// each 2 ms period at 500 Hz.
constexpr std::int16_t checkedDutySteps = 2;  // 10 %
constexpr double checkedRates[] = {50.0, 500.0};
constexpr double floorShare = 0.1;

// Ends a pulse train once the clock passes its end: the key it types is taken at the next
// period's poll, as a user's would be.
class TimedRunFrontEnd final : public FrontEnd {
 public:
  explicit TimedRunFrontEnd(EdgeClock& clock) : clock_(clock) {}
  void endAt(long long nanoseconds) { end_ = nanoseconds; }
  void afterEmptyPoll(KeyQueue& keys) override {
    if (clock_.now() >= end_) keys.push("\x1b");
  }

 private:
  EdgeClock& clock_;
  // Left at 0, it would end a train at the first empty poll, so endAt has to come before
  // pulseUntilKey.
  long long end_ = 0;
};

// One line on standard error, rewritten in place every half second from a thread of its own,
// so that a terminal slow to take it never holds up an edge.
class ProgressLine {
 public:
  ProgressLine(bool shown, double seconds) : shown_(shown), seconds_(seconds) {
    if (shown_) thread_ = std::thread([this] { run(); });
  }
  ~ProgressLine() {
    if (!shown_) return;
    {
      // Set under the lock, so that the thread cannot find done_ false and then miss the wake-up
      // before it begins to wait.
      const std::lock_guard lock(mutex_);
      done_ = true;
    }
    woken_.notify_one();
    thread_.join();
    std::fputs("\r\033[K", stderr);
  }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // The thread holds the lock while it prints, so a slow terminal can delay this call; it is made
  // between trains, when no edge is due. The new text appears at the next half-second redraw, as
  // nothing is notified here.
  void show(std::string what) {
    const std::lock_guard lock(mutex_);
    what_ = std::move(what);
  }

 private:
  void run() {
    const auto begun = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex_);
    while (!done_) {
      const double elapsed =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
      // Rounded down first, because %.0f rounds to nearest: 13.7 s would show as 14 before that
      // second is over.
      std::fprintf(stderr, "\rlumitakt: checking the timing: %s, %.0f s of %.0f s\033[K",
                   what_.c_str(), std::floor(elapsed), seconds_);
      std::fflush(stderr);
      woken_.wait_for(lock, std::chrono::milliseconds(500));
    }
  }

  bool shown_;
  double seconds_;
  std::mutex mutex_;
  std::condition_variable woken_;
  bool done_ = false;
  std::string what_ = "the floor";
  std::thread thread_;
};

// The ring has room for some 30 s of 500 Hz should its drain, every 50 ms, be held up.
constexpr std::size_t ringEdges = 1 << 15;

RateCheck checkRate(double rate, double seconds, WriteRecord& record, TimedRunFrontEnd& frontEnd,
                    EdgeClock& clock, long long& lostEdges) {
  // Two edges a period, with room for a tenth more, set aside before the drain adds to it.
  std::vector<EmulatedPort::Edge> edges;
  edges.reserve(static_cast<std::size_t>(2.2 * rate * seconds) + 64);
  EdgeRing ring(ringEdges);
  EdgeDrain drain(ring, [&edges](const std::vector<RecordedEdge>& taken) {
    edges.insert(edges.end(), taken.begin(), taken.end());
  });
  // pulseUntilKey takes the rate and duty from these globals once, as it starts, so they are set
  // before the call; the analysis below is given the same values.
  frequency = static_cast<float>(rate);
  dutySteps = checkedDutySteps;
  const long long begun = clock.now();
  const long long waitBefore = clock.cpuWaitNanoseconds();
  frontEnd.endAt(begun + static_cast<long long>(seconds * 1e9));
  record.recordInto(&ring);
  pulseUntilKey();
  // The ring dies with this function, so the record lets go of it here; the closing write(0) in
  // runTimingCheck still goes through the record.
  record.recordInto(nullptr);
  const long long waitAfter = clock.cpuWaitNanoseconds();
  const long long ran = clock.now() - begun;
  // The drain's callback fills the vector, so the edges are analysed only after it has finished;
  // sooner, some could still be in the ring.
  drain.finish();
  lostEdges += ring.lost();
  RateCheck check;
  check.timing = analyseTrainTiming(edges, frequency, dutySteps);
  // A negative reading means the wait time is not known, and the share then keeps its default.
  // Otherwise 27 ms of waiting in a 13.5 s train gives 0.002.
  if (waitBefore >= 0 && waitAfter >= 0 && ran > 0)
    check.cpuWaitShare = static_cast<double>(waitAfter - waitBefore) / static_cast<double>(ran);
  return check;
}

bool parseSeconds(std::string_view text, double& seconds) {
  const std::string copy(text);
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  // The end pointer must reach the terminator, so "30s" is refused. Writing !(value > 0) also
  // turns away NaN, which a plain value <= 0 would let through; infinity fails the upper limit.
  if (copy.empty() || *end != '\0' || !(value > 0) || value > longestCheckSeconds) return false;
  seconds = value;
  return true;
}

}  // namespace

// Fills `options` as it goes, so they may be partly changed when it returns false. A second number
// is an error, while a repeated --plot replaces the file named before.
bool parseTimingCheckArguments(int argc, char** argv, TimingCheckOptions& options,
                               std::string& error) {
  bool secondsGiven = false;
  for (int i = 0; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--json") {
      options.json = true;
    } else if (argument == "--plot") {
      if (i + 1 >= argc || std::string_view(argv[i + 1]).empty()) {
        error = "--plot needs a file to write the PNG to";
        return false;
      }
      options.plotFile = argv[++i];
    } else if (!secondsGiven && !argument.starts_with("-") &&
               parseSeconds(argument, options.seconds)) {
      secondsGiven = true;
    } else {
      error =
          "--check-timing takes SECONDS (above 0, at most 3600), --plot FILE.png and --json, "
          "not \"" +
          std::string(argument) + "\"";
      return false;
    }
  }
  return true;
}

TimingCheckFigures runTimingCheck(double seconds, const TimingCheckEnvironment& environment) {
  TimingCheckFigures figures;
  figures.seconds = seconds;
  figures.portName = environment.portName;
  figures.timingLine = environment.timingLine;
  const std::vector<int> cpus = allowedCpus();
  figures.virtualMachine = virtualMachineSign(environment.root);
  figures.governor = frequencyGovernor(environment.root, cpus);
  figures.cpusIsolated = kernelIsolatesCpus(environment.root);
  if (!cpus.empty()) figures.lastCpu = cpus.back();

  EdgeClock& clock = *environment.edgeClock;
  WriteRecord record(*environment.port, clock);
  TimedRunFrontEnd frontEnd(clock);
  Screen screen;
  KeyQueue keys;
  MonotonicClock programClock;
  Machine machine{&screen, &frontEnd, &keys, &programClock, &record, &clock, true};
  const GuardedMachineInstallation installation(machine);
  // Declared last and so destroyed first: the thread is joined and the line erased before the
  // machine is uninstalled, also when an exception leaves this function.
  ProgressLine progress(environment.showProgress, seconds);

  figures.floor = environment.measureFloor(seconds * floorShare);
  // Of 30 s the floor takes 3 s, and each of the two rates half of the other 27 s, 13.5 s.
  const double rateSeconds = seconds * (1 - floorShare) / std::size(checkedRates);
  // Sampled after the floor, so that the busiest process is judged over the pulse trains alone.
  const auto processesBefore = processCpuTimes(environment.root);
  const long long begun = clock.now();
  for (const double rate : checkedRates) {
    progress.show(displayedRate(rate));
    figures.rates.push_back(
        checkRate(rate, rateSeconds, record, frontEnd, clock, figures.lostEdges));
    // Asked before leavePulseTiming gives the class up. Each rate overwrites the answer, so the
    // last one's stands.
    figures.realTime = currentTimingClass() == TimingClass::realTime;
    leavePulseTiming();
  }
  const double pulseSeconds = static_cast<double>(clock.now() - begun) * 1e-9;
  figures.topProcess = topProcessBetween(processesBefore, processCpuTimes(environment.root),
                                         pulseSeconds, static_cast<int>(getpid()), cpus);
  record.write(0);
  return figures;
}

int runTimingCheckCommand(int argc, char** argv, const TimingCheckCommand& command) {
  TimingCheckOptions options;
  std::string error;
  if (!parseTimingCheckArguments(argc, argv, options, error)) {
    std::fprintf(stderr, "lumitakt: %s\n%s", error.c_str(), lumitaktUsageText());
    return commandLineUsageStatus;
  }
  // Opened before the check, so that a path that cannot be written is reported at once and not
  // after the whole run. The pointer closes the file on every return.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> plot(nullptr, std::fclose);
  if (!options.plotFile.empty()) {
    plot.reset(std::fopen(options.plotFile.c_str(), "wb"));
    if (!plot) {
      std::fprintf(stderr, "lumitakt: cannot write the plot to %s: %s\n", options.plotFile.c_str(),
                   std::strerror(errno));
      return 1;
    }
  }

  // The emulated port unless LUMITAKT_PORT names one; a named port is the user's to flash.
  TimingCheckEnvironment environment;
  std::unique_ptr<Port> port;
  const std::string named = command.lumitaktPort ? command.lumitaktPort : "";
  // An empty LUMITAKT_PORT counts as unset. selectPort is called only for another name, so no real
  // port flashes unasked.
  if (named.empty() || named == "emulated") {
    port = std::make_unique<EmulatedPort>();
    environment.portName = "the emulated port";
  } else {
    SelectedPort selected =
        selectPort(command.root, geteuid() == 0, *command.access, named.c_str());
    if (!selected.port) {
      std::fprintf(stderr, "%s\n", selected.error.c_str());
      return 1;
    }
    if (!selected.notice.empty()) std::fprintf(stderr, "%s\n", selected.notice.c_str());
    port = std::move(selected.port);
    environment.portName = named + " (LUMITAKT_PORT)";
    std::fprintf(stderr, "lumitakt: the timing check flashes the LED on %s\n", named.c_str());
  }
  environment.port = port.get();
  environment.timingLine = command.offerRealTime();
  std::fprintf(stderr, "%s\n", environment.timingLine.c_str());
  MonotonicEdgeClock monotonic;
  environment.edgeClock = command.edgeClock ? command.edgeClock : &monotonic;
  environment.measureFloor = command.measureFloor;
  environment.root = command.root;
  environment.showProgress = isatty(STDERR_FILENO) == 1;

  TimingCheckFigures figures;
  try {
    figures = runTimingCheck(options.seconds, environment);
  } catch (const ProgramExit& exit) {
    // The WriteRecord is gone once the exception has left runTimingCheck, so the LED is put out
    // through the port itself.
    port->write(0);
    return exit.status;
  }
  const std::string report = options.json ? reportJson(figures) : reportText(figures);
  // Printed before the plot is saved, so a plot that fails costs the status but not the report.
  std::fputs(report.c_str(), stdout);
  if (plot && !savePlot(figures, plot.get(), error)) {
    std::fprintf(stderr, "lumitakt: cannot write the plot to %s: %s\n", options.plotFile.c_str(),
                 error.c_str());
    return 1;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
