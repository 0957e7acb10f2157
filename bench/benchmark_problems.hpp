#pragma once

#include <cstddef>
#include <random>

#include "common/random_formations.hpp"
#include "fk/trel_fk.hpp"

namespace trelkit::bench {

/// The update benchmark's formation of n robots: the first seeded random problem (seed 1000 + n)
/// that has at least one stable branch.
inline testing::Problem problem_for(std::size_t n) {
  std::mt19937 rng(static_cast<std::mt19937::result_type>(1000 + n));
  while (true) {
    testing::Problem p = testing::random_problem(rng, n);
    auto fk = TrelFk::create(p.hold_height, p.sheet).value();
    if (fk.update_stable_solutions(p.formation)) {
      return p;
    }
  }
}

}  // namespace trelkit::bench
