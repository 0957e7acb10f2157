// Velocity control of the carried object: the object is commanded along a circle at constant
// depth. Every step differentiates the simulation's selected branch (<trelkit/kinematics.hpp>,
// in the simulation's robot-0 frame: derivatives do not depend on the origin), asks for the
// least-norm robot velocities that move the object onto the next point of the circle, the
// team's centre along with it and without turning, and steps the fixed-step simulation with them.
// Prints the tracking error.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <trelkit/branch_events.hpp>
#include <trelkit/kinematics.hpp>
#include <trelkit/trelkit.hpp>
#include <vector>

namespace {

using trelkit::Point2;
using trelkit::Point3;

constexpr float kHold = 1.5F;        // metres
constexpr float kDt = 1.0F / 30.0F;  // seconds
constexpr int kSteps = 2000;
constexpr double kRadius = 0.3;  // of the object's circle, metres
constexpr double kRate = 2.0 * std::numbers::pi / (kSteps * double{kDt});  // one lap

// Six robots holding an irregular hexagon drawn in by 0.8.
std::vector<Point2> hexagon() {
  const double radii[] = {1.0, 1.2, 0.9, 1.1, 1.0, 1.3};
  std::vector<Point2> sheet;
  for (int i = 0; i < 6; ++i) {
    const double angle = std::numbers::pi / 3.0 * i + 0.1 * (i % 2);
    sheet.push_back({static_cast<float>(radii[i] * std::cos(angle)),
                     static_cast<float>(radii[i] * std::sin(angle))});
  }
  return sheet;
}

const char* end_name(trelkit::BranchEnd kind) {
  switch (kind) {
    case trelkit::BranchEnd::MultiplierThreshold:
      return "multiplier of cable";
    case trelkit::BranchEnd::SlackCableTaut:
      return "slack cable taut:";
    case trelkit::BranchEnd::SupportPolygonEdge:
      return "support polygon edge at robot";
    case trelkit::BranchEnd::HoldingHeight:
      return "holding height";
    case trelkit::BranchEnd::FullStretch:
      return "full stretch of robot";
    case trelkit::BranchEnd::DependentTautRows:
      return "dependent taut rows";
  }
  return "?";
}

}  // namespace

int main() {
  try {
    const std::vector<Point2> sheet = hexagon();
    std::vector<Point2> team;
    for (const Point2& s : sheet) {
      team.push_back({2.0F + 0.8F * s[0], 1.0F + 0.8F * s[1]});
    }
    const double extent = 2.0 * 1.3 * 0.8;
    trelkit::Simulation sim(kHold, sheet, team, Point3{2.0F, 1.0F, 0.0F}, kDt);
    const Point3 start = sim.absolute_object_position();
    const double cx = start[0] - kRadius;
    const double cy = start[1];
    std::printf("velocity control: object on a circle of radius %.2f m at depth %.4f m, %d steps\n",
                kRadius, double{kHold} - start[2], kSteps);
    double worst = 0.0;
    for (int step = 1; step <= kSteps; ++step) {
      const double t = step * double{kDt};
      const double target[3] = {cx + kRadius * std::cos(kRate * t),
                                cy + kRadius * std::sin(kRate * t), double{start[2]}};
      const Point3 now = sim.absolute_object_position();
      const trelkit::Solution branch = sim.solution(*sim.solution_index());
      const trelkit::Differentiation d =
          trelkit::differentiate_branch(kHold, sheet, sim.formation(), branch);
      if (!d) {
        std::printf("step %d: no derivative: %s\n", step, d.why.c_str());
        return 1;
      }
      const trelkit::Vector3 want = {(target[0] - now[0]) / kDt, (target[1] - now[1]) / kDt,
                                     (target[2] - now[2]) / kDt};
      // The team's centre moves with the object and the team does not turn: the robots then
      // carry the object rigidly, and the least-norm part corrects what that leaves.
      trelkit::TeamMotion keep;
      keep.centroid_velocity = trelkit::Vector2{want[0], want[1]};
      keep.turning_rate = 0.0;
      const trelkit::RobotVelocities u = trelkit::robot_velocities_for(*d.derivatives, want, keep);
      std::vector<Point2> velocity;
      for (const trelkit::Vector2& v : u.velocity) {
        velocity.push_back({static_cast<float>(v[0]), static_cast<float>(v[1])});
      }
      if (step == 1) {
        // How long the branch would last if the team kept these velocities.
        const trelkit::BranchForecast f =
            trelkit::forecast_branch(kHold, sheet, *d.derivatives, u.velocity, 600.0);
        if (f.end_time) {
          std::printf("kept up, these velocities would end the branch after %.2f s (%s %zu)\n",
                      *f.end_time, end_name(f.end->kind), f.end->first);
        } else {
          std::printf("kept up, these velocities would keep the branch for 600 s at least\n");
        }
      }
      sim.set_velocity(velocity);
      sim.step();
      const Point3 got = sim.absolute_object_position();
      const double error = std::hypot(got[0] - target[0], got[1] - target[1], got[2] - target[2]);
      worst = std::max(worst, error);
      if (step % 250 == 0) {
        std::printf("%6d  object (%8.4f, %8.4f, %7.4f)  error %.2e m\n", step, double{got[0]},
                    double{got[1]}, double{got[2]}, error);
      }
    }
    std::printf("largest tracking error %.2e m = %.2e of the extent\n", worst, worst / extent);
    return worst <= 1e-3 * extent ? 0 : 1;
  } catch (const trelkit::Error& error) {
    std::fprintf(stderr, "error %d: %s\n", error.status(), error.what());
    return 1;
  }
}
