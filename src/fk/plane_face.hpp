#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "fk/fast_enumeration.hpp"
#include "fk/formation_tables.hpp"
#include "fk/pruning_bounds.hpp"

namespace trelkit::fast {

// A convex polygon in the plane coordinates th = (th1, th2), its vertices in order.
struct Polygon {
  PlanePoint* vertices = nullptr;
  std::size_t size = 0;
};

// out = the part of `in` where h - u1 th1 - u2 th2 >= 0 (Sutherland-Hodgman, one edge).
// `out` must hold in.size + 1 vertices.
Polygon clip(const Polygon& in, double h, double u1, double u2, PlanePoint* out);

// Where the support test can find the object: the robots' bounding box, widened by the
// test's rounding.
struct RobotBox {
  double x_low = 0.0;
  double x_high = 0.0;
  double y_low = 0.0;
  double y_high = 0.0;

  static RobotBox of(const FormationTables& t) {
    RobotBox box{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                 std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    double largest = 0.0;
    for (std::size_t i = 0; i < t.size(); ++i) {
      const double x = t.robot_x[i];
      const double y = t.robot_y[i];
      box.x_low = std::min(box.x_low, x);
      box.x_high = std::max(box.x_high, x);
      box.y_low = std::min(box.y_low, y);
      box.y_high = std::max(box.y_high, y);
      largest = std::max(std::max(largest, std::abs(x)), std::abs(y));
    }
    const double margin = PruningBounds::support_margin(largest);
    box.x_low -= margin;
    box.x_high += margin;
    box.y_low -= margin;
    box.y_high += margin;
    return box;
  }
};

// The face of a three-cable prefix on the plane of its taut equations: the polygon of plane
// points where no cable is overstretched beyond rounding, with the bounds that it was cut with.
struct PlaneFace {
  /// The polygon bounds every point that an extension could report: extensions may be skipped.
  bool known = false;
  /// No point of the plane is a point that an extension could report.
  bool empty = false;
  /// The reduced Hessian on the plane is certainly definite: every flat in it is isolated.
  bool definite = false;
  double reach = 0.0;  ///< M, bound on |x|_inf of any point an extension could report
  double slab = 0.0;   ///< bound on the distance of such a point from the plane
  double tie = 0.0;    ///< tie(M)
  /// Bounds on the exact residuals of the prefix's two taut rows at such a point, and
  /// sqrt(2) ||R^-1||_2 of the rows (`PruningBounds::lean`).
  double row_residual1 = 0.0;
  double row_residual2 = 0.0;
  double gain = 0.0;
  Polygon polygon;
};

}  // namespace trelkit::fast
