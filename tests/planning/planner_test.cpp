// trelkit::Planner through the installed headers: a planned formation, solved forward by the
// engine, puts the object on the target; the team stands in the frame asked for and within its
// pair limits; the other stable branches and the default reference's choice are what a
// forward solve finds; a miss names a nearest target that the engine confirms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <optional>
#include <random>
#include <string>
#include <trelkit/planner.hpp>
#include <vector>

#include "planning/planning_targets.hpp"

namespace {

namespace tp = trelkit::planning_testing;
using trelkit::Placement;
using trelkit::Planner;
using trelkit::Point2;
using trelkit::Solution;

constexpr float kHold = 2.4F;

double distance(const trelkit::Point3& a, const trelkit::Vector3& b) {
  return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

trelkit::Vector3 absolute(const tp::Target& t, float hold) {
  const double c = std::cos(t.heading);
  const double s = std::sin(t.heading);
  return {t.centroid[0] + c * t.offset[0] - s * t.offset[1],
          t.centroid[1] + s * t.offset[0] + c * t.offset[1], double{hold} - t.depth};
}

// The engine's stable branch of `formation` nearest `reference`.
std::optional<Solution> nearest_branch(trelkit::Fk& fk, const std::vector<Point2>& formation,
                                       const trelkit::Vector3& reference) {
  fk.update_stable_solutions(formation);
  std::optional<Solution> best;
  double best_distance = 0.0;
  for (const Solution& s : fk.solutions()) {
    const double d = distance(s.po, reference);
    if (s.stable && (!best || d < best_distance)) {
      best = s;
      best_distance = d;
    }
  }
  return best;
}

// What every placement promises, checked against a forward solve of its formation.
void expect_sound_placement(const std::vector<Point2>& sheet, const Placement& p,
                            const trelkit::Vector3& target, const tp::Target& frame,
                            const trelkit::PairLimits& limits, const std::string& label) {
  SCOPED_TRACE(label);
  const double extent = tp::extent_of(sheet);
  trelkit::Fk fk(kHold, sheet);
  // With the target as reference the engine selects the reached branch, on the target.
  const auto reached = nearest_branch(fk, p.formation, target);
  ASSERT_TRUE(reached.has_value());
  EXPECT_EQ(reached->taut_cables, p.branch.taut_cables);
  EXPECT_LE(distance(reached->po, target), trelkit::kPlanTolerance * extent);
  EXPECT_LE(p.miss, trelkit::kPlanTolerance);
  // The team stands where it was asked to, within its limits.
  const auto [centre, heading] = tp::team_frame(sheet, p.formation);
  EXPECT_NEAR(centre[0], frame.centroid[0], 1e-5 * extent + 1e-6 * std::abs(frame.centroid[0]));
  EXPECT_NEAR(centre[1], frame.centroid[1], 1e-5 * extent + 1e-6 * std::abs(frame.centroid[1]));
  EXPECT_NEAR(std::remainder(heading - frame.heading, 2.0 * M_PI), 0.0, 1e-4);
  for (std::size_t i = 0; i < sheet.size(); ++i) {
    for (std::size_t j = i + 1; j < sheet.size(); ++j) {
      const double robots =
          std::hypot(p.formation[i][0] - p.formation[j][0], p.formation[i][1] - p.formation[j][1]);
      const double vertices = std::hypot(sheet[i][0] - sheet[j][0], sheet[i][1] - sheet[j][1]);
      EXPECT_LE(robots, limits.max_stretch * vertices * (1.0 + 1e-6)) << i << ", " << j;
      EXPECT_GE(robots, limits.min_spacing * (1.0 - 1e-6)) << i << ", " << j;
    }
  }
  // The other stable branches are exactly the formation's others.
  fk.update_stable_solutions(p.formation);
  EXPECT_EQ(p.others.size() + 1, fk.stable_solution_count());
  for (const trelkit::OtherBranch& other : p.others) {
    EXPECT_TRUE(other.branch.stable);
    EXPECT_NE(other.branch.taut_cables, p.branch.taut_cables);
  }
  // The default reference selects what the placement says it selects.
  const auto chosen = tp::default_branch(fk, p.formation);
  ASSERT_TRUE(chosen.has_value());
  const Solution& expected = p.default_choice ? p.others[*p.default_choice].branch : p.branch;
  EXPECT_EQ(chosen->taut_cables, expected.taut_cables);
  EXPECT_EQ(chosen->po, expected.po);
}

struct Row {
  tp::Family family;
  std::size_t n;
  double min_spacing;
  std::size_t targets;
};

TEST(PlannerRoundTrip, PlannedFormationsPutTheObjectOnTheTargetOverSheetFamilies) {
  const std::vector<Row> table = {
      {tp::Family::Random, 3, 0.0, 10},  {tp::Family::Random, 4, 0.0, 20},
      {tp::Family::Random, 6, 0.0, 20},  {tp::Family::Random, 8, 0.2, 15},
      {tp::Family::Random, 10, 0.0, 15}, {tp::Family::Regular, 6, 0.0, 10},
      {tp::Family::Ellipse, 12, 0.0, 8}, {tp::Family::Star, 10, 0.2, 10},
  };
  std::size_t checked = 0;
  std::size_t planned_in_all = 0;
  for (const Row& row : table) {
    std::mt19937_64 rng(1000 + row.n);
    std::size_t planned = 0;
    for (std::size_t k = 0; k < row.targets; ++k) {
      const auto sheet = tp::make_sheet(row.family, row.n, rng);
      const tp::Target t = tp::reachable_target(sheet, kHold, rng);
      const trelkit::PairLimits limits{row.min_spacing, 0.999};
      Planner planner(kHold, sheet, limits);
      const std::string label = std::string(tp::family_name(row.family)) +
                                " n = " + std::to_string(row.n) + " target " + std::to_string(k);
      try {
        const Placement p = planner.place(t.offset, t.depth, t.centroid, t.heading);
        expect_sound_placement(sheet, p, absolute(t, kHold), t, limits, label);
        ++planned;
      } catch (const trelkit::UnreachableTarget& miss) {
        // Reachable by construction, but a miss must still say where the team can go.
        ASSERT_TRUE(miss.nearest().has_value()) << label;
        trelkit::Fk fk(kHold, sheet);
        const Placement& nearest = *miss.nearest();
        const trelkit::Vector3 there{nearest.branch.po[0], nearest.branch.po[1],
                                     nearest.branch.po[2]};
        const auto confirmed = nearest_branch(fk, nearest.formation, there);
        ASSERT_TRUE(confirmed.has_value()) << label;
        EXPECT_EQ(confirmed->po, nearest.branch.po) << label;
      }
      ++checked;
    }
    // Reachable targets: nearly all are planned (limits may forbid the team that made one).
    EXPECT_GE(static_cast<double>(planned), 0.9 * static_cast<double>(row.targets))
        << tp::family_name(row.family) << " n = " << row.n;
    planned_in_all += planned;
  }
  EXPECT_EQ(checked, 108U);
  RecordProperty("planned", static_cast<int>(planned_in_all));
}

TEST(PlannerRoundTrip, ATeamOneControlPeriodAwayIsPlannedFromWhereItStands) {
  std::mt19937_64 rng(31);
  std::size_t checked = 0;
  for (int k = 0; k < 10; ++k) {
    const auto sheet = tp::make_sheet(tp::Family::Random, 6, rng);
    const tp::Target t = tp::reachable_target(sheet, kHold, rng);
    Planner planner(kHold, sheet);
    const auto first = planner.attempt(t.offset, t.depth, t.centroid, t.heading);
    if (!first.placement) {
      continue;
    }
    tp::Target moved = t;
    moved.offset[0] += 0.01 * planner.extent();
    trelkit::PlaceOptions options;
    options.start = first.placement->formation;
    const auto next =
        planner.attempt(moved.offset, moved.depth, moved.centroid, moved.heading, options);
    // A branch that ends within 1 % is possible, but rare: the start itself must get there.
    if (!next.placement) {
      continue;
    }
    ++checked;
    expect_sound_placement(sheet, *next.placement, absolute(moved, kHold), moved, {},
                           "moved " + std::to_string(k));
    // Planned from the start (continuation), not from a shape of its own: the team moves
    // about as far as the object.
    double largest_move = 0.0;
    for (std::size_t i = 0; i < sheet.size(); ++i) {
      largest_move = std::max(
          largest_move,
          std::hypot(double{next.placement->formation[i][0]} - first.placement->formation[i][0],
                     next.placement->formation[i][1] - first.placement->formation[i][1]));
    }
    EXPECT_LE(largest_move, 0.1 * planner.extent());
  }
  EXPECT_GE(checked, 8U);
}

// Reachable targets that no even, squeezed or nudged draw-in reached by continuation: sheets
// with two vertices close together (a nudged copy rarely keeps that pair within its limit, and
// one pulled onto the limit starts against it), shallow targets on slivers, a deep one whose
// continuation stalled on another branch, a flat sheet that few teams hold anything on.
struct HardTarget {
  const char* why;
  std::vector<Point2> sheet;
  tp::Target target;
};

TEST(PlannerRoundTrip, TargetsOffTheRegularStartsAreReachedFromSampledTeams) {
  const std::vector<HardTarget> table = {
      {"vertices 0 and 1 close together",
       {{1.8968724F, 0.510895133F},
        {1.87213445F, 0.567071974F},
        {0.808943808F, 1.47408938F},
        {-1.97381902F, 0.259946167F},
        {-1.99917078F, -0.04641103F},
        {-1.81144285F, -0.683207095F}},
       {{0.10031816736148036, -0.076744658476601835},
        0.66439509391784668,
        {1.2501575164496899, 0.8297689575701952},
        0.3701870688187377}},
      {"a shallow target near a sliver's end",
       {{1.90162897F, 0.375795066F},
        {1.68180346F, 0.656557262F},
        {-0.0106359394F, 1.21316111F},
        {-0.885487199F, 1.08779418F},
        {-1.98166609F, 0.163890898F},
        {1.90654242F, -0.366520524F}},
       {{1.0236691709487533, -0.28085518814756921},
        0.11946487426757812,
        {2.1189234256744385, 1.8447952171166737},
        0.70598536958776681}},
      {"a shallow target on a five-vertex sliver",
       {{-1.86929822F, 0.482888877F},
        {-1.91122234F, 0.40012753F},
        {-1.97964466F, -0.193264619F},
        {-1.24793088F, -1.06126201F},
        {1.33756351F, -1.00966489F}},
       {{-0.43577528294230339, -0.27753732789582281},
        0.15728116035461426,
        {2.2469663143157961, 0.41026600301265725},
        -0.57024406522337068}},
      {"a deep target the continuation stalled short of",
       {{0.316498339F, 2.04889011F},
        {-1.48527884F, 2.30966163F},
        {-0.00640799897F, -1.65344691F},
        {0.615331113F, -1.95820189F},
        {0.790676892F, -1.0755266F}},
       {{-0.21346790924714465, 0.54170708568893022},
        1.1267350912094116,
        {-1.7577221035957336, 2.5236165761947631},
        -2.1218263379738502}},
      {"a flat quadrilateral whose draw-ins hold nothing near",
       {{1.94469392F, 0.207229048F},
        {-1.43992829F, -0.615820408F},
        {-0.208405033F, -0.882504284F},
        {0.653749049F, -0.838591576F}},
       {{0.51871634991361848, 0.096633499639645598},
        0.39920210838317871,
        {-6.213569164276123, 0.26116444543004036},
        2.3873830220672367}},
      {"a shallow target far off the centroid of a non-convex sheet",
       {{1.94272852F, 0.303578675F},
        {1.68520498F, 0.320779413F},
        {1.63289571F, 0.927505136F},
        {-2.19603157F, 0.519514561F},
        {-2.1049149F, -0.351856202F},
        {0.203332797F, -1.18880618F},
        {0.490678489F, -1.81573772F},
        {0.476102442F, -1.24048138F},
        {2.00531816F, -0.217000723F}},
       {{1.3158833124621803, 0.36328703891740605},
        0.1736443042755127,
        {-4.2858670287662077, 0.63619093431366813},
        1.6036230891819427}},
      {"a flat quadrilateral on which few nudged teams hold anything",
       {{-0.065657489F, 1.24841392F},
        {-1.01971352F, 1.26838398F},
        {-2.11448097F, 1.11602831F},
        {2.50674105F, -0.507407069F}},
       {{0.76130290925685973, -0.28909360156618008},
        0.77655267715454102,
        {-1.6133725792169571, -0.020841140300035477},
        2.2393409645085081}},
      {"a close pair that starts pulled onto its stretch limit stall against",
       {{1.99999881F, 0.00183754973F},
        {1.69196069F, 0.904797375F},
        {-1.92174149F, 0.470029235F},
        {-1.95574355F, 0.354994744F}},
       {{-0.05103029084464205, 0.2077454034319699},
        0.83454525470733643,
        {2.754744291305542, 5.4295720458030701},
        -1.2934701263522086}},
  };
  for (const HardTarget& row : table) {
    const tp::Target& t = row.target;
    Planner planner(kHold, row.sheet);
    // The regular starts alone miss it: the fixture shows the fault.
    trelkit::PlaceOptions regular;
    regular.sampled_starts = 0;
    EXPECT_FALSE(planner.attempt(t.offset, t.depth, t.centroid, t.heading, regular).placement)
        << row.why;
    const Placement p = planner.place(t.offset, t.depth, t.centroid, t.heading);
    expect_sound_placement(row.sheet, p, absolute(t, kHold), t, {}, row.why);
  }
}

// A sheet of many vertices: where an even draw-in holds the object, the plan is that draw-in,
// found without a step (each step of a 30- or 50-robot team costs a solve per coordinate
// where the branch hangs on 4 cables and has no derivative).
TEST(PlannerRoundTrip, ManyVertexSheetsArePlannedAtOnceFromTheDrawnInCopy) {
  constexpr float kLow = 1.2F;
  std::size_t checked = 0;
  for (const std::size_t n : {30U, 50U}) {
    std::vector<Point2> sheet(n);
    for (std::size_t i = 0; i < n; ++i) {
      const double a = 2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n);
      sheet[i] = {static_cast<float>(std::cos(a)), static_cast<float>(0.8 * std::sin(a))};
    }
    Planner planner(kLow, sheet);
    trelkit::Fk fk(kLow, sheet);
    for (const float draw_in : {0.7F, 0.86F, 0.95F}) {
      std::vector<Point2> drawn(n);
      for (std::size_t i = 0; i < n; ++i) {
        drawn[i] = {draw_in * sheet[i][0], draw_in * sheet[i][1]};
      }
      const auto branch = tp::default_branch(fk, drawn);
      ASSERT_TRUE(branch.has_value());
      const std::string label = "n = " + std::to_string(n) + " draw-in " + std::to_string(draw_in);
      const tp::Target t{{branch->po[0], branch->po[1]}, double{kLow} - branch->po[2], {}, 0.0};
      const Placement p = planner.place(t.offset, t.depth);
      EXPECT_EQ(p.iterations, 0U) << label;
      EXPECT_LE(p.miss, trelkit::kPlanTolerance) << label;
      EXPECT_EQ(p.branch.taut_cables, branch->taut_cables) << label;
      for (std::size_t i = 0; i < n; ++i) {
        EXPECT_NEAR(p.formation[i][0], drawn[i][0], 1e-3) << label << " robot " << i;
        EXPECT_NEAR(p.formation[i][1], drawn[i][1], 1e-3) << label << " robot " << i;
      }
      ++checked;
    }
  }
  EXPECT_EQ(checked, 6U);
}

// An ellipse's even draw-in holds the object on two stable branches, one towards either end,
// as far from the floor under the centroid as each other: a target near either is ambiguous.
TEST(PlannerAmbiguity, EveryPlacementReportsItsOtherBranchesAndTheDefaultChoice) {
  std::vector<Point2> sheet;
  for (int i = 0; i < 8; ++i) {
    const double a = 2.0 * M_PI * i / 8.0 + 0.1;
    sheet.push_back({static_cast<float>(2.5 * std::cos(a)), static_cast<float>(1.3 * std::sin(a))});
  }
  Planner planner(kHold, sheet);
  trelkit::Fk fk(kHold, sheet);
  std::vector<Point2> drawn(sheet.size());
  for (std::size_t i = 0; i < sheet.size(); ++i) {
    drawn[i] = {0.8F * sheet[i][0], 0.8F * sheet[i][1]};
  }
  fk.update_stable_solutions(drawn);
  ASSERT_EQ(fk.stable_solution_count(), 2U);
  std::size_t checked = 0;
  std::size_t elsewhere = 0;
  for (const Solution& b : fk.solutions()) {
    if (!b.stable) {
      continue;
    }
    // The target: where this branch holds the object, raised a little (away from the floor
    // under the centroid, which the other branch, left about where it was, is then nearer).
    tp::Target t{{b.po[0], b.po[1]}, double{kHold} - b.po[2] - 0.02, {0.0, 0.0}, 0.0};
    const Placement p = planner.place(t.offset, t.depth);
    expect_sound_placement(sheet, p, absolute(t, kHold), t, {},
                           "branch " + std::to_string(checked));
    EXPECT_FALSE(p.unique());
    ASSERT_EQ(p.others.size(), 1U);
    const auto& other = p.others[0].branch.po;
    EXPECT_NEAR(p.others[0].distance,
                std::hypot(double{other[0]} - p.branch.po[0], double{other[1]} - p.branch.po[1],
                           double{other[2]} - p.branch.po[2]),
                1e-9);
    elsewhere += p.default_selects_reached() ? 0 : 1;
    ++checked;
  }
  EXPECT_EQ(checked, 2U);
  // For both formations the floor under the centroid selects the branch not planned.
  EXPECT_EQ(elsewhere, 2U);
}

// Over reachable targets, asking for the default reference's branch leaves no placement that a
// default solve reads differently where another start gives one, and never plans fewer.
TEST(PlannerAmbiguity, AskingForTheDefaultBranchMakesDefaultSolvesSelectThePlannedOne) {
  std::mt19937_64 rng(77);
  std::size_t astray_before = 0;
  std::size_t astray_after = 0;
  std::size_t checked = 0;
  for (int k = 0; k < 40; ++k) {
    const auto sheet = tp::make_sheet(tp::Family::Random, 4 + static_cast<std::size_t>(k % 5), rng);
    const tp::Target t = tp::reachable_target(sheet, kHold, rng);
    Planner planner(kHold, sheet);
    const auto plain = planner.attempt(t.offset, t.depth, t.centroid, t.heading);
    trelkit::PlaceOptions options;
    options.select_default = true;
    const auto chosen = planner.attempt(t.offset, t.depth, t.centroid, t.heading, options);
    ASSERT_EQ(plain.placement.has_value(), chosen.placement.has_value()) << k;
    if (!chosen.placement) {
      continue;
    }
    ++checked;
    expect_sound_placement(sheet, *chosen.placement, absolute(t, kHold), t, {},
                           "chosen " + std::to_string(k));
    astray_before += plain.placement->default_selects_reached() ? 0 : 1;
    astray_after += chosen.placement->default_selects_reached() ? 0 : 1;
  }
  EXPECT_GE(checked, 36U);
  EXPECT_GE(astray_before, 1U);  // the fixture shows the fault
  EXPECT_LE(astray_after * 4, astray_before);
  EXPECT_LE(astray_after * 10, checked);  // at least 90 % read as planned
}

TEST(PlannerFailures, TargetsOutOfReachNameWhyAndANearestTargetTheEngineConfirms) {
  std::mt19937_64 rng(5);
  const auto sheet = tp::make_sheet(tp::Family::Random, 6, rng);
  Planner planner(kHold, sheet);
  const double extent = planner.extent();
  struct Case {
    trelkit::Vector2 offset;
    double depth;
    trelkit::Unreachability reason;
  };
  const std::vector<Case> cases = {
      {{0.0, 0.0}, 2.0 * extent, trelkit::Unreachability::TooDeep},
      {{0.0, 0.0}, -0.1, trelkit::Unreachability::TooShallow},
      {{3.0 * extent, 0.0}, 0.3 * extent, trelkit::Unreachability::OffsetUnreachable},
  };
  for (const Case& c : cases) {
    try {
      (void)planner.place(c.offset, c.depth);
      ADD_FAILURE() << "planned " << c.depth;
    } catch (const trelkit::UnreachableTarget& miss) {
      EXPECT_EQ(miss.reason(), c.reason) << miss.what();
      ASSERT_TRUE(miss.nearest().has_value());
      const Placement& nearest = *miss.nearest();
      trelkit::Fk fk(kHold, sheet);
      const auto confirmed =
          nearest_branch(fk, nearest.formation,
                         {nearest.branch.po[0], nearest.branch.po[1], nearest.branch.po[2]});
      ASSERT_TRUE(confirmed.has_value());
      EXPECT_EQ(confirmed->po, nearest.branch.po);
      EXPECT_NE(std::string(miss.what()).find(trelkit::describe(c.reason)), std::string::npos);
    }
  }
}

TEST(PlannerArguments, BadPlannersAndTargetsAreRefused) {
  const std::vector<Point2> sheet = {{0, 0}, {2, 0}, {1, 1.5F}};
  EXPECT_THROW(Planner(kHold, std::vector<Point2>{{0, 0}, {1, 0}}), std::invalid_argument);
  EXPECT_THROW(Planner(kHold, sheet, {0.0, 1.0}), std::invalid_argument);
  EXPECT_THROW(Planner(kHold, sheet, {5.0, 0.999}), std::invalid_argument);
  Planner planner(kHold, sheet);
  EXPECT_THROW((void)planner.place({NAN, 0.0}, 0.5), std::invalid_argument);
  EXPECT_THROW((void)planner.place({0.0, 0.0}, 0.5, {0.0, INFINITY}), std::invalid_argument);
  const std::vector<Point2> wrong = {{0, 0}, {1, 0}};
  trelkit::PlaceOptions options;
  options.start = wrong;
  EXPECT_THROW((void)planner.place({0.0, 0.0}, 0.5, {}, 0.0, options), std::invalid_argument);
}

}  // namespace
