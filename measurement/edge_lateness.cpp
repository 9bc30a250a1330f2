#include "measurement/edge_lateness.h"

#include <algorithm>
#include <cmath>

#include "platform/port/edge_timer.h"
#include "platform/port/phase_length.h"

namespace {

constexpr int dutyStepsInPeriod = 20;

long double exactNanoseconds(const PhaseLength& length) {
  return static_cast<long double>(length.wholeNanoseconds) +
         static_cast<long double>(length.fractionNumerator) /
             static_cast<long double>(length.fractionDenominator);
}

bool isHigh(const EmulatedPort::Edge& edge) {
  return edge.value != 0;
}

// Each edge's lateness against the grid of its train. The grid's place is where no edge of the
// train came before its time: the train's first edge is the engine's anchor, but the record
// notes it on a path still cold, some hundred nanoseconds after the engine read the clock,
// which would show every later edge that much early. An edge later than the engine's restart
// bound began a new train (EdgeTimer::restartLateNanoseconds), whose grid starts from it.
std::vector<double> latenessOnGrid(std::span<const EmulatedPort::Edge> edges, long double period,
                                   long double flash, std::size_t& restarts) {
  std::vector<double> lateness;
  lateness.reserve(edges.size());
  std::size_t trainBegins = 0;  // the train's first entry in `lateness`
  const auto placeGrid = [&] {
    if (trainBegins >= lateness.size()) return;
    const double earliest = *std::min_element(lateness.begin() + trainBegins, lateness.end());
    for (auto late = lateness.begin() + trainBegins; late != lateness.end(); ++late)
      *late -= earliest;
  };
  bool anchored = false;
  long double anchor = 0;
  long long risesSinceAnchor = -1;  // rises since the anchor, less one
  for (std::size_t i = 1; i < edges.size(); ++i) {
    const bool rise = isHigh(edges[i]) && !isHigh(edges[i - 1]);
    const bool fall = !isHigh(edges[i]) && isHigh(edges[i - 1]);
    if (!rise && !fall) continue;
    const auto time = static_cast<long double>(edges[i].nanoseconds);
    if (!anchored) {
      if (!rise) continue;  // a train is judged from its first rise
      anchored = true;
      anchor = time;
    }
    if (rise) ++risesSinceAnchor;
    const long double due =
        anchor + static_cast<long double>(risesSinceAnchor) * period + (fall ? flash : 0.0L);
    if (time - due > static_cast<long double>(EdgeTimer::restartLateNanoseconds)) {
      placeGrid();
      ++restarts;
      trainBegins = lateness.size();
      anchor = time - (fall ? flash : 0.0L);
      risesSinceAnchor = 0;
      lateness.push_back(0);
      continue;
    }
    lateness.push_back(static_cast<double>(time - due));
  }
  placeGrid();
  return lateness;
}

}  // namespace

TrainTiming analyseTrainTiming(std::span<const EmulatedPort::Edge> edges, float frequency,
                               int dutySteps) {
  TrainTiming timing;
  const PhaseLength periodLength = shareOfPeriod(frequency, dutyStepsInPeriod, dutyStepsInPeriod);
  const PhaseLength flashLength = shareOfPeriod(frequency, dutySteps, dutyStepsInPeriod);
  const long double period = exactNanoseconds(periodLength);
  const long double flash = exactNanoseconds(flashLength);
  timing.frequency = frequency;
  timing.setPeriodNs = static_cast<double>(period);
  timing.setFlashNs = static_cast<double>(flash);

  const PulseTrain train = analysePulseTrain(edges);
  timing.latenessNs = latenessOnGrid(edges, period, flash, timing.restarts);
  if (train.periods == 0) return timing;
  timing.periods = train.periods;
  timing.flashedFrequency = 1e9 / train.fittedPeriodNs;
  const double setFrequency = 1e9 / timing.setPeriodNs;
  timing.rateErrorPpm = (timing.flashedFrequency / setFrequency - 1) * 1e6;
  timing.rateErrorDisplaySteps = (timing.flashedFrequency - setFrequency) / displayStepHz;

  std::vector<double> sorted = timing.latenessNs;
  std::sort(sorted.begin(), sorted.end());
  timing.medianLateNs = nearestRank(sorted, 0.5);
  timing.p99LateNs = nearestRank(sorted, 0.99);
  timing.p999LateNs = nearestRank(sorted, 0.999);
  timing.worstLateNs = sorted.back();
  for (double& late : sorted) late = std::abs(late);
  std::sort(sorted.begin(), sorted.end());
  timing.p999OffsetNs = nearestRank(sorted, 0.999);
  timing.worstOffsetNs = sorted.back();

  std::size_t withinOne = 0, withinTenth = 0;
  double shortestFlash = train.shapes.front().highNs;
  for (const PeriodShape& shape : train.shapes) {
    const double off = std::abs(static_cast<double>(shape.periodNs) - timing.setPeriodNs);
    withinOne += off <= 0.01 * timing.setPeriodNs;
    withinTenth += off <= 0.001 * timing.setPeriodNs;
    shortestFlash = std::min(shortestFlash, static_cast<double>(shape.highNs));
  }
  const auto periods = static_cast<double>(train.periods);
  timing.withinOnePercent = static_cast<double>(withinOne) / periods;
  timing.withinTenthPercent = static_cast<double>(withinTenth) / periods;
  timing.shortestFlashShare = timing.setFlashNs > 0 ? shortestFlash / timing.setFlashNs : 0;
  return timing;
}
