/*
 * Finds edges by comparing each recorded entry with the one before it, so scans start at index 1
 * and the first entry serves only as the starting level. analysePulseTrain pairs rises with falls
 * in one pass, then derives means, spreads and a fitted period from the completed periods. The
 * spreads come from summarise, which sorts its own copy of the sample because nearestRank indexes
 * straight into sorted data.
 */
#include "measurement/edge_analysis.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

bool isHigh(const EmulatedPort::Edge& edge) {
  return edge.value != 0;
}

}  // namespace

double nearestRank(const std::vector<double>& sorted, double share) {
  // Ten values at share 0.99 give ceil(9.9) = 10, so index 9; at 0.01, ceil(0.1) = 1, so index 0.
  // The clamp keeps a share of 0 from indexing before the start.
  const auto rank = static_cast<std::size_t>(std::ceil(share * static_cast<double>(sorted.size())));
  return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

Summary summarise(std::vector<double> values) {
  Summary summary;
  if (values.empty()) return summary;
  std::sort(values.begin(), values.end());
  summary.count = values.size();
  summary.mean = std::accumulate(values.begin(), values.end(), 0.0) / values.size();
  summary.p1 = nearestRank(values, 0.01);
  summary.median = nearestRank(values, 0.5);
  summary.p10 = nearestRank(values, 0.1);
  summary.p90 = nearestRank(values, 0.9);
  summary.p99 = nearestRank(values, 0.99);
  summary.min = values.front();
  summary.max = values.back();
  return summary;
}

std::vector<long long> risingEdges(std::span<const EmulatedPort::Edge> edges) {
  std::vector<long long> rising;
  for (std::size_t i = 1; i < edges.size(); ++i)
    if (isHigh(edges[i]) && !isHigh(edges[i - 1])) rising.push_back(edges[i].nanoseconds);
  return rising;
}

std::optional<long long> firstRisingEdgeAfter(std::span<const EmulatedPort::Edge> edges,
                                              long long nanoseconds) {
  for (std::size_t i = 1; i < edges.size(); ++i)
    if (edges[i].nanoseconds > nanoseconds && isHigh(edges[i]) && !isHigh(edges[i - 1]))
      return edges[i].nanoseconds;
  return std::nullopt;
}

std::span<const EmulatedPort::Edge> fromRisingEdge(std::span<const EmulatedPort::Edge> edges,
                                                   std::size_t skipped) {
  std::size_t seen = 0;
  // The count advances only on a rise, as && stops before it otherwise. The span begins one entry
  // early because a rise can only be recognised against the low entry before it.
  for (std::size_t i = 1; i < edges.size(); ++i)
    if (isHigh(edges[i]) && !isHigh(edges[i - 1]) && seen++ == skipped) return edges.subspan(i - 1);
  return {};
}

PulseTrain analysePulseTrain(std::span<const EmulatedPort::Edge> edges) {
  PulseTrain train;
  std::vector<double> periods;
  double highSum = 0;
  long long periodStart = -1;  // time of the rising edge that opened the current period
  long long fallTime = -1;     // its falling edge, once seen
  for (std::size_t i = 1; i < edges.size(); ++i) {
    const bool rises = isHigh(edges[i]) && !isHigh(edges[i - 1]);
    const bool falls = !isHigh(edges[i]) && isHigh(edges[i - 1]);
    // A fall before the first rise belongs to no period and is ignored.
    if (falls && periodStart >= 0) fallTime = edges[i].nanoseconds;
    if (!rises) continue;
    // With 1 at 100, 0 at 300 and 1 at 1100, the second rise closes a period of 1000 that was high
    // for 200. The last rise opens a period that nothing closes, so it is left out.
    if (periodStart >= 0) {
      periods.push_back(static_cast<double>(edges[i].nanoseconds - periodStart));
      highSum += static_cast<double>(fallTime - periodStart);
      train.shapes.push_back(
          {periodStart, edges[i].nanoseconds - periodStart, fallTime - periodStart});
    }
    periodStart = edges[i].nanoseconds;
    fallTime = -1;
  }
  if (periods.empty()) return train;

  train.periods = periods.size();
  train.meanPeriodNs = std::accumulate(periods.begin(), periods.end(), 0.0) / periods.size();
  train.meanHighNs = highSum / periods.size();
  train.duty = train.meanHighNs / train.meanPeriodNs;
  std::vector<double> deviations, darks;
  deviations.reserve(periods.size());
  darks.reserve(periods.size());
  for (double period : periods) deviations.push_back(std::abs(period - train.meanPeriodNs));
  for (const PeriodShape& shape : train.shapes)
    darks.push_back(static_cast<double>(shape.periodNs - shape.highNs));
  train.deviationNs = summarise(std::move(deviations));
  train.darkNs = summarise(std::move(darks));
  // This gives `periods` away, so it must stay after its other uses; the code below counts by
  // `shapes`.
  train.medianPeriodNs = summarise(std::move(periods)).median;
  // Rising edge k at start + k * period, fitted over k = 0..n; times from the first edge, so
  // the sums stay exact in a double.
  const double n = static_cast<double>(train.shapes.size() + 1);
  double sumK = 0, sumT = 0, sumKK = 0, sumKT = 0;
  const auto addRise = [&](double k, long long time) {
    const auto t = static_cast<double>(time - train.shapes.front().startNs);
    sumK += k;
    sumT += t;
    sumKK += k * k;
    sumKT += k * t;
  };
  for (std::size_t k = 0; k < train.shapes.size(); ++k)
    addRise(static_cast<double>(k), train.shapes[k].startNs);
  // Each shape holds only its opening rise, so the rise that closed the last period is added
  // separately.
  addRise(n - 1, train.shapes.back().startNs + train.shapes.back().periodNs);
  // Rises at 0, 1000 and 2000 give (3 * 5000 - 3 * 3000) / (3 * 5 - 3 * 3) = 1000. At least one
  // complete period means n >= 2, which keeps the divisor above 0.
  train.fittedPeriodNs = (n * sumKT - sumK * sumT) / (n * sumKK - sumK * sumK);
  return train;
}
