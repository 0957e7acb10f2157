// A team that carries the sheet as a drawn-in copy and moves rigidly (driving and turning) keeps
// the object on one branch: every step solves, the object follows the team smoothly, and it
// hangs at the depth exact arithmetic gives.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "common/formation_families.hpp"
#include "common/random_formations.hpp"
#include "simulation/trel_manual_simulation.hpp"

namespace trelkit {
namespace {

struct Team {
  const char* name;
  std::vector<Point2> sheet;
  double contraction;
  double radius;  // circumradius of the taut vertices of the branch the team starts on
};

// A random convex hexagon with a three-cable equilibrium as an even copy, and a regular one.
std::vector<Team> teams() {
  std::vector<Team> out;
  std::mt19937 rng(17);
  while (true) {
    auto sheet = testing::convex_sheet(rng, 6, 2.0);
    const auto branches = testing::even_copy_branches(sheet);
    if (branches.size() == 1) {
      out.push_back({"random hexagon", sheet, 0.7, branches[0].radius});
      break;
    }
  }
  out.push_back({"regular hexagon", testing::regular_polygon(6, 2.0F), 0.7, 2.0});
  return out;
}

TEST(RigidMotion, FiveHundredStepsOnOneBranchAtTheAnalyticDepth) {
  constexpr int kSteps = 500;
  constexpr float kHoldHeight = 3.0F;
  for (const Team& team : teams()) {
    SCOPED_TRACE(team.name);
    auto sim = TrelManualSimulation::create(kHoldHeight, team.sheet).value();
    const double depth = std::sqrt(1.0 - team.contraction * team.contraction) * team.radius;
    // Drive along a curve while turning a full circle and a half.
    const auto formation_at = [&](int step) {
      const double t = static_cast<double>(step) / kSteps;
      const double turn = 3.0 * std::numbers::pi * t;
      const Point2 centre{static_cast<float>(5.0 * t), static_cast<float>(2.0 * std::sin(4.0 * t))};
      const testing::Map2 a =
          testing::rotation(turn) * testing::Map2{team.contraction, 0.0, 0.0, team.contraction};
      return testing::drawn_in_copy(team.sheet, a, centre);
    };
    const auto first = sim.init(formation_at(0), {0.0F, 0.0F, 0.0F});
    ASSERT_TRUE(first.has_value()) << first.error().message();
    Point3 previous = first.value();
    int solved = 1;
    for (int step = 1; step <= kSteps; ++step) {
      const auto solved_step = sim.get_new_stable_solution(formation_at(step));
      ASSERT_TRUE(solved_step.has_value())
          << "step " << step << ": " << solved_step.error().message();
      const Point3 po = solved_step.value();
      ++solved;
      EXPECT_NEAR(kHoldHeight - po.z, depth, 1e-4 * depth) << "step " << step;
      // The team moves at most 5 / 500 + 3 pi 2 / 500 ~ 0.05 per step, and so does a point on
      // one branch; a jump to another branch would move much farther.
      const double moved = std::hypot(po.x - previous.x, po.y - previous.y);
      EXPECT_LT(moved, 0.1) << "step " << step;
      previous = po;
    }
    EXPECT_EQ(solved, kSteps + 1);
  }
}

}  // namespace
}  // namespace trelkit
