#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "fk/fk_solutions.hpp"
#include "fk/geometry.hpp"

namespace trelkit::testing {

/// Equilateral triangle of circumradius 1 about the origin.
inline std::vector<Point2> equilateral_sheet() {
  const float half_side = std::sqrt(3.0F) / 2.0F;
  return {{0.0F, 1.0F}, {-half_side, -0.5F}, {half_side, -0.5F}};
}

/// An irregular convex quadrilateral; drawn in about its centroid it holds the object stably.
inline std::vector<Point2> irregular_quad_sheet() {
  return {{0.0F, 0.0F}, {4.2F, 0.3F}, {3.6F, 3.1F}, {0.4F, 2.5F}};
}

/// An irregular convex hexagon; drawn in about its centroid it holds the object on two
/// well-separated stable branches.
inline std::vector<Point2> irregular_hexagon_sheet() {
  return {{0.0F, 0.0F}, {3.0F, 0.2F}, {4.5F, 2.0F}, {2.5F, 3.5F}, {-0.5F, 2.2F}, {-1.0F, 1.0F}};
}

inline Point2 centroid(const std::vector<Point2>& points) {
  double x = 0.0;
  double y = 0.0;
  for (const Point2& p : points) {
    x += p.x;
    y += p.y;
  }
  const auto n = static_cast<double>(points.size());
  return {static_cast<float>(x / n), static_cast<float>(y / n)};
}

/// `sheet` scaled by `factor` and rotated by `angle` about its centroid, then moved by `shift`.
inline std::vector<Point2> drawn_in(const std::vector<Point2>& sheet, float factor, float angle,
                                    Point2 shift) {
  const Point2 c = centroid(sheet);
  const float cos_a = std::cos(angle);
  const float sin_a = std::sin(angle);
  std::vector<Point2> formation;
  for (const Point2& p : sheet) {
    const float dx = (p.x - c.x) * factor;
    const float dy = (p.y - c.y) * factor;
    formation.push_back(
        {c.x + cos_a * dx - sin_a * dy + shift.x, c.y + sin_a * dx + cos_a * dy + shift.y});
  }
  return formation;
}

inline double distance(Point3 a, Point3 b) {
  const double dx = double{a.x} - b.x;
  const double dy = double{a.y} - b.y;
  const double dz = double{a.z} - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

/// The selected entry is stable, no stable entry lies nearer to `reference`, and none before
/// it lies as near.
inline void expect_nearest_stable(const FkSolutions& solutions, std::optional<std::size_t> index,
                                  Point3 reference) {
  ASSERT_TRUE(index.has_value());
  ASSERT_LT(*index, solutions.all_count());
  ASSERT_TRUE(solutions[*index].stable);
  const double chosen = distance(solutions[*index].po, reference);
  for (std::size_t k = 0; k < solutions.all_count(); ++k) {
    if (!solutions[k].stable || k == *index) {
      continue;
    }
    const double other = distance(solutions[k].po, reference);
    // Tolerance covers float32 against double distances; ties go to the earlier entry.
    if (k < *index) {
      EXPECT_GT(other, chosen - 1e-6 * (1.0 + chosen)) << "earlier stable entry " << k;
    } else {
      EXPECT_GE(other, chosen - 1e-6 * (1.0 + chosen)) << "stable entry " << k;
    }
  }
}

inline void expect_points_eq(std::span<const Point2> actual, std::span<const Point2> expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    EXPECT_EQ(actual[i].x, expected[i].x) << "point " << i;
    EXPECT_EQ(actual[i].y, expected[i].y) << "point " << i;
  }
}

/// The selection of either simulation names a stable cache entry and copies its `po` and
/// taut cables.
template <typename Simulation>
void expect_selection_matches_cache(const Simulation& simulation) {
  const FkSolutions& solutions = simulation.fk_engine().solutions();
  ASSERT_TRUE(simulation.solution_index().has_value());
  ASSERT_LT(*simulation.solution_index(), solutions.all_count());
  const FkSolution& chosen = solutions[*simulation.solution_index()];
  EXPECT_TRUE(chosen.stable);
  EXPECT_EQ(simulation.object_position(), chosen.po);
  EXPECT_EQ(
      std::vector<std::size_t>(simulation.taut_cables().begin(), simulation.taut_cables().end()),
      chosen.taut_cables);
}

}  // namespace trelkit::testing
