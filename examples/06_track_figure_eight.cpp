// Closed-loop carrying: six robots carry the object along a figure eight while its depth rises
// and falls, at a control rate of 1 kHz for 10,000 steps (<trelkit/tracking.hpp>). The team
// keeps its frame (its centroid moves with the object, its heading stays) and changes its shape
// only for the depth. Prints the largest tracking error as a fraction of the sheet's extent and
// of the figure's, and the time per control step; exits non-zero if the error exceeds 2e-3 of
// the smaller of the two.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <trelkit/tracking.hpp>
#include <trelkit/trelkit.hpp>
#include <vector>

namespace {

using trelkit::Point2;

constexpr float kHold = 1.5F;   // metres
constexpr float kDt = 1e-3F;    // seconds: 1 kHz
constexpr int kSteps = 10'000;  // 10 s
constexpr double kLap = kSteps * double{kDt};
constexpr double kWidth = 0.4;   // half the figure's width, metres
constexpr double kHeight = 0.2;  // half its height
constexpr double kDip = 0.04;    // how far the depth swings either way, metres
constexpr double kBound = 2e-3;  // largest error allowed, fraction of the smaller extent

// Six robots holding an irregular hexagon.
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

double extent_of(const std::vector<Point2>& points) {
  double lo[2] = {points[0][0], points[0][1]};
  double hi[2] = {lo[0], lo[1]};
  for (const Point2& p : points) {
    for (int a = 0; a < 2; ++a) {
      lo[a] = std::min(lo[a], double{p[a]});
      hi[a] = std::max(hi[a], double{p[a]});
    }
  }
  return std::max(hi[0] - lo[0], hi[1] - lo[1]);
}

}  // namespace

int main() {
  try {
    const std::vector<Point2> sheet = hexagon();
    std::vector<Point2> team;
    for (const Point2& s : sheet) {
      team.push_back({3.0F + 0.8F * s[0], -1.0F + 0.8F * s[1]});
    }
    trelkit::TrackingOptions options;
    options.gain = 50.0;
    options.limits.min_spacing = 0.3;
    trelkit::TrackingController control(kHold, sheet, team, kDt, options);
    const trelkit::Vector3 start = control.object_position();
    const double depth = double{kHold} - start[2];
    // A figure eight (a lemniscate of Gerono) through the starting point, one lap in 10 s,
    // the depth going down and up again twice.
    const double w = 2.0 * std::numbers::pi / kLap;
    const auto figure_eight = [&](double t) {
      return trelkit::DesiredState{
          {start[0] + kWidth * std::sin(w * t), start[1] + kHeight * std::sin(2.0 * w * t)},
          depth + kDip * std::sin(2.0 * w * t),
          {kWidth * w * std::cos(w * t), 2.0 * kHeight * w * std::cos(2.0 * w * t)},
          2.0 * kDip * w * std::cos(2.0 * w * t)};
    };
    std::printf(
        "tracking a figure eight %.1f m by %.1f m, depth %.3f m +- %.3f m, %d steps at %.0f Hz\n",
        2.0 * kWidth, 2.0 * kHeight, depth, kDip, kSteps, 1.0 / double{kDt});

    double worst = 0.0;
    double worst_time = 0.0;
    std::size_t held = 0;
    std::size_t reused = 0;
    std::size_t branch_changes = 0;
    std::vector<std::size_t> branch = control.simulation().taut_cables();
    const auto began = std::chrono::steady_clock::now();
    for (int k = 0; k < kSteps; ++k) {
      const trelkit::TrackingStep s = control.step(figure_eight);
      if (s.error > worst) {
        worst = s.error;
        worst_time = s.time;
      }
      held += s.held_pairs > 0 ? 1 : 0;
      reused += s.derivatives_reused ? 1 : 0;
      if (s.branch != branch) {
        ++branch_changes;
        branch = s.branch;
      }
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;

    const double sheet_extent = extent_of(sheet);
    const double figure_extent = 2.0 * std::max(kWidth, kHeight);
    const double scale = std::min(sheet_extent, figure_extent);
    std::printf(
        "largest tracking error %.3e m at t = %.3f s: %.2e of the sheet's extent (%.2f m), "
        "%.2e of the figure's (%.2f m)\n",
        worst, worst_time, worst / sheet_extent, sheet_extent, worst / figure_extent,
        figure_extent);
    std::printf(
        "steps with a pair held on a limit: %zu, with reused derivatives: %zu, branch "
        "changes: %zu\n",
        held, reused, branch_changes);
    std::printf("time per control step %.2f us (derivatives, solve and simulation step)\n",
                took.count() / kSteps * 1e6);
    if (worst > kBound * scale) {
      std::printf("FAILED: the error exceeds %.0e of the extent\n", kBound);
      return 1;
    }
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "error: %s\n", error.what());
    return 1;
  }
}
