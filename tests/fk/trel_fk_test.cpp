#include "fk/trel_fk.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

#include "common/formation_families.hpp"
#include "common/random_formations.hpp"

namespace trelkit {
namespace {

using testing::regular_polygon;

// The sheet turned by `angle`, contracted by `factor` about the origin and moved to `centre`.
std::vector<Point2> placed(const std::vector<Point2>& sheet, float factor, float angle,
                           Point2 centre) {
  // Scaling and turning are about the origin and come before the shift, so `centre` is the middle
  // of the result only for a sheet that is itself centred on the origin. With factor 0.5, angle 0
  // and centre (2, 3), the point (1, 0) lands on (2.5, 3).
  std::vector<Point2> out;
  for (const Point2 p : sheet) {
    const float x = p.x * factor;
    const float y = p.y * factor;
    out.push_back({centre.x + std::cos(angle) * x - std::sin(angle) * y,
                   centre.y + std::sin(angle) * x + std::cos(angle) * y});
  }
  return out;
}

// ASSERT_TRUE works only in functions returning void, hence the EXPECT_TRUE. The value is taken
// whatever the check says, so callers must pass a sheet that create accepts, with at least three
// vertices.
TrelFk engine(float hold_height, std::vector<Point2> sheet) {
  auto created = TrelFk::create(hold_height, std::move(sheet));
  EXPECT_TRUE(created.has_value());
  return std::move(created).value();
}

TEST(TrelFkCreate, NeedsThreeVertices) {
  for (std::size_t count = 0; count < 5; ++count) {
    // All vertices coincide, so the accepted counts 3 and 4 also show that creation tests the
    // number of vertices and not the shape they span.
    const auto created = TrelFk::create(1.0F, std::vector<Point2>(count, Point2{1, 2}));
    if (count >= 3) {
      ASSERT_TRUE(created.has_value());
      EXPECT_EQ(created.value().robot_count(), count);
      continue;
    }
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error().kind(), TrelErrorKind::DimensionMismatch);
    EXPECT_EQ(
        created.error().message(),
        "dimension mismatch for sheet vertex count: expected 3, got " + std::to_string(count));
  }
}

TEST(TrelFkCreate, StartsEmptyAndStoresAnyHeight) {
  const float heights[] = {-2.5F, 0.0F, std::numeric_limits<float>::infinity()};
  for (const float h : heights) {
    const TrelFk fk = engine(h, regular_polygon(3, 1));
    EXPECT_EQ(fk.hold_height(), h);
    EXPECT_FALSE(fk.current_formation().has_value());
    EXPECT_FALSE(fk.normalization().has_value());
    EXPECT_TRUE(fk.solutions().is_empty());
    EXPECT_EQ(fk.solutions().stable_count(), 0U);
  }
  // NaN compares unequal to itself, so this height can't join the loop above, which uses
  // EXPECT_EQ.
  EXPECT_TRUE(std::isnan(engine(std::nanf(""), regular_polygon(3, 1)).hold_height()));
}

TEST(TrelFkError, MessagesOfTheFourKinds) {
  EXPECT_EQ(TrelError::no_solution().message(), "no TREL solution found");
  EXPECT_EQ(TrelError::no_stable_solution().message(), "no stable TREL solution found");
  EXPECT_EQ(TrelError::infeasible_formation().message(),
            "robot formation is infeasible for the sheet shape");
  // The second count is the largest 64-bit unsigned value; it must be printed in full, neither
  // narrowed nor turned into -1.
  EXPECT_EQ(
      TrelError::dimension_mismatch("robot velocity count", 7, 18446744073709551615ULL).message(),
      "dimension mismatch for robot velocity count: expected 7, got 18446744073709551615");
}

// An equilateral sheet of circumradius R held contracted by a about its centre gives one stable
// branch: the object under the centre, at depth R * sqrt(1 - a^2), all cables pulling alike.
TEST(TrelFkUpdate, ContractedEquilateralTriangle) {
  const float radius = 1.5F;
  const float hold_height = 2.0F;
  // The two centres differ on purpose: `po` is expected in the robots' coordinates and `vo` in the
  // sheet's, so mixing up the frames fails the checks below.
  const Point2 sheet_centre{0.3F, -0.2F};
  const Point2 formation_centre{4.0F, 7.0F};
  for (const float a : {0.3F, 0.6F, 0.9F}) {
    const auto sheet = regular_polygon(3, radius, sheet_centre);
    const auto formation = placed(regular_polygon(3, radius), a, 0.7F, formation_centre);
    TrelFk fk = engine(hold_height, sheet);
    ASSERT_TRUE(fk.update_stable_solutions(formation).has_value()) << a;
    const FkSolutions& s = fk.solutions();
    ASSERT_EQ(s.all_count(), 1U) << a;
    const FkSolution& b = s[0];
    EXPECT_TRUE(b.stable);
    EXPECT_EQ(b.taut_cables, (std::vector<std::size_t>{0, 1, 2}));
    const float tol = 2e-5F * radius;
    EXPECT_NEAR(b.po.x, formation_centre.x, tol);
    EXPECT_NEAR(b.po.y, formation_centre.y, tol);
    // Each cable runs from a vertex to the sheet centre and has length R. Held at horizontal
    // distance a * R, it leaves R * sqrt(1 - a^2) for the depth: with a = 0.6 that is 1.5 * 0.8 =
    // 1.2, so the object is at height 2 - 1.2 = 0.8.
    EXPECT_NEAR(b.po.z, hold_height - radius * std::sqrt(1.0F - a * a), tol);
    EXPECT_NEAR(b.vo.x, sheet_centre.x, tol);
    EXPECT_NEAR(b.vo.y, sheet_centre.y, tol);
    for (const float lambda : b.lambda_values) {
      EXPECT_NEAR(lambda, 1.0F / 3.0F, 1e-4F);
    }
  }
}

// A regular polygon of radius 1 held contracted by `a`, turned by `angle` and moved to (2, 3):
// its one branch, which must be stable and rest under the centre; none when it is not one.
std::optional<FkSolution> rest_under_centre(std::size_t n, float a, float angle,
                                            float hold_height) {
  TrelFk fk = engine(hold_height, regular_polygon(n, 1.0F));
  const auto result =
      fk.update_stable_solutions(placed(regular_polygon(n, 1.0F), a, angle, {2, 3}));
  EXPECT_TRUE(result.has_value()) << result.error().message();
  EXPECT_EQ(fk.solutions().all_count(), 1U);
  if (!result || fk.solutions().all_count() != 1) {
    return std::nullopt;
  }
  const FkSolution& b = fk.solutions()[0];
  EXPECT_TRUE(b.stable);
  EXPECT_NEAR(b.po.x, 2.0F, 1e-4F);
  EXPECT_NEAR(b.po.y, 3.0F, 1e-4F);
  EXPECT_NEAR(b.po.z, hold_height - std::sqrt(1.0F - a * a), 1e-4F);
  return b;
}

// A regular polygon held contracted ties every cable at one point under its centre. The object
// rests there, stably, whatever the size, turn and shift: exactly one branch stands for the
// point; up to five cables it is the set of all of them, sharing the load evenly.
TEST(TrelFkUpdate, ContractedRegularPolygonsRestStablyUnderTheCentre) {
  const float hold_height = 1.0F;
  std::size_t checked = 0;
  for (std::size_t n = 3; n <= 12; ++n) {
    for (const float a : {0.5F, 0.6F, 0.8F, 0.95F}) {
      for (const float angle : {0.0F, 0.4F, 2.0F}) {
        SCOPED_TRACE(::testing::Message() << "n = " << n << ", a = " << a << ", turn " << angle);
        const std::optional<FkSolution> rest = rest_under_centre(n, a, angle, hold_height);
        ASSERT_TRUE(rest.has_value());
        const FkSolution& b = *rest;
        EXPECT_NEAR(b.vo.x, 0.0F, 1e-4F);
        EXPECT_NEAR(b.vo.y, 0.0F, 1e-4F);
        if (n <= 5) {
          ASSERT_EQ(b.taut_cables.size(), n);
          for (const float lambda : b.lambda_values) {
            EXPECT_NEAR(lambda, 1.0F / static_cast<float>(n), 1e-4F);
          }
        }
        ++checked;
      }
    }
  }
  EXPECT_EQ(checked, 10U * 4U * 3U);
}

// Large teams as well, beside the origin and in a warehouse frame. Sets of neighbouring robots,
// whose rows are nearly parallel, solve for the centre with errors far beyond a point's
// rounding, and the caller's own rounding of the formation (u times its distance from the
// origin) leaves the cables tied only within it: a few sets may then stand for points a
// rounding's width apart. Every branch is still an equilibrium, and every stable one rests under
// the centre.
TEST(TrelFkUpdate, LargeContractedRegularPolygonsRestUnderTheCentre) {
  const float hold_height = 1.0F;
  std::size_t checked = 0;
  for (const Point2 centre : {Point2{2, 3}, Point2{59, -40}}) {
    // 120 robots far out take a minute an update, as near circles do.
    for (const std::size_t n : {40, 60, 120}) {
      if (n > 60 && centre.x > 10.0F) {
        continue;
      }
      for (const float a : {0.5F, 0.7F}) {
        for (const float angle : {0.0F, 2.0F}) {
          SCOPED_TRACE(::testing::Message() << "n = " << n << ", a = " << a << ", turn " << angle
                                            << ", centre " << centre.x << ", " << centre.y);
          const auto sheet = regular_polygon(n, 1.0F);
          const auto formation = placed(sheet, a, angle, centre);
          TrelFk fk = engine(hold_height, sheet);
          const auto result = fk.update_stable_solutions(formation);
          ASSERT_TRUE(result.has_value()) << result.error().message();
          for (const FkSolution& b : fk.solutions().entries()) {
            EXPECT_EQ(testing::equilibrium_fault(b, sheet, formation, hold_height), "");
            if (b.stable) {
              EXPECT_NEAR(b.po.x, centre.x, 1e-3F);
              EXPECT_NEAR(b.po.y, centre.y, 1e-3F);
              EXPECT_NEAR(b.po.z, hold_height - std::sqrt(1.0F - a * a), 1e-4F);
            }
          }
          ++checked;
        }
      }
    }
  }
  EXPECT_EQ(checked, (3U + 2U) * 2U * 2U);
}

TEST(TrelFkUpdate, NormalisesEachPointSetToItsCornerWithOneScale) {
  TrelFk fk = engine(1.0F, {{-1, 0}, {1, 0}, {0, 1}});
  (void)fk.update_stable_solutions(std::vector<Point2>{{2, 1}, {6, 1}, {4, 3}});
  ASSERT_TRUE(fk.normalization().has_value());
  EXPECT_EQ(*fk.normalization(), (NormalizationTransform{{2, 1}, {-1, 0}, 250.0F}));

  // Zero and infinite extents fall back to 1. Where 1000 / extent overflows, an exact power
  // of two first raises the extent to [1, 2) (2^127 at most, as for denorm_min) and the scale
  // is 1000 over the raised extent; from 3e-36 on the literal 1000 / extent holds.
  struct Case {
    float spread;
    int exponent;
    float raised;  // the extent times 2^exponent
  };
  const float tiny = std::numeric_limits<float>::denorm_min();
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {{0.0F, 0, 0.0F},
                        {inf, 0, 0.0F},
                        {tiny, 127, 0x1p-22F},
                        {1e-36F, 120, std::ldexp(1e-36F, 120)},
                        {3e-36F, 0, 3e-36F}};
  for (const Case& c : cases) {
    TrelFk same = engine(1.0F, {{0, 5}, {c.spread, 5}, {0, 5}});
    (void)same.update_stable_solutions(std::vector<Point2>{{1, 1}, {1, 1}, {1, 1}});
    ASSERT_TRUE(same.normalization().has_value());
    const NormalizationTransform& norm = *same.normalization();
    EXPECT_EQ(norm.exponent, c.exponent) << c.spread;
    EXPECT_EQ(norm.scale, c.raised > 0.0F ? 1000.0F / c.raised : 1.0F) << c.spread;
    EXPECT_EQ(norm.sheet_origin, (Point2{0, 5})) << c.spread;
  }
}

class TrelFkOutcomes : public ::testing::Test {
 protected:
  // Solves a feasible pentagon problem, so that every failure below starts from a full cache.
  void SetUp() override {
    std::mt19937 rng(5);
    problem_ = testing::random_problem(rng, 5);
    fk_.emplace(engine(problem_.hold_height, problem_.sheet));
    ASSERT_TRUE(fk_->update_stable_solutions(problem_.formation).has_value());
    // A copy, since later updates replace the engine's own cache and the tests compare against
    // this one.
    before_ = fk_->solutions();
    ASSERT_FALSE(before_.is_empty());
  }

  testing::Problem problem_;
  // Optional, so that the engine can be built in SetUp once the problem has been drawn.
  std::optional<TrelFk> fk_;
  FkSolutions before_;
};

TEST_F(TrelFkOutcomes, WrongPointCountChangesNothing) {
  const auto normalization = fk_->normalization();
  // One point too few and one too many for the five-vertex sheet. The count must be checked before
  // anything is stored, or the comparisons below would see the rejected formation.
  for (const std::size_t count : {4U, 6U}) {
    std::vector<Point2> formation(count, Point2{1, 1});
    const auto outcome = fk_->update_stable_solutions(formation);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().message(),
              "dimension mismatch for robot formation point count: expected 5, got " +
                  std::to_string(count));
    EXPECT_EQ(fk_->solutions(), before_);
    EXPECT_EQ(fk_->current_formation(), problem_.formation);
    EXPECT_EQ(fk_->normalization(), normalization);
  }
}

TEST_F(TrelFkOutcomes, FailuresKeepTheNewFormationAndEmptyTheCache) {
  std::vector<Point2> torn = problem_.formation;
  torn[2].x += 50.0F;  // farther from every other robot than any two vertices are
  const std::vector<Point2> bunched(5, Point2{3, 3});  // feasible, but no support polygon

  struct Case {
    const std::vector<Point2>* formation;
    TrelErrorKind kind;
    std::string message;
  };
  const Case cases[] = {
      {&torn, TrelErrorKind::InfeasibleFormation,
       "robot formation is infeasible for the sheet shape"},
      {&bunched, TrelErrorKind::NoSolution, "no TREL solution found"},
  };
  for (const Case& c : cases) {
    const auto outcome = fk_->update_stable_solutions(*c.formation);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().kind(), c.kind);
    EXPECT_EQ(outcome.error().message(), c.message);
    EXPECT_TRUE(fk_->solutions().is_empty());
    EXPECT_EQ(fk_->current_formation(), *c.formation);
    ASSERT_TRUE(fk_->normalization().has_value());
    // The lowest x and the lowest y may come from different robots: (2, 1) and (4, 0) give the
    // corner (2, 0), which is no robot's position.
    Point2 corner = (*c.formation)[0];
    for (const Point2 p : *c.formation) {
      corner = {std::min(corner.x, p.x), std::min(corner.y, p.y)};
    }
    EXPECT_EQ(fk_->normalization()->formation_origin, corner) << "the new formation's transform";
  }
}

// A square-ish sheet held by a skewed team: the only candidate has a negative multiplier.
TEST(TrelFkUpdate, AllUnstableKeepsTheCandidates) {
  // Nine significant digits reproduce a float exactly. Shortening these literals changes the
  // problem and may change which candidates it has.
  const std::vector<Point2> sheet = {{-1.08629549F, 0.613126934F},
                                     {-1.12600815F, -0.774323225F},
                                     {1.0220747F, -0.222170681F},
                                     {0.0733298734F, 0.729591608F}};
  const std::vector<Point2> formation = {{1.06146598F, 1.87193036F},
                                         {1.34252727F, 2.23299789F},
                                         {2.41543341F, 1.8366673F},
                                         {1.3703047F, 1.1200037F}};
  TrelFk fk = engine(1.22468877F, sheet);
  const auto outcome = fk.update_stable_solutions(formation);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().kind(), TrelErrorKind::NoStableSolution);
  EXPECT_EQ(outcome.error().message(), "no stable TREL solution found");
  // This is what separates NoStableSolution from NoSolution: the unstable branches remain
  // readable, so a non-empty cache doesn't imply a successful update.
  EXPECT_GT(fk.solutions().all_count(), 0U);
  EXPECT_EQ(fk.solutions().stable_count(), 0U);
  EXPECT_EQ(fk.current_formation(), formation);
}

TEST(TrelFkUpdate, FormationEqualToTheSheetIsFeasible) {
  std::mt19937 rng(9);
  const auto p = testing::random_problem(rng, 6);
  TrelFk fk = engine(1.0F, p.sheet);
  // Every robot distance equals its vertex distance, the limit of what the sheet allows. The
  // feasibility test must accept equality, also after rounding.
  const auto outcome = fk.update_stable_solutions(p.sheet);
  // Only infeasibility is ruled out; finding no branch or no stable one also passes. The order
  // matters, as error() is read only when there is no value.
  EXPECT_TRUE(outcome.has_value() || outcome.error().kind() != TrelErrorKind::InfeasibleFormation);
}

}  // namespace
}  // namespace trelkit
