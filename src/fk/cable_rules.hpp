#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "fk/pruning_bounds.hpp"

namespace trelkit {

// The per-cable rules of a face and of a four-cable line's window, each written once for both
// places that apply them: the walk, one cable at a time, and the vectorised passes of
// leaf_passes.cpp, every later cable at once. They are always inlined and free of branches, so
// that a loop calling them still vectorises, and each takes its double operations in one order
// (no contraction): both places get the same bits.
//
// A cable l enters with its row's components in the walk's orthonormal basis of the plane of the
// first two taut rows: u1, u2 across the plane (a_l . f1, a_l . f2), e1, e2 along the two rows,
// and its residual at the plane's base point, residual = c_l - a_l . base2.

/// Bound on the exact residual of a taut row at a point of max-norm m: tie(m), the reference's
/// float rounding of it and our own (`PruningBounds`), for a row with |c| = c_abs and |a|_1 =
/// abs_sum.
[[gnu::always_inline]] inline double taut_row_bound(double tie, double c_abs, double abs_sum,
                                                    double m) {
  return tie + PruningBounds::residual_rounding(c_abs, abs_sum, m) +
         PruningBounds::own_rounding(c_abs, abs_sum, m);
}

/// The coefficients (beta1, beta2) of a cable's row projected on the plane's two taut rows, by
/// back substitution through their triangular factor (diagonal 1 / inv11, 1 / inv22, r12 below
/// it).
[[gnu::always_inline]] inline std::array<double, 2> plane_coefficients(double e1, double e2,
                                                                       double inv11, double r12,
                                                                       double inv22) {
  const double beta2 = e2 * inv22;
  return {(e1 - r12 * beta2) * inv11, beta2};
}

/// |beta1| + |beta2| of `plane_coefficients`.
[[gnu::always_inline]] inline double coefficient_sum(const std::array<double, 2>& beta) {
  return std::abs(beta[0]) + std::abs(beta[1]);
}

/// tau_l of pruning_bounds.hpp: the bound on the row's residual (`taut_row_bound` at the face's
/// reach) plus how far off the plane a reported point may move it, the lesser of |a_l| slab
/// and its lean (`PruningBounds::lean`).
[[gnu::always_inline]] inline double face_tolerance(double row_bound, double row_norm, double slab,
                                                    double lean) {
  return row_bound + std::min(row_norm * slab, lean);
}

/// The cable's residual at the plane point (th1, th2): linear in th. With `residual` raised by a
/// tolerance, the test of a face's clip (`fast::clip`) at a vertex.
[[gnu::always_inline]] inline double residual_at(double residual, double u1, double u2, double th1,
                                                 double th2) {
  return residual - u1 * th1 - u2 * th2;
}

// A four-cable line th = tb + s w on the plane (w a unit vector), where the third taut row
// (v1, v2 across the plane, at distance 1 / inv33 from it) cuts it. `Line` is anything with
// those fields: the walk's level or the window pass.

/// The cable's residual at the line's base point tb.
template <class Line>
[[gnu::always_inline]] inline double line_residual(const Line& line, double residual, double u1,
                                                   double u2) {
  return residual - (line.tb1 * u1 + line.tb2 * u2);
}

/// The cable's row along the line's direction: its residual at tb + s w is
/// line_residual - s along_line.
template <class Line>
[[gnu::always_inline]] inline double along_line(const Line& line, double u1, double u2) {
  return line.w1 * u1 + line.w2 * u2;
}

/// The cable's row along the third row's direction in the plane.
template <class Line>
[[gnu::always_inline]] inline double along_third_row(const Line& line, double u1, double u2) {
  return (line.v1 * u1 + line.v2 * u2) * line.inv33;
}

/// The window test's bounds of a cable taut besides the line's three rows: |r - s q| <= band,
/// r its line_residual and q its along_line, meets the window [low, high] of s somewhere. A row
/// parallel to the line (q = 0) meets it everywhere or nowhere. A band that is not a number meets
/// every window, and an end of the window that is not a number bounds nothing. Only for a
/// non-empty window (low <= high, or not numbers).
[[gnu::always_inline]] inline bool band_meets_window(double r, double q, double band, double low,
                                                     double high) {
  const double a = (r - band) / q;
  const double b = (r + band) / q;
  const bool parallel = q == 0.0;
  const bool in_band = !(std::abs(r) > band);
  const double nearest = std::min(a, b);
  const double farthest = std::max(a, b);
  const bool meets = !((farthest < low) | (nearest > high));
  return (parallel & in_band) | (!parallel & meets);
}

/// What the window test reads of one cable: its plane components and residual, the tie and
/// rounding of its residual on the face (`taut_row_bound`) and |beta1| + |beta2| of its
/// `plane_coefficients`.
struct WindowCable {
  double u1 = 0.0;
  double u2 = 0.0;
  double e1 = 0.0;
  double e2 = 0.0;
  double residual = 0.0;
  double row_tolerance = 0.0;
  double plane_sum = 0.0;
};

/// The window test of a four-cable line's leaves (pruning_bounds.hpp, "Windows of a four-cable
/// prefix"): whether a cable taut besides the line's three rows may be within its band somewhere
/// in the window [low, high]. Its band is its row tolerance plus its lean over the three rows
/// (`PruningBounds::leaf_lean`, from its coefficients over their triangular factor `rows` and
/// the bounds `tau` on their residuals), the lean's rounding taken at rounding_scale =
/// c_max + abs_max m (leaf_lean's c_max, with abs_max = 0). Only for a non-empty window.
template <class Line>
[[gnu::always_inline]] inline bool window_admits_cable(const Line& line,
                                                       const PruningBounds::TriangularRows<3>& rows,
                                                       const std::array<double, 3>& tau,
                                                       double rounding_scale, double low,
                                                       double high, const WindowCable& cable) {
  const std::array<double, 3> gamma = PruningBounds::coefficients_over_rows(
      rows, {cable.e1, cable.e2, along_third_row(line, cable.u1, cable.u2)});
  const double band = cable.row_tolerance + PruningBounds::leaf_lean(gamma, cable.plane_sum, tau,
                                                                     rounding_scale, 0.0, 0.0);
  return band_meets_window(line_residual(line, cable.residual, cable.u1, cable.u2),
                           along_line(line, cable.u1, cable.u2), band, low, high);
}

}  // namespace trelkit
