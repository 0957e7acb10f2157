#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <span>

#include "fk/formation_tables.hpp"
#include "fk/plane_algebra.hpp"
#include "fk/pruning_bounds.hpp"
#include "fk/quick_cut.hpp"
#include "fk/walk_levels.hpp"

namespace trelkit::fast {

// A convex polygon in the plane coordinates th = (th1, th2), its vertices in order. No defaults
// (a face's polygon is set where the face is known): make one with both fields or `{}`.
struct Polygon {
  PlanePoint* vertices;
  std::size_t size;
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

// The quick cut's frame for a walk, but the slab bound of each reference cable: the reference
// cable's columns `root` (which must outlive it), the pairs' columns a_l . e1 and a1' S a_l, the
// tolerances and the robots' box.
QuickCutFrame quick_cut_frame(const RobotBox& box, const RootColumns& root, const double* along_e1,
                              const double* s1, const RoundingTolerances& tolerances);

// The face of a three-cable prefix on the plane of its taut equations: the polygon of plane
// points where no cable is overstretched beyond rounding, with the bounds that it was cut with.
struct PlaneFace {
  // No defaults: build_face sets `known` and `empty` first, and the rest where the face is known
  // (the walk makes one per three-cable prefix, most of them empty).
  /// The polygon bounds every point that an extension could report: extensions may be skipped.
  bool known;
  /// No point of the plane is a point that an extension could report.
  bool empty;
  /// The reduced Hessian on the plane is certainly definite: every flat in it is isolated.
  bool definite;
  double reach;  ///< M, bound on |x|_inf of any point an extension could report
  double slab;   ///< bound on the distance of such a point from the plane
  double tie;    ///< tie(M)
  /// Bounds on the exact residuals of the prefix's two taut rows at such a point, and
  /// sqrt(2) ||R^-1||_2 of the rows (`PruningBounds::lean`).
  double row_residual1;
  double row_residual2;
  double gain;
  Polygon polygon;
};

// How many of the cables that emptied the latest faces cut a face first, each projected alone
// (the face's other cables are projected together): one per ten cables, at most
// kMaxKillersCutFirst. Each costs a projection and a clip where the face survives them, and
// saves a scan where it does not; faces turn out empty the more often the more cables there
// are (measured with callgrind on drawn-in sheets, exact copies and regular polygons).
constexpr std::size_t kMaxKillersCutFirst = 6;
constexpr std::size_t killers_cut_first(std::size_t robot_count) {
  return std::clamp<std::size_t>(robot_count / 10, 1, kMaxKillersCutFirst);
}

// From this many robots on, the face's later cuts skip the cables that do not cut it as its
// first cuts left it, found by one vectorised pass; below, clipping by every cable costs less
// (measured with callgrind).
constexpr std::size_t kMinRobotsMarkCutting = 16;

// Below this many robots, a three-cable prefix whose killers changed since its pair's quick
// cut is cut again alone before its face is built; from it on, the face's own first cuts by
// the killers (killers_cut_first) find as much for less (measured with callgrind).
constexpr std::size_t kMaxRobotsRecutAlone = 30;

// The cables that emptied the latest faces, the latest first: they mostly empty the next ones
// too, and cut them first (and in the quick cut). `updates` counts the changes of the list.
struct FaceKillers {
  std::array<std::size_t, 8> latest = {kNoCable, kNoCable, kNoCable, kNoCable,
                                       kNoCable, kNoCable, kNoCable, kNoCable};
  std::size_t updates = 0;

  // The latest ones that may cut the planes of the pair (t0, t1): all but the pair's own.
  [[nodiscard]] std::span<const std::size_t> for_pair() const {
    return {pair_.data(), pair_count_};
  }
  void filter_for_pair(std::size_t t0, std::size_t t1, std::size_t n) {
    pair_count_ = 0;
    for (const std::size_t k : latest) {
      if (k < n && k != t0 && k != t1) {
        pair_[pair_count_++] = k;
      }
    }
  }
  // Cable l emptied a face: it moves to the front (the oldest one drops out).
  void remember(std::size_t l) {
    auto found = std::find(latest.begin(), latest.end(), l);
    if (found == latest.end()) {
      found = latest.end() - 1;
    }
    std::move_backward(latest.begin(), found, found + 1);
    latest.front() = l;
    ++updates;
  }

 private:
  std::array<std::size_t, 8> pair_{};
  std::size_t pair_count_ = 0;
};

}  // namespace trelkit::fast
