// The fixed-step simulation: creation, velocities, steps, positions and views.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ffi_test_support.hpp"

namespace {

using namespace trelkit_test;

// Triangle formation centred on (5, 7): the object hangs under (5, 7).
constexpr float kCx = 5.0F;
constexpr float kCy = 7.0F;
// A quarter is exact in binary, so steps such as 2 * 0.25 = 0.5 and -4 * 0.25 = -1 add no rounding
// of their own.
constexpr float kDt = 0.25F;

// Gives a non-null handle value to start from, so a creation call that fails without writing null
// is noticed. It points at an int and must never be used as a simulation.
trelkit_simulation* sentinel() {
  static int storage = 0;
  return reinterpret_cast<trelkit_simulation*>(&storage);
}

// Takes a fresh view and returns a copy of its floats. A test that still holds an earlier view of
// the same kind must read it before calling this, because taking the view again renews its buffer;
// the same goes for the two helpers below.
std::vector<float> formation_view(trelkit_simulation* simulation) {
  trelkit_point_array view{};
  EXPECT_EQ(trelkit_simulation_formation_view(simulation, &view), TRELKIT_OK);
  return view_floats(view);
}
std::vector<float> absolute_formation_view(trelkit_simulation* simulation) {
  trelkit_point_array view{};
  EXPECT_EQ(trelkit_simulation_absolute_formation_view(simulation, &view), TRELKIT_OK);
  return view_floats(view);
}
std::vector<float> velocity_view(trelkit_simulation* simulation) {
  trelkit_point_array view{};
  EXPECT_EQ(trelkit_simulation_velocity_view(simulation, &view), TRELKIT_OK);
  return view_floats(view);
}

// Returns the position in the local frame, whose origin is robot 0; add the global position to x
// and y to get the absolute one.
std::vector<float> object_position(const trelkit_simulation* simulation) {
  std::vector<float> point(3);
  EXPECT_EQ(trelkit_simulation_object_position(simulation, point.data()), TRELKIT_OK);
  return point;
}

class SimulationTest : public ::testing::Test {
 protected:
  SimulationTest()
      : initial_(triangle_formation(kCx, kCy)),
        simulation_(make_simulation(triangle_sheet(), initial_, kPo, kDt)) {}

  static constexpr float kPo[3] = {0.0F, 0.0F, 0.0F};
  // Must stay declared before simulation_: members are initialized in declaration order, and
  // creating the simulation reads this vector.
  std::vector<float> initial_;
  SimulationPtr simulation_;
};

TEST(SimulationNew, RejectsBadArgumentsInOrderAndLeavesTheHandleNull) {
  const std::vector<float> sheet = triangle_sheet();
  const std::vector<float> formation = triangle_formation();
  const std::vector<float> two = {0, 0, 1, 0};
  const std::vector<float> wide = triangle(1.2F);
  // Three robots on the same point (1, 1). This passes the feasibility check that the wide
  // triangle fails, but then leaves nothing to solve for, which gives the separate no-solution
  // status.
  const std::vector<float> coincident(6, 1.0F);
  const float po[3] = {0, 0, 0};
  // The count of 3 and the stride of 0 are both acceptable, so only the null data can be reported.
  const trelkit_point_array null3{nullptr, 3, 0};
  // The arrays refer to the vectors above without owning them, so those vectors have to live as
  // long as the table.
  struct Case {
    const char* name;
    trelkit_point_array sheet;
    trelkit_point_array formation;
    const float* po;
    trelkit_status status;
    std::string message;
  };
  // Rows often carry a later fault as well, to show which one wins. Both arrays are converted
  // first, sheet before formation, then po is tested, then the sheet and formation counts, then
  // feasibility, and solving comes last. In the two-vertex row the formation is short too, yet the
  // sheet is named.
  const Case table[] = {
      {"null sheet data before all else", null3, null3, nullptr, TRELKIT_ERR_NULL_POINTER,
       "null pointer passed for sheet"},
      {"null formation data before null po", points(sheet), null3, nullptr,
       TRELKIT_ERR_NULL_POINTER, "null pointer passed for initial formation"},
      {"formation stride", points(sheet), points(formation, 1), nullptr,
       TRELKIT_ERR_INVALID_ARGUMENT, "initial formation stride must be at least 2"},
      {"null po", points(sheet), points(formation), nullptr, TRELKIT_ERR_NULL_POINTER,
       "null pointer passed for po_initial"},
      {"two-vertex sheet", points(two), points(two), po, TRELKIT_ERR_DIMENSION_MISMATCH,
       "dimension mismatch for sheet vertex count: expected 3, got 2"},
      {"short formation", points(sheet), points(two), po, TRELKIT_ERR_DIMENSION_MISMATCH,
       "dimension mismatch for robot formation point count: expected 3, got 2"},
      {"infeasible formation", points(sheet), points(wide), po, TRELKIT_ERR_INFEASIBLE_FORMATION,
       "robot formation is infeasible for the sheet shape"},
      {"no solution", points(sheet), points(coincident), po, TRELKIT_ERR_NO_SOLUTION,
       "no TREL solution found"},
  };
  for (const Case& row : table) {
    SCOPED_TRACE(row.name);
    // Renewed for each row, so the null left by one failure cannot stand in for a missing write in
    // the next.
    trelkit_simulation* simulation = sentinel();
    EXPECT_EQ(trelkit_simulation_new(1.0F, row.sheet, row.formation, row.po, 0.1F, &simulation),
              row.status);
    EXPECT_EQ(simulation, nullptr);
    EXPECT_EQ(last_error(), row.message);
  }
  EXPECT_EQ(trelkit_simulation_new(1.0F, points(sheet), points(formation), po, 0.1F, nullptr),
            TRELKIT_ERR_NULL_POINTER);
  EXPECT_EQ(last_error(), "null pointer passed for out_simulation");
}

TEST_F(SimulationTest, StartsAtTheInitialFormationWithRobotZeroAsOrigin) {
  float dt = 0.0F;
  ASSERT_EQ(trelkit_simulation_dt(simulation_.get(), &dt), TRELKIT_OK);
  EXPECT_EQ(dt, kDt);

  float origin[3] = {-1.0F, -1.0F, -1.0F};
  ASSERT_EQ(trelkit_simulation_global_position(simulation_.get(), origin), TRELKIT_OK);
  // The origin is robot 0 itself, taken over without arithmetic, so it is compared exactly. The
  // object's absolute position is still near (5, 7), the centre of the formation.
  EXPECT_EQ(origin[0], initial_[0]);
  EXPECT_EQ(origin[1], initial_[1]);
  EXPECT_EQ(origin[2], -1.0F);  // exactly two floats are written

  EXPECT_EQ(absolute_formation_view(simulation_.get()), initial_);
  const std::vector<float> local = formation_view(simulation_.get());
  ASSERT_EQ(local.size(), initial_.size());
  for (std::size_t i = 0; i < local.size(); ++i) {
    // Subtracts robot 0's x for even indices and its y for odd ones, so the first two entries come
    // out as 0 and the rest are offsets from robot 0.
    EXPECT_EQ(local[i], initial_[i] - initial_[i % 2]) << i;
  }
  EXPECT_EQ(velocity_view(simulation_.get()), std::vector<float>(6, 0.0F));

  const std::vector<float> local_po = object_position(simulation_.get());
  float absolute[3] = {};
  ASSERT_EQ(trelkit_simulation_absolute_object_position(simulation_.get(), absolute), TRELKIT_OK);
  // Equal to the last bit, because the same floats are added here. The height takes no part in the
  // shift, as the origin has only x and y.
  EXPECT_EQ(absolute[0], local_po[0] + origin[0]);
  EXPECT_EQ(absolute[1], local_po[1] + origin[1]);
  EXPECT_EQ(absolute[2], local_po[2]);
  EXPECT_NEAR(absolute[0], kCx, 1e-4);
  EXPECT_NEAR(absolute[1], kCy, 1e-4);
  EXPECT_NEAR(absolute[2], kHoldHeight - kExpectedDepth, 1e-4);
}

TEST_F(SimulationTest, NullPointersAreReportedInOrderAndNothingIsWritten) {
  trelkit_simulation* const s = simulation_.get();
  float out[3] = {9.0F, 9.0F, 9.0F};
  // The 99s and the 9s in out are shared by all rows and checked once after the loop, so a write
  // by any rejected call to these checked fields would be seen there.
  trelkit_point_array view{nullptr, 99, 99};
  const std::string null_handle = "null pointer passed for simulation";
  struct Case {
    const char* name;
    std::function<trelkit_status()> call;
    std::string message;
  };
  // In the set_velocity row the array is empty and would itself be refused for its count, so the
  // expected message also shows that the handle is tested first.
  const Case table[] = {
      {"set_velocity", [&] { return trelkit_simulation_set_velocity(nullptr, {}); }, null_handle},
      {"step", [&] { return trelkit_simulation_step(nullptr); }, null_handle},
      {"dt handle", [&] { return trelkit_simulation_dt(nullptr, out); }, null_handle},
      {"dt out", [&] { return trelkit_simulation_dt(s, nullptr); },
       "null pointer passed for out_dt"},
      {"object handle", [&] { return trelkit_simulation_object_position(nullptr, out); },
       null_handle},
      {"object out", [&] { return trelkit_simulation_object_position(s, nullptr); },
       "null pointer passed for out_point"},
      {"absolute handle", [&] { return trelkit_simulation_absolute_object_position(nullptr, out); },
       null_handle},
      {"absolute out", [&] { return trelkit_simulation_absolute_object_position(s, nullptr); },
       "null pointer passed for out_point"},
      {"global handle", [&] { return trelkit_simulation_global_position(nullptr, out); },
       null_handle},
      {"global out", [&] { return trelkit_simulation_global_position(s, nullptr); },
       "null pointer passed for out_point"},
      {"formation view handle", [&] { return trelkit_simulation_formation_view(nullptr, &view); },
       null_handle},
      {"formation view out", [&] { return trelkit_simulation_formation_view(s, nullptr); },
       "null pointer passed for out_view"},
      {"absolute view handle",
       [&] { return trelkit_simulation_absolute_formation_view(nullptr, &view); }, null_handle},
      {"absolute view out", [&] { return trelkit_simulation_absolute_formation_view(s, nullptr); },
       "null pointer passed for out_view"},
      {"velocity view handle", [&] { return trelkit_simulation_velocity_view(nullptr, &view); },
       null_handle},
      {"velocity view out", [&] { return trelkit_simulation_velocity_view(s, nullptr); },
       "null pointer passed for out_view"},
  };
  for (const Case& row : table) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.call(), TRELKIT_ERR_NULL_POINTER);
    EXPECT_EQ(last_error(), row.message);
  }
  EXPECT_EQ(out[0], 9.0F);
  EXPECT_EQ(out[1], 9.0F);
  EXPECT_EQ(out[2], 9.0F);
  EXPECT_EQ(view.data, nullptr);
  EXPECT_EQ(view.count, 99U);
}

TEST_F(SimulationTest, AWrongVelocityCountKeepsTheOldVelocities) {
  const std::vector<float> v = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(trelkit_simulation_set_velocity(simulation_.get(), points(v)), TRELKIT_OK);
  const std::vector<float> too_few = {9, 9, 9, 9};
  const std::vector<float> too_many = {9, 9, 9, 9, 9, 9, 9, 9};
  struct Case {
    trelkit_point_array array;
    std::size_t got;
  };
  // The second number counts points, not floats: 4 floats are 2 points and 8 floats are 4. Null
  // data with a count of 0 is a valid empty array, so it reaches the count check instead of a null
  // pointer error.
  const Case table[] = {{points(too_few), 2}, {points(too_many), 4}, {{nullptr, 0, 0}, 0}};
  for (const Case& row : table) {
    SCOPED_TRACE(row.got);
    EXPECT_EQ(trelkit_simulation_set_velocity(simulation_.get(), row.array),
              TRELKIT_ERR_DIMENSION_MISMATCH);
    EXPECT_EQ(last_error(), "dimension mismatch for robot velocity count: expected 3, got " +
                                std::to_string(row.got));
    // Compares with the velocities set before the loop, so a partial copy of the 9s from a short
    // or long array would be caught.
    EXPECT_EQ(velocity_view(simulation_.get()), v);
  }
}

TEST_F(SimulationTest, AStandstillStepChangesNothing) {
  const std::vector<float> local = formation_view(simulation_.get());
  const std::vector<float> po = object_position(simulation_.get());
  // No velocity was set, so the robots move by zero. The step still has to succeed, and the object
  // has to come out at exactly the same position.
  ASSERT_EQ(trelkit_simulation_step(simulation_.get()), TRELKIT_OK);
  EXPECT_EQ(last_error(), "");
  EXPECT_EQ(formation_view(simulation_.get()), local);
  EXPECT_EQ(absolute_formation_view(simulation_.get()), initial_);
  EXPECT_EQ(object_position(simulation_.get()), po);
}

TEST_F(SimulationTest, ViewsAreSnapshotsUntilTakenAgain) {
  trelkit_point_array before{};
  ASSERT_EQ(trelkit_simulation_absolute_formation_view(simulation_.get(), &before), TRELKIT_OK);
  EXPECT_EQ(before.count, 3U);
  EXPECT_EQ(before.stride, 2U);
  trelkit_point_array velocity_before{};
  // Held across the set_velocity call below, to show that new velocities do not reach a view taken
  // earlier.
  ASSERT_EQ(trelkit_simulation_velocity_view(simulation_.get(), &velocity_before), TRELKIT_OK);

  // Every robot moves alike: the local formation stays, the absolute one advances.
  const std::vector<float> v = {2, -4, 2, -4, 2, -4};
  ASSERT_EQ(trelkit_simulation_set_velocity(simulation_.get(), points(v)), TRELKIT_OK);
  ASSERT_EQ(trelkit_simulation_step(simulation_.get()), TRELKIT_OK);
  // The other views, taken in between, leave these buffers alone.
  (void)formation_view(simulation_.get());

  // Read only after the step, while both old buffers are still in place. The next line that takes
  // an absolute formation view renews the first of them, so this check cannot move below it.
  EXPECT_EQ(view_floats(before), initial_);
  EXPECT_EQ(view_floats(velocity_before), std::vector<float>(6, 0.0F));

  const std::vector<float> after = absolute_formation_view(simulation_.get());
  ASSERT_EQ(after.size(), initial_.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    // Here v repeats (2, -4), so with a step of 0.25 each robot moves by 0.5 in x and -1 in y.
    EXPECT_NEAR(after[i], initial_[i] + v[i] * kDt, 1e-5) << i;
  }
  EXPECT_EQ(velocity_view(simulation_.get()), v);
  // Two floats are enough, since this call writes only x and y.
  float origin[2];
  ASSERT_EQ(trelkit_simulation_global_position(simulation_.get(), origin), TRELKIT_OK);
  EXPECT_EQ(origin[0], initial_[0] + v[0] * kDt);
  EXPECT_EQ(origin[1], initial_[1] + v[1] * kDt);
}

TEST_F(SimulationTest, AFailedStepMovesTheRobotsAndKeepsTheSelection) {
  std::uint8_t flag = 0;
  std::size_t index = 99;
  ASSERT_EQ(trelkit_simulation_solution_index(simulation_.get(), &flag, &index), TRELKIT_OK);
  ASSERT_EQ(flag, 1);
  // Saved before the step, as the failing step overwrites the local formation but must leave this
  // position as it was.
  const std::vector<float> po = object_position(simulation_.get());
  const std::vector<float> local = formation_view(simulation_.get());

  // Robot 1 runs away from the others: the formation becomes infeasible.
  const std::vector<float> v = {0, 0, -40, 0, 0, 0};
  // In one step robot 1 moves by -40 * 0.25 = -10 in x while the other two stay where they are.
  ASSERT_EQ(trelkit_simulation_set_velocity(simulation_.get(), points(v)), TRELKIT_OK);
  EXPECT_EQ(trelkit_simulation_step(simulation_.get()), TRELKIT_ERR_INFEASIBLE_FORMATION);
  EXPECT_EQ(last_error(), "robot formation is infeasible for the sheet shape");

  // The robots are moved before feasibility is checked and are not moved back. Robot 0 stands
  // still, so the change in the local formation comes from robot 1 alone.
  EXPECT_NE(formation_view(simulation_.get()), local);
  EXPECT_EQ(object_position(simulation_.get()), po);
  std::size_t count = 99;
  ASSERT_EQ(trelkit_simulation_solution_count(simulation_.get(), &count), TRELKIT_OK);
  // The solutions of the rejected formation are gone, while the index read next still names the
  // earlier selection; the two must not be used together after a failed step.
  EXPECT_EQ(count, 0U);
  std::size_t kept_index = 99;
  ASSERT_EQ(trelkit_simulation_solution_index(simulation_.get(), &flag, &kept_index), TRELKIT_OK);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(kept_index, index);
  ASSERT_EQ(trelkit_simulation_taut_cable_count(simulation_.get(), &count), TRELKIT_OK);
  // With an empty solution list this number can only describe the kept selection, in which three
  // cables are taut.
  EXPECT_EQ(count, 3U);
}

}  // namespace
