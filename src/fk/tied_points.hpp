#pragma once

#include <algorithm>
#include <cmath>

#include "fk/candidate_branch.hpp"
#include "fk/rounding_tolerances.hpp"

namespace trelkit {

/// The largest magnitude of a candidate's solution (Po.x, Po.y, Vo.x, Vo.y), in the normalised
/// frame: the size that the tolerance of its point scales with.
[[nodiscard]] inline double point_size(const CandidateBranch& b) {
  return std::max({std::abs(double{b.po.x}), std::abs(double{b.po.y}), std::abs(double{b.vo.x}),
                   std::abs(double{b.vo.y})});
}

/// Whether two candidates' solutions agree within the tolerance of one point (max-norm, at the
/// larger one's size): the test by which tied sets are grouped.
[[nodiscard]] inline bool meet_at_one_point(const CandidateBranch& a, const CandidateBranch& b,
                                            const RoundingTolerances& tolerances) {
  const double limit = tolerances.same_point(std::max(point_size(a), point_size(b)));
  return std::abs(double{a.po.x} - b.po.x) <= limit && std::abs(double{a.po.y} - b.po.y) <= limit &&
         std::abs(double{a.vo.x} - b.vo.x) <= limit && std::abs(double{a.vo.y} - b.vo.y) <= limit;
}

}  // namespace trelkit
