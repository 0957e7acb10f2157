// The rigid-motion command of the C++ header's Simulation: a turning, travelling team keeps its
// shape and the object its depth over 10^5 steps, near the origin and far from it, where the
// obvious command (every robot at v + w x (r - c), re-read each step) swells the team.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <stdexcept>
#include <trelkit/trelkit.hpp>
#include <vector>

namespace {

using trelkit::Point2;
using trelkit::Point3;

constexpr float kHold = 1.5F;
constexpr float kDt = 1.0F / 30.0F;
constexpr std::array<double, 2> kTravel{0.02, -0.01};
constexpr double kTurn = 0.5;

// A six-robot team holding an irregular hexagon drawn in by 0.8, its centroid at `centre`.
struct Team {
  std::vector<Point2> sheet;
  std::vector<Point2> formation;
  double extent = 0.0;
};

Team team_at(Point2 centre) {
  Team t;
  const double radii[] = {1.0, 1.2, 0.9, 1.1, 1.0, 1.3};
  for (std::size_t i = 0; i < 6; ++i) {
    const double angle = 2.0 * std::numbers::pi * static_cast<double>(i) / 6.0 + 0.1 * (i % 2);
    t.sheet.push_back({static_cast<float>(radii[i] * std::cos(angle)),
                       static_cast<float>(radii[i] * std::sin(angle))});
  }
  for (const Point2& s : t.sheet) {
    t.formation.push_back({centre[0] + 0.8F * s[0], centre[1] + 0.8F * s[1]});
  }
  t.extent = 2.0 * 1.3 * 0.8;
  return t;
}

std::vector<double> pair_distances(const std::vector<Point2>& local) {
  std::vector<double> d;
  for (std::size_t i = 0; i < local.size(); ++i) {
    for (std::size_t j = i + 1; j < local.size(); ++j) {
      d.push_back(std::hypot(double{local[i][0]} - local[j][0], double{local[i][1]} - local[j][1]));
    }
  }
  return d;
}

// Worst drift, relative to the extent, of the pair distances and of the depth.
struct Drift {
  double shape = 0.0;
  double depth = 0.0;
};

template <typename Step>
Drift run(const Team& team, int steps, Step step_once) {
  trelkit::Simulation sim(kHold, team.sheet, team.formation, Point3{0, 0, 0}, kDt);
  const std::vector<double> start = pair_distances(sim.formation());
  const double start_depth = double{kHold} - sim.object_position()[2];
  Drift worst;
  for (int k = 1; k <= steps; ++k) {
    step_once(sim);
    if (k % 500 == 0 || k == steps) {
      const std::vector<double> now = pair_distances(sim.formation());
      for (std::size_t i = 0; i < now.size(); ++i) {
        worst.shape = std::max(worst.shape, std::abs(now[i] - start[i]) / team.extent);
      }
      const double depth = double{kHold} - sim.object_position()[2];
      worst.depth = std::max(worst.depth, std::abs(depth - start_depth) / team.extent);
    }
  }
  return worst;
}

class RigidMotionCommand : public ::testing::TestWithParam<Point2> {};

TEST_P(RigidMotionCommand, KeepsTheShapeAndDepthOverOneHundredThousandSteps) {
  const Team team = team_at(GetParam());
  bool started = false;
  const Drift drift = run(team, 100000, [&](trelkit::Simulation& sim) {
    if (!started) {
      sim.set_rigid_motion(kTravel, kTurn);
      started = true;
    }
    sim.step_rigid_motion();
  });
  EXPECT_LE(drift.shape, 1e-5);
  EXPECT_LE(drift.depth, 1e-5);
}

// The counterexample: v + w x (r - c) from the current positions, every step.
TEST_P(RigidMotionCommand, TheEulerCommandSwellsTheTeam) {
  const Team team = team_at(GetParam());
  const Drift drift = run(team, 1000, [](trelkit::Simulation& sim) {
    const std::vector<Point2> r = sim.absolute_formation();
    double cx = 0.0;
    double cy = 0.0;
    for (const Point2& p : r) {
      cx += p[0] / static_cast<double>(r.size());
      cy += p[1] / static_cast<double>(r.size());
    }
    std::vector<Point2> v;
    for (const Point2& p : r) {
      v.push_back({static_cast<float>(kTravel[0] - kTurn * (p[1] - cy)),
                   static_cast<float>(kTravel[1] + kTurn * (p[0] - cx))});
    }
    sim.set_velocity(v);
    try {
      sim.step();
    } catch (const trelkit::Error&) {
      // A swollen team may tear the sheet: the drift is measured all the same.
    }
  });
  EXPECT_GT(drift.shape, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Places, RigidMotionCommand,
                         ::testing::Values(Point2{0.3F, -0.2F}, Point2{59.0F, -40.0F}));

TEST(RigidMotionCommandState, FollowsTheRigidImageAndReportsItsTime) {
  const Team team = team_at({59.0F, -40.0F});
  trelkit::Simulation sim(kHold, team.sheet, team.formation, Point3{0, 0, 0}, kDt);
  EXPECT_FALSE(sim.rigid_motion_time().has_value());
  EXPECT_THROW(sim.step_rigid_motion(), std::logic_error);
  // A quarter turn about the centroid while travelling: every robot where the rigid image
  // puts it, to float rounding of its absolute coordinates.
  sim.set_rigid_motion(kTravel, kTurn);
  const int steps = static_cast<int>(std::lround(std::numbers::pi / 2.0 / kTurn / kDt));
  for (int k = 0; k < steps; ++k) {
    sim.step_rigid_motion();
  }
  const double t = *sim.rigid_motion_time();
  EXPECT_DOUBLE_EQ(t, steps * double{kDt});
  const double c = std::cos(kTurn * t);
  const double s = std::sin(kTurn * t);
  double cx = 0.0;
  double cy = 0.0;
  for (const Point2& p : team.formation) {
    cx += p[0] / 6.0;
    cy += p[1] / 6.0;
  }
  const std::vector<Point2> now = sim.absolute_formation();
  for (std::size_t i = 0; i < now.size(); ++i) {
    const double ox = double{team.formation[i][0]} - cx;
    const double oy = double{team.formation[i][1]} - cy;
    EXPECT_NEAR(now[i][0], cx + kTravel[0] * t + c * ox - s * oy, 2e-5);
    EXPECT_NEAR(now[i][1], cy + kTravel[1] * t + s * ox + c * oy, 2e-5);
  }
  // The ordinary velocities still mean what they meant.
  sim.set_velocity(std::vector<Point2>(now.size(), Point2{0.0F, 0.0F}));
  sim.step();
  EXPECT_EQ(sim.absolute_formation(), now);
}

}  // namespace
