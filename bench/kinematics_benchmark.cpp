// The branch derivatives of <trelkit/kinematics.hpp>: one Jacobian (refinement, rank and
// degeneracy tests, the 2k implicit solves) of the selected branch of a team of n = 10 and 20
// robots holding a drawn-in irregular sheet, and one least-norm inverse.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <numbers>
#include <stdexcept>
#include <trelkit/kinematics.hpp>
#include <trelkit/trelkit.hpp>
#include <vector>

namespace {

struct Problem {
  std::vector<trelkit::Point2> sheet;
  std::vector<trelkit::Point2> formation;
  trelkit::Solution branch;
};

constexpr float kHold = 1.5F;

// An irregular n-gon drawn in by about 0.8, each robot moved a little, and its first
// differentiable stable branch.
Problem problem(std::size_t n) {
  Problem p;
  for (std::size_t i = 0; i < n; ++i) {
    const double angle = 2.0 * std::numbers::pi *
                         (static_cast<double>(i) + 0.3 * std::sin(3.0 * i)) /
                         static_cast<double>(n);
    const double radius = 1.0 + 0.2 * std::cos(5.0 * i);
    p.sheet.push_back({static_cast<float>(radius * std::cos(angle)),
                       static_cast<float>(radius * std::sin(angle))});
  }
  for (std::size_t i = 0; i < n; ++i) {
    const double f = 0.8 + 0.02 * std::sin(7.0 * i);
    p.formation.push_back(
        {static_cast<float>(f * p.sheet[i][0] + 3.0), static_cast<float>(f * p.sheet[i][1] - 2.0)});
  }
  trelkit::Fk fk(kHold, p.sheet);
  fk.update_stable_solutions(p.formation);
  for (const trelkit::Solution& s : fk.solutions()) {
    if (s.stable && trelkit::differentiate_branch(kHold, p.sheet, p.formation, s)) {
      p.branch = s;
      return p;
    }
  }
  throw std::runtime_error("no differentiable stable branch");
}

void Jacobian(benchmark::State& state) {
  const Problem p = problem(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto d = trelkit::differentiate_branch(kHold, p.sheet, p.formation, p.branch);
    benchmark::DoNotOptimize(d);
  }
  state.counters["taut"] = static_cast<double>(p.branch.taut_cables.size());
}
BENCHMARK(Jacobian)->Arg(10)->Arg(20);

void LeastNormInverse(benchmark::State& state) {
  const Problem p = problem(static_cast<std::size_t>(state.range(0)));
  const auto d = trelkit::differentiate_branch(kHold, p.sheet, p.formation, p.branch);
  const trelkit::TeamMotion keep{trelkit::Vector2{0.1, 0.0}, 0.0};
  for (auto _ : state) {
    auto u = trelkit::robot_velocities_for(*d.derivatives, {0.05, 0.02, 0.0}, keep);
    benchmark::DoNotOptimize(u);
  }
}
BENCHMARK(LeastNormInverse)->Arg(10)->Arg(20);

}  // namespace

BENCHMARK_MAIN();
