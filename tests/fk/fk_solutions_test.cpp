/*
 * Builds small caches of branches by hand and checks how stable ones are counted, listed and
 * searched by distance, then checks which multipliers pass the stability test. No solver runs
 * here. The index from closest_stable_to counts every cache entry, unstable ones included, while
 * stable() holds just the stable entries in cache order.
 */
#include "fk/fk_solutions.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "fk/stability.hpp"

namespace trelkit {
namespace {

// Cables and multipliers are the same in every entry, so position and flag alone tell entries
// apart.
FkSolution branch_at(Point3 po, bool stable) {
  return FkSolution{{0, 1, 2}, {0.2F, 0.3F, 0.5F}, {}, po, stable};
}

TEST(FkSolutions, EmptyCacheHasNoStableEntry) {
  const FkSolutions empty;
  EXPECT_TRUE(empty.is_empty());
  EXPECT_EQ(empty.all_count(), 0U);
  EXPECT_EQ(empty.stable_count(), 0U);
  EXPECT_TRUE(empty.stable().empty());
  EXPECT_FALSE(empty.closest_stable_to({}).has_value());
}

TEST(FkSolutions, ClosestStableSkipsUnstableAndKeepsEarlierOnTies) {
  // Entry 0 is nearest but unstable; entries 1 and 3 are stable at equal distance.
  const FkSolutions cache({branch_at({0, 0, 0}, false), branch_at({1, 0, 0}, true),
                           branch_at({0, 0, 5}, true), branch_at({-1, 0, 0}, true)});
  EXPECT_EQ(cache.closest_stable_to({0, 0, 0}), 1U);
  EXPECT_EQ(cache.closest_stable_to({0, 0, 4}), 2U);
  // Entry 3 is 0.1 away and entry 1 is 1.9 away, so entry 3 can win: order alone made it lose the
  // tie at the origin.
  EXPECT_EQ(cache.closest_stable_to({-0.9F, 0, 0}), 3U);
  EXPECT_EQ(cache.stable_count(), 3U);
  const auto stable = cache.stable();
  ASSERT_EQ(stable.size(), 3U);
  EXPECT_EQ(stable[0], cache[1]);
  EXPECT_EQ(stable[2], cache[3]);
}

TEST(FkSolutions, WithoutStableEntriesThereIsNoClosest) {
  const FkSolutions cache({branch_at({0, 0, 0}, false), branch_at({1, 1, 1}, false)});
  EXPECT_EQ(cache.all_count(), 2U);
  EXPECT_EQ(cache.stable_count(), 0U);
  EXPECT_FALSE(cache.closest_stable_to({}).has_value());
}

TEST(FkSolutions, DistanceThatIsNotANumberRanksLast) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const FkSolutions cache({branch_at({nan, 0, 0}, true), branch_at({9, 9, 9}, true)});
  // Comparisons with NaN are false, so a scan that started from entry 0 and replaced it only on a
  // smaller distance would wrongly keep it.
  EXPECT_EQ(cache.closest_stable_to({0, 0, 0}), 1U);
  // Here both distances are NaN, yet a stable entry is still returned: the earliest.
  EXPECT_EQ(cache.closest_stable_to({nan, 0, 0}), 0U);
}

TEST(Stability, ThresholdIsTheFloatNearestMinusOneE8) {
  struct Case {
    float lambda;
    bool stable;
  };
  const Case cases[] = {{0.0F, true},
                        {-1e-8F, true},
                        {std::nextafter(-1e-8F, 0.0F), true},
                        {std::nextafter(-1e-8F, -1.0F), false},
                        {-2e-8F, false},
                        {std::numeric_limits<float>::quiet_NaN(), false}};
  for (const Case& c : cases) {
    // The outer two multipliers are clearly positive, so the middle one decides.
    const float lambdas[] = {0.5F, c.lambda, 0.5F};
    EXPECT_EQ(is_locally_stable(lambdas), c.stable) << c.lambda;
  }
  EXPECT_EQ(std::bit_cast<std::uint32_t>(kStabilityThreshold), 0xB22BCC77U);
}

}  // namespace
}  // namespace trelkit
