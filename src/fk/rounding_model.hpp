#pragma once

namespace trelkit {

/// The rounding model of the fast path's certified tests: every bound on an error that the
/// reference path (float) or the fast path (double) commits is written with these constants.

/// Unit roundoff of float, the reference path's arithmetic.
inline constexpr double kFloatUnit = 0x1p-24;
/// Unit roundoff of double, the fast path's arithmetic.
inline constexpr double kDoubleUnit = 0x1p-53;

/// The reference evaluates a cable's residual as c - (((a0 x0 + a1 x1) + a2 x2) + a3 x3) in
/// float: each product passes through at most five roundings (its own and four sums), c
/// through one. The error is at most this times |c| + sum |a_i| |x_i| (to first order; the
/// second-order part, below 1e-13 of it, is inside every margin that adds to it).
inline constexpr double kResidualRounding = 5.0 * kFloatUnit;

/// The tie certificate of a three-cable subtree bounds residuals over a ball of points rather
/// than at one computed point, and takes one unit more than kResidualRounding for the
/// rounding of those points to float, on |c| as well as on the points. Widening it only makes
/// fewer subtrees certified (they are walked instead).
inline constexpr double kBallResidualRounding = kResidualRounding + kFloatUnit;

/// How far the reference's float residual c - a . y of a cable (|a|_1 = abs_sum, |c| = c_abs)
/// may lie from ours at x: y within `delta` of x, and the rounding kResidualRounding (|c| +
/// sum |a_i y_i|). `x_slop` = delta + kResidualRounding |x|.
[[gnu::always_inline]] inline double residual_band(double abs_sum, double c_abs, double x_slop) {
  return abs_sum * x_slop + kResidualRounding * c_abs;
}

}  // namespace trelkit
