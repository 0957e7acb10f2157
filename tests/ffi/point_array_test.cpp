// Conversion of strided point arrays: the checks, their order, and what is read.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "ffi_test_support.hpp"

namespace {

using namespace trelkit_test;

// Passes point arrays with unusual data pointers, counts and strides to the C calls and checks
// which error wins, what memory is read and what gets stored. Most cases go through set_velocity
// on a three-robot simulation and are read back through the velocity view. The expected order is
// null data (skipped for a count of 0), stride, overflow of the shape, size too large to copy, and
// last the number of robots. The final test sends three of these faults through the other calls
// that take arrays, to check the label in each message.
constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
// Half the range of a 64-bit std::size_t, which this shift relies on. With stride 2 it is the
// smallest count whose span no longer fits.
constexpr std::size_t kHalf = std::size_t{1} << 63;

class PointArrayTest : public ::testing::Test {
 protected:
  // Three robots mean that only a count of 3 is accepted. No test here takes a step, so the stored
  // velocities change only through set_velocity.
  void SetUp() override {
    const float po[3] = {0.0F, 0.0F, 0.0F};
    simulation_ = make_simulation(triangle_sheet(), triangle_formation(), po, 0.1F);
  }

  // Takes a new view on each call and returns a copy, so the result stays valid for comparison
  // after later calls.
  std::vector<float> velocities() {
    trelkit_point_array view{};
    EXPECT_EQ(trelkit_simulation_velocity_view(simulation_.get(), &view), TRELKIT_OK);
    return view_floats(view);
  }

  SimulationPtr simulation_;
};

struct ConversionCase {
  const char* name;
  std::vector<float> guarded;  // floats placed right before an inaccessible page
  // Kept apart from an empty guarded list, which must still yield a non-null pointer: the rows
  // that expect a stride or overflow error with no floats would otherwise stop at the null check.
  bool null_data;
  std::size_t count;
  std::size_t stride;
  trelkit_status status;
  std::string message;
};

// Every row is converted with the label "velocity" on a 3-robot simulation; none may read
// past the guarded floats (that would crash) or change the stored velocities.
TEST_F(PointArrayTest, ChecksRunInOrderAndNeverReadPastTheArray) {
  // This message is the sign that conversion succeeded. The convertible rows have 0, 1 or 2
  // points, so they pass the array checks and then fail on the robot count, which also keeps the
  // stored velocities unchanged.
  const std::string mismatch = "dimension mismatch for robot velocity count: expected 3, got ";
  const std::string stride = "velocity stride must be at least 2";
  const std::string overflow = "velocity shape overflows usize";
  // An array spans (count - 1) * stride + 2 floats, as nothing is needed after the last y. Two
  // points with stride 3 span 5, exactly the guarded list, and one point spans 2 whatever the
  // stride. For the overflows, 3 points with stride kMax / 2 + 1 already exceed the range in the
  // product, 2 points with stride kMax do so when 2 is added, and kHalf points with stride 2 reach
  // kMax + 1.
  const ConversionCase table[] = {
      {"empty null array converts", {}, true, 0, 0, TRELKIT_ERR_DIMENSION_MISMATCH, mismatch + "0"},
      {"empty array is not read", {}, false, 0, 2, TRELKIT_ERR_DIMENSION_MISMATCH, mismatch + "0"},
      {"empty array still gets the stride check",
       {},
       true,
       0,
       1,
       TRELKIT_ERR_INVALID_ARGUMENT,
       stride},
      {"null data before a bad stride",
       {},
       true,
       3,
       1,
       TRELKIT_ERR_NULL_POINTER,
       "null pointer passed for velocity"},
      {"null data before an overflow",
       {},
       true,
       kMax,
       2,
       TRELKIT_ERR_NULL_POINTER,
       "null pointer passed for velocity"},
      {"stride 1", {1, 2, 3, 4}, false, 3, 1, TRELKIT_ERR_INVALID_ARGUMENT, stride},
      {"bad stride before an overflow", {}, false, kMax, 1, TRELKIT_ERR_INVALID_ARGUMENT, stride},
      {"one point reads two floats, huge stride",
       {1, 2},
       false,
       1,
       kMax,
       TRELKIT_ERR_DIMENSION_MISMATCH,
       mismatch + "1"},
      {"one point reads two floats, stride 3",
       {1, 2},
       false,
       1,
       3,
       TRELKIT_ERR_DIMENSION_MISMATCH,
       mismatch + "1"},
      {"two points, packed, end at the guard",
       {1, 2, 3, 4},
       false,
       2,
       0,
       TRELKIT_ERR_DIMENSION_MISMATCH,
       mismatch + "2"},
      {"two points, stride 3, end at the guard",
       {1, 2, 0, 3, 4},
       false,
       2,
       3,
       TRELKIT_ERR_DIMENSION_MISMATCH,
       mismatch + "2"},
      {"product overflows", {}, false, kMax, 2, TRELKIT_ERR_INVALID_ARGUMENT, overflow},
      {"product overflows, large stride",
       {},
       false,
       3,
       kMax / 2 + 1,
       TRELKIT_ERR_INVALID_ARGUMENT,
       overflow},
      {"sum overflows", {}, false, 2, kMax, TRELKIT_ERR_INVALID_ARGUMENT, overflow},
      {"sum overflows by one", {}, false, kHalf, 2, TRELKIT_ERR_INVALID_ARGUMENT, overflow},
      // (kHalf - 1) points span kMax - 1 floats: no overflow, but no list can hold that many
      // points, so the call is refused before reading anything.
      {"largest representable span",
       {},
       false,
       kHalf - 1,
       2,
       TRELKIT_ERR_INVALID_ARGUMENT,
       "velocity is too large to copy"},
  };
  const std::vector<float> before = velocities();
  for (const ConversionCase& row : table) {
    SCOPED_TRACE(row.name);
    // Built inside the loop so that each row's floats end right at their own inaccessible page; it
    // has to outlive the call that reads through array.
    const GuardedFloats guarded(row.guarded);
    const trelkit_point_array array{row.null_data ? nullptr : guarded.data(), row.count,
                                    row.stride};
    EXPECT_EQ(trelkit_simulation_set_velocity(simulation_.get(), array), row.status);
    EXPECT_EQ(last_error(), row.message);
    EXPECT_EQ(velocities(), before);
  }
}

TEST_F(PointArrayTest, StrideZeroIsTwoAndLargerStridesSkipFloats) {
  const std::vector<float> packed = {1, 2, 3, 4, 5, 6};
  // The -9 entries are filler between points and would show up in the stored velocities if read.
  // Eight floats are enough for stride 3, (3 - 1) * 3 + 2, so there is no filler after the last
  // point.
  const std::vector<float> stride3 = {1, 2, -9, 3, 4, -9, 5, 6};
  const std::vector<float> stride4 = {1, 2, -9, -9, 3, 4, -9, -9, 5, 6};
  const trelkit_point_array arrays[] = {
      {packed.data(), 3, 0},
      {packed.data(), 3, 2},
      {stride3.data(), 3, 3},
      {stride4.data(), 3, 4},
  };
  for (const trelkit_point_array& array : arrays) {
    SCOPED_TRACE(array.stride);
    ASSERT_EQ(trelkit_simulation_set_velocity(simulation_.get(), array), TRELKIT_OK);
    EXPECT_EQ(velocities(), packed);
  }
}

TEST_F(PointArrayTest, InputsAreCopied) {
  std::vector<float> floats = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(trelkit_simulation_set_velocity(simulation_.get(), points(floats)), TRELKIT_OK);
  // Assigning the same number of floats reuses the vector's memory, so a simulation that had kept
  // the pointer would now return zeros.
  floats.assign(6, 0.0F);
  EXPECT_EQ(velocities(), (std::vector<float>{1, 2, 3, 4, 5, 6}));
}

TEST_F(PointArrayTest, ValuesAreTakenAsGiven) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> floats = {inf, -inf, nan, -0.0F, 1e30F, -1e-30F};
  ASSERT_EQ(trelkit_simulation_set_velocity(simulation_.get(), points(floats)), TRELKIT_OK);
  const std::vector<float> stored = velocities();
  // Has to be fatal, because the checks below index up to element 5.
  ASSERT_EQ(stored.size(), 6U);
  EXPECT_EQ(stored[0], inf);
  EXPECT_EQ(stored[1], -inf);
  // NaN compares unequal even to itself, so the vectors cannot be compared as a whole as in the
  // other tests.
  EXPECT_TRUE(std::isnan(stored[2]));
  // -0.0F == 0.0F is true, so only the sign bit shows whether the sign was kept.
  EXPECT_TRUE(std::signbit(stored[3]));
  EXPECT_EQ(stored[4], 1e30F);
  EXPECT_EQ(stored[5], -1e-30F);
}

// Each function that takes a point array names it by its own label.
TEST(PointArrayLabels, EveryInputIsNamedInItsMessages) {
  const std::vector<float> sheet = triangle_sheet();
  const std::vector<float> formation = triangle_formation();
  const float po[3] = {0.0F, 0.0F, 0.0F};
  const FkPtr fk = make_fk(sheet);
  const SimulationPtr simulation = make_simulation(sheet, formation, po, 0.1F);
  const ManualSimulationPtr manual = make_manual_simulation(sheet);

  struct Input {
    const char* label;
    std::function<trelkit_status(trelkit_point_array)> call;
  };
  // The lambdas capture by reference, so the vectors and handles above must outlive this table.
  // Where a call takes further arguments, those are valid, which leaves the array under test as
  // the only possible cause of an error.
  const Input inputs[] = {
      {"sheet",
       [&](trelkit_point_array array) {
         // Starts null and is not freed, since each array sent through these lambdas is one that
         // the call has to reject.
         trelkit_fk* out = nullptr;
         return trelkit_fk_new(1.0F, array, &out);
       }},
      {"formation",
       [&](trelkit_point_array array) {
         return trelkit_fk_update_stable_solutions(fk.get(), array);
       }},
      {"sheet",
       [&](trelkit_point_array array) {
         trelkit_simulation* out = nullptr;
         return trelkit_simulation_new(1.0F, array, points(formation), po, 0.1F, &out);
       }},
      {"initial formation",
       [&](trelkit_point_array array) {
         trelkit_simulation* out = nullptr;
         return trelkit_simulation_new(1.0F, points(sheet), array, po, 0.1F, &out);
       }},
      {"velocity",
       [&](trelkit_point_array array) {
         return trelkit_simulation_set_velocity(simulation.get(), array);
       }},
      {"sheet",
       [&](trelkit_point_array array) {
         trelkit_manual_simulation* out = nullptr;
         return trelkit_manual_simulation_new(1.0F, array, &out);
       }},
      {"formation",
       [&](trelkit_point_array array) {
         float point[3];
         return trelkit_manual_simulation_init(manual.get(), array, po, point);
       }},
      {"formation",
       [&](trelkit_point_array array) {
         float point[3];
         return trelkit_manual_simulation_get_new_stable_solution(manual.get(), array, point);
       }},
  };
  for (const Input& input : inputs) {
    SCOPED_TRACE(input.label);
    const std::string label = input.label;
    // Stride 0 stands for 2 and is valid, so the missing data is the only fault in this array.
    EXPECT_EQ(input.call(trelkit_point_array{nullptr, 3, 0}), TRELKIT_ERR_NULL_POINTER);
    EXPECT_EQ(last_error(), "null pointer passed for " + label);
    EXPECT_EQ(input.call(points(formation, 1)), TRELKIT_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(last_error(), label + " stride must be at least 2");
    // The data pointer is real, so the call gets past the null check; (kMax - 1) * 2 then
    // overflows before any float is read.
    EXPECT_EQ(input.call(trelkit_point_array{formation.data(), kMax, 2}),
              TRELKIT_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(last_error(), label + " shape overflows usize");
  }
  // Rejected inputs leave the manual simulation as it was.
  std::uint8_t has_formation = 1;
  ASSERT_EQ(trelkit_manual_simulation_has_formation(manual.get(), &has_formation), TRELKIT_OK);
  EXPECT_EQ(has_formation, 0);
}

}  // namespace
