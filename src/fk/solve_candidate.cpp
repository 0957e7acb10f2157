#include "fk/solve_candidate.hpp"

#include <cmath>

#include "fk/linear_algebra.hpp"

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

namespace {

// Depth test input: D_ref(x), the squared horizontal reach of the reference robot minus the
// squared cable length, from the stored squares.
float reach_defect(const FormationTables& t, std::size_t ref, float x0, float x1, float x2,
                   float x3) {
  return (t.robot_sq[ref] - t.sheet_sq[ref]) + (x0 * x0 + x1 * x1 - x2 * x2 - x3 * x3) -
         2.0F * t.robot_x[ref] * x0 - 2.0F * t.robot_y[ref] * x1 + 2.0F * t.sheet_x[ref] * x2 +
         2.0F * t.sheet_y[ref] * x3;
}

}  // namespace

bool finish_candidate(const FormationTables& tables, float hold_height, const TautSet& taut,
                      const std::array<float, 4>& x, std::span<const float> mu,
                      std::vector<CandidateBranch>& candidates) {
  const std::size_t n = tables.size();
  const std::size_t k = taut.size;
  const std::size_t ref = taut.cables[0];
  const float x0 = x[0];
  const float x1 = x[1];
  const float x2 = x[2];
  const float x3 = x[3];

  CandidateBranch branch;
  branch.taut_cables = taut;
  float mu_sum = 0.0F;
  for (std::size_t t = 1; t < k; ++t) {
    mu_sum += mu[t - 1];
    branch.lambda_values[t] = mu[t - 1] * 0.5F;
  }
  branch.lambda_values[0] = (2.0F - mu_sum) * 0.5F;

  // The reference cable must reach the object: a positive defect means it is too short at
  // any depth.
  const float defect = reach_defect(tables, ref, x0, x1, x2, x3);
  if (defect > 0.0F) {
    return false;
  }
  const float z = hold_height - std::sqrt(-defect);

  std::array<Point2, kMaxTautCables> support;
  for (std::size_t t = 0; t < k; ++t) {
    support[t] = {tables.robot_x[taut.cables[t]], tables.robot_y[taut.cables[t]]};
  }
  if (!point_in_polygon({x0, x1}, {support.data(), k})) {
    return false;
  }

  // Every cable outside the set must be strictly slacker than the reference cable.
  std::size_t next_taut = 0;
  for (std::size_t j = 0; j < n; ++j) {
    if (next_taut < k && taut.cables[next_taut] == j) {
      ++next_taut;
      continue;
    }
    const PairEquation& e = tables.pair(ref, j);
    const float residual = e.c - (((e.a0 * x0 + e.a1 * x1) + e.a2 * x2) + e.a3 * x3);
    if (!(residual > kSlackMargin)) {
      return false;
    }
  }

  branch.vo = {x2, x3};
  branch.po = {x0, x1, z};
  candidates.push_back(branch);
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

void solve_consistent_candidate(const FormationTables& tables, float hold_height,
                                const TautSet& taut, std::vector<CandidateBranch>& candidates) {
  const std::size_t k = taut.size;
  const std::size_t ref = taut.cables[0];

  // Stationarity of D_ref under "every other taut cable as stretched as the reference":
  // unknowns in slots 0..3, the multiplier of taut cable t in slot 8 - k + t.
  linalg::Matrix8 kkt = linalg::Matrix8::Zero();
  linalg::Vector8 rhs = linalg::Vector8::Zero();
  kkt(0, 0) = 2.0F;
  kkt(1, 1) = 2.0F;
  kkt(2, 2) = -2.0F;
  kkt(3, 3) = -2.0F;
  rhs[0] = 2.0F * tables.robot_x[ref];
  rhs[1] = 2.0F * tables.robot_y[ref];
  rhs[2] = -2.0F * tables.sheet_x[ref];
  rhs[3] = -2.0F * tables.sheet_y[ref];
  for (std::size_t t = 1; t < k; ++t) {
    const PairEquation& e = tables.pair(ref, taut.cables[t]);
    const auto slot = static_cast<Eigen::Index>(8 - k + t);
    const float a[4] = {e.a0, e.a1, e.a2, e.a3};
    for (Eigen::Index c = 0; c < 4; ++c) {
      kkt(slot, c) = a[c];
      kkt(c, slot) = a[c];
    }
    rhs[slot] = e.c;
  }

  // For k < 5 the zero rows always stop the LU at a zero pivot: those sets take the
  // least-squares path.
  linalg::Vector8 y;
  if (!linalg::lu_solve(kkt, rhs, y) && !linalg::svd_least_squares(kkt, rhs, kRankTolerance, y)) {
    return;
  }
  const std::array<float, 4> x = {y[0], y[1], y[2], y[3]};
  std::array<float, kMaxTautCables - 1> mu{};
  for (std::size_t t = 1; t < k; ++t) {
    mu[t - 1] = y[static_cast<Eigen::Index>(8 - k + t)];
  }
  (void)finish_candidate(tables, hold_height, taut, x, {mu.data(), k - 1}, candidates);
}

void solve_candidate(const FormationTables& tables, float hold_height, const TautSet& taut,
                     std::vector<CandidateBranch>& candidates) {
  if (taut_equations_consistent(tables, taut)) {
    solve_consistent_candidate(tables, hold_height, taut, candidates);
  }
}

}  // namespace trelkit
