// The pulse state, the calibration of the busy loop, and the generator of flash periods.
#pragma once

#include <cstdint>
#include <string>

extern float frequency;           // Hz
extern std::int16_t dutySteps;    // duty cycle in 5 % steps, 1-20
extern float calibrationLoops;    // passes of the calibration loop
extern float calibrationSeconds;  // measured duration of the calibration loop
extern std::int32_t periodLoops;  // passes in one flash period
extern float onLoops;             // last pass index of the on phase, fractional
extern std::int32_t offLoops;     // last pass index of the off phase

void calibrate();
void computeLoopCounts();
void roundFrequency();
void clampFrequency();
// Emits whole flash periods until a key is waiting, and returns that key (never ""). The
// period is 1 / `frequency` and the flash `dutySteps` twentieths of it: the rate and duty on
// the screen, whatever the loop counts make of them.
std::string pulseUntilKey();
