/*
 * Writes the findings of a benchmark run to a stream as Markdown, one section per kind of
 * measurement. printFindings fixes the order of the sections and skips those without data; the
 * section printers look up or walk through the rows, scale the figures and print them. Periods
 * arrive in nanoseconds and shares as fractions of 1, so the scaling to microseconds,
 * milliseconds, points or percent is done here. Targets are judged on the unrounded figures, and
 * the same lookups supply the figures printed beside them. Nothing is kept between calls.
 */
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

std::string signedMicroseconds(double nanoseconds) {
  return format("%+.1f %ss", nanoseconds / 1000, micro);
}

// The relative error of the mean period as a signed fraction, positive when the strobe runs too
// slowly. A mean of 20,002,000 ns against a model of 20,000,000 ns gives 0.0001, shown in the
// tables as +0.01000 %.
double meanError(const StrobeRow& row) {
  return row.train.meanPeriodNs / row.modelPeriodNs - 1;
}

// Returns the first row that matches host, frequency and strobe and has at least one period, or
// null. A row without periods counts as absent, which keeps its empty statistics out of the
// tables. The float comparison is exact, so callers must ask for the very value the row was stored
// with, such as 50.0f. The pointer refers into `findings` and holds only while that vector is
// unchanged.
const StrobeRow* findRow(const BenchFindings& findings, const std::string& host, float frequency,
                         Strobe strobe) {
  for (const StrobeRow& row : findings.rows)
    if (row.host == host && row.frequency == frequency && row.strobe == strobe &&
        row.train.periods > 0)
      return &row;
  return nullptr;
}

// The figures of a row that the targets compare, each the smaller the better.
struct Figures {
  double meanError;       // |mean period / model - 1|
  double p1Off;           // |p1 period - model|, ns
  double p99Off;          // |p99 period - model|, ns
  double medianFlashOff;  // |median flash - duty|, points of the period
  double p10FlashShort;   // how far the p10 flash falls short of the duty, points; 0 if not
  double longestOver;     // longest period - model, ns
  double cpu;             // CPU per second of strobing
};

// Turns offsets into sizes, except where one direction alone counts: a p10 flash longer than the
// duty gives 0, and the longest period keeps its sign. With a duty of 0.1, a p10 flash of 0.095 is
// 0.5 points short and one of 0.104 is 0 short.
Figures figuresOf(const StrobeRow& row) {
  return {std::abs(meanError(row)),
          std::abs(row.periodNs.p1 - row.modelPeriodNs),
          std::abs(row.periodNs.p99 - row.modelPeriodNs),
          std::abs(row.flashShare.median - row.modelDuty) * 100,
          std::max(0.0, row.modelDuty - row.flashShare.p10) * 100,
          row.periodNs.max - row.modelPeriodNs,
          row.cpuShare};
}

// The figures of `row` worse than `reference`'s by more than they are shown to (0.00001 %,
// 0.1 us, 0.001 points, 0.01 % of a CPU), named; "" when none is.
std::string worseThan(const StrobeRow& row, const StrobeRow& reference) {
  const Figures ours = figuresOf(row);
  const Figures theirs = figuresOf(reference);
  std::string worse;
  // Appends one named figure, with a semicolon between entries but none before the first, so an
  // empty string remains the sign that nothing was worse.
  const auto note = [&worse](bool isWorse, const std::string& text) {
    if (!isWorse) return;
    if (!worse.empty()) worse += "; ";
    worse += text;
  };
  note(ours.meanError > theirs.meanError + 1e-7,
       format("mean %.5f %% vs %.5f %%", ours.meanError * 100, theirs.meanError * 100));
  note(ours.p1Off > theirs.p1Off + 100,
       "p1 " + microseconds(ours.p1Off) + " vs " + microseconds(theirs.p1Off));
  // The slack is in nanoseconds. Offsets of 5,250 against 5,100 differ by 150 and are named; 5,180
  // against 5,100 differ by 80 and pass as no worse.
  note(ours.p99Off > theirs.p99Off + 100,
       "p99 " + microseconds(ours.p99Off) + " vs " + microseconds(theirs.p99Off));
  note(ours.medianFlashOff > theirs.medianFlashOff + 0.001,
       format("median flash off by %.3f vs %.3f points", ours.medianFlashOff,
              theirs.medianFlashOff));
  note(ours.p10FlashShort > theirs.p10FlashShort + 0.001,
       format("p10 flash short by %.3f vs %.3f points", ours.p10FlashShort, theirs.p10FlashShort));
  note(ours.longestOver > theirs.longestOver + 100, "longest period +" +
                                                        microseconds(ours.longestOver) + " vs +" +
                                                        microseconds(theirs.longestOver));
  note(ours.cpu > theirs.cpu + 0.0001,
       format("CPU %.2f %% vs %.2f %%", ours.cpu * 100, theirs.cpu * 100));
  return worse;
}

// The introduction goes through fprintf as a format string, so a literal percent sign is doubled
// and its three %s take the micro sign. Adding or dropping one in the text needs the same change
// in the argument list.
void printRowTables(std::FILE* out, const BenchFindings& findings) {
  std::fprintf(
      out,
      "## Strobes side by side\n\n"
      "Each row a window of strobing at the set frequency, 10 %%, on the emulated port, every "
      "edge recorded with its time; the strobes take turns in the same minutes. **Lumitakt "
      "before**: the engine before the clock's deadlines (two real writes a pass, each paced "
      "to 1 %ss by the per-write pacer), kept in the bench. **Lumitakt after**: the program's "
      "pulseUntilKey() through the platform services, in the ordinary class and with real "
      "time (Machine::realTimePulses after offerRealTime()). **Reference**: the timer strobe "
      "(absolute deadlines, clock_nanosleep with TIMER_ABSTIME; *sleep+spin* sleeps to "
      "200 %ss before each edge and spins the rest), each without and with SCHED_FIFO; the "
      "sleep+spin ones once more at Lumitakt's model period, which the kernel's tick does not "
      "divide, as the control for where the edges fall against the tick. **Margin**: the "
      "margin experiment, the program's edge timer on the program's phases as holdDataPort "
      "drives it, with the margin rule the engine was first committed with (fading by a 32nd "
      "a wake-up: the control for the program's 4096th) or held at 200 %ss. "
      "Model period: Lumitakt's is (floor(`onLoops`) + `offLoops` + 2) x "
      "`calibrationSeconds` / 300000 on the engine's own calibration (made under the row's "
      "load), the reference's the set period. p1 / p99 period and the longest period as the "
      "offset from the model; flash widths as a share of the model period; CPU: the strobing "
      "thread's user and system time (getrusage) per second of strobing. Class: what the "
      "strobing thread ran in.\n\n"
      "| Host | Set | Strobe | Class | Periods | Model period | Mean vs model | p1 / p99 period "
      "vs model | Periods within 1 %% | Median / p10 flash | Longest period (gap) | Shortest "
      "period | CPU per second |\n"
      "|---|---|---|---|---|---|---|---|---|---|---|---|---|\n",
      micro, micro, micro);
  // Rows come out in the order of these loops, not in the order they were measured, so the strobes
  // of one host and frequency stand together for comparison. Combinations without a usable row are
  // left out.
  for (const std::string& host : findings.hosts)
    for (float frequency : {50.0f, 500.0f})
      for (Strobe strobe : allStrobes) {
        const StrobeRow* row = findRow(findings, host, frequency, strobe);
        if (!row) continue;
        // Several c_str() pointers come from temporary strings, which live until the whole fprintf
        // call has ended; storing such a pointer in a variable beforehand would leave it dangling.
        std::fprintf(out,
                     "| %s | %.0f Hz | %s | %s | %zu | %.6f ms | %+.5f %% | %s / %s | %.1f %% | "
                     "%.3f / %.3f %% | %s (%s) | %s | %.2f %% |\n",
                     host.c_str(), frequency, strobeName(strobe),
                     row->realTime ? "FIFO" : "ordinary", row->train.periods,
                     row->modelPeriodNs / 1e6, meanError(*row) * 100,
                     signedMicroseconds(row->periodNs.p1 - row->modelPeriodNs).c_str(),
                     signedMicroseconds(row->periodNs.p99 - row->modelPeriodNs).c_str(),
                     row->withinOnePercent * 100, row->flashShare.median * 100,
                     row->flashShare.p10 * 100, milliseconds(row->periodNs.max).c_str(),
                     signedMicroseconds(row->periodNs.max - row->modelPeriodNs).c_str(),
                     milliseconds(row->periodNs.min).c_str(), row->cpuShare * 100);
      }
  std::fprintf(out, "\n");
}

// One line of the targets table.
void printTarget(std::FILE* out, const std::string& target, const std::string& row,
                 const std::string& measured, bool met, const std::string& beside = "") {
  // The texts are arguments to %s and not part of the format, so a target's name may hold a single
  // percent sign.
  std::fprintf(out, "| %s | %s | %s | %s | %s |\n", target.c_str(), row.c_str(), measured.c_str(),
               met ? "met" : "**missed**", beside.c_str());
}

std::string rowLabel(const std::string& host, float frequency, Strobe strobe) {
  return format("%s, %.0f Hz, %s", host.c_str(), frequency, strobeName(strobe));
}

std::string periodFigures(const StrobeRow& row) {
  return format("mean %+.5f %%, p1 / p99 ", meanError(row) * 100) +
         signedMicroseconds(row.periodNs.p1 - row.modelPeriodNs) + " / " +
         signedMicroseconds(row.periodNs.p99 - row.modelPeriodNs);
}

// Checks the mean and both tails, limits included. `meanShare` is a fraction and `spreadNs` is in
// nanoseconds: 0.00001 on a 20 ms period lets the mean be 200 ns off, while 5000 lets p1 and p99
// each be 5 us off to either side.
bool periodsWithin(const StrobeRow& row, double meanShare, double spreadNs) {
  return std::abs(meanError(row)) <= meanShare &&
         std::abs(row.periodNs.p1 - row.modelPeriodNs) <= spreadNs &&
         std::abs(row.periodNs.p99 - row.modelPeriodNs) <= spreadNs;
}

std::string beforeCell(const BenchFindings& findings, const std::string& host, float frequency) {
  const StrobeRow* before = findRow(findings, host, frequency, Strobe::before);
  return before ? "before: " + periodFigures(*before) +
                      format(", CPU %.1f %%, median / p10 flash %.2f / %.2f %%",
                             before->cpuShare * 100, before->flashShare.median * 100,
                             before->flashShare.p10 * 100)
                : "";
}

// Returns the first measurement of that host and class, or null, which coreCell turns into a blank
// cell. The class must match so that a FIFO row is set beside a core that was spun in FIFO.
const CoreStalls* findCoreStalls(const BenchFindings& findings, const std::string& host,
                                 bool realTime) {
  for (const CoreStallRow& row : findings.coreStalls)
    if (row.host == host && row.stalls.realTime == realTime) return &row.stalls;
  return nullptr;
}

// What the core alone allows the spread target of a row of that class.
std::string coreCell(const BenchFindings& findings, const std::string& host, bool realTime) {
  const CoreStalls* stalls = findCoreStalls(findings, host, realTime);
  return stalls ? format(
                      "the core spun on alone (%s): an edge due at a random moment %.2f %% of "
                      "the time 5 %ss late or more, %.3f %% 50 %ss or more",
                      realTime ? "FIFO" : "ordinary", stalls->lateShare5us * 100, micro,
                      stalls->lateShare50us * 100, micro)
                : "";
}

// Prints the stalls in the order they were recorded. As a worked case for the share columns, take
// 100 stalls a second of 25 us each: an edge due in the first 20 us of one is at least 5 us late,
// so 100 x 20 us = 2 ms of each second, or 0.2 %, would count.
void printCoreStalls(std::FILE* out, const BenchFindings& findings) {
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
    std::fprintf(out, "| %s | %s | %.1f s | %.0f | %s / %s / %s | %.3f %% | %.3f %% |\n",
                 row.host.c_str(), stalls.realTime ? "FIFO" : "ordinary", stalls.seconds,
                 stalls.stallsPerSecond, microseconds(stalls.stallNs.median).c_str(),
                 microseconds(stalls.stallNs.p99).c_str(), microseconds(stalls.stallNs.max).c_str(),
                 stalls.lateShare5us * 100, stalls.lateShare50us * 100);
  }
  std::fprintf(out, "\n");
}

// Judges the strobes `after` and `afterRealTime` at both frequencies on one host. A row that is
// found gets the comparisons with the sleep+spin references, then the CPU limit, then the limits
// on mean and spread, then those on flash width. The limits on mean and spread depend on `idle`,
// on the class and, for an ordinary row on a host that is not idle, on the frequency. An absent
// reference drops its comparison; an absent row drops its targets.
void printHostTargets(std::FILE* out, const BenchFindings& findings, const std::string& host,
                      bool idle) {
  for (float frequency : {50.0f, 500.0f})
    for (Strobe strobe : {Strobe::after, Strobe::afterRealTime}) {
      const StrobeRow* row = findRow(findings, host, frequency, strobe);
      if (!row) continue;
      const bool realTime = strobe == Strobe::afterRealTime;
      const std::string label = rowLabel(host, frequency, strobe);
      const std::string before = beforeCell(findings, host, frequency);
      // Against the reference at the set period, then at the program's model period: the
      // same strobe with only where its edges fall against the core's stalls changed.
      const Strobe atSet = realTime ? Strobe::referenceSpinFifo : Strobe::referenceSpin;
      // Both references are taken in the row's own class, so that a difference in class is not
      // mistaken for a difference between the strobes.
      const Strobe atModel =
          realTime ? Strobe::referenceSpinFifoAtModel : Strobe::referenceSpinAtModel;
      for (Strobe referenceStrobe : {atSet, atModel}) {
        const StrobeRow* reference = findRow(findings, host, frequency, referenceStrobe);
        if (!reference) continue;
        const std::string worse = worseThan(*row, *reference);
        printTarget(out,
                    std::string("Every figure at least as good as ") + strobeName(referenceStrobe),
                    label, worse.empty() ? "none worse" : "worse: " + worse, worse.empty(),
                    std::string(strobeName(referenceStrobe)) + ": " + periodFigures(*reference) +
                        format(", CPU %.1f %%", reference->cpuShare * 100));
      }
      const std::string core = coreCell(findings, host, realTime);
      // A fraction of one CPU: 3 % at 50 Hz, 25 % at 500 Hz. The exact comparison works because
      // the loop above supplies that same constant.
      const double cpuLimit = frequency == 50.0f ? 0.03 : 0.25;
      printTarget(out, format("CPU per second <= %.0f %%", cpuLimit * 100), label,
                  format("%.2f %%", row->cpuShare * 100), row->cpuShare <= cpuLimit, before);
      // The idle host has the tighter limits: the mean within 0.00001, and p1 and p99 within 5,000
      // ns in real time or 50,000 ns without it. The printed limit on the spread is built from the
      // value that is tested, so those two cannot drift apart.
      if (idle) {
        const double spread = realTime ? 5000 : 50000;
        printTarget(out, format("Mean within 0.001 %%, p1 / p99 within %.0f us", spread / 1000),
                    label, periodFigures(*row), periodsWithin(*row, 0.00001, spread), core);
      } else if (realTime) {
        // Here the limits stand twice, once in the text and once as numbers: 0.0001 is the 0.01 %
        // and 5000 ns the 5 us. A change to one needs the same change to the other.
        printTarget(out, "Mean within 0.01 %, p1 / p99 within 5 us", label, periodFigures(*row),
                    periodsWithin(*row, 0.0001, 5000), core);
      } else if (frequency == 50.0f) {
        // Without real time on a loaded host the tails are not judged by p1 and p99. Instead 95 %
        // of the periods must lie within 1 %, which tolerates 5 disturbed periods in 100.
        printTarget(
            out, "Mean within 0.01 %, 95 % of periods within 1 %", label,
            periodFigures(*row) + format(", %.1f %% within 1 %%", row->withinOnePercent * 100),
            std::abs(meanError(*row)) <= 0.0001 && row->withinOnePercent >= 0.95, before);
      } else {
        printTarget(out, "Mean within 1 %", label, periodFigures(*row),
                    std::abs(meanError(*row)) <= 0.01, before);
      }
      const double duty = row->modelDuty;
      // The median's tolerance is absolute and the p10's relative. With a duty of 0.1 the median
      // must lie between 0.095 and 0.105 of the period, and the p10 must reach 0.09.
      printTarget(
          out, "Median flash within 0.5 point of the duty, p10 >= 90 % of it", label,
          format("%.3f / %.3f %% (duty %.3f %%)", row->flashShare.median * 100,
                 row->flashShare.p10 * 100, duty * 100),
          std::abs(row->flashShare.median - duty) <= 0.005 && row->flashShare.p10 >= 0.9 * duty,
          before);
    }
}

void printTargets(std::FILE* out, const BenchFindings& findings) {
  std::fprintf(out,
               "## Targets\n\n"
               "On Lumitakt after, without and with real time, row by row; Lumitakt before "
               "and the reference beside it (same run, same minutes).\n\n"
               "| Target | Row | Measured | Met? | Beside it |\n|---|---|---|---|---|\n");
  // The first host is taken to be the idle one and is held to the stricter limits, so whatever
  // fills `findings.hosts` must put it in front.
  for (std::size_t i = 0; i < findings.hosts.size(); ++i)
    printHostTargets(out, findings, findings.hosts[i], i == 0);
  for (const UpsetRow& upset : findings.upsets) {
    // Measured against the nominal 20 ms (20e6 ns) and not the row's model period, because the
    // model follows the loop counts, which rest on the calibration that was upset. A mean of 20.01
    // ms gives 0.0005, or 0.05 %, and meets the limit of 0.001.
    const double error = upset.row.train.meanPeriodNs / 20e6 - 1;
    printTarget(
        out, "50 Hz after a stop or stall in the calibration: within 0.1 % of 20 ms",
        format("%s, %s %.1f s", strobeName(upset.strobe),
               upset.upset == Upset::stop ? "stop" : "stall", upset.upsetNanoseconds * 1e-9),
        format("%.4f ms (%+.4f %%), calibration %.6f s", upset.row.train.meanPeriodNs / 1e6,
               error * 100, upset.calibrationSeconds),
        std::abs(error) <= 0.001);
  }
  std::fprintf(out, "\n");
}

// The range as a fraction of the smallest value: 1.50 and 1.53 give 0.02. The vector must not be
// empty, since the iterators are dereferenced unchecked; printCalibrations skips an empty one
// before calling this.
double spread(const std::vector<double>& values) {
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  return (*high - *low) / *low;
}

void printCalibrations(std::FILE* out, const BenchFindings& findings) {
  std::fprintf(out,
               "## Calibrations\n\n"
               "calibrate() on the idle core, in turn: the engine before (two writes a pass, "
               "paced to 1 %ss each) and after (two writes a pass, each the emulated port's "
               "1 %ss spin). After the deadlines the calibration only sets the counts; the "
               "period in time is the counts times the calibrated pass, so its spread moves the "
               "rate no more than a pass.\n\n"
               "| Engine | Calibrations | Min | Max | Spread |\n|---|---|---|---|---|\n",
               micro, micro);
  for (const auto& [name, values] : {std::pair{"Lumitakt before", &findings.calibrationsBefore},
                                     std::pair{"Lumitakt after", &findings.calibrationsAfter}}) {
    if (values->empty()) continue;
    std::fprintf(out, "| %s | %zu | %.6f s | %.6f s | %.4f %% |\n", name, values->size(),
                 *std::min_element(values->begin(), values->end()),
                 *std::max_element(values->begin(), values->end()), spread(*values) * 100);
  }
  std::fprintf(out, "\n");
}

void printUpsets(std::FILE* out, const BenchFindings& findings) {
  std::fprintf(out,
               "## A stop or a stall during the calibration\n\n"
               "On the idle core: the process stopped (SIGSTOP from a helper process 0.2 s "
               "into the calibration, SIGCONT 2 s later) or one write of the calibration "
               "sleeping 0.5 s; then 50 Hz, 10 %%, as the screen shows it (20 ms).\n\n"
               "| Engine | Upset | Calibration | Periods | Mean period | vs 20 ms | Model "
               "period (the counts') |\n|---|---|---|---|---|---|---|\n");
  for (const UpsetRow& upset : findings.upsets)
    std::fprintf(out, "| %s | %s %.1f s | %.6f s | %zu | %.5f ms | %+.4f %% | %.5f ms |\n",
                 strobeName(upset.strobe), upset.upset == Upset::stop ? "stop" : "stall",
                 upset.upsetNanoseconds * 1e-9, upset.calibrationSeconds, upset.row.train.periods,
                 upset.row.train.meanPeriodNs / 1e6,
                 (upset.row.train.meanPeriodNs / 20e6 - 1) * 100, upset.row.modelPeriodNs / 1e6);
  std::fprintf(out, "\n");
}

// The run's own median is the zero point, not a model period, so a steady error in the rate shows
// in the median column while the offsets show the scatter. A median of 2,000,000 ns and a p99 of
// 2,003,000 ns print as +3.0 us.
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
    if (!trace.notMeasured.empty()) {
      // The reason takes the place of the figures. The run of bars closes that cell and adds five
      // empty ones, which keeps the row at the table's eight columns.
      std::fprintf(out, "| lumitakt-headless | %.0f | not measured: %s ||||||\n", trace.seconds,
                   trace.notMeasured.c_str());
      continue;
    }
    printTraceLine(out, "lumitakt-headless, traced", trace.seconds, trace.periodNs,
                   trace.longPeriods, trace.shortPeriods);
  }
  // The control: the same engine and class on the same core, in process, nothing written.
  if (const StrobeRow* row = findRow(findings, "idle core", 500.0f, Strobe::after)) {
    // This row was found by the literal host name, so renaming the idle host where the findings
    // are filled would drop the control line without a message.
    std::size_t longer = 0, shorter = 0;
    for (const PeriodShape& shape : row->train.shapes) {
      // Each comparison adds 0 or 1. At a median of 2,000,000 ns, periods over 2,020,000 ns count
      // as longer and those under 1,980,000 ns as shorter.
      longer += static_cast<double>(shape.periodNs) > row->periodNs.median * 1.01;
      shorter += static_cast<double>(shape.periodNs) < row->periodNs.median * 0.99;
    }
    printTraceLine(out, "Lumitakt after in the bench, untraced (the idle core's row)",
                   row->windowSeconds, row->periodNs, longer, shorter);
  }
  std::fprintf(out, "\n");
}

void printPollCosts(std::FILE* out, const BenchFindings& findings) {
  const double period = findings.pollSpacingNanoseconds;
  // The introduction has room for one overhead figure: the last measured front end supplies it,
  // and 0 stands if none was measured.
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
    // The two share columns divide a call's cost by the spacing of the calls: 2 us out of a 2 ms
    // period is 0.1 %.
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

// Takes the intervals between the moments of each key's journey and summarises each kind on its
// own. They are counted from the queueing, except the one from `typed`, which also holds the wait
// for the poll. A key typed at 1 ms, queued at 4 ms and followed by its first edge at 9 ms gives 5
// ms from the queue and 8 ms from the typing.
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
  // The lists are summarised separately, so the medians in one table row may come from different
  // keys and need not add up.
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

}  // namespace

// The targets come first, ahead of the tables that back them, and their heading is printed even
// when there are no rows to judge. The other sections depend on their own lists holding something,
// so a partial run gives a shorter report instead of empty tables.
void printFindings(std::FILE* out, const BenchFindings& findings) {
  if (!findings.setup.empty()) std::fprintf(out, "Process set-up: %s.\n\n", findings.setup.c_str());
  if (!findings.timingClass.empty())
    std::fprintf(out, "offerRealTime(): `%s`\n\n", findings.timingClass.c_str());
  printTargets(out, findings);
  if (!findings.rows.empty()) printRowTables(out, findings);
  if (!findings.coreStalls.empty()) printCoreStalls(out, findings);
  if (!findings.upsets.empty()) printUpsets(out, findings);
  if (!findings.traces.empty()) printTraces(out, findings);
  if (!findings.calibrationsAfter.empty()) printCalibrations(out, findings);
  if (!findings.pollCosts.empty()) printPollCosts(out, findings);
  if (!findings.keyJourneys.empty()) printKeyJourneys(out, findings);
  if (!findings.memory.empty()) printMemory(out, findings);
}
