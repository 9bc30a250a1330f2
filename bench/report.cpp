/*
 * Turns the benchmark's findings into a Markdown report. printFindings writes the targets first
 * and then one section for each kind of measurement that has results. The section printers look
 * rows up by host, rate, duty, strobe and run, judge them against fixed limits and format the
 * cells with shared helpers. Nothing is measured or changed here: the helpers hand round pointers
 * into the findings, which must outlive the call. Table headers and cells are written apart, so a
 * column added to one has to be added to the other.
 */
#include "bench/report.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "bench/text_format.h"
#include "bench/two_runs.h"

namespace {

// Passed as a %s argument wherever it is needed, so the source itself stays plain ASCII.
constexpr const char* micro = "\xc2\xb5";  // UTF-8 for the micro sign

// Takes nanoseconds, as do the two helpers below: 1234 gives 1.23 in microseconds.
std::string microseconds(double nanoseconds) {
  return format("%.2f %ss", nanoseconds / 1000, micro);
}

std::string milliseconds(double nanoseconds) {
  return format("%.2f ms", nanoseconds / 1e6);
}

// For offsets: the sign is printed for late as well as early, so 1500 ns reads +1.5 and -1500 ns
// reads -1.5.
std::string signedMicroseconds(double nanoseconds) {
  return format("%+.1f %ss", nanoseconds / 1000, micro);
}

// The rate as the screen shows it, with its decimal comma.
std::string shown(float frequency) {
  // Counts on the point that %.1f prints in the C locale. Only that character is replaced: 50
  // becomes 50,0 Hz.
  std::string text = format("%.1f Hz", double{frequency});
  text[text.find('.')] = ',';
  return text;
}

// A reference strobe by its variant alone.
const char* variantName(Strobe strobe) {
  // Whatever is not one of the two sleep variants is named sleep+spin, so only reference strobes
  // should be passed in.
  return strobe == Strobe::referenceSleep || strobe == Strobe::referenceSleepFifo ? "sleep"
                                                                                  : "sleep+spin";
}

// Goes by the flag kept in the row and not by the strobe asked for, so the two can differ.
const char* className(const StrobeRow& row) {
  return row.realTime ? "FIFO" : "ordinary";
}

// Returns the first matching row, or null. Rates are compared exactly, which works as long as the
// caller asks with the same float value the row was measured at. A row without a single period
// counts as absent, so callers may use the figures of whatever they get back.
const StrobeRow* findRow(const std::vector<StrobeRow>& rows, const std::string& host,
                         float frequency, int dutySteps, Strobe strobe, int run = 1) {
  for (const StrobeRow& row : rows)
    if (row.host == host && row.frequency == frequency && row.dutySteps == dutySteps &&
        row.strobe == strobe && row.run == run && row.train.periods > 0)
      return &row;
  return nullptr;
}

// One line of a targets table.
void printTarget(std::FILE* out, const std::string& target, const std::string& row,
                 const std::string& measured, bool met, const std::string& beside = "") {
  // The texts go in as %s arguments, so a per cent sign in them is printed as it stands and must
  // not be doubled by callers that pass a plain literal.
  std::fprintf(out, "| %s | %s | %s | %s | %s |\n", target.c_str(), row.c_str(), measured.c_str(),
               met ? "met" : "**missed**", beside.c_str());
}

// ---- The sweep on the idle core: the rate shown.

constexpr double sweepPpm = 2;             // the period within this of 1 / f
// A point is a hundredth of the period, so at 50 Hz this allows 0.0002 of 20 ms, which is 4 us.
// The 2 ppm above allow 40 ns there.
constexpr double sweepFlashPoints = 0.02;  // the mean flash within this of the duty

// At full duty the port drops to 0 for one write a period; its dark part counts as one write
// while it is shorter than two.
bool darkAsOneWrite(const StrobeRow& row, long long writeNanoseconds) {
  // Judged by the longest dark part, so a single long one fails the row. With a write of 1000 ns,
  // 1999 ns passes and 2000 ns does not.
  return row.train.darkNs.max < 2.0 * static_cast<double>(writeNanoseconds);
}

std::string sweepCell(const StrobeRow* row) {
  // Lets the caller pass a failed lookup straight in: the table keeps its shape with a cell that
  // says so.
  if (!row) return "not run";
  std::string cell = format("%+.2f ppm, %+.4f", row->periodPpm(), row->meanFlashPoints());
  // 20 steps of 5 % are full duty, the only case where the dark part is a figure of its own.
  if (row->dutySteps == 20)
    cell += ", dark " + microseconds(row->train.darkNs.median) + " / " +
            microseconds(row->train.darkNs.max);
  return cell;
}

void printSweepTable(std::FILE* out, const BenchFindings& findings) {
  // The window printed is the first row's and stands for the whole sweep. The limits in the text
  // come from the constants and the port's write time used for judging, so text and verdicts
  // change together.
  std::fprintf(
      out,
      "## The rate shown: the sweep\n\n"
      "On the idle core, each rate and duty as the screen shows it, a window of %.1f s a row, "
      "every strobe in turn; the reference (sleep+spin) beside the program in each class. Each "
      "cell: the period against 1 / f shown (the least-squares slope through the row's rising "
      "edges, in ppm), the mean flash against the duty (in points of the period: the mean "
      "flash over 1 / f less the duty); at 100 %%, the dark part of the periods (from the fall "
      "to the next rise), median / longest. Targets: within %.0f ppm and %.2f points; at "
      "100 %%, where the flash is the period less its one dark write, every dark part shorter "
      "than two writes of the port (%s) in place of the flash's.\n\n"
      "| Shown | Duty |",
      findings.sweep.empty() ? 0.0 : findings.sweep.front().windowSeconds, sweepPpm,
      sweepFlashPoints, microseconds(2.0 * findings.writeNanoseconds).c_str());
  // The header, the rule under it and the cells all run through sweepStrobes in its own order,
  // which is what keeps each figure under its strobe.
  for (Strobe strobe : sweepStrobes) std::fprintf(out, " %s |", strobeName(strobe));
  std::fprintf(out, "\n|---|---|");
  // Only the number of strobes matters here; the cast keeps the compiler from warning of an unused
  // variable.
  for (Strobe strobe : sweepStrobes) {
    (void)strobe;
    std::fprintf(out, "---|");
  }
  std::fprintf(out, "\n");
  for (float frequency : sweepFrequencies)
    for (int duty : sweepDutySteps) {
      // A duty step is a twentieth of the period, hence times 5: 2 steps print as 10 %.
      std::fprintf(out, "| %s | %d %% |", shown(frequency).c_str(), duty * 5);
      for (Strobe strobe : sweepStrobes)
        std::fprintf(
            out, " %s |",
            sweepCell(findRow(findings.sweep, "idle core", frequency, duty, strobe)).c_str());
      std::fprintf(out, "\n");
    }
  std::fprintf(out, "\n");
}

// The sweep's targets for one strobe: how many rows meet each, and the worst.
void printSweepTargets(std::FILE* out, const BenchFindings& findings, Strobe strobe,
                       Strobe reference) {
  // One pass over the sweep gathers everything. Each row counts towards the rate target, and then
  // towards either the flash target or the dark one, so rows is the sum of flashRows and fullRows.
  std::size_t rows = 0, ratesMet = 0, flashRows = 0, flashesMet = 0, fullRows = 0, darkMet = 0;
  const StrobeRow *worstRate = nullptr, *worstFlash = nullptr, *worstDark = nullptr;
  double referenceRate = 0, referenceFlash = 0, referenceDark = 0;
  for (const StrobeRow& row : findings.sweep) {
    // A row that recorded no periods has nothing to judge and would count as a miss, or as a hit,
    // for no reason.
    if (row.train.periods == 0) continue;
    if (row.strobe == reference) {
      // Of the reference only the size of the worst error is kept, without its sign or its row,
      // since it is printed beside the verdict and not judged.
      referenceRate = std::max(referenceRate, std::abs(row.periodPpm()));
      if (row.dutySteps != 20)
        referenceFlash = std::max(referenceFlash, std::abs(row.meanFlashPoints()));
      else
        referenceDark = std::max(referenceDark, row.train.darkNs.max);
    }
    if (row.strobe != strobe) continue;
    ++rows;
    // Adding a comparison adds 1 when it holds and 0 when it does not.
    ratesMet += std::abs(row.periodPpm()) <= sweepPpm;
    // The null test takes the first row whatever its error is. After that only a strictly larger
    // error replaces it, so the earliest row wins a tie.
    if (!worstRate || std::abs(row.periodPpm()) > std::abs(worstRate->periodPpm()))
      worstRate = &row;
    // At full duty the flash is the period less one dark write. With a write of 1 us at 500 Hz
    // that is 0.05 points short of the duty, beyond the 0.02 allowed, so those rows are judged by
    // their dark part instead.
    if (row.dutySteps != 20) {
      ++flashRows;
      flashesMet += std::abs(row.meanFlashPoints()) <= sweepFlashPoints;
      if (!worstFlash || std::abs(row.meanFlashPoints()) > std::abs(worstFlash->meanFlashPoints()))
        worstFlash = &row;
    } else {
      ++fullRows;
      darkMet += darkAsOneWrite(row, findings.writeNanoseconds);
      if (!worstDark || row.train.darkNs.max > worstDark->train.darkNs.max) worstDark = &row;
    }
  }
  // Without rows there is no line at all, neither met nor missed. It also guards worstRate, which
  // is dereferenced below; the tests on flashRows and fullRows do the same for the other two
  // pointers.
  if (rows == 0) return;
  const auto where = [](const StrobeRow& row) {
    return format("%s, %d %%", shown(row.frequency).c_str(), row.dutySteps * 5);
  };
  const std::string label = std::string("idle core, every row of the sweep, ") + strobeName(strobe);
  // One row outside the limit is enough to miss the target, so the count and the farthest row are
  // printed to show how near it was.
  printTarget(out, format("Period within %.0f ppm of 1 / f shown", sweepPpm), label,
              format("%zu of %zu rows; the farthest %+.2f ppm (%s)", ratesMet, rows,
                     worstRate->periodPpm(), where(*worstRate).c_str()),
              ratesMet == rows,
              format("%s: the farthest %.2f ppm", strobeName(reference), referenceRate));
  if (flashRows > 0)
    printTarget(out, format("Mean flash within %.2f points of the duty", sweepFlashPoints), label,
                format("%zu of %zu rows below 100 %%; the farthest %+.4f points (%s)", flashesMet,
                       flashRows, worstFlash->meanFlashPoints(), where(*worstFlash).c_str()),
                flashesMet == flashRows,
                format("%s: the farthest %.4f points", strobeName(reference), referenceFlash));
  if (fullRows > 0)
    printTarget(
        out, "At 100 %: every dark part as short as one write", label,
        format("%zu of %zu rows; the longest dark part %s (%s)", darkMet, fullRows,
               microseconds(worstDark->train.darkNs.max).c_str(), where(*worstDark).c_str()),
        darkMet == fullRows,
        format("%s: the longest %s", strobeName(reference), microseconds(referenceDark).c_str()));
}

// The mean is a share of the set period, the percentiles are offsets from it. A p1 of 19998500 ns
// against a set 20 ms reads -1.5 us.
std::string periodFigures(const StrobeRow& row) {
  return format("mean %+.5f %%, p1 / p99 ", row.meanError() * 100) +
         signedMicroseconds(row.periodNs.p1 - row.setPeriodNs) + " / " +
         signedMicroseconds(row.periodNs.p99 - row.setPeriodNs);
}

// All three must hold, limits included. As p1 and p99 are tested and not the extremes, about one
// period in a hundred at either end may lie outside the spread.
bool periodsWithin(const StrobeRow& row, double meanShare, double spreadNs) {
  return std::abs(row.meanError()) <= meanShare &&
         std::abs(row.periodNs.p1 - row.setPeriodNs) <= spreadNs &&
         std::abs(row.periodNs.p99 - row.setPeriodNs) <= spreadNs;
}

// The CPU a strobe may take: 3 % at 50 Hz, 25 % at 500 Hz, and at 100 Hz 5 % (the same
// half a millisecond of CPU a period as at 500 Hz).
double cpuLimit(float frequency) {
  // 5 % of 10 ms and 25 % of 2 ms are both 0.5 ms; 3 % of 20 ms is 0.6 ms. A rate in between takes
  // the limit of the next step up: 75 Hz gets 5 %, and anything above 100 Hz gets 25 %.
  return frequency <= 50.0f ? 0.03 : frequency <= 100.0f ? 0.05 : 0.25;
}

// For a duty of 0.10 the median has to lie between 0.095 and 0.105 and the p10 at 0.09 or more.
// The median catches flashes that are wrong as a rule, the p10 those cut short now and then.
bool flashWhole(const StrobeRow& row) {
  return std::abs(row.flashShare.median - row.setDuty) <= 0.005 &&
         row.flashShare.p10 >= 0.9 * row.setDuty;
}

// Both figures are shares of the set period, as the duty is, so the three can be read against each
// other.
std::string flashFigures(const StrobeRow& row) {
  return format("%.3f / %.3f %% (duty %.0f %%)", row.flashShare.median * 100,
                row.flashShare.p10 * 100, row.setDuty * 100);
}

// Null when the core was not measured on that host in that class.
const CoreStalls* findCoreStalls(const BenchFindings& findings, const std::string& host,
                                 bool realTime) {
  for (const CoreStallRow& row : findings.coreStalls)
    if (row.host == host && row.stalls.realTime == realTime) return &row.stalls;
  return nullptr;
}

// What the core alone allows the spread target of a row of that class.
std::string coreCell(const BenchFindings& findings, const std::string& host, bool realTime) {
  // Without a control the cell stays blank and the target is still judged: this text explains a
  // spread and never excuses it.
  const CoreStalls* stalls = findCoreStalls(findings, host, realTime);
  return stalls ? format(
                      "the core spun on alone (%s): an edge due at a random moment %.2f %% of "
                      "the time 5 %ss late or more, %.3f %% 50 %ss or more",
                      realTime ? "FIFO" : "ordinary", stalls->lateShare5us * 100, micro,
                      stalls->lateShare50us * 100, micro)
                : "";
}

// The idle core's targets at 50,0 and 500,0 Hz, 10 %, the spread and the CPU, from the sweep.
void printIdleTargets(std::FILE* out, const BenchFindings& findings) {
  for (float frequency : {50.0f, 500.0f})
    for (Strobe strobe : {Strobe::lumitakt, Strobe::lumitaktRealTime}) {
      // Two steps are the 10 % named in the label. The rows are taken from the sweep, so a sweep
      // without this rate or duty simply leaves its targets out.
      const StrobeRow* row = findRow(findings.sweep, "idle core", frequency, 2, strobe);
      if (!row) continue;
      const bool realTime = strobe == Strobe::lumitaktRealTime;
      const std::string label =
          format("idle core, %s, 10 %%, %s", shown(frequency).c_str(), strobeName(strobe));
      // Always the sleep+spin reference of the same class, so that like is set against like.
      const StrobeRow* reference =
          findRow(findings.sweep, "idle core", frequency, 2,
                  realTime ? Strobe::referenceSpinFifo : Strobe::referenceSpin);
      const std::string beside = reference ? std::string(strobeName(reference->strobe)) + ": " +
                                                 periodFigures(*reference) +
                                                 format(", CPU %.1f %%", reference->cpuShare * 100)
                                           : "";
      // In nanoseconds: 5 us with real time, 50 us in the ordinary class.
      const double spread = realTime ? 5000 : 50000;
      // 0.00001 is the 0.001 % of the heading, 200 ns at 50 Hz. Beside this target stands what the
      // core does on its own; the reference goes beside the CPU target.
      printTarget(out, format("Mean within 0.001 %%, p1 / p99 within %.0f us", spread / 1000),
                  label, periodFigures(*row), periodsWithin(*row, 0.00001, spread),
                  coreCell(findings, "idle core", realTime));
      printTarget(out, format("CPU per second <= %.0f %%", cpuLimit(frequency) * 100), label,
                  format("%.2f %%", row->cpuShare * 100), row->cpuShare <= cpuLimit(frequency),
                  beside);
      // Not passed through format(), hence the single per cent sign.
      printTarget(out, "Median flash within 0.5 point of the duty, p10 >= 90 % of it", label,
                  flashFigures(*row), flashWhole(*row));
    }
}

void printSweepRows(std::FILE* out, const BenchFindings& findings) {
  std::fprintf(
      out,
      "### Every row of the sweep\n\n"
      "Against the set period (1 / f shown): the least-squares period, the mean, the p1 / p99 "
      "period; the flashes as a share of the set period; the dark part (period less flash); "
      "CPU: the strobing thread's user and system time (getrusage) per second of strobing.\n\n"
      "| Shown | Duty | Strobe | Class | Periods | Period (fit) vs 1 / f | Mean vs 1 / f | "
      "p1 / p99 vs 1 / f | Periods within 1 %% | Mean flash vs duty | Median / p10 flash | "
      "Dark part at 100 %%: median / longest | CPU per second |\n"
      "|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (float frequency : sweepFrequencies)
    for (int duty : sweepDutySteps)
      for (Strobe strobe : sweepStrobes) {
        const StrobeRow* row = findRow(findings.sweep, "idle core", frequency, duty, strobe);
        // Here a row that was not run is left out, whereas the table above keeps a cell for it.
        if (!row) continue;
        // The dark figures are built in a temporary string. It lives until the end of this whole
        // statement, so its c_str() is still valid when fprintf reads it; taken out into a pointer
        // first, it would not be.
        std::fprintf(out,
                     "| %s | %d %% | %s | %s | %zu | %+.3f ppm | %+.5f %% | %s / %s | %.1f %% | "
                     "%+.4f points | %.3f / %.3f %% | %s | %.2f %% |\n",
                     shown(frequency).c_str(), duty * 5, strobeName(strobe), className(*row),
                     row->train.periods, row->periodPpm(), row->meanError() * 100,
                     signedMicroseconds(row->periodNs.p1 - row->setPeriodNs).c_str(),
                     signedMicroseconds(row->periodNs.p99 - row->setPeriodNs).c_str(),
                     row->withinOnePercent * 100, row->meanFlashPoints(),
                     row->flashShare.median * 100, row->flashShare.p10 * 100,
                     duty == 20 ? (microseconds(row->train.darkNs.median) + " / " +
                                   microseconds(row->train.darkNs.max))
                                      .c_str()
                                : "",
                     row->cpuShare * 100);
      }
  std::fprintf(out, "\n");
}

// ---- The shared core: the program against the better reference, each row run twice.

// A figure of a loaded row: its name, its value as shown, and how bad it is (the smaller the
// better) for the comparison.
struct LoadedFigure {
  const char* name;
  // Makes the text for the cell, with the sign and unit a reader wants.
  std::function<std::string(const StrobeRow&)> show;
  // A distance from the ideal, 0 at best and without a sign, so that early and late count alike
  // and figures with different units can be compared by the same rule.
  std::function<double(const StrobeRow&)> badness;
};

// The order is that of the columns from mean to median flash in the header of the shared core's
// table. A figure added or moved here needs the same change there.
const std::vector<LoadedFigure>& loadedFigures() {
  // Built once, at the first call, and shared by every row after that.
  static const std::vector<LoadedFigure> figures = {
      {"mean vs set",
       [](const StrobeRow& row) { return format("%+.4f %%", row.meanError() * 100); },
       [](const StrobeRow& row) { return std::abs(row.meanError()); }},
      {"within 1 %",
       [](const StrobeRow& row) { return format("%.1f %%", row.withinOnePercent * 100); },
       [](const StrobeRow& row) { return 1 - row.withinOnePercent; }},
      {"p1",
       [](const StrobeRow& row) { return signedMicroseconds(row.periodNs.p1 - row.setPeriodNs); },
       [](const StrobeRow& row) { return std::abs(row.periodNs.p1 - row.setPeriodNs); }},
      {"p99",
       [](const StrobeRow& row) { return signedMicroseconds(row.periodNs.p99 - row.setPeriodNs); },
       [](const StrobeRow& row) { return std::abs(row.periodNs.p99 - row.setPeriodNs); }},
      {"median flash vs duty",
       [](const StrobeRow& row) {
         // From a share to points: a median of 0.098 at a duty of 0.10 prints -0.200.
         return format("%+.3f", (row.flashShare.median - row.setDuty) * 100);
       },
       [](const StrobeRow& row) { return std::abs(row.flashShare.median - row.setDuty); }},
  };
  return figures;
}

// Reduces two rows to one number each, which is all the comparison needs to know about a figure.
TwoRuns twoRuns(const StrobeRow& first, const StrobeRow& second,
                const std::function<double(const StrobeRow&)>& badness) {
  return {badness(first), badness(second)};
}

// The same row measured in run 1 and run 2. Either pointer is null when that run is missing.
struct RowPair {
  const StrobeRow* first = nullptr;
  const StrobeRow* second = nullptr;
  // Has to be true before either pointer is followed.
  bool whole() const { return first && second; }
};

// Looks in the loaded rows only; the sweep's rows are kept in a list of their own.
RowPair findPair(const BenchFindings& findings, const std::string& host, float frequency, int duty,
                 Strobe strobe) {
  return {findRow(findings.loaded, host, frequency, duty, strobe, 1),
          findRow(findings.loaded, host, frequency, duty, strobe, 2)};
}

// One figure's cell: met or missed, Lumitakt's two runs against the better reference's.
// How many of a class's judgements were met.
struct Tally {
  int met = 0;
  int judged = 0;
  void add(bool wasMet) {
    // Each judgement adds to judged and at most 1 to met, so met can never exceed it.
    met += wasMet;
    ++judged;
  }
};

// Judges a single figure. It picks the reference variant that did better on this figure, compares
// the program's two runs with it and prints all four values, so the reference named can change
// from one column to the next.
std::string comparisonCell(const LoadedFigure& figure, const RowPair& ours,
                           const RowPair (&references)[2], const Strobe (&names)[2], Tally& tally) {
  // Filled from the front, so a place in this array matches the place in references only when both
  // variants are there.
  TwoRuns theirs[2];
  int available = 0;
  for (int i = 0; i < 2; ++i)
    if (references[i].whole()) {
      theirs[available] = twoRuns(*references[i].first, *references[i].second, figure.badness);
      ++available;
    }
  // Both variants are required: the index found below is used for references and names too.
  // Leaving before the tally is touched keeps a cell that was not run out of the count of judged
  // figures.
  if (available < 2 || !ours.whole()) return "not run";
  const int best = better(theirs);
  const RowPair& reference = references[best];
  // By the rule the section's text gives: badness of 1.0 and 1.4 against 0.9 and 1.1 is worse by
  // 0.2 on average, within the larger spread of 0.4, and so counts as met.
  const bool met = atLeastAsGood(twoRuns(*ours.first, *ours.second, figure.badness), theirs[best]);
  tally.add(met);
  return format("%s: %s; %s vs %s; %s (%s)", met ? "met" : "**missed**",
                figure.show(*ours.first).c_str(), figure.show(*ours.second).c_str(),
                figure.show(*reference.first).c_str(), figure.show(*reference.second).c_str(),
                variantName(names[best]));
}

void printLoadedTargets(std::FILE* out, const BenchFindings& findings) {
  std::fprintf(
      out,
      "## On a shared core: against the better reference\n\n"
      "One CPU shared with 1, 2 or 3 busy loops (processes that only spin, pinned to the strobes' "
      "CPU); "
      "each rate and duty, each class, the program and both reference variants, every row "
      "run twice (run 1 of all of them, then run 2). Each cell: Lumitakt's two runs vs the "
      "better reference variant's in the same class (the one whose two runs average better on "
      "that figure), named in brackets. **met** when the mean of Lumitakt's two runs is as good "
      "or worse by no more than the spread between two runs (the larger of the program's and "
      "that reference's). Figures against the set period (1 / f) and the duty; p1 / p99 as "
      "the offset from the set period. CPU: at most 3 %% at 50 Hz, 5 %% at 100 Hz, 25 %% at "
      "500 Hz (the same half a millisecond of CPU a period at 100 as at 500 Hz), each run. "
      "Flash whole: the median within 0.5 point of the duty and the p10 at least 90 %% of it, "
      "each run.\n\n"
      "| Load | Set | Class | Mean vs set | Within 1 %% | p1 | p99 | Median flash vs duty (points) "
      "| CPU per second | Flash whole (median / p10) |\n"
      "|---|---|---|---|---|---|---|---|---|---|\n");
  // Indexed by the realTime flag itself, false being 0 and true 1. The summary lines at the end
  // read them the same way.
  Tally figures[2], cpu[2], whole[2];  // each by class: ordinary, real time
  for (const std::string& host : findings.loadedHosts)
    for (float frequency : loadedFrequencies)
      for (int duty : loadedDutySteps)
        for (bool realTime : {false, true}) {
          const Strobe program = realTime ? Strobe::lumitaktRealTime : Strobe::lumitakt;
          // Index 0 sleeps and index 1 sleeps and spins. The pairs fetched below keep this order,
          // because a cell takes the variant's name from the same index.
          const Strobe names[2] = {realTime ? Strobe::referenceSleepFifo : Strobe::referenceSleep,
                                   realTime ? Strobe::referenceSpinFifo : Strobe::referenceSpin};
          const RowPair ours = findPair(findings, host, frequency, duty, program);
          // Only the program's own runs decide whether there is a line. If a reference is missing,
          // the line stays and its comparisons read as not run.
          if (!ours.whole()) continue;
          const RowPair references[2] = {findPair(findings, host, frequency, duty, names[0]),
                                         findPair(findings, host, frequency, duty, names[1])};
          std::fprintf(out, "| %s | %s, %d %% | %s |", host.c_str(), shown(frequency).c_str(),
                       duty * 5, className(*ours.first));
          // Each call writes a cell and also adds to the tally of this class, so a row with all
          // its runs brings five judgements.
          for (const LoadedFigure& figure : loadedFigures())
            std::fprintf(
                out, " %s |",
                comparisonCell(figure, ours, references, names, figures[realTime]).c_str());
          const double limit = cpuLimit(frequency);
          // Both runs have to keep the limit; a good one does not make up for a bad one. The
          // flashes are held to the same.
          const bool cpuMet = ours.first->cpuShare <= limit && ours.second->cpuShare <= limit;
          const bool wholeMet = flashWhole(*ours.first) && flashWhole(*ours.second);
          // Counted for every line printed, even when a reference is missing, since neither
          // verdict depends on one. The totals of figures and of rows can therefore differ by more
          // than the factor of five.
          cpu[realTime].add(cpuMet);
          whole[realTime].add(wholeMet);
          std::fprintf(out, " %s: %.2f; %.2f %% | %s: %.3f / %.3f; %.3f / %.3f %% |\n",
                       cpuMet ? "met" : "**missed**", ours.first->cpuShare * 100,
                       ours.second->cpuShare * 100, wholeMet ? "met" : "**missed**",
                       ours.first->flashShare.median * 100, ours.first->flashShare.p10 * 100,
                       ours.second->flashShare.median * 100, ours.second->flashShare.p10 * 100);
        }
  std::fprintf(out, "\n");
  // An int and not a bool, as it serves as the index; 0 is the ordinary class.
  for (int realTime : {0, 1})
    std::fprintf(out,
                 "- %s: %d of %d figures at least as good as the better reference; CPU within "
                 "its limit in %d of %d rows; every flash whole in %d of %d.\n",
                 realTime ? "Real time" : "Ordinary class", figures[realTime].met,
                 figures[realTime].judged, cpu[realTime].met, cpu[realTime].judged,
                 whole[realTime].met, whole[realTime].judged);
  std::fprintf(out, "\n");
}

void printLoadedRows(std::FILE* out, const BenchFindings& findings) {
  std::fprintf(
      out,
      "### Every row on the shared core\n\n"
      "Each cell: run 1; run 2. Against the set period (1 / f) and the duty; flashes as a "
      "share of the set period; p10 flash as a share of the duty.\n\n"
      "| Load | Set | Strobe | Class | Periods | Mean vs set | Within 1 %% | p1 / p99 vs set | "
      "Median flash vs duty (points) | p10 flash / duty | Longest period | CPU per second |\n"
      "|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (const std::string& host : findings.loadedHosts)
    for (float frequency : loadedFrequencies)
      for (int duty : loadedDutySteps)
        for (Strobe strobe : loadedStrobes) {
          const RowPair pair = findPair(findings, host, frequency, duty, strobe);
          // A row needs both runs to appear, as each cell shows the two side by side.
          if (!pair.whole()) continue;
          const StrobeRow& a = *pair.first;
          const StrobeRow& b = *pair.second;
          const auto p1p99 = [](const StrobeRow& row) {
            return signedMicroseconds(row.periodNs.p1 - row.setPeriodNs) + " / " +
                   signedMicroseconds(row.periodNs.p99 - row.setPeriodNs);
          };
          // The two runs can have ended up in different classes, which is said as mixed and not
          // given under one name. The p10 flash is divided by the duty here, so 90 % is the limit
          // used for a whole flash: 0.09 at a duty of 0.10.
          std::fprintf(
              out,
              "| %s | %s, %d %% | %s | %s | %zu; %zu | %+.4f; %+.4f %% | %.1f; %.1f %% | %s; %s | "
              "%+.3f; %+.3f | %.1f; %.1f %% | %s; %s | %.2f; %.2f %% |\n",
              host.c_str(), shown(frequency).c_str(), duty * 5, strobeName(strobe),
              a.realTime == b.realTime ? className(a) : "mixed", a.train.periods, b.train.periods,
              a.meanError() * 100, b.meanError() * 100, a.withinOnePercent * 100,
              b.withinOnePercent * 100, p1p99(a).c_str(), p1p99(b).c_str(),
              (a.flashShare.median - a.setDuty) * 100, (b.flashShare.median - b.setDuty) * 100,
              a.flashShare.p10 / a.setDuty * 100, b.flashShare.p10 / b.setDuty * 100,
              milliseconds(a.periodNs.max).c_str(), milliseconds(b.periodNs.max).c_str(),
              a.cpuShare * 100, b.cpuShare * 100);
        }
  std::fprintf(out, "\n");
}

// ---- The rest.

void printTargets(std::FILE* out, const BenchFindings& findings) {
  std::fprintf(out,
               "## Targets\n\n"
               "Lumitakt without and with real time, the reference beside it (same run, same "
               "minutes). The shared core's targets are in their own section below.\n\n"
               "| Target | Row | Measured | Met? | Beside it |\n|---|---|---|---|---|\n");
  // Each class of the program is set beside the sleep+spin reference of its own class.
  printSweepTargets(out, findings, Strobe::lumitakt, Strobe::referenceSpin);
  printSweepTargets(out, findings, Strobe::lumitaktRealTime, Strobe::referenceSpinFifo);
  printIdleTargets(out, findings);
  // Held to the same limits as the sweep, so at the 20 ms set here the fitted period may be off by
  // 40 ns. The calibration's length is printed to show whether the upset reached it, but takes no
  // part in the verdict.
  for (const UpsetRow& upset : findings.upsets) {
    const StrobeRow& row = upset.row;
    printTarget(
        out,
        format("50,0 Hz after a stop or stall in the calibration: period within %.0f "
               "ppm of 20 ms, mean flash within %.2f points",
               sweepPpm, sweepFlashPoints),
        format("%s, %s %.1f s", strobeName(row.strobe),
               upset.upset == Upset::stop ? "stop" : "stall", upset.upsetNanoseconds * 1e-9),
        format("%+.2f ppm, %+.4f points (calibration %.6f s)", row.periodPpm(),
               row.meanFlashPoints(), upset.calibrationSeconds),
        std::abs(row.periodPpm()) <= sweepPpm &&
            std::abs(row.meanFlashPoints()) <= sweepFlashPoints);
  }
  std::fprintf(out, "\n");
}

void printCoreStalls(std::FILE* out, const BenchFindings& findings) {
  // Four micro signs are passed for the four 5 us and 50 us figures in the text and the header; a
  // change to the wording has to keep their number.
  std::fprintf(
      out,
      "## The core itself\n\n"
      "The control for the rows' spread: on the same core, beside the same load, a thread that "
      "only reads CLOCK_MONOTONIC for the window, in each class. A stall is a moment of at least "
      "5 %ss between two reads: the core was taken from the thread (an interrupt, the tick, the "
      "hypervisor). An edge due inside a stall comes late by what is left of it whatever the "
      "strobe does, so the share of time below is, for a strobe whose edges fall at random "
      "against the stalls, about the share of its edges that late; a p1 / p99 within 5 %ss needs "
      "that share under 1 %%. Only edges that keep clear of the stalls (a period the tick "
      "divides) do better.\n\n"
      "| Host | Class | Spun | Stalls per second | Median / p99 / longest stall | Time an edge "
      "would be 5 %ss late or more | 50 %ss late or more |\n|---|---|---|---|---|---|---|\n",
      micro, micro, micro, micro);
  for (const CoreStallRow& row : findings.coreStalls) {
    const CoreStalls& stalls = row.stalls;
    // The shares are fractions of the time spun: 0.004 prints as 0.400 %, below the 1 % that the
    // text names as the bound for p1 and p99.
    std::fprintf(out, "| %s | %s | %.1f s | %.0f | %s / %s / %s | %.3f %% | %.3f %% |\n",
                 row.host.c_str(), stalls.realTime ? "FIFO" : "ordinary", stalls.seconds,
                 stalls.stallsPerSecond, microseconds(stalls.stallNs.median).c_str(),
                 microseconds(stalls.stallNs.p99).c_str(), microseconds(stalls.stallNs.max).c_str(),
                 stalls.lateShare5us * 100, stalls.lateShare50us * 100);
  }
  std::fprintf(out, "\n");
}

void printUpsets(std::FILE* out, const BenchFindings& findings) {
  std::fprintf(out,
               "## A stop or a stall during the calibration\n\n"
               "On the idle core: the process stopped (SIGSTOP from a helper process 0.2 s "
               "into the calibration, SIGCONT 2 s later) or one write of the calibration "
               "sleeping 0.5 s; then 50,0 Hz, 10 %%, as the screen shows it (20 ms), in each "
               "class. The period is the least-squares slope through the rises.\n\n"
               "| Strobe | Class | Upset | Calibration | Periods | Period (fit) vs 20 ms | Mean "
               "period | Mean flash vs duty |\n|---|---|---|---|---|---|---|---|\n");
  // Only reports the figures; the verdicts on these rows stand among the targets.
  for (const UpsetRow& upset : findings.upsets) {
    const StrobeRow& row = upset.row;
    std::fprintf(
        out, "| %s | %s | %s %.1f s | %.6f s | %zu | %+.2f ppm | %.5f ms | %+.4f points |\n",
        strobeName(row.strobe), className(row), upset.upset == Upset::stop ? "stop" : "stall",
        upset.upsetNanoseconds * 1e-9, upset.calibrationSeconds, row.train.periods, row.periodPpm(),
        row.train.meanPeriodNs / 1e6, row.meanFlashPoints());
  }
  std::fprintf(out, "\n");
}

// Relative to the smallest value: 0.600 and 0.603 give 0.005, printed as 0.5 %. The list must not
// be empty, as the ends it finds are dereferenced.
double spread(const std::vector<double>& values) {
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  return (*high - *low) / *low;
}

void printCalibrations(std::FILE* out, const BenchFindings& findings) {
  std::fprintf(out,
               "## Calibrations\n\n"
               "calibrate() on the idle core, in turn (two writes a pass, each the emulated "
               "port's 1 %ss spin). The calibration sets the loop counts, the program's data "
               "model; the flashes are timed from the rate shown, so its spread moves no "
               "period.\n\n"
               "| Calibrations | Min | Max | Spread |\n|---|---|---|---|\n",
               micro);
  // At least one value is needed here, which the caller's test for an empty list ensures.
  const std::vector<double>& values = findings.calibrations;
  std::fprintf(out, "| %zu | %.6f s | %.6f s | %.4f %% |\n\n", values.size(),
               *std::min_element(values.begin(), values.end()),
               *std::max_element(values.begin(), values.end()), spread(values) * 100);
}

// Everything is set against the run's own median and not against the set period, so a rate that is
// steadily off does not show; only the scatter does.
void printTraceLine(std::FILE* out, const char* run, double seconds, const Summary& p,
                    std::size_t longer, std::size_t shorter) {
  std::fprintf(out, "| %s | %.0f | %zu | %.5f ms | %s / %s | %s / %s | %zu | %zu |\n", run, seconds,
               p.count, p.median / 1e6, signedMicroseconds(p.p1 - p.median).c_str(),
               signedMicroseconds(p.p99 - p.median).c_str(),
               signedMicroseconds(p.min - p.median).c_str(),
               signedMicroseconds(p.max - p.median).c_str(), longer, shorter);
}

void printTraces(std::FILE* out, const BenchFindings& findings) {
  std::fprintf(
      out,
      "## The headless trace\n\n"
      "`lumitakt-headless --keys 'F5 wait:MS Esc I' --trace FILE` on the idle core: "
      "500 Hz, 10 %%, its VCD written as it runs (4 KiB pieces, at polls). The periods "
      "read back from the file from the fourth on, against their median.\n\n"
      "| Run | Seconds | Periods | Median | p1 / p99 | Min / max | Periods > 1 %% longer | "
      "Periods > 1 %% shorter |\n|---|---|---|---|---|---|---|---|\n");
  for (const TraceCheck& trace : findings.traces) {
    // The reason takes the place of the figures and the bars after it close the columns left, so
    // the table keeps its width.
    if (!trace.notMeasured.empty()) {
      std::fprintf(out, "| lumitakt-headless | %.0f | not measured: %s ||||||\n", trace.seconds,
                   trace.notMeasured.c_str());
      continue;
    }
    printTraceLine(out, "lumitakt-headless, traced", trace.seconds, trace.periodNs,
                   trace.longPeriods, trace.shortPeriods);
  }
  // The control: the same engine and class on the same core, in process, nothing written.
  if (const StrobeRow* row = findRow(findings.sweep, "idle core", 500.0f, 2, Strobe::lumitakt)) {
    std::size_t longer = 0, shorter = 0;
    for (const PeriodShape& shape : row->train.shapes) {
      // Counted here from the single periods, to match what a trace brings with it. For a median
      // of 2 ms, longer means above 2.02 ms and shorter below 1.98 ms; exactly 1 % off counts as
      // neither.
      longer += static_cast<double>(shape.periodNs) > row->periodNs.median * 1.01;
      shorter += static_cast<double>(shape.periodNs) < row->periodNs.median * 0.99;
    }
    printTraceLine(out, "Lumitakt in the bench, untraced (the sweep's 500,0 Hz, 10 % row)",
                   row->windowSeconds, row->periodNs, longer, shorter);
  }
  std::fprintf(out, "\n");
}

void printPollCosts(std::FILE* out, const BenchFindings& findings) {
  const double period = findings.pollSpacingNanoseconds;
  // The text has room for one figure, so that of the last front end measured stands for them all;
  // it stays 0 when none was.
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
    // The shares divide a call's cost by the spacing, which the text calls the period: 500 ns in 2
    // ms is 0.0250 %.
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
  // A count of keys, where the others are times in nanoseconds.
  std::size_t edgeAfterRedraw = 0;
};

// Turns the moments of each journey into durations and sums them up one by one. The medians of two
// columns need not come from the same key, so they cannot be added or subtracted.
JourneyFigures journeyFigures(const std::vector<KeyJourney>& journeys) {
  std::vector<double> redrawn, firstEdge, typed, shown, present;
  JourneyFigures figures;
  for (const KeyJourney& journey : journeys) {
    redrawn.push_back(static_cast<double>(journey.redrawn - journey.queued));
    firstEdge.push_back(static_cast<double>(journey.firstEdge - journey.queued));
    // Counted from the press and not from the queue, so it also holds the wait for the next poll.
    typed.push_back(static_cast<double>(journey.firstEdge - journey.typed));
    shown.push_back(static_cast<double>(journey.presented - journey.queued));
    // Already a duration, so nothing is taken off.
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
               "is too short to tell 50 from 51 Hz). The redrawn "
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
    // Worked out only for displays that were measured; the others have left the loop by now.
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
  // The kernel's kB is 1024 bytes while MB here is a million: 12000 kB are 12288000 bytes and
  // print as 12.3 MB.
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

}  // namespace

// The targets come first and are always printed, since they skip by themselves whatever has no
// rows. The other sections are left out when their list is empty, which saves bare tables and, for
// the calibrations, is needed to find a minimum at all.
void printFindings(std::FILE* out, const BenchFindings& findings) {
  if (!findings.setup.empty()) std::fprintf(out, "Process set-up: %s.\n\n", findings.setup.c_str());
  if (!findings.timingClass.empty())
    std::fprintf(out, "offerRealTime(): `%s`\n\n", findings.timingClass.c_str());
  printTargets(out, findings);
  if (!findings.sweep.empty()) {
    printSweepTable(out, findings);
    printSweepRows(out, findings);
  }
  if (!findings.loaded.empty()) {
    printLoadedTargets(out, findings);
    printLoadedRows(out, findings);
  }
  if (!findings.coreStalls.empty()) printCoreStalls(out, findings);
  if (!findings.upsets.empty()) printUpsets(out, findings);
  if (!findings.traces.empty()) printTraces(out, findings);
  if (!findings.calibrations.empty()) printCalibrations(out, findings);
  if (!findings.pollCosts.empty()) printPollCosts(out, findings);
  if (!findings.keyJourneys.empty()) printKeyJourneys(out, findings);
  if (!findings.memory.empty()) printMemory(out, findings);
}
