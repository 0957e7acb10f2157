// Differential fuzz harness of the engine: formations built from the families where rounding
// decides (drawn-in copies of the sheet, even, squeezed and sheared, regular polygons, copies
// with noise), optionally nudged robot by robot, solved on the fast and the reference path.
// Both must keep the paths' contract (common/paths_agree.hpp: the same outcome, taut sets,
// order and stable marks, values within rounding of a double-precision solve and of each
// other), and every branch must be an equilibrium of the model. The two top bits of the
// seed move sheet and formation away from the origin (by 0, 1, 100 or 1,000 extents); wherever
// the double-precision model of the update finds no decision within rounding, the engine must
// give its outcome, taut sets and stable marks.
//
// Input: family (1 byte), robot count - 3 (1 byte, 3 to 10 robots), a 32-bit seed of the
// family's generator, then any number of nudges: robot (1 byte), dx and dy (coordinates of
// FuzzInput, scaled down to at most a few thousandths of the sheet).

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "common/double_update.hpp"
#include "common/formation_families.hpp"
#include "common/paths_agree.hpp"
#include "fk/trel_fk.hpp"
#include "fuzz_input.hpp"

namespace {

[[noreturn]] void fail(const char* what, std::size_t branch = 0) {
  std::fprintf(stderr, "engine fuzz: %s (branch %zu)\n", what, branch);
  std::abort();
}

void check(bool condition, const char* what, std::size_t branch = 0) {
  if (!condition) {
    fail(what, branch);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  trelkit_fuzz::FuzzInput in({data, size});
  const auto family = trelkit::testing::kFamilies[in.below(trelkit::testing::kFamilies.size())];
  const std::size_t n = 3 + in.below(8);
  const auto seed = in.raw<std::uint32_t>();
  std::mt19937 rng(seed);
  trelkit::testing::FamilyProblem p = trelkit::testing::family_problem(rng, family, n);
  const double extent = trelkit::testing::problem_extent(p.sheet, p.formation);
  while (!in.exhausted()) {
    const std::size_t robot = in.below(n);
    const float dx = in.coordinate();
    const float dy = in.coordinate();
    // Nudges of at most 1/512 * 512 / 2^19 of the extent: from rounding level to the noise
    // of a real team. Values that are not finite stay what they are.
    const auto nudge = [&](float d) {
      return std::isfinite(d) ? static_cast<float>(d * extent * 0x1p-19) : d;
    };
    p.formation[robot].x += nudge(dx);
    p.formation[robot].y += nudge(dy);
  }

  constexpr double kOffsets[] = {0.0, 1.0, 100.0, 1000.0};
  const double offset = kOffsets[seed >> 30U] * extent;
  if (offset > 0.0 && std::isfinite(offset)) {
    const double angle = static_cast<double>(seed & 0xffU) * 0.0245;
    const double dx = offset * std::cos(angle);
    const double dy = offset * std::sin(angle);
    for (auto* points : {&p.sheet, &p.formation}) {
      for (trelkit::Point2& q : *points) {
        q = {static_cast<float>(q.x + dx), static_cast<float>(q.y + dy)};
      }
    }
  }

  const trelkit::testing::PathComparison compared =
      trelkit::testing::compare_solve_paths(p.hold_height, p.sheet, p.formation);
  if (!compared.fault.empty()) {
    std::fprintf(stderr, "engine fuzz: %s\n", compared.fault.c_str());
    fail("the solve paths disagree");
  }
  const auto& a = compared.fast->solutions().entries();
  const bool finite = std::isfinite(extent);
  if (finite && extent > 0.0) {
    using trelkit::testing::DoubleOutcome;
    const auto model =
        trelkit::testing::solve_update_in_double(p.sheet, p.formation, p.hold_height);
    if (!model.borderline) {
      const DoubleOutcome outcome = !compared.error ? DoubleOutcome::Solved
                                    : *compared.error == trelkit::TrelErrorKind::NoSolution
                                        ? DoubleOutcome::NoSolution
                                    : *compared.error == trelkit::TrelErrorKind::NoStableSolution
                                        ? DoubleOutcome::NoStableSolution
                                        : DoubleOutcome::Infeasible;
      check(outcome == model.outcome, "outcome differs from the double-precision model");
      check(a.size() == model.branches.size(),
            "branch count differs from the double-precision model");
      for (std::size_t i = 0; i < a.size(); ++i) {
        check(a[i].taut_cables == model.branches[i].taut && a[i].stable == model.branches[i].stable,
              "taut set or stable mark differs from the double-precision model", i);
      }
    }
  }
  for (std::size_t i = 0; i < a.size() && finite; ++i) {
    const std::string fault =
        trelkit::testing::equilibrium_fault(a[i], p.sheet, p.formation, p.hold_height);
    if (!fault.empty()) {
      std::fprintf(stderr, "engine fuzz: %s\n", fault.c_str());
      fail("a branch is not an equilibrium", i);
    }
  }
  return 0;
}
