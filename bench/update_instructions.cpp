// The default update of one fixed formation, repeated, for counting instructions under
// callgrind: the first update (which sizes the engine's working memory) runs outside the
// collected region, then `updates` more run inside it, so that callgrind's collected total
// divided by `updates` is the cost of one update. bench/instructions_per_update.sh runs it
// with `--collect-atstart=no` for every family and size.
//
//   trelkit_update_instructions <random|copy|regular> <n> [updates]
//
// Families (sheets of radius about 1, held at 1.5):
//   random   a random convex sheet on an ellipse, robots at 0.8 s_i + t with noise up to
//            0.5 % of the sheet's radius in a random direction
//   copy     the same kind of sheet, robots at an exact even copy 0.8 R s_i + t
//   regular  a regular polygon, robots at 0.7 s_i + t
// Prints the family, n, the outcome and the branch count of the last update.
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "common/formation_families.hpp"
#include "common/random_formations.hpp"
#include "fk/trel_fk.hpp"

namespace {

using namespace trelkit;

testing::Problem fixed_problem(const std::string& family, std::size_t n) {
  std::mt19937 rng(static_cast<std::mt19937::result_type>(5000 + n));
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  testing::Problem p;
  p.hold_height = 1.5F;
  const Point2 shift{0.07F, -0.03F};
  if (family == "random") {
    p.sheet = testing::elliptic_sheet(rng, n);
    for (const Point2 s : p.sheet) {
      const double r = 0.005 * unit(rng);
      const double turn = 2.0 * std::numbers::pi * unit(rng);
      p.formation.push_back({static_cast<float>(0.8 * s.x + shift.x + r * std::cos(turn)),
                             static_cast<float>(0.8 * s.y + shift.y + r * std::sin(turn))});
    }
  } else if (family == "copy") {
    p.sheet = testing::elliptic_sheet(rng, n);
    const testing::Map2 even = testing::rotation(0.4) * testing::Map2{0.8, 0.0, 0.0, 0.8};
    p.formation = testing::drawn_in_copy(p.sheet, even, shift);
  } else if (family == "regular") {
    p.sheet = testing::regular_polygon(n, 1.0F);
    for (const Point2 s : p.sheet) {
      p.formation.push_back({0.7F * s.x + shift.x, 0.7F * s.y + shift.y});
    }
  }
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <random|copy|regular> <n> [updates]\n", argv[0]);
    return 2;
  }
  const std::string family = argv[1];
  const long n = std::atol(argv[2]);
  const int updates = argc > 3 ? std::atoi(argv[3]) : 10;
  if (n < 3 || updates < 1 || (family != "random" && family != "copy" && family != "regular")) {
    std::fprintf(stderr, "usage: %s <random|copy|regular> <n >= 3> [updates >= 1]\n", argv[0]);
    return 2;
  }
  const testing::Problem p = fixed_problem(family, static_cast<std::size_t>(n));
  auto engine = TrelFk::create(p.hold_height, p.sheet).value();
  Expected<void> result = engine.update_stable_solutions(p.formation);
  CALLGRIND_TOGGLE_COLLECT;
  for (int i = 0; i < updates; ++i) {
    result = engine.update_stable_solutions(p.formation);
  }
  CALLGRIND_TOGGLE_COLLECT;
  const char* outcome = "ok";
  if (!result) {
    switch (result.error().kind()) {
      case TrelErrorKind::NoSolution:
        outcome = "no-solution";
        break;
      case TrelErrorKind::NoStableSolution:
        outcome = "no-stable-solution";
        break;
      case TrelErrorKind::InfeasibleFormation:
        outcome = "infeasible-formation";
        break;
      case TrelErrorKind::DimensionMismatch:
        outcome = "dimension-mismatch";
        break;
    }
  }
  std::printf("%s n=%ld %s branches=%zu\n", family.c_str(), n, outcome,
              engine.solutions().all_count());
  return 0;
}
