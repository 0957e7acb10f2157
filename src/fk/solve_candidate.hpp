#pragma once

#include <span>
#include <vector>

#include "fk/candidate_branch.hpp"
#include "fk/formation_tables.hpp"
#include "fk/geometry.hpp"

namespace trelkit {

/// A singular value counts towards a rank only if strictly greater; also the cut-off of the
/// least-squares solve.
inline constexpr float kRankTolerance = 1e-4F;
/// Every slack cable's residual must be strictly greater than this.
inline constexpr float kSlackMargin = 1e-8F;

/// Solves the equilibrium of one taut set in the normalised frame and appends the candidate
/// to `candidates`, or appends nothing when a test rejects the set. Requires 3 <= k <= 5,
/// k <= n, ascending indices below n, and `tables` built for n robots.
void solve_candidate(const FormationTables& tables, float hold_height, const TautSet& taut,
                     std::vector<CandidateBranch>& candidates);

/// Even-odd rule: whether `p` lies inside the polygon `vertices` (strict crossing test).
[[nodiscard]] bool point_in_polygon(Point2 p, std::span<const Point2> vertices) noexcept;

}  // namespace trelkit
