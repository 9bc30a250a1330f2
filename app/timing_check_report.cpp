/*
 * Turns the measured figures of a run into words: a text report, a JSON document and a single
 * piece of advice. Nothing here measures or keeps state; the functions read the figures they are
 * given and build strings, so they may be called in any order. Small formatters at the top fix
 * units and decimals, and the per-rate and whole-report builders join their results. The advice is
 * a decision in remedyFor, which remedyLine puts into words and reportJson also writes as a short
 * name, so the two agree for the same figures. Times come in as nanoseconds and shares as
 * fractions of one; they are converted only while being written.
 */
#include "app/timing_check_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// An edge this far from its time is one a user could see and the machine could do better on.
constexpr double notableNs = 50'000;
// Beyond what a quiet core's wake-up costs: where a governor or a hypervisor shows.
constexpr double slowWakeNs = 20'000;
// What is left on a quiet core: the kernel's tick and the interrupts it takes.
constexpr double lastMicrosecondsNs = 5'000;
// The pulse thread waited for a CPU this share of the time: other programs took it.
constexpr double busyWaitShare = 0.001;
// A mark turning once a flash that moves less than this stands still to the eye.
constexpr double stillDegrees = 5;

// Every figure is formatted once, here, for the text and the JSON alike.
std::string fixed(double value, int decimals) {
  // Room for 63 characters; snprintf cuts a longer number short rather than overrunning.
  char text[64];
  // The test after this finds text made only of minus, zeros and point: -0.04 at one decimal
  // prints as "-0.0" and is returned from its second character, "0.0".
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  // A figure that rounds to zero is 0, whichever side it fell on.
  if (std::strspn(text, "-0.") == std::strlen(text) && text[0] == '-') return text + 1;
  return text;
}
std::string signedFixed(double value, int decimals) {
  // The plus is chosen before rounding and fixed drops the minus of a rounded zero, so 0.04 at one
  // decimal gives "+0.0" and -0.04 gives "0.0".
  return (value >= 0 ? "+" : "") + fixed(value, decimals);
}
std::string microseconds(double nanoseconds) {
  return fixed(nanoseconds / 1000, 1);
}
// For the verdicts, which a user reads rather than compares: a millisecond and more in ms.
std::string readable(double nanoseconds) {
  // The unit is chosen before rounding: 999,960 ns still reads "1000.0 us", and 1,000,000 ns reads
  // "1.0 ms".
  return nanoseconds < 1e6 ? microseconds(nanoseconds) + " us"
                           : fixed(nanoseconds / 1e6, 1) + " ms";
}
std::string seconds(double value) {
  // A whole number loses its decimals: 10 gives "10", 2.5 gives "2.5".
  return fixed(value, value == std::floor(value) ? 0 : 1);
}
std::string percent(double share) {
  // Takes a fraction, not a percentage: 0.9987 gives "99.87". The callers add the percent sign,
  // which the JSON numbers must not carry.
  return fixed(share * 100, 2);
}

// The largest value of one timing field over all rates, the field being picked by a pointer to
// member. Starting from 0 makes an empty list give 0, and a negative value never wins.
double worst(const TimingCheckFigures& figures, double TrainTiming::*figure) {
  double most = 0;
  for (const RateCheck& rate : figures.rates) most = std::max(most, rate.timing.*figure);
  return most;
}

// A rate whose wait is unknown holds -1 and so loses to the starting 0; if none is known the
// result is 0.
double mostCpuWait(const TimingCheckFigures& figures) {
  double most = 0;
  for (const RateCheck& rate : figures.rates) most = std::max(most, rate.cpuWaitShare);
  return most;
}

// One rate over the threshold is enough. The -1 of an unknown wait never passes it, so a system
// that does not report waits cannot lead to the busy-CPU advice.
bool cpuWasTaken(const TimingCheckFigures& figures) {
  return std::any_of(figures.rates.begin(), figures.rates.end(),
                     [](const RateCheck& rate) { return rate.cpuWaitShare > busyWaitShare; });
}

// The start-up line's remedy for the ordinary class: what follows "for real time: ".
std::string realTimeRemedy(const std::string& timingLine) {
  // The wording must match the start-up line to the letter, trailing space included; otherwise the
  // general advice below is given instead. Everything after the marker is taken, to the end of the
  // line.
  const std::string marker = "for real time: ";
  const auto at = timingLine.find(marker);
  return at == std::string::npos ? "ask for SCHED_FIFO (RLIMIT_RTPRIO or CAP_SYS_NICE)"
                                 : timingLine.substr(at + marker.size());
}

// Quotes and escapes text for JSON. Bytes from 0x20 up other than the quote and backslash pass
// unchanged, so UTF-8 names survive, and the result is valid UTF-8 only if the input was.
std::string jsonString(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    // These two need only a backslash before them; left bare, a quote would end the string early.
    if (c == '"' || c == '\\') {
      quoted += '\\';
      // The cast matters where char is signed: bytes of a UTF-8 sequence would be negative there
      // and be taken for control characters.
      quoted += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      quoted += escaped;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

// These names are values in the JSON, so changing one changes what a reader of that output must
// look for.
std::string remedyName(Remedy remedy) {
  switch (remedy) {
    case Remedy::none:
      return "none";
    case Remedy::busyCpu:
      return "busy-cpu";
    case Remedy::realTime:
      return "real-time";
    case Remedy::virtualMachine:
      return "virtual-machine";
    case Remedy::governor:
      return "governor";
    case Remedy::isolateCpus:
      return "isolate-cpus";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so compilers that
  // check enum switches can point out a new one left unhandled.
  return "none";
}

std::string floorText(const CoreStalls& floor) {
  return "a thread that only reads the clock lost the CPU " + fixed(floor.stallsPerSecond, 1) +
         " times a second, for a median " + microseconds(floor.stallNs.median) + " us, p99 " +
         microseconds(floor.stallNs.p99) + " us, at most " + microseconds(floor.stallNs.max) +
         " us";
}

std::string machineText(const TimingCheckFigures& figures) {
  std::string text = figures.virtualMachine.empty()
                         ? "no sign of a virtual machine"
                         : "a virtual machine (" + figures.virtualMachine + ")";
  text += figures.governor.empty() ? "; no CPU frequency governor shown"
                                   : "; CPU frequency governor " + figures.governor;
  text += figures.cpusIsolated ? "; CPUs set apart on the kernel's command line" : "";
  // A pid of 0 stands for no process found, and the clause is left out. The CPU share is of one
  // CPU: 0.42 reads "42 % of a CPU".
  if (figures.topProcess.pid != 0)
    text += "; busiest other process" +
            std::string(figures.topProcess.onOurCpus ? " on these CPUs " : " (elsewhere) ") +
            figures.topProcess.name + " (pid " + std::to_string(figures.topProcess.pid) + ", " +
            fixed(figures.topProcess.cpuShare * 100, 0) + " % of a CPU)";
  return text;
}

// One rate's block of the text report. The lines on CPU wait and restarts appear only when there
// is something to tell, so the number of lines varies.
std::string rateText(const RateCheck& rate) {
  const TrainTiming& t = rate.timing;
  std::string text =
      displayedRate(t.frequency) + " at 10 %: " + std::to_string(t.periods) + " periods\n";
  text += "  rate flashed " + fixed(t.flashedFrequency, 4) +
          " Hz: " + signedFixed(t.rateErrorPpm, 1) + " ppm, " +
          signedFixed(t.rateErrorDisplaySteps, 2) + " display steps of 0.1 Hz\n";
  text += "  edges late: median " + microseconds(t.medianLateNs) + " us, p99 " +
          microseconds(t.p99LateNs) + " us, p99.9 " + microseconds(t.p999LateNs) + " us, worst " +
          microseconds(t.worstLateNs) + " us\n";
  text += "  periods within 1 %: " + percent(t.withinOnePercent) +
          " %, within 0.1 %: " + percent(t.withinTenthPercent) + " %\n";
  text += "  shortest flash: " + percent(t.shortestFlashShare) + " % of its length\n";
  // Negative means unknown, which must not read as a wait of zero; rateJson writes null for the
  // same case.
  if (rate.cpuWaitShare >= 0)
    text += "  waited for the CPU: " + percent(rate.cpuWaitShare) + " % of the time\n";
  if (t.restarts > 0)
    text += "  began anew " + std::to_string(t.restarts) + " times after a stall of 100 ms\n";
  return text;
}

// One element of the rates array, without the comma that may follow it. Numbers are pasted in
// unquoted, so they must be finite: JSON has no form for nan or inf.
std::string rateJson(const RateCheck& rate) {
  const TrainTiming& t = rate.timing;
  return std::string("    {") + "\"frequency_hz\": " + fixed(t.frequency, 1) +
         ", \"duty_percent\": 10, \"periods\": " + std::to_string(t.periods) +
         ", \"flashed_hz\": " + fixed(t.flashedFrequency, 4) +
         ", \"rate_error_ppm\": " + fixed(t.rateErrorPpm, 1) +
         ", \"rate_error_display_steps\": " + fixed(t.rateErrorDisplaySteps, 2) +
         ", \"late_median_us\": " + microseconds(t.medianLateNs) +
         ", \"late_p99_us\": " + microseconds(t.p99LateNs) +
         ", \"late_p999_us\": " + microseconds(t.p999LateNs) +
         ", \"late_worst_us\": " + microseconds(t.worstLateNs) +
         ", \"within_1_percent\": " + percent(t.withinOnePercent) +
         ", \"within_0_1_percent\": " + percent(t.withinTenthPercent) +
         ", \"shortest_flash_percent\": " + percent(t.shortestFlashShare) +
         ", \"cpu_wait_percent\": " +
         (rate.cpuWaitShare >= 0 ? percent(rate.cpuWaitShare) : "null") +
         ", \"restarts\": " + std::to_string(t.restarts) +
         ", \"verdict\": " + jsonString(verdictLine(rate)) + "}";
}

}  // namespace

// Swaps the point for a comma: 500 gives "500,0 Hz". The one decimal ensures a separator, and the
// search relies on it being a point, as in the C numeric locale.
std::string displayedRate(double frequency) {
  std::string text = fixed(frequency, 1);
  text[text.find('.')] = ',';
  return text + " Hz";
}

// The first test that holds wins, so the order is the ranking. Example: with p99.9 at 30 us, the
// worst edge at 60 us, bare metal and no CPU set apart, the first two tests fail at 50 us; a
// "powersave" governor is then named, while under "performance" the advice is to isolate a CPU.
Remedy remedyFor(const TimingCheckFigures& figures) {
  // The p99.9 offset of the worst rate, so that a single stray edge does not decide the tests that
  // use it.
  const double farthest = worst(figures, &TrainTiming::p999OffsetNs);
  if (cpuWasTaken(figures) && farthest > notableNs) return Remedy::busyCpu;
  if (!figures.realTime && farthest > notableNs) return Remedy::realTime;
  // A guest's host takes its CPU now and then for longer than any interrupt would: in the
  // farthest edge, or in the stalls of the floor.
  const bool hostStalls = worst(figures, &TrainTiming::worstOffsetNs) > slowWakeNs ||
                          figures.floor.stallNs.p99 > slowWakeNs;
  // Asked before the governor and isolation, so a guest with such stalls is never given those two
  // pieces of advice.
  if (!figures.virtualMachine.empty() && hostStalls) return Remedy::virtualMachine;
  // An empty governor means none was reported, so there is nothing to advise changing.
  if (!figures.governor.empty() && figures.governor != "performance" && farthest > slowWakeNs)
    return Remedy::governor;
  // Uses the very farthest edge rather than p99.9, since the rare interrupt is just what this
  // remedy is for.
  if (!figures.cpusIsolated && worst(figures, &TrainTiming::worstOffsetNs) > lastMicrosecondsNs)
    return Remedy::isolateCpus;
  return Remedy::none;
}

// Two judgements in one line: how far flashes fell from their time, and what that is good for.
// With p99.9 at 12 us the limit for the short form is 34 us: a worst of 30 us gives "each flash
// within 30.0 us", a worst of 40 us names both figures.
std::string verdictLine(const RateCheck& rate) {
  const TrainTiming& t = rate.timing;
  std::string line = displayedRate(t.frequency) + ": ";
  // One far edge in a run of thousands says less than where nearly all of them fell.
  if (t.worstOffsetNs <= 2 * t.p999OffsetNs + 10'000)
    line += "each flash within " + readable(t.worstOffsetNs) + " of its time";
  else
    line += "99.9 % of flashes within " + readable(t.p999OffsetNs) +
            " of their time, the farthest " + readable(t.worstOffsetNs);
  // The part of a turn that passes during the offset, at one turn a flash: 500 Hz and 12 us give
  // 360 * 500 * 0.000012 = 2.16 degrees, which counts as still; 30 us gives 5.4, which does not.
  const double degrees = 360 * t.frequency * t.p999OffsetNs * 1e-9;
  // An error under half a step leaves a rate set in tenths rounding to the same tenth. The error
  // is signed, hence abs.
  const bool rateTrue = std::abs(t.rateErrorDisplaySteps) < 0.5;
  const std::string rateUse =
      rateTrue
          ? "reading the rate to the display's 0,1 Hz"
          : "reading the rate to " + fixed(std::abs(t.rateErrorDisplaySteps), 1) + " display steps";
  if (degrees <= stillDegrees)
    line += "; good for " + rateUse + " and for holding a mark that turns once a flash still to " +
            fixed(degrees, degrees < 1 ? 2 : 1) + " degrees";
  else
    line += "; good for " + rateUse + ", but a mark that turns once a flash jumps by up to " +
            fixed(degrees, 0) + " degrees";
  return line;
}

std::string remedyLine(const TimingCheckFigures& figures) {
  const std::string lead = "Would help most: ";
  switch (remedyFor(figures)) {
    case Remedy::busyCpu: {
      const TopProcess& top = figures.topProcess;
      // A process is blamed by name only if it was found and ran on the pulses' CPUs; otherwise
      // the measured wait is given as the evidence.
      if (top.pid == 0 || !top.onOurCpus)
        return lead + "a CPU that other programs do not keep busy (the pulses waited for one " +
               percent(mostCpuWait(figures)) + " % of the time)";
      return lead + "a CPU that other programs do not keep busy: " + top.name + " (pid " +
             std::to_string(top.pid) + ") took " + fixed(top.cpuShare * 100, 0) +
             " % of a CPU the pulses run on; stop it, or move it elsewhere (taskset)";
    }
    case Remedy::realTime:
      return lead + "real-time priority: " + realTimeRemedy(figures.timingLine);
    case Remedy::virtualMachine:
      return lead + "real hardware: this is a virtual machine (" + figures.virtualMachine +
             "), whose host holds its CPU at times; at least give it a host CPU of its own";
    case Remedy::governor:
      return lead + "the CPU frequency governor at performance (it is " + figures.governor +
             "): cpupower frequency-set -g performance";
    // The same CPU number goes into the kernel options and the taskset command, since setting a
    // CPU apart helps only if the program is then placed on it.
    case Remedy::isolateCpus: {
      const std::string cpu = std::to_string(figures.lastCpu);
      return lead + "for the last few microseconds, a CPU set apart: isolcpus=" + cpu +
             " nohz_full=" + cpu + " on the kernel's command line, and lumitakt run there " +
             "(taskset -c " + cpu + " lumitakt)";
    }
    case Remedy::none:
      break;
  }
  return lead + "nothing this check can name; the edges are at the machine's own floor";
}

std::string reportText(const TimingCheckFigures& figures) {
  std::string text =
      "Timing check: " + seconds(figures.seconds) + " s on " + figures.portName + "\n";
  const std::string prefix = "lumitakt: timing: ";
  // The prefix is dropped when present; a line without it is shown whole.
  text += "Class: " +
          (figures.timingLine.starts_with(prefix) ? figures.timingLine.substr(prefix.size())
                                                  : figures.timingLine) +
          "\n";
  text += "Machine: " + machineText(figures) + "\n";
  text += "Floor (" + std::string(figures.realTime ? "real time" : "ordinary class") +
          "): " + floorText(figures.floor) + "\n";
  for (const RateCheck& rate : figures.rates) text += rateText(rate);
  if (figures.lostEdges > 0)
    text += "The record had no room for " + std::to_string(figures.lostEdges) +
            " edges; the figures leave them out\n";
  // A second pass over the rates, so the verdicts stand together after all the figures, with the
  // advice as the last line.
  for (const RateCheck& rate : figures.rates) text += verdictLine(rate) + "\n";
  return text + remedyLine(figures) + "\n";
}

std::string reportJson(const TimingCheckFigures& figures) {
  std::string json = "{\n";
  json += "  \"seconds\": " + seconds(figures.seconds) + ",\n";
  json += "  \"port\": " + jsonString(figures.portName) + ",\n";
  json += "  \"timing\": " + jsonString(figures.timingLine) + ",\n";
  json += "  \"real_time\": " + std::string(figures.realTime ? "true" : "false") + ",\n";
  json += "  \"virtual_machine\": " + jsonString(figures.virtualMachine) + ",\n";
  json += "  \"governor\": " + jsonString(figures.governor) + ",\n";
  json += "  \"cpus_isolated\": " + std::string(figures.cpusIsolated ? "true" : "false") + ",\n";
  // Written even when no process was found; a pid of 0 tells a reader so.
  json += "  \"busiest_process\": {\"pid\": " + std::to_string(figures.topProcess.pid) +
          ", \"name\": " + jsonString(figures.topProcess.name) +
          ", \"cpu_percent\": " + fixed(figures.topProcess.cpuShare * 100, 0) +
          ", \"on_pulse_cpus\": " + (figures.topProcess.onOurCpus ? "true" : "false") + "},\n";
  json += "  \"floor\": {\"stalls_per_second\": " + fixed(figures.floor.stallsPerSecond, 1) +
          ", \"stall_median_us\": " + microseconds(figures.floor.stallNs.median) +
          ", \"stall_p99_us\": " + microseconds(figures.floor.stallNs.p99) +
          ", \"stall_max_us\": " + microseconds(figures.floor.stallNs.max) + "},\n";
  json += "  \"rates\": [\n";
  // A comma follows every element but the last, as JSON allows no trailing one; with no rates the
  // array is empty and still valid.
  for (std::size_t i = 0; i < figures.rates.size(); ++i)
    json += rateJson(figures.rates[i]) + (i + 1 < figures.rates.size() ? ",\n" : "\n");
  json += "  ],\n";
  json += "  \"lost_edges\": " + std::to_string(figures.lostEdges) + ",\n";
  json += "  \"would_help_most\": " + jsonString(remedyName(remedyFor(figures))) + ",\n";
  json += "  \"advice\": " + jsonString(remedyLine(figures)) + "\n";
  return json + "}\n";
}
