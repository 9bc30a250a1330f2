/*
 * Ranks two-run figures by their means, with the spread between runs as tolerance in
 * atLeastAsGood.
 */
#include "bench/two_runs.h"

#include <algorithm>

bool atLeastAsGood(const TwoRuns& ours, const TwoRuns& theirs) {
  // Runs 10 and 12 against 10 and 10 pass: 11 <= 10 + 2.
  return ours.mean() <= theirs.mean() + std::max(ours.spread(), theirs.spread());
}

int better(std::span<const TwoRuns> candidates) {
  int best = -1;
  for (std::size_t i = 0; i < candidates.size(); ++i)
    if (best < 0 || candidates[i].mean() < candidates[static_cast<std::size_t>(best)].mean())
      best = static_cast<int>(i);
  return best;
}
