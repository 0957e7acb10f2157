// The header-only C++ layer <trelkit/trelkit.hpp>: owned handles, span inputs, value results
// that match the C interface's, and errors thrown with the C status and message.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <trelkit/trelkit.hpp>
#include <utility>
#include <vector>

#include "ffi_test_support.hpp"

namespace {

using trelkit::Point2;
using trelkit::Point3;
using namespace trelkit_test;

// Pairs the flat x, y, x, y floats of the C fixtures into points. Testing i + 1 against the size
// drops a trailing odd float and lets an empty list through without a size_t underflow.
std::vector<Point2> as_points(const std::vector<float>& floats) {
  std::vector<Point2> list;
  for (std::size_t i = 0; i + 1 < floats.size(); i += 2) {
    list.push_back({floats[i], floats[i + 1]});
  }
  return list;
}

// Takes the list by value, so the caller's team keeps its place and can still serve as the
// reference for the shifted one.
std::vector<Point2> shifted(std::vector<Point2> list, float dx, float dy) {
  for (Point2& p : list) {
    p = {p[0] + dx, p[1] + dy};
  }
  return list;
}

// Runs `call`, which must throw trelkit::Error with this status and message.
template <typename Call>
void expect_error(Call call, trelkit_status status, const std::string& message) {
  // Only trelkit::Error is caught. An exception of another type passes through to GoogleTest,
  // which reports it as a failure of the running test.
  try {
    call();
    ADD_FAILURE() << "no trelkit::Error thrown; expected: " << message;
  } catch (const trelkit::Error& error) {
    EXPECT_EQ(error.status(), status);
    // The whole text is compared, so this helper suits errors whose message is fully known. Where
    // the named pair may vary with rounding, the tests catch the error themselves.
    EXPECT_EQ(std::string(error.what()), message);
  }
}

TEST(CppHeader, VersionIsTheHeadersVersion) {
  EXPECT_EQ(trelkit::version(), TRELKIT_VERSION_STRING);
  // Ties the string macro to the three number macros, so that raising one without the other fails
  // here.
  EXPECT_EQ(trelkit::version(), std::to_string(TRELKIT_VERSION_MAJOR) + "." +
                                    std::to_string(TRELKIT_VERSION_MINOR) + "." +
                                    std::to_string(TRELKIT_VERSION_PATCH));
}

TEST(CppHeader, EngineSolvesTheContractedTriangleUnderItsCentre) {
  // The sheet has circumradius 1 about the origin, and the robots stand on the same triangle drawn
  // in to 0.8 and moved to (5, -2).
  trelkit::Fk fk(kHoldHeight, as_points(triangle_sheet()));
  EXPECT_EQ(fk.hold_height(), kHoldHeight);
  EXPECT_EQ(fk.robot_count(), 3U);
  fk.update_stable_solutions(as_points(triangle_formation(5.0F, -2.0F)));

  // Must stop the test when it fails, because the lines below read branch 0.
  ASSERT_EQ(fk.solution_count(), 1U);
  EXPECT_EQ(fk.stable_solution_count(), 1U);
  const trelkit::Solution branch = fk.solution(0);
  EXPECT_TRUE(branch.stable);
  EXPECT_NEAR(branch.po[0], 5.0F, 1e-4F);
  EXPECT_NEAR(branch.po[1], -2.0F, 1e-4F);
  // Each vertex lies 1 from the sheet's centre and each robot 0.8 from the team's, so the drop is
  // sqrt(1 - 0.64) = 0.6 and the expected height is 2.0 - 0.6 = 1.4.
  EXPECT_NEAR(branch.po[2], kHoldHeight - kExpectedDepth, 1e-4F);
  EXPECT_NEAR(branch.vo[0], 0.0F, 1e-4F);
  EXPECT_NEAR(branch.vo[1], 0.0F, 1e-4F);
  // Vector equality also fixes the order: the cable indices are expected in ascending order.
  EXPECT_EQ(branch.taut_cables, (std::vector<std::size_t>{0, 1, 2}));
  ASSERT_EQ(branch.lambda_values.size(), 3U);
  // By symmetry the three cables pull equally.
  EXPECT_NEAR(branch.lambda_values[0], branch.lambda_values[1], 1e-4F);
  // Together with the comparison of 0 and 1, this bounds the difference between 0 and 2 as well,
  // to twice the tolerance.
  EXPECT_NEAR(branch.lambda_values[1], branch.lambda_values[2], 1e-4F);
}

// Reads each branch twice, through the C++ value type and through the C calls on the same handle,
// and expects the same numbers from both.
TEST(CppHeader, SolutionsCarryWhatTheCInterfaceReports) {
  trelkit::Fk fk(kHoldHeight, as_points(pentagon_sheet()));
  // Caught here so that a rejected fixture reports the library's own message. FAIL then leaves the
  // test before any branch is read.
  try {
    fk.update_stable_solutions(as_points(branching_formation()));
  } catch (const trelkit::Error& error) {
    FAIL() << error.what();
  }
  const std::vector<trelkit::Solution> all = fk.solutions();
  // With a single branch, a mix-up of indices between the two interfaces could not show.
  ASSERT_GT(all.size(), 1U);
  std::size_t four_or_five = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(i);
    trelkit_fk_solution record;
    ASSERT_EQ(trelkit_fk_solution_at(fk.handle(), i, &record), TRELKIT_OK);
    // The sheet has five vertices, so eight slots hold the cables of any branch.
    std::vector<std::size_t> cables(8);
    std::vector<float> lambdas(8);
    // The counts go in as the capacity of the buffers and come back as the number of entries, to
    // which the vectors are cut below before they are compared.
    std::size_t n_cables = cables.size();
    std::size_t n_lambdas = lambdas.size();
    ASSERT_EQ(trelkit_fk_solution_taut_cables(fk.handle(), i, cables.data(), &n_cables),
              TRELKIT_OK);
    ASSERT_EQ(trelkit_fk_solution_lambda_values(fk.handle(), i, lambdas.data(), &n_lambdas),
              TRELKIT_OK);
    cables.resize(n_cables);
    lambdas.resize(n_lambdas);
    EXPECT_EQ(all[i].stable, record.stable != 0);
    // Exact equality is right for these floats: both sides read the same stored branch, and no
    // arithmetic lies between them.
    EXPECT_EQ(all[i].po, (Point3{record.po[0], record.po[1], record.po[2]}));
    EXPECT_EQ(all[i].vo, (Point2{record.vo[0], record.vo[1]}));
    EXPECT_EQ(all[i].taut_cables, cables);
    EXPECT_EQ(all[i].lambda_values, lambdas);
    EXPECT_EQ(all[i], fk.solution(i));
    // Counts branches with more than three cables. The check after the loop needs at least one, or
    // the longer lists would go untested without notice.
    four_or_five += cables.size() > 3 ? 1 : 0;
  }
  EXPECT_GT(four_or_five, 0U) << "no branch of more than three cables was compared";
}

TEST(CppHeader, FailuresThrowTheStatusAndTheLibrarysMessage) {
  const std::vector<Point2> two = {{0.0F, 0.0F}, {1.0F, 0.0F}};
  // The constructor itself has to throw, since no engine can be made from fewer than three
  // vertices.
  expect_error([&] { trelkit::Fk(kHoldHeight, two); }, TRELKIT_ERR_DIMENSION_MISMATCH,
               "dimension mismatch for sheet vertex count: expected 3, got 2");

  trelkit::Fk fk(kHoldHeight, as_points(triangle_sheet()));
  expect_error([&] { fk.update_stable_solutions(two); }, TRELKIT_ERR_DIMENSION_MISMATCH,
               "dimension mismatch for robot formation point count: expected 3, got 2");
  // Two robots farther apart than their vertices: the library's message, then the pair.
  try {
    // At radius 1.5 the robots stand about 2.60 apart, while the vertices they hold are about 1.73
    // apart.
    fk.update_stable_solutions(as_points(triangle(1.5F)));
    ADD_FAILURE() << "an infeasible formation was accepted";
  } catch (const trelkit::Error& error) {
    EXPECT_EQ(error.status(), TRELKIT_ERR_INFEASIBLE_FORMATION);
    // The three pairs are equally overstretched up to rounding, so the pair is not fixed here.
    // rfind with position 0 returns 0 only when the message begins with this text.
    EXPECT_EQ(std::string(error.what())
                  .rfind("robot formation is infeasible for the sheet shape; robots ", 0),
              0U)
        << error.what();
  }
  // The same engine accepts a good formation after the rejected ones. It gives one branch, so
  // index 1 is the first one out of range.
  fk.update_stable_solutions(as_points(triangle_formation()));
  expect_error([&] { (void)fk.solution(1); }, TRELKIT_ERR_INVALID_ARGUMENT,
               "solution index 1 is out of range");
  // An empty span reaches the library as a null array of count 0.
  expect_error([&] { fk.update_stable_solutions({}); }, TRELKIT_ERR_DIMENSION_MISMATCH,
               "dimension mismatch for robot formation point count: expected 3, got 0");
}

// An acute triangle held by robots whose robot 1 stands 6 from robot 0 where their vertices
// are 4 apart (and 5.83 from robot 2 against 4.24): (0, 1) is overstretched the most.
const std::vector<Point2> kAcuteSheet = {{0, 0}, {4, 0}, {1, 3}};
// Whole coordinates on one axis make the distances exactly 6 and 4, which lets the tests below
// compare the margin and the printed text without a tolerance.
const std::vector<Point2> kAcutePulled = {{0, 0}, {6, 0}, {1, 3}};
// The sheet drawn in to 0.8 about its corner: one stable branch.
const std::vector<Point2> kAcuteHeld = {{0, 0}, {3.2F, 0}, {0.8F, 2.4F}};
constexpr const char* kInfeasible = "robot formation is infeasible for the sheet shape";
constexpr const char* kPulledPair =
    "robots 0 and 1 stand 6 apart, but the sheet vertices they hold are 4 apart: "
    "overstretched by 2";

// Every call that solves a formation names the overstretched pair in what(), after the C
// message, which stays as the library gives it.
TEST(CppHeader, AnInfeasibleFormationsErrorNamesTheOverstretchedPair) {
  // std::function lets lambdas with different captures share one table. They capture the engine
  // and simulations by reference, so those are declared first and outlive the table.
  struct Case {
    const char* name;
    std::function<void()> call;
  };
  trelkit::Fk fk(kHoldHeight, kAcuteSheet);
  trelkit::ManualSimulation manual(kHoldHeight, kAcuteSheet);
  // This one receives a formation it can hold first, so that its row fails in the update and not
  // for want of an init.
  trelkit::ManualSimulation started(kHoldHeight, kAcuteSheet);
  (void)started.init(kAcuteHeld, Point3{1, 1, 0});
  const std::vector<Case> cases = {
      {"engine update", [&] { fk.update_stable_solutions(kAcutePulled); }},
      {"simulation construction",
       [&] {
         // The temporary is never used: constructing a simulation already solves the starting
         // formation, and that is where the error must come from.
         trelkit::Simulation(kHoldHeight, kAcuteSheet, kAcutePulled, {1, 1, 0}, 0.1F);
       }},
      {"manual init",
       [&] {
         (void)manual.init(kAcutePulled, Point3{1, 1, 0});
       }},
      {"manual update", [&] { (void)started.get_new_stable_solution(kAcutePulled); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.call();
      ADD_FAILURE() << "no error";
    } catch (const trelkit::Error& error) {
      EXPECT_EQ(error.status(), TRELKIT_ERR_INFEASIBLE_FORMATION);
      EXPECT_EQ(std::string(error.what()), std::string(kInfeasible) + "; " + kPulledPair);
      // Guards the dereferences below. A failure here ends the whole test, so the remaining rows
      // do not run.
      ASSERT_TRUE(error.overstretch().has_value());
      EXPECT_EQ(error.overstretch()->robots, (std::array<std::size_t, 2>{0, 1}));
      // The margin is the sheet distance minus the robot distance, 4 - 6 = -2; a negative value
      // means overstretched.
      EXPECT_EQ(error.overstretch()->margin(), -2.0);
      // The C message stays without the pair, so the text after the semicolon appears only in
      // what().
      EXPECT_STREQ(trelkit_last_error_message(), kInfeasible);
    }
  }
}

// A step that pulls robot 1 away: the pair is found where the robots now stand.
TEST(CppHeader, AFailedStepNamesThePairWhereTheRobotsStandAfterIt) {
  // With dt 1 and velocity (10, 0), robot 1 goes from x = 3.2 to 13.2. Pair (0, 1) is then 9.2 too
  // far apart and pair (1, 2) about 8.4, so (0, 1) is the one to be named.
  trelkit::Simulation sim(kHoldHeight, kAcuteSheet, kAcuteHeld, {1, 1, 0}, 1.0F);
  sim.set_velocity(std::vector<Point2>{{0, 0}, {10, 0}, {0, 0}});
  try {
    sim.step();
    ADD_FAILURE() << "no error";
  } catch (const trelkit::Error& error) {
    EXPECT_EQ(error.status(), TRELKIT_ERR_INFEASIBLE_FORMATION);
    ASSERT_TRUE(error.overstretch().has_value());
    const trelkit::FeasibilityMargin& pair = *error.overstretch();
    EXPECT_EQ(pair.robots, (std::array<std::size_t, 2>{0, 1}));
    // The simulation stays readable after the throw, and its formation already includes the move
    // that failed to solve.
    const std::vector<Point2> moved = sim.absolute_formation();
    // The coordinates are widened to double before the subtraction. Subtracting in float could
    // round first and break the exact comparison.
    EXPECT_EQ(pair.robot_distance, std::hypot(double{moved[1][0]} - double{moved[0][0]},
                                              double{moved[1][1]} - double{moved[0][1]}));
    EXPECT_EQ(pair.sheet_distance, 4.0);
    EXPECT_EQ(std::string(error.what()), std::string(kInfeasible) + "; " + pair.describe());
  }
}

TEST(CppHeader, FeasibilityMarginSkipsPairsThatAreNotNumbersAndKeepsTheFirstOfATie) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Robot 0 unknown: only (1, 2) is measured, short of its vertices' distance.
  const auto only = trelkit::feasibility_margin(
      kAcuteSheet, std::vector<Point2>{{nan, 0}, {3.2F, 0}, {0.8F, 2.4F}});
  ASSERT_TRUE(only.has_value());
  // Robots 1 and 2 stand about 3.39 apart against 4.24 for their vertices, which leaves a positive
  // margin of about 0.85.
  EXPECT_EQ(only->robots, (std::array<std::size_t, 2>{1, 2}));
  EXPECT_GT(only->margin(), 0.0);
  // A positive margin is worded differently from a negative one, which reads "overstretched by".
  EXPECT_NE(only->describe().find(" from overstretching"), std::string::npos) << only->describe();
  // The sheet itself: every margin is 0, the first pair wins.
  const auto tie = trelkit::feasibility_margin(kAcuteSheet, kAcuteSheet);
  ASSERT_TRUE(tie.has_value());
  EXPECT_EQ(tie->robots, (std::array<std::size_t, 2>{0, 1}));
  EXPECT_EQ(tie->margin(), 0.0);
  // One robot for three vertices gives an empty result, not an exception.
  EXPECT_FALSE(trelkit::feasibility_margin(kAcuteSheet, std::vector<Point2>{{0, 0}}).has_value());
}

TEST(CppHeader, HandlesMoveAndAreFreedOnce) {
  trelkit::Fk first(kHoldHeight, as_points(triangle_sheet()));
  // Kept only to compare addresses; the wrapper still owns the engine.
  trelkit_fk* const handle = first.handle();
  trelkit::Fk second(std::move(first));
  EXPECT_EQ(first.handle(), nullptr);  // NOLINT(bugprone-use-after-move): moved-from is empty
  EXPECT_EQ(second.handle(), handle);
  trelkit::Fk third(kHoldHeight, as_points(pentagon_sheet()));
  third = std::move(second);  // frees the pentagon engine, takes the triangle one
  // Three robots, not five, show that the assignment replaced the pentagon engine.
  EXPECT_EQ(third.robot_count(), 3U);
}

TEST(CppHeader, SimulationCarriesTheObjectAlongWithAUniformVelocity) {
  constexpr float kDt = 0.05F;
  constexpr int kSteps = 10;
  const std::vector<Point2> start = as_points(triangle_formation(1.0F, 1.0F));
  trelkit::Simulation sim(kHoldHeight, as_points(triangle_sheet()), start, Point3{1.0F, 1.0F, 0.0F},
                          kDt);
  EXPECT_EQ(sim.dt(), kDt);
  const Point3 before = sim.absolute_object_position();
  const std::vector<Point2> local_before = sim.formation();

  const Point2 v{0.3F, -0.2F};
  // The same velocity for each robot keeps the team's shape, so the hanging object has to travel
  // with it unchanged.
  sim.set_velocity(std::vector<Point2>(start.size(), v));
  EXPECT_EQ(sim.velocity(), std::vector<Point2>(start.size(), v));
  for (int i = 0; i < kSteps; ++i) {
    sim.step();
  }
  // Ten steps of 0.05 make 0.5 time units, so the object should move by (0.15, -0.10) and keep its
  // height.
  const float moved = kSteps * kDt;
  const Point3 after = sim.absolute_object_position();
  EXPECT_NEAR(after[0], before[0] + v[0] * moved, 1e-4F);
  EXPECT_NEAR(after[1], before[1] + v[1] * moved, 1e-4F);
  EXPECT_NEAR(after[2], before[2], 1e-4F);
  // The team moved rigidly: the local frame (origin at robot 0) sees no change.
  const std::vector<Point2> local_after = sim.formation();
  ASSERT_EQ(local_after.size(), local_before.size());
  for (std::size_t i = 0; i < local_after.size(); ++i) {
    EXPECT_NEAR(local_after[i][0], local_before[i][0], 1e-4F);
    EXPECT_NEAR(local_after[i][1], local_before[i][1], 1e-4F);
  }
  // The local frame's origin must have travelled with robot 0, which is why the local formation
  // above could stay the same.
  const Point2 origin = sim.global_position();
  EXPECT_NEAR(origin[0], sim.absolute_formation()[0][0], 1e-6F);
  EXPECT_NEAR(origin[1], sim.absolute_formation()[0][1], 1e-6F);

  const std::optional<std::size_t> index = sim.solution_index();
  ASSERT_TRUE(index.has_value());
  EXPECT_EQ(sim.taut_cables(), sim.solution(*index).taut_cables);
  // Two velocities for three robots are refused; the list must match the team's size.
  expect_error([&] { sim.set_velocity(std::vector<Point2>(2, v)); }, TRELKIT_ERR_DIMENSION_MISMATCH,
               "dimension mismatch for robot velocity count: expected 3, got 2");
}

// One velocity for every robot is the list of that velocity, robot by robot.
TEST(CppHeader, OneVelocityForAllRobotsMovesTheTeamAsTheListDoes) {
  const std::vector<Point2> start = as_points(triangle_formation(1.0F, 1.0F));
  const Point2 v{0.3F, -0.2F};
  trelkit::Simulation by_list(kHoldHeight, as_points(triangle_sheet()), start, {1, 1, 0}, 0.05F);
  trelkit::Simulation by_one(kHoldHeight, as_points(triangle_sheet()), start, {1, 1, 0}, 0.05F);
  by_list.set_velocity(std::vector<Point2>(start.size(), v));
  by_one.set_velocity(v);
  const trelkit::Simulation& read = by_one;  // the accessors are const
  EXPECT_EQ(read.velocity(), std::vector<Point2>(start.size(), v));
  for (int i = 0; i < 5; ++i) {
    by_list.step();
    by_one.step();
  }
  // No tolerance: both simulations should do the same arithmetic, so even a last-bit difference
  // means that the two ways of setting a velocity have parted.
  EXPECT_EQ(read.absolute_formation(), by_list.absolute_formation());
  EXPECT_EQ(read.formation(), by_list.formation());
  EXPECT_EQ(read.absolute_object_position(), by_list.absolute_object_position());
}

// The selected branch is the cache entry the selection names; its po is in the simulation's
// own frame (robot 0's, or the centroid's), which global_position() moves to absolute.
TEST(CppHeader, SimulationsGiveTheSelectedBranchInTheirFrame) {
  const std::vector<Point2> sheet = as_points(triangle_sheet());
  const std::vector<Point2> team = as_points(triangle_formation(5.5F, 3.5F));
  const trelkit::Simulation sim(kHoldHeight, sheet, team, {5.5F, 3.5F, 0}, 0.1F);
  const std::optional<trelkit::Solution> chosen = sim.selected_solution();
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, sim.solution(*sim.solution_index()));
  EXPECT_EQ(chosen->po, sim.object_position());
  EXPECT_EQ(chosen->taut_cables, sim.taut_cables());
  const Point2 robot0 = sim.global_position();
  EXPECT_EQ(robot0, team[0]);
  // Under the centre (5.5, 3.5): in robot 0's frame that is (5.5, 3.5) - robot 0.
  EXPECT_NEAR(chosen->po[0], 5.5F - team[0][0], 1e-4F);
  // Robot 0 stands at (5.5, 4.3), the top of the triangle, so the expected local y is 3.5 - 4.3 =
  // -0.8.
  EXPECT_NEAR(chosen->po[1], 3.5F - team[0][1], 1e-4F);
  const Point3 absolute = sim.absolute_object_position();
  // The origin is a point in the plane, so only x and y are moved; the height is the same in both
  // frames.
  EXPECT_EQ(absolute,
            (Point3{chosen->po[0] + robot0[0], chosen->po[1] + robot0[1], chosen->po[2]}));
  EXPECT_NEAR(absolute[0], 5.5F, 1e-4F);
  EXPECT_NEAR(absolute[1], 3.5F, 1e-4F);

  trelkit::ManualSimulation manual(kHoldHeight, sheet);
  // Before init there is no selection, and asking for it gives an empty optional without throwing.
  EXPECT_FALSE(manual.selected_solution().has_value());
  (void)manual.init(team, Point3{5.5F, 3.5F, 0});
  const std::optional<trelkit::Solution> held = std::as_const(manual).selected_solution();
  ASSERT_TRUE(held.has_value());
  // The manual simulation's position is optional because it may have no formation yet, so the
  // branch's value is wrapped for the comparison.
  EXPECT_EQ(std::optional<Point3>(held->po), manual.object_position());
  // The centroid frame: the object under the centre is at its origin.
  EXPECT_NEAR(held->po[0], 0.0F, 1e-4F);
  EXPECT_NEAR(held->po[1], 0.0F, 1e-4F);
  EXPECT_EQ(std::as_const(manual).formation().size(), team.size());
}

// After a failed step the selection is the previous one, which the emptied cache no longer
// holds: no branch is offered in its place.
TEST(CppHeader, AFailedStepLeavesNoSelectedBranchButThePreviousPosition) {
  trelkit::Simulation sim(kHoldHeight, kAcuteSheet, kAcuteHeld, {1, 1, 0}, 1.0F);
  const Point3 before = sim.object_position();
  ASSERT_TRUE(sim.selected_solution().has_value());
  // At dt 1 this puts robot 1 at x = 13.2, far beyond the 4 its vertex allows, so the step below
  // has to fail.
  sim.set_velocity(std::vector<Point2>{{0, 0}, {10, 0}, {0, 0}});
  EXPECT_THROW(sim.step(), trelkit::Error);
  // Robot 0 stays at rest, and the position kept is the one selected before the step, bit for bit.
  EXPECT_EQ(sim.object_position(), before);
  EXPECT_EQ(sim.solution_count(), 0U);
  EXPECT_FALSE(sim.selected_solution().has_value());
}

TEST(CppHeader, ManualSimulationFollowsATranslatedTeam) {
  trelkit::ManualSimulation manual(kHoldHeight, as_points(triangle_sheet()));
  EXPECT_FALSE(manual.has_formation());
  EXPECT_FALSE(manual.object_position().has_value());
  EXPECT_FALSE(manual.solution_index().has_value());
  EXPECT_TRUE(manual.taut_cables().empty());
  // The queries above answer with empty values before init, whereas the formation has no empty
  // form and throws.
  expect_error([&] { (void)manual.formation(); }, TRELKIT_ERR_INVALID_ARGUMENT,
               "manual simulation is not initialized");

  const std::vector<Point2> team = as_points(triangle_formation(2.0F, 3.0F));
  const Point3 first = manual.init(team, Point3{2.0F, 3.0F, 0.0F});
  EXPECT_TRUE(manual.has_formation());
  EXPECT_NEAR(first[2], kHoldHeight - kExpectedDepth, 1e-4F);
  // What init returns is already in absolute coordinates, not in the centroid's frame.
  EXPECT_EQ(manual.absolute_object_position(), std::optional<Point3>(first));

  const Point3 next = manual.get_new_stable_solution(shifted(team, -1.5F, 0.5F));
  EXPECT_NEAR(next[0], first[0] - 1.5F, 1e-4F);
  EXPECT_NEAR(next[1], first[1] + 0.5F, 1e-4F);
  EXPECT_NEAR(next[2], first[2], 1e-4F);
  const Point2 centre = manual.global_position();
  // The team's centre moves from (2, 3) by (-1.5, 0.5) to (0.5, 3.5).
  EXPECT_NEAR(centre[0], 0.5F, 1e-4F);
  EXPECT_NEAR(centre[1], 3.5F, 1e-4F);
  EXPECT_EQ(manual.formation().size(), team.size());
  EXPECT_EQ(manual.taut_cables(), (std::vector<std::size_t>{0, 1, 2}));
}

}  // namespace
