// Turns the edges an EmulatedPort recorded into the figures the benchmark and the timing check
// report: periods from one rising edge to the next, the share of each period spent high, and how
// far single periods stray from their mean. A wrong figure here would fake every row, so it is
// tested on small hand-made edge lists.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "platform/port/port.h"

// Nearest-rank percentiles and extremes of a sample.
struct Summary {
  std::size_t count = 0;
  double mean = 0;
  double p1 = 0;      // nearest rank: the ceil(0.01 n)-th smallest
  double median = 0;  // nearest rank: the ceil(n / 2)-th smallest
  double p10 = 0;     // nearest rank: the ceil(0.1 n)-th smallest
  double p90 = 0;     // nearest rank: the ceil(0.9 n)-th smallest
  double p99 = 0;     // nearest rank: the ceil(0.99 n)-th smallest
  double min = 0;
  double max = 0;
};

// The k-th smallest (1-based) of `sorted`, not empty, k = ceil(share * n), at least 1.
double nearestRank(const std::vector<double>& sorted, double share);

// `values` in any order; an empty sample gives a Summary with count 0.
Summary summarise(std::vector<double> values);

// Times (ns) of the changes from 0 to a non-zero value, in recorded order. The first entry of a
// recording is the port's value when recording started, not a change, and is never an edge.
std::vector<long long> risingEdges(std::span<const EmulatedPort::Edge> edges);

// The first rising edge strictly after `nanoseconds`, if there is one.
std::optional<long long> firstRisingEdgeAfter(std::span<const EmulatedPort::Edge> edges,
                                              long long nanoseconds);

// The part of a recording from just before its `skipped`-th rising edge (0-based), so that
// an analysis of it starts its periods there; empty when there are not that many.
std::span<const EmulatedPort::Edge> fromRisingEdge(std::span<const EmulatedPort::Edge> edges,
                                                   std::size_t skipped);

// One complete period: its rising edge, its length and how long it was high.
struct PeriodShape {
  long long startNs = 0;
  long long periodNs = 0;
  long long highNs = 0;
};

struct PulseTrain {
  std::size_t periods = 0;  // complete periods: rising edge to the next rising edge
  double meanPeriodNs = 0;
  double medianPeriodNs = 0;
  double meanHighNs = 0;  // from each period's rising edge to its falling edge
  double duty = 0;        // meanHighNs / meanPeriodNs
  Summary deviationNs;    // |period - meanPeriodNs| over the periods
  // The least-squares slope of the rising edges against their number: the rate over the whole
  // train, which one late edge at either end hardly moves, unlike the mean period.
  double fittedPeriodNs = 0;
  // Each period less its flash: at full duty, how long the port stayed 0 before each rise.
  Summary darkNs;
  std::vector<PeriodShape> shapes;  // each complete period, in order
};

// Needs at least two rising edges; with fewer, `periods` is 0 and the rest stays 0. A period
// whose port never fell before the next rising edge cannot occur in a recording (edges are
// changes of value), so every period has exactly one falling edge.
PulseTrain analysePulseTrain(std::span<const EmulatedPort::Edge> edges);
