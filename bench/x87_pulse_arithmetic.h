// The pulse arithmetic in the x87's own long double, as it was computed before it moved to the
// library type: the reference the equivalence test and the cost benchmark hold it against.
#pragma once

#include <cfloat>

#if LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384
// Defined only where long double has the x87's 64-bit mantissa and exponent range. Elsewhere the
// header declares nothing, so users must test this macro first.
#define LUMITAKT_HAS_X87_LONG_DOUBLE 1

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>

struct X87LoopCounts {
  std::int32_t periodLoops;
  float onLoops;
  std::int32_t offLoops;
  bool operator==(const X87LoopCounts&) const = default;
};

// Hexfloat shows onLoops exactly, so counts that differ only in the last bit also print
// differently.
inline std::ostream& operator<<(std::ostream& out, const X87LoopCounts& counts) {
  return out << counts.periodLoops << "/" << std::hexfloat << counts.onLoops << std::defaultfloat
             << "/" << counts.offLoops;
}

inline X87LoopCounts x87LoopCounts(float frequency, float calibrationSeconds,
                                   float calibrationLoops, std::int16_t dutySteps) {
  // With 100000 loops in 0.25 s at 500 Hz the period is 800 loops; 2 duty steps then give onLoops
  // 80 and offLoops 720.
  const long double period = static_cast<long double>(calibrationLoops) /
                             (static_cast<long double>(frequency) * calibrationSeconds);
  constexpr long double longMin = std::numeric_limits<std::int32_t>::min();
  constexpr long double longMax = std::numeric_limits<std::int32_t>::max();
  // Clamping comes before the conversion, so a period too large for 32 bits ends at the limit
  // instead of overflowing.
  const auto periodLoops =
      static_cast<std::int32_t>(std::llrint(std::clamp(period, longMin, longMax)));
  // Multiplied in 64 bits, because 20 steps of the largest period would overflow 32.
  const auto onSteps = static_cast<long double>(std::int64_t{dutySteps} * periodLoops);
  const long double offFraction = 1.0L - static_cast<long double>(dutySteps) / 20.0L;
  return {periodLoops, static_cast<float>(onSteps / 20.0L),
          static_cast<std::int32_t>(std::llrint(periodLoops * offFraction))};
}

// Rounds to the nearest tenth: 12.34 becomes 123.9, floors to 123 and returns 12.3.
inline float x87RoundFrequency(float frequency) {
  return static_cast<float>(std::floor(static_cast<long double>(frequency) * 10.0L + 0.5L) / 10.0L);
}

#endif
