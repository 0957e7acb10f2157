// The growth of the default update from n = 20 to n = 60 robots (the benchmark's formations) on a
// noisy machine: alternates timed batches of both sizes, so that each round sees the machine in
// one state, and prints the median time per update of each size and the median over the rounds
// of the slope log(t60 / t20) / log 3.
//
//   trelkit_update_slope [rounds]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "benchmark_problems.hpp"

namespace {

using trelkit::TrelFk;

// Microseconds per update over `repeat` updates.
double batch(TrelFk& fk, const trelkit::testing::Problem& p, int repeat) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < repeat; ++i) {
    (void)fk.update_stable_solutions(p.formation);
  }
  const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / repeat;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  const auto small = trelkit::bench::problem_for(20);
  const auto large = trelkit::bench::problem_for(60);
  auto small_fk = TrelFk::create(small.hold_height, small.sheet).value();
  auto large_fk = TrelFk::create(large.hold_height, large.sheet).value();
  std::vector<double> small_times;
  std::vector<double> large_times;
  std::vector<double> slopes;
  for (int r = 0; r < rounds; ++r) {
    // About 20 ms each: the small size before and after the large one.
    const double before = batch(small_fk, small, 150);
    const double t60 = batch(large_fk, large, 6);
    const double t20 = 0.5 * (before + batch(small_fk, small, 150));
    small_times.push_back(t20);
    large_times.push_back(t60);
    slopes.push_back(std::log(t60 / t20) / std::log(3.0));
  }
  std::printf("n = 20: %.1f us  n = 60: %.1f us  slope %.3f (medians of %d rounds)\n",
              median(small_times), median(large_times), median(slopes), rounds);
  return 0;
}
