// The tracking controller of <trelkit/tracking.hpp>: one control step (the selected branch's
// derivatives, the velocity solve with the team frame and the pair limits, one step of the
// fixed-step simulation) at 1 kHz, for a team of n = 6 and 10 robots carrying the object along
// a figure eight with the depth changing, as examples/06_track_figure_eight.cpp does. The
// trajectory is periodic, so however many iterations the benchmark runs, the team keeps going
// round the same figure.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <numbers>
#include <trelkit/tracking.hpp>
#include <trelkit/trelkit.hpp>
#include <vector>

namespace {

constexpr float kHold = 1.5F;
constexpr float kDt = 1e-3F;

// An irregular n-gon and a team holding it drawn in unevenly by about 0.8.
void problem(std::size_t n, std::vector<trelkit::Point2>& sheet,
             std::vector<trelkit::Point2>& team) {
  for (std::size_t i = 0; i < n; ++i) {
    const double angle = 2.0 * std::numbers::pi *
                         (static_cast<double>(i) + 0.3 * std::sin(3.0 * i)) /
                         static_cast<double>(n);
    const double radius = 1.0 + 0.2 * std::cos(5.0 * i);
    sheet.push_back({static_cast<float>(radius * std::cos(angle)),
                     static_cast<float>(radius * std::sin(angle))});
    const double f = 0.8 + 0.02 * std::sin(7.0 * i);
    team.push_back({static_cast<float>(f * sheet.back()[0] + 3.0),
                    static_cast<float>(f * sheet.back()[1] - 2.0)});
  }
}

void ControlStep(benchmark::State& state) {
  std::vector<trelkit::Point2> sheet;
  std::vector<trelkit::Point2> team;
  problem(static_cast<std::size_t>(state.range(0)), sheet, team);
  trelkit::TrackingOptions options;
  options.limits.min_spacing = 0.2;
  trelkit::TrackingController control(kHold, sheet, team, kDt, options);
  const trelkit::Vector3 start = control.object_position();
  const double depth = double{kHold} - start[2];
  const double w = 2.0 * std::numbers::pi / 10.0;
  const auto figure_eight = [&](double t) {
    return trelkit::DesiredState{
        {start[0] + 0.3 * std::sin(w * t), start[1] + 0.15 * std::sin(2.0 * w * t)},
        depth + 0.03 * std::sin(2.0 * w * t),
        {0.3 * w * std::cos(w * t), 0.3 * w * std::cos(2.0 * w * t)},
        0.06 * w * std::cos(2.0 * w * t)};
  };
  double worst = 0.0;
  for (auto _ : state) {
    const trelkit::TrackingStep s = control.step(figure_eight);
    worst = std::max(worst, s.error);
    benchmark::DoNotOptimize(s);
  }
  state.counters["largest_error"] = worst;
}
BENCHMARK(ControlStep)->Arg(6)->Arg(10);

}  // namespace

BENCHMARK_MAIN();
