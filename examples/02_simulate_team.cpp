// Drives the default team with the fixed-step simulation: the robots cross the floor while the
// formation turns about its centre, and the simulation follows the nearest stable branch.
// The rigid-motion command aims every step at the exact rigid image of the starting shape, so
// the team keeps its shape (and the object its depth) however long it runs. Prints the
// tracked object path, and any step that failed with its message.
#include <array>
#include <cstdio>
#include <trelkit/trelkit.hpp>
#include <vector>

#include "default_problem.hpp"

namespace {

using trelkit::Point3;

constexpr float kDt = 1.0F / 30.0F;  // seconds
constexpr int kSteps = 150;
constexpr std::array<double, 2> kTravel{0.4, 0.15};  // metres per second
constexpr double kTurnRate = 0.5;                    // radians per second

void print_row(const trelkit::Simulation& sim, int step) {
  const Point3 p = sim.absolute_object_position();
  std::printf("%6d %7.3f %9.4f %9.4f %9.4f ", step, static_cast<double>(step * kDt),
              static_cast<double>(p[0]), static_cast<double>(p[1]), static_cast<double>(p[2]));
  for (const std::size_t c : sim.taut_cables()) {
    std::printf(" %zu", c);
  }
  std::printf("\n");
}

}  // namespace

int main() {
  try {
    trelkit::Simulation sim(examples::kHoldHeight, examples::kSheet, examples::default_formation(),
                            Point3{3.0F, 2.0F, 0.0F}, kDt);
    std::printf(
        "fixed-step simulation: %d steps of %.4f s, travel (%.2f, %.2f) m/s, turn %.2f rad/s\n",
        kSteps, static_cast<double>(kDt), kTravel[0], kTravel[1], kTurnRate);
    std::printf("%6s %7s %9s %9s %9s  %s\n", "step", "t (s)", "x", "y", "z", "taut");
    print_row(sim, 0);
    int failures = 0;
    sim.set_rigid_motion(kTravel, kTurnRate);
    for (int step = 1; step <= kSteps; ++step) {
      try {
        sim.step_rigid_motion();
      } catch (const trelkit::Error& error) {
        ++failures;
        std::printf("%6d  step failed: %s\n", step, error.what());
        continue;
      }
      if (step % 15 == 0) {
        print_row(sim, step);
      }
    }
    std::printf("%d of %d steps failed\n", failures, kSteps);
  } catch (const trelkit::Error& error) {
    std::fprintf(stderr, "error %d: %s\n", error.status(), error.what());
    return 1;
  }
  return 0;
}
