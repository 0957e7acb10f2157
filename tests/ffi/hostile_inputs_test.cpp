// Hostile inputs through the C interface, one table row each: what the library gives for them.
// Every row must end in a result or a documented error; never a crash, a hang or an internal
// fault. The manual's table of hostile inputs (docs/numerics.md) is this table.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "ffi_test_support.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define TRELKIT_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Nested inside the defined() test because a preprocessor without __has_feature could not parse
// the call if both stood in one condition.
#define TRELKIT_UNDER_ASAN 1
#endif
#endif

namespace {

using namespace trelkit_test;

// NaN compares unequal even to itself, so the rows that expect it test with std::isnan.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();

const std::string kNoSolution = "no TREL solution found";
const std::string kInfeasible = "robot formation is infeasible for the sheet shape";

// Holds its own copy of the message, so later library calls cannot change what a row compares.
struct Outcome {
  trelkit_status status;
  std::string message;
};

// The status argument is evaluated before the body runs, so the message read here belongs to the
// call just made. Rows that succeed expect it to be empty.
Outcome outcome(trelkit_status status) { return {status, last_error()}; }

// Scales first and then shifts, so dx and dy are not scaled. Even positions are x and odd ones y.
std::vector<float> transformed(std::vector<float> floats, float scale, float dx = 0.0F,
                               float dy = 0.0F) {
  for (std::size_t i = 0; i < floats.size(); ++i) {
    floats[i] = floats[i] * scale + (i % 2 == 0 ? dx : dy);
  }
  return floats;
}

// The position counts floats, not points: 2 is the x of point 1 and 3 its y. It must lie inside
// the list.
std::vector<float> with(std::vector<float> floats, std::size_t at, float value) {
  floats[at] = value;
  return floats;
}

/// A new engine of `sheet` at `hold_height`, updated with `formation`; its first branch, if
/// any, goes to `first`.
Outcome solve(const std::vector<float>& sheet, const trelkit_point_array& formation,
              float hold_height = kHoldHeight, trelkit_fk_solution* first = nullptr) {
  // Each call gets its own engine, so no row depends on what an earlier one left behind. A sheet
  // that the library refuses makes make_fk throw, so such rows call trelkit_fk_new directly.
  const FkPtr fk = make_fk(sheet, hold_height);
  // The message is captured before the queries below make further library calls.
  const Outcome result = outcome(trelkit_fk_update_stable_solutions(fk.get(), formation));
  std::size_t count = 0;
  // Asking for the count must succeed even after a failed update.
  EXPECT_EQ(trelkit_fk_solution_count(fk.get(), &count), TRELKIT_OK);
  // With no branch, the caller's record keeps the contents it had.
  if (first != nullptr && count > 0) {
    EXPECT_EQ(trelkit_fk_solution_at(fk.get(), 0, first), TRELKIT_OK);
  }
  return result;
}

Outcome solve(const std::vector<float>& sheet, const std::vector<float>& formation,
              float hold_height = kHoldHeight, trelkit_fk_solution* first = nullptr) {
  return solve(sheet, points(formation), hold_height, first);
}

/// The triangle held contracted, scaled by `scale` as a whole: the same branch, scaled.
Outcome scaled_triangle(float scale) {
  trelkit_fk_solution branch{};
  const Outcome result =
      solve(transformed(triangle_sheet(), scale), transformed(triangle_formation(), scale),
            kHoldHeight * scale, &branch);
  // The results are divided by the scale, so one tolerance serves all magnitudes. At 1e-39
  // neighbouring floats are about 1.4e-45 apart, which is 1.4e-6 after the division and still
  // within 1e-5.
  EXPECT_NEAR(branch.po[0] / scale, 0.0F, 1e-5F);
  EXPECT_NEAR(branch.po[1] / scale, 0.0F, 1e-5F);
  EXPECT_NEAR(branch.po[2] / scale, kHoldHeight - kExpectedDepth, 1e-5F);
  return result;
}

/// The triangle held contracted at holding height `hold_height`: first branch to `branch`.
Outcome held_at(float hold_height, trelkit_fk_solution& branch) {
  return solve(triangle_sheet(), triangle_formation(), hold_height, &branch);
}

/// A fixed-step simulation of the held triangle, moved once with uneven velocities and `dt`.
/// The robots' absolute positions after the step go to `absolute`.
Outcome step_with(float dt, const std::vector<float>& velocity, std::vector<float>& absolute) {
  const float po[3] = {0.0F, 0.0F, 0.0F};
  const SimulationPtr simulation = make_simulation(triangle_sheet(), triangle_formation(), po, dt);
  EXPECT_EQ(trelkit_simulation_set_velocity(simulation.get(), points(velocity)), TRELKIT_OK);
  // The outcome is taken before the view is requested, so the message is the step's own.
  const Outcome result = outcome(trelkit_simulation_step(simulation.get()));
  trelkit_point_array view{};
  EXPECT_EQ(trelkit_simulation_absolute_formation_view(simulation.get(), &view), TRELKIT_OK);
  // Copies the floats out, because the view points into the simulation, which is freed when this
  // function returns.
  absolute = view_floats(view);
  return result;
}

// The robots move differently, so the team changes shape and the step cannot pass as a plain
// translation.
const std::vector<float> kUneven = {0.1F, 0.0F, 0.2F, 0.0F, 0.1F, 0.1F};

// One row: a label for the failure trace, the call to make, and the exact status and message it
// must give. A call may also check the branch or the positions it gets.
struct HostileCase {
  const char* input;
  std::function<Outcome()> call;
  trelkit_status status;
  std::string message;
};

TEST(HostileInputs, EachGivesAResultOrADocumentedError) {
  const std::vector<float> tri = triangle_sheet();
  const std::vector<float> held = triangle_formation();
  const std::vector<float> pentagon = pentagon_sheet();
  const std::vector<float> pentagon_held = pentagon_formation();
  // The rows capture these locals by reference, so they are declared before the table. Each row
  // that reads the shared results fills them first with its own call.
  std::vector<float> absolute;
  trelkit_fk_solution branch{};

  const HostileCase table[] = {
      // Coordinates that are not numbers, or infinite.
      {"NaN in one formation coordinate", [&] { return solve(tri, with(held, 2, kNaN)); },
       TRELKIT_ERR_NO_SOLUTION, kNoSolution},
      {"NaN in every formation coordinate", [&] { return solve(tri, std::vector<float>(6, kNaN)); },
       TRELKIT_ERR_NO_SOLUTION, kNoSolution},
      {"NaN in one sheet coordinate", [&] { return solve(with(tri, 0, kNaN), held); },
       TRELKIT_ERR_NO_SOLUTION, kNoSolution},
      {"+infinity in one formation coordinate", [&] { return solve(tri, with(held, 2, kInf)); },
       TRELKIT_ERR_INFEASIBLE_FORMATION, kInfeasible},
      {"-infinity in one formation coordinate",
       [&] { return solve(pentagon, with(pentagon_held, 3, -kInf)); }, TRELKIT_ERR_NO_SOLUTION,
       kNoSolution},
      {"+infinity in one sheet coordinate", [&] { return solve(with(tri, 1, kInf), held); },
       TRELKIT_ERR_NO_SOLUTION, kNoSolution},
      // Magnitudes far from 1: the normalisation keeps the geometry.
      {"coordinates and height of order 1e30", [] { return scaled_triangle(1e30F); }, TRELKIT_OK,
       ""},
      {"coordinates and height of order 1e-30", [] { return scaled_triangle(1e-30F); }, TRELKIT_OK,
       ""},
      // Below about 2.9e-36 across, 1000 / extent overflows: an exact power of two first.
      {"coordinates and height of order 1e-37", [] { return scaled_triangle(1e-37F); }, TRELKIT_OK,
       ""},
      {"subnormal coordinates and height (order 1e-39)", [] { return scaled_triangle(1e-39F); },
       TRELKIT_OK, ""},
      {"formation moved to 1e30 (its shape lost to rounding)",
       [&] { return solve(tri, transformed(held, 1.0F, 1e30F, 1e30F)); }, TRELKIT_ERR_NO_SOLUTION,
       kNoSolution},
      // Degenerate shapes.
      {"all formation points coincident", [&] { return solve(tri, std::vector<float>(6, 1.0F)); },
       TRELKIT_ERR_NO_SOLUTION, kNoSolution},
      {"all sheet vertices and all robots coincident",
       [] { return solve(std::vector<float>(6, 2.0F), std::vector<float>(6, 1.0F)); },
       TRELKIT_ERR_NO_SOLUTION, kNoSolution},
      {"collinear sheet and formation",
       [] {
         // The robots are 0.7, 0.8 and 0.7 apart along the line where the vertices are 1 apart, so
         // nothing is overstretched and the result comes from the flat shape alone.
         return solve({0, 0, 1, 0, 2, 0, 3, 0},
                      std::vector<float>{0.3F, 0, 1, 0, 1.8F, 0, 2.5F, 0});
       },
       TRELKIT_ERR_NO_SOLUTION, kNoSolution},
      {"self-crossing sheet (a bow tie), held drawn in",
       [&] {
         // In this vertex order the edges (0, 0)-(2, 2) and (2, 0)-(0, 2) cross at (1, 1). The
         // robots stand at 0.8 of the sheet's size about that point.
         const Outcome result =
             solve({0, 0, 2, 2, 2, 0, 0, 2},
                   std::vector<float>{0.2F, 0.2F, 1.8F, 1.8F, 1.8F, 0.2F, 0.2F, 1.8F}, kHoldHeight,
                   &branch);
         // Symmetric about its centre: the object hangs under it, below the holding height.
         EXPECT_NEAR(branch.po[0], 1.0F, 1e-4F);
         EXPECT_NEAR(branch.po[1], 1.0F, 1e-4F);
         EXPECT_LT(branch.po[2], kHoldHeight);
         return result;
       },
       TRELKIT_OK, ""},
      // Holding heights are taken as given: the branch keeps its shape, z follows the height.
      {"holding height 0",
       [&] {
         const Outcome result = held_at(0.0F, branch);
         EXPECT_NEAR(branch.po[2], -kExpectedDepth, 1e-5F);
         return result;
       },
       TRELKIT_OK, ""},
      {"negative holding height",
       [&] {
         const Outcome result = held_at(-2.0F, branch);
         // The depth does not depend on the height: -2.0 - 0.6 = -2.6.
         EXPECT_NEAR(branch.po[2], -2.0F - kExpectedDepth, 1e-5F);
         return result;
       },
       TRELKIT_OK, ""},
      {"holding height 3e38 (its normalised value overflows)",
       [&] {
         const Outcome result = held_at(3e38F, branch);
         // Floats near 3e38 are about 2e31 apart, so subtracting 0.6 changes nothing and exact
         // equality holds.
         EXPECT_EQ(branch.po[2], 3e38F - kExpectedDepth);  // the depth is below its rounding
         EXPECT_NEAR(branch.po[0], 0.0F, 1e-5F);
         return result;
       },
       TRELKIT_OK, ""},
      {"holding height -3e38",
       [&] {
         const Outcome result = held_at(-3e38F, branch);
         // As with the positive height, the depth is lost to rounding, so the height itself is
         // expected.
         EXPECT_EQ(branch.po[2], -3e38F);
         return result;
       },
       TRELKIT_OK, ""},
      {"NaN holding height (a branch whose height is NaN)",
       [&] {
         const Outcome result = held_at(kNaN, branch);
         EXPECT_TRUE(std::isnan(branch.po[2]));
         // The horizontal position does not depend on the holding height and stays a number even
         // when the height is NaN.
         EXPECT_NEAR(branch.po[0], 0.0F, 1e-5F);
         return result;
       },
       TRELKIT_OK, ""},
      // Time steps are taken as given.
      {"dt 0 with moving robots: an update runs, nobody moves",
       [&] {
         const Outcome result = step_with(0.0F, kUneven, absolute);
         EXPECT_EQ(absolute.size(), held.size());
         // Bounded by both sizes, so a wrong count is reported above without reading past the
         // shorter list.
         for (std::size_t i = 0; i < held.size() && i < absolute.size(); ++i) {
           EXPECT_NEAR(absolute[i], held[i], 1e-6F);  // through the local frame and back
         }
         return result;
       },
       TRELKIT_OK, ""},
      {"dt NaN with moving robots: positions become NaN",
       [&] {
         const Outcome result = step_with(kNaN, kUneven, absolute);
         // The failed step leaves its NaN positions readable, because the robots are moved before
         // the formation is solved.
         EXPECT_TRUE(std::isnan(absolute[0]));
         return result;
       },
       TRELKIT_ERR_NO_SOLUTION, kNoSolution},
      {"dt +infinity with moving robots", [&] { return step_with(kInf, kUneven, absolute); },
       TRELKIT_ERR_NO_SOLUTION, kNoSolution},
      {"dt NaN with every robot at rest: a standstill",
       [&] {
         const Outcome result = step_with(kNaN, std::vector<float>(6, 0.0F), absolute);
         // Since 0 times NaN is NaN, unchanged positions show that a team at rest is not moved
         // through velocity times dt. The match is exact, unlike in the row with dt 0.
         EXPECT_EQ(absolute, held);
         return result;
       },
       TRELKIT_OK, ""},
      // Counts.
      {"team of 1,000,000 robots (working tables beyond the memory)",
       [] {
         // Two million floats make one million points. The engine accepts a sheet of this size,
         // and the update is the call that runs out of memory.
         const std::vector<float> many(2'000'000, 1.0F);
         return solve(std::vector<float>(2'000'000, 0.0F), many);
       },
       TRELKIT_ERR_INVALID_ARGUMENT,
       "out of memory: the working tables of this call cannot be allocated"},
      {"sheet of 0 points (data null)",
       [] {
         // Creation is expected to fail, so there is no handle to free.
         trelkit_fk* fk = nullptr;
         return outcome(trelkit_fk_new(kHoldHeight, {nullptr, 0, 0}, &fk));
       },
       TRELKIT_ERR_DIMENSION_MISMATCH,
       "dimension mismatch for sheet vertex count: expected 3, got 0"},
      {"sheet of 1 point",
       [&] {
         trelkit_fk* fk = nullptr;
         // The array holds three points, but the count says one: the count decides, not the
         // storage behind it.
         return outcome(trelkit_fk_new(kHoldHeight, {tri.data(), 1, 0}, &fk));
       },
       TRELKIT_ERR_DIMENSION_MISMATCH,
       "dimension mismatch for sheet vertex count: expected 3, got 1"},
      {"sheet of 2 points",
       [&] {
         trelkit_fk* fk = nullptr;
         return outcome(trelkit_fk_new(kHoldHeight, {tri.data(), 2, 0}, &fk));
       },
       TRELKIT_ERR_DIMENSION_MISMATCH,
       "dimension mismatch for sheet vertex count: expected 3, got 2"},
      {"formation of 0 points (data null)",
       [&] {
         // The sheet is valid here, so the mismatch comes from the update and its message names
         // the formation.
         return solve(tri, {nullptr, 0, 0});
       },
       TRELKIT_ERR_DIMENSION_MISMATCH,
       "dimension mismatch for robot formation point count: expected 3, got 0"},
      {"formation of 2 points",
       [&] {
         return solve(tri, {held.data(), 2, 0});
       },
       TRELKIT_ERR_DIMENSION_MISMATCH,
       "dimension mismatch for robot formation point count: expected 3, got 2"},
      {"count 2^62, stride 2 (span fits size_t, no list can hold it)",
       [&] {
         // The span is (2^62 - 1) * 2 + 2 = 2^63 floats, which a 64-bit size_t can count, but at
         // eight bytes a point the copy would need 2^65 bytes. Only three points exist, so the
         // refusal has to come before any reading.
         return solve(tri, {held.data(), std::size_t{1} << 62, 2});
       },
       TRELKIT_ERR_INVALID_ARGUMENT, "formation is too large to copy"},
      {"count SIZE_MAX, stride 2 (span overflows)",
       [&] {
         // Here the count of floats itself, (SIZE_MAX - 1) * 2 + 2, no longer fits size_t, which
         // gives a different message from the row above.
         return solve(tri, {held.data(), kMax, 2});
       },
       TRELKIT_ERR_INVALID_ARGUMENT, "formation shape overflows usize"},
      {"count 2^59, stride 2 (a list could hold it, memory cannot)",
       [&] {
#ifdef TRELKIT_UNDER_ASAN
         // ASan's allocator aborts on an impossible size instead of throwing.
         return Outcome{TRELKIT_ERR_INVALID_ARGUMENT, "formation is too large to copy"};
#else
         // 2^59 points of eight bytes make 2^62 bytes: a size that can be expressed but not
         // allocated.
         return solve(tri, {held.data(), std::size_t{1} << 59, 2});
#endif
       },
       TRELKIT_ERR_INVALID_ARGUMENT, "formation is too large to copy"},
      // Strides.
      {"stride 0 (packed pairs, as stride 2)",
       [&] {
         trelkit_fk_solution packed{};
         const Outcome result = solve(tri, {held.data(), 3, 0}, kHoldHeight, &branch);
         EXPECT_EQ(solve(tri, {held.data(), 3, 2}, kHoldHeight, &packed).status, TRELKIT_OK);
         // Compares bits, which is stricter than ==: even 0 and -0 would count as different.
         EXPECT_EQ(std::memcmp(branch.po, packed.po, sizeof branch.po), 0);
         EXPECT_EQ(std::memcmp(branch.vo, packed.vo, sizeof branch.vo), 0);
         return result;
       },
       TRELKIT_OK, ""},
      {"stride 1",
       [&] {
         // A stride of 1 would make neighbouring points share a float, so it is refused. 0 is the
         // one value below 2 that is accepted.
         return solve(tri, {held.data(), 3, 1});
       },
       TRELKIT_ERR_INVALID_ARGUMENT, "formation stride must be at least 2"},
      {"stride 3 (one float skipped after each pair)",
       [&] {
         // The skipped slots hold NaN, so reading one by mistake would spoil the result. No gap
         // follows the last pair: the span is (3 - 1) * 3 + 2 = 8 floats, the size of this list.
         const std::vector<float> gapped = {held[0], held[1], kNaN,    held[2],
                                            held[3], kNaN,    held[4], held[5]};
         const Outcome result = solve(tri, {gapped.data(), 3, 3}, kHoldHeight, &branch);
         EXPECT_NEAR(branch.po[2], kHoldHeight - kExpectedDepth, 1e-5F);
         return result;
       },
       TRELKIT_OK, ""},
      {"stride 2^63 with 3 points (span overflows)",
       [&] {
         // Two gaps of 2^63 make 2^64, which wraps to 0 in a 64-bit size_t, so an unchecked
         // product would look like a tiny array.
         return solve(tri, {held.data(), 3, std::size_t{1} << 63});
       },
       TRELKIT_ERR_INVALID_ARGUMENT, "formation shape overflows usize"},
      {"stride SIZE_MAX with 1 point (reads two floats)",
       [&] {
         // With one point the stride is multiplied by 0 and the span is just 2 floats. Nothing
         // overflows, and the call gets as far as the check of the count.
         return solve(tri, {held.data(), 1, kMax});
       },
       TRELKIT_ERR_DIMENSION_MISMATCH,
       "dimension mismatch for robot formation point count: expected 3, got 1"},
  };

  for (const HostileCase& row : table) {
    // Names the row in each failure, including those raised by checks inside its call.
    SCOPED_TRACE(row.input);
    const Outcome got = row.call();
    // Kept apart from the comparison below so that an internal fault fails any row, even one whose
    // expected status was set to it.
    EXPECT_NE(got.status, TRELKIT_ERR_INTERNAL);
    EXPECT_EQ(got.status, row.status);
    EXPECT_EQ(got.message, row.message);
  }
}

// The manual simulation centres each formation first: a NaN or a coincident formation reaches
// the engine as such, and a rejected one keeps the previous selection.
TEST(HostileInputs, ManualSimulationKeepsItsSelectionThroughHostileFormations) {
  const ManualSimulationPtr manual = make_manual_simulation(triangle_sheet());
  const float po[3] = {0.0F, 0.0F, 0.0F};
  float first[3] = {};
  // Gives the simulation a good selection first; the loop then checks that it survives each
  // rejected formation.
  ASSERT_EQ(trelkit_manual_simulation_init(manual.get(), points(triangle_formation(3.0F, 3.0F)), po,
                                           first),
            TRELKIT_OK);
  const std::vector<float> hostile[] = {
      {kNaN, 0.0F, 1.0F, 1.0F, 2.0F, 0.0F},
      std::vector<float>(6, 1.0F),
      {kInf, 0.0F, 1.0F, 1.0F, 2.0F, 0.0F},
  };
  // One simulation goes through all the formations, so each later one also meets the state left by
  // the failures before it.
  for (const std::vector<float>& formation : hostile) {
    // Filled with a marker value, so that a write to the output by a failed call would show.
    float out[3] = {9.0F, 9.0F, 9.0F};
    const trelkit_status status =
        trelkit_manual_simulation_get_new_stable_solution(manual.get(), points(formation), out);
    // The infinite formation ends here too, not as infeasible: its mean x is infinite, and
    // infinity minus infinity is NaN for robot 0 once the team is centred.
    EXPECT_EQ(status, TRELKIT_ERR_NO_SOLUTION);
    EXPECT_EQ(last_error(), kNoSolution);
    EXPECT_EQ(out[0], 9.0F);
    std::uint8_t has = 0;
    float local[3] = {};
    ASSERT_EQ(trelkit_manual_simulation_object_position(manual.get(), &has, local), TRELKIT_OK);
    EXPECT_EQ(has, 1);
    // The height is still 2.0 - 0.6 = 1.4, from the formation given to init.
    EXPECT_NEAR(local[2], kHoldHeight - kExpectedDepth, 1e-5F);
  }
}

}  // namespace
