#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "fk/cable_columns.hpp"
#include "fk/geometry.hpp"
#include "fk/quick_cut.hpp"
#include "fk/rounding_model.hpp"
#include "fk/rounding_tolerances.hpp"
#include "fk/stability.hpp"
#include "fk/vec4.hpp"
#include "fk/walk_levels.hpp"

namespace trelkit::fast {

// Each certified test below answers for the reference's own test on a float point within
// `delta` (max-norm) of our double point x: Accept only where that test certainly passes,
// Reject only where it certainly fails, Uncertain where rounding could decide either way.

// The reference's depth test (reach_defect(...) > 0 fails, solve_candidate.hpp) from D(x) =
// `defect`, |x| <= x_norm, the reference cable's squares summed (`ref_squares`) and |x_ref|_1
// (`ref_x_sum`). The reference sums a dozen rounded terms, each at most of the size bounded here.
inline Verdict judge_depth(double defect, double ref_squares, double ref_x_sum, double x_norm,
                           double delta) {
  const double terms = ref_squares + x_norm * (4.0 * x_norm + 2.0 * ref_x_sum);
  const double band =
      16.0 * kFloatUnit * terms + 2.0 * (4.0 * x_norm + ref_x_sum) * delta + 4.0 * delta * delta;
  if (defect > band) {
    return Verdict::Reject;
  }
  return defect < -band ? Verdict::Accept : Verdict::Uncertain;
}

// residual_band for the reference's float point within `delta` of ours (|x|_inf = x_norm).
inline double point_residual_band(double abs_sum, double c_abs, double delta, double x_norm) {
  return residual_band(abs_sum, c_abs, delta + kResidualRounding * x_norm);
}

// residual_band for the reference's point of a set whose rows depend on a plane's two: it
// finds that point by another double elimination, within kEliminationError of ours relatively
// (the plane is well conditioned wherever the walk asks), and rounds it to float (2 u more):
// y within (kEliminationError + 2 u) m of ours, m = |x|_inf.
inline constexpr double kEliminationError = 1e-9;
inline double eliminated_point_band(double abs_sum, double c_abs, double m) {
  return residual_band(abs_sum, c_abs,
                       (kEliminationError + 2.0 * kFloatUnit) * m + kResidualRounding * m);
}

// The largest relative amount by which |y|_inf of the reference's point of eliminated_point_band
// may differ from ours (for the tie tolerance there): kEliminationError + 2 u, with room.
inline constexpr double kEliminatedNormSlack = 1e-6;

// The reference's taut-row test of one row (cables_tied_at, solve_candidate.hpp: |residual| <=
// tie(|y|)) from our |residual| `r_abs`, its band, and the tie tolerance at the smallest and
// largest |y| (`tie_low`, `tie_high`). A residual that is not a number is the reference's.
inline Verdict judge_taut_row(double r_abs, double band, double tie_low, double tie_high) {
  if (r_abs - band > tie_high) {
    return Verdict::Reject;
  }
  return r_abs + band <= tie_low ? Verdict::Accept : Verdict::Uncertain;
}

// judge_taut_row for a row with residual r at our point (|x|_inf = x_norm), whose float point
// lies within `delta` of it.
inline Verdict judge_taut_row_near(double r, double abs_sum, double c_abs, double delta,
                                   double x_norm, const RoundingTolerances& tolerances) {
  return judge_taut_row(std::abs(r), point_residual_band(abs_sum, c_abs, delta, x_norm),
                        tolerances.tie(std::max(0.0, x_norm - delta)),
                        tolerances.tie(x_norm + delta));
}

// judge_taut_row for a row with residual r at a plane's point of max-norm m, where the
// reference finds the point by another elimination (eliminated_point_band).
inline Verdict judge_taut_row_at_eliminated_point(double r, double abs_sum, double c_abs, double m,
                                                  const RoundingTolerances& tolerances) {
  return judge_taut_row(std::abs(r), eliminated_point_band(abs_sum, c_abs, m),
                        tolerances.tie(m * (1.0 - kEliminatedNormSlack)),
                        tolerances.tie(m * (1.0 + kEliminatedNormSlack)));
}

// The reference's slack test of a cable outside the set (cable_state_at, solve_candidate.hpp):
// Accept where it is certainly slack, Reject where certainly overstretched, Uncertain where it
// may be tied (or either). `upper` and `lower` bound its float residual (r +- band); the tie
// tolerance is at most `tie_high` at the reference's point.
inline Verdict judge_slack(double upper, double lower, double tie_high) {
  if (upper < -tie_high) {
    return Verdict::Reject;
  }
  return lower > tie_high ? Verdict::Accept : Verdict::Uncertain;
}

// The reference's stability mark (is_locally_stable of taut_cable_multipliers, stability.hpp,
// solve_candidate.hpp) from our multipliers mu of the m taut rows, whose float counterparts
// differ from them by at most `solve_error` (2-norm) before rounding: Accept where every cable
// multiplier is certainly at or above the threshold, Reject where one is certainly below.
// The reference rounds each multiplier and then forms the cable multipliers with at most four
// more roundings: 4 u (2 + |mu|_1) covers them.
inline Verdict judge_stability(const std::array<double, 3>& mu, std::size_t m, double solve_error) {
  double mu_sum = 0.0;
  double mu_abs = 0.0;
  for (std::size_t t = 0; t < m; ++t) {
    mu_sum += mu[t];
    mu_abs += std::abs(mu[t]);
  }
  const double lambda_error = 4.0 * kFloatUnit * (2.0 + mu_abs) + solve_error;
  bool stable = true;
  const auto near_threshold = [&](double lambda) {
    stable = stable && lambda >= double{kStabilityThreshold};
    return std::abs(lambda - double{kStabilityThreshold}) <= lambda_error;
  };
  bool borderline = near_threshold((2.0 - mu_sum) * 0.5);
  for (std::size_t t = 0; t < m; ++t) {
    borderline = borderline || near_threshold(mu[t] * 0.5);
  }
  if (borderline) {
    return Verdict::Uncertain;
  }
  return stable ? Verdict::Accept : Verdict::Reject;
}

// The reference's isolation test (is_isolated, taut_rows.hpp) from our reduced Hessian's
// smallest |eigenvalue| `smallest` on the same flat and the reference's `threshold`: Accept
// where the equilibrium is certainly isolated (the walk's lane predicate certainly_isolated),
// Reject where the reference certainly finds a continuum, Uncertain within the margins.
inline Verdict judge_isolation(double smallest, double threshold) {
  if (screening::certainly_isolated(smallest, threshold)) {
    return Verdict::Accept;
  }
  const double low =
      threshold * (1.0 - screening::kIsolationMarginOfThreshold) - screening::kIsolationMargin;
  return smallest < low ? Verdict::Reject : Verdict::Uncertain;
}

// The reference's support polygon test (point_in_polygon, solve_candidate.hpp), the even-odd
// crossing test, on a float point within `delta` of (px, py).
inline Verdict judge_polygon(double px, double py, double delta, const Point2* v, std::size_t q) {
  bool inside = false;
  for (std::size_t i = 0, j = q - 1; i < q; j = i++) {
    const double yi = v[i].y;
    const double yj = v[j].y;
    const double di = py - yi;
    if (std::abs(di) <= delta || std::abs(py - yj) <= delta) {
      return Verdict::Uncertain;
    }
    if ((di < 0.0) != (py - yj < 0.0)) {
      const double xi = v[i].x;
      const double slope = (double{v[j].x} - xi) / (yj - yi);
      const double offset = di * slope;
      const double crossing = offset + xi;
      // The reference rounds five times on the way to its crossing abscissa.
      const double error =
          std::abs(slope) * delta + 8.0 * kFloatUnit * (std::abs(offset) + std::abs(crossing));
      const double gap = px - crossing;
      if (std::abs(gap) <= delta + error) {
        return Verdict::Uncertain;
      }
      if (gap < 0.0) {
        inside = !inside;
      }
    }
  }
  return inside ? Verdict::Accept : Verdict::Reject;
}

// An upper bound of cable l's float residual c - a . y (rounded as the reference rounds it) at
// every float point y within max-norm `radius` of x: r(x) + |a|_1 radius +
// kBallResidualRounding (|c| + |a|_1 |y|_inf).
class ResidualBound {
 public:
  ResidualBound(const RootColumns& root, const Vec4& x, double x_norm, double radius)
      : root_(root), x_(x), slop_(radius + kBallResidualRounding * (x_norm + radius)) {}

  [[nodiscard]] const Vec4& centre() const { return x_; }
  [[nodiscard]] double slop() const { return slop_; }

  double operator()(std::size_t l) const {
    return ball_residual_bound(root_.c[l], root_.a0[l], root_.a1[l], root_.a2[l], root_.a3[l],
                               root_.abs_sum[l], root_.c_abs[l], x_, slop_);
  }

 private:
  const RootColumns& root_;
  Vec4 x_;
  double slop_;
};

}  // namespace trelkit::fast
