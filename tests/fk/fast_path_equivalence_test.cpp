// The fast solve path must give the reference path's branch list: the same outcome, the same
// taut sets in the same order with the same stability marks, and po, vo and multipliers equal
// to float rounding. Where a value is not bitwise equal, both paths must lie within float
// rounding of a double-precision solve of the same stationarity system (the contract as
// common/paths_agree.hpp checks it), on families chosen to reach every decision of the walk.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <random>
#include <string>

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

// Sizes 3 to 12, the small ones more often (the reference path is slow).
std::size_t size_for(int i) {
  static constexpr std::size_t kSizes[] = {3, 4, 5, 6, 7, 8, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  return kSizes[static_cast<std::size_t>(i) % std::size(kSizes)];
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
  std::mt19937 rng(41);
  Tally tally;
  for (int i = 0; i < 800 && !HasFatalFailure(); ++i) {
    compare_paths(testing::random_problem(rng, size_for(i)), tally);
  }
  report(tally);
  EXPECT_GT(tally.stats.accepted, 0U);
}

// A formation squeezed onto a line (robots almost collinear): many sets are nearly degenerate.
TEST(FastPathEquivalence, NearlyCollinearRobots) {
  std::mt19937 rng(42);
  std::uniform_real_distribution<float> unit(0.0F, 1.0F);
  Tally tally;
  for (int i = 0; i < 300 && !HasFatalFailure(); ++i) {
    Problem p = testing::random_problem(rng, size_for(i));
    const float flat = std::pow(10.0F, -1.0F - 4.0F * unit(rng));
    for (Point2& q : p.formation) {
      q.y *= flat;
    }
    compare_paths(p, tally);
  }
  report(tally);
}

// Regular polygons drawn in about their centre, each point moved by a little noise: nearly
// symmetric, so many sets are close to the rank and depth thresholds.
TEST(FastPathEquivalence, PerturbedRegularPolygons) {
  std::mt19937 rng(43);
  std::uniform_real_distribution<float> unit(-1.0F, 1.0F);
  Tally tally;
  for (int i = 0; i < 400 && !HasFatalFailure(); ++i) {
    const std::size_t n = size_for(i);
    const float noise = std::pow(10.0F, -5.0F + 3.0F * (unit(rng) + 1.0F) * 0.5F);
    const auto polygon = testing::regular_polygon(n, 1.0F);
    Problem p;
    p.hold_height = 1.5F;
    for (const Point2 v : polygon) {
      p.sheet.push_back({v.x + noise * unit(rng), v.y + noise * unit(rng)});
      p.formation.push_back({0.85F * v.x + noise * unit(rng), 0.85F * v.y + noise * unit(rng)});
    }
    compare_paths(p, tally);
  }
  report(tally);
  EXPECT_GT(tally.stats.finished_by_reference, 0U);
}

// Copies of the sheet drawn in and turned, exactly or with a trace of noise: every set of four
// or five cables has taut equations of rank two up to rounding.
TEST(FastPathEquivalence, DrawnInCopiesOfTheSheet) {
  std::mt19937 rng(44);
  std::uniform_real_distribution<float> unit(-1.0F, 1.0F);
  Tally tally;
  for (int i = 0; i < 240 && !HasFatalFailure(); ++i) {
    Problem p = testing::random_problem(rng, size_for(i));
    const float noise = i % 2 == 0 ? 0.0F : 1e-5F;
    const float c = std::cos(0.3F);
    const float s = std::sin(0.3F);
    for (std::size_t j = 0; j < p.sheet.size(); ++j) {
      const Point2 v = p.sheet[j];
      p.formation[j] = {0.8F * (c * v.x - s * v.y) + 3.0F + noise * unit(rng),
                        0.8F * (s * v.x + c * v.y) - 1.0F + noise * unit(rng)};
    }
    compare_paths(p, tally);
  }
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
  std::mt19937 rng(46);
  std::uniform_real_distribution<float> unit(-1.0F, 1.0F);
  Tally tally;
  for (const std::size_t n : {12, 14, 16}) {
    for (int i = 0; i < 3 && !HasFatalFailure(); ++i) {
      Problem p;
      p.hold_height = 5.0F;
      p.sheet = testing::regular_polygon(n, 10.0F);
      const float edge = 2.0F * 10.0F * std::sin(std::numbers::pi_v<float> / static_cast<float>(n));
      p.formation.clear();
      for (const Point2 v : p.sheet) {
        p.formation.push_back({0.8F * v.x + 3.0F + 1e-3F * edge * unit(rng),
                               0.8F * v.y - 2.0F + 1e-3F * edge * unit(rng)});
      }
      compare_paths(p, tally);
    }
  }
  report(tally);
  EXPECT_EQ(tally.problems, 9U);
  EXPECT_GT(tally.stats.rejected_at_dependent_point, 0U);
}

// Near copies of an irregular elliptic sheet, the way a large team holds it: robot i at
// 0.8 s_i + c + u_i, |u_i| up to 1 % of the shortest edge. Neighbouring cables give nearly
// parallel rows, so a reported point may lie far off its prefix's plane; how far that moves
// each other cable's residual decides which faces are empty.
TEST(FastPathEquivalence, NearCopiesOfAnEllipticSheet) {
  std::mt19937 rng(47);
  Tally tally;
  for (const std::size_t n : {20, 24, 28}) {
    for (int i = 0; i < 2 && !HasFatalFailure(); ++i) {
      Problem p;
      p.hold_height = 1.0F;
      p.sheet = testing::elliptic_sheet(rng, n);
      p.formation = testing::near_copy(rng, p.sheet);
      compare_paths(p, tally);
    }
  }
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
  for (const std::size_t n : {8, 12, 16, 20, 24}) {
    for (const float a : {0.5F, 0.8F}) {
      Problem p;
      p.hold_height = 1.2F;
      p.sheet = testing::regular_polygon(n, 2.0F);
      const float c = std::cos(0.7F);
      const float s = std::sin(0.7F);
      for (const Point2 v : p.sheet) {
        p.formation.push_back({a * (c * v.x - s * v.y) + 4.0F, a * (s * v.x + c * v.y) - 1.0F});
      }
      compare_paths(p, tally);
    }
  }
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
  for (const std::size_t n : {9, 16, 20}) {
    std::mt19937 rng(2);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const double cx = 500 + 500 * u(rng);
    const double cy = 500 + 500 * u(rng);
    const double r = 300 + 250 * u(rng);
    const double fx = 300 + 250 * u(rng);
    const double fy = 300 + 250 * u(rng);
    const double turn = u(rng);
    Problem p;
    p.hold_height = 1.0F;
    for (std::size_t i = 0; i < n; ++i) {
      const double step = 2 * std::numbers::pi / static_cast<double>(n);
      const double t = step * (static_cast<double>(i) + 0.5 * u(rng));
      p.sheet.push_back(
          {static_cast<float>(cx + r * std::cos(t)), static_cast<float>(cy + r * std::sin(t))});
      p.formation.push_back({static_cast<float>(fx + 0.99 * r * std::cos(t + turn)),
                             static_cast<float>(fy + 0.99 * r * std::sin(t + turn))});
    }
    compare_paths(p, tally);
  }
  report(tally);
  EXPECT_EQ(tally.problems, 3U);
  EXPECT_GT(tally.stats.prefixes_walked_after_all, 0U);
}

// Larger teams, where most sets are skipped with their prefix: the skipping must not change a
// bit of the answer.
TEST(FastPathEquivalence, LargerRandomTeams) {
  std::mt19937 rng(45);
  Tally tally;
  for (const std::size_t n : {14, 16, 18, 20}) {
    for (int i = 0; i < 2 && !HasFatalFailure(); ++i) {
      compare_paths(testing::random_problem(rng, n), tally);
    }
  }
  report(tally);
  EXPECT_EQ(tally.problems, 8U);
  EXPECT_GT(tally.stats.pruned, tally.stats.sets);
}

// Exact regular polygons and degenerate inputs, where degeneracy is the point.
TEST(FastPathEquivalence, DegenerateInputs) {
  Tally tally;
  for (std::size_t n = 3; n <= 9; ++n) {
    Problem p;
    p.hold_height = 2.0F;
    p.sheet = testing::regular_polygon(n, 1.0F);
    p.formation = testing::regular_polygon(n, 0.8F);
    compare_paths(p, tally);
    p.formation = p.sheet;  // held without any slack
    compare_paths(p, tally);
    p.formation.assign(n, Point2{0.25F, -0.5F});  // every robot at one point
    compare_paths(p, tally);
    p.formation = testing::regular_polygon(n, 0.8F);
    p.formation[1].x = std::numeric_limits<float>::quiet_NaN();
    compare_paths(p, tally);
  }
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
