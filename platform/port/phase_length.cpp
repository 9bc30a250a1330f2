#include "platform/port/phase_length.h"

#include <cmath>

namespace {

__extension__ typedef unsigned __int128 Wide;

// Some thirty years: a deadline this far off still fits the clock's nanoseconds.
constexpr long long farthestNanoseconds = 1'000'000'000'000'000'000LL;
constexpr long long nanosecondsPerSecond = 1'000'000'000;
// Shifts beyond this would overflow the wide numerator or make the phase far below 1 ns.
constexpr int widestShift = 60;

}  // namespace

long long PhaseLength::roundedNanoseconds() const {
  return wholeNanoseconds + (2 * fractionNumerator >= fractionDenominator ? 1 : 0);
}

PhaseLength shareOfPeriod(float frequency, int parts, int partsPerPeriod) {
  if (parts <= 0 || partsPerPeriod <= 0) return {};
  if (!(frequency > 0.0f) || !std::isfinite(frequency)) return {farthestNanoseconds, 0, 1};

  // frequency = significand × 2^power exactly, with an odd whole significand of 24 bits at most.
  int exponent = 0;
  const float mantissa = std::frexp(frequency, &exponent);
  auto significand = static_cast<unsigned long long>(std::ldexp(mantissa, 24));
  int power = exponent - 24;
  while ((significand & 1U) == 0) {
    significand >>= 1U;
    ++power;
  }

  // parts × 1e9 / (partsPerPeriod × significand × 2^power) nanoseconds.
  Wide numerator = static_cast<Wide>(parts) * nanosecondsPerSecond;
  Wide denominator = static_cast<Wide>(partsPerPeriod) * significand;
  if (power < -widestShift) return {farthestNanoseconds, 0, 1};
  if (power > widestShift) return {};
  if (power < 0)
    numerator <<= static_cast<unsigned>(-power);
  else
    denominator <<= static_cast<unsigned>(power);

  const Wide whole = numerator / denominator;
  if (whole >= static_cast<Wide>(farthestNanoseconds)) return {farthestNanoseconds, 0, 1};
  Wide fraction = numerator % denominator;
  // A denominator beyond 63 bits keeps its fraction's first 62 bits: far below a nanosecond.
  while (denominator >> 62U) {
    denominator >>= 1U;
    fraction >>= 1U;
  }
  return {static_cast<long long>(whole), static_cast<long long>(fraction),
          static_cast<long long>(denominator)};
}
