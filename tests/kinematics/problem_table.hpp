#pragma once
// Problems for the kinematics tests, in plain arrays: the generators of tests/common speak the
// engine's internal point type, the public headers under test another, so the problems cross
// between the two translation units as std::array values.

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace trelkit::kinematics_testing {

struct PlainProblem {
  std::string label;
  std::vector<std::array<float, 2>> sheet;
  std::vector<std::array<float, 2>> formation;
  float hold_height = 0.0F;
  double contraction = 0.0;  ///< a of an even copy a R s + t or a regular polygon, else 0
  bool even_copy = false;
  bool regular_polygon = false;
};

/// Random teams of n = 3 .. 20 robots (`per_size` each), their centroid moved to `centre`
/// when `centred` (else where the generator puts them).
std::vector<PlainProblem> random_problems(unsigned seed, std::size_t per_size, bool centred,
                                          std::array<float, 2> centre);

/// Drawn-in copies of every family, n = 3 .. 12, `per_size` each.
std::vector<PlainProblem> family_problems(unsigned seed, std::size_t per_size);

}  // namespace trelkit::kinematics_testing
