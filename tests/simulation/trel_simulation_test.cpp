/*
 * Checks a simulation that moves a team of robots and selects one stable resting position for the
 * object they carry. Tests create it from a sheet, a formation and an optional absolute reference
 * position, then set velocities and call step. A step that sees motion first moves robot 0 and the
 * local frame anchored on it, then hands the local formation to the engine and picks the stable
 * solution nearest the object's last local position. A failed update leaves the robots moved, the
 * engine's cache empty and the selection kept, so a later step can recover. Shared helpers check
 * these rules after creation, successful steps and failures.
 */
#include "simulation/trel_simulation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "simulation_fixtures.hpp"

namespace trelkit {
namespace {

using testing::drawn_in;
using testing::equilateral_sheet;
using testing::expect_nearest_stable;
using testing::expect_points_eq;
using testing::expect_selection_matches_cache;
using testing::irregular_hexagon_sheet;

// With R = 1 and a = 0.8 the depth is sqrt(1 - 0.64) = 0.6, which puts the object at 2.0 - 0.6 =
// 1.4. The values below are written out, not computed, so a change to either constant here must be
// carried into kObjectHeight, and a change of contraction also moves robot 0 away from (5, 7).
constexpr float kHoldHeight = 2.0F;
constexpr float kContraction = 0.8F;
// The triangle fixture's robot 0 stands at (5, 7); the object hangs under the centroid at
// depth R * sqrt(1 - a^2) = 0.6 below the holding height.
constexpr Point2 kTriangleCentre{5.0F, 6.2F};
constexpr float kObjectHeight = 1.4F;

// Scales about the origin first and shifts afterwards, so the shift itself is not scaled: (0, 1)
// with factor 0.8 and shift (5, 6.2) becomes (5, 7). Order is kept, so index i still means the
// same robot and the same sheet vertex.
std::vector<Point2> scaled(const std::vector<Point2>& points, float factor, Point2 shift = {}) {
  std::vector<Point2> moved;
  for (const Point2& p : points) {
    moved.push_back({p.x * factor + shift.x, p.y * factor + shift.y});
  }
  return moved;
}

std::vector<Point2> triangle_formation() {
  return scaled(equilateral_sheet(), kContraction, kTriangleCentre);
}

// Leaves the reference position empty, so creation picks the branch by itself. The time step is
// the one thing callers vary.
TrelSimulation make_triangle_simulation(float dt) {
  auto simulation =
      TrelSimulation::create(kHoldHeight, equilateral_sheet(), triangle_formation(), {}, dt);
  // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
  // returns one. The message after << is evaluated only when the check fails, so error() is not
  // read on a successful result.
  EXPECT_TRUE(simulation.has_value()) << simulation.error().message();
  return std::move(simulation).value();
}

// Valid only while the robots stand in the triangle formation, since the expected place is
// absolute. The tolerance is there because the expected values come from the closed formula and
// not from the engine's own arithmetic.
void expect_at_analytic_rest(const TrelSimulation& simulation) {
  const Point3 object = simulation.absolute_object_position();
  EXPECT_NEAR(object.x, kTriangleCentre.x, 1e-3);
  EXPECT_NEAR(object.y, kTriangleCentre.y, 1e-3);
  EXPECT_NEAR(object.z, kObjectHeight, 1e-3);
}

// The local frame, the absolute positions and the engine's input agree.
void expect_frame_invariants(const TrelSimulation& simulation) {
  const auto local = simulation.formation();
  const auto absolute = simulation.absolute_formation();
  // Guards the indexing below. A failed ASSERT leaves only this helper; the calling test carries
  // on.
  ASSERT_EQ(local.size(), absolute.size());
  EXPECT_EQ(local[0], (Point2{0.0F, 0.0F}));
  EXPECT_EQ(absolute[0], simulation.global_position());
  for (std::size_t i = 0; i < local.size(); ++i) {
    // Exact comparison is intended: an absolute position is the rounded float sum of local and
    // global, so the same sum must give the same bits.
    EXPECT_EQ(absolute[i].x, local[i].x + simulation.global_position().x) << "robot " << i;
    EXPECT_EQ(absolute[i].y, local[i].y + simulation.global_position().y) << "robot " << i;
  }
  // The engine receives local coordinates, which is why a rigid move of the whole team gives it
  // the same input again. The optional must hold a value before the next line reads it.
  ASSERT_TRUE(simulation.fk_engine().current_formation().has_value());
  expect_points_eq(*simulation.fk_engine().current_formation(), local);
}

TEST(TrelSimulationCreate, RefusesBadInputs) {
  // One refused input and the whole error it must produce. The string views point at literals, so
  // they stay valid for as long as the table is used.
  struct Case {
    std::string_view name;
    std::vector<Point2> sheet;
    std::vector<Point2> formation;
    TrelErrorKind kind;
    std::string_view what;
    std::size_t expected;
    std::size_t got;
  };
  std::vector<Point2> short_formation = triangle_formation();
  short_formation.pop_back();
  std::vector<Point2> long_formation = triangle_formation();
  long_formation.push_back({5.0F, 6.0F});
  // Every distance between robots becomes 1.2 times the matching sheet distance, which a sheet
  // that does not stretch cannot span. The counts match, so only feasibility can refuse it.
  const std::vector<Point2> stretched = scaled(equilateral_sheet(), 1.2F);
  // The first two rows also fix the order of the checks. With two vertices and three robots both
  // counts are wrong, yet the sheet count is reported (expected 3, got 2). With both lists empty
  // the counts agree, and the minimum of three vertices still refuses them.
  const std::vector<Case> cases = {
      {"two vertices",
       {{0.0F, 0.0F}, {1.0F, 0.0F}},
       triangle_formation(),
       TrelErrorKind::DimensionMismatch,
       "sheet vertex count",
       3,
       2},
      {"no vertices", {}, {}, TrelErrorKind::DimensionMismatch, "sheet vertex count", 3, 0},
      {"formation short", equilateral_sheet(), short_formation, TrelErrorKind::DimensionMismatch,
       "robot formation point count", 3, 2},
      {"formation long", equilateral_sheet(), long_formation, TrelErrorKind::DimensionMismatch,
       "robot formation point count", 3, 4},
      {"infeasible", equilateral_sheet(), stretched, TrelErrorKind::InfeasibleFormation, "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto simulation = TrelSimulation::create(kHoldHeight, c.sheet, c.formation, {}, 0.1F);
    // Must stop the test here, because error() is read below and has no meaning on a successful
    // result.
    ASSERT_FALSE(simulation.has_value());
    EXPECT_EQ(simulation.error().kind(), c.kind);
    EXPECT_EQ(simulation.error().what(), c.what);
    EXPECT_EQ(simulation.error().expected(), c.expected);
    EXPECT_EQ(simulation.error().got(), c.got);
  }
}

TEST(TrelSimulationCreate, AnchorsLocalFrameAtRobotZero) {
  const std::vector<Point2> initial = triangle_formation();
  // Later checks use the literals 5 and 7, so the fixture's rounded arithmetic has to give exactly
  // these values.
  ASSERT_EQ(initial[0], (Point2{5.0F, 7.0F}));
  const TrelSimulation simulation = make_triangle_simulation(0.25F);

  EXPECT_EQ(simulation.global_position(), (Point2{5.0F, 7.0F}));
  EXPECT_EQ(simulation.dt(), 0.25F);
  expect_points_eq(simulation.absolute_formation(), initial);
  for (std::size_t i = 0; i < initial.size(); ++i) {
    // The local frame is the plain float difference to robot 0, compared bit for bit; robot 0
    // itself becomes (0, 0).
    EXPECT_EQ(simulation.formation()[i],
              (Point2{initial[i].x - initial[0].x, initial[i].y - initial[0].y}));
    EXPECT_EQ(simulation.velocity()[i], (Point2{0.0F, 0.0F}));
  }
  ASSERT_EQ(simulation.velocity().size(), initial.size());
  ASSERT_TRUE(simulation.fk_engine().current_formation().has_value());
  expect_points_eq(*simulation.fk_engine().current_formation(), simulation.formation());
  expect_selection_matches_cache(simulation);
  expect_at_analytic_rest(simulation);
  // The object position is local: the absolute one adds robot 0's place, height unshifted.
  EXPECT_EQ(simulation.absolute_object_position(),
            (Point3{simulation.object_position().x + 5.0F, simulation.object_position().y + 7.0F,
                    simulation.object_position().z}));
}

TEST(TrelSimulationCreate, PoInitialChoosesNearestStableBranch) {
  const std::vector<Point2> sheet = irregular_hexagon_sheet();
  const std::vector<Point2> initial = drawn_in(sheet, 0.85F, 0.1F, {2.0F, -1.0F});
  // The probe is created without a reference, just to learn which branches this formation has. The
  // simulations below use the same sheet and formation, so indices into its solutions can be
  // compared with theirs.
  auto probe = TrelSimulation::create(1.2F, sheet, initial, {}, 0.1F);
  ASSERT_TRUE(probe.has_value()) << probe.error().message();
  const FkSolutions solutions = probe.value().fk_engine().solutions();
  ASSERT_GE(solutions.stable_count(), 2U) << "fixture needs several stable branches";
  const Point2 origin = initial[0];

  // A reference on a branch's absolute position selects that branch (or an earlier twin).
  for (std::size_t k = 0; k < solutions.all_count(); ++k) {
    // Unstable entries are skipped but still counted, because solution_index() numbers the full
    // list and not just the stable part.
    if (!solutions[k].stable) {
      continue;
    }
    SCOPED_TRACE(k);
    const Point3 po = solutions[k].po;
    // References are given in absolute coordinates while po is local. Only x and y are shifted;
    // height is the same in both frames.
    const Point3 absolute{po.x + origin.x, po.y + origin.y, po.z};
    auto simulation = TrelSimulation::create(1.2F, sheet, initial, absolute, 0.1F);
    ASSERT_TRUE(simulation.has_value());
    EXPECT_EQ(simulation.value().object_position(), po);
    // Two entries may share one position, and the earlier one may then be chosen. The position
    // must match exactly, but the index may be lower than k.
    EXPECT_LE(*simulation.value().solution_index(), k);
  }
  // Far references: the nearest stable branch, measured in the local frame.
  for (const Point3 far : {Point3{100.0F, -40.0F, 7.0F}, Point3{-50.0F, 80.0F, -30.0F},
                           Point3{2.0F, -1.0F, -1000.0F}}) {
    auto simulation = TrelSimulation::create(1.2F, sheet, initial, far, 0.1F);
    ASSERT_TRUE(simulation.has_value());
    // The expected branch is worked out from the reference moved into the local frame. Measuring
    // from the absolute point instead would be off by robot 0's position and could favour another
    // branch.
    expect_nearest_stable(simulation.value().fk_engine().solutions(),
                          simulation.value().solution_index(),
                          {far.x - origin.x, far.y - origin.y, far.z});
  }
}

TEST(TrelSimulationVelocity, WrongCountKeepsOldVelocities) {
  TrelSimulation simulation = make_triangle_simulation(0.1F);
  const std::vector<Point2> velocity = {{0.1F, 0.2F}, {0.3F, 0.4F}, {0.5F, 0.6F}};
  ASSERT_TRUE(simulation.set_velocity(velocity).has_value());
  // Covers none, one too few and one too many for a team of three. The value 9 occurs nowhere in
  // the stored velocities, so even a partial overwrite would show.
  for (const std::size_t count : {std::size_t{0}, std::size_t{2}, std::size_t{4}}) {
    SCOPED_TRACE(count);
    const std::vector<Point2> wrong(count, Point2{9.0F, 9.0F});
    const auto result = simulation.set_velocity(wrong);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), TrelErrorKind::DimensionMismatch);
    EXPECT_EQ(result.error().what(), "robot velocity count");
    EXPECT_EQ(result.error().expected(), 3U);
    EXPECT_EQ(result.error().got(), count);
    expect_points_eq(simulation.velocity(), velocity);
  }
  // Setting velocities runs no update and moves nothing.
  expect_points_eq(simulation.absolute_formation(), triangle_formation());
}

TEST(TrelSimulationStep, StandstillChangesNothing) {
  TrelSimulation simulation = make_triangle_simulation(0.1F);
  // Taken before any step, so both rounds of the loop are compared with the state from creation
  // and not with each other.
  const FkSolutions solutions = simulation.fk_engine().solutions();
  const Point3 object = simulation.object_position();
  // Negative zeros compare equal to zero: still a standstill.
  for (const auto& velocity : {std::vector<Point2>(3, Point2{}),
                               std::vector<Point2>{{-0.0F, 0.0F}, {0.0F, -0.0F}, {-0.0F, -0.0F}}}) {
    ASSERT_TRUE(simulation.set_velocity(velocity).has_value());
    ASSERT_TRUE(simulation.step().has_value());
    EXPECT_EQ(simulation.global_position(), (Point2{5.0F, 7.0F}));
    expect_points_eq(simulation.absolute_formation(), triangle_formation());
    // The cached solutions must survive a standstill. That no update runs at all is shown by
    // FailedStepMovesRobotsAndKeepsSelection, where the cache stays empty after one.
    EXPECT_EQ(simulation.fk_engine().solutions(), solutions);
    EXPECT_EQ(simulation.object_position(), object);
  }
}

TEST(TrelSimulationStep, NotANumberVelocityIsMotion) {
  TrelSimulation simulation = make_triangle_simulation(0.1F);
  // NaN compares unequal to zero, so a standstill test that asks whether all components equal zero
  // must count this as motion. NaN then passes through the arithmetic into robot 1's local x.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  ASSERT_TRUE(simulation.set_velocity(std::vector<Point2>{{0.0F, 0.0F}, {nan, 0.0F}, {0.0F, 0.0F}})
                  .has_value());
  (void)simulation.step();  // whatever the update makes of it, the robot has moved
  EXPECT_TRUE(std::isnan(simulation.formation()[1].x));
  // The engine must hold the moved formation even if it could not solve it, so its input is
  // checked whatever step returned.
  ASSERT_TRUE(simulation.fk_engine().current_formation().has_value());
  EXPECT_TRUE(std::isnan((*simulation.fk_engine().current_formation())[1].x));
}

TEST(TrelSimulationStep, OnlyRobotZeroMovingShiftsTheFrame) {
  TrelSimulation simulation = make_triangle_simulation(0.5F);
  const std::vector<Point2> local_before(simulation.formation().begin(),
                                         simulation.formation().end());
  // These values are exact in binary: with dt = 0.5 the displacement is (0.0625, -0.03125), which
  // puts robot 0 at (5.0625, 6.96875).
  const Point2 v{0.125F, -0.0625F};
  ASSERT_TRUE(
      simulation.set_velocity(std::vector<Point2>{v, {0.0F, 0.0F}, {0.0F, 0.0F}}).has_value());
  ASSERT_TRUE(simulation.step().has_value()) << "moving one robot slightly stays feasible";

  const float a = v.x * 0.5F;
  const float b = v.y * 0.5F;
  EXPECT_EQ(simulation.global_position(), (Point2{5.0F + a, 7.0F + b}));
  for (std::size_t i = 1; i < local_before.size(); ++i) {
    // Robots that stand still move backwards in the local frame by robot 0's displacement, since
    // the frame travels with robot 0.
    EXPECT_EQ(simulation.formation()[i], (Point2{local_before[i].x - a, local_before[i].y - b}));
    // Absolute positions are rebuilt as (local - a) + (global + a), where rounding may leave a
    // tiny difference, so these are compared with a tolerance.
    EXPECT_NEAR(simulation.absolute_formation()[i].x, triangle_formation()[i].x, 1e-6);
    EXPECT_NEAR(simulation.absolute_formation()[i].y, triangle_formation()[i].y, 1e-6);
  }
  expect_frame_invariants(simulation);
  expect_selection_matches_cache(simulation);
}

TEST(TrelSimulationStep, CommonVelocityKeepsLocalFormationBitIdentical) {
  TrelSimulation simulation = make_triangle_simulation(0.1F);
  const std::vector<Point2> local(simulation.formation().begin(), simulation.formation().end());
  const FkSolutions solutions = simulation.fk_engine().solutions();
  const Point3 object = simulation.object_position();
  const Point2 v{0.7F, -0.3F};
  // Set once for all twenty steps: velocities stay in force until they are replaced.
  ASSERT_TRUE(simulation.set_velocity(std::vector<Point2>(3, v)).has_value());

  float global_x = 5.0F;
  float global_y = 7.0F;
  for (int k = 0; k < 20; ++k) {
    ASSERT_TRUE(simulation.step().has_value());
    // Accumulated step by step like the simulation does. Computing 5 + 20 * 0.07 in one go could
    // round differently and fail the exact comparison.
    global_x = global_x + v.x * 0.1F;
    global_y = global_y + v.y * 0.1F;
    // Each robot's displacement minus robot 0's is exactly zero when the velocities are equal, so
    // adding it leaves the local coordinates unchanged and no drift builds up.
    expect_points_eq(simulation.formation(), local);
    EXPECT_EQ(simulation.global_position(), (Point2{global_x, global_y}));
    EXPECT_EQ(simulation.fk_engine().solutions(), solutions);
    EXPECT_EQ(simulation.object_position(), object);
    expect_frame_invariants(simulation);
  }
}

TEST(TrelSimulationStep, TracksFromStoredPositionNotOneShiftedWithTheFrame) {
  // The team moves rigidly by exactly the offset between two branches: the branches stay put
  // in the local frame, and the stored position keeps its branch, where a reference moved
  // along with the frame would land on the other one.
  const std::vector<Point2> sheet = irregular_hexagon_sheet();
  const std::vector<Point2> initial = drawn_in(sheet, 0.85F, 0.1F, {2.0F, -1.0F});
  auto probe = TrelSimulation::create(1.2F, sheet, initial, {}, 1.0F);
  ASSERT_TRUE(probe.has_value());
  const std::vector<FkSolution> stable = probe.value().fk_engine().solutions().stable();
  ASSERT_GE(stable.size(), 2U) << "fixture needs several stable branches";

  // Both directions are tried, so the result cannot come from a preference for the lower index.
  for (const auto& [from, to] :
       {std::pair{stable[0], stable[1]}, std::pair{stable[1], stable[0]}}) {
    const Point3 start{from.po.x + initial[0].x, from.po.y + initial[0].y, from.po.z};
    auto created = TrelSimulation::create(1.2F, sheet, initial, start, 1.0F);
    ASSERT_TRUE(created.has_value());
    TrelSimulation& simulation = created.value();
    ASSERT_EQ(simulation.object_position(), from.po);
    // The time step is 1, so this velocity is also the displacement. A reference held fixed in the
    // world would become from - (from - to) = to in local x and y: with from.x = 0.3 and to.x =
    // 0.1 the offset is 0.2, and 0.3 - 0.2 = 0.1.
    const Point2 offset{from.po.x - to.po.x, from.po.y - to.po.y};
    ASSERT_TRUE(simulation.set_velocity(std::vector<Point2>(sheet.size(), offset)).has_value());
    ASSERT_TRUE(simulation.step().has_value());
    EXPECT_EQ(simulation.object_position(), from.po);
  }
}

TEST(TrelSimulationStep, ZeroTimeStepStillUpdates) {
  // Robot 1 starts at a local x of -0: a step rebuilds it as +0, so the engine's input shows
  // whether the update ran although nothing moves.
  const std::vector<Point2> initial = {{0.0F, 0.9F}, {-0.0F, -0.5F}, {0.7F, 0.2F}};
  const std::vector<Point2> sheet = {{0.0F, 1.0F}, {0.0F, -0.6F}, {0.8F, 0.25F}};
  auto created = TrelSimulation::create(kHoldHeight, sheet, initial, {}, 0.0F);
  ASSERT_TRUE(created.has_value()) << created.error().message();
  TrelSimulation& simulation = created.value();
  // Creation computes -0 - 0, which keeps the negative sign. The step computes ((3 * 0) - 0) +
  // (-0) = +0, so the sign bit flips exactly when the formation has been rebuilt. An ordinary
  // comparison could not tell, as -0 equals +0.
  ASSERT_TRUE(std::signbit(simulation.formation()[1].x));
  ASSERT_TRUE(std::signbit((*simulation.fk_engine().current_formation())[1].x));

  // The velocities are nonzero, so this is no standstill although dt = 0 makes every displacement
  // zero. The decision to update rests on the velocities, not on the distance moved.
  ASSERT_TRUE(
      simulation.set_velocity(std::vector<Point2>{{1.0F, 2.0F}, {3.0F, -4.0F}, {5.0F, 6.0F}})
          .has_value());
  ASSERT_TRUE(simulation.step().has_value());
  EXPECT_EQ(simulation.global_position(), initial[0]);
  for (std::size_t i = 0; i < initial.size(); ++i) {
    EXPECT_NEAR(simulation.absolute_formation()[i].x, initial[i].x, 1e-6);
    EXPECT_NEAR(simulation.absolute_formation()[i].y, initial[i].y, 1e-6);
  }
  EXPECT_FALSE(std::signbit(simulation.formation()[1].x));
  EXPECT_FALSE(std::signbit((*simulation.fk_engine().current_formation())[1].x));
  expect_frame_invariants(simulation);
}

TEST(TrelSimulationStep, FollowsPinnedFloatOrder) {
  // A large team: small displacements on coordinates near 70 round differently per grouping.
  auto created =
      TrelSimulation::create(kHoldHeight * 100.0F, scaled(equilateral_sheet(), 100.0F),
                             scaled(equilateral_sheet(), 80.0F, {5.0F, 7.0F}), {}, 1.0F / 30.0F);
  ASSERT_TRUE(created.has_value()) << created.error().message();
  TrelSimulation& simulation = created.value();
  const float dt = simulation.dt();
  const std::vector<Point2> base = {{0.37F, -0.11F}, {0.91F, 0.23F}, {-0.45F, 0.6F}};

  std::vector<Point2> local(simulation.formation().begin(), simulation.formation().end());
  Point2 global = simulation.global_position();
  int reordered_differs = 0;
  for (int k = 0; k < 8; ++k) {
    std::vector<Point2> velocity;
    for (std::size_t i = 0; i < base.size(); ++i) {
      // Growth depends on both step and robot, so relative motion changes every step. For k = 2
      // and i = 1 it is 0.113 * 4 = 0.452, which gives the velocity (1.362, -0.222). At k = 0 it
      // is zero and the base values are used.
      const auto growth = 0.113F * static_cast<float>(k * static_cast<int>(i + 1));
      velocity.push_back({base[i].x + growth, base[i].y - growth});
    }
    ASSERT_TRUE(simulation.set_velocity(velocity).has_value());
    const float a = velocity[0].x * dt;
    const float b = velocity[0].y * dt;
    global = {global.x + a, global.y + b};
    for (std::size_t i = 0; i < local.size(); ++i) {
      // This is the order the simulation must follow: own displacement, minus robot 0's
      // displacement, plus the old local coordinate. For robot 0 the first two cancel exactly, so
      // it stays at (0, 0).
      const float x = ((velocity[i].x * dt) - a) + local[i].x;
      const float y = ((velocity[i].y * dt) - b) + local[i].y;
      // Grouped differently, the same motion rounds differently somewhere.
      reordered_differs += static_cast<int>((velocity[i].x * dt) + (local[i].x - a) != x);
      reordered_differs += static_cast<int>((velocity[i].y - velocity[0].y) * dt + local[i].y != y);
      // Stored only after the alternatives have been evaluated, since they need the old
      // coordinate. The expected state is carried forward on its own and never reloaded from the
      // simulation, so a difference in one step is not hidden in the next.
      local[i] = {x, y};
    }
    ASSERT_TRUE(simulation.step().has_value());
    EXPECT_EQ(simulation.global_position(), global);
    expect_points_eq(simulation.formation(), local);
    expect_frame_invariants(simulation);
  }
  EXPECT_GT(reordered_differs, 0) << "the motion does not discriminate operation orders";
}

// The selected branch, to compare before and after a failed step.
struct Selection {
  std::optional<std::size_t> index;
  Point3 object;
  // An owned copy, so the snapshot keeps the old cables when the simulation steps on.
  std::vector<std::size_t> taut;

  explicit Selection(const TrelSimulation& s)
      : index(s.solution_index()),
        object(s.object_position()),
        taut(s.taut_cables().begin(), s.taut_cables().end()) {}

  // Compares all three members, with exact float equality for the position: kept means untouched,
  // not recomputed to something close.
  friend bool operator==(const Selection&, const Selection&) = default;
};

// After a failed step: the frame is consistent, the cache empty and the selection kept.
void expect_failed_step(const TrelSimulation& simulation, const Selection& selected) {
  expect_frame_invariants(simulation);
  // With the cache empty, the kept index no longer refers to an entry in it. After a failed step
  // the stored object position is what remains usable, and it serves as the next reference.
  EXPECT_TRUE(simulation.fk_engine().solutions().is_empty());
  EXPECT_TRUE(Selection(simulation) == selected);
}

TEST(TrelSimulationStep, FailedStepMovesRobotsAndKeepsSelection) {
  TrelSimulation simulation = make_triangle_simulation(0.5F);
  const Selection selected(simulation);
  const Point3 object = selected.object;

  // Robot 1 walks away from both others, past the reach of its sheet edges.
  const std::vector<Point2> outward = {{0.0F, 0.0F}, {-1.0F, -0.5F}, {0.0F, 0.0F}};
  ASSERT_TRUE(simulation.set_velocity(outward).has_value());
  const auto failed = simulation.step();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), TrelErrorKind::InfeasibleFormation);

  EXPECT_NEAR(simulation.absolute_formation()[1].x, triangle_formation()[1].x - 0.5F, 1e-6);
  EXPECT_NEAR(simulation.absolute_formation()[1].y, triangle_formation()[1].y - 0.25F, 1e-6);
  expect_failed_step(simulation, selected);

  // A standstill (negative zeros included) runs no update, so the failed step's empty cache
  // stays.
  ASSERT_TRUE(
      simulation.set_velocity(std::vector<Point2>{{-0.0F, 0.0F}, {0.0F, -0.0F}, {-0.0F, -0.0F}})
          .has_value());
  // Success here does not mean that solutions exist: the formation is still infeasible, but a
  // standstill returns without asking the engine.
  ASSERT_TRUE(simulation.step().has_value());
  EXPECT_TRUE(simulation.fk_engine().solutions().is_empty());

  // Walking back makes the formation feasible again; the kept position is the reference.
  ASSERT_TRUE(simulation.set_velocity(std::vector<Point2>{{0.0F, 0.0F}, {1.0F, 0.5F}, {0.0F, 0.0F}})
                  .has_value());
  ASSERT_TRUE(simulation.step().has_value());
  expect_selection_matches_cache(simulation);
  expect_nearest_stable(simulation.fk_engine().solutions(), simulation.solution_index(), object);
  expect_at_analytic_rest(simulation);
}

// An update stopped by its interrupt poll is a failed step like any other: the robots have
// moved, the selection stays, the engine holds the moved formation and an empty cache.
TEST(TrelSimulationStep, InterruptedStepIsAFailedStep) {
  // Answers stop at every poll, so the update ends at the first one. It needs no state, hence the
  // null context.
  const InterruptPoll stop_now{[](void* /*context*/) { return true; }, nullptr};
  const auto refused = TrelSimulation::create(kHoldHeight, equilateral_sheet(),
                                              triangle_formation(), {}, 0.5F, stop_now);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), TrelErrorKind::NoSolution);

  TrelSimulation simulation = make_triangle_simulation(0.5F);
  // Beyond the common drift of 0.05 in x, robots 1 and 2 shift by 0.025 and -0.025 in y relative
  // to robot 0, so the local formation changes and the engine gets a new input.
  const std::vector<Point2> drift = {{0.1F, 0.0F}, {0.1F, 0.05F}, {0.1F, -0.05F}};
  ASSERT_TRUE(simulation.set_velocity(drift).has_value());
  // Copied after the velocities are set, so both would make the same move. The twin's success
  // shows that the formation is feasible, which leaves the interrupt as the cause of the failure,
  // and its positions are the expected ones.
  TrelSimulation twin = simulation;
  ASSERT_TRUE(twin.step().has_value());

  const Selection selected(simulation);
  const auto interrupted = simulation.step(stop_now);
  ASSERT_FALSE(interrupted.has_value());
  EXPECT_EQ(interrupted.error().kind(), TrelErrorKind::NoSolution);

  EXPECT_EQ(simulation.global_position(), twin.global_position());
  expect_points_eq(simulation.formation(), twin.formation());
  expect_points_eq(simulation.absolute_formation(), twin.absolute_formation());
  expect_failed_step(simulation, selected);
}

TEST(TrelSimulationStep, TracksNearestBranchAsFormationMovesAndDeforms) {
  const std::vector<Point2> sheet = irregular_hexagon_sheet();
  constexpr float kDt = 0.05F;
  // Gives the formation wanted at step k. Over 60 steps t reaches 3: the scale swings between 0.83
  // and 0.89, the angle argument grows to 0.45 and the shift to (2.4, -1.2), so the team deforms
  // as well as travels.
  const auto target = [&](int k) {
    const float t = static_cast<float>(k) * kDt;
    return drawn_in(sheet, 0.86F + 0.03F * std::sin(2.0F * t), 0.15F * t, {0.8F * t, -0.4F * t});
  };
  auto probe = TrelSimulation::create(1.2F, sheet, target(0), {}, kDt);
  ASSERT_TRUE(probe.has_value()) << probe.error().message();
  const FkSolutions start = probe.value().fk_engine().solutions();
  ASSERT_GE(start.stable_count(), 2U) << "fixture needs several stable branches";

  // Started on each stable branch in turn, the simulation stays on it.
  for (const FkSolution& branch : start.stable()) {
    const Point2 origin = target(0)[0];
    auto created = TrelSimulation::create(
        1.2F, sheet, target(0), {branch.po.x + origin.x, branch.po.y + origin.y, branch.po.z}, kDt);
    ASSERT_TRUE(created.has_value());
    TrelSimulation& simulation = created.value();
    ASSERT_EQ(simulation.object_position(), branch.po);

    for (int k = 1; k <= 60; ++k) {
      SCOPED_TRACE(k);
      const std::vector<Point2> next = target(k);
      std::vector<Point2> velocity;
      for (std::size_t i = 0; i < next.size(); ++i) {
        // Taken from where the robots are now, not from the previous target, so rounding errors
        // are corrected at each step instead of adding up.
        velocity.push_back({(next[i].x - simulation.absolute_formation()[i].x) / kDt,
                            (next[i].y - simulation.absolute_formation()[i].y) / kDt});
      }
      ASSERT_TRUE(simulation.set_velocity(velocity).has_value());
      // Read before the step, because step replaces it. The local value is the reference the
      // choice must be measured from; the absolute one below serves the check on the distance
      // travelled.
      const Point3 previous = simulation.object_position();
      const Point3 previous_absolute = simulation.absolute_object_position();
      ASSERT_TRUE(simulation.step().has_value());

      expect_nearest_stable(simulation.fk_engine().solutions(), simulation.solution_index(),
                            previous);
      expect_selection_matches_cache(simulation);
      expect_frame_invariants(simulation);
      for (std::size_t i = 0; i < next.size(); ++i) {
        EXPECT_NEAR(simulation.absolute_formation()[i].x, next[i].x, 1e-4);
        EXPECT_NEAR(simulation.absolute_formation()[i].y, next[i].y, 1e-4);
      }
      // Robots move about 0.05 a step: the object follows without jumping branches.
      EXPECT_LT(testing::distance(simulation.absolute_object_position(), previous_absolute), 0.15);
    }
    // After all steps the same cables must be taut as on the starting branch. This catches a
    // change of branch that went through small moves and so passed the distance check.
    EXPECT_EQ(
        std::vector<std::size_t>(simulation.taut_cables().begin(), simulation.taut_cables().end()),
        branch.taut_cables);
  }
}

}  // namespace
}  // namespace trelkit
