#pragma once

#include <array>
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

/// The rank test: whether the taut equations and the taut equations with their right-hand
/// sides have as many singular values above kRankTolerance.
[[nodiscard]] bool taut_equations_consistent(const FormationTables& tables, const TautSet& taut);

/// Everything of solve_candidate after a passed rank test: the stationarity system and its
/// solve, then the tests of finish_candidate.
void solve_consistent_candidate(const FormationTables& tables, float hold_height,
                                const TautSet& taut, std::vector<CandidateBranch>& candidates);

/// From a solution x = (Po.x, Po.y, Vo.x, Vo.y) and the multipliers mu_1 .. mu_(k-1) of the
/// taut cables after the reference: the cable multipliers, the depth, support polygon and
/// slack tests. Appends the candidate and returns true when every test passes.
bool finish_candidate(const FormationTables& tables, float hold_height, const TautSet& taut,
                      const std::array<float, 4>& x, std::span<const float> mu,
                      std::vector<CandidateBranch>& candidates);

/// Even-odd rule: whether `p` lies inside the polygon `vertices` (strict crossing test).
[[nodiscard]] bool point_in_polygon(Point2 p, std::span<const Point2> vertices) noexcept;

}  // namespace trelkit
