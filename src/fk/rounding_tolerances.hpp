#pragma once

#include <cmath>
#include <cstddef>

#include "fk/rounding_model.hpp"

namespace trelkit {

/// The tolerances of the decisions that float32 rounding would otherwise take: whether a taut
/// row depends on the rows before it, whether a dependent row is consistent with them, whether
/// a cable outside the set is tied with the taut ones, whether the equilibrium of a set is an
/// isolated point, and whether two sets meet at one point. All of them are in the normalised
/// frame and derive from one quantity, `coordinate_error`.
///
/// Derivation. Let u = 2^-24 (unit roundoff of float) and X the largest magnitude of a
/// normalised robot or sheet coordinate (at most about 1000: formation and sheet each start at
/// their own corner). The problem is the caller's float input as it stands; the engine's
/// answer is judged against the same input solved exactly, so only the engine's own rounding
/// counts, never an error assumed in the caller's coordinates.
/// - Normalisation computes (p - o) * s in float. The shift is exact for coordinates near the
///   corner o (Sterbenz) and otherwise within u of its result, the scaling adds u: each
///   normalised coordinate is within 2 u X of (p - o) s. The rounding is relative to the
///   shifted value, so where the team stands (the size of o) does not enter. The scale s
///   itself is rounded too, but it is one factor for every length of the problem (the holding
///   height included) and changes no decision.
/// - delta = 4 u X bounds the coordinates' error with a factor two to spare: the table bounds
///   below close with it, and a formation computed in float near its own corner (a drawn-in
///   copy A s_i + t beside the origin, rounded to within u X) stays inside it. Farther from the
///   origin such a copy carries more rounding than delta, and the engine treats it as the
///   slightly jittered copy that it is.
/// - A pair row a = (r_i - r_j, s_j - s_i): each entry within 2 delta + u X <= 3 delta, the
///   row (4 entries, 2-norm) within eps_a = 6 delta.
/// - Its right-hand side c = ((|r_i|^2 - |s_i|^2) + |s_j|^2 - |r_j|^2) / 2: each square moves
///   by at most 4 X delta under the coordinate errors (16 X delta, halved: 8 X delta), and the
///   float evaluation of the squares and sums adds 24 u X^2 <= 6 X delta: eps_c = 14 X delta.
/// - Row i of the taut equations depends on the independent rows before it when exact
///   arithmetic would give a_i = sum_j beta_j a_j. The distance of the computed row from their
///   span is then at most eps_a (1 + |beta|_1); `dependent_row` allows twice that.
/// - A cable j outside the set is tied with the taut ones at x (|x|_inf = M) when exact
///   arithmetic gives a zero residual c_j - a_j . x. Data errors move the residual by at most
///   eps_c + 2 M eps_a = 14 X delta + 12 M delta; its float evaluation
///   (5 u (2 X^2 + 4 X M)) by at most 2.5 X delta + 5 M delta; x itself is the double
///   solution of the rounded data, rounded to float (2 X u M <= M delta). About
///   16.5 X delta + 18 M delta in all; `tie` is 20 (X + M) delta. Residuals above it are
///   slack, below its negative overstretched.
///   The taut rows of a reported branch must meet the same bound: a dependent row is
///   consistent with the others exactly when its residual at their solution is within it, so
///   a cable tied with a set and the same cable taut in the larger set are one judgement.
/// - Two tied sets meet at one point when their solutions agree within ten times the tie
///   tolerance divided by the size of a row (X): `same_point`.
/// - The equilibrium of a set is isolated when the reduced Hessian of the reach defect on the
///   set's solution flat (Z' S Z, Z an orthonormal basis of the taut rows' null space,
///   S = diag(1, 1, -1, -1)) has no eigenvalue near zero. Rows of size about X with errors of
///   eps_a turn Z by about eps_a / X, which moves the eigenvalues by twice that;
///   `flat_curvature` allows sixteen times it plus rounding. A sheet held flat (the formation
///   equal to the sheet) has such a zero eigenvalue: a continuum of equilibria, decided by the
///   literal rules. Nearly dependent rows turn Z further, but their flats are curved (a drawn-in
///   copy keeps the curvature of its contraction): they count as isolated, and the test that
///   the taut rows hold judges their solutions.
///
/// Measured by bench/tolerance_survey.cpp (the figures are in the manual's numerics page): the
/// largest deviation seen of each quantity from a double-precision normalisation of the same
/// input is 0.02 to 0.04 of `dependent_row`, up to 0.75 of `tie` and 0.94 of `same_point` near
/// the team, and up to 0.93 of `flat_curvature` on well-conditioned flats (1.65 once).
struct RoundingTolerances {
  double coordinate_error = 0.0;  ///< delta
  double coordinate_size = 0.0;   ///< X

  /// From the largest magnitude of a normalised coordinate.
  static RoundingTolerances for_problem(double coordinate_size) {
    const double x = std::isfinite(coordinate_size) ? coordinate_size : 0.0;
    return {4.0 * kFloatUnit * x, x};
  }

  [[nodiscard]] double row_error() const { return 6.0 * coordinate_error; }

  /// Largest distance of a dependent row from the span of the rows it depends on.
  /// (Written for any lane type of quick_cut.cpp, and always inlined: a lane of four doubles is
  /// passed only inside code compiled for AVX2.)
  template <class B>
  [[nodiscard, gnu::always_inline]] auto dependent_row(B beta_sum) const {
    return 2.0 * row_error() * (1.0 + beta_sum);
  }
  /// Largest |residual| of a cable tied with the taut ones at a point of max-norm `m`.
  template <class M>
  [[nodiscard, gnu::always_inline]] auto tie(M m) const {
    return 20.0 * coordinate_error * (coordinate_size + m);
  }
  /// Largest max-norm distance of two solutions that meet at one point.
  [[nodiscard]] double same_point(double m) const {
    return coordinate_size > 0.0 ? 10.0 * tie(m) / coordinate_size : 0.0;
  }
  /// Largest |eigenvalue| of the reduced Hessian that counts as zero.
  [[nodiscard]] double flat_curvature() const {
    return coordinate_size > 0.0 ? 16.0 * row_error() / coordinate_size + 16.0 * kFloatUnit
                                 : 16.0 * kFloatUnit;
  }
};

}  // namespace trelkit
