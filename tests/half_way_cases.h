// Pulse-arithmetic inputs on or near a half-way point, where the precision and the rounding of
// each step decide the count: shared by the pulse timing tests and the equivalence test.
#pragma once

#include <cstdint>

// periodLoops and dutySteps whose off share is nominally k + 0.5: dutySteps / 20 is inexact,
// and which way the product falls depends on the precision of that quotient.
struct OffLoopsHalfWayCase {
  std::int32_t period;
  std::int16_t steps;
  std::int32_t offLoops;
};
inline constexpr OffLoopsHalfWayCase offLoopsHalfWayCases[] = {
    {1005, 18, 101}, {3005, 18, 301},  {110, 9, 60},     {190, 7, 123},   {45, 6, 32},
    {30, 11, 14},    {3415, 14, 1024}, {3030, 13, 1061}, {3010, 17, 451},
};

// Calibrations whose period quotient 300000 / (frequency * calibrationSeconds) lies within
// 2^-53 of k + 0.5 but not on it.
struct PeriodLoopsNearHalfWayCase {
  float frequency;
  float seconds;
  std::int32_t periodLoops;
};
inline constexpr PeriodLoopsNearHalfWayCase periodLoopsNearHalfWayCases[] = {
    {399.3f, 0x1.81d6fap-7f, 63807},
    {399.3f, 0x1.472208p-9f, 301029},
    {167.3f, 0x1.0c7f24p-9f, 875379},
    {309.9f, 0x1.60f452p-9f, 359493},
};
