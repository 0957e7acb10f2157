#pragma once

#include <array>
#include <span>
#include <vector>

#include "fk/candidate_branch.hpp"
#include "fk/formation_tables.hpp"
#include "fk/geometry.hpp"
#include "fk/taut_rows.hpp"

namespace trelkit {

/// A singular value counts towards a rank only if strictly greater; also the cut-off of the
/// least-squares solve.
inline constexpr float kRankTolerance = 1e-4F;
/// Every slack cable's residual must be strictly greater than this.
inline constexpr float kSlackMargin = 1e-8F;

/// How a solved set's tests treat cables at rounding distance from their thresholds.
enum class FinishMode {
  /// The literal tests: a cable outside the set must have a residual above kSlackMargin.
  Literal,
  /// The taut rows must hold and every cable outside the set be slack, tied or overstretched
  /// by more than the rounding tolerance. A set with tied cables is marked `tied`: the update
  /// keeps one branch for the point where they meet.
  Sound,
};

/// What became of one set. `taut_rows_fail`: a set with dependent rows was rejected because a
/// taut row does not hold at the stationary point of its independent rows; every set with
/// the same independent rows (and the others dependent on them) has that point and fails alike.
struct SolveOutcome {
  bool accepted = false;
  bool taut_rows_fail = false;
};

/// Solves the equilibrium of one taut set in the normalised frame and appends the candidate
/// to `candidates`, or appends nothing when a test rejects the set. Requires 3 <= k <= 5,
/// k <= n, ascending indices below n, and `tables` built for n robots.
///
/// Sets whose taut rows are independent and whose equilibrium is an isolated point take the
/// rank test and the stationarity system of the literal rules, then the sound tests. Sets with
/// rows that depend on the others (within rounding) are solved on the flat of the independent
/// rows, with the multipliers of least norm. Sets whose equilibria form a continuum (the sheet
/// held flat) are decided by the literal rules throughout. `rank_test_certified` skips the rank
/// test for callers that have proved it passes.
SolveOutcome solve_candidate(const FormationTables& tables, float hold_height, const TautSet& taut,
                             std::vector<CandidateBranch>& candidates,
                             bool rank_test_certified = false);

/// solve_candidate for a set whose taut rows `rows` analyse (analyse_taut_rows of this set).
SolveOutcome solve_analysed_candidate(const FormationTables& tables, float hold_height,
                                      const TautSet& taut, const TautRowAnalysis& rows,
                                      std::vector<CandidateBranch>& candidates,
                                      bool rank_test_certified = false);

/// solve_candidate for a set whose taut rows but the last one `prefix` has analysed
/// (analyse_taut_rows of the same set without its last cable): the same outcome and candidate.
/// Where the last row depends on the others, the set's flat and stationary point are the
/// prefix's and its analysis is not repeated; a set whose last row fails there costs one row
/// reduction and one residual.
SolveOutcome solve_candidate_extending(const FormationTables& tables, float hold_height,
                                       const TautSet& taut, const TautRowAnalysis& prefix,
                                       std::vector<CandidateBranch>& candidates,
                                       bool rank_test_certified = false);

/// The literal stationarity system and the sound tests of a set whose taut rows a caller has
/// proved independent (beyond the dependency tolerance), its rank test passing and its
/// equilibrium isolated: what solve_candidate does for such a set, without proving it again.
bool solve_independent_candidate(const FormationTables& tables, float hold_height,
                                 const TautSet& taut, std::vector<CandidateBranch>& candidates);

/// solve_independent_candidate for each of `sets` (five cables each, at most
/// linalg::LuBatch::kSize of them), their candidates appended in order: their stationarity
/// systems are solved together, eight at once where the processor allows, else in pairs.
void solve_independent_candidates(const FormationTables& tables, float hold_height,
                                  std::span<const TautSet> sets,
                                  std::vector<CandidateBranch>& candidates);

/// The rank test: whether the taut equations and the taut equations with their right-hand
/// sides have as many singular values above kRankTolerance.
[[nodiscard]] bool taut_equations_consistent(const FormationTables& tables, const TautSet& taut);

/// From a solution x = (Po.x, Po.y, Vo.x, Vo.y) and the multipliers mu_1 .. mu_(k-1) of the
/// taut cables after the reference: the cable multipliers, then finish_branch.
bool finish_candidate(const FormationTables& tables, float hold_height, const TautSet& taut,
                      const std::array<float, 4>& x, std::span<const float> mu,
                      std::vector<CandidateBranch>& candidates,
                      FinishMode mode = FinishMode::Sound);

/// The cables of an accepted candidate together with those tied with them at its point, in
/// ascending order (the cables taut there), into `cables` (cleared first).
void taut_or_tied_cables(const FormationTables& tables, const CandidateBranch& branch,
                         std::vector<std::size_t>& cables);

/// Whether taut_or_tied_cables of `branch` would name more cables than a set can hold, without
/// listing them.
[[nodiscard]] bool more_cables_tied_than_a_set_holds(const FormationTables& tables,
                                                     const CandidateBranch& branch);

/// Whether every cable of `cables` is as stretched as cable `ref` at x within the tie
/// tolerance (the residuals evaluated as the taut-row test evaluates them).
[[nodiscard]] bool cables_tied_at(const FormationTables& tables, std::size_t ref,
                                  std::span<const std::size_t> cables,
                                  const std::array<float, 4>& x);

/// Whether every taut row holds at x within the tie tolerance: the sound mode's first test.
[[nodiscard]] bool taut_rows_hold(const FormationTables& tables, const TautSet& taut,
                                  const std::array<float, 4>& x);

/// The depth, support polygon and slack tests (and in the sound mode the taut rows) of a
/// solution with its cable multipliers. Appends the candidate and returns true when every
/// test passes.
bool finish_branch(const FormationTables& tables, float hold_height, const TautSet& taut,
                   const std::array<float, 4>& x, std::span<const float> lambdas, FinishMode mode,
                   std::vector<CandidateBranch>& candidates);

/// Even-odd rule: whether `p` lies inside the polygon `vertices` (strict crossing test).
[[nodiscard]] bool point_in_polygon(Point2 p, std::span<const Point2> vertices) noexcept;

}  // namespace trelkit
