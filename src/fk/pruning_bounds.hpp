#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

#include "fk/rounding_model.hpp"
#include "fk/rounding_tolerances.hpp"

namespace trelkit {

namespace detail {

// Row J of the back substitution R' gamma = components through K triangular rows (row i's
// components rows[i][0..i]): the later rows' terms subtracted in ascending order, then the
// inverse diagonal. Written without loops so that a loop calling it still vectorises (the
// vectoriser takes no loop nest inside the loop it vectorises).
template <std::size_t J, class Rows, class Gamma, std::size_t... I>
[[gnu::always_inline]] inline double substituted(const Rows& r, const Gamma& gamma, double rest,
                                                 std::index_sequence<I...> /*later rows*/) {
  ((rest -= r.rows[J + 1 + I][J] * gamma[J + 1 + I]), ...);
  return rest * r.inverse_diagonal[J];
}

template <std::size_t K, std::size_t J, class Rows>
[[gnu::always_inline]] inline void back_substitute(const Rows& r,
                                                   const std::array<double, K>& components,
                                                   std::array<double, K>& gamma) {
  gamma[J] = substituted<J>(r, gamma, components[J], std::make_index_sequence<K - 1 - J>{});
  if constexpr (J > 0) {
    back_substitute<K, J - 1>(r, components, gamma);
  }
}

}  // namespace detail

/// The bounds with which the fast enumeration skips a prefix of taut cables together with every
/// set that extends it, and their derivation. Everything is in the normalised frame, with
/// x = (Po.x, Po.y, Vo.x, Vo.y), u = 2^-24 and the tolerances of `RoundingTolerances`.
///
/// What a skipped set must fail. A set T (reference cable t0) whose equilibrium is isolated is
/// reported only if, at the float point x_f that the reference solve returns,
///   (a) every taut row holds: |fl(c_t - a_t . x_f)| <= tie(M_f), M_f = |x_f|_inf;
///   (b) no other cable is overstretched: fl(c_l - a_l . x_f) >= -tie(M_f);
///   (c) (Po.x, Po.y) passes the even-odd test against the taut robots.
/// A set whose flat is not isolated (the sheet held flat) is decided by the literal rules,
/// which check no taut row: the enumeration skips only sets whose every flat is certainly
/// isolated (see `FastEnumerator`).
///
/// The float evaluation c - (((a0 x0 + a1 x1) + a2 x2) + a3 x3) errs by at most
/// kResidualRounding (|c| + sum |a_i| |x_i|) (`residual_rounding`), so (a) and (b) bound the exact
/// residuals by tie(M_f) plus that.
///
/// (c) keeps Po within the robots' bounding box widened by `support_margin`: the test's
/// crossing abscissa lies between two vertex abscissae up to five roundings of terms at most
/// twice the largest coordinate, and a point beyond every crossing (or above or below every
/// vertex) toggles an even number of times.
///
/// The region. For a three-cable prefix (t0, t1, t2) with independent rows, every point x
/// splits as x_p + n, x_p on the plane of the two taut equations (x_p = base + th1 f1 + th2 f2,
/// f1, f2 orthonormal) and n in the span of the two rows. By (a), |n|_2 <= ||R^-1||_2 sqrt(2)
/// (alpha + beta M_f), R the rows' triangular factor, alpha + beta M bounding tie(M) plus the
/// residual rounding of the prefix rows (`slab_width`). On the plane, Po = Pb + J th; the
/// box condition on Po (widened by |n|) bounds th to a parallelogram, hence M_f. Every cable l
/// then satisfies, at x_p:
///     c_l - a_l . x_p >= -(tie(M) + residual_rounding(l, M) + min(|a_l| |n|_2, lean_l)) = -tau_l,
/// lean_l bounding |a_l . n| from the taut rows' own residuals (`lean`),
/// and each taut cable of an extension also c_l - a_l . x_p <= tau_l. The face of the prefix is
/// the polygon of th where the first holds for every cable; an extension by cable l needs the
/// polygon to reach residual <= tau_l somewhere, which, the residual being affine in th, is
/// decided at the polygon's vertices. The enumeration computes in double what the bounds
/// compare; `own_rounding` covers that with a wide margin (the quantities carry relative
/// errors of a few 1e-16).
///
/// The quick cut. Most faces are emptied by one of the few cables that emptied the faces
/// before. Before building the plane's orthonormal basis, the enumeration tries those cables
/// on the same bounds in another parametrisation: where the V block B of the two taut rows is
/// regular (|det B| / (d1 d2), which equals |det J|, above `kMinPlaneDeterminant`), the plane
/// is V = v0 + W Po; the box widened by the slab bounds Po, so M is at most the largest
/// |x|_inf over the box (|Po| at a corner; each V coordinate, affine in Po, its magnitude at
/// the centre plus |W row| times the half-widths, which is its largest at a corner) plus
/// (slab) (B' + 1), B' = max(1, ||W||_inf), and a cable's residual c - a . x(Po) is affine in
/// Po: if its largest value over the widened box is below -tau, the face is empty.
/// `quick_rounding` covers the 2 x 2 solve (relative error a few units of roundoff times B's
/// condition number). The prefix's sets are then skipped only where the plane's reduced
/// Hessian P is certainly definite: det P = det(A S A') / det(A A') (the complementary minors
/// of an orthogonal basis), and P's eigenvalues lie in [-1, 1] (interlacing with S), so det P
/// bounds its smallest |eigenvalue| from below. The cut runs when a pair is entered, for all
/// its three-cable extensions at once (quick_cut.hpp), and again for a prefix only when the
/// killers have changed since.
///
/// Leaves far from their point. A five-cable set with independent rows that are too badly
/// conditioned to bound the reference's float point near the exact solution x* still has (a):
/// the point lies where the four taut rows' exact residuals stay within their bounds, a
/// parallelotope around x*. A cable whose residual is certainly below -tau_l over all of it
/// rejects the set (`leaf_lean`); the cables that did so for the latest sets are tried first.
///
/// Windows of a four-cable prefix. Where its extensions' flats are certainly isolated, every
/// extension's reference point x_f (and the prefix's own, where its flat is isolated) meets (a)
/// for the prefix's three taut rows as well: x_f = x_L + n with x_L on the line L of their
/// exact solutions and n in their span, |a_i . n| <= tau_i, so |a_l . n| is at most cable l's
/// lean over the three rows (`leaf_lean` with K = 3). By (b) cable l's residual at x_L is then
/// at least -(tau_l + lean_l), a half-line of L's parameter s for each cable; a fifth cable taut
/// there needs |residual| <= tau + lean somewhere in their intersection, the window. An empty
/// window rejects the prefix and every extension whatever their points, so it decides badly
/// conditioned prefixes too; so does a window of three rows that a five-cable set holds besides
/// one that depends on them, which must be within its tolerance there. The window is cut only by
/// the few cables that rejected the latest leaves (fewer cables, a wider window). With
/// |x_f|_inf <= M and |n|_2 <= sqrt(3) ||R^-1||_F max tau_i, |s| is bounded (`window_reach`),
/// and so is every point the rounding margins are taken at.
struct PruningBounds {
  /// Largest error of the reference's float residual c - a . x at |x|_inf <= m.
  template <class M>
  [[gnu::always_inline]] static auto residual_rounding(double c_abs, double row_abs_sum, M m) {
    return kResidualRounding * (c_abs + row_abs_sum * m);
  }

  /// Our own rounding in the same residual, computed in double from the same data.
  [[gnu::always_inline]] static double own_rounding(double c_abs, double row_abs_sum, double m) {
    return 1e-12 * (c_abs + row_abs_sum * m);
  }

  /// The same residual computed through V = B^-1 (c - A_P Po) on a plane that is a graph over
  /// Po (B the rows' V block): the 2 x 2 solve adds a relative error of a few units of double
  /// roundoff times B's condition number.
  template <class M, class C>
  [[gnu::always_inline]] static auto quick_rounding(double c_abs, double row_abs_sum, M m,
                                                    C condition) {
    return (kQuickSolveError * condition + 1e-12) * (c_abs + row_abs_sum * m);
  }
  static constexpr double kQuickSolveError = 64.0 * kDoubleUnit;
  /// residual_rounding + quick_rounding per unit of |c| + |a|_1 m (both are linear in it).
  template <class C>
  [[gnu::always_inline]] static auto quick_cut_rounding(C condition) {
    return residual_rounding(1.0, 0.0, 0.0) + quick_rounding(1.0, 0.0, 0.0, condition);
  }
  /// Relative error of det(A S A') / det(A A') from the rows' dot products, in units of
  /// |a1|^2 |a2|^2 / det(A A').
  static constexpr double kQuickDotError = 32.0 * kDoubleUnit;

  /// How far outside the robots' bounding box the even-odd test can still find a point inside,
  /// for coordinates of magnitude at most `largest`.
  static double support_margin(double largest) { return 64.0 * kFloatUnit * (largest + 1.0); }

  /// Bound alpha + beta m on the exact residual of a taut row at |x|_inf <= m, for rows whose
  /// right-hand sides and absolute row sums are at most c_max and abs_max.
  struct Slab {
    double alpha = 0.0;
    double beta = 0.0;
  };
  static Slab slab_width(const RoundingTolerances& tol, double c_max, double abs_max) {
    // tie(m) = 20 delta (X + m).
    const double tie_slope = tol.tie(1.0) - tol.tie(0.0);
    return {tol.tie(0.0) + residual_rounding(c_max, 0.0, 0.0) + own_rounding(c_max, 0.0, 0.0),
            tie_slope + residual_rounding(0.0, abs_max, 1.0) + own_rounding(0.0, abs_max, 1.0)};
  }

  /// Bound on |a_l . n| for the offset n of a reported point from its prefix's plane. n lies in
  /// the span of the plane's two taut rows a1, a2, and |a_i . n| <= tau_i, the bound on row i's
  /// exact residual there. With a_l's projection on that span b1 a1 + b2 a2 (b = R^-1 Q' a_l),
  /// a_l . n = b1 (a1 . n) + b2 (a2 . n), so |a_l . n| <= |b1| tau1 + |b2| tau2: far less than
  /// |a_l| |n|_2 where the two rows are nearly parallel and a_l lies near their common
  /// direction. b comes from the rows' Gram-Schmidt in double, off by a few u_d kappa(A)
  /// ||R^-1|| |a_l|; faces are built only where kappa(A) < 1 / (80 u) (`kMaxSlabGain`), so
  /// `kLeanSlack` of |a_l| sqrt(2) ||R^-1|| (`gain`) covers it many times over.
  [[gnu::always_inline]] static double lean(double b1, double b2, double tau1, double tau2,
                                            double row_norm, double gain) {
    return (std::abs(b1) * tau1 + std::abs(b2) * tau2) * kWidthSlack +
           kLeanSlack * row_norm * gain * std::max(tau1, tau2);
  }
  static constexpr double kLeanSlack = 1e-6;

  /// The same for a five-cable set with independent rows, whose reference point x_f lies where
  /// its four taut rows' exact residuals rho_i stay within tau_i (at |x|_inf <= m). A is square:
  /// a_l = sum gamma_i a_i (gamma = A^-T a_l), and x_f - x* = -A^-1 rho for the set's exact
  /// solution x*, so cable l's residual at x_f is its residual at x* plus gamma . rho, at most
  /// |gamma_1| tau_1 + ... + |gamma_4| tau_4 more. An upper bound on that, with our rounding:
  /// gamma and the residual at x* are computed through the walk's orthonormal basis, whose
  /// errors are a few u_d times the row's coefficients (gamma, and the plane's, whose sum is
  /// `plane_coefficients`) times |c| + |a|_1 m; `kLeafRounding` (relative) covers them by many
  /// orders of magnitude for every set whose ||R^-1|| the rank test certifies (below
  /// sqrt(kMaxRankBound)).
  template <std::size_t K>
  static double leaf_lean(const std::array<double, K>& gamma, double plane_coefficients,
                          const std::array<double, K>& tau, double c_max, double abs_max,
                          double m) {
    // The sums start from their first terms, not from 0.0 (two adds fewer per lane in the
    // window pass) with the same bits: 0.0 + x is x for every x but -0.0. |gamma_0| is never
    // -0.0, and a lean of -0.0 (every term -0.0) comes out of the final sum as 0.0 would,
    // the rounding term never being -0.0 (c_max and abs_max are maxima of absolute values).
    double lean = std::abs(gamma[0]) * tau[0];
    double gamma_sum = std::abs(gamma[0]);
    for (std::size_t i = 1; i < K; ++i) {
      lean += std::abs(gamma[i]) * tau[i];
      gamma_sum += std::abs(gamma[i]);
    }
    return lean * kWidthSlack +
           kLeafRounding * (1.0 + gamma_sum + plane_coefficients) * (c_max + abs_max * m);
  }
  static constexpr double kLeafRounding = 1e-9;

  /// Bound on |s| and on |x_L|_2 for the window of a four-cable prefix: x_L = base + th f on
  /// the plane, th = tb + s w (f orthonormal, w a unit vector), |x_L|_2 <= |x_f|_2 + |n|_2 with
  /// |x_f|_2 <= 2 M (four coordinates) and |n|_2 <= sqrt(3 bound3) max tau_i.
  static double window_reach(double reach, double bound3, double largest_tau, double base_norm,
                             double tb_norm) {
    return 2.0 * reach + std::sqrt(3.0 * bound3) * largest_tau + base_norm + tb_norm;
  }

  /// K independent rows, lower triangular in an orthonormal basis: row i has the components
  /// rows[i][0..i] (the rest zero), and inverse_diagonal[i] = 1 / rows[i][i].
  template <std::size_t K>
  struct TriangularRows {
    std::array<std::array<double, K>, K> rows{};
    std::array<double, K> inverse_diagonal{};
  };
  /// gamma with the projection of a_l on the rows' span equal to sum_i gamma_i a_i, from a_l's
  /// components in the rows' basis: the back substitution of R' gamma = components.
  /// Last row first, each row's later terms in ascending order; inlined and free of loops, for
  /// the walk's single cables and the vectorised window pass alike.
  template <std::size_t K>
  [[gnu::always_inline]] static std::array<double, K> coefficients_over_rows(
      const TriangularRows<K>& r, const std::array<double, K>& components) {
    std::array<double, K> gamma{};
    detail::back_substitute<K, K - 1>(r, components, gamma);
    return gamma;
  }

  /// Largest kappa = ||R^-1||_2 sqrt(2) beta (1 + growth) for which the slab argument is used:
  /// |n| <= kappa' (X-free part) / (1 - kappa - kappa B) must stay a small fraction of the
  /// scale, else the prefix is walked in full.
  static constexpr double kMaxSlabGain = 0.25;
  /// Smallest |det J| (J the Po part of the plane's orthonormal basis) for which the box
  /// bounds the plane's parameters; below it the prefix is walked in full.
  static constexpr double kMinPlaneDeterminant = 1e-6;
  /// Relative slack on computed slab widths.
  static constexpr double kWidthSlack = 1.01;
  /// Fewer robots than this: faces are not built (at 6 to 8 robots building them costs more
  /// than the sets they skip; skipping changes no result, only the time).
  static constexpr std::size_t kMinRobots = 10;
};

}  // namespace trelkit
