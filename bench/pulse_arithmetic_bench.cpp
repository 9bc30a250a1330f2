// What the pulse arithmetic costs per redraw: the library type the program uses, against the
// x87's native long double where there is one.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "app/pulse_timing.h"
#include "bench/x87_pulse_arithmetic.h"

namespace {

// Keys move the frequency and the duty cycle between redraws, so each pass takes other inputs.
constexpr float frequencies[] = {50.0f, 51.0f, 50.1f, 123.4f, 2.0f, 499.9f, 333.3f, 7.7f};
constexpr float calibrationTime = 1.4873f;

void libraryLoopCounts(benchmark::State& state) {
  calibrationLoops = 300000.0f;
  calibrationSeconds = calibrationTime;
  unsigned pass = 0;
  for (auto _ : state) {
    frequency = frequencies[pass % 8];
    dutySteps = static_cast<std::int16_t>(1 + pass++ % 20);
    computeLoopCounts();
    benchmark::DoNotOptimize(offLoops);
  }
}
BENCHMARK(libraryLoopCounts);

void libraryRoundFrequency(benchmark::State& state) {
  unsigned pass = 0;
  for (auto _ : state) {
    frequency = frequencies[pass++ % 8];
    roundFrequency();
    benchmark::DoNotOptimize(frequency);
  }
}
BENCHMARK(libraryRoundFrequency);

#ifdef LUMITAKT_HAS_X87_LONG_DOUBLE
void nativeLoopCounts(benchmark::State& state) {
  unsigned pass = 0;
  for (auto _ : state) {
    const float hertz = frequencies[pass % 8];
    const auto steps = static_cast<std::int16_t>(1 + pass++ % 20);
    benchmark::DoNotOptimize(hertz);
    benchmark::DoNotOptimize(x87LoopCounts(hertz, calibrationTime, 300000.0f, steps));
  }
}
BENCHMARK(nativeLoopCounts);

void nativeRoundFrequency(benchmark::State& state) {
  unsigned pass = 0;
  for (auto _ : state) {
    float hertz = frequencies[pass++ % 8];
    benchmark::DoNotOptimize(hertz);
    benchmark::DoNotOptimize(x87RoundFrequency(hertz));
  }
}
BENCHMARK(nativeRoundFrequency);
#endif

}  // namespace

BENCHMARK_MAIN();
