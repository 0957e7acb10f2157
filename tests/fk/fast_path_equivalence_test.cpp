// The fast solve path must give the reference path's branch list: the same outcome, the same
// taut sets in the same order with the same stability marks, and po, vo and multipliers equal
// to float rounding. Where a value is not bitwise equal, both paths must lie within float
// rounding of a double-precision solve of the same stationarity system (the contract as
// common/paths_agree.hpp checks it), on families chosen to reach every decision of the walk.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "common/equivalence_families.hpp"
#include "common/formation_families.hpp"
#include "common/normalized_tables.hpp"
#include "common/paths_agree.hpp"
#include "common/random_formations.hpp"
#include "fk/fast_enumeration.hpp"
#include "fk/formation_tables.hpp"
#include "fk/solve_candidate.hpp"
#include "fk/trel_fk.hpp"

namespace trelkit {
namespace {

using testing::Problem;

struct Tally {
  std::size_t problems = 0;
  std::size_t branches = 0;
  std::size_t rounded = 0;  // branches equal to rounding only, not bitwise
  FastSolveStats stats;
};

void compare_paths(const Problem& p, Tally& tally) {
  SCOPED_TRACE("n = " + std::to_string(p.sheet.size()));
  ASSERT_EQ(TrelFk::create(p.hold_height, p.sheet).value().solve_path(), SolvePath::Fast)
      << "the fast path is the default";
  const testing::PathComparison compared =
      testing::compare_solve_paths(p.hold_height, p.sheet, p.formation);
  ++tally.problems;
  tally.branches += compared.branches;
  tally.rounded += compared.rounded;
  ASSERT_EQ(compared.fault, "");
  ASSERT_TRUE(compared.normalized.has_value());
  const testing::NormalizedProblem& normalized = *compared.normalized;
  // The counts of the fast enumeration add up.
  FastSolveStats stats;
  std::vector<CandidateBranch> candidates;
  FastEnumerator(p.sheet.size())
      .solve_all(normalized.tables, normalized.height, candidates, &stats);
  EXPECT_EQ(stats.sets, stats.rejected + stats.accepted + stats.finished_by_reference +
                            stats.solved_by_reference);
  // Every candidate set is tried, skipped with its prefix or left to a settled tied point, once.
  std::size_t all_sets = 0;
  const std::size_t n = p.sheet.size();
  for (std::size_t k = 3; k <= 5 && k <= n; ++k) {
    std::size_t c = 1;
    for (std::size_t i = 0; i < k; ++i) {
      c = c * (n - i) / (i + 1);
    }
    all_sets += c;
  }
  EXPECT_EQ(stats.sets + stats.pruned + stats.joined_tied_point, all_sets);
  tally.stats.sets += stats.sets;
  tally.stats.rejected += stats.rejected;
  tally.stats.rejected_at_dependent_point += stats.rejected_at_dependent_point;
  tally.stats.accepted += stats.accepted;
  tally.stats.finished_by_reference += stats.finished_by_reference;
  tally.stats.solved_by_reference += stats.solved_by_reference;
  tally.stats.pruned += stats.pruned;
  tally.stats.joined_tied_point += stats.joined_tied_point;
  tally.stats.prefixes_walked_after_all += stats.prefixes_walked_after_all;
}

// Every problem of `problems` until a fatal failure.
void compare_all(const std::vector<Problem>& problems, Tally& tally) {
  for (const Problem& p : problems) {
    if (::testing::Test::HasFatalFailure()) {
      return;
    }
    compare_paths(p, tally);
  }
}

void report(const Tally& t) {
  std::printf(
      "  %zu problems, %zu branches (%zu equal to rounding only); sets %zu: rejected %zu, "
      "accepted %zu, finished by reference %zu, solved by reference %zu; skipped %zu, left to a "
      "tied point %zu\n",
      t.problems, t.branches, t.rounded, t.stats.sets, t.stats.rejected, t.stats.accepted,
      t.stats.finished_by_reference, t.stats.solved_by_reference, t.stats.pruned,
      t.stats.joined_tied_point);
}

TEST(FastPathEquivalence, RandomDrawnInFormations) {
  Tally tally;
  compare_all(testing::random_drawn_in_problems(), tally);
  report(tally);
  EXPECT_GT(tally.stats.accepted, 0U);
}

// A formation squeezed onto a line (robots almost collinear): many sets are nearly degenerate.
TEST(FastPathEquivalence, NearlyCollinearRobots) {
  Tally tally;
  compare_all(testing::nearly_collinear_problems(), tally);
  report(tally);
}

// Regular polygons drawn in about their centre, each point moved by a little noise: nearly
// symmetric, so many sets are close to the rank and depth thresholds.
TEST(FastPathEquivalence, PerturbedRegularPolygons) {
  Tally tally;
  compare_all(testing::perturbed_regular_problems(), tally);
  report(tally);
  EXPECT_GT(tally.stats.finished_by_reference, 0U);
}

// Copies of the sheet drawn in and turned, exactly or with a trace of noise: every set of four
// or five cables has taut equations of rank two up to rounding.
TEST(FastPathEquivalence, DrawnInCopiesOfTheSheet) {
  Tally tally;
  compare_all(testing::drawn_in_copy_problems(), tally);
  report(tally);
  // Their sets of dependent rows reach the reference code or are skipped with a prefix whose
  // face they cannot reach.
  EXPECT_GT(tally.stats.solved_by_reference + tally.stats.pruned, 0U);
}

// Near copies of a regular sheet: robot i at 0.8 s_i + c + u_i, |u_i| up to 1e-3 of an edge.
// Many four-cable sets have a third row that depends on the first two while their five-cable
// extensions have a fourth that does not; those that fail at their line's point are rejected
// without the reference.
TEST(FastPathEquivalence, NearCopiesOfARegularSheet) {
  Tally tally;
  compare_all(testing::near_copy_regular_problems(), tally);
  report(tally);
  EXPECT_EQ(tally.problems, 9U);
  EXPECT_GT(tally.stats.rejected_at_dependent_point, 0U);
}

// Near copies of an irregular elliptic sheet, the way a large team holds it: robot i at
// 0.8 s_i + c + u_i, |u_i| up to 1 % of the shortest edge. Neighbouring cables give nearly
// parallel rows, so a reported point may lie far off its prefix's plane; how far that moves
// each other cable's residual decides which faces are empty.
TEST(FastPathEquivalence, NearCopiesOfAnEllipticSheet) {
  Tally tally;
  compare_all(testing::near_copy_elliptic_problems(), tally);
  report(tally);
  EXPECT_EQ(tally.problems, 6U);
  EXPECT_GT(tally.branches, 0U);
}

// Near copies of nearly round elliptic sheets, large enough that their rows nearly depend on
// two: the walk rejects five-cable sets at the point of rows they depend on, sets whose line
// is too badly conditioned for its bounds by the window of that line or at their own point
// where their singular values clear the cut-off, and five-cable sets by a cable overstretched
// wherever their taut rows let the reference's point lie. The reference path is too slow at
// these sizes to compare whole, so each set rejected that way is solved the reference's way,
// which must reject it too.
TEST(FastPathEquivalence, SetsScreenedWithoutTheReferenceFailItToo) {
  std::mt19937 rng(6);
  std::array<std::size_t, 2> audited{};  // four- and five-cable sets
  for (const std::size_t n : {60, 80}) {
    SCOPED_TRACE("n = " + std::to_string(n));
    const std::vector<Point2> sheet = testing::elliptic_sheet(rng, n);
    const std::vector<Point2> formation = testing::near_copy(rng, sheet);
    auto engine = TrelFk::create(1.0F, sheet).value();
    ASSERT_TRUE(engine.update_stable_solutions(formation));
    const testing::NormalizedProblem normalized = testing::normalized_problem(engine, formation);
    FastEnumerator enumerator(n);
    std::vector<TautSet> rejected;
    enumerator.audit_screens(&rejected);
    std::vector<CandidateBranch> candidates;
    enumerator.solve_all(normalized.tables, normalized.height, candidates);
    for (const TautSet& set : rejected) {
      std::vector<CandidateBranch> reference;
      (void)solve_candidate(normalized.tables, normalized.height, set, reference);
      const auto v = set.view();
      EXPECT_TRUE(reference.empty())
          << "set " << ::testing::PrintToString(std::vector(v.begin(), v.end()));
      ++audited[set.size - 4];
    }
  }
  std::printf("  rejected without the reference: %zu four-cable, %zu five-cable sets\n", audited[0],
              audited[1]);
  EXPECT_GT(audited[0], 0U);
  EXPECT_GT(audited[1], 0U);
}

// Regular polygons held evenly drawn in, turned and moved: every cable ties at one point, and
// once the three-cable sets there have settled which branch stands for it, the sets that can
// only join them are left out. The answer must not change a bit.
TEST(FastPathEquivalence, ContractedRegularPolygonsLeaveTheTiedPointToItsGroup) {
  Tally tally;
  compare_all(testing::contracted_regular_problems(), tally);
  report(tally);
  EXPECT_EQ(tally.problems, 10U);
  EXPECT_GT(tally.stats.joined_tied_point, tally.stats.sets);
}

// Drawn-in copies of irregular polygons inscribed in a circle, held nearly flat: every cable
// ties under the centre, but the first three-cable sets there are poorly conditioned, and some
// whose extensions were left for the point before its first set was found lie off it. Those
// extensions are walked at the end and take their places in the enumeration order.
TEST(FastPathEquivalence, InscribedPolygonsHeldNearlyFlatWalkWhatMissesThePoint) {
  Tally tally;
  compare_all(testing::inscribed_flat_problems(), tally);
  report(tally);
  EXPECT_EQ(tally.problems, 3U);
  EXPECT_GT(tally.stats.prefixes_walked_after_all, 0U);
}

// Larger teams, where most sets are skipped with their prefix: the skipping must not change a
// bit of the answer.
TEST(FastPathEquivalence, LargerRandomTeams) {
  Tally tally;
  compare_all(testing::larger_random_problems(), tally);
  report(tally);
  EXPECT_EQ(tally.problems, 8U);
  EXPECT_GT(tally.stats.pruned, tally.stats.sets);
}

// Exact regular polygons and degenerate inputs, where degeneracy is the point.
TEST(FastPathEquivalence, DegenerateInputs) {
  Tally tally;
  compare_all(testing::degenerate_problems(), tally);
  report(tally);
}

// Coordinates that are not numbers, one to three of them, in the formation or the sheet, at
// any robot: of teams in general position, drawn-in copies and teams holding the sheet flat.
// No set holding such a cable can pass. Where the finite rows leave isolated equilibria (all
// but the flat sheet), the fast path reaches the reference's outcome while asking the
// reference about few of those sets.
TEST(FastPathEquivalence, CoordinatesThatAreNotNumbers) {
  Tally isolated;
  Tally flat;
  std::mt19937 rng(61);
  std::uniform_int_distribution<std::size_t> pick(0, 1U << 20U);
  for (int k = 0; k < 120; ++k) {
    const std::size_t n = 4 + static_cast<std::size_t>(k) % 11;
    const Problem p = testing::not_number_problem(rng, pick, static_cast<std::size_t>(k), n);
    const bool held_flat = k % 7 == 3;
    compare_paths(p, held_flat ? flat : isolated);
  }
  report(isolated);
  report(flat);
  EXPECT_EQ(isolated.problems + flat.problems, 120U);
  EXPECT_LT(isolated.stats.solved_by_reference * 5, isolated.stats.sets);
}

}  // namespace
}  // namespace trelkit
