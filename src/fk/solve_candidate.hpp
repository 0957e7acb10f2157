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

/// The depth test's input: D_ref(x), the squared horizontal reach of reference cable `ref`
/// minus its squared length, from the stored squares. The test fails where it is positive (the
/// cable is too short at any depth).
[[nodiscard]] inline float reach_defect(const FormationTables& t, std::size_t ref, float x0,
                                        float x1, float x2, float x3) {
  return (t.robot_sq[ref] - t.sheet_sq[ref]) + (x0 * x0 + x1 * x1 - x2 * x2 - x3 * x3) -
         2.0F * t.robot_x[ref] * x0 - 2.0F * t.robot_y[ref] * x1 + 2.0F * t.sheet_x[ref] * x2 +
         2.0F * t.sheet_y[ref] * x3;
}

/// Cable j's residual at x in the taut-row equation of reference cable `ref`, rounded in the
/// order every test evaluates it.
[[nodiscard]] inline float taut_residual(const FormationTables& tables, std::size_t ref,
                                         std::size_t j, const std::array<float, 4>& x) {
  const PairEquation& e = tables.pair(ref, j);
  return e.c - (((e.a0 * x[0] + e.a1 * x[1]) + e.a2 * x[2]) + e.a3 * x[3]);
}

/// What the sound slack test makes of a cable outside the set with residual `r` at the
/// solution: slack above the tie tolerance, tied within it, overstretched (the set fails) below.
enum class CableState { Slack, Tied, Overstretched };
[[nodiscard]] inline CableState sound_cable_state(float r, double tie) {
  if (double{r} > tie) {
    return CableState::Slack;
  }
  return double{r} >= -tie ? CableState::Tied : CableState::Overstretched;
}

/// sound_cable_state of cable j at x against reference cable `ref`, with the tie tolerance at x.
[[nodiscard]] CableState cable_state_at(const FormationTables& tables, std::size_t ref,
                                        std::size_t j, const std::array<float, 4>& x);

/// The cable multipliers of a set of k cables from the multipliers mu_1 .. mu_(k-1) of its taut
/// rows, in float as finish_candidate forms them: lambda_t = mu_t / 2, lambda_0 the rest of 1.
[[nodiscard]] inline std::array<float, kMaxTautCables> taut_cable_multipliers(
    std::span<const float> mu, std::size_t k) {
  std::array<float, kMaxTautCables> lambdas{};
  float mu_sum = 0.0F;
  for (std::size_t t = 1; t < k; ++t) {
    mu_sum += mu[t - 1];
    lambdas[t] = mu[t - 1] * 0.5F;
  }
  lambdas[0] = (2.0F - mu_sum) * 0.5F;
  return lambdas;
}

/// Even-odd rule: whether `p` lies inside the polygon `vertices` (strict crossing test).
[[nodiscard]] bool point_in_polygon(Point2 p, std::span<const Point2> vertices) noexcept;

}  // namespace trelkit
