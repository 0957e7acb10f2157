// The manual simulation: creation, the not-initialized state, init and new formations,
// optional positions with their flags, and the formation view.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ffi_test_support.hpp"

namespace {

using namespace trelkit_test;

// Drives the manual-simulation C calls and checks their status codes, the last_error() texts and
// what lands in the out parameters. A handle starts without a formation; init or
// get_new_stable_solution stores one and picks a solution, after which the object position can be
// read in a local and an absolute frame and the centred formation through a view. The helpers
// prefill their outputs with values the tests never expect back from a write, so a missing write
// shows up. Several tests pin down how much state a failing call has already changed.
constexpr float kCx = -3.0F;
// The two centre coordinates differ in size and sign, so a result that swaps x and y or drops a
// sign fails the position checks.
constexpr float kCy = 4.0F;

// Bundles the status with both outputs, so a test can look at the flag and the point even when no
// value is present.
struct Optional3 {
  trelkit_status status;
  std::uint8_t flag;
  std::vector<float> point;
};

// Leaves the status for the caller to check. The flag starts at 7, neither 0 nor 1, and the point
// at 9s, so the zeros expected before init can only come from the call itself.
Optional3 object_position(const trelkit_manual_simulation* manual) {
  Optional3 result{0, 7, std::vector<float>(3, 9.0F)};
  result.status =
      trelkit_manual_simulation_object_position(manual, &result.flag, result.point.data());
  return result;
}
Optional3 absolute_object_position(const trelkit_manual_simulation* manual) {
  Optional3 result{0, 7, std::vector<float>(3, 9.0F)};
  result.status =
      trelkit_manual_simulation_absolute_object_position(manual, &result.flag, result.point.data());
  return result;
}
// Passes three floats although the call fills two; the last 9 is a canary, so a fresh simulation
// gives {0, 0, 9}. The status check is EXPECT_EQ because the fatal ASSERT_EQ cannot be used in a
// function that returns a value.
std::vector<float> global_position(const trelkit_manual_simulation* manual) {
  std::vector<float> point = {9.0F, 9.0F, 9.0F};
  EXPECT_EQ(trelkit_manual_simulation_global_position(manual, point.data()), TRELKIT_OK);
  return point;
}
// If the call wrote nothing this would return 7, which fails a comparison with 0 as well as with
// 1.
std::uint8_t has_formation(const trelkit_manual_simulation* manual) {
  std::uint8_t flag = 7;
  EXPECT_EQ(trelkit_manual_simulation_has_formation(manual, &flag), TRELKIT_OK);
  return flag;
}

// GoogleTest constructs a new fixture object for each TEST_F, so a test begins with a handle that
// no other test has initialized.
class ManualSimulationTest : public ::testing::Test {
 protected:
  ManualSimulationTest() : manual_(make_manual_simulation(triangle_sheet())) {}

  // Hands out_point on unchanged, which lets a test pass null here and see what init does before
  // it reports that.
  trelkit_status init(const std::vector<float>& formation, float* out_point) {
    return trelkit_manual_simulation_init(manual_.get(), points(formation), kPo, out_point);
  }

  // Start position at the formation centre (-3, 4) and height 0. As a static constexpr member it
  // is implicitly inline since C++17, so it can be passed as a pointer without a definition
  // outside the class.
  static constexpr float kPo[3] = {kCx, kCy, 0.0F};
  ManualSimulationPtr manual_;
};

TEST(ManualSimulationNew, RejectsBadArgumentsAndLeavesTheHandleNull) {
  const std::vector<float> two = {0, 0, 1, 0};
  struct Case {
    const char* name;
    trelkit_point_array sheet;
    trelkit_status status;
    std::string message;
  };
  const Case table[] = {
      {"two vertices", points(two), TRELKIT_ERR_DIMENSION_MISMATCH,
       "dimension mismatch for sheet vertex count: expected 3, got 2"},
      {"null data", trelkit_point_array{nullptr, 3, 2}, TRELKIT_ERR_NULL_POINTER,
       "null pointer passed for sheet"},
  };
  // Only the address matters: it gives a non-null handle value that is compared but must never be
  // dereferenced or freed.
  static int storage = 0;
  for (const Case& row : table) {
    SCOPED_TRACE(row.name);
    // Set again for each row; otherwise the null written by the first row would hide a missing
    // write in the second.
    auto* manual = reinterpret_cast<trelkit_manual_simulation*>(&storage);
    EXPECT_EQ(trelkit_manual_simulation_new(1.0F, row.sheet, &manual), row.status);
    EXPECT_EQ(manual, nullptr);
    EXPECT_EQ(last_error(), row.message);
  }
  EXPECT_EQ(trelkit_manual_simulation_new(1.0F, points(triangle_sheet()), nullptr),
            TRELKIT_ERR_NULL_POINTER);
  EXPECT_EQ(last_error(), "null pointer passed for out_simulation");
}

TEST_F(ManualSimulationTest, StartsNotInitialized) {
  EXPECT_EQ(has_formation(manual_.get()), 0);
  // Having no value yet is not an error: both calls return TRELKIT_OK, clear the flag to 0 and
  // overwrite the 9s with zeros. Callers therefore have to test the flag, not the status, before
  // using the point.
  for (const Optional3& position :
       {object_position(manual_.get()), absolute_object_position(manual_.get())}) {
    EXPECT_EQ(position.status, TRELKIT_OK);
    EXPECT_EQ(position.flag, 0);
    EXPECT_EQ(position.point, std::vector<float>(3, 0.0F));
  }
  EXPECT_EQ(global_position(manual_.get()), (std::vector<float>{0.0F, 0.0F, 9.0F}));

  // Unlike the position calls, the view call refuses to work without a formation. The 99s show
  // that the refusal leaves the caller's struct alone.
  trelkit_point_array view{nullptr, 99, 99};
  EXPECT_EQ(trelkit_manual_simulation_formation_view(manual_.get(), &view),
            TRELKIT_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(last_error(), "manual simulation is not initialized");
  EXPECT_EQ(view.count, 99U);
  // Not being initialized is found before a null out_view.
  EXPECT_EQ(trelkit_manual_simulation_formation_view(manual_.get(), nullptr),
            TRELKIT_ERR_INVALID_ARGUMENT);
}

TEST_F(ManualSimulationTest, NullPointersAreReportedInOrder) {
  trelkit_manual_simulation* const m = manual_.get();
  const std::vector<float> formation = triangle_formation(kCx, kCy);
  float out[3] = {9.0F, 9.0F, 9.0F};
  std::uint8_t flag = 7;
  trelkit_point_array view{};
  const std::string null_handle = "null pointer passed for manual simulation";
  struct Case {
    const char* name;
    // Wrapping the call delays it until the loop runs it, so last_error() is read right after the
    // call it belongs to. Calls made while the table was being built would leave just one message
    // to compare.
    std::function<trelkit_status()> call;
    std::string message;
  };
  // The rows for the two object positions cover the handle and the flag but not a null out_point,
  // because that one is reported only after the flag was written and so would break the flag check
  // below the loop.
  const Case table[] = {
      {"init handle",
       [&] { return trelkit_manual_simulation_init(nullptr, points(formation), kPo, out); },
       null_handle},
      {"init po",
       [&] { return trelkit_manual_simulation_init(m, points(formation), nullptr, out); },
       "null pointer passed for po_initial"},
      {"new solution handle",
       [&] {
         return trelkit_manual_simulation_get_new_stable_solution(nullptr, points(formation), out);
       },
       null_handle},
      {"has formation handle",
       [&] { return trelkit_manual_simulation_has_formation(nullptr, &flag); }, null_handle},
      {"has formation out", [&] { return trelkit_manual_simulation_has_formation(m, nullptr); },
       "null pointer passed for out_has_value"},
      {"object handle",
       [&] { return trelkit_manual_simulation_object_position(nullptr, &flag, out); }, null_handle},
      {"object flag", [&] { return trelkit_manual_simulation_object_position(m, nullptr, out); },
       "null pointer passed for out_has_value"},
      {"absolute handle",
       [&] { return trelkit_manual_simulation_absolute_object_position(nullptr, &flag, out); },
       null_handle},
      {"absolute flag",
       [&] { return trelkit_manual_simulation_absolute_object_position(m, nullptr, out); },
       "null pointer passed for out_has_value"},
      {"global handle", [&] { return trelkit_manual_simulation_global_position(nullptr, out); },
       null_handle},
      {"global out", [&] { return trelkit_manual_simulation_global_position(m, nullptr); },
       "null pointer passed for out_point"},
      {"view handle", [&] { return trelkit_manual_simulation_formation_view(nullptr, &view); },
       null_handle},
  };
  for (const Case& row : table) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.call(), TRELKIT_ERR_NULL_POINTER);
    EXPECT_EQ(last_error(), row.message);
  }
  // The rows share flag and out, so one check after the loop shows that no rejected call wrote to
  // the flag or to the first float.
  EXPECT_EQ(flag, 7);
  EXPECT_EQ(out[0], 9.0F);
  // A null po_initial leaves the simulation uninitialized.
  EXPECT_EQ(has_formation(m), 0);
}

TEST_F(ManualSimulationTest, InitSelectsTheBranchAndReportsItInBothFrames) {
  const std::vector<float> formation = triangle_formation(kCx, kCy);
  float returned[3] = {};
  ASSERT_EQ(init(formation, returned), TRELKIT_OK);
  EXPECT_EQ(last_error(), "");
  EXPECT_EQ(has_formation(manual_.get()), 1);

  const Optional3 local = object_position(manual_.get());
  const Optional3 absolute = absolute_object_position(manual_.get());
  const std::vector<float> origin = global_position(manual_.get());
  ASSERT_EQ(local.flag, 1);
  ASSERT_EQ(absolute.flag, 1);
  EXPECT_EQ(origin[2], 9.0F);  // exactly two floats are written
  // The origin of the local frame is the centre of the formation, not one of its robots. It is
  // compared with a tolerance because it is a computed value, unlike the kCx the formation was
  // built from.
  EXPECT_NEAR(origin[0], kCx, 1e-5);
  EXPECT_NEAR(origin[1], kCy, 1e-5);
  // Exact equality holds because the same two floats are added again here. Only x and y are
  // shifted; the height is the same in both frames.
  EXPECT_EQ(absolute.point[0], local.point[0] + origin[0]);
  EXPECT_EQ(absolute.point[1], local.point[1] + origin[1]);
  EXPECT_EQ(absolute.point[2], local.point[2]);
  // init hands back the absolute position, not the local one; with the centre at (-3, 4) the two
  // differ clearly in x and y.
  EXPECT_EQ(std::vector<float>(returned, returned + 3), absolute.point);
  EXPECT_NEAR(absolute.point[0], kCx, 1e-4);
  EXPECT_NEAR(absolute.point[1], kCy, 1e-4);
  EXPECT_NEAR(absolute.point[2], kHoldHeight - kExpectedDepth, 1e-4);

  trelkit_point_array view{};
  ASSERT_EQ(trelkit_manual_simulation_formation_view(manual_.get(), &view), TRELKIT_OK);
  EXPECT_EQ(view.count, 3U);
  EXPECT_EQ(view.stride, 2U);
  const std::vector<float> centred = view_floats(view);
  for (std::size_t i = 0; i < centred.size(); ++i) {
    // Points are stored as x, y pairs, so i % 2 picks the matching origin coordinate: index 3 is
    // the y of robot 1 and has origin[1] subtracted.
    EXPECT_NEAR(centred[i], formation[i] - origin[i % 2], 1e-5) << i;
  }
}

TEST_F(ManualSimulationTest, ANullOutPointIsReportedAfterTheStateChanged) {
  const std::vector<float> formation = triangle_formation(kCx, kCy);
  // The error concerns the output alone. By then the formation is stored and a solution selected,
  // so a caller must not take this status to mean that nothing happened.
  ASSERT_EQ(init(formation, nullptr), TRELKIT_ERR_NULL_POINTER);
  EXPECT_EQ(last_error(), "null pointer passed for out_point");
  EXPECT_EQ(has_formation(manual_.get()), 1);
  EXPECT_EQ(object_position(manual_.get()).flag, 1);

  // Shifting the centre by 2 makes the second update visible: the global x goes from -3 to -1 even
  // though the call returns an error.
  const std::vector<float> moved = triangle_formation(kCx + 2.0F, kCy);
  ASSERT_EQ(
      trelkit_manual_simulation_get_new_stable_solution(manual_.get(), points(moved), nullptr),
      TRELKIT_ERR_NULL_POINTER);
  EXPECT_EQ(last_error(), "null pointer passed for out_point");
  EXPECT_NEAR(global_position(manual_.get())[0], kCx + 2.0F, 1e-5);

  // The position functions write their flag before testing out_point.
  std::uint8_t flag = 7;
  EXPECT_EQ(trelkit_manual_simulation_object_position(manual_.get(), &flag, nullptr),
            TRELKIT_ERR_NULL_POINTER);
  EXPECT_EQ(last_error(), "null pointer passed for out_point");
  EXPECT_EQ(flag, 1);
  // Put back to 7, since the 1 left by the previous call would pass for a write by the next one.
  flag = 7;
  EXPECT_EQ(trelkit_manual_simulation_absolute_object_position(manual_.get(), &flag, nullptr),
            TRELKIT_ERR_NULL_POINTER);
  EXPECT_EQ(flag, 1);
  // And a view function rebuilds its buffer before testing out_view.
  EXPECT_EQ(trelkit_manual_simulation_formation_view(manual_.get(), nullptr),
            TRELKIT_ERR_NULL_POINTER);
  EXPECT_EQ(last_error(), "null pointer passed for out_view");
}

TEST_F(ManualSimulationTest, AWrongPointCountChangesNothing) {
  const std::vector<float> two = {0, 0, 1, 1};
  float out[3] = {9.0F, 9.0F, 9.0F};
  // Four floats make two points. The count is checked before anything is stored, so in contrast to
  // a null out_point this failure leaves the simulation uninitialized.
  EXPECT_EQ(init(two, out), TRELKIT_ERR_DIMENSION_MISMATCH);
  EXPECT_EQ(last_error(), "dimension mismatch for robot formation point count: expected 3, got 2");
  EXPECT_EQ(has_formation(manual_.get()), 0);
  EXPECT_EQ(trelkit_manual_simulation_get_new_stable_solution(manual_.get(), points(two), out),
            TRELKIT_ERR_DIMENSION_MISMATCH);
  EXPECT_EQ(has_formation(manual_.get()), 0);
  EXPECT_EQ(global_position(manual_.get()), (std::vector<float>{0.0F, 0.0F, 9.0F}));
  EXPECT_EQ(out[0], 9.0F);
}

TEST_F(ManualSimulationTest, NewFormationsWorkWithoutInitAndMatchTheAbsolutePosition) {
  const std::vector<float> formation = triangle_formation(kCx, kCy);
  float first[3] = {};
  ASSERT_EQ(
      trelkit_manual_simulation_get_new_stable_solution(manual_.get(), points(formation), first),
      TRELKIT_OK);
  EXPECT_EQ(std::vector<float>(first, first + 3), absolute_object_position(manual_.get()).point);
  EXPECT_NEAR(first[0], kCx, 1e-4);
  EXPECT_NEAR(first[1], kCy, 1e-4);
  float second[3] = {};
  ASSERT_EQ(
      trelkit_manual_simulation_get_new_stable_solution(manual_.get(), points(formation), second),
      TRELKIT_OK);
  // Solving the same formation again has to give the identical floats, so having a previous
  // selection must not make the result drift.
  EXPECT_EQ(std::vector<float>(second, second + 3), std::vector<float>(first, first + 3));
}

TEST_F(ManualSimulationTest, AFailedUpdateKeepsTheSelectionButShowsTheNewFormation) {
  float out[3] = {};
  ASSERT_EQ(init(triangle_formation(kCx, kCy), out), TRELKIT_OK);
  const Optional3 before = object_position(manual_.get());
  std::uint8_t flag = 0;
  std::size_t index_before = 99;
  ASSERT_EQ(trelkit_manual_simulation_solution_index(manual_.get(), &flag, &index_before),
            TRELKIT_OK);

  // The factor 1.5 spreads the robots too far for the sheet, and the new centre (20, 30) is far
  // from (-3, 4), so it is easy to tell which formation a later read reflects.
  const std::vector<float> wide = triangle(1.5F, 20.0F, 30.0F);
  float untouched[3] = {9.0F, 9.0F, 9.0F};
  EXPECT_EQ(
      trelkit_manual_simulation_get_new_stable_solution(manual_.get(), points(wide), untouched),
      TRELKIT_ERR_INFEASIBLE_FORMATION);
  EXPECT_EQ(last_error(), "robot formation is infeasible for the sheet shape");
  EXPECT_EQ(untouched[0], 9.0F);

  // After the failure the handle holds a mix: the local object position and the solution index
  // come from the last success, while the origin already belongs to the rejected formation.
  EXPECT_EQ(object_position(manual_.get()).point, before.point);
  std::size_t index_after = 99;
  ASSERT_EQ(trelkit_manual_simulation_solution_index(manual_.get(), &flag, &index_after),
            TRELKIT_OK);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(index_after, index_before);
  const std::vector<float> origin = global_position(manual_.get());
  EXPECT_NEAR(origin[0], 20.0F, 1e-4);
  EXPECT_NEAR(origin[1], 30.0F, 1e-4);
  std::size_t count = 99;
  ASSERT_EQ(trelkit_manual_simulation_solution_count(manual_.get(), &count), TRELKIT_OK);
  // The solution list is empty although a solution index is still reported, so the kept index must
  // not be used to look into the current list.
  EXPECT_EQ(count, 0U);
}

TEST_F(ManualSimulationTest, AViewKeepsItsValuesUntilTakenAgain) {
  float out[3] = {};
  ASSERT_EQ(init(triangle_formation(kCx, kCy), out), TRELKIT_OK);
  trelkit_point_array before{};
  ASSERT_EQ(trelkit_manual_simulation_formation_view(manual_.get(), &before), TRELKIT_OK);
  // Copied out now, because the check after the update reads through the old view again and needs
  // something independent to compare with.
  const std::vector<float> old_values = view_floats(before);

  // A smaller contraction changes the centred formation.
  const std::vector<float> tighter = triangle(0.6F, kCx, kCy);
  ASSERT_EQ(trelkit_manual_simulation_get_new_stable_solution(manual_.get(), points(tighter), out),
            TRELKIT_OK);
  EXPECT_EQ(view_floats(before), old_values);

  // Taking the view again rebuilds the buffer, so from here on the test reads only the new view
  // and compares it with the saved copy.
  trelkit_point_array after{};
  ASSERT_EQ(trelkit_manual_simulation_formation_view(manual_.get(), &after), TRELKIT_OK);
  EXPECT_NE(view_floats(after), old_values);
}

}  // namespace
