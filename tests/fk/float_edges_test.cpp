// The engine at the edges of float: holding heights whose normalised value overflows, and
// extents so small that 1000 / extent overflows. Both must give the branches of a problem
// that normalises without trouble, never infinite positions or branches that rounding made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/formation_families.hpp"
#include "common/random_formations.hpp"
#include "fk/trel_fk.hpp"

namespace trelkit {
namespace {

struct Solved {
  std::optional<TrelErrorKind> error;
  FkSolutions solutions;
  NormalizationTransform norm;
};

Solved solve(float hold_height, const std::vector<Point2>& sheet,
             const std::vector<Point2>& formation) {
  auto created = TrelFk::create(hold_height, sheet);
  EXPECT_TRUE(created.has_value());
  TrelFk& fk = created.value();
  const auto outcome = fk.update_stable_solutions(formation);
  Solved out;
  if (!outcome.has_value()) {
    out.error = outcome.error().kind();
  }
  out.solutions = fk.solutions();
  out.norm = fk.normalization().value();
  return out;
}

std::vector<Point2> times(std::vector<Point2> points, float factor) {
  for (Point2& p : points) {
    p = {p.x * factor, p.y * factor};
  }
  return points;
}

// Everything that does not depend on where the result is expressed: the outcome, the order,
// the taut sets, the marks and the multipliers (those of the normalised problem), bit for bit.
std::string same_branches(const Solved& got, const Solved& want) {
  if (got.error != want.error) {
    return "another outcome";
  }
  if (got.solutions.all_count() != want.solutions.all_count()) {
    return "another branch count";
  }
  for (std::size_t i = 0; i < got.solutions.all_count(); ++i) {
    const FkSolution& g = got.solutions[i];
    const FkSolution& w = want.solutions[i];
    if (g.taut_cables != w.taut_cables || g.stable != w.stable ||
        g.lambda_values != w.lambda_values) {
      return "branch " + std::to_string(i) + " differs";
    }
  }
  return "";
}

std::vector<testing::Problem> problems() {
  std::mt19937 rng(31);
  std::vector<testing::Problem> out;
  for (std::size_t n = 3; n <= 7; ++n) {
    for (int copy = 0; copy < 4; ++copy) {
      out.push_back(testing::random_problem(rng, n));
    }
  }
  for (const auto family : testing::kFamilies) {
    for (const std::size_t n : {4U, 6U}) {
      const auto p = testing::family_problem(rng, family, n);
      out.push_back({p.sheet, p.formation, p.hold_height});
    }
  }
  return out;
}

// The object's depth below the holding points does not depend on their height: at any finite
// height the branches are those at a small one, and z is the height less the same depth.
TEST(FloatEdges, HoldingHeightsWhoseNormalisedValueOverflows) {
  constexpr float kMax = std::numeric_limits<float>::max();
  const float heights[] = {1e30F, 1e33F, 1e36F, 1e37F, 1e38F, 3e38F, kMax, -3e38F};
  std::size_t overflowing = 0;
  std::size_t branches = 0;
  for (const auto& p : problems()) {
    // Extents as given and 1e37: at the second the depth is a visible part of a height near 3e38.
    const double extent = testing::problem_extent(p.sheet, p.formation);
    for (const float size : {1.0F, static_cast<float>(1e37 / extent)}) {
      const auto sheet = times(p.sheet, size);
      const auto formation = times(p.formation, size);
      const float low = p.hold_height * size;
      const Solved reference = solve(low, sheet, formation);
      for (const float height : heights) {
        SCOPED_TRACE("height " + std::to_string(height) + ", size " + std::to_string(size));
        const Solved got = solve(height, sheet, formation);
        ASSERT_EQ(same_branches(got, reference), "");
        overflowing += std::isinf(height * got.norm.scale) ? 1 : 0;
        for (std::size_t i = 0; i < got.solutions.all_count(); ++i) {
          const FkSolution& g = got.solutions[i];
          const FkSolution& w = reference.solutions[i];
          EXPECT_EQ(g.vo, w.vo);
          EXPECT_EQ(g.po.x, w.po.x);
          EXPECT_EQ(g.po.y, w.po.y);
          const double depth = double{low} - w.po.z;
          const double expected = double{height} - depth;
          ASSERT_TRUE(std::isfinite(g.po.z));
          // Relative to the larger term: a height near the depth cancels, as at any size.
          EXPECT_NEAR(g.po.z, expected, 1e-6 * std::max(std::abs(expected), depth));
          ++branches;
        }
      }
    }
  }
  EXPECT_GT(overflowing, 100U) << "heights whose normalised value overflows";
  EXPECT_GT(branches, 500U);
}

// A problem below about 2.9e-36 across, or of subnormal coordinates, normalises exactly as its
// copy raised by a power of two: the same branches, scaled back down.
TEST(FloatEdges, ExtentsTooSmallForTheLiteralScale) {
  constexpr int kRaise = 126;  // brings every extent below to between about 1e-2 and 85
  std::size_t compared = 0;
  std::size_t stable = 0;
  for (const auto& p : problems()) {
    for (const double target : {1e-36, 3e-37, 1e-37, 1e-38, 1e-40}) {
      SCOPED_TRACE("extent " + std::to_string(std::log10(target)));
      const auto size = static_cast<float>(target / testing::problem_extent(p.sheet, p.formation));
      const auto sheet = times(p.sheet, size);
      const auto formation = times(p.formation, size);
      const float height = p.hold_height * size;
      const float up = std::ldexp(1.0F, kRaise);  // exact: the copy is the same problem
      const Solved raised = solve(height * up, times(sheet, up), times(formation, up));
      const Solved got = solve(height, sheet, formation);
      ASSERT_EQ(same_branches(got, raised), "");
      EXPECT_GT(got.norm.exponent, 0);
      // Back in the caller's frame: the raised copy's positions, lowered, to rounding
      // (one subnormal step where the coordinates are subnormal).
      const double extent = testing::problem_extent(sheet, formation);
      const double tolerance = 1e-6 * extent + 0x1p-149;
      const auto lowered = [&](float v) { return std::ldexp(double{v}, -kRaise); };
      for (std::size_t i = 0; i < got.solutions.all_count(); ++i) {
        const FkSolution& g = got.solutions[i];
        const FkSolution& r = raised.solutions[i];
        EXPECT_NEAR(g.vo.x, lowered(r.vo.x), tolerance);
        EXPECT_NEAR(g.vo.y, lowered(r.vo.y), tolerance);
        EXPECT_NEAR(g.po.x, lowered(r.po.x), tolerance);
        EXPECT_NEAR(g.po.y, lowered(r.po.y), tolerance);
        EXPECT_NEAR(g.po.z, lowered(r.po.z), tolerance);
        // A real branch hangs below the holding points (the false ones sat at depth 0).
        EXPECT_LT(g.po.z, height);
        stable += g.stable ? 1 : 0;
      }
      ++compared;
    }
  }
  EXPECT_EQ(compared, problems().size() * 5);
  EXPECT_GT(stable, compared / 2) << "most problems have a stable branch";
}

// Both edges at once: a unit holding height over a team 1e-37 across overflows once raised.
TEST(FloatEdges, UnitHeightOverATinyTeam) {
  std::size_t branches = 0;
  for (const auto& p : problems()) {
    const auto size = static_cast<float>(1e-37 / testing::problem_extent(p.sheet, p.formation));
    const auto sheet = times(p.sheet, size);
    const auto formation = times(p.formation, size);
    const Solved reference = solve(p.hold_height * size, sheet, formation);
    const Solved got = solve(1.0F, sheet, formation);
    ASSERT_EQ(same_branches(got, reference), "");
    for (std::size_t i = 0; i < got.solutions.all_count(); ++i) {
      const double depth = double{p.hold_height * size} - reference.solutions[i].po.z;
      EXPECT_EQ(got.solutions[i].po.z, static_cast<float>(1.0 - depth));
      EXPECT_EQ(got.solutions[i].vo, reference.solutions[i].vo);
      ++branches;
    }
  }
  EXPECT_GT(branches, 30U);
}

}  // namespace
}  // namespace trelkit
