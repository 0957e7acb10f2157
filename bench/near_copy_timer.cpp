// Times one update of a team that holds the sheet as an almost exact drawn-in copy, the way a new
// user would try a large team: robot i at 0.8 s_i + c + u_i with each |u_i| at most 1 % of the
// shortest sheet edge, on an elliptic sheet of irregularly spaced vertices or (third argument
// "regular") a regular polygon. A draw whose update finds no stable branch is drawn again.
//
//   trelkit_near_copy_timer n [seed] [regular]
//
// Prints the robot count, the sheet's aspect (height over width: near 1, a near circle, whose
// cables nearly all tie at its centre, costs far more), the branch counts and the seconds of
// the update.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <random>
#include <string_view>
#include <vector>

#include "common/formation_families.hpp"
#include "common/random_formations.hpp"
#include "fk/trel_fk.hpp"

namespace {

using trelkit::Point2;

double aspect_of(const std::vector<Point2>& sheet) {
  const auto [x_low, x_high] =
      std::minmax_element(sheet.begin(), sheet.end(), [](Point2 a, Point2 b) { return a.x < b.x; });
  const auto [y_low, y_high] =
      std::minmax_element(sheet.begin(), sheet.end(), [](Point2 a, Point2 b) { return a.y < b.y; });
  return (double{y_high->y} - y_low->y) / (double{x_high->x} - x_low->x);
}

double shortest_edge(const std::vector<Point2>& sheet) {
  double shortest = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < sheet.size(); ++i) {
    const Point2 a = sheet[i];
    const Point2 b = sheet[(i + 1) % sheet.size()];
    shortest = std::min(shortest, std::hypot(double{a.x} - b.x, double{a.y} - b.y));
  }
  return shortest;
}

}  // namespace

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::atol(argv[1]) : 0;
  if (count < 3) {
    std::fputs("usage: trelkit_near_copy_timer n [seed] [regular]\n", stderr);
    return 2;
  }
  const auto n = static_cast<std::size_t>(count);
  std::mt19937 rng(static_cast<std::mt19937::result_type>(argc > 2 ? std::atol(argv[2]) : 1));
  const bool regular = argc > 3 && std::string_view(argv[3]) == "regular";
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  constexpr float kHoldHeight = 1.0F;
  while (true) {
    const std::vector<Point2> sheet = regular ? trelkit::testing::regular_polygon(n, 1.0F)
                                              : trelkit::testing::elliptic_sheet(rng, n);
    const double noise = 0.01 * shortest_edge(sheet);
    std::vector<Point2> formation;
    for (const Point2 s : sheet) {
      const double r = noise * unit(rng);
      const double turn = 2.0 * std::numbers::pi * unit(rng);
      formation.push_back({static_cast<float>(0.8 * s.x + 0.07 + r * std::cos(turn)),
                           static_cast<float>(0.8 * s.y - 0.03 + r * std::sin(turn))});
    }
    auto fk = trelkit::TrelFk::create(kHoldHeight, sheet).value();
    const auto start = std::chrono::steady_clock::now();
    const auto result = fk.update_stable_solutions(formation);
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    if (result) {
      std::printf("robots %zu aspect %.3f branches %zu stable %zu seconds %.3f\n", n,
                  aspect_of(sheet), fk.solutions().all_count(), fk.solutions().stable_count(),
                  spent.count());
      return 0;
    }
  }
}
