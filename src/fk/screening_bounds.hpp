#pragma once

#include "fk/solve_candidate.hpp"

namespace trelkit::screening {

/// The bounds with which the fast enumeration decides a set without the reference's own
/// arithmetic, or hands it over. Each is either derived from a constant of the rules (and
/// checked against it at compile time) or a margin over a rounding error that both paths
/// commit in double precision. The residual, slack and face bounds are in pruning_bounds.hpp;
/// the tolerances of the rules in rounding_tolerances.hpp.

/// Unit roundoff of float (the reference path's arithmetic) and of double (the fast path's).
inline constexpr double kFloatUnit = 0x1p-24;
inline constexpr double kDoubleUnit = 0x1p-53;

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

/// A point that both paths find by double-precision solves of a system with ||K^-1|| at most
/// kMaxKktInverse (the reference's least-squares solve, or its Gram-Schmidt analysis where rows
/// depend on others): each errs by about u_double ||K^-1|| ||K|| (2 |x| + |mu| + 1); screening
/// allows kDirectSolveErrorFactor times that between them.
inline constexpr double kDirectSolveErrorFactor = 64.0;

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

/// How the reference's Gram-Schmidt of the taut rows classes a row whose distance from the span
/// of the rows before it we computed as `distance` (its tolerance `tolerance`, the row's size
/// `row_norm`). Both sides compute the same quantities from the same float data in double, in
/// another order: they agree to a few units of 1e-16 relative to the row, far inside the
/// margin of 1e-9 of the row plus 1e-6 of the tolerance.
enum class RowKind { Independent, Dependent, Uncertain };

inline constexpr double kRowMarginOfTolerance = 1e-6;
inline constexpr double kRowMarginOfRow = 1e-9;

inline RowKind classify_row(double distance, double tolerance, double row_norm) {
  const double margin = kRowMarginOfTolerance * tolerance + kRowMarginOfRow * row_norm;
  if (distance > tolerance + margin) {
    return RowKind::Independent;
  }
  if (distance < tolerance - margin) {
    return RowKind::Dependent;
  }
  return RowKind::Uncertain;
}

/// Whether a reduced Hessian's smallest |eigenvalue| `smallest` is certainly above the
/// reference's threshold for an isolated equilibrium: the reference computes it from an
/// orthonormal basis of its own (eigenvalues of S restricted to a flat lie in [-1, 1], so both
/// err by a few 1e-16), far inside 1e-6 of the threshold plus 1e-12.
inline constexpr double kIsolationMarginOfThreshold = 1e-6;
inline constexpr double kIsolationMargin = 1e-12;

inline bool certainly_isolated(double smallest, double threshold) {
  return smallest > threshold * (1.0 + kIsolationMarginOfThreshold) + kIsolationMargin;
}

}  // namespace trelkit::screening
