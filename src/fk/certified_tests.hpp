#pragma once

#include <cmath>
#include <cstddef>

#include "fk/cable_columns.hpp"
#include "fk/geometry.hpp"
#include "fk/quick_cut.hpp"
#include "fk/rounding_model.hpp"
#include "fk/vec4.hpp"
#include "fk/walk_levels.hpp"

namespace trelkit::fast {

// The even-odd crossing test as the reference runs it on a float point within `delta` of
// (px, py): Uncertain when a comparison could go either way.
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
