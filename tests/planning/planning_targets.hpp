#pragma once
// Sheets and reachable targets for the planner's tests and benchmark. A target is reachable by
// construction: the object under a team drawn in from the sheet, every robot nudged, turned
// and moved, as the engine solves it with the default reference; its offset and depth are
// read in that team's own frame (centroid and best-fitting heading).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <trelkit/trelkit.hpp>
#include <utility>
#include <vector>

namespace trelkit::planning_testing {

struct Target {
  std::array<double, 2> offset{};
  double depth = 0.0;
  std::array<double, 2> centroid{};
  double heading = 0.0;
};

/// A sheet family: a name and a generator of n-vertex sheets.
enum class Family { Random, Regular, Ellipse, Star };

inline const char* family_name(Family f) {
  switch (f) {
    case Family::Random:
      return "random";
    case Family::Regular:
      return "regular";
    case Family::Ellipse:
      return "ellipse";
    case Family::Star:
      break;
  }
  return "star";
}

/// Random polygons (radii 1.2 to 2.8 at jittered even angles: convex or not), regular
/// polygons, ellipses and five-pointed-like stars of radius about 2.
inline std::vector<Point2> make_sheet(Family family, std::size_t n, std::mt19937_64& rng) {
  std::vector<Point2> sheet(n);
  std::uniform_real_distribution<double> jitter(-0.35, 0.35);
  std::uniform_real_distribution<double> radius(1.2, 2.8);
  std::vector<double> angles(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double place = static_cast<double>(i) + (family == Family::Random ? jitter(rng) : 0.0);
    angles[i] = 2.0 * std::numbers::pi * place / static_cast<double>(n);
  }
  for (std::size_t i = 0; i < n; ++i) {
    double rx = 2.0;
    double ry = 2.0;
    if (family == Family::Random) {
      rx = ry = radius(rng);
    } else if (family == Family::Ellipse) {
      ry = 1.3;
    } else if (family == Family::Star) {
      rx = ry = i % 2 == 0 ? 2.2 : 1.3;
    }
    sheet[i] = {static_cast<float>(rx * std::cos(angles[i])),
                static_cast<float>(ry * std::sin(angles[i]))};
  }
  return sheet;
}

inline double extent_of(const std::vector<Point2>& sheet) {
  double lo[2] = {sheet[0][0], sheet[0][1]};
  double hi[2] = {lo[0], lo[1]};
  for (const Point2& p : sheet) {
    for (int a = 0; a < 2; ++a) {
      lo[a] = std::min(lo[a], double{p[a]});
      hi[a] = std::max(hi[a], double{p[a]});
    }
  }
  return std::max(hi[0] - lo[0], hi[1] - lo[1]);
}

/// The centroid and best-fitting heading of a formation against its sheet.
inline std::pair<std::array<double, 2>, double> team_frame(const std::vector<Point2>& sheet,
                                                           const std::vector<Point2>& formation) {
  const auto n = static_cast<double>(sheet.size());
  std::array<double, 2> s{};
  std::array<double, 2> c{};
  for (std::size_t i = 0; i < sheet.size(); ++i) {
    s[0] += sheet[i][0] / n;
    s[1] += sheet[i][1] / n;
    c[0] += formation[i][0] / n;
    c[1] += formation[i][1] / n;
  }
  double dot = 0.0;
  double cross = 0.0;
  for (std::size_t i = 0; i < sheet.size(); ++i) {
    const double ax = sheet[i][0] - s[0];
    const double ay = sheet[i][1] - s[1];
    const double bx = formation[i][0] - c[0];
    const double by = formation[i][1] - c[1];
    dot += ax * bx + ay * by;
    cross += ax * by - ay * bx;
  }
  return {c, std::atan2(cross, dot)};
}

/// The branch the default reference (the floor under the centroid) selects, or none.
inline std::optional<Solution> default_branch(Fk& fk, const std::vector<Point2>& formation) {
  try {
    fk.update_stable_solutions(formation);
  } catch (const Error&) {
    return std::nullopt;
  }
  double cx = 0.0;
  double cy = 0.0;
  for (const Point2& p : formation) {
    cx += p[0];
    cy += p[1];
  }
  const auto n = static_cast<double>(formation.size());
  const float rx = static_cast<float>(cx / n);
  const float ry = static_cast<float>(cy / n);
  std::optional<Solution> best;
  float best_distance = 0.0F;
  for (const Solution& s : fk.solutions()) {
    if (!s.stable) {
      continue;
    }
    const float dx = s.po[0] - rx;
    const float dy = s.po[1] - ry;
    const float dz = s.po[2];
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!best || d < best_distance) {
      best = s;
      best_distance = d;
    }
  }
  return best;
}

/// A reachable target: a drawn-in (0.45 to 0.9), nudged, turned and moved team's object, from
/// at most `teams` random teams (a sheet with two vertices close together may give feasible
/// teams only rarely).
inline std::optional<Target> reachable_target(const std::vector<Point2>& sheet, float hold,
                                              std::mt19937_64& rng, std::size_t teams) {
  Fk fk(hold, sheet);
  const double extent = extent_of(sheet);
  std::uniform_real_distribution<double> draw(0.45, 0.9);
  std::uniform_real_distribution<double> turn(-3.0, 3.0);
  std::normal_distribution<double> normal(0.0, 1.0);
  const auto n = static_cast<double>(sheet.size());
  double sx = 0.0;
  double sy = 0.0;
  for (const Point2& p : sheet) {
    sx += p[0] / n;
    sy += p[1] / n;
  }
  for (std::size_t team = 0; team < teams; ++team) {
    const double a = draw(rng);
    const double angle = turn(rng);
    const double tx = 3.0 * normal(rng);
    const double ty = 3.0 * normal(rng);
    std::vector<Point2> formation(sheet.size());
    for (std::size_t i = 0; i < sheet.size(); ++i) {
      const double x = (sheet[i][0] - sx) * a + 0.2 * (1.0 - a) * extent * normal(rng);
      const double y = (sheet[i][1] - sy) * a + 0.2 * (1.0 - a) * extent * normal(rng);
      formation[i] = {static_cast<float>(std::cos(angle) * x - std::sin(angle) * y + tx),
                      static_cast<float>(std::sin(angle) * x + std::cos(angle) * y + ty)};
    }
    const auto branch = default_branch(fk, formation);
    if (!branch) {
      continue;
    }
    const auto [centre, heading] = team_frame(sheet, formation);
    const double dx = branch->po[0] - centre[0];
    const double dy = branch->po[1] - centre[1];
    const double c = std::cos(heading);
    const double s = std::sin(heading);
    return Target{
        {c * dx + s * dy, -s * dx + c * dy}, double{hold} - branch->po[2], centre, heading};
  }
  return std::nullopt;
}

/// A reachable target, drawing teams until one holds the object.
inline Target reachable_target(const std::vector<Point2>& sheet, float hold, std::mt19937_64& rng) {
  return *reachable_target(sheet, hold, rng, std::numeric_limits<std::size_t>::max());
}

}  // namespace trelkit::planning_testing
