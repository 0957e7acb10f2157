// Time per target of trelkit::Planner::place on reachable targets over random sheets, from the
// planner's own starts and from a start one control period away (the target moved by 1 % of
// the extent, the team as it stood for the last one). Counters: median and 90th percentile
// microseconds per target, and the fraction planned within the tolerance; ellipses of 30 and
// 50 vertices at targets that an even draw-in reaches, and one such ellipse's centre.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <random>
#include <trelkit/planner.hpp>
#include <vector>

#include "planning/planning_targets.hpp"

namespace {

namespace tp = trelkit::planning_testing;

constexpr float kHold = 2.4F;
constexpr std::size_t kTargets = 40;

struct Case {
  std::vector<trelkit::Point2> sheet;
  tp::Target target;
};

std::vector<Case> cases(std::size_t n, tp::Family family) {
  std::mt19937_64 rng(7 + n);
  std::vector<Case> out;
  for (std::size_t k = 0; k < kTargets; ++k) {
    Case c;
    c.sheet = tp::make_sheet(family, n, rng);
    c.target = tp::reachable_target(c.sheet, kHold, rng);
    out.push_back(std::move(c));
  }
  return out;
}

void report(benchmark::State& state, std::vector<double> micros, std::size_t planned,
            std::size_t tried) {
  std::sort(micros.begin(), micros.end());
  if (!micros.empty()) {
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p90_us"] = micros[micros.size() * 9 / 10];
    state.counters["max_us"] = micros.back();
  }
  state.counters["planned"] = static_cast<double>(planned) / static_cast<double>(tried);
}

// One target per iteration, cycling over the table (each sheet's planner built once).
void place_from_own_starts(benchmark::State& state, tp::Family family) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::vector<Case> table = cases(n, family);
  std::vector<trelkit::Planner> planners;
  for (const Case& c : table) {
    planners.emplace_back(kHold, c.sheet);
  }
  std::vector<double> micros;
  std::size_t planned = 0;
  std::size_t k = 0;
  for (auto _ : state) {
    const Case& c = table[k % table.size()];
    const auto begin = std::chrono::steady_clock::now();
    const auto result = planners[k % table.size()].attempt(c.target.offset, c.target.depth,
                                                           c.target.centroid, c.target.heading);
    const auto end = std::chrono::steady_clock::now();
    micros.push_back(std::chrono::duration<double, std::micro>(end - begin).count());
    planned += result.placement ? 1 : 0;
    ++k;
  }
  report(state, std::move(micros), planned, k);
}

// The control-loop case: the target moves by 1 % of the extent; the team starts as it stands.
void place_from_last_formation(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::vector<Case> table = cases(n, tp::Family::Random);
  std::vector<trelkit::Planner> planners;
  std::vector<std::vector<trelkit::Point2>> standing;
  std::vector<Case> usable;
  for (const Case& c : table) {
    trelkit::Planner planner(kHold, c.sheet);
    const auto first =
        planner.attempt(c.target.offset, c.target.depth, c.target.centroid, c.target.heading);
    if (first.placement) {
      planners.push_back(std::move(planner));
      standing.push_back(first.placement->formation);
      usable.push_back(c);
    }
  }
  std::vector<double> micros;
  std::size_t planned = 0;
  std::size_t k = 0;
  for (auto _ : state) {
    const std::size_t i = k % usable.size();
    const Case& c = usable[i];
    const double extent = planners[i].extent();
    // Back and forth along x by 1 % of the extent.
    const double shift = (k / usable.size()) % 2 == 0 ? 0.01 * extent : 0.0;
    trelkit::PlaceOptions options;
    options.start = standing[i];
    const auto begin = std::chrono::steady_clock::now();
    const auto result =
        planners[i].attempt({c.target.offset[0] + shift, c.target.offset[1]}, c.target.depth,
                            c.target.centroid, c.target.heading, options);
    const auto end = std::chrono::steady_clock::now();
    micros.push_back(std::chrono::duration<double, std::micro>(end - begin).count());
    if (result.placement) {
      ++planned;
      standing[i] = result.placement->formation;
    }
    ++k;
  }
  report(state, std::move(micros), planned, k);
}

// Sheets of many vertices: ellipses, targets where an even draw-in (0.6 to 0.9) holds the
// object (a random team of 30 or 50 robots is slow to find a stable hold for).
void place_drawn_in_targets(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::mt19937_64 rng(7);
  const auto sheet = tp::make_sheet(tp::Family::Ellipse, n, rng);
  trelkit::Planner planner(kHold, sheet);
  trelkit::Fk fk(kHold, sheet);
  std::vector<tp::Target> targets;
  for (const double a : {0.6, 0.7, 0.8, 0.86, 0.9, 0.95}) {
    std::vector<trelkit::Point2> drawn(n);
    for (std::size_t i = 0; i < n; ++i) {
      drawn[i] = {static_cast<float>(a * sheet[i][0]), static_cast<float>(a * sheet[i][1])};
    }
    const auto branch = tp::default_branch(fk, drawn);
    if (branch) {
      targets.push_back({{branch->po[0], branch->po[1]}, double{kHold} - branch->po[2], {}, 0.0});
    }
  }
  std::vector<double> micros;
  std::size_t planned = 0;
  std::size_t k = 0;
  for (auto _ : state) {
    const tp::Target& t = targets[k % targets.size()];
    const auto begin = std::chrono::steady_clock::now();
    const auto result = planner.attempt(t.offset, t.depth, t.centroid, t.heading);
    const auto end = std::chrono::steady_clock::now();
    micros.push_back(std::chrono::duration<double, std::micro>(end - begin).count());
    planned += result.placement ? 1 : 0;
    ++k;
  }
  report(state, std::move(micros), planned, k);
}

// A 30-vertex ellipse (1 by 0.8, held at 1.2) whose even draw-in to 0.86 holds the object at
// the centre on four cables, depth 0.409488: that draw-in is the plan.
void BM_PlaceEllipseCentre(benchmark::State& state) {
  constexpr std::size_t kVertices = 30;
  std::vector<trelkit::Point2> sheet(kVertices);
  for (std::size_t i = 0; i < kVertices; ++i) {
    const double a = 2.0 * std::numbers::pi * static_cast<double>(i) / kVertices;
    sheet[i] = {static_cast<float>(std::cos(a)), static_cast<float>(0.8 * std::sin(a))};
  }
  trelkit::Planner planner(1.2F, sheet);
  std::size_t planned = 0;
  std::size_t k = 0;
  std::vector<double> micros;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    const auto result = planner.attempt({0.0, 0.0}, 0.409488);
    const auto end = std::chrono::steady_clock::now();
    micros.push_back(std::chrono::duration<double, std::micro>(end - begin).count());
    planned += result.placement ? 1 : 0;
    ++k;
  }
  report(state, std::move(micros), planned, k);
}

void BM_PlaceRandomSheet(benchmark::State& state) {
  place_from_own_starts(state, tp::Family::Random);
}
void BM_PlaceManyVertices(benchmark::State& state) { place_drawn_in_targets(state); }
void BM_PlaceFromLastFormation(benchmark::State& state) { place_from_last_formation(state); }

}  // namespace

BENCHMARK(BM_PlaceRandomSheet)->Arg(4)->Arg(6)->Arg(10)->Arg(12)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlaceManyVertices)->Arg(30)->Arg(50)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaceEllipseCentre)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaceFromLastFormation)->Arg(6)->Arg(10)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
