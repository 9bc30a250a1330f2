/*
 * Flashes the port through one edge timer that lives for the whole call, so what the timer learns
 * from late wake-ups carries over from one phase to the next until a poll returns a key.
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
  // Both phase lengths are worked out once, before the loop, so a change of the loop counts during
  // the run has no effect here.
  const std::int64_t onPasses = pulseLoopPasses(onLoops);
  const std::int64_t offPasses = pulseLoopPasses(static_cast<float>(offLoops));
  const long double onNanoseconds = static_cast<long double>(passesSeconds(onPasses)) * 1e9L;
  const long double offNanoseconds = static_cast<long double>(passesSeconds(offPasses)) * 1e9L;
  for (;;) {
    if (realTime) enterPulseTiming();
    // Counted as holdDataPort counts, so that pollKey never takes the flashing for idle.
    if (onPasses > 0) {
      ++portWriteCount;
      timer.edge(port, 1, onNanoseconds);
    }
    if (offPasses > 0) {
      ++portWriteCount;
      timer.edge(port, 0, offNanoseconds);
    }
    std::string key = pollKey();
    if (!key.empty()) return key;
  }
}
