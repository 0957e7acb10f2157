// Runs trelkit::Planner::place on calls read from standard input and writes every result, so
// that the Python suite can hold the package's planner to the C++ header's, bit for bit.
// Numbers in and out are C hexadecimal floats (%a), which Python's float.hex and float.fromhex
// speak.
//   in:  hold min_spacing max_stretch n sheet (2n numbers) calls (count, then per call:
//        offset x y, depth, centroid x y, heading, unambiguous (0/1), has start (0/1) and,
//        when 1, the start formation (2n numbers))
//   out: per call a first line "placed", or "refused " and the reason in words; then the
//        placement (or the nearest one when refused) on one line, "none" when there is none:
//        the formation (2n numbers), po (3), the number of taut cables and the cables, offset
//        x y, depth, miss, iterations, the number of other branches and per branch po (3),
//        its cable count and cables, its distance; last the default choice (-1: the planned
//        branch)
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <trelkit/planner.hpp>
#include <vector>

#include "planning/replay_input.hpp"

namespace {

using trelkit::replay::number;
using trelkit::replay::points;

std::size_t count() { return static_cast<std::size_t>(number()); }

void write_branch(const trelkit::Solution& branch) {
  std::printf(" %a %a %a %zu", double{branch.po[0]}, double{branch.po[1]}, double{branch.po[2]},
              branch.taut_cables.size());
  for (const std::size_t c : branch.taut_cables) {
    std::printf(" %zu", c);
  }
}

void write_placement(const std::optional<trelkit::Placement>& placement) {
  if (!placement) {
    std::printf("none\n");
    return;
  }
  const trelkit::Placement& p = *placement;
  for (const trelkit::Point2& r : p.formation) {
    std::printf("%a %a ", double{r[0]}, double{r[1]});
  }
  write_branch(p.branch);
  std::printf(" %a %a %a %a %zu %zu", p.offset[0], p.offset[1], p.depth, p.miss, p.iterations,
              p.others.size());
  for (const trelkit::OtherBranch& other : p.others) {
    write_branch(other.branch);
    std::printf(" %a", other.distance);
  }
  std::printf(" %lld\n", p.default_choice ? static_cast<long long>(*p.default_choice) : -1LL);
}

}  // namespace

int main() {
  try {
    const auto hold = static_cast<float>(number());
    trelkit::PairLimits limits;
    limits.min_spacing = number();
    limits.max_stretch = number();
    const std::size_t n = count();
    const std::vector<trelkit::Point2> sheet = points(n);
    trelkit::Planner planner(hold, sheet, limits);
    const std::size_t calls = count();
    for (std::size_t k = 0; k < calls; ++k) {
      const trelkit::Vector2 offset{number(), number()};
      const double depth = number();
      const trelkit::Vector2 centroid{number(), number()};
      const double heading = number();
      trelkit::PlaceOptions options;
      options.select_default = number() != 0.0;
      std::vector<trelkit::Point2> start;
      if (number() != 0.0) {
        start = points(n);
        options.start = start;
      }
      try {
        const trelkit::Placement p = planner.place(offset, depth, centroid, heading, options);
        std::printf("placed\n");
        write_placement(p);
      } catch (const trelkit::UnreachableTarget& refused) {
        std::printf("refused %s\n", trelkit::describe(refused.reason()));
        write_placement(refused.nearest());
      }
    }
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "planner_replay: %s\n", error.what());
    return 1;
  }
}
