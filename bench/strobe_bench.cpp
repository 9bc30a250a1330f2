// lumitakt-bench: how well the strobe keeps time on this machine. Flashes the emulated port
// with the program's pulse engine before and after the clock's deadlines and with a reference
// timer strobe, side by side, on an idle core and on a core shared with busy loops, with the
// core itself beside them (how often a thread that only reads the clock loses it); then a
// stop and a stall during the calibration, the headless tool's trace, the keyboard poll of
// each front end, the key latency and the programs' peak memory; prints the findings as
// markdown.
//
//   lumitakt-bench [--window S] [--upset-window S] [--trace-seconds S] [--calibrations N]
//                  [--keys N] [--poll-calls N] [--series-dir DIR] [--headless-tool PATH]
//                  [--program PATH] [--pin-cpu N]
//                  [--only calibration,idle,loaded,upsets,trace,frontends,memory]
//   lumitakt-bench --analyse-vcd FILE [--skip-periods N]
#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/pulse_timing.h"
#include "bench/bench_machine.h"
#include "bench/busy_load.h"
#include "bench/calibration_upsets.h"
#include "bench/key_latency.h"
#include "bench/peak_memory.h"
#include "bench/poll_cost.h"
#include "bench/pseudo_terminal.h"
#include "bench/report.h"
#include "bench/strobe_rows.h"
#include "bench/text_format.h"
#include "bench/trace_check.h"
#include "bench/vcd_edges.h"
#include "measurement/core_stalls.h"
#include "measurement/edge_analysis.h"
#include "platform/headless_front_end.h"
#include "platform/platform.h"
#include "platform/real_time.h"
#include "platform/sdl/sdl_front_end.h"
#include "platform/terminal/terminal_front_end.h"

namespace {

struct Options {
  double windowSeconds = 4;       // a row on a shared core
  double sweepWindowSeconds = 3;  // a row of the sweep: the least-squares fit needs 3 s
  std::vector<int> loads = {1, 2, 3};
  double upsetWindowSeconds = 5;
  double traceSeconds = 10;
  int calibrations = 10;
  int keys = 50;
  int pollCalls = 2000;
  std::string seriesDir;  // where the loaded rows' periods are written for the plots
  std::string headlessTool;
  std::string program;
  int pinCpu = -1;
  std::string vcdPath;
  int skipPeriods = 0;
  std::string sections = "calibration,sweep,loaded,upsets,trace,frontends,memory";

  bool wants(const std::string& section) const {
    return ("," + sections + ",").find("," + section + ",") != std::string::npos;
  }
};

// "1,2,3": the busy loops beside each shared core's rows, in turn.
std::vector<int> parseLoads(const std::string& text) {
  std::vector<int> loads;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    loads.push_back(std::atoi(text.substr(at, comma - at).c_str()));
    at = comma + 1;
  }
  return loads;
}

bool parseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const char* value = argv[i + 1];
    if (name == "--window")
      options.windowSeconds = std::atof(value);
    else if (name == "--sweep-window")
      options.sweepWindowSeconds = std::atof(value);
    else if (name == "--loads")
      options.loads = parseLoads(value);
    else if (name == "--upset-window")
      options.upsetWindowSeconds = std::atof(value);
    else if (name == "--trace-seconds")
      options.traceSeconds = std::atof(value);
    else if (name == "--calibrations")
      options.calibrations = std::atoi(value);
    else if (name == "--keys")
      options.keys = std::atoi(value);
    else if (name == "--poll-calls")
      options.pollCalls = std::atoi(value);
    else if (name == "--series-dir")
      options.seriesDir = value;
    else if (name == "--headless-tool")
      options.headlessTool = value;
    else if (name == "--program")
      options.program = value;
    else if (name == "--pin-cpu")
      options.pinCpu = std::atoi(value);
    else if (name == "--analyse-vcd")
      options.vcdPath = value;
    else if (name == "--skip-periods")
      options.skipPeriods = std::atoi(value);
    else if (name == "--only")
      options.sections = value;
    else
      return false;
  }
  return argc % 2 == 1;
}

// Prints the periods, frequency and duty of a trace, for comparing with another analyser.
int analyseVcd(const Options& options) {
  std::ifstream input(options.vcdPath);
  std::vector<EmulatedPort::Edge> edges;
  std::string error;
  if (!input || !readVcdEdges(input, edges, error)) {
    std::fprintf(stderr, "lumitakt-bench: %s: %s\n", options.vcdPath.c_str(),
                 input ? error.c_str() : std::strerror(errno));
    return 1;
  }
  const PulseTrain train = analysePulseTrain(fromRisingEdge(edges, options.skipPeriods));
  std::printf("periods %zu frequency_hz %.6f duty_percent %.6f\n", train.periods,
              train.periods ? 1e9 / train.meanPeriodNs : 0.0, train.duty * 100);
  return train.periods ? 0 : 1;
}

// The one core every strobe runs on: the one asked for, else the highest this process has.
int strobeCpu(const Options& options) {
  return options.pinCpu >= 0 ? options.pinCpu : twoCpus().back();
}

std::string sdlLabel() {
  const char* display = std::getenv("DISPLAY");
  return std::string("SDL2 (X display ") + (display ? display : "none") + ")";
}

MemoryRow memoryOf(const std::string& label, const std::vector<std::string>& argv) {
  MemoryRow row{label, "", -1};
  const ChildMemory child = measureChildPeakMemory(argv, {}, 4.0);
  row.notMeasured = child.error;
  row.peakKb = child.peakKb;
  return row;
}

// One period and flash a line, for the plots: seconds into the row, period (ms), flash
// width (ms), and the width as a share of the set period (%).
void writeSeries(const std::string& path, const StrobeRow& row) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (!file) {
    std::fprintf(stderr, "lumitakt-bench: %s: %s\n", path.c_str(), std::strerror(errno));
    return;
  }
  const long long start = row.train.shapes.empty() ? 0 : row.train.shapes.front().startNs;
  for (const PeriodShape& shape : row.train.shapes)
    std::fprintf(file, "%.6f %.6f %.6f %.4f\n", (shape.startNs - start) * 1e-9,
                 shape.periodNs * 1e-6, shape.highNs * 1e-6, shape.highNs / row.setPeriodNs * 100);
  std::fclose(file);
}

// The plots' rows: two busy loops, 10 %, the first run; "" for a row that is not plotted.
std::string seriesName(const StrobeRow& row, int busyLoops) {
  if (busyLoops != 2 || row.dutySteps != 2 || row.run != 1) return "";
  switch (row.strobe) {
    case Strobe::lumitakt:
      return "lumitakt";
    case Strobe::lumitaktRealTime:
      return "lumitakt-rt";
    case Strobe::referenceSleep:
      return "reference-sleep";
    default:
      break;
  }
  return "";
}

void measureCoreItself(const std::string& host, double seconds, BenchFindings& findings) {
  for (bool fifo : {false, true}) {
    std::fprintf(stderr, "%s: the core itself%s...\n", host.c_str(), fifo ? ", FIFO" : "");
    findings.coreStalls.push_back({host, measureCoreStalls(seconds, fifo)});
  }
}

// Every rate and duty of the sweep on the idle core, each strobe in turn, on one calibration.
void measureSweep(BenchMachine& machine, const Options& options, BenchFindings& findings) {
  std::fprintf(stderr, "idle core: calibrating...\n");
  const auto calibration = static_cast<float>(calibrateProgram(machine, 1).front());
  for (float frequency : sweepFrequencies)
    for (int duty : sweepDutySteps) {
      std::fprintf(stderr, "idle core: %.1f Hz, %d %%...\n", double{frequency}, duty * 5);
      for (Strobe strobe : sweepStrobes) {
        StrobeRow row = measureStrobeRow(machine, strobe, frequency, duty,
                                         options.sweepWindowSeconds, calibration);
        row.host = "idle core";
        findings.sweep.push_back(std::move(row));
      }
    }
  measureCoreItself("idle core", options.windowSeconds, findings);
}

// The rows beside `busyLoops` busy loops on the strobes' core: every one of them, then every
// one again, on a calibration made under that load.
void measureLoaded(BenchMachine& machine, const Options& options, int cpu, int busyLoops,
                   BenchFindings& findings) {
  constexpr std::size_t rowsPerRun =
      std::size(loadedFrequencies) * std::size(loadedDutySteps) * std::size(loadedStrobes);
  // Bounded: the rows, the core itself and a calibration, with room to spare.
  const int boundSeconds =
      static_cast<int>((loadedRuns * rowsPerRun + 2) * (options.windowSeconds + 0.2)) + 60;
  BusyLoad busy(busyLoops, {cpu}, boundSeconds);
  const std::string host =
      format("CPU %d shared with %d busy loop%s", cpu, busyLoops, busyLoops == 1 ? "" : "s");
  findings.loadedHosts.push_back(host);
  std::fprintf(stderr, "%s: calibrating...\n", host.c_str());
  const auto calibration = static_cast<float>(calibrateProgram(machine, 1).front());
  measureCoreItself(host, options.windowSeconds, findings);
  for (int run = 1; run <= loadedRuns; ++run)
    for (float frequency : loadedFrequencies)
      for (int duty : loadedDutySteps) {
        std::fprintf(stderr, "%s: run %d, %.0f Hz, %d %%...\n", host.c_str(), run,
                     double{frequency}, duty * 5);
        for (Strobe strobe : loadedStrobes) {
          StrobeRow row = measureStrobeRow(machine, strobe, frequency, duty, options.windowSeconds,
                                           calibration);
          row.host = host;
          row.run = run;
          const std::string series = seriesName(row, busyLoops);
          if (!series.empty() && !options.seriesDir.empty())
            writeSeries(format("%s/loaded-%.0fhz-%s.dat", options.seriesDir.c_str(),
                               double{frequency}, series.c_str()),
                        row);
          findings.loaded.push_back(std::move(row));
        }
      }
}

void measureCalibrations(BenchMachine& machine, int count, BenchFindings& findings) {
  std::fprintf(stderr, "calibrations...\n");
  findings.calibrations = calibrateProgram(machine, count);
}

using FrontEndOpener = std::function<std::unique_ptr<FrontEnd>(std::string& whyNot)>;

// One front end: its own pollKey cost, and the strobe run's key journeys on it.
void measureFrontEnd(BenchMachine& machine, const Options& options, BenchFindings& findings,
                     const std::string& label, const FrontEndOpener& open) {
  constexpr long long periodAt500Hz = 2'000'000;
  findings.pollSpacingNanoseconds = periodAt500Hz;
  std::string whyNot;
  if (std::unique_ptr<FrontEnd> frontEnd = open(whyNot)) {
    machine.install(*frontEnd);
    clearScreen();
    enterGraphicsMode();
    findings.pollCosts.push_back({label, "", measurePollCost(options.pollCalls, periodAt500Hz)});
    leaveGraphicsMode();
  } else {
    findings.pollCosts.push_back({label, whyNot, {}});
  }
  // Opened afresh: the key journeys enter and leave the graphics mode as the program does.
  if (std::unique_ptr<FrontEnd> frontEnd = open(whyNot))
    findings.keyJourneys.push_back(
        {label, "", measureKeyJourneys(machine, *frontEnd, options.keys, 20240611)});
  else
    findings.keyJourneys.push_back({label, whyNot, {}});
}

void measureFrontEnds(BenchMachine& machine, const Options& options, BenchFindings& findings) {
  measureFrontEnd(machine, options, findings, "headless", [](std::string&) {
    return std::unique_ptr<FrontEnd>(
        new HeadlessFrontEnd(std::vector<ScriptStep>{{"", std::chrono::hours(24)}}));
  });
  measureFrontEnd(machine, options, findings, sdlLabel(), [](std::string& whyNot) {
    std::string error;
    std::unique_ptr<FrontEnd> sdl = openSdlFrontEnd(error);
    if (!sdl) whyNot = "no display: " + error;
    return sdl;
  });
  PseudoTerminal terminal(gridRows, gridColumns);
  measureFrontEnd(machine, options, findings, "terminal (pseudo-terminal, 80 x 30)",
                  [&terminal](std::string& whyNot) -> std::unique_ptr<FrontEnd> {
                    whyNot = terminal.error();
                    if (!terminal.ready()) return nullptr;
                    return openTerminalFrontEnd(terminal.fd(), terminal.fd(), whyNot);
                  });
}

void measureMemory(const Options& options, BenchFindings& findings) {
  findings.memory.push_back({"lumitakt-bench itself (all front ends opened)", "", peakMemoryKb()});
  if (options.headlessTool.empty())
    findings.memory.push_back({"lumitakt-headless", "no --headless-tool given", -1});
  else
    findings.memory.push_back(
        memoryOf("lumitakt-headless", {options.headlessTool, "--keys", "wait:600000"}));
  if (options.program.empty())
    findings.memory.push_back({"lumitakt (SDL2)", "no --program given", -1});
  else if (!std::getenv("DISPLAY"))
    findings.memory.push_back({"lumitakt (SDL2)", "no DISPLAY to open a window on", -1});
  else
    findings.memory.push_back(
        memoryOf(std::string("lumitakt (SDL2, X display ") + std::getenv("DISPLAY") + ")",
                 {options.program}));
}

void measure(const Options& options, BenchFindings& findings) {
  BenchMachine machine;
  findings.writeNanoseconds = machine.port.writeNanoseconds();
  watchContinues();
  // As the program does at start-up; every strobe that asks for FIFO gets it from here on.
  findings.timingClass = offerRealTime();
  const int cpu = strobeCpu(options);
  CpuPinning pinning({cpu});
  findings.setup = format("every strobe on CPU %d%s", cpu,
                          pinning.pinned() ? "" : " (pinning failed: not pinned)");
  if (options.wants("calibration")) measureCalibrations(machine, options.calibrations, findings);
  if (options.wants("sweep")) measureSweep(machine, options, findings);
  if (options.wants("loaded"))
    for (int busyLoops : options.loads) measureLoaded(machine, options, cpu, busyLoops, findings);
  if (options.wants("upsets")) {
    std::fprintf(stderr, "a stop and a stall during the calibration...\n");
    findings.upsets = measureCalibrationUpsets(machine, options.upsetWindowSeconds);
  }
  if (options.wants("trace") && !options.headlessTool.empty() && !options.seriesDir.empty()) {
    std::fprintf(stderr, "the headless trace...\n");
    findings.traces.push_back(
        checkHeadlessTrace(options.headlessTool, options.seriesDir, options.traceSeconds));
  }
  if (options.wants("frontends")) {
    std::fprintf(stderr, "front ends...\n");
    calibrationSeconds = static_cast<float>(calibrateProgram(machine, 1).front());
    measureFrontEnds(machine, options, findings);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: lumitakt-bench [--window S] [--sweep-window S] [--loads 1,2,3]\n"
                 "                      [--upset-window S] [--trace-seconds S]"
                 " [--calibrations N]\n"
                 "                      [--keys N] [--poll-calls N] [--series-dir DIR]\n"
                 "                      [--headless-tool PATH] [--program PATH] [--pin-cpu N]\n"
                 "                      [--only calibration,sweep,loaded,upsets,trace,"
                 "frontends,memory]\n"
                 "       lumitakt-bench --analyse-vcd FILE [--skip-periods N]\n");
    return 2;
  }
  if (!options.vcdPath.empty()) return analyseVcd(options);

  BenchFindings findings;
  try {
    measure(options, findings);
  } catch (const ProgramExit& exit) {
    std::fprintf(stderr, "lumitakt-bench: the program ended with status %d mid-measurement\n",
                 exit.status);
    return 1;
  }
  if (options.wants("memory")) measureMemory(options, findings);
  printFindings(stdout, findings);
  return 0;
}
