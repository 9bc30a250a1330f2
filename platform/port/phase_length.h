// The length of a pulse train's phase as an exact number of nanoseconds: whole nanoseconds and
// a fraction of one. A train's deadlines are sums of its phases from its first edge; summed
// exactly, rounding to the clock's whole nanoseconds never adds up, however long it runs.
#pragma once

struct PhaseLength {
  long long wholeNanoseconds = 0;
  long long fractionNumerator = 0;  // below fractionDenominator
  long long fractionDenominator = 1;

  static PhaseLength ofNanoseconds(long long nanoseconds) { return {nanoseconds, 0, 1}; }
  bool empty() const { return wholeNanoseconds == 0 && fractionNumerator == 0; }
  // To the nearest nanosecond, halves up.
  long long roundedNanoseconds() const;
};

// `parts` / `partsPerPeriod` of one period of a train at `frequency` Hz: of 1 / frequency as
// the single holds it, not of a decimal rounded from it. No parts is an empty phase; a period
// longer than some thirty years, or of no frequency at all, ends there instead of overflowing.
PhaseLength shareOfPeriod(float frequency, int parts, int partsPerPeriod);
