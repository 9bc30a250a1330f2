// Boost's 64-bit-significand cpp_bin_float against the x87's own long double, bit for bit, for
// every operation and conversion the pulse arithmetic uses. Only an x86 can be the reference.
#include "app/extended_precision.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ios>
#include <limits>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>

#include "app/pulse_timing.h"
#include "bench/x87_pulse_arithmetic.h"
#include "tests/half_way_cases.h"

namespace {

#ifdef LUMITAKT_HAS_X87_LONG_DOUBLE

// Draws per kind of input. Fewer under the sanitizers, which slow every Boost operation down
// many times over.
#ifdef LUMITAKT_SANITIZED_BUILD
constexpr int draws = 1 << 16;
#else
constexpr int draws = 1 << 19;
#endif

// An x87 register's 80 bits: sign and biased exponent, and the significand with its
// explicit integer bit.
struct X87Bits {
  std::uint16_t signAndExponent;
  std::uint64_t significand;
  bool operator==(const X87Bits&) const = default;
};

std::ostream& operator<<(std::ostream& out, const X87Bits& bits) {
  return out << std::hex << bits.signAndExponent << ":" << bits.significand << std::dec;
}

X87Bits resultBits(long double value) {
  X87Bits bits{};
  std::memcpy(&bits.significand, &value, sizeof bits.significand);
  std::memcpy(&bits.signAndExponent, reinterpret_cast<const char*>(&value) + 8,
              sizeof bits.signAndExponent);
  return bits;
}

// The pattern an x87 would hold for the same value.
X87Bits resultBits(const Extended& value) {
  const auto& backend = value.backend();
  using Backend = std::decay_t<decltype(backend)>;
  const std::uint16_t sign = backend.sign() ? 0x8000 : 0;
  switch (backend.exponent()) {
    case Backend::exponent_zero:
      return {sign, 0};
    case Backend::exponent_infinity:
      return {static_cast<std::uint16_t>(sign | 0x7fff), std::uint64_t{1} << 63};
    case Backend::exponent_nan:
      return {0xffff, std::uint64_t{3} << 62};  // the x87's default NaN
  }
  std::uint64_t significand = 0;
  const auto& bits = backend.bits();
  constexpr int limbBits = std::numeric_limits<std::decay_t<decltype(*bits.limbs())>>::digits;
  for (unsigned limb = 0; limb < bits.size(); ++limb)
    significand |= static_cast<std::uint64_t>(bits.limbs()[limb]) << (limb * limbBits);
  return {static_cast<std::uint16_t>(sign | (backend.exponent() + 16383)), significand};
}

std::uint32_t resultBits(float value) {
  return std::bit_cast<std::uint32_t>(value);
}

std::int64_t resultBits(std::int64_t value) {
  return value;
}

std::int64_t nearestInteger(long double value) {
  return std::llrint(value);
}

std::int64_t nearestInteger(const Extended& value) {
  return roundToNearestEven(value);
}

// One input in both representations.
struct Both {
  long double native;
  Extended library;
};

std::ostream& operator<<(std::ostream& out, const Both& value) {
  return out << value.native;
}

Both fromSingle(float value) {
  return {value, Extended{value}};
}

Both fromInteger(std::int64_t value) {
  return {static_cast<long double>(value), Extended{value}};
}

// +-significand * 2^exponent, exact in both.
Both fromParts(bool negative, std::uint64_t significand, int exponent) {
  Both value{std::ldexp(static_cast<long double>(significand), exponent),
             boost::multiprecision::ldexp(Extended{significand}, exponent)};
  if (negative) value = {-value.native, -value.library};
  return value;
}

// The values in a line, singles and long doubles in hexadecimal.
template <class... Values>
std::string describe(const Values&... values) {
  std::ostringstream text;
  text << std::hexfloat;
  const char* separator = "";
  ((text << separator << values, separator = ", "), ...);
  return text.str();
}

// Counts comparisons and mismatches and keeps the first few mismatches to show.
class Tally {
 public:
  template <class Bits>
  void check(const char* operation, const Bits& native, const Bits& library,
             const std::function<std::string()>& describeInputs) {
    ++comparisons;
    if (native == library) return;
    if (++mismatches <= 10) {
      std::ostringstream line;
      line << operation << "(" << describeInputs() << "): x87 " << native << ", library " << library
           << "\n";
      examples += line.str();
    }
  }

  // The inputs themselves must agree before any result can.
  void checkInput(const Both& value) {
    check("input", resultBits(value.native), resultBits(value.library),
          [&] { return describe(value); });
  }

  long comparisons = 0;
  long mismatches = 0;
  std::string examples;
};

template <class Operation>
void compareUnary(Tally& tally, const char* name, Operation operation, const Both& x) {
  tally.checkInput(x);
  tally.check(name, resultBits(operation(x.native)), resultBits(operation(x.library)),
              [&] { return describe(x); });
}

template <class Operation>
void compareBinary(Tally& tally, const char* name, Operation operation, const Both& x,
                   const Both& y) {
  tally.checkInput(x);
  tally.checkInput(y);
  tally.check(name, resultBits(operation(x.native, y.native)),
              resultBits(operation(x.library, y.library)), [&] { return describe(x, y); });
}

// The operations, written once for both types.
const auto multiply = [](const auto& x, const auto& y) { return x * y; };
const auto divide = [](const auto& x, const auto& y) { return x / y; };
const auto add = [](const auto& x, const auto& y) { return x + y; };
const auto subtract = [](const auto& x, const auto& y) { return x - y; };
const auto toFloor = [](const auto& x) {
  using boost::multiprecision::floor;
  using std::floor;
  return floor(x);
};
const auto toInteger = [](const auto& x) { return nearestInteger(x); };
const auto toSingle = [](const auto& x) { return static_cast<float>(x); };

class ExtendedPrecision : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_GT(tally.comparisons, draws);
    EXPECT_EQ(tally.mismatches, 0) << "of " << tally.comparisons << " comparisons\n"
                                   << tally.examples;
  }

  std::uint64_t bits64() { return random(); }
  std::uint64_t significand() { return random() | (std::uint64_t{1} << 63); }
  bool coin() { return (random() & 1) != 0; }
  int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

  // Any finite single, subnormals and zeros among them.
  float anySingle() {
    for (;;) {
      const float value = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
      if (std::isfinite(value)) return value;
    }
  }
  // Spread evenly over the orders of magnitude from `low` to `high`.
  float logUniformSingle(double low, double high) {
    const double exponent =
        std::uniform_real_distribution<double>(std::log(low), std::log(high))(random);
    return static_cast<float>(std::exp(exponent));
  }
  // A 64-bit significand scaled by 2^exponent for an exponent within the given range.
  Both anyExtended(int lowExponent, int highExponent) {
    return fromParts(coin(), significand(), uniform(lowExponent, highExponent) - 63);
  }

  std::mt19937_64 random{20261223};
  Tally tally;
};

TEST_F(ExtendedPrecision, ProductsOfSinglesMatch) {
  for (int i = 0; i < draws; ++i) {
    compareBinary(tally, "multiply", multiply, fromSingle(anySingle()), fromSingle(anySingle()));
    // frequency * calibrationSeconds as they come
    compareBinary(tally, "multiply", multiply,
                  fromSingle(static_cast<float>(uniform(20, 5000)) / 10.0f),
                  fromSingle(logUniformSingle(1e-6, 1e4)));
  }
}

TEST_F(ExtendedPrecision, ProductsOfFullSignificandsMatchOnAndNearTies) {
  for (int i = 0; i < draws; ++i) {
    compareBinary(tally, "multiply", multiply, anyExtended(-300, 300), anyExtended(-300, 300));
    // Odd factors of 33 and 32 bits: a 65-bit odd product lies exactly half-way.
    const std::uint64_t a = (random() >> 31) | (std::uint64_t{1} << 32) | 1;
    const std::uint64_t b = (random() >> 32) | (std::uint64_t{1} << 31) | 1;
    compareBinary(tally, "multiply", multiply, fromParts(coin(), a, 0), fromParts(false, b, 0));
    compareBinary(tally, "multiply", multiply, fromParts(false, a, 0),
                  fromParts(false, b + 2 * uniform(-2, 2), 0));
  }
}

TEST_F(ExtendedPrecision, QuotientsMatch) {
  for (int i = 0; i < draws; ++i) {
    compareBinary(tally, "divide", divide, anyExtended(-300, 300), anyExtended(-300, 300));

    // calibrationLoops / (frequency * calibrationSeconds)
    const Both frequency = fromSingle(logUniformSingle(1.0, 600.0));
    const Both seconds = fromSingle(logUniformSingle(1e-6, 1e4));
    const Both product{frequency.native * seconds.native, frequency.library * seconds.library};
    compareBinary(tally, "divide", divide, fromSingle(300000.0f), product);

    // dutySteps * periodLoops / 20, dutySteps / 20, the duty bar's width, a frequency / 10
    const std::int64_t steps = uniform(1, 20);
    const auto period = static_cast<std::int64_t>(static_cast<std::int32_t>(random()));
    compareBinary(tally, "divide", divide, fromInteger(steps * period), fromInteger(20));
    compareBinary(tally, "divide", divide, fromInteger(steps), fromInteger(20));
    compareBinary(tally, "divide", divide, fromInteger(steps * 639), fromInteger(20));
    compareBinary(tally, "divide", divide, fromInteger(uniform(0, 100000)), fromInteger(10));

    // Divisors just off 2^63 put the quotient within a hair of half-way between two 64-bit
    // values: x / (2^63 +- j) leaves x * j / 2^63 below the last place, near a half for
    // x = 2^63 + (2n + 1) * 2^62 / j.
    const std::uint64_t j = static_cast<std::uint64_t>(uniform(1, 64));
    const std::uint64_t odd =
        2 * static_cast<std::uint64_t>(uniform(0, static_cast<int>(j) - 1)) + 1;
    const std::uint64_t quarter = std::uint64_t{1} << 62;
    const std::uint64_t halfWay =
        (std::uint64_t{1} << 63) + odd * (quarter / j) + odd * (quarter % j) / j;
    const std::uint64_t divisor =
        coin() ? (std::uint64_t{1} << 63) + j : (std::uint64_t{1} << 63) - j;
    compareBinary(tally, "divide", divide,
                  fromParts(false, halfWay + static_cast<std::uint64_t>(uniform(-2, 2)), 0),
                  fromParts(coin(), divisor, 0));
  }
  compareBinary(tally, "divide", divide, fromInteger(1), fromInteger(10));  // the 0.1 Hz step
}

TEST_F(ExtendedPrecision, SumsAndDifferencesMatch) {
  for (int i = 0; i < draws; ++i) {
    // Exponents up to 70 apart, either sign: rounding, sticky bits and cancellation.
    const int exponent = uniform(-300, 300);
    compareBinary(tally, "add", add, fromParts(coin(), significand(), exponent),
                  fromParts(coin(), significand(), exponent - uniform(0, 70)));
    compareBinary(tally, "subtract", subtract, fromParts(coin(), significand(), exponent),
                  fromParts(coin(), significand(), exponent - uniform(0, 3)));

    // The clock's two readings, 1 - dutySteps / 20, frequency * 10 + 0.5, frequency +- 0.1 or 1
    const float start = logUniformSingle(1e-3, 1e5);
    compareBinary(tally, "subtract", subtract, fromSingle(start + logUniformSingle(1e-6, 1e3)),
                  fromSingle(start));
    const Both steps = fromInteger(uniform(1, 20));
    compareBinary(tally, "subtract", subtract, fromInteger(1),
                  {steps.native / 20, steps.library / Extended{20}});
    const Both frequency = fromSingle(logUniformSingle(0.5, 600.0));
    compareBinary(tally, "add", add, {frequency.native * 10, frequency.library * Extended{10}},
                  fromSingle(0.5f));
    compareBinary(tally, "add", add, frequency, {0.1L, Extended{1} / Extended{10}});
    compareBinary(tally, "subtract", subtract, frequency, {0.1L, Extended{1} / Extended{10}});
    compareBinary(tally, "add", add, frequency, fromInteger(coin() ? 1 : -1));
  }
}

TEST_F(ExtendedPrecision, FloorMatches) {
  for (int i = 0; i < draws; ++i) {
    compareUnary(tally, "floor", toFloor, anyExtended(-3, 70));
    const std::int64_t whole = static_cast<std::int64_t>(random() >> uniform(2, 62));
    compareUnary(tally, "floor", toFloor, fromInteger(coin() ? whole : -whole));
    // frequency * 10 + 0.5, as roundFrequency forms it
    const Both frequency = fromSingle(logUniformSingle(0.5, 600.0));
    compareUnary(tally, "floor", toFloor,
                 {frequency.native * 10 + 0.5L, frequency.library * Extended{10} + Extended{0.5}});
  }
}

TEST_F(ExtendedPrecision, RoundingToAnIntegerMatchesOnAndNearTies) {
  for (int i = 0; i < draws; ++i) {
    compareUnary(tally, "nearestInteger", toInteger, anyExtended(-3, 61));
    // k + 0.5 exactly, and one or two units in the last place either side of it
    const std::uint64_t twiceWholePlusOne = ((random() >> uniform(3, 62)) << 1) | 1;
    const int scale = std::countl_zero(twiceWholePlusOne);  // to a full 64-bit significand
    const std::uint64_t tie = twiceWholePlusOne << scale;
    compareUnary(tally, "nearestInteger", toInteger, fromParts(coin(), tie, -1 - scale));
    compareUnary(tally, "nearestInteger", toInteger,
                 fromParts(coin(), tie + static_cast<std::uint64_t>(uniform(-2, 2)), -1 - scale));
    // periodLoops * (1 - dutySteps / 20)
    const Both period = fromInteger(static_cast<std::int32_t>(random() >> uniform(32, 62)));
    const Both steps = fromInteger(uniform(1, 20));
    const Both offFraction{1 - steps.native / 20, Extended{1} - steps.library / Extended{20}};
    compareUnary(tally, "nearestInteger", toInteger,
                 {period.native * offFraction.native, period.library * offFraction.library});
  }
  for (const auto& c : offLoopsHalfWayCases) {
    const long double native = c.period * (1 - c.steps / 20.0L);
    const Extended library = Extended{c.period} * (Extended{1} - Extended{c.steps} / Extended{20});
    compareUnary(tally, "nearestInteger", toInteger, {native, library});
    EXPECT_EQ(roundToNearestEven(library), c.offLoops);
  }
  for (const auto& c : periodLoopsNearHalfWayCases) {
    const long double native = 300000.0L / (static_cast<long double>(c.frequency) * c.seconds);
    const Extended library = Extended{300000} / (Extended{c.frequency} * Extended{c.seconds});
    compareUnary(tally, "nearestInteger", toInteger, {native, library});
    EXPECT_EQ(roundToNearestEven(library), c.periodLoops);
  }
}

TEST_F(ExtendedPrecision, StoresToSingleRoundOnceFromTheSixtyFourBits) {
  for (int i = 0; i < draws; ++i) {
    // Normal and subnormal singles, and beyond the largest
    compareUnary(tally, "toSingle", toSingle, anyExtended(-160, 130));
    // Half-way between two singles, exactly and by a unit anywhere in the 40 bits below: a
    // detour through double would round those nearest the tie onto it, then to even.
    const float single = anySingle();
    int exponent = 0;
    const float fraction = std::frexp(std::fabs(single), &exponent);
    const auto whole = static_cast<std::uint64_t>(std::ldexp(fraction, 24));
    if (whole < (std::uint64_t{1} << 23)) continue;  // zero or subnormal: below
    const std::uint64_t tie = ((2 * whole + 1) << 39);
    const std::uint64_t nudge = std::uint64_t{1} << uniform(0, 38);
    const bool negative = std::signbit(single);
    compareUnary(tally, "toSingle", toSingle, fromParts(negative, tie, exponent - 64));
    compareUnary(tally, "toSingle", toSingle, fromParts(negative, tie + nudge, exponent - 64));
    compareUnary(tally, "toSingle", toSingle, fromParts(negative, tie - nudge, exponent - 64));
    // The same among the subnormal singles, whose spacing is 2^-149
    const std::uint64_t subnormalTie = (2 * (random() >> 41) + 1) << 40;
    const int scale = std::countl_zero(subnormalTie);
    compareUnary(
        tally, "toSingle", toSingle,
        fromParts(coin(), (subnormalTie << scale) + (coin() ? nudge : 0), -150 - 40 - scale));
    // The quotients the pulse arithmetic stores: dutySteps * periodLoops / 20, the frequency
    const std::int64_t steps = uniform(1, 20);
    const Both onSteps = fromInteger(steps * static_cast<std::int32_t>(random()));
    compareUnary(tally, "toSingle", toSingle,
                 {onSteps.native / 20, onSteps.library / Extended{20}});
    const Both tenths = fromInteger(uniform(0, 6000));
    compareUnary(tally, "toSingle", toSingle, {tenths.native / 10, tenths.library / Extended{10}});
  }
  // Around the largest single: the tie above it overflows to infinity.
  const std::uint64_t largest = ((std::uint64_t{1} << 24) - 1) << 40;
  for (const std::int64_t offset : {-1, 0, 1, 2})
    compareUnary(tally, "toSingle", toSingle,
                 fromParts(coin(), largest + (std::uint64_t{1} << 39) + offset, 128 - 64));
}

TEST_F(ExtendedPrecision, LoopCountsAndFrequencyRoundingMatchTheX87) {
  for (int i = 0; i < draws; ++i) {
    frequency =
        coin() ? static_cast<float>(uniform(20, 5000)) / 10.0f : logUniformSingle(1.0, 600.0);
    calibrationSeconds = logUniformSingle(1e-7, 1e4);
    calibrationLoops = 300000.0f;
    dutySteps = static_cast<std::int16_t>(uniform(1, 20));
    const X87LoopCounts expected =
        x87LoopCounts(frequency, calibrationSeconds, calibrationLoops, dutySteps);
    computeLoopCounts();
    tally.check("computeLoopCounts", expected, X87LoopCounts{periodLoops, onLoops, offLoops},
                [&] { return describe(frequency, calibrationSeconds, dutySteps); });

    const float before = frequency;
    roundFrequency();
    tally.check("roundFrequency", resultBits(x87RoundFrequency(before)), resultBits(frequency),
                [&] { return describe(before); });
  }
}

#else

TEST(ExtendedPrecision, ComparedWithTheX87OnlyOnX86) {
  GTEST_SKIP() << "this CPU's long double is not the x87's 64-bit-significand format, so there "
                  "is nothing to compare with here; the comparison runs on x86";
}

#endif

}  // namespace
