/*
 * Tests the simulation in which the caller supplies each new formation. A call stores the
 * formation's centroid and the formation centred on it, has the engine solve the centred shape,
 * and selects the stable branch nearest to a reference point. That reference is the starting point
 * given to init, or the previously selected position for later calls. Object position, cache and
 * reference live in centred coordinates, while returned positions have the centroid added back.
 * The tests compare exact values where the arithmetic allows it, and use snapshots to see what
 * failing calls leave behind.
 */
#include "simulation/trel_manual_simulation.hpp"

#include <gtest/gtest.h>

#include <cmath>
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
using testing::irregular_hexagon_sheet;
using testing::irregular_quad_sheet;

constexpr float kHoldHeight = 3.0F;

// Uses EXPECT because ASSERT cannot return from a function with a result. The error text is
// evaluated only when the check fails.
TrelManualSimulation make_quad_simulation() {
  auto simulation = TrelManualSimulation::create(kHoldHeight, irregular_quad_sheet());
  EXPECT_TRUE(simulation.has_value()) << simulation.error().message();
  return std::move(simulation).value();
}

// Scaling by 0.85 shortens each distance between robots below that of their sheet vertices, while
// rotation and shift preserve distances, so the sheet is not overstretched.
std::vector<Point2> quad_formation(Point2 shift = {}) {
  return drawn_in(irregular_quad_sheet(), 0.85F, 0.1F, shift);
}

// Every robot farther from robot 0 than its sheet vertex allows.
std::vector<Point2> stretched_quad_formation() {
  // For example, vertices 0 and 1 are about 4.21 apart on the sheet, while their robots stand
  // about 5.47 apart.
  return drawn_in(irregular_quad_sheet(), 1.3F, 0.0F, {});
}

// Adds the shift to the coordinates as they are, without going through a centroid as drawn_in
// does, so values on a coarse binary grid stay exact.
std::vector<Point2> shifted(const std::vector<Point2>& points, Point2 shift) {
  std::vector<Point2> moved;
  for (const Point2& p : points) {
    moved.push_back({p.x + shift.x, p.y + shift.y});
  }
  return moved;
}

// Everything a failed or refused call may or may not touch, to compare before and after.
struct Snapshot {
  std::optional<std::size_t> solution_index;
  std::vector<std::size_t> taut_cables;
  std::optional<std::vector<Point2>> formation;
  std::optional<Point3> object_position;
  Point2 global_position;
  // The engine's own copy of the formation, kept apart from the simulation's so that a change in
  // just one of them shows.
  std::optional<std::vector<Point2>> engine_formation;
  FkSolutions solutions;

  // Copies the values out, so the snapshot stays as it was while later calls change the
  // simulation.
  explicit Snapshot(const TrelManualSimulation& s)
      : solution_index(s.solution_index()),
        taut_cables(s.taut_cables().begin(), s.taut_cables().end()),
        formation(s.formation()),
        object_position(s.object_position()),
        global_position(s.global_position()),
        engine_formation(s.fk_engine().current_formation()),
        solutions(s.fk_engine().solutions()) {}

  // Compares all members, floats by exact value, so even a last-bit change counts as a difference.
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// Besides the shared checks, the engine saw the centred formation.
void expect_manual_selection_matches_cache(const TrelManualSimulation& simulation) {
  testing::expect_selection_matches_cache(simulation);
  // Guards the dereferences below. A failed ASSERT leaves only this helper; the calling test
  // carries on.
  ASSERT_TRUE(simulation.formation().has_value());
  ASSERT_TRUE(simulation.fk_engine().current_formation().has_value());
  expect_points_eq(*simulation.fk_engine().current_formation(), *simulation.formation());
}

// The origin is a horizontal centroid, so z is the same in centred and absolute coordinates.
Point3 absolute(Point3 local, Point2 origin) {
  return {local.x + origin.x, local.y + origin.y, local.z};
}

TEST(TrelManualSimulationCreate, RefusesShortSheetAndStartsEmpty) {
  // Tries 0, 1 and 2 vertices; three is the smallest count accepted.
  for (std::size_t count = 0; count < 3; ++count) {
    const std::vector<Point2> sheet(count, Point2{1.0F, 2.0F});
    const auto refused = TrelManualSimulation::create(kHoldHeight, sheet);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), TrelErrorKind::DimensionMismatch);
    EXPECT_EQ(refused.error().what(), "sheet vertex count");
    EXPECT_EQ(refused.error().expected(), 3U);
    EXPECT_EQ(refused.error().got(), count);
  }

  const TrelManualSimulation simulation = make_quad_simulation();
  EXPECT_FALSE(simulation.is_initialized());
  EXPECT_FALSE(simulation.formation().has_value());
  EXPECT_FALSE(simulation.object_position().has_value());
  EXPECT_FALSE(simulation.absolute_object_position().has_value());
  EXPECT_FALSE(simulation.solution_index().has_value());
  EXPECT_TRUE(simulation.taut_cables().empty());
  // Before the first formation the centroid reads as the origin, not as an absent value, so it
  // cannot tell whether a formation was stored; is_initialized can.
  EXPECT_EQ(simulation.global_position(), (Point2{0.0F, 0.0F}));
  EXPECT_TRUE(simulation.fk_engine().solutions().is_empty());
  EXPECT_FALSE(simulation.fk_engine().current_formation().has_value());
  EXPECT_EQ(simulation.fk_engine().robot_count(), 4U);
}

TEST(TrelManualSimulationInit, CentresFormationOnCentroid) {
  // A sheet a little larger than the 2 x 2 square team and not quite square.
  auto created = TrelManualSimulation::create(
      1.5F, {{-0.3F, -0.2F}, {2.5F, -0.1F}, {2.3F, 2.4F}, {-0.1F, 2.2F}});
  ASSERT_TRUE(created.has_value());
  TrelManualSimulation& simulation = created.value();
  const std::vector<Point2> square = {{0.0F, 0.0F}, {2.0F, 0.0F}, {2.0F, 2.0F}, {0.0F, 2.0F}};
  // Both coordinates sum to 4 over four robots, giving the centroid (1, 1). The starting point is
  // absolute, so it becomes (0, 0, 0) about that centroid.
  const auto result = simulation.init(square, {1.0F, 1.0F, 0.0F});
  ASSERT_TRUE(result.has_value()) << result.error().message();

  const std::vector<Point2> centred = {{-1.0F, -1.0F}, {1.0F, -1.0F}, {1.0F, 1.0F}, {-1.0F, 1.0F}};
  EXPECT_EQ(simulation.global_position(), (Point2{1.0F, 1.0F}));
  ASSERT_TRUE(simulation.is_initialized());
  expect_points_eq(*simulation.formation(), centred);
  expect_points_eq(*simulation.fk_engine().current_formation(), centred);
  expect_manual_selection_matches_cache(simulation);
  EXPECT_EQ(result.value(), absolute(*simulation.object_position(), {1.0F, 1.0F}));
  EXPECT_EQ(simulation.absolute_object_position(), result.value());
}

TEST(TrelManualSimulationInit, CentroidSumsInPointOrderInFloat) {
  // In point order 1e8 + 1 rounds back to 1e8, so the x sum is 1 and the centroid 0.25;
  // a wider sum would give 0.5, another order 0 or 0.5.
  TrelManualSimulation simulation = make_quad_simulation();
  // Floats near 1e8 are 8 apart. The y sum runs 3, -1e8 (the 3 is lost), 0, 1, so its centroid is
  // 0.25 as well.
  const std::vector<Point2> formation = {{1e8F, 3.0F}, {1.0F, -1e8F}, {-1e8F, 1e8F}, {1.0F, 1.0F}};
  const auto result = simulation.init(formation, {});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), TrelErrorKind::InfeasibleFormation);
  // The centroid can be checked although the solve fails, because it is stored before the engine
  // refuses the formation.
  EXPECT_EQ(simulation.global_position(), (Point2{0.25F, 0.25F}));
  ASSERT_TRUE(simulation.formation().has_value());
  EXPECT_EQ((*simulation.formation())[1], (Point2{1.0F - 0.25F, -1e8F - 0.25F}));
}

TEST(TrelManualSimulation, WrongPointCountChangesNothing) {
  for (const bool initialised : {false, true}) {
    TrelManualSimulation simulation = make_quad_simulation();
    if (initialised) {
      ASSERT_TRUE(simulation.init(quad_formation({1.0F, 2.0F}), {}).has_value());
    }
    // Taken once for all the refused calls below, so a change that builds up over several refusals
    // would show as well.
    const Snapshot before(simulation);
    // No points at all, one too few and one too many for the four-vertex sheet.
    for (const std::size_t count : {std::size_t{0}, std::size_t{3}, std::size_t{5}}) {
      SCOPED_TRACE(::testing::Message() << "initialised " << initialised << " count " << count);
      // Storing these points would move the centroid to (7, 7), away from (0, 0) before init and
      // about (3.05, 3.48) after it.
      const std::vector<Point2> formation(count, Point2{7.0F, 7.0F});
      for (const bool use_init : {true, false}) {
        // Both entry points must check the count before they store anything.
        const auto result = use_init ? simulation.init(formation, {1.0F, 1.0F, 1.0F})
                                     : simulation.get_new_stable_solution(formation);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind(), TrelErrorKind::DimensionMismatch);
        EXPECT_EQ(result.error().what(), "robot formation point count");
        EXPECT_EQ(result.error().expected(), 4U);
        EXPECT_EQ(result.error().got(), count);
        EXPECT_TRUE(Snapshot(simulation) == before);
        EXPECT_EQ(simulation.is_initialized(), initialised);
      }
    }
  }
}

TEST(TrelManualSimulation, FailedUpdateBeforeAnySuccessInitialises) {
  for (const bool use_init : {true, false}) {
    SCOPED_TRACE(use_init);
    TrelManualSimulation simulation = make_quad_simulation();
    const std::vector<Point2> stretched = stretched_quad_formation();
    const auto result =
        use_init ? simulation.init(stretched, {}) : simulation.get_new_stable_solution(stretched);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), TrelErrorKind::InfeasibleFormation);
    // Initialised means that a formation of the right size was stored, not that a solve succeeded,
    // so the object position may still be absent.
    EXPECT_TRUE(simulation.is_initialized());
    EXPECT_FALSE(simulation.object_position().has_value());
    EXPECT_FALSE(simulation.absolute_object_position().has_value());
    EXPECT_FALSE(simulation.solution_index().has_value());
    EXPECT_TRUE(simulation.taut_cables().empty());
    EXPECT_TRUE(simulation.fk_engine().solutions().is_empty());
    expect_points_eq(*simulation.fk_engine().current_formation(), *simulation.formation());
  }
}

// After a failed update: the selection of `selected`, the centroid and centred formation of
// `formation`, and an empty cache.
void expect_failed_update(const TrelManualSimulation& simulation, const Snapshot& selected,
                          const std::vector<Point2>& formation) {
  // The kept index names an entry of the cache as it was before the failure. The cache is now
  // empty, so the index must not be used to look anything up until an update succeeds.
  EXPECT_EQ(simulation.solution_index(), selected.solution_index);
  EXPECT_EQ(simulation.object_position(), selected.object_position);
  EXPECT_EQ(
      std::vector<std::size_t>(simulation.taut_cables().begin(), simulation.taut_cables().end()),
      selected.taut_cables);
  // This helper sums in double and the simulation in float, hence the tolerance in the comparisons
  // with `centre`.
  const Point2 centre = testing::centroid(formation);
  EXPECT_NEAR(simulation.global_position().x, centre.x, 1e-5);
  EXPECT_NEAR(simulation.global_position().y, centre.y, 1e-5);
  // Exact equality holds here because the engine is given the centred floats that the simulation
  // stores.
  expect_points_eq(*simulation.fk_engine().current_formation(), *simulation.formation());
  EXPECT_NEAR((*simulation.formation())[2].x, formation[2].x - centre.x, 1e-5);
  EXPECT_TRUE(simulation.fk_engine().solutions().is_empty());
}

TEST(TrelManualSimulation, FailedUpdateKeepsSelectionButShowsNewFormation) {
  TrelManualSimulation simulation = make_quad_simulation();
  ASSERT_TRUE(simulation.init(quad_formation(), {}).has_value());
  const Snapshot selected(simulation);

  // Moves the centroid from about (2.05, 1.475) to (12.05, -2.525), so the new centroid cannot be
  // mistaken for the old one.
  const std::vector<Point2> stretched = shifted(stretched_quad_formation(), {10.0F, -4.0F});
  const auto failed = simulation.get_new_stable_solution(stretched);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), TrelErrorKind::InfeasibleFormation);
  expect_failed_update(simulation, selected, stretched);

  // The next formation is tracked from the last selected position, unshifted.
  const auto recovered = simulation.get_new_stable_solution(quad_formation({0.5F, 0.5F}));
  ASSERT_TRUE(recovered.has_value()) << recovered.error().message();
  expect_manual_selection_matches_cache(simulation);
  // The reference is the centred position from before the failure. Neither the failed formation
  // nor its distant centroid changed it.
  expect_nearest_stable(simulation.fk_engine().solutions(), simulation.solution_index(),
                        *selected.object_position);
}

// An update stopped by its interrupt poll fails like any other: the new centroid and centred
// formation are stored, the selection stays and the engine's cache is empty.
TEST(TrelManualSimulation, InterruptedUpdateIsAFailedUpdate) {
  // Asks to stop the first time it is polled; the context pointer is unused, so it can be null.
  const InterruptPoll stop_now{[](void* /*context*/) { return true; }, nullptr};
  for (const bool use_init : {true, false}) {
    SCOPED_TRACE(use_init);
    TrelManualSimulation simulation = make_quad_simulation();
    ASSERT_TRUE(simulation.init(quad_formation(), {}).has_value());
    const Snapshot selected(simulation);

    // The shape equals the first one and would solve if not interrupted. Centring removes the
    // shift, so the stored centroid is what shows that the new formation was taken.
    const std::vector<Point2> moved = quad_formation({2.0F, -1.0F});
    const auto failed = use_init ? simulation.init(moved, {}, stop_now)
                                 : simulation.get_new_stable_solution(moved, stop_now);
    ASSERT_FALSE(failed.has_value());
    // An interruption is reported as NoSolution, so the kind alone does not tell it from a solve
    // that found nothing.
    EXPECT_EQ(failed.error().kind(), TrelErrorKind::NoSolution);
    expect_failed_update(simulation, selected, moved);
  }
}

TEST(TrelManualSimulation, SameFormationTwiceKeepsBranch) {
  TrelManualSimulation simulation = make_quad_simulation();
  const auto first = simulation.get_new_stable_solution(quad_formation({3.0F, 1.0F}));
  ASSERT_TRUE(first.has_value()) << first.error().message();
  const auto index = simulation.solution_index();
  // The reference is now the first call's own choice, at distance zero from the same branch of an
  // identical solve, so index and position repeat exactly.
  const auto second = simulation.get_new_stable_solution(quad_formation({3.0F, 1.0F}));
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(simulation.solution_index(), index);
  EXPECT_EQ(second.value(), first.value());
}

TEST(TrelManualSimulation, GetNewBeforeInitStartsFromCentroid) {
  TrelManualSimulation simulation = make_quad_simulation();
  const auto result = simulation.get_new_stable_solution(quad_formation({-2.0F, 5.0F}));
  ASSERT_TRUE(result.has_value()) << result.error().message();
  expect_manual_selection_matches_cache(simulation);
  // With nothing selected yet, the reference is (0, 0, 0) in centred coordinates: the centroid, at
  // height zero.
  expect_nearest_stable(simulation.fk_engine().solutions(), simulation.solution_index(), {});
  EXPECT_EQ(result.value(), absolute(*simulation.object_position(), simulation.global_position()));
}

TEST(TrelManualSimulation, TranslationMovesOnlyTheOrigin) {
  // Coordinates on a coarse binary grid: sums, centroid and centring are exact, so the engine
  // sees the same centred formation and the branches come out bit-identical.
  const std::vector<Point2> base = {
      {0.25F, 0.125F}, {3.5F, 0.375F}, {3.0F, 2.625F}, {0.5F, 2.125F}};
  // The base sums are 7.25 and 5.25, so the centroid is (1.8125, 1.3125). Shifted, it becomes
  // (14.3125, -4.9375), again without rounding.
  const Point2 shift{12.5F, -6.25F};
  TrelManualSimulation simulation = make_quad_simulation();
  const auto first = simulation.init(base, {});
  ASSERT_TRUE(first.has_value()) << first.error().message();
  const Snapshot before(simulation);

  const auto second = simulation.get_new_stable_solution(shifted(base, shift));
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(simulation.global_position(),
            (Point2{before.global_position.x + shift.x, before.global_position.y + shift.y}));
  EXPECT_EQ(simulation.formation(), before.formation);
  // Compares the whole cache, not just the selected branch: a pure translation must not reach the
  // engine at all.
  EXPECT_EQ(simulation.fk_engine().solutions(), before.solutions);
  EXPECT_EQ(simulation.object_position(), before.object_position);
  EXPECT_EQ(simulation.solution_index(), before.solution_index);
  EXPECT_EQ(second.value(),
            (Point3{first.value().x + shift.x, first.value().y + shift.y, first.value().z}));
}

TEST(TrelManualSimulation, TracksFromStoredPositionNotOneShiftedToTheNewCentroid) {
  // The team moves rigidly by exactly the offset between two branches: the centred branches
  // stay put, and the stored position keeps its branch, where a reference re-expressed about
  // the new centroid would land on the other one.
  const std::vector<Point2> sheet = irregular_hexagon_sheet();
  const std::vector<Point2> formation = drawn_in(sheet, 0.85F, 0.1F, {2.0F, -1.0F});
  auto created = TrelManualSimulation::create(1.2F, sheet);
  ASSERT_TRUE(created.has_value());
  TrelManualSimulation& simulation = created.value();
  ASSERT_TRUE(simulation.init(formation, {}).has_value());
  const Point2 origin = simulation.global_position();
  // A copy, because each later call rebuilds the engine's cache while the loop still needs these
  // branches.
  const std::vector<FkSolution> stable = simulation.fk_engine().solutions().stable();
  ASSERT_GE(stable.size(), 2U) << "fixture needs several stable branches";

  // Runs in both directions, so a selection that merely favoured one cache entry would fail in one
  // of them.
  for (const auto& [from, to] :
       {std::pair{stable[0], stable[1]}, std::pair{stable[1], stable[0]}}) {
    // The branch position is centred and init expects an absolute one, so the origin is added
    // here; init takes it off again.
    ASSERT_TRUE(simulation.init(formation, absolute(from.po, origin)).has_value());
    ASSERT_EQ(simulation.object_position(), from.po);
    // The new centroid is origin + from - to. The old absolute position, from + origin, taken
    // about it would be exactly `to`, so a shifted reference would pick the wrong branch.
    const auto moved = simulation.get_new_stable_solution(
        shifted(formation, {from.po.x - to.po.x, from.po.y - to.po.y}));
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(simulation.fk_engine().solutions().stable().size(), stable.size());
    // Same branch up to the rounding of the translated solve; the branches lie far apart.
    EXPECT_LT(testing::distance(*simulation.object_position(), from.po), 1e-2);
    // The taut cables identify the branch independently of its position, which is only compared
    // within a tolerance.
    EXPECT_EQ(
        std::vector<std::size_t>(simulation.taut_cables().begin(), simulation.taut_cables().end()),
        from.taut_cables);
  }
}

TEST(TrelManualSimulation, InitResetsReferenceToItsStartingPoint) {
  auto created = TrelManualSimulation::create(1.2F, irregular_hexagon_sheet());
  ASSERT_TRUE(created.has_value());
  TrelManualSimulation& simulation = created.value();
  const std::vector<Point2> formation =
      drawn_in(irregular_hexagon_sheet(), 0.85F, 0.1F, {2.0F, -1.0F});
  ASSERT_TRUE(simulation.init(formation, {}).has_value());
  // A copy is needed, since the init calls in the loop replace the engine's own solutions.
  const FkSolutions solutions = simulation.fk_engine().solutions();
  const Point2 origin = simulation.global_position();
  ASSERT_GE(solutions.stable_count(), 2U) << "fixture needs several stable branches";

  // Re-initialising at each stable branch's absolute position selects that branch.
  for (std::size_t k = 0; k < solutions.all_count(); ++k) {
    if (!solutions[k].stable) {
      continue;
    }
    SCOPED_TRACE(k);
    const Point3 target = absolute(solutions[k].po, origin);
    const auto result = simulation.init(formation, target);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(simulation.object_position(), solutions[k].po);
    // Ties go to the earlier entry, so an earlier stable one at the same position may be chosen;
    // the index can then be below k but not above it.
    EXPECT_LE(*simulation.solution_index(), k);
    EXPECT_EQ(result.value(), target);
    // The following call tracks from there, not from the first selection.
    ASSERT_TRUE(simulation.get_new_stable_solution(formation).has_value());
    // Had the reference gone back to the first init's starting point, the branches other than the
    // nearest to that point would fail here.
    EXPECT_EQ(simulation.object_position(), solutions[k].po);
  }
  const Point3 far{-40.0F, 25.0F, -60.0F};
  // The reference may lie far from all branches. With the centroid near (3.42, 0.48) it becomes
  // about (-43.42, 24.52, -60), and the nearest stable branch to that still wins.
  ASSERT_TRUE(simulation.init(formation, far).has_value());
  expect_nearest_stable(simulation.fk_engine().solutions(), simulation.solution_index(),
                        {far.x - origin.x, far.y - origin.y, far.z});
}

TEST(TrelManualSimulation, TracksNearestBranchAsFormationMovesAndDeforms) {
  const std::vector<Point2> sheet = irregular_hexagon_sheet();
  // At k = 60, t is 3: the team has turned by -0.45 and moved by (-1.8, 2.7). The factor stays
  // between 0.83 and 0.89, below 1, so the sheet is never overstretched.
  const auto formation_at = [&](int k) {
    const float t = static_cast<float>(k) * 0.05F;
    return drawn_in(sheet, 0.86F + 0.03F * std::sin(2.0F * t), -0.15F * t, {-0.6F * t, 0.9F * t});
  };
  // Serves only to find the stable branches and the centroid at step 0; each tracked run below
  // gets a fresh simulation.
  auto probe = TrelManualSimulation::create(1.2F, sheet);
  ASSERT_TRUE(probe.has_value());
  ASSERT_TRUE(probe.value().init(formation_at(0), {}).has_value());
  const Point2 origin = probe.value().global_position();
  const std::vector<FkSolution> start = probe.value().fk_engine().solutions().stable();
  ASSERT_GE(start.size(), 2U) << "fixture needs several stable branches";

  // Started on each stable branch in turn, the simulation stays on it.
  for (const FkSolution& branch : start) {
    auto created = TrelManualSimulation::create(1.2F, sheet);
    ASSERT_TRUE(created.has_value());
    TrelManualSimulation& simulation = created.value();
    auto result = simulation.init(formation_at(0), absolute(branch.po, origin));
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(simulation.object_position(), branch.po);

    for (int k = 1; k <= 60; ++k) {
      SCOPED_TRACE(k);
      const std::vector<Point2> formation = formation_at(k);
      // Read before the call replaces it. The centred position is the reference that the selection
      // is judged by, while the absolute one measures how far the object really moved.
      const Point3 previous = *simulation.object_position();
      const Point3 previous_absolute = result.value();
      result = simulation.get_new_stable_solution(formation);
      ASSERT_TRUE(result.has_value()) << result.error().message();

      expect_manual_selection_matches_cache(simulation);
      expect_nearest_stable(simulation.fk_engine().solutions(), simulation.solution_index(),
                            previous);
      const Point2 centre = testing::centroid(formation);
      EXPECT_NEAR(simulation.global_position().x, centre.x, 1e-5);
      EXPECT_NEAR(simulation.global_position().y, centre.y, 1e-5);
      EXPECT_EQ(result.value(), simulation.absolute_object_position());
      // Robots move about 0.05 a call: the object follows without jumping branches.
      EXPECT_LT(testing::distance(result.value(), previous_absolute), 0.15);
    }
    // The position has changed over 60 steps and cannot identify the branch any more; its set of
    // taut cables still does.
    EXPECT_EQ(
        std::vector<std::size_t>(simulation.taut_cables().begin(), simulation.taut_cables().end()),
        branch.taut_cables);
  }
}

}  // namespace
}  // namespace trelkit
