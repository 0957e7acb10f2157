#pragma once

#include <cmath>

#include "fk/rounding_model.hpp"
#include "fk/solve_candidate.hpp"

namespace trelkit::screening {

/// The bounds with which the fast enumeration decides a set without the reference's own
/// arithmetic, or hands it over. Each is either derived from a constant of the rules (and
/// checked against it at compile time) or a margin over a rounding error that both paths
/// commit in double precision. The residual, slack and face bounds are in pruning_bounds.hpp;
/// the tolerances of the rules in rounding_tolerances.hpp.

/// The rank test counts singular values above kRankTolerance. A bound ||R^-1||_F^2 below
/// kMaxRankBound puts every singular value of the taut rows above 1 / sqrt(kMaxRankBound), at
/// least twice the tolerance: the test passes (plain and augmented alike) whatever the
/// reference's SVD rounds.
inline constexpr double kMaxRankBound = 2.5e7;
static_assert(1.0 / kMaxRankBound >= 4.0 * double{kRankTolerance} * double{kRankTolerance},
              "the rank bound must keep singular values at twice the rank tolerance");

/// A bound on ||K^-1|| below this puts the smallest singular value of the stationarity system's
/// nonzero block at twice the least-squares cut-off (kRankTolerance) or more: the reference's
/// least-squares solve is then the direct solve.
inline constexpr double kMaxKktInverse = 5000.0;
static_assert(1.0 / kMaxKktInverse >= 2.0 * double{kRankTolerance},
              "the KKT bound must keep singular values at twice the cut-off");

/// Where the bound is too coarse, the eigenvalues of the symmetric nonzero block decide (its
/// singular values are their magnitudes). Both they and the reference's singular values are
/// computed in double within a few units of 1e-16 ||K|| of the exact ones; a smallest one above
/// the cut-off by kSingularValueMargin of it and 1e-12 ||K|| keeps every singular value in the
/// least-squares solve, which is then the direct solve with ||K^-1||_2 = 1 / that value.
inline constexpr double kSingularValueMargin = 1e-3;
inline double certain_singular_value_floor(double kkt_norm) {
  return double{kRankTolerance} * (1.0 + kSingularValueMargin) + 1e-12 * kkt_norm;
}

/// A point that both paths find by double-precision solves of a system with ||K^-1|| at most
/// kMaxKktInverse (the reference's least-squares solve, or its Gram-Schmidt analysis where rows
/// depend on others): each errs by about u_double ||K^-1|| ||K|| (2 |x| + |mu| + 1); screening
/// allows kDirectSolveErrorFactor times that between them.
inline constexpr double kDirectSolveErrorFactor = 64.0;

/// The Gram-Schmidt analysis has no cut-off: a set whose last row depends on its prefix's has
/// the prefix's point, compared with ours by the same model up to this bound on ||K^-1||, where
/// u_double ||K^-1|| ||K|| stays far below 1e-3 (measured on near copies of elliptic sheets with
/// ||K^-1|| up to 1e5: the two points differ by under 1e-5 of the model's allowance).
inline constexpr double kMaxAnalysisKktInverse = 1e7;

/// Five cables: the reference's float LU leaves x off by at most ~ u ||A^-1|| ||A|| (|x| + 1)
/// (measured: under 4 times that up to a condition number of 1e5); screening uses
/// kLeafErrorFactor times it and leaves worse conditioned sets to the reference.
inline constexpr double kMaxLeafCondition = 1e5;
inline constexpr double kLeafErrorFactor = 64.0;

/// ||K^-1||_2 from s >= 1/sigma_min(A) and p >= ||(Z' 2S Z)^-1||, Z an orthonormal basis of
/// A's null space (p = 0 when A is square). Solving K (x, mu) = (f, e) for a unit right-hand
/// side through x = Y u + Z v: |u| <= s, |v| <= p (1 + 2|u|), |mu| <= s (1 + 2|x|).
inline double kkt_inverse_bound(double s, double p) {
  const double x = s + p * (1.0 + 2.0 * s);
  return x + s * (1.0 + 2.0 * x);
}

/// How the reference's Gram-Schmidt of the taut rows classes a row (is_dependent,
/// taut_rows.hpp) whose distance from the span of the rows before it we computed as `distance`
/// (its tolerance `tolerance`, the row's size `row_norm`). Both sides compute the same quantities
/// from the same float data in double, in another order: they agree to a few units of 1e-16
/// relative to the row, far inside the margin of 1e-9 of the row plus 1e-6 of the tolerance.
enum class RowKind { Independent, Dependent, Uncertain };

inline constexpr double kRowMarginOfTolerance = 1e-6;
inline constexpr double kRowMarginOfRow = 1e-9;

/// Whether classify_row calls the row independent; written for any lane type of quick_cut.hpp.
template <class T>
[[gnu::always_inline]] inline auto certainly_independent(T distance, T tolerance, T row_norm) {
  return distance > tolerance + (kRowMarginOfTolerance * tolerance + kRowMarginOfRow * row_norm);
}

inline RowKind classify_row(double distance, double tolerance, double row_norm) {
  const double margin = kRowMarginOfTolerance * tolerance + kRowMarginOfRow * row_norm;
  if (certainly_independent(distance, tolerance, row_norm)) {
    return RowKind::Independent;
  }
  if (distance < tolerance - margin) {
    return RowKind::Dependent;
  }
  return RowKind::Uncertain;
}

/// Whether a reduced Hessian's smallest |eigenvalue| `smallest` is certainly above the
/// reference's threshold for an isolated equilibrium (TautRowAnalysis::isolated of
/// analyse_taut_rows): the reference computes it from an orthonormal basis of its own
/// (eigenvalues of S restricted to a flat lie in [-1, 1], so both err by a few 1e-16), far
/// inside 1e-6 of the threshold plus 1e-12.
inline constexpr double kIsolationMarginOfThreshold = 1e-6;
inline constexpr double kIsolationMargin = 1e-12;

template <class T>
[[gnu::always_inline]] inline auto certainly_isolated(T smallest, double threshold) {
  return smallest > threshold * (1.0 + kIsolationMarginOfThreshold) + kIsolationMargin;
}

/// Rows near one plane. Let every pair row a_l of a reference cable lie within `omega` of one
/// plane W (2-norm), and let a1, a2 be two of them with ||R^-1||_2 <= s for their triangular
/// factor, so sigma_min(A) >= 1 / s for A = [a1 a2]. With P_W a_l = beta1 P_W a1 + beta2 P_W a2
/// (W-coordinates), a_l - A beta has norm at most omega (1 + |beta|_1) =: rho, which bounds the
/// row's distance from span(A). The least-squares coefficients beta' of the reference's
/// Gram-Schmidt differ from beta by |A (beta' - beta)| <= rho, so |beta' - beta|_1 <= sqrt(2)
/// rho s and 1 + |beta'|_1 >= (1 + |beta|_1) (1 - kappa), kappa = sqrt(2) omega s. The
/// reference counts the row as dependent when its distance is at most
/// dependent_row(|beta'|_1) = dependent_row(0) (1 + |beta'|_1); so every row certainly depends
/// on span(A) when omega <= dependent_row(0) (1 - kappa), whatever its beta. Both sides compute
/// in double from the same float rows, to a few 1e-16 of a row: kRowMarginOfTolerance and
/// kRowMarginOfRow of classify_row cover that, and the omega of computed eigenvectors.
inline bool rows_depend_on_every_plane_pair(double omega, double s, double largest_row,
                                            double dependent_row_zero) {
  const double kappa = std::sqrt(2.0) * omega * s;
  const double margin = kRowMarginOfTolerance * dependent_row_zero + kRowMarginOfRow * largest_row;
  return kappa < 1.0 && omega + margin < dependent_row_zero * (1.0 - kappa);
}

/// The reference's point of a set whose stationary point we found in double within `delta`
/// (DirectPoint::delta, which covers its least-squares solve): where rows depend on a plane, it
/// finds that plane's point by Gram-Schmidt instead, another double elimination within 1e-9 of
/// the point, relatively, when the plane is this well conditioned (see plane_row_fails).
inline double plane_point_error(double delta, double x_norm) {
  return delta + 1e-9 * (x_norm + 1.0);
}

}  // namespace trelkit::screening
