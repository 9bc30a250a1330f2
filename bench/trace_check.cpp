/*
 * Runs the headless tool through the shell, reads the trace it wrote back into edges, and counts
 * the periods that stray from their median. A step that fails puts its reason in notMeasured and
 * ends the check early, leaving the figures at their defaults.
 */
#include "bench/trace_check.h"

#include <cstdlib>
#include <fstream>
#include <vector>

#include "bench/text_format.h"
#include "bench/vcd_edges.h"

TraceCheck checkHeadlessTrace(const std::string& headlessTool, const std::string& directory,
                              double seconds) {
  TraceCheck check;
  check.seconds = seconds;
  const std::string trace = directory + "/trace-500hz.vcd";
  // The wait is given in whole milliseconds: 2 seconds become wait:2000.
  const std::string command = "'" + headlessTool +
                              "' --keys 'F5 wait:" + format("%.0f", seconds * 1000) +
                              " Esc I' --trace '" + trace + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) {
    check.notMeasured = "lumitakt-headless failed";
    return check;
  }
  std::ifstream input(trace);
  std::vector<EmulatedPort::Edge> edges;
  std::string error;
  if (!input || !readVcdEdges(input, edges, error)) {
    check.notMeasured = "trace unreadable: " + error;
    return check;
  }
  // The first periods at 50 Hz last 20 ms; left in, they would count as long against a median near
  // 2 ms.
  const PulseTrain train = analysePulseTrain(fromRisingEdge(edges, 3));
  std::vector<double> periods;
  for (const PeriodShape& shape : train.shapes) periods.push_back(double(shape.periodNs));
  check.periodNs = summarise(periods);
  for (double period : periods) {
    // With a median of 2,000,000 ns, 2,025,000 is long and 1,975,000 short.
    check.longPeriods += period > check.periodNs.median * 1.01;
    check.shortPeriods += period < check.periodNs.median * 0.99;
  }
  if (periods.empty()) check.notMeasured = "no periods in the trace";
  return check;
}
