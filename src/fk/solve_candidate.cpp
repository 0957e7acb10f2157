#include "fk/solve_candidate.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "fk/linear_algebra.hpp"
#include "fk/lu_batch.hpp"
#include "fk/stationarity_system.hpp"
#include "fk/taut_rows.hpp"

namespace trelkit {

bool point_in_polygon(Point2 p, std::span<const Point2> vertices) noexcept {
  bool inside = false;
  const std::size_t q = vertices.size();
  for (std::size_t i = 0, j = q - 1; i < q; j = i++) {
    const Point2 vi = vertices[i];
    const Point2 vj = vertices[j];
    if ((p.y < vi.y) != (p.y < vj.y)) {
      const float crossing = (p.y - vi.y) * (vj.x - vi.x) / (vj.y - vi.y) + vi.x;
      if (p.x < crossing) {
        inside = !inside;
      }
    }
  }
  return inside;
}

bool finish_candidate(const FormationTables& tables, float hold_height, const TautSet& taut,
                      const std::array<float, 4>& x, std::span<const float> mu,
                      std::vector<CandidateBranch>& candidates, FinishMode mode) {
  const std::size_t k = taut.size;
  const std::array<float, kMaxTautCables> lambdas = taut_cable_multipliers(mu, k);
  return finish_branch(tables, hold_height, taut, x, {lambdas.data(), k}, mode, candidates);
}

namespace {

double max_norm(const std::array<float, 4>& x) {
  return std::max(std::max(std::abs(double{x[0]}), std::abs(double{x[1]})),
                  std::max(std::abs(double{x[2]}), std::abs(double{x[3]})));
}

// Whether cable j is one of the taut cables or tied with them at x.
bool is_taut_or_tied(const FormationTables& tables, std::span<const std::size_t> taut,
                     const std::array<float, 4>& x, double tie, std::size_t j) {
  return std::find(taut.begin(), taut.end(), j) != taut.end() ||
         std::abs(double{taut_residual(tables, taut[0], j, x)}) <= tie;
}

// Whether every cable of `cables` but `ref` is as stretched as `ref` at x within `tie`.
bool tied_with(const FormationTables& tables, std::size_t ref, std::span<const std::size_t> cables,
               const std::array<float, 4>& x, double tie) {
  return std::all_of(cables.begin(), cables.end(), [&](std::size_t j) {
    return j == ref || std::abs(double{taut_residual(tables, ref, j, x)}) <= tie;
  });
}

}  // namespace

void taut_or_tied_cables(const FormationTables& tables, const CandidateBranch& branch,
                         std::vector<std::size_t>& cables) {
  const std::array<float, 4> x = branch.solution();
  const double tie = tables.tolerances.tie(max_norm(x));
  cables.clear();
  for (std::size_t j = 0; j < tables.size(); ++j) {
    if (is_taut_or_tied(tables, branch.taut_cables.view(), x, tie, j)) {
      cables.push_back(j);
    }
  }
}

bool more_cables_tied_than_a_set_holds(const FormationTables& tables,
                                       const CandidateBranch& branch) {
  const std::array<float, 4> x = branch.solution();
  const double tie = tables.tolerances.tie(max_norm(x));
  std::size_t count = 0;
  for (std::size_t j = 0; j < tables.size() && count <= kMaxTautCables; ++j) {
    count += is_taut_or_tied(tables, branch.taut_cables.view(), x, tie, j) ? 1 : 0;
  }
  return count > kMaxTautCables;
}

CableState cable_state_at(const FormationTables& tables, std::size_t ref, std::size_t j,
                          const std::array<float, 4>& x) {
  return sound_cable_state(taut_residual(tables, ref, j, x), tables.tolerances.tie(max_norm(x)));
}

bool cables_tied_at(const FormationTables& tables, std::size_t ref,
                    std::span<const std::size_t> cables, const std::array<float, 4>& x) {
  return tied_with(tables, ref, cables, x, tables.tolerances.tie(max_norm(x)));
}

// Whether every taut row's residual at x is within `tie`.
bool taut_rows_within(const FormationTables& tables, const TautSet& taut,
                      const std::array<float, 4>& x, double tie) {
  return tied_with(tables, taut.cables[0], taut.view(), x, tie);
}

bool taut_rows_hold(const FormationTables& tables, const TautSet& taut,
                    const std::array<float, 4>& x) {
  return taut_rows_within(tables, taut, x, tables.tolerances.tie(max_norm(x)));
}

namespace {

// What a candidate that passed every test records of them.
struct PassedTests {
  float z = 0.0F;
  bool tied = false;
  bool tied_within_margin = false;
};

// The tests of a solved set at x. They only reject, so their order is free: the cheapest and
// most often failing come first.
std::optional<PassedTests> run_branch_tests(const FormationTables& tables, float hold_height,
                                            const TautSet& taut, const std::array<float, 4>& x,
                                            FinishMode mode) {
  const std::size_t n = tables.size();
  const std::size_t k = taut.size;
  const std::size_t ref = taut.cables[0];
  const float x0 = x[0];
  const float x1 = x[1];
  const float x2 = x[2];
  const float x3 = x[3];
  const bool sound = mode == FinishMode::Sound;
  const double tie = tables.tolerances.tie(max_norm(x));

  // The reference cable must reach the object: a positive defect means it is too short at
  // any depth.
  const float defect = reach_defect(tables, ref, x0, x1, x2, x3);
  if (defect > 0.0F) {
    return std::nullopt;
  }

  // Every taut cable must be as stretched as the reference cable.
  if (sound && !taut_rows_within(tables, taut, x, tie)) {
    return std::nullopt;
  }
  PassedTests passed;
  passed.z = hold_height - std::sqrt(-defect);

  std::array<Point2, kMaxTautCables> support;
  for (std::size_t t = 0; t < k; ++t) {
    support[t] = {tables.robot_x[taut.cables[t]], tables.robot_y[taut.cables[t]]};
  }
  if (!point_in_polygon({x0, x1}, {support.data(), k})) {
    return std::nullopt;
  }

  // Every cable outside the set must be strictly slacker than the reference cable; in the
  // sound mode one within rounding of it is tied.
  std::size_t next_taut = 0;
  for (std::size_t j = 0; j < n; ++j) {
    if (next_taut < k && taut.cables[next_taut] == j) {
      ++next_taut;
      continue;
    }
    const float r = taut_residual(tables, ref, j, x);
    if (!sound) {
      if (!(r > kSlackMargin)) {
        return std::nullopt;
      }
    } else {
      switch (sound_cable_state(r, tie)) {
        case CableState::Slack:
          break;
        case CableState::Overstretched:
          return std::nullopt;
        case CableState::Tied:
          passed.tied = true;
          passed.tied_within_margin = passed.tied_within_margin || !(r > kSlackMargin);
          break;
      }
    }
  }
  return passed;
}

void append_branch(const TautSet& taut, const std::array<float, 4>& x,
                   std::span<const float> lambdas, const PassedTests& passed,
                   std::vector<CandidateBranch>& candidates) {
  CandidateBranch branch;
  branch.taut_cables = taut;
  std::copy(lambdas.begin(), lambdas.end(), branch.lambda_values.begin());
  branch.vo = {x[2], x[3]};
  branch.po = {x[0], x[1], passed.z};
  branch.tied = passed.tied;
  branch.tied_within_margin = passed.tied_within_margin;
  candidates.push_back(branch);
}

}  // namespace

bool finish_branch(const FormationTables& tables, float hold_height, const TautSet& taut,
                   const std::array<float, 4>& x, std::span<const float> lambdas, FinishMode mode,
                   std::vector<CandidateBranch>& candidates) {
  const std::optional<PassedTests> passed = run_branch_tests(tables, hold_height, taut, x, mode);
  if (!passed) {
    return false;
  }
  append_branch(taut, x, lambdas, *passed, candidates);
  return true;
}

bool taut_equations_consistent(const FormationTables& tables, const TautSet& taut) {
  const std::size_t k = taut.size;
  const std::size_t ref = taut.cables[0];
  // The taut equations (reference against each other taut cable), plain and augmented.
  linalg::SmallMatrix equations(static_cast<Eigen::Index>(k - 1), 4);
  linalg::SmallMatrix augmented(static_cast<Eigen::Index>(k - 1), 5);
  for (std::size_t t = 1; t < k; ++t) {
    const PairEquation& e = tables.pair(ref, taut.cables[t]);
    const auto row = static_cast<Eigen::Index>(t - 1);
    equations.row(row) << e.a0, e.a1, e.a2, e.a3;
    augmented.row(row) << e.a0, e.a1, e.a2, e.a3, e.c;
  }
  // Equal ranks with fewer than k - 1 means dependent but consistent equations, which pass;
  // unequal ranks mean the taut conditions contradict each other.
  return linalg::count_singular_values_above(equations, kRankTolerance) ==
         linalg::count_singular_values_above(augmented, kRankTolerance);
}

namespace {

// The stationarity system of the literal rules (stationarity_system.hpp), at the reference's
// slots.
void build_stationarity_system(const FormationTables& tables, const TautSet& taut,
                               linalg::Matrix8& kkt, linalg::Vector8& rhs) {
  const std::size_t k = taut.size;
  const std::size_t ref = taut.cables[0];
  kkt.setZero();
  rhs.setZero();
  for_each_stationarity_entry_and_rhs<float>(
      {tables.robot_x[ref], tables.robot_y[ref], tables.sheet_x[ref], tables.sheet_y[ref]}, k,
      reference_first_multiplier_slot(k),
      [&](std::size_t t) { return stationarity_row(tables.pair(ref, taut.cables[t])); },
      [&](std::size_t r, std::size_t c, float v) {
        kkt(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(c)) = v;
      },
      [&](std::size_t i, float v) { rhs[static_cast<Eigen::Index>(i)] = v; });
}

// The tests of a stationarity system's solution y: x in slots 0..3, the multipliers at the
// reference's slots.
bool finish_solution(const FormationTables& tables, float hold_height, const TautSet& taut,
                     FinishMode mode, const linalg::Vector8& y,
                     std::vector<CandidateBranch>& candidates) {
  const std::size_t k = taut.size;
  const std::array<float, 4> x = {y[0], y[1], y[2], y[3]};
  const std::size_t first = reference_first_multiplier_slot(k);
  std::array<float, kMaxTautCables - 1> mu{};
  for (std::size_t t = 1; t < k; ++t) {
    mu[t - 1] = y[static_cast<Eigen::Index>(stationarity_multiplier_slot(first, t))];
  }
  return finish_candidate(tables, hold_height, taut, x, {mu.data(), k - 1}, candidates, mode);
}

// The tests of a stationarity system's solution y, or of the least-squares one where the LU
// met a zero pivot (`lu_solved` false).
bool finish_stationarity_system(const FormationTables& tables, float hold_height,
                                const TautSet& taut, FinishMode mode, const linalg::Matrix8& kkt,
                                const linalg::Vector8& rhs, bool lu_solved, linalg::Vector8& y,
                                std::vector<CandidateBranch>& candidates) {
  // For k < 5 the zero rows always stop the LU at a zero pivot: those sets take the
  // least-squares path.
  if (!lu_solved && !linalg::svd_least_squares(kkt, rhs, kRankTolerance, y)) {
    return false;
  }
  return finish_solution(tables, hold_height, taut, mode, y, candidates);
}

// The stationarity system of the literal rules and its solve, then the tests.
bool solve_stationarity_system(const FormationTables& tables, float hold_height,
                               const TautSet& taut, FinishMode mode,
                               std::vector<CandidateBranch>& candidates) {
  linalg::Matrix8 kkt;
  linalg::Vector8 rhs;
  build_stationarity_system(tables, taut, kkt, rhs);
  linalg::Vector8 y;
  const bool lu_solved = linalg::lu_solve(kkt, rhs, y);
  return finish_stationarity_system(tables, hold_height, taut, mode, kkt, rhs, lu_solved, y,
                                    candidates);
}

}  // namespace

bool solve_independent_candidate(const FormationTables& tables, float hold_height,
                                 const TautSet& taut, std::vector<CandidateBranch>& candidates) {
  return solve_stationarity_system(tables, hold_height, taut, FinishMode::Sound, candidates);
}

namespace {

// The stationarity systems of five-cable `sets` in a zeroed batch, system s in slot s; the
// slots after them repeat the first system, so that every lane solves a system of one kind.
void build_stationarity_batch(const FormationTables& tables, std::span<const TautSet> sets,
                              linalg::LuBatch& batch) {
  batch.count = sets.size();
  for (std::size_t slot = 0; slot < linalg::LuBatch::kSize; ++slot) {
    const TautSet& taut = sets[slot < sets.size() ? slot : 0];
    const std::size_t ref = taut.cables[0];
    for_each_stationarity_entry_and_rhs<float>(
        {tables.robot_x[ref], tables.robot_y[ref], tables.sheet_x[ref], tables.sheet_y[ref]},
        kMaxTautCables, reference_first_multiplier_slot(kMaxTautCables),
        [&](std::size_t t) { return stationarity_row(tables.pair(ref, taut.cables[t])); },
        [&](std::size_t r, std::size_t c, float v) { batch.k[r][c][slot] = v; },
        [&](std::size_t i, float v) { batch.g[i][slot] = v; });
  }
}

}  // namespace

void solve_independent_candidates(const FormationTables& tables, float hold_height,
                                  std::span<const TautSet> sets,
                                  std::vector<CandidateBranch>& candidates) {
  if (sets.size() > 2 && linalg::lu_batch_supported()) {
    linalg::LuBatch batch;
    build_stationarity_batch(tables, sets, batch);
    const std::uint32_t solved = linalg::lu_solve_batch(batch);
    for (std::size_t s = 0; s < sets.size(); ++s) {
      linalg::Vector8 y;
      if ((solved >> s & 1U) == 0) {
        // A zero pivot: the least-squares path, from the system itself.
        linalg::Matrix8 kkt;
        linalg::Vector8 rhs;
        build_stationarity_system(tables, sets[s], kkt, rhs);
        (void)finish_stationarity_system(tables, hold_height, sets[s], FinishMode::Sound, kkt, rhs,
                                         false, y, candidates);
        continue;
      }
      for (std::size_t i = 0; i < 8; ++i) {
        y[static_cast<Eigen::Index>(i)] = batch.g[i][s];
      }
      (void)finish_solution(tables, hold_height, sets[s], FinishMode::Sound, y, candidates);
    }
    return;
  }
  std::size_t s = 0;
  for (; s + 1 < sets.size(); s += 2) {
    linalg::Matrix8 kkt1;
    linalg::Matrix8 kkt2;
    linalg::Vector8 rhs1;
    linalg::Vector8 rhs2;
    build_stationarity_system(tables, sets[s], kkt1, rhs1);
    build_stationarity_system(tables, sets[s + 1], kkt2, rhs2);
    linalg::Vector8 y1;
    linalg::Vector8 y2;
    const std::array<bool, 2> solved = linalg::lu_solve_pair(kkt1, rhs1, y1, kkt2, rhs2, y2);
    (void)finish_stationarity_system(tables, hold_height, sets[s], FinishMode::Sound, kkt1, rhs1,
                                     solved[0], y1, candidates);
    (void)finish_stationarity_system(tables, hold_height, sets[s + 1], FinishMode::Sound, kkt2,
                                     rhs2, solved[1], y2, candidates);
  }
  if (s < sets.size()) {
    (void)solve_independent_candidate(tables, hold_height, sets[s], candidates);
  }
}

namespace {

// A point or multiplier beyond float's range is no branch to report.
bool representable_in_float(double v) {
  return std::abs(v) <= double{std::numeric_limits<float>::max()};
}

// The first tests of a set with dependent rows at its stationary point `point`: the outcome
// when the point is beyond float's range or a taut row fails there, else nothing, with the
// point rounded to float in `x`.
std::optional<SolveOutcome> fails_at_stationary_point(const FormationTables& tables,
                                                      const TautSet& taut, const Vec4& point,
                                                      std::array<float, 4>& x) {
  if (!std::all_of(point.begin(), point.end(), representable_in_float)) {
    return SolveOutcome{};
  }
  x = {static_cast<float>(point[0]), static_cast<float>(point[1]), static_cast<float>(point[2]),
       static_cast<float>(point[3])};
  if (!taut_rows_hold(tables, taut, x)) {
    return SolveOutcome{false, true};
  }
  return std::nullopt;
}

}  // namespace

SolveOutcome solve_candidate(const FormationTables& tables, float hold_height, const TautSet& taut,
                             std::vector<CandidateBranch>& candidates, bool rank_test_certified) {
  return solve_analysed_candidate(tables, hold_height, taut, analyse_taut_rows(tables, taut),
                                  candidates, rank_test_certified);
}

SolveOutcome solve_analysed_candidate(const FormationTables& tables, float hold_height,
                                      const TautSet& taut, const TautRowAnalysis& rows,
                                      std::vector<CandidateBranch>& candidates,
                                      bool rank_test_certified) {
  if (rows.full_rank() || !rows.isolated) {
    // Independent rows, or a continuum of equilibria: the literal rank test and system.
    if (!rank_test_certified && !taut_equations_consistent(tables, taut)) {
      return {};
    }
    const FinishMode mode = rows.isolated ? FinishMode::Sound : FinishMode::Literal;
    return {solve_stationarity_system(tables, hold_height, taut, mode, candidates), false};
  }
  // Dependent rows: the stationary point on the flat of the independent ones, where the
  // dependent rows must hold too.
  std::array<float, 4> x{};
  const std::optional<SolveOutcome> failed = fails_at_stationary_point(tables, taut, rows.x, x);
  if (failed) {
    return *failed;
  }
  // The tests before the multipliers, which cost more and only matter for a candidate.
  const std::optional<PassedTests> passed =
      run_branch_tests(tables, hold_height, taut, x, FinishMode::Sound);
  if (!passed) {
    return {};
  }
  std::array<double, kMaxTautCables> lambda{};
  minimum_norm_multipliers(tables, taut, rows, {lambda.data(), taut.size});
  std::array<float, kMaxTautCables> lambdas{};
  for (std::size_t t = 0; t < taut.size; ++t) {
    if (!representable_in_float(lambda[t])) {
      return {};
    }
    lambdas[t] = static_cast<float>(lambda[t]);
  }
  append_branch(taut, x, {lambdas.data(), taut.size}, *passed, candidates);
  return {true, false};
}

SolveOutcome solve_candidate_extending(const FormationTables& tables, float hold_height,
                                       const TautSet& taut, const TautRowAnalysis& prefix,
                                       std::vector<CandidateBranch>& candidates,
                                       bool rank_test_certified) {
  const ReducedRow last = reduce_last_row(tables, taut, prefix);
  if (!is_dependent(last, tables.tolerances)) {
    return solve_candidate(tables, hold_height, taut, candidates, rank_test_certified);
  }
  if (prefix.isolated) {
    // The set's stationary point is the prefix's: most sets fail there, decided before the
    // analysis is copied.
    std::array<float, 4> x{};
    const std::optional<SolveOutcome> failed = fails_at_stationary_point(tables, taut, prefix.x, x);
    if (failed) {
      return *failed;
    }
  }
  return solve_analysed_candidate(tables, hold_height, taut, with_dependent_row(prefix, last),
                                  candidates, rank_test_certified);
}

}  // namespace trelkit
