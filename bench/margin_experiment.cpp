/*
 * Flashes the port through an edge timer with the given margin rule, polling for a key after each
 * period.
 */
#include "bench/margin_experiment.h"

#include "app/pulse_timing.h"
#include "platform/idle_pause.h"
#include "platform/platform.h"
#include "platform/port/edge_timer.h"
#include "platform/real_time.h"

std::string pulseWithMargin(Port& port, MarginRule rule, bool realTime) {
  MonotonicEdgeClock clock;
  EdgeTimer timer(clock, nullptr, rule.shortestNanoseconds, rule.fadeDivisor);
  // Steps are twentieths: 2 gives 2/20 lit and 18/20 dark. Worked out once, so a later change of
  // rate or duty has no effect here.
  const PhaseLength flash = shareOfPeriod(frequency, dutySteps, 20);
  const PhaseLength dark = shareOfPeriod(frequency, 20 - dutySteps, 20);
  for (;;) {
    if (realTime) enterPulseTiming();
    // Counted as holdDataPort counts, so that pollKey never takes the flashing for idle.
    ++portWriteCount;
    timer.edge(port, 1, flash);
    ++portWriteCount;
    timer.edge(port, 0, dark);
    std::string key = pollKey();
    if (!key.empty()) return key;
  }
}
