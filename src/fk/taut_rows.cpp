#include "fk/taut_rows.hpp"

#include <Eigen/Eigenvalues>
#include <Eigen/LU>
#include <cmath>

#include "fk/plane_algebra.hpp"
#include "fk/stationarity_system.hpp"

namespace trelkit {

namespace {

Vec4 row_of(const PairEquation& e) { return {e.a0, e.a1, e.a2, e.a3}; }

// S v with S = diag(1, 1, -1, -1).
Vec4 metric(const Vec4& v) { return {v[0], v[1], -v[2], -v[3]}; }

// Smallest |eigenvalue| of the symmetric m x m matrix h (m <= 3); infinite for m = 0.
double smallest_eigenvalue(const Eigen::Matrix3d& h, std::size_t m) {
  switch (m) {
    case 0:
      return std::numeric_limits<double>::infinity();
    case 1:
      return std::abs(h(0, 0));
    case 2:
      return smallest_eigenvalue_2x2(h(0, 0), h(0, 1), h(1, 1));
    default: {
      const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> eigen(h, Eigen::EigenvaluesOnly);
      return eigen.eigenvalues().cwiseAbs().minCoeff();
    }
  }
}

}  // namespace

TautRowAnalysis analyse_taut_rows(const FormationTables& tables, const TautSet& taut) {
  TautRowAnalysis a;
  const RoundingTolerances& tol = tables.tolerances;
  const std::size_t ref = taut.cables[0];
  a.rows = taut.size - 1;
  std::array<double, 4> base_coef{};  // base = sum base_coef[l] q_l

  for (std::size_t row = 0; row < a.rows; ++row) {
    const PairEquation& e = tables.pair(ref, taut.cables[row + 1]);
    const ReducedRow reduced = reduce_row(a.q, a.r, a.rank, row_of(e));
    const auto& coef = reduced.coef;
    const double distance = reduced.distance;
    if (is_dependent(reduced, tol)) {
      a.basis_index[row] = TautRowAnalysis::kDependent;
      a.beta[row] = reduced.beta;
      continue;
    }
    const std::size_t j = a.rank;
    for (std::size_t l = 0; l < j; ++l) {
      a.r[l][j] = coef[l];
    }
    a.r[j][j] = distance;
    a.q[j] = scaled(reduced.w, 1.0 / distance);
    // Forward substitution R' y = c extends the base point by one coordinate.
    double s = e.c;
    for (std::size_t l = 0; l < j; ++l) {
      s -= a.r[l][j] * base_coef[l];
    }
    base_coef[j] = s / distance;
    a.base = add(a.base, base_coef[j], a.q[j]);
    a.basis_index[row] = j;
    ++a.rank;
  }

  // No independent row (every taut row vanishes or is not a number): no flat to speak of, and
  // the literal rules decide.
  if (a.rank == 0) {
    return a;
  }

  // An orthonormal basis of the flat's directions: complete q with the coordinate axes that
  // stay longest after projection.
  std::array<Vec4, 4> all = a.q;
  std::array<Vec4, 3> null{};
  const std::size_t m = 4 - a.rank;
  for (std::size_t added = 0; added < m; ++added) {
    Vec4 best{};
    double best_norm = -1.0;
    for (std::size_t axis = 0; axis < 4; ++axis) {
      Vec4 w{};
      w[axis] = 1.0;
      std::array<double, 4> unused{};
      project_out(all, a.rank + added, w, unused);
      const double norm = std::sqrt(dot(w, w));
      if (norm > best_norm) {
        best_norm = norm;
        best = scaled(w, 1.0 / norm);
      }
    }
    all[a.rank + added] = best;
    null[added] = best;
  }

  // The reduced Hessian N' S N and, when it is regular, the stationary point.
  Eigen::Matrix3d hessian = Eigen::Matrix3d::Identity();
  Eigen::Vector3d rhs = Eigen::Vector3d::Zero();
  const Vec4 x_ref = {tables.robot_x[ref], tables.robot_y[ref], tables.sheet_x[ref],
                      tables.sheet_y[ref]};
  const Vec4 toward_ref = metric(sub(x_ref, a.base));
  for (std::size_t i = 0; i < m; ++i) {
    const auto ii = static_cast<Eigen::Index>(i);
    for (std::size_t j = 0; j < m; ++j) {
      hessian(ii, static_cast<Eigen::Index>(j)) = sdot(null[i], null[j]);
    }
    rhs[ii] = dot(null[i], toward_ref);
  }
  a.isolated = is_isolated(smallest_eigenvalue(hessian, m), tol);
  if (a.isolated) {
    Eigen::Vector3d theta = Eigen::Vector3d::Zero();
    if (m == 1) {
      theta[0] = rhs[0] / hessian(0, 0);
    } else if (m == 2) {
      const auto [th1, th2] =
          solve_symmetric_2x2(hessian(0, 0), hessian(0, 1), hessian(1, 1), rhs[0], rhs[1]);
      theta[0] = th1;
      theta[1] = th2;
    } else if (m == 3) {
      theta = hessian.fullPivLu().solve(rhs);
    }
    a.x = a.base;
    for (std::size_t i = 0; i < m; ++i) {
      a.x = add(a.x, theta[static_cast<Eigen::Index>(i)], null[i]);
    }
  }
  return a;
}

ReducedRow reduce_last_row(const FormationTables& tables, const TautSet& taut,
                           const TautRowAnalysis& prefix) {
  const PairEquation& e = tables.pair(taut.cables[0], taut.cables[taut.size - 1]);
  return reduce_row(prefix.q, prefix.r, prefix.rank, row_of(e));
}

TautRowAnalysis with_dependent_row(const TautRowAnalysis& prefix, const ReducedRow& last) {
  TautRowAnalysis a = prefix;
  const std::size_t row = a.rows++;
  a.basis_index[row] = TautRowAnalysis::kDependent;
  a.beta[row] = last.beta;
  return a;
}

bool extend_with_dependent_row(const FormationTables& tables, const TautSet& taut,
                               const TautRowAnalysis& prefix, TautRowAnalysis& out) {
  const ReducedRow last = reduce_last_row(tables, taut, prefix);
  if (!is_dependent(last, tables.tolerances)) {
    return false;
  }
  out = with_dependent_row(prefix, last);
  return true;
}

void minimum_norm_multipliers(const FormationTables& tables, const TautSet& taut,
                              const TautRowAnalysis& a, std::span<double> lambda) {
  const std::size_t k = taut.size;
  const std::size_t ref = taut.cables[0];
  // Stationarity over the basis rows: grad D_ref + sum mu_j a_j = 0, grad D_ref = 2 S (x - x_ref)
  // and A' = Q R, so R mu = -2 Q' S (x - x_ref).
  const Vec4 x_ref = {tables.robot_x[ref], tables.robot_y[ref], tables.sheet_x[ref],
                      tables.sheet_y[ref]};
  const Vec4 gradient = stationarity_gradient(sub(a.x, x_ref));
  std::array<double, 4> mu{};
  for (std::size_t j = a.rank; j-- > 0;) {
    double s = -dot(a.q[j], gradient);
    for (std::size_t l = j + 1; l < a.rank; ++l) {
      s -= a.r[j][l] * mu[l];
    }
    mu[j] = s / a.r[j][j];
  }
  // One solution: lambda_t = mu_t / 2 on the basis rows, 0 on the dependent ones, and the
  // reference cable takes the rest of 1.
  std::array<double, kMaxTautCables> particular{};
  double others = 0.0;
  for (std::size_t row = 0; row < a.rows; ++row) {
    const std::size_t j = a.basis_index[row];
    particular[row + 1] = j == TautRowAnalysis::kDependent ? 0.0 : 0.5 * mu[j];
    others += particular[row + 1];
  }
  particular[0] = 1.0 - others;

  // Each dependent row a_i = sum beta_j a_j gives a direction along which lambda may move:
  // +1 on row i, -beta_j on the basis rows, and the reference cable keeps the sum. Remove the
  // particular solution's components along them (orthonormalised).
  std::array<std::array<double, kMaxTautCables>, 4> directions{};
  std::size_t count = 0;
  // Removes from v its components along the directions found so far, `passes` times.
  const auto remove_directions = [&](std::array<double, kMaxTautCables>& v, int passes) {
    for (int pass = 0; pass < passes; ++pass) {
      for (std::size_t l = 0; l < count; ++l) {
        double p = 0.0;
        for (std::size_t t = 0; t < k; ++t) {
          p += directions[l][t] * v[t];
        }
        for (std::size_t t = 0; t < k; ++t) {
          v[t] -= p * directions[l][t];
        }
      }
    }
  };
  for (std::size_t row = 0; row < a.rows; ++row) {
    if (a.basis_index[row] != TautRowAnalysis::kDependent) {
      continue;
    }
    std::array<double, kMaxTautCables> d{};
    d[row + 1] = 1.0;
    double sum = 1.0;
    for (std::size_t other = 0; other < a.rows; ++other) {
      const std::size_t j = a.basis_index[other];
      if (j != TautRowAnalysis::kDependent) {
        d[other + 1] = -a.beta[row][j];
        sum -= a.beta[row][j];
      }
    }
    d[0] = -sum;
    remove_directions(d, 2);
    double norm = 0.0;
    for (std::size_t t = 0; t < k; ++t) {
      norm += d[t] * d[t];
    }
    norm = std::sqrt(norm);
    if (norm > 0.0) {
      for (std::size_t t = 0; t < k; ++t) {
        directions[count][t] = d[t] / norm;
      }
      ++count;
    }
  }
  remove_directions(particular, 1);
  // The least-norm multipliers may push on a cable while others in the family pull on every
  // one (a tied cable that the rest can do without): then the least-norm member with no
  // negative entry. Each candidate fixes a few entries at zero, as many as the family has
  // directions at most, and moves least from the least-norm point.
  const auto non_negative = [&](const std::array<double, kMaxTautCables>& v) {
    for (std::size_t t = 0; t < k; ++t) {
      if (v[t] < 0.0) {
        return false;
      }
    }
    return true;
  };
  if (count > 0 && !non_negative(particular)) {
    std::array<double, kMaxTautCables> best{};
    double best_norm = std::numeric_limits<double>::infinity();
    for (unsigned mask = 1; mask < (1U << k); ++mask) {
      std::array<std::size_t, kMaxTautCables> zero{};
      std::size_t zeros = 0;
      for (std::size_t t = 0; t < k; ++t) {
        if ((mask >> t) & 1U) {
          zero[zeros++] = t;
        }
      }
      if (zeros > count) {
        continue;
      }
      // Along the directions, the move zeta with lambda_t + O_t zeta = 0 on the chosen entries
      // and least |zeta|: zeta = O_Z' y with (O_Z O_Z') y = -lambda_Z.
      Eigen::Matrix3d gram = Eigen::Matrix3d::Identity();
      Eigen::Vector3d target = Eigen::Vector3d::Zero();
      for (std::size_t i = 0; i < zeros; ++i) {
        const auto ii = static_cast<Eigen::Index>(i);
        for (std::size_t j = 0; j < zeros; ++j) {
          double g = 0.0;
          for (std::size_t l = 0; l < count; ++l) {
            g += directions[l][zero[i]] * directions[l][zero[j]];
          }
          gram(ii, static_cast<Eigen::Index>(j)) = g;
        }
        target[ii] = -particular[zero[i]];
      }
      const Eigen::FullPivLU<Eigen::Matrix3d> lu(gram);
      if (!lu.isInvertible()) {
        continue;
      }
      const Eigen::Vector3d y = lu.solve(target);
      std::array<double, kMaxTautCables> v = particular;
      for (std::size_t l = 0; l < count; ++l) {
        double zeta = 0.0;
        for (std::size_t i = 0; i < zeros; ++i) {
          zeta += directions[l][zero[i]] * y[static_cast<Eigen::Index>(i)];
        }
        for (std::size_t t = 0; t < k; ++t) {
          v[t] += zeta * directions[l][t];
        }
      }
      for (std::size_t i = 0; i < zeros; ++i) {
        v[zero[i]] = 0.0;
      }
      double norm = 0.0;
      for (std::size_t t = 0; t < k; ++t) {
        norm += v[t] * v[t];
      }
      // Entries that rounding leaves a hair below zero count as zero.
      bool feasible = true;
      for (std::size_t t = 0; t < k; ++t) {
        feasible = feasible && v[t] >= -1e-12;
      }
      if (feasible && norm < best_norm) {
        best_norm = norm;
        best = v;
      }
    }
    if (best_norm < std::numeric_limits<double>::infinity()) {
      particular = best;
    }
  }
  for (std::size_t t = 0; t < k; ++t) {
    lambda[t] = particular[t];
  }
}

}  // namespace trelkit
