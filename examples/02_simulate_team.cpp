// Drives the default team with the fixed-step simulation: the robots cross the floor while the
// formation turns about its centre, and the simulation follows the nearest stable branch.
// Prints the tracked object path, and any step that failed with its message.
#include <cstdio>
#include <vector>

#include "default_problem.hpp"
#include "simulation/trel_simulation.hpp"

namespace {

using trelkit::Point2;
using trelkit::Point3;
namespace ex = trelkit::examples;

constexpr float kDt = 1.0F / 30.0F;  // seconds
constexpr int kSteps = 150;
constexpr Point2 kTravel{0.4F, 0.15F};  // metres per second
constexpr float kTurnRate = 0.5F;       // radians per second

// Every robot's velocity for a rigid motion: the common travel plus the turn about the centroid.
std::vector<Point2> rigid_velocities(std::span<const Point2> formation) {
  const Point2 c = ex::centroid({formation.begin(), formation.end()});
  std::vector<Point2> v;
  for (const Point2 p : formation) {
    v.push_back({kTravel.x - kTurnRate * (p.y - c.y), kTravel.y + kTurnRate * (p.x - c.x)});
  }
  return v;
}

}  // namespace

int main() {
  auto created = trelkit::TrelSimulation::create(
      ex::kHoldHeight, ex::kSheet, ex::default_formation(), Point3{3.0F, 2.0F, 0.0F}, kDt);
  if (!created) {
    std::fprintf(stderr, "error: %s\n", created.error().message().c_str());
    return 1;
  }
  trelkit::TrelSimulation& sim = created.value();

  std::printf(
      "\nfixed-step simulation: %d steps of %.4f s, travel (%.2f, %.2f) m/s, turn %.2f rad/s\n",
      kSteps, static_cast<double>(kDt), static_cast<double>(kTravel.x),
      static_cast<double>(kTravel.y), static_cast<double>(kTurnRate));
  std::printf("%6s %7s %9s %9s %9s  %s\n", "step", "t (s)", "x", "y", "z", "taut");
  auto print_row = [&](int step) {
    const Point3 p = sim.absolute_object_position();
    std::printf("%6d %7.3f %9.4f %9.4f %9.4f ", step, static_cast<double>(step * kDt),
                static_cast<double>(p.x), static_cast<double>(p.y), static_cast<double>(p.z));
    for (const std::size_t c : sim.taut_cables()) {
      std::printf(" %zu", c);
    }
    std::printf("\n");
  };
  print_row(0);
  int failures = 0;
  for (int step = 1; step <= kSteps; ++step) {
    (void)sim.set_velocity(rigid_velocities(sim.absolute_formation()));
    if (const auto outcome = sim.step(); !outcome) {
      ++failures;
      std::printf("%6d  step failed: %s\n", step, outcome.error().message().c_str());
      continue;
    }
    if (step % 15 == 0) {
      print_row(step);
    }
  }
  std::printf("%d of %d steps failed\n", failures, kSteps);
  return 0;
}
