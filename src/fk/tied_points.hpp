#pragma once

#include <algorithm>
#include <cmath>

#include "fk/candidate_branch.hpp"
#include "fk/formation_tables.hpp"

namespace trelkit {

/// The largest magnitude of a candidate's solution (Po.x, Po.y, Vo.x, Vo.y), in the normalised
/// frame: the size that the tolerance of its point scales with.
[[nodiscard]] inline double point_size(const CandidateBranch& b) {
  return std::max({std::abs(double{b.po.x}), std::abs(double{b.po.y}), std::abs(double{b.vo.x}),
                   std::abs(double{b.vo.y})});
}

/// Whether two candidates' solutions agree within the tolerance of one point (max-norm, at the
/// larger one's size).
[[nodiscard]] bool within_one_point(const CandidateBranch& a, const CandidateBranch& b,
                                    const RoundingTolerances& tolerances);

/// Whether a candidate meets a seed at whose point more cables tie than a set holds:
/// within_one_point, or each one's point holds every cable of both sets tied with its reference
/// cable. The second form is what the first misses where the point is poorly conditioned: sets
/// of nearly parallel rows (neighbouring robots of a large contracted polygon) solve for it
/// with errors far beyond the rounding of a point, along directions in which every cable stays
/// tied.
[[nodiscard]] bool meet_at_crowded_point(const FormationTables& tables, const CandidateBranch& seed,
                                         const CandidateBranch& other);

}  // namespace trelkit
