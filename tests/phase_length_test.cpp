/*
 * Checks that shareOfPeriod splits a period into whole nanoseconds and a proper fraction without
 * losing precision, and that rounding happens only when roundedNanoseconds is asked for.
 */
#include "platform/port/phase_length.h"

#include <gtest/gtest.h>

namespace {

// Whole nanoseconds and the fraction, as a value: numerator / denominator of a nanosecond.
long double exactly(const PhaseLength& length) {
  return static_cast<long double>(length.wholeNanoseconds) +
         static_cast<long double>(length.fractionNumerator) /
             static_cast<long double>(length.fractionDenominator);
}

TEST(ShareOfPeriod, IsTheShareOfOneOverTheSinglesOwnValue) {
  struct Case {
    float frequency;
    int parts;
    long double nanoseconds;
  };
  // At 50 Hz the period is 20,000,000 ns, and 2 of 20 parts make 2,000,000. Dividing by the
  // decimal 7.3 instead of its nearest single would be off by more than 3 ns, far outside the 1e-6
  // tolerance.
  const Case cases[] = {
      {50.0f, 2, 2'000'000.0L},
      {500.0f, 20, 2'000'000.0L},
      {2.0f, 1, 25'000'000.0L},
      // Of the singles nearest 7.3, 333.3 and 499.9, not of the decimals.
      {7.3f, 20, 1e9L / 7.30000019073486328125L},
      {333.3f, 1, 1e9L / 333.29998779296875L / 20},
      {499.9f, 19, 1e9L / 499.899993896484375L * 19 / 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frequency << " Hz, " << c.parts << " / 20");
    const PhaseLength length = shareOfPeriod(c.frequency, c.parts, 20);
    EXPECT_LT(length.fractionNumerator, length.fractionDenominator);
    EXPECT_NEAR(static_cast<double>(exactly(length) - c.nanoseconds), 0.0, 1e-6);
  }
}

TEST(ShareOfPeriod, NoPartsIsEmptyAndNoFrequencyLastsAges) {
  EXPECT_TRUE(shareOfPeriod(50.0f, 0, 20).empty());
  EXPECT_FALSE(shareOfPeriod(50.0f, 1, 20).empty());
  // 1e-30f is positive, but a twentieth of its period is about 5e37 ns, too large for a long long,
  // so it gets the same 1e18 ns as zero and negative frequencies.
  for (const float none : {0.0f, -5.0f, 1e-30f}) {
    SCOPED_TRACE(none);
    EXPECT_EQ(shareOfPeriod(none, 1, 20).wholeNanoseconds, 1'000'000'000'000'000'000LL);
  }
}

TEST(PhaseLength, RoundsToTheNearestNanosecondHalvesUp) {
  EXPECT_EQ((PhaseLength{10, 4, 10}).roundedNanoseconds(), 10);
  EXPECT_EQ((PhaseLength{10, 5, 10}).roundedNanoseconds(), 11);
  EXPECT_EQ(PhaseLength::ofNanoseconds(7).roundedNanoseconds(), 7);
}

}  // namespace
