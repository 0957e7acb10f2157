// Physics and invariants that every reported branch must satisfy, over a few hundred seeded
// random feasible formations of 3 to 10 robots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "common/double_update.hpp"
#include "common/random_formations.hpp"
#include "fk/trel_fk.hpp"

namespace trelkit {
namespace {

struct Solved {
  testing::Problem problem;
  FkSolutions solutions;
};

std::vector<Solved> solve_random_problems() {
  std::mt19937 rng(2024);
  std::vector<Solved> out;
  for (int i = 0; i < 320; ++i) {
    const std::size_t n = 3 + static_cast<std::size_t>(i) % 8;
    testing::Problem p = testing::random_problem(rng, n);
    auto fk = TrelFk::create(p.hold_height, p.sheet).value();
    (void)fk.update_stable_solutions(p.formation);
    out.push_back({std::move(p), fk.solutions()});
  }
  return out;
}

const std::vector<Solved>& solved() {
  static const std::vector<Solved> problems = solve_random_problems();
  return problems;
}

double extent_of(const std::vector<Point2>& points) {
  double e = 0.0;
  for (const Point2 a : points) {
    for (const Point2 b : points) {
      e = std::max(e, std::hypot(double{a.x} - b.x, double{a.y} - b.y));
    }
  }
  return e;
}

TEST(BranchInvariants, MostFormationsHaveAStableBranch) {
  std::size_t with_stable = 0;
  for (const Solved& s : solved()) {
    with_stable += s.solutions.stable_count() > 0 ? 1 : 0;
  }
  EXPECT_GT(with_stable, solved().size() * 3 / 4);
}

// Taut cables are exactly as long as the object's distance from their holding point, slack
// ones are longer; the multipliers sum to 1 and balance the horizontal and in-sheet pulls.
TEST(BranchInvariants, TautCablesEquallyStretchedAndForcesBalance) {
  std::size_t branches = 0;
  for (const Solved& s : solved()) {
    const auto& p = s.problem;
    const double extent = extent_of(p.sheet);
    for (const FkSolution& b : s.solutions) {
      ++branches;
      ASSERT_GE(b.taut_cables.size(), 3U);
      ASSERT_LE(b.taut_cables.size(), 5U);
      ASSERT_EQ(b.lambda_values.size(), b.taut_cables.size());
      ASSERT_TRUE(std::is_sorted(b.taut_cables.begin(), b.taut_cables.end()));
      EXPECT_LE(b.po.z, p.hold_height) << "the object hangs below the holding height";

      double sum = 0.0;
      double balance[4] = {};
      double largest = 0.0;
      for (std::size_t m = 0; m < p.sheet.size(); ++m) {
        const double reach = std::sqrt(std::pow(double{p.formation[m].x} - b.po.x, 2) +
                                       std::pow(double{p.formation[m].y} - b.po.y, 2) +
                                       std::pow(double{p.hold_height} - b.po.z, 2));
        const double length =
            std::hypot(double{b.vo.x} - p.sheet[m].x, double{b.vo.y} - p.sheet[m].y);
        const auto at = std::find(b.taut_cables.begin(), b.taut_cables.end(), m);
        if (at == b.taut_cables.end()) {
          EXPECT_LT(reach, length + 1e-6 * extent) << "slack cable " << m;
          continue;
        }
        EXPECT_NEAR(reach, length, 1e-5 * extent) << "taut cable " << m;
        const double lambda = b.lambda_values[static_cast<std::size_t>(at - b.taut_cables.begin())];
        sum += lambda;
        largest = std::max(largest, std::abs(lambda));
        balance[0] += lambda * (double{b.po.x} - p.formation[m].x);
        balance[1] += lambda * (double{b.po.y} - p.formation[m].y);
        balance[2] += lambda * (double{b.vo.x} - p.sheet[m].x);
        balance[3] += lambda * (double{b.vo.y} - p.sheet[m].y);
      }
      EXPECT_NEAR(sum, 1.0, 1e-6 * std::max(1.0, largest));
      for (const double f : balance) {
        EXPECT_NEAR(f, 0.0, 2e-5 * extent * std::max(1.0, largest));
      }

      // The object rests over the polygon of its taut robots.
      std::vector<Point2> support;
      for (const std::size_t c : b.taut_cables) {
        support.push_back(p.formation[c]);
      }
      double winding = 0.0;
      for (std::size_t i = 0; i < support.size(); ++i) {
        const Point2 u = support[i];
        const Point2 v = support[(i + 1) % support.size()];
        winding += std::atan2(
            double{u.x - b.po.x} * (v.y - b.po.y) - double{u.y - b.po.y} * (v.x - b.po.x),
            double{u.x - b.po.x} * (v.x - b.po.x) + double{u.y - b.po.y} * (v.y - b.po.y));
      }
      EXPECT_GT(std::abs(winding), 1.0) << "object outside its support polygon";
    }
  }
  EXPECT_GT(branches, solved().size());
}

// Branches come in enumeration order: by set size, then lexicographic.
TEST(BranchInvariants, CacheKeepsEnumerationOrder) {
  for (const Solved& s : solved()) {
    const auto& entries = s.solutions.entries();
    for (std::size_t i = 1; i < entries.size(); ++i) {
      const auto& a = entries[i - 1].taut_cables;
      const auto& b = entries[i].taut_cables;
      EXPECT_TRUE(a.size() < b.size() ||
                  (a.size() == b.size() &&
                   std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end())));
    }
  }
}

// Moving the whole team moves every object position with it and changes nothing else; scaling
// every length scales positions and leaves the multipliers alone.
TEST(BranchInvariants, TranslationAndScaleInvariance) {
  const Point2 shift{-37.25F, 12.5F};
  const float factor = 3.7F;
  std::size_t compared = 0;
  std::size_t borderline = 0;
  for (const Solved& s : solved()) {
    const auto& p = s.problem;
    std::vector<Point2> moved;
    std::vector<Point2> big_formation;
    std::vector<Point2> big_sheet;
    for (std::size_t i = 0; i < p.sheet.size(); ++i) {
      moved.push_back({p.formation[i].x + shift.x, p.formation[i].y + shift.y});
      big_formation.push_back({p.formation[i].x * factor, p.formation[i].y * factor});
      big_sheet.push_back({p.sheet[i].x * factor, p.sheet[i].y * factor});
    }
    auto translated = TrelFk::create(p.hold_height, p.sheet).value();
    (void)translated.update_stable_solutions(moved);
    auto scaled = TrelFk::create(p.hold_height * factor, big_sheet).value();
    (void)scaled.update_stable_solutions(big_formation);

    // Both transforms perturb the normalised input by rounding alone, ~1e-7 of the extent; some
    // branches are ill-conditioned enough to amplify that a thousandfold, so the tolerances
    // are loose, yet far tighter than any missed shift or scale would produce.
    const double extent = extent_of(p.sheet);
    const double tol = 1e-3 * extent;
    // A decision within rounding of its threshold may go either way: the double-precision
    // model of the update names such problems, and only those are left out.
    if (testing::solve_update_in_double(p.sheet, p.formation, p.hold_height).borderline ||
        testing::solve_update_in_double(p.sheet, moved, p.hold_height).borderline ||
        testing::solve_update_in_double(big_sheet, big_formation, p.hold_height * factor)
            .borderline) {
      ++borderline;
      continue;
    }
    ++compared;
    ASSERT_EQ(translated.solutions().all_count(), s.solutions.all_count());
    ASSERT_EQ(scaled.solutions().all_count(), s.solutions.all_count());
    for (std::size_t i = 0; i < s.solutions.all_count(); ++i) {
      const FkSolution& a = s.solutions[i];
      const FkSolution& t = translated.solutions()[i];
      const FkSolution& c = scaled.solutions()[i];
      EXPECT_EQ(a.taut_cables, t.taut_cables);
      EXPECT_EQ(a.taut_cables, c.taut_cables);
      EXPECT_EQ(a.stable, t.stable);
      EXPECT_NEAR(t.po.x, a.po.x + shift.x, tol);
      EXPECT_NEAR(t.po.y, a.po.y + shift.y, tol);
      EXPECT_NEAR(t.po.z, a.po.z, tol);
      EXPECT_NEAR(t.vo.x, a.vo.x, tol);
      EXPECT_NEAR(t.vo.y, a.vo.y, tol);
      EXPECT_NEAR(c.po.x, a.po.x * factor, tol * factor);
      EXPECT_NEAR(c.po.z, a.po.z * factor, tol * factor);
      EXPECT_NEAR(c.vo.y, a.vo.y * factor, tol * factor);
      for (std::size_t m = 0; m < a.lambda_values.size(); ++m) {
        const double lambda_tol = 0.05 * std::max(1.0, double{std::abs(a.lambda_values[m])});
        EXPECT_NEAR(t.lambda_values[m], a.lambda_values[m], lambda_tol);
        EXPECT_NEAR(c.lambda_values[m], a.lambda_values[m], lambda_tol);
      }
    }
  }
  // Borderline problems are rare (the counts are those of these seeds).
  EXPECT_EQ(compared + borderline, solved().size());
  EXPECT_EQ(compared, 289U);
  EXPECT_EQ(borderline, 31U);
}

}  // namespace
}  // namespace trelkit
