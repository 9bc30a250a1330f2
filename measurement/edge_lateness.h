// How far a pulse train's edges came from their times: a train at `frequency` Hz with a flash
// of `dutySteps` twentieths rises once every 1 / frequency (as the single holds it) and falls
// a flash after each rise's time, on a grid placed where no edge came before its time. A user reads
// the rate off the screen and trusts each flash to fall on that grid, so the grid, not the engine's
// own deadlines (which a late rise moves), is what an edge is judged against.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "measurement/edge_analysis.h"
#include "platform/port/port.h"

struct TrainTiming {
  double frequency = 0;      // the rate set, Hz
  double setPeriodNs = 0;    // 1 / frequency
  double setFlashNs = 0;     // the flash the duty asks for
  std::size_t periods = 0;   // complete periods recorded
  std::size_t restarts = 0;  // rises so late (a stall) that the engine began a new train there
  // The rate flashed, the least-squares slope of the rises, against the rate set.
  double flashedFrequency = 0;
  double rateErrorPpm = 0;
  double rateErrorDisplaySteps = 0;  // in the screen's 0.1 Hz
  // Each edge's time after its place on the grid, ns; early edges are negative.
  std::vector<double> latenessNs;
  double medianLateNs = 0;
  double p99LateNs = 0;
  double p999LateNs = 0;
  double worstLateNs = 0;
  // How far from its time the edges came either way: 99.9 % of them, and the farthest.
  double p999OffsetNs = 0;
  double worstOffsetNs = 0;
  double withinOnePercent = 0;    // share of periods within 1 % of 1 / frequency
  double withinTenthPercent = 0;  // ... within 0.1 %
  double shortestFlashShare = 0;  // the shortest flash over the flash asked for
};

inline constexpr double displayStepHz = 0.1;

// `edges` as an EmulatedPort records them (the first entry the value held when recording
// began). Fewer than two rises leave every figure but the set ones at 0.
TrainTiming analyseTrainTiming(std::span<const EmulatedPort::Edge> edges, float frequency,
                               int dutySteps);
