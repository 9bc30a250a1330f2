#include "bench/report.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "bench/text_format.h"

namespace {

constexpr const char* micro = "\xc2\xb5";  // UTF-8 for the micro sign

std::string microseconds(double nanoseconds) {
  return format("%.2f %ss", nanoseconds / 1000, micro);
}

std::string milliseconds(double nanoseconds) {
  return format("%.2f ms", nanoseconds / 1e6);
}

std::string signedPercent(double share) {
  return format("%+.5f %%", share * 100);
}

std::string jitterCell(double deviationNs, double periodNs) {
  return microseconds(deviationNs) + format(" (%.4f %%)", deviationNs / periodNs * 100);
}

double modelErrorOfMedian(const RowResult& row) {
  return row.train.medianPeriodNs / row.modelPeriodNs - 1;
}

double modelErrorOfMean(const RowResult& row) {
  return row.train.meanPeriodNs / row.modelPeriodNs - 1;
}

void printRowTable(std::FILE* out, const std::vector<const RowResult*>& rows,
                   bool withLoad = false) {
  std::fprintf(out,
               "| Set | Duty set | Writes |%s Calibration | Periods | Measured | Error vs set | "
               "Model | Error vs model (mean period) | Error vs model (median period) | Duty "
               "measured (model) | Jitter p50 | Jitter p99 | Jitter max |\n"
               "|---|---|---|%s---|---|---|---|---|---|---|---|---|---|---|\n",
               withLoad ? " Load | Run |" : "", withLoad ? "---|---|" : "");
  for (const RowResult* row : rows) {
    const PulseTrain& train = row->train;
    const std::string set = format("%.1f Hz", row->setting.frequency) +
                            (row->display.empty() ? "" : ", " + row->display);
    const std::string load =
        withLoad ? format(" %s | %d |", row->load.c_str(), row->run) : std::string();
    if (train.periods == 0) {
      std::fprintf(out,
                   "| %s | %d %% | %s |%s %.6f s | 0 | no complete period recorded |||||||||\n",
                   set.c_str(), row->setting.dutySteps * 5, writeModeName(row->writes),
                   load.c_str(), row->calibrationSeconds);
      continue;
    }
    const double measuredHz = 1e9 / train.meanPeriodNs;
    std::fprintf(out,
                 "| %s | %d %% | %s |%s %.6f s | %zu | %.4f Hz | %s | %.4f Hz | %s | %s | %.3f %% "
                 "(%.3f %%) | %s | %s | %s |\n",
                 set.c_str(), row->setting.dutySteps * 5, writeModeName(row->writes), load.c_str(),
                 row->calibrationSeconds, train.periods, measuredHz,
                 signedPercent(measuredHz / row->setting.frequency - 1).c_str(),
                 1e9 / row->modelPeriodNs, signedPercent(modelErrorOfMean(*row)).c_str(),
                 signedPercent(modelErrorOfMedian(*row)).c_str(), train.duty * 100,
                 row->modelDuty * 100,
                 jitterCell(train.deviationNs.median, train.meanPeriodNs).c_str(),
                 jitterCell(train.deviationNs.p99, train.meanPeriodNs).c_str(),
                 jitterCell(train.deviationNs.max, train.meanPeriodNs).c_str());
  }
  std::fprintf(out, "\n");
}

std::vector<const RowResult*> rowsPolling(const BenchFindings& findings, bool display) {
  std::vector<const RowResult*> rows;
  for (const RowResult& row : findings.rows)
    if (row.display.empty() != display) rows.push_back(&row);
  return rows;
}

void printRows(std::FILE* out, const BenchFindings& findings) {
  std::fprintf(
      out,
      "## Pulse accuracy\n\n"
      "Every row side by side: **paced** as the program writes the port (each write "
      "waits for a deadline that advances by 1 %ss through the pulse train, so time taken "
      "away is made up), **paced before** by the rule before flashes were kept whole (every "
      "late write goes at once; idle rows only, as the control), and **unpaced**, the "
      "baseline (each write spins 1 %ss from its own start, so it is not). Each way has its own "
      "calibrate() (the last of the ten below; all "
      "its rows share it, as the program's runs do), then for each row `frequency` and "
      "`dutySteps` set, computeLoopCounts() and pulseUntilKey() on the emulated port, every "
      "edge recorded, for max(%g s, %d periods); a front end that does nothing else types a "
      "key at the first empty poll after that. Periods run from one rising edge to the next "
      "(at 100 %% too, where the off phase is one pass). Model period: (floor(`onLoops`) + "
      "`offLoops` + 2) x `calibrationSeconds` / 300000 s. Error vs set is the model's own "
      "error (its two extra passes, the rounding of the counts) and ours together; error vs "
      "model is ours alone. Jitter: |period - mean period| over the row's periods.\n\n",
      micro, micro, findings.minimumSeconds, findings.minimumPeriods);
  printRowTable(out, rowsPolling(findings, false));
  const std::vector<const RowResult*> withDisplays = rowsPolling(findings, true);
  if (withDisplays.empty()) return;
  std::fprintf(out,
               "The same with a real front end's poll between the periods (its beforePoll and "
               "afterEmptyPoll run as in the program: SDL2 pumps the window system now and then, "
               "the terminal reads its input at every poll):\n\n");
  printRowTable(out, withDisplays);
}

// The median over the runs of one load, frequency and way of writing, and the worst run.
struct LoadSummary {
  double medianError = NAN;
  double worstError = NAN;
  int runs = 0;
};

LoadSummary summariseLoad(const BenchFindings& findings, const std::string& load, float frequency,
                          WriteMode writes) {
  std::vector<double> errors;
  LoadSummary summary;
  for (const RowResult& row : findings.loadRows) {
    if (row.load != load || row.setting.frequency != frequency || row.writes != writes ||
        row.train.periods == 0)
      continue;
    const double error = modelErrorOfMean(row);
    errors.push_back(std::abs(error));
    if (std::isnan(summary.worstError) || std::abs(error) > std::abs(summary.worstError))
      summary.worstError = error;
  }
  summary.runs = static_cast<int>(errors.size());
  if (!errors.empty()) summary.medianError = summarise(errors).median;
  return summary;
}

std::vector<std::string> loadsMeasured(const BenchFindings& findings) {
  std::vector<std::string> loads;
  for (const RowResult& row : findings.loadRows)
    if (std::find(loads.begin(), loads.end(), row.load) == loads.end()) loads.push_back(row.load);
  return loads;
}

void printLoadRows(std::FILE* out, const BenchFindings& findings) {
  std::fprintf(out,
               "## Pulse accuracy under load\n\n"
               "Busy processes started by the benchmark (each a loop of its own, ended by its "
               "process id after the run, and by itself after a minute at the latest). (a): as "
               "many as there are CPUs, strobe and load where the scheduler puts them. (b): two, "
               "pinned with the strobe to the same two CPUs, as on a two-core laptop. Each run "
               "starts the load, calibrates on it (its own calibration), flashes 50 Hz and "
               "500 Hz at 10 %%, and stops the load; paced and unpaced runs alternate.\n\n");
  std::vector<const RowResult*> rows;
  for (const RowResult& row : findings.loadRows) rows.push_back(&row);
  printRowTable(out, rows, true);
  std::fprintf(out,
               "| Load | Set | Writes | Runs | \\|Error vs model (mean period)\\|, median of "
               "the runs | Worst run |\n|---|---|---|---|---|---|\n");
  for (const std::string& load : loadsMeasured(findings))
    for (float frequency : {50.0f, 500.0f})
      for (WriteMode writes : {WriteMode::paced, WriteMode::unpaced}) {
        const LoadSummary summary = summariseLoad(findings, load, frequency, writes);
        std::fprintf(out, "| %s | %.0f Hz | %s | %d | %.5f %% | %s |\n", load.c_str(), frequency,
                     writeModeName(writes), summary.runs, summary.medianError * 100,
                     signedPercent(summary.worstError).c_str());
      }
  std::fprintf(out, "\n");
}

// Load (d)'s figures of one row: the flash widths and the periods against the model.
struct FlashFigures {
  Summary widthShare;  // each flash's width over the model period
  double meanError = NAN;
  double medianError = NAN;
  double fittedError = NAN;
  double shortestShare = NAN;  // the shortest period over the model's
};

FlashFigures flashFigures(const RowResult& row) {
  FlashFigures figures;
  if (row.train.periods == 0) return figures;
  std::vector<double> widths;
  double shortest = INFINITY;
  for (const PeriodShape& shape : row.train.shapes) {
    widths.push_back(static_cast<double>(shape.highNs) / row.modelPeriodNs);
    shortest = std::min(shortest, static_cast<double>(shape.periodNs));
  }
  figures.widthShare = summarise(widths);
  figures.meanError = modelErrorOfMean(row);
  figures.medianError = modelErrorOfMedian(row);
  figures.fittedError = row.train.fittedPeriodNs / row.modelPeriodNs - 1;
  figures.shortestShare = shortest / row.modelPeriodNs;
  return figures;
}

// Over the runs of one setting and way of writing under load (d).
struct FlashSummary {
  int runs = 0;
  double medianWidth = NAN;  // median over the runs of each run's median flash width
  double lowestP10 = NAN;    // the lowest 10th percentile of any run
  double medianError = NAN;  // median over the runs of |mean period vs model|
  double shortest = NAN;     // the shortest period of any run, over the model's
};

FlashSummary summariseFlashes(const BenchFindings& findings, RowSetting setting, WriteMode writes) {
  FlashSummary summary;
  std::vector<double> widths, errors;
  for (const RowResult& row : findings.flashRows) {
    if (row.setting.frequency != setting.frequency || row.setting.dutySteps != setting.dutySteps ||
        row.writes != writes || row.train.periods == 0)
      continue;
    const FlashFigures figures = flashFigures(row);
    widths.push_back(figures.widthShare.median);
    errors.push_back(std::abs(figures.meanError));
    summary.lowestP10 = std::isnan(summary.lowestP10)
                            ? figures.widthShare.p10
                            : std::min(summary.lowestP10, figures.widthShare.p10);
    summary.shortest = std::isnan(summary.shortest)
                           ? figures.shortestShare
                           : std::min(summary.shortest, figures.shortestShare);
  }
  summary.runs = static_cast<int>(widths.size());
  if (!widths.empty()) {
    summary.medianWidth = summarise(widths).median;
    summary.medianError = summarise(errors).median;
  }
  return summary;
}

// The shortest period of any load (d) row written `writes`, over the model's.
double shortestFlashPeriod(const BenchFindings& findings, WriteMode writes) {
  double shortest = NAN;
  for (const RowResult& row : findings.flashRows) {
    if (row.writes != writes || row.train.periods == 0) continue;
    const double share = flashFigures(row).shortestShare;
    shortest = std::isnan(shortest) ? share : std::min(shortest, share);
  }
  return shortest;
}

constexpr RowSetting flashSettings[] = {{50.0f, 1},  {50.0f, 2},  {50.0f, 10},
                                        {500.0f, 1}, {500.0f, 2}, {500.0f, 10}};

void printFlashRows(std::FILE* out, const BenchFindings& findings) {
  std::fprintf(
      out,
      "## Flashes under load (d)\n\n"
      "%s: two busy processes and the strobe pinned to one CPU, so the strobe has about a "
      "third of it and is away for several milliseconds at a time. **paced** as the program "
      "writes now (a flash is never cut short; only dark writes make lost time up, no dark "
      "part below half its time; 250 ms restart bound), **paced before** by the rule before "
      "(every late write goes at once; 20 ms bound), kept in the benchmark only "
      "(bench/paced_before_port.h). Each run starts the load, calibrates each way on it, then "
      "flashes each setting each way in turn; the 50 Hz, 10 %% row for five times as long as "
      "the others, so that a last edge a slice late does not decide its mean period. Flash "
      "width: from a rising edge to its falling edge, as a share of the model period, against "
      "the duty set. Fitted: the least-squares slope of the rising edges, which a late edge "
      "at either end hardly moves (a control for the mean).\n\n"
      "| Set | Duty set | Writes | Run | Calibration | Periods | Seconds | Flash p10 | Flash "
      "median | Flash p90 | Mean period vs model | Median period vs model | Fitted period vs "
      "model | Shortest period / model |\n"
      "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n",
      findings.flashLoad.c_str());
  for (const RowResult& row : findings.flashRows) {
    const FlashFigures figures = flashFigures(row);
    std::fprintf(
        out,
        "| %.1f Hz | %d %% | %s | %d | %.6f s | %zu | %.1f | %.2f %% | %.2f %% | %.2f %% | "
        "%s | %s | %s | %.3f |\n",
        row.setting.frequency, row.setting.dutySteps * 5, writeModeName(row.writes), row.run,
        row.calibrationSeconds, row.train.periods, row.measuredSeconds,
        figures.widthShare.p10 * 100, figures.widthShare.median * 100, figures.widthShare.p90 * 100,
        signedPercent(figures.meanError).c_str(), signedPercent(figures.medianError).c_str(),
        signedPercent(figures.fittedError).c_str(), figures.shortestShare);
  }
  std::fprintf(out,
               "\nOver the runs: the median of the runs' median flash widths, the lowest 10th "
               "percentile of any run, the median of the runs' \\|mean period vs model\\|, "
               "the shortest period of any run.\n\n"
               "| Set | Duty set | Writes | Runs | Flash median | Lowest flash p10 | \\|Mean "
               "period vs model\\| | Shortest period / model |\n"
               "|---|---|---|---|---|---|---|---|\n");
  for (const RowSetting& setting : flashSettings)
    for (WriteMode writes : {WriteMode::pacedBefore, WriteMode::paced}) {
      const FlashSummary summary = summariseFlashes(findings, setting, writes);
      std::fprintf(out, "| %.0f Hz | %d %% | %s | %d | %.2f %% | %.2f %% | %.4f %% | %.3f |\n",
                   setting.frequency, setting.dutySteps * 5, writeModeName(writes), summary.runs,
                   summary.medianWidth * 100, summary.lowestP10 * 100, summary.medianError * 100,
                   summary.shortest);
    }
  std::fprintf(out, "\n");
}

double calibrationSpread(const std::vector<double>& calibrations) {
  const Summary summary = summarise(calibrations);
  return summary.count == 0 ? NAN : (summary.max - summary.min) / summary.mean;
}

void printCalibrationLine(std::FILE* out, const char* writes, const std::vector<double>& values) {
  const Summary summary = summarise(values);
  std::fprintf(out, "| %s | %zu | %.6f s | %.6f s | %.6f s | %.4f %% |", writes, summary.count,
               summary.mean, summary.min, summary.max, calibrationSpread(values) * 100);
  for (double seconds : values) std::fprintf(out, " %.6f", seconds);
  std::fprintf(out, " |\n");
}

double idleCalibration(const BenchFindings& findings, WriteMode writes) {
  switch (writes) {
    case WriteMode::paced:
      return summarise(findings.calibrations).median;
    case WriteMode::pacedBefore:
      return summarise(findings.pacedBeforeCalibrations).median;
    case WriteMode::unpaced:
      break;
  }
  return summarise(findings.unpacedCalibrations).median;
}

// How many of the calibrations lie within `share` of `idle`, longer or shorter.
int calibrationsNear(const LoadCalibrations& load, double idle, double share) {
  int near = 0;
  for (double seconds : load.seconds) near += std::abs(seconds / idle - 1) <= share;
  return near;
}

void printCalibrations(std::FILE* out, const BenchFindings& findings) {
  std::fprintf(out,
               "## Calibration repeatability\n\n"
               "calibrate() %zu times each way, paced, paced before (the rule before flashes "
               "were kept whole) and unpaced alternating, each on a clock "
               "started just before it, as the program's clock reads near 0 at start-up and "
               "after a pause; spread = (max - min) / mean of `calibrationSeconds`. A paced "
               "calibration lasts 600000 paces (0.600000 s) plus whatever its last writes could "
               "not make up. The control: as many paced calibrations on a clock that has counted "
               "since the benchmark started, whose single-precision reads are coarser.\n\n"
               "| Writes | Calibrations | Mean | Min | Max | Spread | Values (s) |\n"
               "|---|---|---|---|---|---|---|\n",
               findings.calibrations.size());
  printCalibrationLine(out, "paced", findings.calibrations);
  if (!findings.pacedBeforeCalibrations.empty())
    printCalibrationLine(out, "paced before", findings.pacedBeforeCalibrations);
  if (!findings.unpacedCalibrations.empty())
    printCalibrationLine(out, "unpaced", findings.unpacedCalibrations);
  if (!findings.calibrationsOnAnOldClock.empty())
    printCalibrationLine(out, "paced, on a clock counting from the bench's start (control)",
                         findings.calibrationsOnAnOldClock);
  std::fprintf(out, "\n");
  if (findings.loadCalibrations.empty()) return;
  std::fprintf(out,
               "Under load, calibrate() again and again, each way against the median of its own "
               "idle calibrations above:\n\n"
               "| Load | Writes | Calibrations | Within 0.01 %% of idle | Over 0.1 %% long | "
               "Longest | Values (s) |\n"
               "|---|---|---|---|---|---|---|\n");
  for (const LoadCalibrations& load : findings.loadCalibrations) {
    const double idle = idleCalibration(findings, load.writes);
    const Summary summary = summarise(load.seconds);
    std::fprintf(out, "| %s | %s | %zu | %d | %d | %s |", load.load.c_str(),
                 writeModeName(load.writes), summary.count, calibrationsNear(load, idle, 0.0001),
                 static_cast<int>(load.seconds.size()) - calibrationsNear(load, idle, 0.001),
                 signedPercent(summary.max / idle - 1).c_str());
    for (double seconds : load.seconds) std::fprintf(out, " %.6f", seconds);
    std::fprintf(out, " |\n");
  }
  std::fprintf(out, "\n");
}

void printStalls(std::FILE* out, const BenchFindings& findings) {
  std::fprintf(out,
               "## A stall in the middle of an on phase\n\n"
               "The process sleeps once (nanosleep) halfway through the on phase of the fifth "
               "period, at 10 %% duty. Periods from the stalled one on, and their time high, "
               "against the model; before: the mean of the four periods ahead of it.\n\n"
               "| Set | Writes | Stall | Model period (high) | Before | Stalled period (high) | "
               "Next | Next but one | Third |\n|---|---|---|---|---|---|---|---|---|\n");
  for (const StallResult& stall : findings.stalls) {
    std::fprintf(out, "| %.0f Hz | %s | %s | %s (%s) | %s |", stall.frequency,
                 writeModeName(stall.writes), milliseconds(stall.stallNanoseconds).c_str(),
                 milliseconds(stall.modelPeriodNs).c_str(), milliseconds(stall.modelHighNs).c_str(),
                 signedPercent(stall.periodsBeforeNs / stall.modelPeriodNs - 1).c_str());
    for (std::size_t i = 0; i < stall.periodNs.size(); ++i)
      std::fprintf(out, " %s %s (%s) |", milliseconds(stall.periodNs[i]).c_str(),
                   signedPercent(stall.periodNs[i] / stall.modelPeriodNs - 1).c_str(),
                   i < stall.highNs.size() ? milliseconds(stall.highNs[i]).c_str() : "-");
    if (stall.periodNs.empty()) std::fprintf(out, " not enough periods recorded ||||");
    std::fprintf(out, "\n");
  }
  const PacingCost& cost = findings.pacingCost;
  std::fprintf(out,
               "\nThe pacing's own cost, writes per second: paced through writeDataPort "
               "%.0f (the pace allows 1000000); catching up (a train always behind, so no write "
               "waits) %.0f; the bare emulated write, no pacing, %.0f. Catching up, each write "
               "gains about %.0f ns on its deadline.\n\n",
               cost.pacedWritesPerSecond, cost.catchUpWritesPerSecond, cost.bareWritesPerSecond,
               cost.catchUpWritesPerSecond > 0 ? 1000 - 1e9 / cost.catchUpWritesPerSecond : 0);
}

void printPollCosts(std::FILE* out, const BenchFindings& findings) {
  const double period = findings.pollSpacingNanoseconds;
  double overhead = 0;
  for (const PollCostRow& row : findings.pollCosts)
    if (row.notMeasured.empty()) overhead = row.cost.timerOverheadNs;
  std::fprintf(out,
               "## pollKey with no key waiting\n\n"
               "Each call timed on its own with clock_gettime (the two reads' own median cost, "
               "%.0f ns, taken off), the calls %s apart as the pulse loop makes them at 500 Hz, "
               "the screen unchanged since the last present. Share: of the %s period.\n\n"
               "| Front end | Calls | Median | p99 | Max | Mean | Calls of 1 %ss or more | "
               "Median share | p99 share |\n"
               "|---|---|---|---|---|---|---|---|---|\n",
               overhead, milliseconds(period).c_str(), milliseconds(period).c_str(), micro);
  for (const PollCostRow& row : findings.pollCosts) {
    if (!row.notMeasured.empty()) {
      std::fprintf(out, "| %s | not measured: %s ||||||||\n", row.frontEnd.c_str(),
                   row.notMeasured.c_str());
      continue;
    }
    const Summary& cost = row.cost.nanoseconds;
    std::fprintf(out, "| %s | %zu | %s | %s | %s | %s | %.1f %% | %.4f %% | %.4f %% |\n",
                 row.frontEnd.c_str(), cost.count, microseconds(cost.median).c_str(),
                 microseconds(cost.p99).c_str(), microseconds(cost.max).c_str(),
                 microseconds(cost.mean).c_str(), row.cost.slowShare * 100,
                 cost.median / period * 100, cost.p99 / period * 100);
  }
  std::fprintf(out, "\n");
}

struct JourneyFigures {
  Summary redrawn, firstEdge, typedToFirstEdge, shown, present;
  std::size_t edgeAfterRedraw = 0;
};

JourneyFigures journeyFigures(const std::vector<KeyJourney>& journeys) {
  std::vector<double> redrawn, firstEdge, typed, shown, present;
  JourneyFigures figures;
  for (const KeyJourney& journey : journeys) {
    redrawn.push_back(static_cast<double>(journey.redrawn - journey.queued));
    firstEdge.push_back(static_cast<double>(journey.firstEdge - journey.queued));
    typed.push_back(static_cast<double>(journey.firstEdge - journey.typed));
    shown.push_back(static_cast<double>(journey.presented - journey.queued));
    present.push_back(static_cast<double>(journey.presentNanoseconds));
    figures.edgeAfterRedraw += journey.edgeAfterRedraw;
  }
  figures.redrawn = summarise(redrawn);
  figures.firstEdge = summarise(firstEdge);
  figures.typedToFirstEdge = summarise(typed);
  figures.shown = summarise(shown);
  figures.present = summarise(present);
  return figures;
}

std::string medianAndMax(const Summary& summary) {
  return milliseconds(summary.median) + " / " + milliseconds(summary.max);
}

void printKeyJourneys(std::FILE* out, const BenchFindings& findings) {
  std::fprintf(out,
               "## Key to new rate\n\n"
               "The real strobe run (runStrobe() after the title screen and a calibration) at "
               "50 Hz, 10 %%, PgUp and PgDn in turn (50 <-> 51 Hz). Each key is pressed at a "
               "random moment of a period, three periods after the last key's new rate began; "
               "like a real front end, the bench's moves it into the key queue at the next "
               "poll (**queued**). **First on-edge**: the first rising edge after that; the port "
               "stays 0 while the screen is redrawn, so it is the first edge of the new rate "
               "(checked: it comes after the redraw that recomputed the counts; a single on phase "
               "is too noisy here to tell 50 from 51 Hz, see Machine noise). The redrawn "
               "screen is shown by the display at the poll that ends the first new period "
               "(**shown**); **present** is what that poll's display took. Median / max, over "
               "the keys.\n\n"
               "| Display | Keys | First on-edge after the redraw | Queued -> redrawn | Queued -> "
               "first on-edge | "
               "Typed -> first on-edge | Queued -> shown | Present |\n"
               "|---|---|---|---|---|---|---|---|\n");
  for (const KeyJourneyRow& row : findings.keyJourneys) {
    if (!row.notMeasured.empty()) {
      std::fprintf(out, "| %s | not measured: %s |||||||\n", row.display.c_str(),
                   row.notMeasured.c_str());
      continue;
    }
    const JourneyFigures figures = journeyFigures(row.journeys);
    std::fprintf(out, "| %s | %zu | %zu of %zu | %s | %s | %s | %s | %s |\n", row.display.c_str(),
                 row.journeys.size(), figures.edgeAfterRedraw, row.journeys.size(),
                 medianAndMax(figures.redrawn).c_str(), medianAndMax(figures.firstEdge).c_str(),
                 medianAndMax(figures.typedToFirstEdge).c_str(),
                 medianAndMax(figures.shown).c_str(), medianAndMax(figures.present).c_str());
  }
  std::fprintf(out, "\n");
}

void printMemory(std::FILE* out, const BenchFindings& findings) {
  std::fprintf(
      out,
      "## Peak memory\n\n"
      "VmHWM (peak resident set; MB = 10^6 bytes) from /proc/<pid>/status after a few seconds of "
      "flashing at 50 Hz, read before the program is told to end.\n\n"
      "| Program | Peak memory |\n|---|---|\n");
  for (const MemoryRow& row : findings.memory) {
    if (!row.notMeasured.empty())
      std::fprintf(out, "| %s | not measured: %s |\n", row.program.c_str(),
                   row.notMeasured.c_str());
    else
      std::fprintf(out, "| %s | %.1f MB (%ld kB) |\n", row.program.c_str(), row.peakKb * 1024 / 1e6,
                   row.peakKb);
  }
  std::fprintf(out, "\n");
}

// One line of the targets table: `value` against `limit`, in the same unit, at most the limit
// (or with `atLeast`, at least); `baseline` what the unpaced write, or the paced write before
// flashes were kept whole, gave, where it was measured.
void printTarget(std::FILE* out, const std::string& target, const std::string& measured,
                 double value, double limit, const std::string& baseline = "",
                 bool atLeast = false) {
  if (std::isnan(value)) {
    std::fprintf(out, "| %s | %s | not measured | | %s |\n", target.c_str(), measured.c_str(),
                 baseline.c_str());
    return;
  }
  const bool met = atLeast ? value >= limit : value <= limit;
  std::fprintf(out, "| %s | %s | %s | %.2f x the limit | %s |\n", target.c_str(), measured.c_str(),
               met ? "met" : "**missed**", value / limit, baseline.c_str());
}

void printFlashTargets(std::FILE* out, const BenchFindings& findings) {
  if (findings.flashRows.empty()) return;
  const RowSetting setting{50.0f, 2};
  const FlashSummary paced = summariseFlashes(findings, setting, WriteMode::paced);
  const FlashSummary before = summariseFlashes(findings, setting, WriteMode::pacedBefore);
  const double duty = setting.dutySteps * 0.05;
  printTarget(out,
              "Load (d), 50 Hz 10 %: median flash width within 0.5 points of the duty set "
              "(median of the runs)",
              format("%.2f %% over %d runs", paced.medianWidth * 100, paced.runs),
              std::abs(paced.medianWidth - duty), 0.005,
              format("paced before: %.2f %%", before.medianWidth * 100));
  printTarget(out, "Load (d), 50 Hz 10 %: 10th percentile flash width >= 5 % (lowest run)",
              format("%.2f %%", paced.lowestP10 * 100), paced.lowestP10, duty / 2,
              format("paced before: %.2f %%", before.lowestP10 * 100), true);
  printTarget(out,
              "Load (d), 50 Hz 10 %: error vs model of the mean period <= 0.05 % (median of the "
              "runs)",
              format("%.4f %% over %d runs", paced.medianError * 100, paced.runs),
              paced.medianError, 0.0005, format("paced before: %.4f %%", before.medianError * 100));
  printTarget(out, "Load (d), every row: no period shorter than half the model's",
              format("%.3f x the model", shortestFlashPeriod(findings, WriteMode::paced)),
              shortestFlashPeriod(findings, WriteMode::paced), 0.5,
              format("paced before: %.3f x the model",
                     shortestFlashPeriod(findings, WriteMode::pacedBefore)),
              true);
}

void printLoadCalibrationTargets(std::FILE* out, const BenchFindings& findings) {
  const LoadCalibrations* paced = nullptr;
  const LoadCalibrations* before = nullptr;
  for (const LoadCalibrations& load : findings.loadCalibrations) {
    if (load.writes == WriteMode::paced) paced = &load;
    if (load.writes == WriteMode::pacedBefore) before = &load;
  }
  if (!paced) return;
  const int near = calibrationsNear(*paced, idleCalibration(findings, WriteMode::paced), 0.0001);
  const std::string beforeCell =
      before ? format("paced before: %d of %zu",
                      calibrationsNear(*before, idleCalibration(findings, WriteMode::pacedBefore),
                                       0.0001),
                      before->seconds.size())
             : std::string();
  printTarget(out, "Load (c): calibrations within 0.01 % of the idle median, 10 of 10",
              format("%d of %zu", near, paced->seconds.size()), near, 10, beforeCell, true);
}

// The worst of `measure` over the idle rows `accept` takes, and where it was.
struct Worst {
  double value = NAN;
  std::string where = "no row";
};

template <typename Accept, typename Measure>
Worst worstRow(const std::vector<RowResult>& rows, Accept accept, Measure measure) {
  Worst worst;
  for (const RowResult& row : rows) {
    if (row.train.periods == 0 || !accept(row)) continue;
    const double value = measure(row);
    if (std::isnan(worst.value) || value > worst.value) {
      worst.value = value;
      worst.where = format("%.0f Hz, %d %%", row.setting.frequency, row.setting.dutySteps * 5) +
                    (row.display.empty() ? "" : ", " + row.display);
    }
  }
  return worst;
}

std::string percentWhere(const Worst& worst) {
  return format("%.5f %% (%s)", worst.value * 100, worst.where.c_str());
}

const PollCostRow* pollCostOf(const BenchFindings& findings, const std::string& frontEnd) {
  for (const PollCostRow& row : findings.pollCosts)
    if (row.frontEnd.starts_with(frontEnd) && row.notMeasured.empty()) return &row;
  return nullptr;
}

void printTargets(std::FILE* out, const BenchFindings& findings) {
  std::fprintf(out,
               "## Targets\n\nMeasured on the paced writes, as the program runs; the unpaced "
               "baseline beside it, or where marked the paced write before flashes were kept "
               "whole.\n\n"
               "| Target | Measured (paced) | Met? | How far | Baseline |\n"
               "|---|---|---|---|---|\n");
  const auto meanError = [](const RowResult& row) { return std::abs(modelErrorOfMean(row)); };
  const auto idle = [](WriteMode writes) {
    return [writes](const RowResult& row) { return row.writes == writes && row.display.empty(); };
  };
  const auto polled = [](WriteMode writes) {
    return [writes](const RowResult& row) { return row.writes == writes && !row.display.empty(); };
  };
  const Worst idleError = worstRow(findings.rows, idle(WriteMode::paced), meanError);
  const Worst idleErrorUnpaced = worstRow(findings.rows, idle(WriteMode::unpaced), meanError);
  printTarget(out, "Error vs model of the mean period, idle, \\|worst row\\| 2-500 Hz <= 0.001 %",
              percentWhere(idleError), idleError.value, 0.00001, percentWhere(idleErrorUnpaced));

  const double spread = calibrationSpread(findings.calibrations);
  printTarget(out, "Calibration spread over 10 calibrations <= 0.01 %",
              format("%.4f %%", spread * 100), spread, 0.0001,
              format("%.4f %%", calibrationSpread(findings.unpacedCalibrations) * 100));

  for (const auto& [frequency, limit] : {std::pair{50.0f, 0.001}, std::pair{500.0f, 0.006}}) {
    const auto jitter = [](const RowResult& row) {
      return row.train.deviationNs.p99 / row.train.meanPeriodNs;
    };
    const auto at = [frequency](WriteMode writes) {
      return [frequency, writes](const RowResult& row) {
        return row.writes == writes && row.display.empty() && row.setting.frequency == frequency;
      };
    };
    printTarget(
        out,
        format("Jitter p99, idle, <= %.1f %% of the period at %.0f Hz", limit * 100, frequency),
        percentWhere(worstRow(findings.rows, at(WriteMode::paced), jitter)),
        worstRow(findings.rows, at(WriteMode::paced), jitter).value, limit,
        percentWhere(worstRow(findings.rows, at(WriteMode::unpaced), jitter)));
  }

  const Worst polledError = worstRow(findings.rows, polled(WriteMode::paced), meanError);
  printTarget(out, "Error vs model with the SDL2 and terminal polls, \\|worst row\\| <= 0.001 %",
              percentWhere(polledError), polledError.value, 0.00001,
              percentWhere(worstRow(findings.rows, polled(WriteMode::unpaced), meanError)));

  const std::vector<std::string> loads = loadsMeasured(findings);
  for (const std::string& load : loads) {
    if (!load.starts_with("(b)")) continue;
    for (float frequency : {50.0f, 500.0f}) {
      const LoadSummary paced = summariseLoad(findings, load, frequency, WriteMode::paced);
      const LoadSummary unpaced = summariseLoad(findings, load, frequency, WriteMode::unpaced);
      printTarget(out,
                  format("Under load (b), error vs model of the mean period at %.0f Hz, median "
                         "of the runs <= 0.05 %%",
                         frequency),
                  format("%.5f %% over %d runs, worst run %s", paced.medianError * 100, paced.runs,
                         signedPercent(paced.worstError).c_str()),
                  paced.medianError, 0.0005,
                  format("%.5f %%, worst run %s", unpaced.medianError * 100,
                         signedPercent(unpaced.worstError).c_str()));
    }
  }

  printFlashTargets(out, findings);
  printLoadCalibrationTargets(out, findings);

  const PollCostRow* sdl = pollCostOf(findings, "SDL2");
  printTarget(out, "pollKey median <= 0.5 us with SDL2",
              sdl ? microseconds(sdl->cost.nanoseconds.median) : "front end not measured",
              sdl ? sdl->cost.nanoseconds.median / 1000 : NAN, 0.5);

  // The key figure on the display a user sees: SDL2 when it ran, else the headless one.
  const KeyJourneyRow* keys = nullptr;
  for (const KeyJourneyRow& row : findings.keyJourneys)
    if (row.notMeasured.empty() && (!keys || row.display.starts_with("SDL2"))) keys = &row;
  const double keyMedian = keys ? journeyFigures(keys->journeys).firstEdge.median : NAN;
  printTarget(out, "Key to new rate <= 20 ms median (queued -> first on-edge)",
              keys ? milliseconds(keyMedian) + " (" + keys->display + ")" : "not measured",
              keyMedian / 1e6, 20);
  const double typedMedian = keys ? journeyFigures(keys->journeys).typedToFirstEdge.median : NAN;
  printTarget(out, "Key to new rate <= 20 ms median, from the key press (typed -> first on-edge)",
              keys ? milliseconds(typedMedian) + " (" + keys->display + ")" : "not measured",
              typedMedian / 1e6, 20);

  const MemoryRow* sdlMemory = nullptr;
  for (const MemoryRow& row : findings.memory)
    if (row.notMeasured.empty() && row.program.find("SDL2") != std::string::npos) sdlMemory = &row;
  printTarget(out, "Peak memory <= 40 MB with SDL2",
              sdlMemory ? format("%.1f MB", sdlMemory->peakKb * 1024 / 1e6) : "not measured",
              sdlMemory ? sdlMemory->peakKb * 1024 / 1e6 : NAN, 40);
  std::fprintf(out, "\n");
}

void printNoise(std::FILE* out, const BenchFindings& findings) {
  std::fprintf(out,
               "## Machine noise\n\n"
               "A loop that only reads the clock (a read costs the step below), pinned to one "
               "CPU, in windows of 0.6 s (a calibration's length): every gap of 1 %ss or more is "
               "time the CPU was taken away. The kernel's own timer ticks on that CPU are counted "
               "beside it; the gaps beyond them are the hypervisor's or the hardware's. Then as "
               "many windows of unpaced writes (the baseline, each a 1 %ss spin from its own "
               "start): each write (with the step to the next) within 1 %ss of the usual is "
               "uninterrupted, and what the others took beyond the usual is time lost. Each such "
               "gap lengthens an unpaced write, and with it its calibration or flash period; "
               "paced writes make it up.\n\n"
               "| When | Seconds | Step | Gaps per second | Timer ticks per second | Time lost | "
               "Time lost per window, min - max | Gap p50 | Gap p99 | Gap max | Uninterrupted "
               "write per window, min - max | Lost in interrupted writes per window, min - max |\n"
               "|---|---|---|---|---|---|---|---|---|---|---|---|\n",
               micro, micro, micro);
  const char* when[] = {"before the rows", "after the rows"};
  for (std::size_t i = 0; i < findings.noise.size(); ++i) {
    const MachineNoise& noise = findings.noise[i];
    std::fprintf(out,
                 "| %s | %.1f | %.0f ns | %.0f | %.0f | %.3f %% | %.3f - %.3f %% | %s | %s | %s | "
                 "%.2f - %.2f ns | %.3f - %.3f %% |\n",
                 when[i < 2 ? i : 1], noise.seconds, noise.clockReadNs,
                 noise.interruptionsPerSecond, noise.localTimerInterrupts / noise.seconds,
                 noise.lostShare * 100, noise.windowLostShare.min * 100,
                 noise.windowLostShare.max * 100, microseconds(noise.interruptionNs.median).c_str(),
                 microseconds(noise.interruptionNs.p99).c_str(),
                 microseconds(noise.interruptionNs.max).c_str(), noise.uninterruptedWriteNs.min,
                 noise.uninterruptedWriteNs.max, noise.interruptedWriteLostShare.min * 100,
                 noise.interruptedWriteLostShare.max * 100);
  }
  std::fprintf(out, "\n");
}

}  // namespace

void printFindings(std::FILE* out, const BenchFindings& findings) {
  if (!findings.setup.empty()) std::fprintf(out, "Process set-up: %s.\n\n", findings.setup.c_str());
  printTargets(out, findings);
  if (!findings.rows.empty()) printRows(out, findings);
  if (!findings.loadRows.empty()) printLoadRows(out, findings);
  if (!findings.flashRows.empty()) printFlashRows(out, findings);
  if (!findings.calibrations.empty()) printCalibrations(out, findings);
  if (!findings.stalls.empty()) printStalls(out, findings);
  if (!findings.pollCosts.empty()) printPollCosts(out, findings);
  if (!findings.keyJourneys.empty()) printKeyJourneys(out, findings);
  if (!findings.memory.empty()) printMemory(out, findings);
  if (!findings.noise.empty()) printNoise(out, findings);
}
