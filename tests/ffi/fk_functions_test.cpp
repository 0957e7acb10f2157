// Engine creation, properties and the update with the state each outcome leaves.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "ffi_test_support.hpp"

namespace {

using namespace trelkit_test;

// Starts the count at 99, a value no case here expects, so a call that reports success without
// writing it still shows up in the comparison. EXPECT is used because a helper that returns a
// value cannot use ASSERT.
std::size_t solution_count(const trelkit_fk* fk) {
  std::size_t count = 99;
  EXPECT_EQ(trelkit_fk_solution_count(fk, &count), TRELKIT_OK);
  return count;
}

// Works like solution_count, but for the stable branches alone, so tests can compare the two
// numbers.
std::size_t stable_count(const trelkit_fk* fk) {
  std::size_t count = 99;
  EXPECT_EQ(trelkit_fk_stable_solution_count(fk, &count), TRELKIT_OK);
  return count;
}

/// Every cache entry as raw record bytes, for exact before/after comparisons.
std::vector<std::vector<std::uint8_t>> cache_bytes(const trelkit_fk* fk) {
  std::vector<std::vector<std::uint8_t>> entries;
  for (std::size_t i = 0; i < solution_count(fk); ++i) {
    trelkit_fk_solution record;
    // The whole record is compared as bytes, padding included. Zeroing it first keeps leftover
    // stack bytes in places the call does not write from making two equal records look different.
    std::memset(&record, 0, sizeof record);
    EXPECT_EQ(trelkit_fk_solution_at(fk, i, &record), TRELKIT_OK);
    std::vector<std::uint8_t> bytes(sizeof record);
    std::memcpy(bytes.data(), &record, sizeof record);
    // Byte vectors compare with a plain ==, and unlike float comparison they treat a NaN as equal
    // to the same NaN and tell -0.0 from 0.0.
    entries.push_back(bytes);
  }
  return entries;
}

// Stands in for a handle the call must overwrite with null.
trelkit_fk* sentinel() {
  // Only the address matters: it is non-null, valid for the whole run, and never dereferenced as
  // an engine. A null starting value could not show whether the call wrote the handle.
  static int storage = 0;
  return reinterpret_cast<trelkit_fk*>(&storage);
}

TEST(FkNew, RejectsBadSheetsAndLeavesTheHandleNull) {
  // The table rows hold bare pointers into these vectors, so both must stay alive until the loop
  // has finished.
  const std::vector<float> two = {0, 0, 1, 0};
  const std::vector<float> three = triangle_sheet();
  struct Case {
    const char* name;
    trelkit_point_array sheet;
    trelkit_status status;
    std::string message;
  };
  // Null data is an error only with a nonzero count: with count 0 the vertex count is reported
  // instead, with count 4 the null pointer is. The stride row has three valid points, so the
  // stride is the only thing wrong with it.
  const Case table[] = {
      {"two vertices", points(two), TRELKIT_ERR_DIMENSION_MISMATCH,
       "dimension mismatch for sheet vertex count: expected 3, got 2"},
      {"empty outline", trelkit_point_array{nullptr, 0, 0}, TRELKIT_ERR_DIMENSION_MISMATCH,
       "dimension mismatch for sheet vertex count: expected 3, got 0"},
      {"null data", trelkit_point_array{nullptr, 4, 0}, TRELKIT_ERR_NULL_POINTER,
       "null pointer passed for sheet"},
      {"stride 1", trelkit_point_array{three.data(), 3, 1}, TRELKIT_ERR_INVALID_ARGUMENT,
       "sheet stride must be at least 2"},
  };
  for (const Case& row : table) {
    SCOPED_TRACE(row.name);
    // Each row starts from a non-null handle again, so the null seen below must come from this
    // very call.
    trelkit_fk* fk = sentinel();
    EXPECT_EQ(trelkit_fk_new(1.0F, row.sheet, &fk), row.status);
    EXPECT_EQ(fk, nullptr);
    EXPECT_EQ(last_error(), row.message);
  }
  // With a good sheet, the missing output pointer is the only fault left to report.
  EXPECT_EQ(trelkit_fk_new(1.0F, points(three), nullptr), TRELKIT_ERR_NULL_POINTER);
  EXPECT_EQ(last_error(), "null pointer passed for out_fk");
}

TEST(FkNew, StoresAnyHoldingHeightExactly) {
  // These values are where a cleaning step would show: a negative height, both zeros, 1e-38, which
  // is below the smallest normal float and would vanish if flushed to zero, and the values that
  // are not finite.
  const float heights[] = {2.5F,
                           -1.5F,
                           0.0F,
                           -0.0F,
                           1e-38F,
                           std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN()};
  for (const float height : heights) {
    SCOPED_TRACE(height);
    const FkPtr fk = make_fk(triangle_sheet(), height);
    // 7 is not among the heights, so a call that writes nothing cannot pass.
    float stored = 7.0F;
    ASSERT_EQ(trelkit_fk_hold_height(fk.get(), &stored), TRELKIT_OK);
    // Compares bit patterns because NaN never equals itself and -0.0 == 0.0 would hide a lost
    // sign.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(stored), std::bit_cast<std::uint32_t>(height));
  }
}

TEST(FkNew, StartsEmptyWithOneRobotPerVertex) {
  // Six vertices on one line enclose no area, yet creation must accept them: shape is not judged
  // until an update.
  const std::vector<float> collinear = {0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0};
  for (const std::vector<float>& sheet : {triangle_sheet(), pentagon_sheet(), collinear}) {
    const FkPtr fk = make_fk(sheet);
    std::size_t robots = 0;
    ASSERT_EQ(trelkit_fk_robot_count(fk.get(), &robots), TRELKIT_OK);
    // Two floats make one vertex, so the three sheets give 3, 5 and 6 robots.
    EXPECT_EQ(robots, sheet.size() / 2);
    EXPECT_EQ(solution_count(fk.get()), 0U);
    EXPECT_EQ(stable_count(fk.get()), 0U);
  }
}

TEST(FkProperties, NullPointersAreReportedInOrderAndNothingIsWritten) {
  const FkPtr fk = make_fk(triangle_sheet());
  float height = 7.0F;
  std::size_t count = 7;
  // Both arguments are null here and the message names fk, which shows that the parameters are
  // checked from left to right.
  EXPECT_EQ(trelkit_fk_hold_height(nullptr, nullptr), TRELKIT_ERR_NULL_POINTER);
  EXPECT_EQ(last_error(), "null pointer passed for fk");
  EXPECT_EQ(trelkit_fk_hold_height(nullptr, &height), TRELKIT_ERR_NULL_POINTER);
  EXPECT_EQ(last_error(), "null pointer passed for fk");
  EXPECT_EQ(trelkit_fk_hold_height(fk.get(), nullptr), TRELKIT_ERR_NULL_POINTER);
  EXPECT_EQ(last_error(), "null pointer passed for out_hold_height");
  EXPECT_EQ(trelkit_fk_robot_count(nullptr, &count), TRELKIT_ERR_NULL_POINTER);
  EXPECT_EQ(last_error(), "null pointer passed for fk");
  EXPECT_EQ(trelkit_fk_robot_count(fk.get(), nullptr), TRELKIT_ERR_NULL_POINTER);
  EXPECT_EQ(last_error(), "null pointer passed for out_count");
  // The temporary vector lives until the end of this full expression, so the pointer that points()
  // takes from it stays valid during the call.
  EXPECT_EQ(trelkit_fk_update_stable_solutions(nullptr, points(triangle_formation())),
            TRELKIT_ERR_NULL_POINTER);
  EXPECT_EQ(last_error(), "null pointer passed for fk");
  // None of the failing calls above may have touched the outputs, so both still hold their
  // starting 7.
  EXPECT_EQ(height, 7.0F);
  EXPECT_EQ(count, 7U);
}

TEST(FkUpdate, SolvesTheContractedTriangle) {
  const FkPtr fk = make_fk(triangle_sheet());
  // Moving the formation off the origin separates the two results: po must follow the robots to
  // (5, -2), while vo must stay near (0, 0).
  const float cx = 5.0F;
  const float cy = -2.0F;
  ASSERT_EQ(trelkit_fk_update_stable_solutions(fk.get(), points(triangle_formation(cx, cy))),
            TRELKIT_OK);
  // After a successful update the error message is empty.
  EXPECT_EQ(last_error(), "");
  ASSERT_EQ(solution_count(fk.get()), 1U);
  EXPECT_EQ(stable_count(fk.get()), 1U);

  trelkit_fk_solution record{};
  ASSERT_EQ(trelkit_fk_solution_at(fk.get(), 0, &record), TRELKIT_OK);
  EXPECT_EQ(record.stable, 1);
  EXPECT_NEAR(record.po[0], cx, 1e-4);
  EXPECT_NEAR(record.po[1], cy, 1e-4);
  // Cables of length 1 reach 0.8 sideways, which leaves sqrt(1 - 0.64) = 0.6 of depth, so z is 2.0
  // - 0.6 = 1.4.
  EXPECT_NEAR(record.po[2], kHoldHeight - kExpectedDepth, 1e-4);
  EXPECT_NEAR(record.vo[0], 0.0F, 1e-4);
  EXPECT_NEAR(record.vo[1], 0.0F, 1e-4);
  EXPECT_EQ(record.taut_cable_count, 3U);
  EXPECT_EQ(record.lambda_value_count, 3U);
}

// Outcomes of the update and the cache each leaves behind, starting from a solved triangle.
TEST(FkUpdate, EachOutcomeLeavesTheDocumentedCache) {
  const std::vector<float> good = triangle_formation(1.0F, 1.0F);
  // Dropping two floats removes one whole point, so 2 of 3 remain.
  const std::vector<float> short_formation(good.begin(), good.end() - 2);
  std::vector<float> long_formation = good;
  long_formation.insert(long_formation.end(), {0.0F, 0.0F});
  // Radius 1.2 against the sheet's 1.0 puts robots about 2.08 apart where their vertices are only
  // about 1.73 apart, which the sheet cannot span.
  const std::vector<float> widened = triangle(1.2F);
  const std::vector<float> coincident(6, 3.0F);
  struct Case {
    const char* name;
    std::vector<float> formation;
    trelkit_status status;
    std::string message;
    // True where the point count is rejected before solving, which keeps the old branches. False
    // where the solve itself fails, which leaves the cache empty.
    bool keeps_previous_cache;
  };
  const Case table[] = {
      {"one point short", short_formation, TRELKIT_ERR_DIMENSION_MISMATCH,
       "dimension mismatch for robot formation point count: expected 3, got 2", true},
      {"one point too many", long_formation, TRELKIT_ERR_DIMENSION_MISMATCH,
       "dimension mismatch for robot formation point count: expected 3, got 4", true},
      {"empty",
       {},
       TRELKIT_ERR_DIMENSION_MISMATCH,
       "dimension mismatch for robot formation point count: expected 3, got 0",
       true},
      {"robots wider apart than their vertices", widened, TRELKIT_ERR_INFEASIBLE_FORMATION,
       "robot formation is infeasible for the sheet shape", false},
      {"robots on one spot", coincident, TRELKIT_ERR_NO_SOLUTION, "no TREL solution found", false},
  };
  for (const Case& row : table) {
    SCOPED_TRACE(row.name);
    // A fresh engine for each row, solved once with a good formation, so there is a cache to keep
    // or lose and no row depends on the one before.
    const FkPtr fk = make_fk(triangle_sheet());
    ASSERT_EQ(trelkit_fk_update_stable_solutions(fk.get(), points(good)), TRELKIT_OK);
    const auto before = cache_bytes(fk.get());
    EXPECT_EQ(trelkit_fk_update_stable_solutions(fk.get(), points(row.formation)), row.status);
    EXPECT_EQ(last_error(), row.message);
    if (row.keeps_previous_cache) {
      EXPECT_EQ(cache_bytes(fk.get()), before);
    } else {
      EXPECT_EQ(solution_count(fk.get()), 0U);
      trelkit_fk_solution record{};
      EXPECT_EQ(trelkit_fk_solution_at(fk.get(), 0, &record), TRELKIT_ERR_INVALID_ARGUMENT);
      // An emptied cache has no valid index, so even 0 is refused.
      EXPECT_EQ(last_error(), "solution index 0 is out of range");
    }
  }
}

TEST(FkUpdate, ARejectedArrayLeavesTheEngineUntouched) {
  const FkPtr fk = make_fk(triangle_sheet());
  const std::vector<float> good = triangle_formation();
  ASSERT_EQ(trelkit_fk_update_stable_solutions(fk.get(), points(good)), TRELKIT_OK);
  const auto before = cache_bytes(fk.get());
  // points(good, 1) describes (6 - 2) / 1 + 1 = 5 points for a team of 3, yet the status is the
  // one for a bad stride: the array itself is checked before its point count.
  EXPECT_EQ(trelkit_fk_update_stable_solutions(fk.get(), points(good, 1)),
            TRELKIT_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(trelkit_fk_update_stable_solutions(fk.get(), trelkit_point_array{nullptr, 3, 0}),
            TRELKIT_ERR_NULL_POINTER);
  EXPECT_EQ(cache_bytes(fk.get()), before);
}

TEST(FkUpdate, StableCountNeverExceedsTheCount) {
  const FkPtr fk = make_fk(pentagon_sheet());
  ASSERT_EQ(trelkit_fk_update_stable_solutions(fk.get(), points(pentagon_formation())), TRELKIT_OK);
  const std::size_t all = solution_count(fk.get());
  const std::size_t stable = stable_count(fk.get());
  EXPECT_GE(stable, 1U);
  EXPECT_LE(stable, all);
  // Counts the flags by hand to check them against the engine's own stable count. The sum works as
  // a count only because each flag is 0 or 1, which is checked first.
  std::size_t flagged = 0;
  for (std::size_t i = 0; i < all; ++i) {
    trelkit_fk_solution record{};
    ASSERT_EQ(trelkit_fk_solution_at(fk.get(), i, &record), TRELKIT_OK);
    EXPECT_TRUE(record.stable == 0 || record.stable == 1);
    flagged += record.stable;
  }
  EXPECT_EQ(flagged, stable);
}

/// Searches seeded random sheets and formations for one whose update finds branches but no
/// stable one. Formations are drawn at random and then shrunk about their centroid until every
/// robot pair is closer than its sheet vertices, so they are feasible.
struct UnstableCase {
  // Holds the inputs rather than an engine, because the engine of each attempt is freed when that
  // attempt ends. The caller builds its own from these values.
  std::vector<float> sheet;
  std::vector<float> formation;
  float hold_height = 0.0F;
};

std::optional<UnstableCase> find_all_unstable_formation() {
  // The fixed seed makes runs repeatable with one standard library. The standard does not fix the
  // algorithm of uniform_real_distribution, so another library may draw other samples, and the
  // search may then find nothing.
  std::mt19937 random(20240601U);
  std::uniform_real_distribution<float> unit(0.0F, 1.0F);
  for (int attempt = 0; attempt < 4000; ++attempt) {
    // Cycles through teams of 4, 5 and 6 robots.
    const std::size_t n = 4 + static_cast<std::size_t>(attempt % 3);
    UnstableCase candidate;
    candidate.hold_height = 0.2F + 3.0F * unit(random);
    for (std::size_t i = 0; i < n; ++i) {
      candidate.sheet.push_back(4.0F * unit(random));
      candidate.sheet.push_back(4.0F * unit(random));
    }
    std::vector<float> raw;
    for (std::size_t i = 0; i < n; ++i) {
      raw.push_back(4.0F * unit(random));
      raw.push_back(4.0F * unit(random));
    }
    float ratio = 0.0F;
    float cx = 0.0F;
    float cy = 0.0F;
    for (std::size_t i = 0; i < n; ++i) {
      cx += raw[2 * i] / static_cast<float>(n);
      cy += raw[2 * i + 1] / static_cast<float>(n);
      for (std::size_t j = 0; j < n; ++j) {
        const float df = std::hypot(raw[2 * i] - raw[2 * j], raw[2 * i + 1] - raw[2 * j + 1]);
        const float ds = std::hypot(candidate.sheet[2 * i] - candidate.sheet[2 * j],
                                    candidate.sheet[2 * i + 1] - candidate.sheet[2 * j + 1]);
        // A vertex paired with itself would give 0 / 0.
        if (i != j) {
          // Keeps the largest robot distance relative to its sheet distance, the pair that limits
          // how large the formation may be.
          ratio = std::max(ratio, df / ds);
        }
      }
    }
    // The factor puts the worst pair at 0.5 to 0.95 of its sheet distance, and all other pairs at
    // or below that. With ratio 2 and a draw of 0 it is 0.25, so robots twice as far apart as
    // their vertices end at half that distance.
    const float shrink = (0.5F + 0.45F * unit(random)) / ratio;
    for (std::size_t i = 0; i < n; ++i) {
      candidate.formation.push_back(cx + (raw[2 * i] - cx) * shrink);
      candidate.formation.push_back(cy + (raw[2 * i + 1] - cy) * shrink);
    }
    const FkPtr fk = make_fk(candidate.sheet, candidate.hold_height);
    // Any other status, success included, just moves on to the next sample.
    if (trelkit_fk_update_stable_solutions(fk.get(), points(candidate.formation)) ==
        TRELKIT_ERR_NO_STABLE_SOLUTION) {
      return candidate;
    }
  }
  return std::nullopt;
}

TEST(FkUpdate, NoStableSolutionLeavesAReadableCacheOfUnstableBranches) {
  const std::optional<UnstableCase> found = find_all_unstable_formation();
  if (!found) {
    // Finding no sample says nothing about the library, so the test is skipped rather than failed.
    GTEST_SKIP() << "no formation with only unstable branches among the seeded samples";
  }
  const FkPtr fk = make_fk(found->sheet, found->hold_height);
  // Repeats the solve on a new engine and relies on equal inputs giving the same outcome as in the
  // search.
  ASSERT_EQ(trelkit_fk_update_stable_solutions(fk.get(), points(found->formation)),
            TRELKIT_ERR_NO_STABLE_SOLUTION);
  EXPECT_EQ(last_error(), "no stable TREL solution found");
  const std::size_t all = solution_count(fk.get());
  EXPECT_GT(all, 0U);
  EXPECT_EQ(stable_count(fk.get()), 0U);
  for (std::size_t i = 0; i < all; ++i) {
    trelkit_fk_solution record{};
    ASSERT_EQ(trelkit_fk_solution_at(fk.get(), i, &record), TRELKIT_OK);
    EXPECT_EQ(record.stable, 0);
    std::vector<float> lambdas(record.lambda_value_count);
    // On input this is the room in the buffer, taken from the record's own lambda count.
    std::size_t count = lambdas.size();
    ASSERT_EQ(trelkit_fk_solution_lambda_values(fk.get(), i, lambdas.data(), &count), TRELKIT_OK);
    // Each unstable branch must show at least one clearly negative lambda, below -1e-8 and not
    // merely a rounded zero.
    EXPECT_LT(*std::min_element(lambdas.begin(), lambdas.end()), -1e-8F);
  }
}

}  // namespace
