#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "common/random_formations.hpp"
#include "fk/interrupt_poll.hpp"
#include "fk/trel_fk.hpp"

namespace trelkit {
namespace {

/// A poll that says stop at its `stop_at`-th question (never when 0) and counts every question.
struct StopAt {
  std::size_t stop_at = 0;
  std::size_t asked = 0;

  InterruptPoll poll() {
    return {[](void* self) {
              auto& p = *static_cast<StopAt*>(self);
              ++p.asked;
              return p.asked == p.stop_at;
            },
            this};
  }
};

struct InterruptCase {
  std::string name;
  testing::Problem problem;
  SolvePath path;
};

void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.name; }

std::vector<InterruptCase> interrupt_cases() {
  std::mt19937 rng(2024);
  const testing::Problem generic = testing::random_problem(rng, 9);
  // Held at half size, a regular polygon ties many sets at its centre: the update then also
  // polls while it groups them.
  const testing::Problem tied{testing::regular_polygon(8, 2.0F),
                              testing::regular_polygon(8, 1.0F, {0.3F, -0.2F}), 1.5F};
  std::vector<InterruptCase> cases;
  for (const SolvePath path : {SolvePath::Fast, SolvePath::Reference}) {
    const std::string suffix = path == SolvePath::Fast ? "Fast" : "Reference";
    cases.push_back({"Generic" + suffix, generic, path});
    cases.push_back({"Tied" + suffix, tied, path});
  }
  return cases;
}

class UpdateInterrupt : public ::testing::TestWithParam<InterruptCase> {
 protected:
  TrelFk fresh_engine() const {
    TrelFk engine =
        TrelFk::create(GetParam().problem.hold_height, GetParam().problem.sheet).value();
    engine.set_solve_path(GetParam().path);
    return engine;
  }
};

void expect_same_solutions(const FkSolutions& a, const FkSolutions& b) {
  ASSERT_EQ(a.all_count(), b.all_count());
  for (std::size_t i = 0; i < a.all_count(); ++i) {
    EXPECT_EQ(a[i].taut_cables, b[i].taut_cables) << "entry " << i;
    EXPECT_EQ(a[i].lambda_values, b[i].lambda_values) << "entry " << i;
    EXPECT_EQ(a[i].po, b[i].po) << "entry " << i;
    EXPECT_EQ(a[i].vo, b[i].vo) << "entry " << i;
    EXPECT_EQ(a[i].stable, b[i].stable) << "entry " << i;
  }
}

// A stop at any of the update's questions, the first and the last included, leaves the engine
// exactly as an update that found nothing: the new formation and normalization, an empty cache.
// The poll is not asked again once it has said stop, and the next update is unaffected.
TEST_P(UpdateInterrupt, StopAtAnyQuestionEndsAsNoSolution) {
  const testing::Problem& p = GetParam().problem;
  TrelFk reference_engine = fresh_engine();
  StopAt never;
  const auto uninterrupted = reference_engine.update_stable_solutions(p.formation, never.poll());
  ASSERT_TRUE(uninterrupted.has_value());
  ASSERT_GT(never.asked, 2U);
  TrelFk unpolled = fresh_engine();
  ASSERT_TRUE(unpolled.update_stable_solutions(p.formation).has_value());
  expect_same_solutions(reference_engine.solutions(), unpolled.solutions());

  // An earlier formation fills the cache, so that the stop has something to clear.
  std::vector<Point2> earlier = p.formation;
  for (Point2& point : earlier) {
    point = {point.x + 1.0F, point.y - 2.0F};
  }
  const std::size_t stops[] = {1, 2, never.asked / 2, never.asked};
  for (const std::size_t stop_at : stops) {
    SCOPED_TRACE("stop at question " + std::to_string(stop_at) + " of " +
                 std::to_string(never.asked));
    TrelFk engine = fresh_engine();
    ASSERT_TRUE(engine.update_stable_solutions(earlier).has_value());
    ASSERT_FALSE(engine.solutions().is_empty());

    StopAt poll{stop_at};
    const auto interrupted = engine.update_stable_solutions(p.formation, poll.poll());
    ASSERT_FALSE(interrupted.has_value());
    EXPECT_EQ(interrupted.error().kind(), TrelErrorKind::NoSolution);
    EXPECT_EQ(poll.asked, stop_at);
    EXPECT_EQ(engine.current_formation(), reference_engine.current_formation());
    EXPECT_EQ(engine.normalization(), reference_engine.normalization());
    EXPECT_TRUE(engine.solutions().is_empty());

    ASSERT_TRUE(engine.update_stable_solutions(p.formation).has_value());
    expect_same_solutions(engine.solutions(), reference_engine.solutions());
  }
}

INSTANTIATE_TEST_SUITE_P(BothPaths, UpdateInterrupt, ::testing::ValuesIn(interrupt_cases()),
                         [](const auto& info) { return info.param.name; });

// A stop is no reason to ask once the update has failed on its own.
TEST(UpdateInterrupt, IsNotAskedBeforeTheCountAndFeasibilityChecks) {
  TrelFk engine = TrelFk::create(1.0F, testing::regular_polygon(5, 1.0F)).value();
  StopAt poll{1};
  const auto mismatch =
      engine.update_stable_solutions(testing::regular_polygon(4, 1.0F), poll.poll());
  EXPECT_EQ(mismatch.error().kind(), TrelErrorKind::DimensionMismatch);
  const auto torn = engine.update_stable_solutions(testing::regular_polygon(5, 3.0F), poll.poll());
  EXPECT_EQ(torn.error().kind(), TrelErrorKind::InfeasibleFormation);
  EXPECT_EQ(poll.asked, 0U);
}

}  // namespace
}  // namespace trelkit
