// Where must the team stand? Plans a formation for the examples' pentagon sheet that puts the
// object 0.15 m ahead of the team's centroid and 0.1 m to its right, 0.45 m below the holding
// height, the team centred on (3, 2) and heading 0.4 rad; checks the plan with the engine and
// says whether the formation holds the object on other stable branches too.
#include <cmath>
#include <cstdio>
#include <exception>
#include <trelkit/planner.hpp>

#include "default_problem.hpp"

int main() {
  try {
    trelkit::Planner planner(examples::kHoldHeight, examples::kSheet, {.min_spacing = 0.1});
    trelkit::PlaceOptions options;
    options.select_default = true;  // a formation the default reference reads as planned
    const trelkit::Placement p = planner.place({0.15, -0.1}, 0.45, {3.0, 2.0}, 0.4, options);
    std::printf("object at (%.4f, %.4f, %.4f) on cables", p.branch.po[0], p.branch.po[1],
                p.branch.po[2]);
    for (const std::size_t cable : p.branch.taut_cables) {
      std::printf(" %zu", cable);
    }
    std::printf("; miss %.2g of the extent after %zu steps\n", p.miss, p.iterations);
    for (std::size_t i = 0; i < p.formation.size(); ++i) {
      std::printf("robot %zu at (%.4f, %.4f)\n", i, p.formation[i][0], p.formation[i][1]);
    }
    std::printf("%zu other stable branch(es); the default reference selects %s\n", p.others.size(),
                p.default_selects_reached() ? "the planned one" : "another");
    // The engine, given the formation, holds the object where the plan says.
    trelkit::Fk fk(examples::kHoldHeight, examples::kSheet);
    fk.update_stable_solutions(p.formation);
    for (const trelkit::Solution& s : fk.solutions()) {
      if (s.stable && s.taut_cables == p.branch.taut_cables && s.po == p.branch.po) {
        return 0;
      }
    }
    std::fputs("the engine does not confirm the plan\n", stderr);
    return 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
