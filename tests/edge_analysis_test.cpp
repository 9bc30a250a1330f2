#include "measurement/edge_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "bench/two_runs.h"

namespace {

using Edges = std::vector<EmulatedPort::Edge>;

// A recording as EmulatedPort makes it: the value at the start, then alternating changes.
// `changes` are the times of the changes; the first one flips `startValue`.
Edges recording(std::uint8_t startValue, const std::vector<long long>& changes) {
  Edges edges{{0, startValue}};
  std::uint8_t value = startValue;
  for (long long time : changes) {
    value = value ? 0 : 1;
    edges.push_back({time, value});
  }
  return edges;
}

TEST(Summarise, NearestRankPercentilesOfAShuffledSample) {
  std::vector<double> values(100);
  std::iota(values.begin(), values.end(), 1.0);
  std::shuffle(values.begin(), values.end(), std::mt19937(7));
  const Summary summary = summarise(values);
  EXPECT_EQ(summary.count, 100u);
  EXPECT_DOUBLE_EQ(summary.mean, 50.5);
  EXPECT_DOUBLE_EQ(summary.median, 50.0);
  EXPECT_DOUBLE_EQ(summary.p10, 10.0);
  EXPECT_DOUBLE_EQ(summary.p90, 90.0);
  EXPECT_DOUBLE_EQ(summary.p99, 99.0);
  EXPECT_DOUBLE_EQ(summary.min, 1.0);
  EXPECT_DOUBLE_EQ(summary.max, 100.0);
}

// Of 300 values the first percentile is the third smallest, not the smallest.
TEST(Summarise, FirstPercentileByNearestRank) {
  std::vector<double> values(300);
  std::iota(values.begin(), values.end(), 1.0);
  std::shuffle(values.begin(), values.end(), std::mt19937(11));
  EXPECT_DOUBLE_EQ(summarise(values).p1, 3.0);
}

TEST(Summarise, SmallSamplesTakeTheirOwnValues) {
  const Summary one = summarise({4.0});
  EXPECT_EQ(one.count, 1u);
  EXPECT_DOUBLE_EQ(one.median, 4.0);
  EXPECT_DOUBLE_EQ(one.p99, 4.0);

  // Of three values the 99th percentile is the largest, the median the middle one.
  const Summary three = summarise({9.0, 1.0, 5.0});
  EXPECT_DOUBLE_EQ(three.median, 5.0);
  EXPECT_DOUBLE_EQ(three.p99, 9.0);

  EXPECT_EQ(summarise({}).count, 0u);
}

TEST(RisingEdges, OnlyChangesFromLowToHighAndNeverTheStartValue) {
  // Recording starts high: that start is not an edge, the later rises are.
  const Edges edges = recording(1, {10, 20, 25, 40});
  EXPECT_EQ(risingEdges(edges), (std::vector<long long>{20, 40}));
  EXPECT_TRUE(risingEdges(recording(0, {})).empty());
}

TEST(FirstRisingEdgeAfter, IsStrictlyLaterAndSkipsFallingEdges) {
  const Edges edges = recording(0, {100, 200, 1100, 1200});
  EXPECT_EQ(firstRisingEdgeAfter(edges, 0), 100);
  EXPECT_EQ(firstRisingEdgeAfter(edges, 100), 1100);  // not the edge at the time itself
  EXPECT_EQ(firstRisingEdgeAfter(edges, 150), 1100);  // the fall at 200 is passed over
  EXPECT_EQ(firstRisingEdgeAfter(edges, 1100), std::nullopt);
  EXPECT_EQ(firstRisingEdgeAfter(recording(1, {}), -5), std::nullopt);  // start value only
}

TEST(FromRisingEdge, StartsJustBeforeTheChosenRisingEdge) {
  // Two slow periods, then fast ones: skipping two rising edges leaves only the fast ones.
  const Edges edges = recording(0, {0, 100, 1000, 1100, 2000, 2010, 2100, 2110, 2200});
  const auto rest = fromRisingEdge(edges, 2);
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(rest.front().nanoseconds, 1100);  // the low level that the skipped edge rises from
  EXPECT_EQ(risingEdges(rest), (std::vector<long long>{2000, 2100, 2200}));
  EXPECT_DOUBLE_EQ(analysePulseTrain(rest).meanPeriodNs, 100.0);
  EXPECT_EQ(fromRisingEdge(edges, 0).size(), edges.size());
  EXPECT_TRUE(fromRisingEdge(edges, 5).empty());
}

TEST(AnalysePulseTrain, SteadyTrainGivesItsPeriodAndDuty) {
  // Rises every 1000 ns, high for 100 ns; the trailing high after the last rise is no period.
  const Edges edges = recording(0, {100, 200, 1100, 1200, 2100, 2200, 3100, 3200});
  const PulseTrain train = analysePulseTrain(edges);
  EXPECT_EQ(train.periods, 3u);
  EXPECT_DOUBLE_EQ(train.meanPeriodNs, 1000.0);
  EXPECT_DOUBLE_EQ(train.medianPeriodNs, 1000.0);
  EXPECT_DOUBLE_EQ(train.meanHighNs, 100.0);
  EXPECT_DOUBLE_EQ(train.duty, 0.1);
  EXPECT_DOUBLE_EQ(train.deviationNs.max, 0.0);
  EXPECT_EQ(train.deviationNs.count, 3u);
}

TEST(AnalysePulseTrain, DeviationsAreFromTheMeanPeriod) {
  // Periods 1000, 1010, 990, 1020: mean 1005, deviations 5, 5, 15, 15.
  const Edges edges = recording(0, {0, 100, 1000, 1100, 2010, 2110, 3000, 3100, 4020, 4120});
  const PulseTrain train = analysePulseTrain(edges);
  EXPECT_EQ(train.periods, 4u);
  EXPECT_DOUBLE_EQ(train.meanPeriodNs, 1005.0);
  EXPECT_DOUBLE_EQ(train.medianPeriodNs, 1000.0);
  EXPECT_DOUBLE_EQ(train.deviationNs.median, 5.0);
  EXPECT_DOUBLE_EQ(train.deviationNs.p99, 15.0);
  EXPECT_DOUBLE_EQ(train.deviationNs.max, 15.0);
  EXPECT_DOUBLE_EQ(train.deviationNs.mean, 10.0);
}

TEST(AnalysePulseTrain, EachPeriodsShapeAndTheFittedRateThatALateLastEdgeHardlyMoves) {
  // Rises at 0, 1000, 2000, 3000 and a late one at 4400; highs of 100, 300, 100, 100.
  const Edges edges = recording(0, {0, 100, 1000, 1300, 2000, 2100, 3000, 3100, 4400});
  const PulseTrain train = analysePulseTrain(edges);
  ASSERT_EQ(train.shapes.size(), 4u);
  EXPECT_EQ(train.shapes[1].startNs, 1000);
  EXPECT_EQ(train.shapes[1].periodNs, 1000);
  EXPECT_EQ(train.shapes[1].highNs, 300);
  EXPECT_EQ(train.shapes[3].periodNs, 1400);
  EXPECT_DOUBLE_EQ(train.meanPeriodNs, 1100.0);
  // Least squares over k = 0..4 and t = 0, 1000, 2000, 3000, 4400: slope 10800 / 10.
  EXPECT_DOUBLE_EQ(train.fittedPeriodNs, 1080.0);
}

TEST(AnalysePulseTrain, DutyTakesEachPeriodsOwnFallingEdge) {
  // High 100 ns in the first period and 300 ns in the second: 20 % on average.
  const Edges edges = recording(0, {0, 100, 1000, 1300, 2000});
  const PulseTrain train = analysePulseTrain(edges);
  EXPECT_EQ(train.periods, 2u);
  EXPECT_DOUBLE_EQ(train.meanHighNs, 200.0);
  EXPECT_DOUBLE_EQ(train.duty, 0.2);
}

TEST(AnalysePulseTrain, FullDutyKeepsItsShortLowPass) {
  // 100 %: the port drops for one 2 ns pass before each new period.
  const Edges edges = recording(0, {0, 998, 1000, 1998, 2000, 2998, 3000});
  const PulseTrain train = analysePulseTrain(edges);
  EXPECT_EQ(train.periods, 3u);
  EXPECT_DOUBLE_EQ(train.meanPeriodNs, 1000.0);
  EXPECT_DOUBLE_EQ(train.duty, 0.998);
}

TEST(AnalysePulseTrain, TheFittedPeriodResolvesAPartPerMillionOverThreeSeconds) {
  // 1500 periods of 2 ms + 4 ns (2 ppm long), 10 % lit, the times as far from zero as a long
  // recording's: the fit must come out to the nanosecond's thousandth, not the sums' rounding.
  constexpr long long start = 3'000'000'000'000;
  constexpr long long period = 2'000'004;
  std::vector<long long> changes;
  for (long long k = 0; k <= 1500; ++k) {
    changes.push_back(start + k * period);
    changes.push_back(start + k * period + period / 10);
  }
  const PulseTrain train = analysePulseTrain(recording(0, changes));
  ASSERT_EQ(train.periods, 1500u);
  EXPECT_NEAR(train.fittedPeriodNs, 2'000'004.0, 1e-3);
}

TEST(AnalysePulseTrain, TheFitFollowsTheRatePastEdgesLateAtBothEnds) {
  // Rises on a 1000 ns grid, the first and the last each 60 ns late: the mean period is the
  // grid's, and so is the slope, as the lateness is the same at both ends; one late rise in
  // the middle moves neither.
  const Edges edges =
      recording(0, {60, 100, 1000, 1100, 2000, 2100, 3030, 3100, 4000, 4100, 5000, 5100, 6060});
  const PulseTrain train = analysePulseTrain(edges);
  ASSERT_EQ(train.periods, 6u);
  EXPECT_DOUBLE_EQ(train.meanPeriodNs, 1000.0);
  EXPECT_NEAR(train.fittedPeriodNs, 1000.0, 1e-9);
}

TEST(AnalysePulseTrain, DarkPartsAreEachPeriodLessItsFlash) {
  // Full duty: dark for 2, 2 and 30 ns before the rises at 1000, 2000 and 3000.
  const PulseTrain full = analysePulseTrain(recording(0, {0, 998, 1000, 1998, 2000, 2970, 3000}));
  ASSERT_EQ(full.periods, 3u);
  EXPECT_DOUBLE_EQ(full.darkNs.median, 2.0);
  EXPECT_DOUBLE_EQ(full.darkNs.max, 30.0);
  EXPECT_EQ(full.darkNs.count, 3u);
  // 10 %: the dark part is the rest of the period, 900 and 700 ns.
  const PulseTrain tenth = analysePulseTrain(recording(0, {0, 100, 1000, 1300, 2000}));
  EXPECT_DOUBLE_EQ(tenth.darkNs.min, 700.0);
  EXPECT_DOUBLE_EQ(tenth.darkNs.max, 900.0);
}

TEST(AnalysePulseTrain, IgnoresAHighPhaseThatWasUnderWayAtTheStart) {
  // Starting high, the first fall closes no period; one period from 1000 to 2000 remains.
  const Edges edges = recording(1, {50, 1000, 1100, 2000});
  const PulseTrain train = analysePulseTrain(edges);
  EXPECT_EQ(train.periods, 1u);
  EXPECT_DOUBLE_EQ(train.meanPeriodNs, 1000.0);
  EXPECT_DOUBLE_EQ(train.meanHighNs, 100.0);
}

TEST(AnalysePulseTrain, FewerThanTwoRisingEdgesMakeNoPeriod) {
  EXPECT_EQ(analysePulseTrain(recording(0, {100, 200})).periods, 0u);
  EXPECT_EQ(analysePulseTrain(Edges{}).periods, 0u);
  EXPECT_DOUBLE_EQ(analysePulseTrain(recording(0, {100})).duty, 0.0);
}

// Figures the smaller the better: ours against theirs, each from two runs.
TEST(AtLeastAsGood, WorseOnlyByWhatTwoRunsOfEitherVary) {
  struct Case {
    TwoRuns ours, theirs;
    bool met;
  };
  const Case cases[] = {
      {{1, 1}, {2, 2}, true},     // better
      {{2, 2}, {2, 2}, true},     // as good
      {{3, 5}, {3, 3}, true},     // worse by 1, its own runs 2 apart
      {{4, 4}, {2, 6}, true},     // worse by 0, the reference's runs 4 apart
      {{4, 4}, {2, 3}, false},    // worse by 1.5, the runs at most 1 apart
      {{10, 12}, {1, 2}, false},  // worse by far
  };
  for (const Case& c : cases)
    EXPECT_EQ(atLeastAsGood(c.ours, c.theirs), c.met)
        << c.ours.first << "; " << c.ours.second << " vs " << c.theirs.first << "; "
        << c.theirs.second;
}

TEST(Better, TheSmallerMeanAndTheFirstOfEquals) {
  const TwoRuns candidates[] = {{3, 5}, {2, 4}, {1, 5}};
  EXPECT_EQ(better(candidates), 1);  // means 4, 3, 3: the first of the two 3s
  EXPECT_EQ(better(std::span<const TwoRuns>{}), -1);
}

}  // namespace
