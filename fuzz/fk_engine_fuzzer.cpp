// Differential fuzz harness of the engine: formations built from the families where rounding
// decides (drawn-in copies of the sheet, even, squeezed and sheared, regular polygons, copies
// with noise), optionally nudged robot by robot, solved on the fast and the reference path.
// Both must give the same outcome, taut sets, order and stable marks, values within rounding
// of each other, and every branch must be an equilibrium of the model.
//
// Input: family (1 byte), robot count - 3 (1 byte, 3 to 10 robots), a 32-bit seed of the
// family's generator, then any number of nudges: robot (1 byte), dx and dy (coordinates of
// FuzzInput, scaled down to at most a few thousandths of the sheet).

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "common/formation_families.hpp"
#include "fk/trel_fk.hpp"
#include "fuzz_input.hpp"

namespace {

using trelkit::FkSolution;
using trelkit::SolvePath;
using trelkit::TrelFk;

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
  std::mt19937 rng(in.raw<std::uint32_t>());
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

  auto fast = TrelFk::create(p.hold_height, p.sheet).value();
  auto ref = fast;
  ref.set_solve_path(SolvePath::Reference);
  const auto fast_result = fast.update_stable_solutions(p.formation);
  const auto ref_result = ref.update_stable_solutions(p.formation);
  check(fast_result.has_value() == ref_result.has_value(), "outcomes differ");
  if (!fast_result) {
    check(fast_result.error().kind() == ref_result.error().kind(), "error kinds differ");
  }
  const auto& a = fast.solutions().entries();
  const auto& b = ref.solutions().entries();
  check(a.size() == b.size(), "branch counts differ");
  const bool finite = std::isfinite(extent);
  for (std::size_t i = 0; i < a.size(); ++i) {
    check(a[i].taut_cables == b[i].taut_cables, "taut sets differ", i);
    check(a[i].stable == b[i].stable, "stable marks differ", i);
    if (!finite) {
      continue;
    }
    const double tol = 1e-5 * extent;
    check(std::abs(double{a[i].po.z} - b[i].po.z) <= tol &&
              std::abs(double{a[i].vo.x} - b[i].vo.x) <= tol &&
              std::abs(double{a[i].vo.y} - b[i].vo.y) <= tol,
          "values differ beyond rounding", i);
    const std::string fault =
        trelkit::testing::equilibrium_fault(a[i], p.sheet, p.formation, p.hold_height);
    if (!fault.empty()) {
      std::fprintf(stderr, "engine fuzz: %s\n", fault.c_str());
      fail("a branch is not an equilibrium", i);
    }
  }
  return 0;
}
