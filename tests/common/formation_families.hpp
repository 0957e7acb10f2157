#pragma once
// Formation families where the literal rounding-level decisions go wrong, and a double
// precision check that a reported branch is an equilibrium of the model. Shared by the engine
// tests, the engine fuzz harness and the family survey.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "fk/fk_solution.hpp"
#include "fk/geometry.hpp"

namespace trelkit::testing {

/// A 2 x 2 map, row-major: (m00 x + m01 y, m10 x + m11 y).
struct Map2 {
  double m00 = 1.0;
  double m01 = 0.0;
  double m10 = 0.0;
  double m11 = 1.0;
};

inline Map2 rotation(double angle) {
  return {std::cos(angle), -std::sin(angle), std::sin(angle), std::cos(angle)};
}

inline Map2 operator*(const Map2& a, const Map2& b) {
  return {a.m00 * b.m00 + a.m01 * b.m10, a.m00 * b.m01 + a.m01 * b.m11,
          a.m10 * b.m00 + a.m11 * b.m10, a.m10 * b.m01 + a.m11 * b.m11};
}

/// Robot i at A s_i + t, rounded to float as a caller would.
inline std::vector<Point2> drawn_in_copy(std::span<const Point2> sheet, const Map2& a,
                                         Point2 shift) {
  std::vector<Point2> formation;
  for (const Point2 s : sheet) {
    formation.push_back({static_cast<float>(a.m00 * s.x + a.m01 * s.y + shift.x),
                         static_cast<float>(a.m10 * s.x + a.m11 * s.y + shift.y)});
  }
  return formation;
}

/// A convex polygon of n vertices on an ellipse of semi-axes 1 and 0.6 to 1, at angles jittered
/// by up to 0.4 of their spacing: convex by construction, for sheets larger than convex_sheet's
/// rejection sampling finds (it rarely finds one of more than 20 vertices).
inline std::vector<Point2> elliptic_sheet(std::mt19937& rng, std::size_t n) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double aspect = 0.6 + 0.4 * unit(rng);
  std::vector<Point2> sheet;
  for (std::size_t i = 0; i < n; ++i) {
    const double angle = (static_cast<double>(i) + 0.8 * (unit(rng) - 0.5)) * 2.0 *
                         std::numbers::pi / static_cast<double>(n);
    sheet.push_back(
        {static_cast<float>(std::cos(angle)), static_cast<float>(aspect * std::sin(angle))});
  }
  return sheet;
}

/// The length of the shortest edge of a closed polygon.
inline double shortest_edge(std::span<const Point2> polygon) {
  double shortest = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const Point2 a = polygon[i];
    const Point2 b = polygon[(i + 1) % polygon.size()];
    shortest = std::min(shortest, std::hypot(double{a.x} - b.x, double{a.y} - b.y));
  }
  return shortest;
}

/// A near copy of `sheet`, as a large team holds it: robot i at 0.8 s_i + (0.07, -0.03) + u_i,
/// u_i in a random direction with |u_i| up to 1 % of the shortest edge.
inline std::vector<Point2> near_copy(std::mt19937& rng, std::span<const Point2> sheet) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double noise = 0.01 * shortest_edge(sheet);
  std::vector<Point2> formation;
  for (const Point2 s : sheet) {
    const double r = noise * unit(rng);
    const double turn = 2.0 * std::numbers::pi * unit(rng);
    formation.push_back({static_cast<float>(0.8 * s.x + 0.07 + r * std::cos(turn)),
                         static_cast<float>(0.8 * s.y - 0.03 + r * std::sin(turn))});
  }
  return formation;
}

/// A random convex polygon of n vertices, counter-clockwise, about the origin with radius
/// about `radius`.
inline std::vector<Point2> convex_sheet(std::mt19937& rng, std::size_t n, double radius = 1.0) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  while (true) {
    std::vector<double> angles;
    for (std::size_t i = 0; i < n; ++i) {
      angles.push_back((static_cast<double>(i) + 0.8 * (unit(rng) - 0.5)) * 2.0 * std::numbers::pi /
                       static_cast<double>(n));
    }
    std::vector<Point2> sheet;
    const double aspect = 0.6 + 0.4 * unit(rng);
    for (const double angle : angles) {
      const double r = radius * (1.0 + 0.15 * (unit(rng) - 0.5));
      sheet.push_back({static_cast<float>(r * std::cos(angle)),
                       static_cast<float>(aspect * r * std::sin(angle))});
    }
    bool convex = true;
    for (std::size_t i = 0; i < n && convex; ++i) {
      const Point2 a = sheet[i];
      const Point2 b = sheet[(i + 1) % n];
      const Point2 c = sheet[(i + 2) % n];
      const double cross =
          (double{b.x} - a.x) * (double{c.y} - b.y) - (double{b.y} - a.y) * (double{c.x} - b.x);
      convex = cross > 1e-3 * radius * radius;
    }
    if (convex) {
      return sheet;
    }
  }
}

/// The families of the drawn-in-copy tests. Each problem is scaled as a whole (sheet,
/// formation and holding height) and the formation moved, so that nothing depends on units.
enum class Family { EvenCopy, SqueezedCopy, ShearedCopy, RegularPolygon, JitteredCopy };

inline constexpr std::array<Family, 5> kFamilies = {Family::EvenCopy, Family::SqueezedCopy,
                                                    Family::ShearedCopy, Family::RegularPolygon,
                                                    Family::JitteredCopy};

inline std::string family_name(Family f) {
  switch (f) {
    case Family::EvenCopy:
      return "even copy";
    case Family::SqueezedCopy:
      return "squeezed copy";
    case Family::ShearedCopy:
      return "sheared copy";
    case Family::RegularPolygon:
      return "regular polygon";
    case Family::JitteredCopy:
      return "jittered copy";
  }
  return "?";
}

struct FamilyProblem {
  std::vector<Point2> sheet;
  std::vector<Point2> formation;
  float hold_height = 0.0F;
  double contraction = 1.0;  ///< even scale a of an even copy or a regular polygon, else 0
  double jitter = 0.0;       ///< size of the noise on a jittered copy, relative to the sheet
};

/// A problem of family `f` with n robots (n >= 3), seeded by `rng`.
inline FamilyProblem family_problem(std::mt19937& rng, Family f, std::size_t n) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double scale = std::pow(10.0, 4.0 * unit(rng) - 2.0);
  FamilyProblem p;
  std::vector<Point2> sheet =
      f == Family::RegularPolygon ? std::vector<Point2>{} : convex_sheet(rng, n);
  if (f == Family::RegularPolygon) {
    for (std::size_t i = 0; i < n; ++i) {
      const double angle = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
      sheet.push_back({static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))});
    }
  }
  const Map2 turn = rotation(2.0 * std::numbers::pi * unit(rng));
  Map2 a;
  switch (f) {
    case Family::EvenCopy:
    case Family::JitteredCopy:
      p.contraction = 0.5 + 0.49 * unit(rng);
      a = turn * Map2{p.contraction, 0.0, 0.0, p.contraction};
      break;
    case Family::RegularPolygon:
      p.contraction = 0.5 + 0.45 * unit(rng);
      a = turn * Map2{p.contraction, 0.0, 0.0, p.contraction};
      break;
    case Family::SqueezedCopy:
      a = turn * Map2{0.6 + 0.35 * unit(rng), 0.0, 0.0, 0.6 + 0.35 * unit(rng)} *
          rotation(2.0 * std::numbers::pi * unit(rng));
      p.contraction = 0.0;
      break;
    case Family::ShearedCopy: {
      // A shear, then an even scale that leaves the largest singular value below 0.95.
      const double shear = 0.6 * (unit(rng) - 0.5);
      const Map2 s{1.0, shear, 0.0, 1.0};
      const double largest = (std::abs(shear) + std::sqrt(shear * shear + 4.0)) / 2.0;
      const double even = (0.5 + 0.45 * unit(rng)) / largest;
      a = turn * Map2{even, 0.0, 0.0, even} * s;
      p.contraction = 0.0;
      break;
    }
  }
  const Point2 shift{static_cast<float>(4.0 * (unit(rng) - 0.5)),
                     static_cast<float>(4.0 * (unit(rng) - 0.5))};
  std::vector<Point2> formation = drawn_in_copy(sheet, a, shift);
  if (f == Family::JitteredCopy) {
    const double size = std::pow(10.0, -7.0 + 4.0 * unit(rng));
    p.jitter = size;
    for (Point2& r : formation) {
      r.x += static_cast<float>(size * (unit(rng) - 0.5));
      r.y += static_cast<float>(size * (unit(rng) - 0.5));
    }
  }
  for (Point2& s : sheet) {
    s = {static_cast<float>(s.x * scale), static_cast<float>(s.y * scale)};
  }
  for (Point2& r : formation) {
    r = {static_cast<float>(r.x * scale), static_cast<float>(r.y * scale)};
  }
  p.sheet = std::move(sheet);
  p.formation = std::move(formation);
  p.hold_height = static_cast<float>(scale * (0.5 + 2.0 * unit(rng)));
  return p;
}

/// The exact branches of an even copy a R s + t: one per triangle of vertices whose
/// circumcircle holds no other vertex and whose circumcentre lies inside it, with vo at the
/// circumcentre and depth sqrt(1 - a^2) times the circumradius.
struct AnalyticBranch {
  std::vector<std::size_t> taut;
  Point2 vo;
  double radius = 0.0;
};

inline std::vector<AnalyticBranch> even_copy_branches(std::span<const Point2> sheet) {
  std::vector<AnalyticBranch> out;
  const std::size_t n = sheet.size();
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      for (std::size_t k = j + 1; k < n; ++k) {
        const double ax = sheet[i].x, ay = sheet[i].y;
        const double bx = sheet[j].x, by = sheet[j].y;
        const double cx = sheet[k].x, cy = sheet[k].y;
        const double d = 2.0 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by));
        if (std::abs(d) < 1e-300) {
          continue;
        }
        const double ux = ((ax * ax + ay * ay) * (by - cy) + (bx * bx + by * by) * (cy - ay) +
                           (cx * cx + cy * cy) * (ay - by)) /
                          d;
        const double uy = ((ax * ax + ay * ay) * (cx - bx) + (bx * bx + by * by) * (ax - cx) +
                           (cx * cx + cy * cy) * (bx - ax)) /
                          d;
        const double r = std::hypot(ax - ux, ay - uy);
        bool empty = true;
        for (std::size_t m = 0; m < n && empty; ++m) {
          if (m != i && m != j && m != k) {
            empty = std::hypot(sheet[m].x - ux, sheet[m].y - uy) > r * (1.0 + 1e-9);
          }
        }
        const auto side = [&](double px, double py, double qx, double qy) {
          return (qx - px) * (uy - py) - (qy - py) * (ux - px);
        };
        const double s1 = side(ax, ay, bx, by);
        const double s2 = side(bx, by, cx, cy);
        const double s3 = side(cx, cy, ax, ay);
        const bool inside = (s1 > 0 && s2 > 0 && s3 > 0) || (s1 < 0 && s2 < 0 && s3 < 0);
        if (empty && inside) {
          out.push_back({{i, j, k}, {static_cast<float>(ux), static_cast<float>(uy)}, r});
        }
      }
    }
  }
  return out;
}

/// Largest side of the larger bounding box of sheet and formation.
inline double problem_extent(std::span<const Point2> sheet, std::span<const Point2> formation) {
  double extent = 0.0;
  for (const auto points : {sheet, formation}) {
    double lo_x = points[0].x;
    double hi_x = points[0].x;
    double lo_y = points[0].y;
    double hi_y = points[0].y;
    for (const Point2 p : points) {
      lo_x = std::min(lo_x, double{p.x});
      hi_x = std::max(hi_x, double{p.x});
      lo_y = std::min(lo_y, double{p.y});
      hi_y = std::max(hi_y, double{p.y});
    }
    extent = std::max({extent, hi_x - lo_x, hi_y - lo_y});
  }
  return extent;
}

/// What is wrong with a reported branch as an equilibrium of the model, in double precision
/// and the caller's frame; empty when nothing is. `tolerance` is relative to the extent. The
/// reported float values add their own rounding: each coordinate of po and vo is within
/// u |value| of what the engine computed (u = 2^-24), which moves a cable's reach or length
/// by at most 2 u (|po|_inf + |vo|_inf), allowed four times over. Far from the origin (1,000
/// extents out, say) that is most of the band.
inline std::string equilibrium_fault(const FkSolution& b, std::span<const Point2> sheet,
                                     std::span<const Point2> formation, float hold_height,
                                     double tolerance = 1e-4) {
  const double extent = problem_extent(sheet, formation);
  const double magnitude =
      std::max({std::abs(double{b.po.x}), std::abs(double{b.po.y}), std::abs(double{b.po.z}),
                std::abs(double{b.vo.x}), std::abs(double{b.vo.y})});
  const double tol = tolerance * extent + 8.0 * 0x1p-24 * magnitude;
  const auto reach = [&](std::size_t i) {
    const double dx = double{b.po.x} - formation[i].x;
    const double dy = double{b.po.y} - formation[i].y;
    const double dz = double{b.po.z} - hold_height;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
  };
  const auto length = [&](std::size_t i) {
    return std::hypot(double{b.vo.x} - sheet[i].x, double{b.vo.y} - sheet[i].y);
  };
  double lambda_sum = 0.0;
  double lambda_abs = 0.0;
  std::array<double, 4> balance{};
  for (std::size_t t = 0; t < b.taut_cables.size(); ++t) {
    const std::size_t i = b.taut_cables[t];
    const double lambda = b.lambda_values[t];
    if (!std::isfinite(lambda)) {
      return "multiplier not finite";
    }
    if (std::abs(reach(i) - length(i)) > tol) {
      return "taut cable " + std::to_string(i) + " not taut: off by " +
             std::to_string((reach(i) - length(i)) / extent) + " of the extent";
    }
    lambda_sum += lambda;
    lambda_abs += std::abs(lambda);
    balance[0] += lambda * (double{b.po.x} - formation[i].x);
    balance[1] += lambda * (double{b.po.y} - formation[i].y);
    balance[2] += lambda * (double{b.vo.x} - sheet[i].x);
    balance[3] += lambda * (double{b.vo.y} - sheet[i].y);
  }
  if (std::abs(lambda_sum - 1.0) > 1e-3 * (1.0 + lambda_abs)) {
    return "multipliers do not sum to 1";
  }
  for (const double f : balance) {
    if (std::abs(f) > tol * (1.0 + lambda_abs)) {
      return "forces do not balance";
    }
  }
  if (!(double{b.po.z} <= double{hold_height} + tol)) {
    return "object above the holding height";
  }
  for (std::size_t j = 0; j < sheet.size(); ++j) {
    if (std::find(b.taut_cables.begin(), b.taut_cables.end(), j) == b.taut_cables.end() &&
        reach(j) > length(j) + tol) {
      return "slack cable " + std::to_string(j) + " overstretched";
    }
  }
  // Winding number of the taut robots' polygon about the object; on its boundary (a tied
  // cable with no load, say) counts as inside.
  double winding = 0.0;
  double boundary = std::numeric_limits<double>::infinity();
  const std::size_t k = b.taut_cables.size();
  for (std::size_t t = 0; t < k; ++t) {
    const Point2 u = formation[b.taut_cables[t]];
    const Point2 v = formation[b.taut_cables[(t + 1) % k]];
    const double ux = double{u.x} - b.po.x;
    const double uy = double{u.y} - b.po.y;
    const double vx = double{v.x} - b.po.x;
    const double vy = double{v.y} - b.po.y;
    winding += std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    const double ex = vx - ux;
    const double ey = vy - uy;
    const double along = std::clamp(-(ux * ex + uy * ey) / (ex * ex + ey * ey), 0.0, 1.0);
    boundary = std::min(boundary, std::hypot(ux + along * ex, uy + along * ey));
  }
  if (std::abs(winding) < std::numbers::pi && !(boundary <= tol)) {
    return "object outside its support polygon";
  }
  return {};
}

}  // namespace trelkit::testing
