#pragma once

#include <algorithm>
#include <cstddef>

#include "fk/candidate_branch.hpp"

namespace trelkit::fast {

// How many sets the walk skips with a prefix, for its statistics: sets of 3 to 5 of n cables
// in ascending order, counted as the walk would have tried them.

inline std::size_t binomial(std::size_t n, std::size_t k) {
  if (k > n) {
    return 0;
  }
  std::size_t result = 1;
  for (std::size_t i = 0; i < k; ++i) {
    result = result * (n - i) / (i + 1);
  }
  return result;
}

// The sets that start with a prefix of `size` cables, the last one c, and everything after:
// the sets skipped when the walk stops at c. Summed over the last cable, C(n - 1 - last, m)
// adds up to C(n - c, m + 1).
inline std::size_t sets_under(std::size_t n, std::size_t size, std::size_t c) {
  std::size_t total = 0;
  for (std::size_t k = std::max<std::size_t>(size, 3); k <= kMaxTautCables; ++k) {
    total += binomial(n - c, k - size + 1);
  }
  return total;
}

// The sets that extend a prefix of `size` cables whose last one is c (the prefix itself
// included).
inline std::size_t sets_extending(std::size_t n, std::size_t size, std::size_t c) {
  std::size_t total = 0;
  for (std::size_t k = std::max<std::size_t>(size, 3); k <= kMaxTautCables; ++k) {
    total += binomial(n - 1 - c, k - size);
  }
  return total;
}

}  // namespace trelkit::fast
