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
#include <cstdio>
#include <cstdlib>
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
  constexpr float kHoldHeight = 1.0F;
  while (true) {
    const std::vector<Point2> sheet = regular ? trelkit::testing::regular_polygon(n, 1.0F)
                                              : trelkit::testing::elliptic_sheet(rng, n);
    const std::vector<Point2> formation = trelkit::testing::near_copy(rng, sheet);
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
