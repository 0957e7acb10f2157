// Teams that hold the sheet as a drawn-in copy (robot i at A s_i + t): every four- and
// five-cable set has dependent taut rows, and regular polygons tie every cable. Both solve
// paths must report only equilibria of the model, agree with each other, and find what exact
// arithmetic finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "common/formation_families.hpp"
#include "common/paths_agree.hpp"
#include "common/random_formations.hpp"
#include "fk/solve_candidate.hpp"
#include "fk/taut_rows.hpp"
#include "fk/trel_fk.hpp"

namespace trelkit {
namespace {

using testing::Family;
using testing::FamilyProblem;

// The exact branches of an even copy, each matched by a reported stable branch (and the
// reverse) at its circumcentre and depth, within `tol` of the extent. A vertex within rounding
// of a branch's circle may add itself to the taut set; the point stays.
void expect_analytic_branches(const FamilyProblem& p, const FkSolutions& solutions, double tol) {
  const double extent = testing::problem_extent(p.sheet, p.formation);
  const auto expected = testing::even_copy_branches(p.sheet);
  const double depth_factor = std::sqrt(1.0 - p.contraction * p.contraction);
  const auto matches = [&](const FkSolution& b, const testing::AnalyticBranch& e) {
    return std::hypot(double{b.vo.x} - e.vo.x, double{b.vo.y} - e.vo.y) < tol * extent &&
           std::abs((double{p.hold_height} - b.po.z) - depth_factor * e.radius) < tol * extent;
  };
  for (const auto& e : expected) {
    EXPECT_TRUE(std::any_of(solutions.begin(), solutions.end(),
                            [&](const FkSolution& b) { return b.stable && matches(b, e); }))
        << "missing the branch of " << e.taut[0] << ", " << e.taut[1] << ", " << e.taut[2];
  }
  for (const FkSolution& b : solutions) {
    EXPECT_TRUE(b.stable);
    EXPECT_TRUE(std::any_of(expected.begin(), expected.end(), [&](const auto& e) {
      return matches(b, e);
    })) << "a branch that exact arithmetic does not have";
  }
}

struct FamilyCase {
  Family family;
  std::size_t min_n;
  std::size_t max_n;
  int per_size;
};

TEST(DrawnInCopies, EveryFamilyGivesEquilibriaOnBothPaths) {
  const FamilyCase cases[] = {
      {Family::EvenCopy, 3, 20, 6},     {Family::SqueezedCopy, 3, 16, 6},
      {Family::ShearedCopy, 3, 16, 6},  {Family::RegularPolygon, 3, 12, 6},
      {Family::JitteredCopy, 3, 16, 6},
  };
  for (const FamilyCase& c : cases) {
    std::size_t checked = 0;
    std::size_t branches = 0;
    for (std::size_t n = c.min_n; n <= c.max_n; ++n) {
      std::mt19937 rng(static_cast<std::mt19937::result_type>(100 * n + 7));
      for (int i = 0; i < c.per_size; ++i) {
        const FamilyProblem p = testing::family_problem(rng, c.family, n);
        SCOPED_TRACE(testing::family_name(c.family) + ", n = " + std::to_string(n) + ", case " +
                     std::to_string(i));
        // The two paths agree on the outcome and the branch list.
        const testing::PathComparison compared =
            testing::compare_solve_paths(p.hold_height, p.sheet, p.formation);
        ++checked;
        ASSERT_EQ(compared.fault, "");
        const FkSolutions& a = compared.fast->solutions();

        // Every branch is an equilibrium of the model.
        for (const FkSolution& s : a) {
          ++branches;
          EXPECT_EQ(testing::equilibrium_fault(s, p.sheet, p.formation, p.hold_height), "");
        }

        // What exact arithmetic says: a drawn-in copy holds the object only on stable branches
        // (its multipliers are the barycentric coordinates of vo), so never NoStableSolution.
        if (compared.error) {
          EXPECT_EQ(*compared.error, TrelErrorKind::NoSolution);
        }
        switch (c.family) {
          case Family::EvenCopy:
            EXPECT_EQ(!compared.error, !testing::even_copy_branches(p.sheet).empty());
            if (p.contraction <= 0.95) {
              expect_analytic_branches(p, a, 2e-3);
            }
            break;
          case Family::RegularPolygon:
            EXPECT_FALSE(compared.error);
            EXPECT_EQ(a.all_count(), 1U);
            break;
          case Family::JitteredCopy:
            // Noise below rounding level leaves the copy's branches.
            if (p.jitter <= 1e-6) {
              EXPECT_EQ(!compared.error, !testing::even_copy_branches(p.sheet).empty());
            }
            break;
          case Family::SqueezedCopy:
          case Family::ShearedCopy:
            break;
        }
      }
    }
    EXPECT_EQ(checked, (c.max_n - c.min_n + 1) * static_cast<std::size_t>(c.per_size));
    EXPECT_GT(branches, checked / 2) << testing::family_name(c.family);
  }
}

// The dependent sets themselves, solved on their own.
class DependentSets : public ::testing::Test {
 protected:
  static FormationTables tables_for(const std::vector<Point2>& sheet, double contraction) {
    std::vector<Point2> robots;
    for (const Point2 s : sheet) {
      robots.push_back({static_cast<float>(500.0 + contraction * (s.x - 500.0)),
                        static_cast<float>(500.0 + contraction * (s.y - 500.0))});
    }
    return FormationTables::build(robots, sheet);
  }
  static TautSet all_of(std::size_t n) {
    TautSet set;
    for (std::size_t i = 0; i < n; ++i) {
      set.cables[set.size++] = i;
    }
    return set;
  }
};

// A contracted regular pentagon: the five-cable set stands, every cable carrying a fifth.
TEST_F(DependentSets, TiedCablesShareTheLoadEvenly) {
  for (const std::size_t n : {4U, 5U}) {
    const auto tables = tables_for(testing::regular_polygon(n, 500.0F, {500, 500}), 0.7);
    std::vector<CandidateBranch> out;
    const SolveOutcome outcome = solve_candidate(tables, 2000.0F, all_of(n), out);
    ASSERT_TRUE(outcome.accepted) << n;
    ASSERT_EQ(out.size(), 1U);
    EXPECT_NEAR(out[0].po.x, 500.0F, 1e-2F);
    EXPECT_NEAR(out[0].po.z, 2000.0F - 500.0F * std::sqrt(1.0F - 0.49F), 1e-2F);
    for (const float lambda : out[0].lambdas()) {
      EXPECT_NEAR(lambda, 1.0F / static_cast<float>(n), 1e-5F);
    }
  }
}

// A convex quadrilateral that is not cyclic, held as an even copy: its four taut rows have rank
// two and contradict each other, so the set fails at the point of its first two rows.
TEST_F(DependentSets, ContradictoryRowsFailAtThePlanePoint) {
  const std::vector<Point2> sheet = {{0, 0}, {1000, 100}, {900, 800}, {200, 1000}};
  const auto tables = tables_for(sheet, 0.7);
  std::vector<CandidateBranch> out;
  const SolveOutcome outcome = solve_candidate(tables, 2000.0F, all_of(4), out);
  EXPECT_FALSE(outcome.accepted);
  EXPECT_TRUE(outcome.taut_rows_fail);
  EXPECT_TRUE(out.empty());
}

// Sets that extend an analysed prefix by one cable reuse its analysis: on copies, where
// the last row mostly depends on the others, the outcome and the candidate must be those of the
// whole solve, bit for bit, whether the set stands (a regular polygon) or fails (an irregular
// sheet, its rows contradicting each other).
TEST_F(DependentSets, ExtendingAnAnalysedPrefixSolvesAsTheWholeSet) {
  const std::vector<Point2> irregular = {{0, 0},      {600, -150}, {1000, 250}, {950, 800},
                                         {400, 1000}, {-100, 700}, {-200, 300}};
  struct Case {
    std::vector<Point2> sheet;
    double contraction;
    float noise;  // robots moved off the copy by this, so that rows are independent
  };
  const Case cases[] = {{testing::regular_polygon(7, 500.0F, {500, 500}), 0.7, 0.0F},
                        {irregular, 0.7, 0.0F},
                        {irregular, 0.95, 0.0F},
                        {irregular, 0.7, 40.0F}};
  std::size_t dependent_last_rows = 0;
  std::size_t independent_last_rows = 0;
  std::size_t accepted = 0;
  std::size_t sets = 0;
  for (const Case& c : cases) {
    auto tables = tables_for(c.sheet, c.contraction);
    const std::size_t n = c.sheet.size();
    if (c.noise > 0.0F) {
      std::vector<Point2> robots;
      for (std::size_t i = 0; i < n; ++i) {
        const float turn = static_cast<float>(i) * 2.4F;
        robots.push_back({tables.robot_x[i] + c.noise * std::cos(turn),
                          tables.robot_y[i] + c.noise * std::sin(turn)});
      }
      tables = FormationTables::build(robots, c.sheet);
    }
    for (std::size_t k = 4; k <= 5; ++k) {
      // Every k-subset in lexicographic order.
      TautSet set = all_of(k);
      do {
        TautSet prefix = set;
        prefix.size = k - 1;
        const TautRowAnalysis analysis = analyse_taut_rows(tables, prefix);
        const TautRowAnalysis whole = analyse_taut_rows(tables, set);
        const bool dependent = whole.basis_index[k - 2] == TautRowAnalysis::kDependent;
        dependent_last_rows += static_cast<std::size_t>(dependent && analysis.isolated);
        independent_last_rows += static_cast<std::size_t>(!dependent);
        TautRowAnalysis extended;
        ASSERT_EQ(extend_with_dependent_row(tables, set, analysis, extended), dependent);
        if (dependent) {
          // The analysis taken over from the prefix is the set's own.
          EXPECT_EQ(extended.rank, whole.rank);
          EXPECT_EQ(extended.isolated, whole.isolated);
          EXPECT_EQ(std::memcmp(extended.x.data(), whole.x.data(), sizeof(whole.x)), 0);
          EXPECT_EQ(std::memcmp(extended.beta.data(), whole.beta.data(), sizeof(whole.beta)), 0);
        }
        std::vector<CandidateBranch> expected;
        std::vector<CandidateBranch> got;
        const SolveOutcome e = solve_candidate(tables, 2000.0F, set, expected);
        const SolveOutcome g = solve_candidate_extending(tables, 2000.0F, set, analysis, got);
        ASSERT_EQ(g.accepted, e.accepted);
        ASSERT_EQ(g.taut_rows_fail, e.taut_rows_fail);
        ASSERT_EQ(got.size(), expected.size());
        if (!got.empty()) {
          EXPECT_EQ(std::memcmp(&got[0].po, &expected[0].po, sizeof(Point3)), 0);
          EXPECT_EQ(std::memcmp(&got[0].vo, &expected[0].vo, sizeof(Point2)), 0);
          EXPECT_EQ(std::memcmp(got[0].lambda_values.data(), expected[0].lambda_values.data(),
                                sizeof(float) * k),
                    0);
        }
        accepted += static_cast<std::size_t>(e.accepted);
        ++sets;
      } while (next_taut_set(set, n));
    }
  }
  // 4 x (C(7,4) + C(7,5)) sets; on the copies the last rows depend on the others, and the
  // regular polygon's sets stand.
  EXPECT_EQ(sets, 4U * (35U + 21U));
  EXPECT_GT(dependent_last_rows, sets / 2);
  EXPECT_GT(independent_last_rows, 40U);
  EXPECT_GT(accepted, 20U);
}

// The sheet held flat: every cable reaches the object at depth zero along a whole plane of
// points. The literal rules decide, on both paths alike.
TEST(DrawnInCopiesFlat, SheetHeldFlatKeepsTheLiteralRules) {
  for (std::size_t n = 3; n <= 9; ++n) {
    FamilyProblem p;
    p.sheet = testing::regular_polygon(n, 1.0F);
    p.formation = p.sheet;
    p.hold_height = 2.0F;
    const testing::PathComparison compared =
        testing::compare_solve_paths(p.hold_height, p.sheet, p.formation);
    ASSERT_EQ(compared.fault, "") << n;
    for (const FkSolution& b : compared.fast->solutions()) {
      EXPECT_NEAR(b.po.z, p.hold_height, 1e-5F) << "the object lies on the flat sheet";
    }
  }
}

}  // namespace
}  // namespace trelkit
