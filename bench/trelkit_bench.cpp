// Update of the engine for 4 to 60 robots on both solve paths (the reference path up to 30), one
// fixed-step simulation step and one manual-simulation solve. Counters: `sets` candidate sets per
// update, `per_set` time per set, and for the fast path the share of sets it tried one by one
// (`tried`, the rest skipped with a prefix that certainly fails) and of sets decided by
// reference code (`by_reference`).
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "benchmark_problems.hpp"
#include "common/formation_families.hpp"
#include "common/normalized_tables.hpp"
#include "common/random_formations.hpp"
#include "fk/fast_enumeration.hpp"
#include "fk/formation_tables.hpp"
#include "fk/trel_fk.hpp"
#include "simulation/trel_manual_simulation.hpp"
#include "simulation/trel_simulation.hpp"

namespace {

using trelkit::Point2;
using trelkit::TrelFk;
using trelkit::bench::problem_for;

double candidate_sets(std::size_t n) {
  double total = 0.0;
  for (std::size_t k = 3; k <= 5 && k <= n; ++k) {
    double c = 1.0;
    for (std::size_t i = 0; i < k; ++i) {
      c = c * static_cast<double>(n - i) / static_cast<double>(i + 1);
    }
    total += c;
  }
  return total;
}

// How the fast path settles the sets of this problem (outside the timed loop).
trelkit::FastSolveStats fast_stats(const trelkit::testing::Problem& p, const TrelFk& solved) {
  const auto normalized = trelkit::testing::normalized_problem(solved, p.formation);
  trelkit::FastSolveStats stats;
  std::vector<trelkit::CandidateBranch> candidates;
  trelkit::FastEnumerator(p.sheet.size())
      .solve_all(normalized.tables, normalized.height, candidates, &stats);
  return stats;
}

void BM_Update(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const bool reference = state.range(1) != 0;
  const auto p = problem_for(n);
  auto fk = TrelFk::create(p.hold_height, p.sheet).value();
  fk.set_solve_path(reference ? trelkit::SolvePath::Reference : trelkit::SolvePath::Fast);
  for (auto _ : state) {
    auto result = fk.update_stable_solutions(p.formation);
    benchmark::DoNotOptimize(result);
  }
  const double sets = candidate_sets(n);
  state.counters["sets"] = sets;
  state.counters["per_set"] = benchmark::Counter(
      sets, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["branches"] = static_cast<double>(fk.solutions().all_count());
  if (!reference) {
    const auto stats = fast_stats(p, fk);
    state.counters["by_reference"] =
        static_cast<double>(stats.finished_by_reference + stats.solved_by_reference) / sets;
    state.counters["tried"] = static_cast<double>(stats.sets) / sets;
  }
}

// Robot counts of the update rows; the reference path takes seconds per update beyond 30.
constexpr std::array<int, 10> kRobotCounts = {4, 6, 8, 10, 12, 16, 20, 30, 40, 60};
constexpr int kLargestReferenceCount = 30;

void update_rows(benchmark::internal::Benchmark* b) {
  for (const int n : kRobotCounts) {
    b->Args({n, 0});
    if (n <= kLargestReferenceCount) {
      b->Args({n, 1});
    }
  }
}
BENCHMARK(BM_Update)
    ->ArgNames({"n", "reference"})
    ->Apply(update_rows)
    ->Unit(benchmark::kMicrosecond);

// The update rows' formations with one coordinate that is not a number, at the first (place 0),
// the middle (1) or the last robot (2): the walk's cost depends on where that cable stands in
// the order. No set can pass; compare with BM_Update's finite formations of the same run.
void BM_UpdateNotANumber(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const auto place = static_cast<std::size_t>(state.range(1));
  auto p = problem_for(n);
  p.formation[place * (n - 1) / 2].x = std::numeric_limits<float>::quiet_NaN();
  auto fk = TrelFk::create(p.hold_height, p.sheet).value();
  for (auto _ : state) {
    auto result = fk.update_stable_solutions(p.formation);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_UpdateNotANumber)
    ->ArgNames({"n", "place"})
    ->ArgsProduct({{10, 20, 30, 60}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);

// Teams that hold the sheet as an even drawn-in copy (turned, moved, contracted by 0.8),
// against the same copies with every robot moved by noise of 1e-3 of the sheet's size: eight
// random convex sheets, solved in turn on the default path.
void BM_UpdateDrawnInCopy(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const bool jittered = state.range(1) != 0;
  std::mt19937 rng(static_cast<std::mt19937::result_type>(77 + n));
  std::uniform_real_distribution<double> unit(-0.5, 0.5);
  std::vector<trelkit::testing::Problem> problems;
  for (int i = 0; i < 8; ++i) {
    trelkit::testing::Problem p;
    p.sheet =
        n <= 20 ? trelkit::testing::convex_sheet(rng, n) : trelkit::testing::elliptic_sheet(rng, n);
    const auto a = trelkit::testing::rotation(0.7 * i) * trelkit::testing::Map2{0.8, 0, 0, 0.8};
    p.formation = trelkit::testing::drawn_in_copy(p.sheet, a, {1.5F, -0.5F});
    if (jittered) {
      for (Point2& q : p.formation) {
        q.x += static_cast<float>(1e-3 * unit(rng));
        q.y += static_cast<float>(1e-3 * unit(rng));
      }
    }
    p.hold_height = 1.5F;
    problems.push_back(std::move(p));
  }
  std::vector<TrelFk> engines;
  for (const auto& p : problems) {
    engines.push_back(TrelFk::create(p.hold_height, p.sheet).value());
  }
  std::size_t i = 0;
  for (auto _ : state) {
    auto result = engines[i].update_stable_solutions(problems[i].formation);
    benchmark::DoNotOptimize(result);
    i = (i + 1) % problems.size();
  }
  state.counters["sets"] = candidate_sets(n);
}

void drawn_in_rows(benchmark::internal::Benchmark* b) {
  for (const int n : kRobotCounts) {
    b->Args({n, 0});
    b->Args({n, 1});
  }
}
BENCHMARK(BM_UpdateDrawnInCopy)
    ->ArgNames({"n", "jittered"})
    ->Apply(drawn_in_rows)
    ->Unit(benchmark::kMicrosecond);

// Robots breathe in and out about their centroid, so every step moves them and the formation
// stays feasible; the velocity turns every 64 steps.
std::vector<Point2> breathing(std::span<const Point2> formation, float speed) {
  Point2 centre{};
  for (const Point2 p : formation) {
    centre.x += p.x / static_cast<float>(formation.size());
    centre.y += p.y / static_cast<float>(formation.size());
  }
  std::vector<Point2> v;
  for (const Point2 p : formation) {
    v.push_back({(p.x - centre.x) * speed, (p.y - centre.y) * speed});
  }
  return v;
}

void BM_SimulationStep(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const auto p = problem_for(n);
  const float dt = 0.001F;
  auto sim = trelkit::TrelSimulation::create(p.hold_height, p.sheet, p.formation, {}, dt).value();
  const auto out = breathing(p.formation, 0.05F);
  const auto in = breathing(p.formation, -0.05F);
  std::size_t steps = 0;
  for (auto _ : state) {
    if (steps % 64 == 0) {
      (void)sim.set_velocity((steps / 64) % 2 == 0 ? out : in);
    }
    auto result = sim.step();
    benchmark::DoNotOptimize(result);
    ++steps;
  }
  state.counters["sets"] = candidate_sets(n);
}
BENCHMARK(BM_SimulationStep)->ArgName("n")->Arg(6)->Arg(10)->Unit(benchmark::kMicrosecond);

void BM_ManualSimulation(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const auto p = problem_for(n);
  auto sim = trelkit::TrelManualSimulation::create(p.hold_height, p.sheet).value();
  (void)sim.init(p.formation, {});
  // Two nearby formations, handed in turn.
  std::vector<Point2> moved = p.formation;
  for (Point2& q : moved) {
    q.x += 0.01F;
    q.y -= 0.005F;
  }
  bool flip = false;
  for (auto _ : state) {
    auto result = sim.get_new_stable_solution(flip ? moved : p.formation);
    benchmark::DoNotOptimize(result);
    flip = !flip;
  }
  state.counters["sets"] = candidate_sets(n);
}
BENCHMARK(BM_ManualSimulation)->ArgName("n")->Arg(6)->Arg(10)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
