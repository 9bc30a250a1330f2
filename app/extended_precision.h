// x87 extended precision on every CPU: a 64-bit significand, each operation rounded to nearest,
// ties to even, so the loop counts come out the same on x86, ARM and the rest.
#pragma once

#include <boost/multiprecision/cpp_bin_float.hpp>
#include <boost/version.hpp>
#include <cstdint>

// Boost 1.74's cpp_bin_float rounds a difference wrong when the operands lie exactly 65 binary
// places apart; 1.81 (Debian's libboost1.81-dev) gets every one right.
static_assert(BOOST_VERSION >= 108100, "the pulse arithmetic needs Boost 1.81 or later");

// The x87 exponent range too. cpp_bin_float has no subnormals, but the pulse arithmetic only
// forms products and quotients of singles and small integers, within 2^-300 to 2^300 of 1.
using Extended = boost::multiprecision::number<
    boost::multiprecision::backends::cpp_bin_float<
        64, boost::multiprecision::backends::digit_base_2, void, std::int16_t, -16382, 16383>,
    boost::multiprecision::et_off>;

// To the nearest whole number, ties to even, as the x87's default rounding gives it. Boost's
// own rint and llrint round ties away from zero. The result must fit in 62 bits.
std::int64_t roundToNearestEven(const Extended& value);
