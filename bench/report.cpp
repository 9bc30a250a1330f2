#include "bench/report.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>

namespace {

constexpr const char* micro = "\xc2\xb5";  // UTF-8 for the micro sign

std::string format(const char* pattern, ...) {
  char text[256];
  va_list arguments;
  va_start(arguments, pattern);
  std::vsnprintf(text, sizeof text, pattern, arguments);
  va_end(arguments);
  return text;
}

std::string microseconds(double nanoseconds) {
  return format("%.2f %ss", nanoseconds / 1000, micro);
}

std::string milliseconds(double nanoseconds) {
  return format("%.2f ms", nanoseconds / 1e6);
}

std::string signedPercent(double share) {
  return format("%+.4f %%", share * 100);
}

std::string jitterCell(double deviationNs, double periodNs) {
  return microseconds(deviationNs) + format(" (%.4f %%)", deviationNs / periodNs * 100);
}

double modelErrorOfMedian(const RowResult& row) {
  return row.train.medianPeriodNs / row.modelPeriodNs - 1;
}

void printRowTable(std::FILE* out, const std::vector<const RowResult*>& rows) {
  std::fprintf(out,
               "| Set | Duty set | Periods | Measured | Error vs set | Model | Error vs model "
               "(median period) | Error vs model (mean period) | Duty measured (model) | "
               "Jitter p50 | Jitter p99 | Jitter max |\n"
               "|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (const RowResult* row : rows) {
    const PulseTrain& train = row->train;
    const std::string set = format("%.1f Hz", row->setting.frequency) +
                            (row->display.empty() ? "" : ", " + row->display);
    if (train.periods == 0) {
      std::fprintf(out, "| %s | %d %% | 0 | no complete period recorded |||||||||\n", set.c_str(),
                   row->setting.dutySteps * 5);
      continue;
    }
    const double measuredHz = 1e9 / train.meanPeriodNs;
    std::fprintf(out,
                 "| %s | %d %% | %zu | %.4f Hz | %s | %.4f Hz | %s | %s | %.3f %% (%.3f %%) "
                 "| %s | %s | %s |\n",
                 set.c_str(), row->setting.dutySteps * 5, train.periods, measuredHz,
                 signedPercent(measuredHz / row->setting.frequency - 1).c_str(),
                 1e9 / row->modelPeriodNs, signedPercent(modelErrorOfMedian(*row)).c_str(),
                 signedPercent(train.meanPeriodNs / row->modelPeriodNs - 1).c_str(),
                 train.duty * 100, row->modelDuty * 100,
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
      "One calibrate() (the last of the ten below; all rows share it, as the program's runs "
      "do, so its own error moves every row alike), then for each row `frequency` and "
      "`dutySteps` set, computeLoopCounts() and pulseUntilKey() on the emulated port "
      "(1 %ss writes), every edge recorded, for max(%g s, %d periods); a front end "
      "that does nothing else types a key at the first empty poll after that. Periods "
      "run from one rising edge to the next (at 100 %% too, where the off phase is one "
      "pass). Model period: (floor(`onLoops`) + `offLoops` + 2) x `calibrationSeconds` / "
      "300000 s. Error vs set is the model's own error (its two extra passes, the "
      "rounding of the counts) and ours together; error vs model is ours alone. "
      "Jitter: |period - mean period| over the row's periods.\n\n",
      micro, findings.minimumSeconds, findings.minimumPeriods);
  printRowTable(out, rowsPolling(findings, false));
  const std::vector<const RowResult*> withDisplays = rowsPolling(findings, true);
  if (withDisplays.empty()) return;
  std::fprintf(out,
               "The same with a real front end's poll between the periods (its beforePoll and "
               "afterEmptyPoll run as in the program: SDL2 pumps the window system now and then, "
               "the terminal reads its input at every poll), not counted in the targets:\n\n");
  printRowTable(out, withDisplays);
}

double calibrationSpread(const std::vector<double>& calibrations) {
  const Summary summary = summarise(calibrations);
  return summary.count == 0 ? NAN : (summary.max - summary.min) / summary.mean;
}

void printCalibrations(std::FILE* out, const BenchFindings& findings) {
  const Summary summary = summarise(findings.calibrations);
  std::fprintf(out,
               "## Calibration repeatability\n\n"
               "%zu calibrate() calls in a row: `calibrationSeconds` mean %.6f s, min %.6f s, "
               "max %.6f s; spread (max - min) / mean = %.4f %%.\n\nValues (s):",
               summary.count, summary.mean, summary.min, summary.max,
               calibrationSpread(findings.calibrations) * 100);
  for (double seconds : findings.calibrations) std::fprintf(out, " %.6f", seconds);
  std::fprintf(out, "\n\n");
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

// One line of the targets table: `value` against `limit`, both in the unit `unit`.
void printTarget(std::FILE* out, const std::string& target, const std::string& measured,
                 double value, double limit) {
  if (std::isnan(value)) {
    std::fprintf(out, "| %s | %s | not measured | |\n", target.c_str(), measured.c_str());
    return;
  }
  const bool met = value <= limit;
  std::fprintf(out, "| %s | %s | %s | %.2f x the limit |\n", target.c_str(), measured.c_str(),
               met ? "met" : "**missed**", value / limit);
}

// The worst jitter p99, as a share of the period, of the rows at `frequency`.
double worstJitterShare(const BenchFindings& findings, float frequency, std::string& where) {
  double worst = NAN;
  for (const RowResult& row : findings.rows) {
    if (row.setting.frequency != frequency || row.train.periods == 0 || !row.display.empty())
      continue;
    const double share = row.train.deviationNs.p99 / row.train.meanPeriodNs;
    if (std::isnan(worst) || share > worst) {
      worst = share;
      where = format("%d %% duty", row.setting.dutySteps * 5);
    }
  }
  return worst;
}

const PollCostRow* pollCostOf(const BenchFindings& findings, const std::string& frontEnd) {
  for (const PollCostRow& row : findings.pollCosts)
    if (row.frontEnd.starts_with(frontEnd) && row.notMeasured.empty()) return &row;
  return nullptr;
}

void printTargets(std::FILE* out, const BenchFindings& findings) {
  std::fprintf(out, "## Targets\n\n| Target | Measured | Met? | How far |\n|---|---|---|---|\n");

  double worstModelError = NAN;
  std::string worstRow = "no row";
  for (const RowResult& row : findings.rows) {
    if (row.train.periods == 0 || !row.display.empty()) continue;
    const double error = std::abs(modelErrorOfMedian(row));
    if (std::isnan(worstModelError) || error > worstModelError) {
      worstModelError = error;
      worstRow = format("%.0f Hz, %d %%", row.setting.frequency, row.setting.dutySteps * 5);
    }
  }
  printTarget(out, "Error vs model, \\|median\\| <= 0.01 % at every row",
              format("worst %.4f %% (%s)", worstModelError * 100, worstRow.c_str()),
              worstModelError, 0.0001);

  for (const auto& [frequency, limit] : {std::pair{500.0f, 0.005}, std::pair{50.0f, 0.001}}) {
    std::string where;
    const double share = worstJitterShare(findings, frequency, where);
    printTarget(out,
                format("Jitter p99 <= %.1f %% of the period at %.0f Hz", limit * 100, frequency),
                format("worst %.4f %% (%s)", share * 100, where.c_str()), share, limit);
  }

  const double spread = calibrationSpread(findings.calibrations);
  printTarget(out, "Calibration spread <= 0.05 %", format("%.4f %%", spread * 100), spread, 0.0005);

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
               "many windows writing the emulated port: each write (with the step to the next) "
               "within 1 %ss of the usual is uninterrupted, and what the others took beyond the "
               "usual is time lost. Each such gap lengthens a write, and with it the calibration "
               "or a flash period.\n\n"
               "| When | Seconds | Step | Gaps per second | Timer ticks per second | Time lost | "
               "Time lost per window, min - max | Gap p50 | Gap p99 | Gap max | Uninterrupted "
               "write per window, min - max | Lost in interrupted writes per window, min - max |\n"
               "|---|---|---|---|---|---|---|---|---|---|---|---|\n",
               micro, micro);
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
  if (!findings.calibrations.empty()) printCalibrations(out, findings);
  if (!findings.pollCosts.empty()) printPollCosts(out, findings);
  if (!findings.keyJourneys.empty()) printKeyJourneys(out, findings);
  if (!findings.memory.empty()) printMemory(out, findings);
  if (!findings.noise.empty()) printNoise(out, findings);
}
