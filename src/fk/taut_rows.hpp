#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <span>
#include <type_traits>
#include <utility>

#include "fk/candidate_branch.hpp"
#include "fk/formation_tables.hpp"
#include "fk/vec4.hpp"

namespace trelkit {

/// The taut equations of one set (the pair rows of the reference cable against each other taut
/// cable, in taut order) reduced by Gram-Schmidt in double precision on the float table
/// values, with the tolerance of `RoundingTolerances::dependent_row`: which rows are
/// independent, and where the reach defect of the reference cable is stationary on the flat of
/// the independent rows. Whether a dependent row is consistent is for the solution to show: its
/// residual there must vanish within the tie tolerance, as a tied cable's does. A row's class
/// and the stationary point depend only on the independent rows, so sets that share those share
/// the point.
struct TautRowAnalysis {
  static constexpr std::size_t kDependent = std::numeric_limits<std::size_t>::max();

  std::size_t rows = 0;  ///< k - 1
  std::size_t rank = 0;  ///< independent rows
  /// Per row (index t - 1): its place in the basis when independent, else kDependent.
  std::array<std::size_t, 4> basis_index{};
  /// Per dependent row: its coefficients over the basis rows, in basis order.
  std::array<std::array<double, 4>, 4> beta{};
  /// Orthonormal basis q of the independent rows and the triangular factor: basis row j is
  /// sum over l <= j of r[l][j] q_l.
  std::array<Vec4, 4> q{};
  std::array<std::array<double, 4>, 4> r{};
  /// The point of least norm that satisfies the independent rows.
  Vec4 base{};
  /// Whether the reach defect has one stationary point on the flat of the independent rows
  /// (no eigenvalue of its reduced Hessian within rounding of zero).
  bool isolated = false;
  /// That stationary point, when isolated.
  Vec4 x{};

  [[nodiscard]] bool full_rank() const noexcept { return rank == rows; }
};

[[nodiscard]] TautRowAnalysis analyse_taut_rows(const FormationTables& tables, const TautSet& taut);

/// One Gram-Schmidt step of that reduction: `row` with its components along the first `rank`
/// vectors of the orthonormal basis q removed (twice, for orthogonality in floating point),
/// its distance from their span, its coefficients along them and over the basis rows
/// (R beta = coef, R the triangular factor r), and |beta|_1, which sets its tolerance.
struct ReducedRow {
  Vec4 w{};
  std::array<double, 4> coef{};
  std::array<double, 4> beta{};
  double distance = 0.0;
  double beta_sum = 0.0;
};

/// Removes the components along the first `Count` vectors of the orthonormal `basis` from `w`,
/// twice (twice is enough for orthogonality in floating point), and adds them to `coef`.
template <std::size_t Count, std::size_t N>
void project_out_first(const std::array<Vec4, N>& basis, Vec4& w, std::array<double, 4>& coef) {
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t l = 0; l < Count; ++l) {
      const double p = dot(basis[l], w);
      coef[l] += p;
      w = add(w, -p, basis[l]);
    }
  }
}

/// Calls `f` with std::integral_constant<std::size_t, C> for the run-time `count` (at most N),
/// so that the loops over the first C basis vectors have a fixed length and unroll. The
/// reductions run once per set the reference solves; the arithmetic stays the same.
template <std::size_t N, std::size_t C = 0, typename F>
decltype(auto) with_fixed_count(std::size_t count, F&& f) {
  if constexpr (C < N) {
    if (count != C) {
      return with_fixed_count<N, C + 1>(count, std::forward<F>(f));
    }
  }
  return std::forward<F>(f)(std::integral_constant<std::size_t, C>{});
}

/// As project_out_first with a count known only at run time.
template <std::size_t N>
void project_out(const std::array<Vec4, N>& basis, std::size_t count, Vec4& w,
                 std::array<double, 4>& coef) {
  with_fixed_count<N>(count,
                      [&](auto c) { project_out_first<decltype(c)::value>(basis, w, coef); });
}

// The back substitution R beta = coef of reduce_row over the first Rank rows.
template <std::size_t Rank, std::size_t N>
void solve_upper(const std::array<std::array<double, N>, N>& r, ReducedRow& reduced) {
  for (std::size_t j = Rank; j-- > 0;) {
    double s = reduced.coef[j];
    for (std::size_t l = j + 1; l < Rank; ++l) {
      s -= r[j][l] * reduced.beta[l];
    }
    reduced.beta[j] = s / r[j][j];
    reduced.beta_sum += std::abs(reduced.beta[j]);
  }
}

template <std::size_t Rank, std::size_t N>
[[nodiscard]] ReducedRow reduce_row_of_rank(const std::array<Vec4, N>& q,
                                            const std::array<std::array<double, N>, N>& r,
                                            const Vec4& row) {
  ReducedRow reduced;
  reduced.w = row;
  project_out_first<Rank>(q, reduced.w, reduced.coef);
  reduced.distance = std::sqrt(dot(reduced.w, reduced.w));
  solve_upper<Rank>(r, reduced);
  return reduced;
}

template <std::size_t N>
[[nodiscard]] ReducedRow reduce_row(const std::array<Vec4, N>& q,
                                    const std::array<std::array<double, N>, N>& r, std::size_t rank,
                                    const Vec4& row) {
  return with_fixed_count<N>(
      rank, [&](auto c) { return reduce_row_of_rank<decltype(c)::value>(q, r, row); });
}

/// Whether analyse_taut_rows counts a reduced row as dependent on the rows before it (a row
/// that is not a number counts as dependent).
[[nodiscard]] inline bool is_dependent(const ReducedRow& row,
                                       const RoundingTolerances& tolerances) {
  return !(row.distance > tolerances.dependent_row(row.beta_sum));
}

/// Whether analyse_taut_rows counts the equilibrium on a flat as isolated, from the smallest
/// |eigenvalue| of its reduced Hessian.
[[nodiscard]] inline bool is_isolated(double smallest_eigenvalue,
                                      const RoundingTolerances& tolerances) {
  return smallest_eigenvalue > tolerances.flat_curvature();
}

/// The last taut row of `taut` reduced against `prefix`, the analysis of `taut` without its last
/// cable, as analyse_taut_rows reduces it after the rows before.
[[nodiscard]] ReducedRow reduce_last_row(const FormationTables& tables, const TautSet& taut,
                                         const TautRowAnalysis& prefix);

/// The analysis of `prefix`'s set extended by a last row `last` that is_dependent: a dependent
/// row changes neither the basis nor the base point, so neither the flat's directions, its
/// reduced Hessian nor the stationary point. Equal to analyse_taut_rows of the longer set.
[[nodiscard]] TautRowAnalysis with_dependent_row(const TautRowAnalysis& prefix,
                                                 const ReducedRow& last);

/// analyse_taut_rows of `taut` from `prefix` when the last row is dependent (see above).
/// Returns false, leaving `out` unspecified, when the row is independent of the prefix's rows
/// (the flat changes).
[[nodiscard]] bool extend_with_dependent_row(const FormationTables& tables, const TautSet& taut,
                                             const TautRowAnalysis& prefix, TautRowAnalysis& out);

/// The multipliers of a set with dependent rows at the analysis' stationary point: of all
/// lambda with sum lambda_m grad D_m = 0 and sum lambda_m = 1 (a family when rows depend on
/// each other), the one of least norm, so that cables tied by symmetry share the load alike.
/// One entry per taut cable, in taut order.
void minimum_norm_multipliers(const FormationTables& tables, const TautSet& taut,
                              const TautRowAnalysis& analysis, std::span<double> lambda);

}  // namespace trelkit
