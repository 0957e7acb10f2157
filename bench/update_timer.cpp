// Reads "hold_height n sheet_x0 sheet_y0 ... formation_x0 formation_y0 ..." from standard input,
// runs the update `repeat` times (first argument, default 1000) in five batches and prints the
// best batch's nanoseconds per update. A second argument "reference" selects the reference
// solve path.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string_view>
#include <vector>

#include "fk/trel_fk.hpp"

int main(int argc, char** argv) {
  const long repeat = argc > 1 ? std::atol(argv[1]) : 1000;
  float hold_height = 0.0F;
  std::size_t n = 0;
  if (!(std::cin >> hold_height >> n) || n < 3) {
    std::fputs("expected: hold_height n, then n sheet points and n formation points\n", stderr);
    return 2;
  }
  std::vector<trelkit::Point2> sheet(n);
  std::vector<trelkit::Point2> formation(n);
  for (auto& p : sheet) {
    std::cin >> p.x >> p.y;
  }
  for (auto& p : formation) {
    std::cin >> p.x >> p.y;
  }
  if (!std::cin) {
    std::fputs("too few coordinates\n", stderr);
    return 2;
  }
  auto fk = trelkit::TrelFk::create(hold_height, sheet).value();
  if (argc > 2 && std::string_view(argv[2]) == "reference") {
    fk.set_solve_path(trelkit::SolvePath::Reference);
  }
  double best = 1e300;
  for (int batch = 0; batch < 5; ++batch) {
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < repeat; ++i) {
      (void)fk.update_stable_solutions(formation);
    }
    const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
    best = std::min(best, spent.count() / static_cast<double>(repeat));
  }
  std::printf("%.1f\n", best);
  return 0;
}
