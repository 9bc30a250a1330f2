#include "app/extended_precision.h"

std::int64_t roundToNearestEven(const Extended& value) {
  const Extended below = boost::multiprecision::floor(value);
  // Exact: the fraction is the value's own low bits.
  const Extended fraction = value - below;
  auto whole = static_cast<std::int64_t>(below);
  const Extended half{0.5};
  if (fraction > half || (fraction == half && whole % 2 != 0)) ++whole;
  return whole;
}
