// lumitakt-bench: how well the strobe keeps time on this machine. Drives the real calibration,
// pulse engine and strobe run on the emulated port, measures the keyboard poll of each front
// end and the programs' peak memory, and prints the findings as markdown.
//
//   lumitakt-bench [--seconds S] [--periods N] [--keys N] [--poll-calls N]
//                  [--load-seconds S] [--load-runs N] [--flash-seconds S] [--series-dir DIR]
//                  [--headless-tool PATH] [--program PATH] [--pin-cpu N] [--lock-memory]
//                  [--only noise,calibration,rows,load,flash,stall,frontends,memory]
//   lumitakt-bench --analyse-vcd FILE [--skip-periods N]
#include <sched.h>
#include <sys/mman.h>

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
#include "bench/edge_analysis.h"
#include "bench/key_latency.h"
#include "bench/machine_noise.h"
#include "bench/peak_memory.h"
#include "bench/poll_cost.h"
#include "bench/pseudo_terminal.h"
#include "bench/pulse_rows.h"
#include "bench/report.h"
#include "bench/stall_row.h"
#include "bench/text_format.h"
#include "bench/vcd_edges.h"
#include "platform/headless_front_end.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_front_end.h"
#include "platform/terminal/terminal_front_end.h"

namespace {

struct Options {
  double minimumSeconds = 5;
  int minimumPeriods = 20;
  int calibrations = 10;
  int keys = 50;
  int pollCalls = 2000;
  double loadSeconds = 4;
  int loadRuns = 3;
  // Load (d): the 50 Hz, 10 % row five times as long as the others, so that a last edge a
  // slice late moves its mean period by less than a hundredth of a per cent.
  double flashSeconds = 6;
  std::string seriesDir;  // where load (d)'s first 50 Hz, 10 % rows are written for plots
  std::string headlessTool;
  std::string program;
  int pinCpu = -1;
  bool lockMemory = false;
  std::string vcdPath;
  int skipPeriods = 0;
  std::string sections = "noise,calibration,rows,load,flash,stall,frontends,memory";

  bool wants(const std::string& section) const {
    return ("," + sections + ",").find("," + section + ",") != std::string::npos;
  }
};

bool parseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--lock-memory") {
      options.lockMemory = true;
      continue;
    }
    if (i + 1 == argc) return false;
    const char* value = argv[++i];
    if (name == "--seconds")
      options.minimumSeconds = std::atof(value);
    else if (name == "--periods")
      options.minimumPeriods = std::atoi(value);
    else if (name == "--keys")
      options.keys = std::atoi(value);
    else if (name == "--poll-calls")
      options.pollCalls = std::atoi(value);
    else if (name == "--load-seconds")
      options.loadSeconds = std::atof(value);
    else if (name == "--load-runs")
      options.loadRuns = std::atoi(value);
    else if (name == "--flash-seconds")
      options.flashSeconds = std::atof(value);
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
  return true;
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

std::string prepareProcess(const Options& options) {
  std::string setup;
  if (options.pinCpu >= 0) {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    CPU_SET(options.pinCpu, &cpus);
    setup += sched_setaffinity(0, sizeof cpus, &cpus) == 0
                 ? "pinned to CPU " + std::to_string(options.pinCpu)
                 : std::string("pinning failed: ") + std::strerror(errno);
  }
  if (options.lockMemory) {
    if (!setup.empty()) setup += ", ";
    setup += mlockall(MCL_CURRENT | MCL_FUTURE) == 0
                 ? "memory locked (mlockall)"
                 : std::string("mlockall failed: ") + std::strerror(errno);
  }
  return setup;
}

// 2, 5, ..., 500 Hz at 10 %, then 5 % and 100 % at 50 and 500 Hz.
std::vector<RowSetting> rowSettings() {
  std::vector<RowSetting> settings;
  for (float frequency : {2.0f, 5.0f, 10.0f, 25.0f, 50.0f, 100.0f, 200.0f, 300.0f, 400.0f, 500.0f})
    settings.push_back({frequency, 2});
  for (float frequency : {50.0f, 500.0f})
    for (int steps : {1, 20}) settings.push_back({frequency, steps});
  return settings;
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

// The calibration each way of writing flashes on: the last of its repeated calibrations.
float pacedCalibration = 0;
float pacedBeforeCalibration = 0;
float unpacedCalibration = 0;

RowResult measureRowWritten(BenchMachine& machine, WriteMode writes, RowSetting setting,
                            const Options& options, FrontEnd* display = nullptr,
                            const std::string& label = "") {
  machine.mode = writes;
  calibrationSeconds = writes == WriteMode::paced         ? pacedCalibration
                       : writes == WriteMode::pacedBefore ? pacedBeforeCalibration
                                                          : unpacedCalibration;
  return measureRow(machine, setting, options.minimumSeconds, options.minimumPeriods, display,
                    label);
}

std::vector<double>& calibrationsOf(BenchFindings& findings, WriteMode writes) {
  switch (writes) {
    case WriteMode::paced:
      return findings.calibrations;
    case WriteMode::pacedBefore:
      return findings.pacedBeforeCalibrations;
    case WriteMode::unpaced:
      break;
  }
  return findings.unpacedCalibrations;
}

// Each way in turn, so all see the same minutes of the machine.
void calibrateBothWays(BenchMachine& machine, int count, BenchFindings& findings) {
  for (int i = 0; i < count; ++i)
    for (WriteMode writes : {WriteMode::paced, WriteMode::pacedBefore, WriteMode::unpaced}) {
      machine.mode = writes;
      calibrationsOf(findings, writes).push_back(repeatCalibration(machine, 1).front());
    }
  // The control: the same calibrations, paced, on a clock that has run since the bench started.
  machine.mode = WriteMode::paced;
  machine.timeOfDay = &machine.sinceStart;
  for (int i = 0; i < count; ++i) {
    FrontEnd quiet;
    machine.install(quiet);
    calibrate();
    findings.calibrationsOnAnOldClock.push_back(calibrationSeconds);
  }
  machine.timeOfDay = &machine.clock;
  pacedCalibration = static_cast<float>(findings.calibrations.back());
  pacedBeforeCalibration = static_cast<float>(findings.pacedBeforeCalibrations.back());
  unpacedCalibration = static_cast<float>(findings.unpacedCalibrations.back());
  machine.mode = WriteMode::paced;
}

int availableCpus() {
  cpu_set_t allowed;
  sched_getaffinity(0, sizeof allowed, &allowed);
  return CPU_COUNT(&allowed);
}

// Loads (a) and (b), each run with a calibration of its own on the loaded machine.
void measureLoadRows(BenchMachine& machine, const Options& options, BenchFindings& findings) {
  const std::vector<int> two = twoCpus();
  const int cpus = availableCpus();
  struct Load {
    std::string label;
    int processes;
    std::vector<int> cpus;
  };
  const Load loads[] = {
      {format("(a) %d busy processes, one per CPU", cpus), cpus, {}},
      {format("(b) 2 busy processes and the strobe on CPUs %d and %d", two.front(), two.back()), 2,
       two},
  };
  constexpr int boundSeconds = 60;
  for (const Load& load : loads)
    for (int run = 1; run <= options.loadRuns; ++run)
      for (WriteMode writes : {WriteMode::paced, WriteMode::unpaced}) {
        std::fprintf(stderr, "load %s, run %d, %s...\n", load.label.substr(0, 3).c_str(), run,
                     writeModeName(writes));
        BusyLoad busy(load.processes, load.cpus, boundSeconds);
        std::optional<CpuPinning> pinning;
        if (!load.cpus.empty()) pinning.emplace(load.cpus);
        machine.mode = writes;
        const float calibration = static_cast<float>(repeatCalibration(machine, 1).front());
        for (float frequency : {50.0f, 500.0f}) {
          calibrationSeconds = calibration;
          RowResult row =
              measureRow(machine, {frequency, 2}, options.loadSeconds, options.minimumPeriods);
          row.load = load.label;
          row.run = run;
          findings.loadRows.push_back(row);
        }
      }
  // Heavier: more busy processes than CPUs under the strobe, calibrations only.
  const std::string heavier =
      format("(c) 4 busy processes and the strobe on CPUs %d and %d", two.front(), two.back());
  std::vector<LoadCalibrations> calibrations = {{heavier, WriteMode::paced, {}},
                                                {heavier, WriteMode::pacedBefore, {}},
                                                {heavier, WriteMode::unpaced, {}}};
  {
    std::fprintf(stderr, "load (c), calibrations...\n");
    BusyLoad busy(4, two, boundSeconds);
    CpuPinning pinning(two);
    for (int i = 0; i < 10; ++i)
      for (LoadCalibrations& each : calibrations) {
        machine.mode = each.writes;
        each.seconds.push_back(repeatCalibration(machine, 1).front());
      }
  }
  findings.loadCalibrations = calibrations;
  machine.mode = WriteMode::paced;
}

// One period and flash a line, for the plots: seconds into the row, period and flash width in
// ms, and the width as a share of the model period in per cent.
void writeSeries(const std::string& path, const RowResult& row) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (!file) {
    std::fprintf(stderr, "lumitakt-bench: %s: %s\n", path.c_str(), std::strerror(errno));
    return;
  }
  const long long start = row.train.shapes.empty() ? 0 : row.train.shapes.front().startNs;
  for (const PeriodShape& shape : row.train.shapes)
    std::fprintf(file, "%.6f %.6f %.6f %.4f\n", (shape.startNs - start) * 1e-9,
                 shape.periodNs * 1e-6, shape.highNs * 1e-6,
                 shape.highNs / row.modelPeriodNs * 100);
  std::fclose(file);
}

// Load (d): the strobe and two busy processes on one CPU, paced as the program writes and by
// the rule before, row by row in turn, each way on its own calibration made under the load.
void measureFlashRows(BenchMachine& machine, const Options& options, BenchFindings& findings) {
  const int cpu = twoCpus().back();
  findings.flashLoad = format("(d) 2 busy processes and the strobe on CPU %d", cpu);
  constexpr int boundSeconds = 200;
  constexpr WriteMode ways[] = {WriteMode::pacedBefore, WriteMode::paced};
  for (int run = 1; run <= options.loadRuns; ++run) {
    std::fprintf(stderr, "load (d), run %d...\n", run);
    BusyLoad busy(2, {cpu}, boundSeconds);
    CpuPinning pinning({cpu});
    float calibration[2] = {};
    for (int way = 0; way < 2; ++way) {
      machine.mode = ways[way];
      calibration[way] = static_cast<float>(repeatCalibration(machine, 1).front());
    }
    for (float frequency : {50.0f, 500.0f})
      for (int steps : {1, 2, 10})
        for (int way = 0; way < 2; ++way) {
          machine.mode = ways[way];
          calibrationSeconds = calibration[way];
          const bool longRow = frequency == 50.0f && steps == 2;
          RowResult row =
              measureRow(machine, {frequency, steps}, options.flashSeconds * (longRow ? 5 : 1), 0);
          row.load = findings.flashLoad;
          row.run = run;
          if (longRow && run == 1 && !options.seriesDir.empty())
            writeSeries(options.seriesDir + "/d-50hz-10-" +
                            (ways[way] == WriteMode::paced ? "after" : "before") + ".dat",
                        row);
          findings.flashRows.push_back(std::move(row));
        }
  }
  machine.mode = WriteMode::paced;
}

void measureStalls(BenchMachine& machine, BenchFindings& findings) {
  constexpr long long stall = 4'000'000;
  for (float frequency : {50.0f, 500.0f})
    for (WriteMode writes : {WriteMode::paced, WriteMode::unpaced}) {
      machine.mode = writes;
      calibrationSeconds = writes == WriteMode::paced ? pacedCalibration : unpacedCalibration;
      findings.stalls.push_back(measureStall(machine, frequency, stall));
    }
  machine.mode = WriteMode::paced;
  findings.pacingCost = measurePacingCost(machine, 2'000'000);
}

using FrontEndOpener = std::function<std::unique_ptr<FrontEnd>(std::string& whyNot)>;

// One front end as the benchmark uses it: its own pollKey cost, the strobe run's key journeys
// on it, and (with `withRows`) two accuracy rows with its poll between the periods.
void measureFrontEnd(BenchMachine& machine, const Options& options, BenchFindings& findings,
                     const std::string& label, const FrontEndOpener& open, bool withRows) {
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
  // Each measurement opens the front end afresh: the key journeys enter and leave the
  // graphics mode as the program does.
  if (std::unique_ptr<FrontEnd> frontEnd = open(whyNot))
    findings.keyJourneys.push_back(
        {label, "", measureKeyJourneys(machine, *frontEnd, options.keys, 20240611)});
  else
    findings.keyJourneys.push_back({label, whyNot, {}});
  if (!withRows) return;
  if (std::unique_ptr<FrontEnd> frontEnd = open(whyNot)) {
    // On display before the flashing starts, as the title screen is in the program: a new
    // window's first present is slow.
    machine.install(*frontEnd);
    clearScreen();
    enterGraphicsMode();
    pollKey();
    for (float frequency : {50.0f, 500.0f})
      for (WriteMode writes : {WriteMode::paced, WriteMode::unpaced})
        findings.rows.push_back(
            measureRowWritten(machine, writes, {frequency, 2}, options, frontEnd.get(), label));
    machine.mode = WriteMode::paced;
  }
}

void measureFrontEnds(BenchMachine& machine, const Options& options, BenchFindings& findings) {
  // The headless tool's front end, its script one long pause; the accuracy rows already
  // poll a front end that does as little.
  const FrontEndOpener headless = [](std::string&) -> std::unique_ptr<FrontEnd> {
    return std::make_unique<HeadlessFrontEnd>(
        std::vector<ScriptStep>{{"", std::chrono::hours(24)}});
  };
  measureFrontEnd(machine, options, findings, "headless", headless, false);
  measureFrontEnd(
      machine, options, findings, sdlLabel(),
      [](std::string& whyNot) {
        std::string error;
        std::unique_ptr<FrontEnd> sdl = openSdlFrontEnd(error);
        if (!sdl) whyNot = "no display: " + error;
        return sdl;
      },
      true);
  PseudoTerminal terminal(gridRows, gridColumns);
  measureFrontEnd(
      machine, options, findings, "terminal (pseudo-terminal, 80 x 30)",
      [&terminal](std::string& whyNot) -> std::unique_ptr<FrontEnd> {
        whyNot = terminal.error();
        if (!terminal.ready()) return nullptr;
        return openTerminalFrontEnd(terminal.fd(), terminal.fd(), whyNot);
      },
      true);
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

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: lumitakt-bench [--seconds S] [--periods N] [--keys N] [--poll-calls N]\n"
                 "                      [--load-seconds S] [--load-runs N] [--flash-seconds S]"
                 " [--series-dir DIR]\n"
                 "                      [--headless-tool PATH] [--program PATH] [--pin-cpu N]"
                 " [--lock-memory]\n"
                 "                      [--only noise,calibration,rows,load,flash,stall,"
                 "frontends,memory]\n"
                 "       lumitakt-bench --analyse-vcd FILE [--skip-periods N]\n");
    return 2;
  }
  if (!options.vcdPath.empty()) return analyseVcd(options);

  BenchFindings findings;
  findings.setup = prepareProcess(options);
  findings.minimumSeconds = options.minimumSeconds;
  findings.minimumPeriods = options.minimumPeriods;
  try {
    BenchMachine machine;
    if (options.wants("noise")) {
      std::fprintf(stderr, "machine noise...\n");
      findings.noise.push_back(measureMachineNoise(5, 0.6, 1000, machine.unpaced));
    }
    // The rows flash on the last of these calibrations of their way of writing.
    std::fprintf(stderr, "calibrating...\n");
    calibrateBothWays(machine, options.wants("calibration") ? options.calibrations : 1, findings);
    if (!options.wants("calibration")) {
      findings.calibrations.clear();
      findings.pacedBeforeCalibrations.clear();
      findings.unpacedCalibrations.clear();
      findings.calibrationsOnAnOldClock.clear();
    }
    // The idle rows also by the rule before flashes were kept whole: the control for them.
    for (const RowSetting& setting :
         options.wants("rows") ? rowSettings() : std::vector<RowSetting>{})
      for (WriteMode writes : {WriteMode::paced, WriteMode::pacedBefore, WriteMode::unpaced}) {
        std::fprintf(stderr, "flashing %.0f Hz at %d %%, %s...\n", setting.frequency,
                     setting.dutySteps * 5, writeModeName(writes));
        findings.rows.push_back(measureRowWritten(machine, writes, setting, options));
      }
    if (options.wants("noise") && options.wants("rows"))
      findings.noise.push_back(measureMachineNoise(5, 0.6, 1000, machine.unpaced));
    if (options.wants("stall")) {
      std::fprintf(stderr, "stalls...\n");
      measureStalls(machine, findings);
    }
    if (options.wants("load")) measureLoadRows(machine, options, findings);
    if (options.wants("flash")) measureFlashRows(machine, options, findings);
    if (options.wants("frontends")) {
      std::fprintf(stderr, "front ends...\n");
      calibrationSeconds = pacedCalibration;
      measureFrontEnds(machine, options, findings);
    }
  } catch (const ProgramExit& exit) {
    std::fprintf(stderr, "lumitakt-bench: the program ended with status %d mid-measurement\n",
                 exit.status);
    return 1;
  }
  if (options.wants("memory")) measureMemory(options, findings);
  printFindings(stdout, findings);
  return 0;
}
