// Survey of the formation families where rounding-level decisions matter: per family and team
// size, how many updates fail, how many reported branches are not equilibria of the model, how
// often the stable branch nearest the team's centre (what the command line and the
// simulations select) is wrong, whether the two solve paths agree, and the time per update.
//
//   trelkit_family_survey [problems per row]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <vector>

#include "common/formation_families.hpp"
#include "fk/trel_fk.hpp"

namespace {

using namespace trelkit;
using namespace trelkit::testing;

struct Row {
  std::size_t problems = 0;
  std::size_t failed = 0;         // updates that ended in an error
  std::size_t wrong_outcome = 0;  // failed where a branch exists, or the reverse
  std::size_t branches = 0;
  std::size_t non_equilibrium = 0;  // reported branches that are not equilibria
  std::size_t wrong_selection = 0;  // selected branch not an equilibrium, or not the analytic one
  std::size_t path_mismatch = 0;    // fast and reference paths differ in outcome or taut sets
  double seconds = 0.0;
};

void survey(Family family, std::size_t n, std::size_t count, std::mt19937& rng) {
  Row row;
  for (std::size_t c = 0; c < count; ++c) {
    const FamilyProblem p = family_problem(rng, family, n);
    auto fast = TrelFk::create(p.hold_height, p.sheet).value();
    auto ref = fast;
    ref.set_solve_path(SolvePath::Reference);
    const auto start = std::chrono::steady_clock::now();
    const auto result = fast.update_stable_solutions(p.formation);
    row.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto ref_result = ref.update_stable_solutions(p.formation);
    ++row.problems;
    const auto& entries = fast.solutions().entries();
    const auto& ref_entries = ref.solutions().entries();
    bool same =
        result.has_value() == ref_result.has_value() && entries.size() == ref_entries.size();
    for (std::size_t i = 0; same && i < entries.size(); ++i) {
      same = entries[i].taut_cables == ref_entries[i].taut_cables &&
             entries[i].stable == ref_entries[i].stable;
    }
    row.path_mismatch += same ? 0 : 1;
    if (!result) {
      ++row.failed;
    }
    for (const FkSolution& b : entries) {
      ++row.branches;
      if (!equilibrium_fault(b, p.sheet, p.formation, p.hold_height).empty()) {
        ++row.non_equilibrium;
      }
    }
    // The team's centre at the holding height, as the command line selects.
    Point3 centre{0.0F, 0.0F, p.hold_height};
    for (const Point2 r : p.formation) {
      centre.x += r.x / static_cast<float>(n);
      centre.y += r.y / static_cast<float>(n);
    }
    const std::optional<std::size_t> chosen = fast.solutions().closest_stable_to(centre);
    const bool analytic = family == Family::EvenCopy || family == Family::RegularPolygon;
    const double extent = problem_extent(p.sheet, p.formation);
    if (family == Family::EvenCopy) {
      const auto expected = even_copy_branches(p.sheet);
      row.wrong_outcome += (expected.empty() == result.has_value()) ? 1 : 0;
    } else if (family == Family::RegularPolygon) {
      row.wrong_outcome += result.has_value() ? 0 : 1;
    }
    if (chosen) {
      const FkSolution& b = entries[*chosen];
      bool wrong = !equilibrium_fault(b, p.sheet, p.formation, p.hold_height).empty();
      if (analytic && !wrong) {
        // The selected branch must be one of the analytic ones: vo at a circumcentre of empty
        // circle, and for a regular polygon the centre.
        bool found = false;
        if (family == Family::RegularPolygon) {
          found = std::hypot(double{b.vo.x}, double{b.vo.y}) < 1e-4 * extent;
        } else {
          for (const auto& e : even_copy_branches(p.sheet)) {
            found = found ||
                    std::hypot(double{b.vo.x} - e.vo.x, double{b.vo.y} - e.vo.y) < 1e-4 * extent;
          }
        }
        wrong = !found;
      }
      row.wrong_selection += wrong ? 1 : 0;
    }
  }
  std::printf("%-16s %3zu %5zu %6zu %6zu %7zu %6zu %6zu %6zu %10.1f\n", family_name(family).c_str(),
              n, row.problems, row.failed, row.wrong_outcome, row.branches, row.non_equilibrium,
              row.wrong_selection, row.path_mismatch,
              1e6 * row.seconds / static_cast<double>(row.problems));
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 40;
  std::printf("%-16s %3s %5s %6s %6s %7s %6s %6s %6s %10s\n", "family", "n", "cases", "failed",
              "wrong", "branch", "noneq", "badsel", "paths", "us/update");
  for (const Family family : kFamilies) {
    for (const std::size_t n : {3, 4, 5, 6, 8, 10, 12, 16, 20}) {
      std::mt19937 rng(static_cast<std::mt19937::result_type>(7919 * n + 31));
      survey(family, n, count, rng);
    }
  }
  return 0;
}
