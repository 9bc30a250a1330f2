#include "measurement/edge_lateness.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr long long period = 20'000'000;  // 50 Hz
constexpr long long flash = 2'000'000;    // 10 %
constexpr long long start = 7'000'000'000;

// 1000 periods at 50 Hz, 10 %, each edge `late(rise, k)` after its time.
template <typename Late>
std::vector<EmulatedPort::Edge> trainOf(int periods, Late late) {
  std::vector<EmulatedPort::Edge> edges{{start - 5'000'000, 0}};
  for (int k = 0; k <= periods; ++k) {
    edges.push_back({start + k * period + late(true, k), 1});
    if (k < periods) edges.push_back({start + k * period + flash + late(false, k), 0});
  }
  return edges;
}

// Rises 1-40 come 30 us late (their flashes 30 us short, the periods before and after them
// 30 us off), and the 500th period's rise and fall 2 ms late (its flash whole, the periods
// around it 10 % off).
TEST(EdgeLateness, FiguresOfAKnownPatternOfLateness) {
  const auto edges = trainOf(1000, [](bool rise, int k) -> long long {
    if (rise && k >= 1 && k <= 40) return 30'000;
    if (k == 500) return 2'000'000;
    return 0;
  });
  const TrainTiming timing = analyseTrainTiming(edges, 50.0f, 2);
  EXPECT_EQ(timing.periods, 1000u);
  EXPECT_EQ(timing.latenessNs.size(), 2001u);
  EXPECT_DOUBLE_EQ(timing.setPeriodNs, 20'000'000);
  EXPECT_DOUBLE_EQ(timing.setFlashNs, 2'000'000);
  // 1959 on time, 40 at 30 us, 2 at 2 ms: nearest ranks 1001, 1981 and 1999 of 2001.
  EXPECT_DOUBLE_EQ(timing.medianLateNs, 0);
  EXPECT_DOUBLE_EQ(timing.p99LateNs, 30'000);
  EXPECT_DOUBLE_EQ(timing.p999LateNs, 30'000);
  EXPECT_DOUBLE_EQ(timing.worstLateNs, 2'000'000);
  EXPECT_DOUBLE_EQ(timing.worstOffsetNs, 2'000'000);
  // Periods 0 and 40 are 30 us off (within 1 %, not 0.1 %), 499 and 500 2 ms off.
  EXPECT_DOUBLE_EQ(timing.withinOnePercent, 0.998);
  EXPECT_DOUBLE_EQ(timing.withinTenthPercent, 0.996);
  EXPECT_DOUBLE_EQ(timing.shortestFlashShare, (2'000'000 - 30'000) / 2'000'000.0);
  // The late rises at the start tilt the fitted slope: sum((k - 500) * 30 us) over k = 1..40
  // over sum((k - 500)^2) over k = 0..1000 is -6.88 ns a period, +0.344 ppm of the rate.
  EXPECT_NEAR(timing.rateErrorPpm, 0.3442, 0.0005);
  EXPECT_NEAR(timing.rateErrorDisplaySteps, 50 * 0.3442e-6 / 0.1, 1e-6);
  EXPECT_EQ(timing.restarts, 0u);
}

// A train whose first edge the record noted late (a cold path) still has its grid where no
// edge came early; a rate 100 ppm fast shows in the fit and in every edge's lateness.
TEST(EdgeLateness, TheGridSitsWhereNoEdgeCameEarlyAndTheFitFindsTheRate) {
  const auto late =
      trainOf(100, [](bool rise, int k) -> long long { return rise && k == 0 ? 700 : 0; });
  const TrainTiming onTime = analyseTrainTiming(late, 50.0f, 2);
  EXPECT_DOUBLE_EQ(onTime.medianLateNs, 0);
  EXPECT_DOUBLE_EQ(onTime.worstLateNs, 700);

  const auto fast = trainOf(100, [](bool rise, int k) -> long long {
    return -k * 2'000 - (rise ? 0 : 200);  // each period 2 us (100 ppm) short, as its flash
  });
  const TrainTiming timing = analyseTrainTiming(fast, 50.0f, 2);
  EXPECT_NEAR(timing.rateErrorPpm, 1e6 * (20'000'000.0 / 19'998'000.0 - 1), 1e-6);
  EXPECT_NEAR(timing.rateErrorDisplaySteps, (1e9 / 19'998'000.0 - 50) / 0.1, 1e-9);
  EXPECT_DOUBLE_EQ(timing.worstLateNs, 200'000);  // the first rise, 100 short periods on
  EXPECT_DOUBLE_EQ(timing.withinTenthPercent, 1.0);
}

// An edge more than 100 ms late began a new train there (as the engine does), so the edges
// after it are judged on its grid, not counted 150 ms late each.
TEST(EdgeLateness, AStallBeginsANewGrid) {
  const auto edges =
      trainOf(200, [](bool, int k) -> long long { return k >= 100 ? 150'000'000 : 0; });
  const TrainTiming timing = analyseTrainTiming(edges, 50.0f, 2);
  EXPECT_EQ(timing.restarts, 1u);
  EXPECT_DOUBLE_EQ(timing.worstLateNs, 0);
}

TEST(EdgeLateness, TooFewEdgesGiveNoFigures) {
  const std::vector<EmulatedPort::Edge> edges{{0, 0}, {start, 1}};
  const TrainTiming timing = analyseTrainTiming(edges, 500.0f, 2);
  EXPECT_EQ(timing.periods, 0u);
  EXPECT_DOUBLE_EQ(timing.flashedFrequency, 0);
  EXPECT_DOUBLE_EQ(timing.setPeriodNs, 2'000'000);
}

}  // namespace
