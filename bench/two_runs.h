// How the benchmark compares a figure of the program's row with the reference's: each row is
// run twice, and a figure counts as at least as good when the mean of its two runs is no
// worse than the reference's, or worse by no more than the spread between two runs of
// either (what the same row varies by from one run to the next).
#pragma once

#include <span>

// One figure of a row in its two runs, the smaller the better.
struct TwoRuns {
  double first = 0;
  double second = 0;

  double mean() const { return (first + second) / 2; }
  double spread() const { return first > second ? first - second : second - first; }
};

bool atLeastAsGood(const TwoRuns& ours, const TwoRuns& theirs);

// The index of the better of `candidates` (the smaller mean; the first of equals); -1 if
// there is none.
int better(std::span<const TwoRuns> candidates);
