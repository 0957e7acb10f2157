#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "common/double_update.hpp"
#include "common/formation_families.hpp"
#include "common/random_formations.hpp"
#include "fk/trel_fk.hpp"

namespace trelkit {
namespace {

using testing::DoubleOutcome;
using testing::DoubleUpdate;

constexpr double kUnit = 0x1p-24;

// Where the sheet and the formation stand: offsets in extents of the team, along x, y or both,
// applied to the sheet, the formation or both.
struct Offset {
  double extents = 0.0;
  std::array<double, 2> axis{};
  bool sheet = false;
  bool formation = false;
};

std::vector<Offset> offsets() {
  std::vector<Offset> out{{0.0, {0.0, 0.0}, true, true}};
  for (const double extents : {1.0, 100.0, 1000.0}) {
    for (const std::array<double, 2> axis :
         {std::array<double, 2>{1.0, 0.0}, {0.0, -1.0}, {0.6, -0.8}}) {
      for (const auto& [sheet, formation] :
           {std::pair{true, false}, std::pair{false, true}, std::pair{true, true}}) {
        out.push_back({extents, axis, sheet, formation});
      }
    }
  }
  return out;
}

std::vector<Point2> moved(const std::vector<Point2>& points, double dx, double dy) {
  std::vector<Point2> out;
  for (const Point2 p : points) {
    out.push_back({static_cast<float>(p.x + dx), static_cast<float>(p.y + dy)});
  }
  return out;
}

DoubleOutcome outcome_of(const Expected<void>& result) {
  if (result) {
    return DoubleOutcome::Solved;
  }
  switch (result.error().kind()) {
    case TrelErrorKind::NoSolution:
      return DoubleOutcome::NoSolution;
    case TrelErrorKind::NoStableSolution:
      return DoubleOutcome::NoStableSolution;
    default:
      return DoubleOutcome::Infeasible;
  }
}

// What differs between the engine's answer and the double-precision model's; empty if nothing.
std::string difference(const TrelFk& fk, const Expected<void>& result, const DoubleUpdate& model,
                       double extent) {
  if (outcome_of(result) != model.outcome) {
    return "outcome differs";
  }
  const auto entries = fk.solutions().entries();
  if (entries.size() != model.branches.size()) {
    return "branch count " + std::to_string(entries.size()) + " against " +
           std::to_string(model.branches.size());
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const FkSolution& b = entries[i];
    const testing::DoubleBranch& m = model.branches[i];
    if (b.taut_cables != m.taut || b.stable != m.stable) {
      return "branch " + std::to_string(i) + ": taut set or stable mark differs";
    }
    // Rounding of the reported float values, plus what rounding of the data moves them by.
    const std::array<double, 3> po{b.po.x, b.po.y, b.po.z};
    for (std::size_t c = 0; c < 3; ++c) {
      const double tol = 8.0 * m.po_spread + 4.0 * kUnit * (std::abs(m.po[c]) + extent);
      if (!(std::abs(po[c] - m.po[c]) <= tol)) {
        return "branch " + std::to_string(i) + ": po off by " +
               std::to_string(std::abs(po[c] - m.po[c]) / extent) + " of the extent";
      }
    }
    for (std::size_t t = 0; t < m.lambdas.size(); ++t) {
      const double tol = 8.0 * m.lambda_spread + 1e-5 * (1.0 + std::abs(m.lambdas[t]));
      if (!(std::abs(b.lambda_values[t] - m.lambdas[t]) <= tol)) {
        return "branch " + std::to_string(i) + ": multiplier differs";
      }
    }
  }
  return {};
}

struct Tally {
  std::size_t compared = 0;
  std::size_t borderline = 0;
};

// Every offset of the table, on both solve paths, against the model of the moved float input.
void check_everywhere(const testing::Problem& p, Tally& tally) {
  const double extent = testing::problem_extent(p.sheet, p.formation);
  for (const Offset& o : offsets()) {
    const double dx = o.extents * extent * o.axis[0];
    const double dy = o.extents * extent * o.axis[1];
    const auto sheet = o.sheet ? moved(p.sheet, dx, dy) : p.sheet;
    const auto formation = o.formation ? moved(p.formation, dx, dy) : p.formation;
    const DoubleUpdate model = testing::solve_update_in_double(sheet, formation, p.hold_height);
    if (model.borderline) {
      ++tally.borderline;
      continue;
    }
    ++tally.compared;
    for (const SolvePath path : {SolvePath::Fast, SolvePath::Reference}) {
      TrelFk fk = TrelFk::create(p.hold_height, sheet).value();
      fk.set_solve_path(path);
      const auto result = fk.update_stable_solutions(formation);
      EXPECT_EQ(difference(fk, result, model, extent), "")
          << "offset " << o.extents << " extents (" << o.axis[0] << ", " << o.axis[1] << ")"
          << (o.sheet ? " sheet" : "") << (o.formation ? " formation" : "")
          << (path == SolvePath::Fast ? ", fast path" : ", reference path");
    }
  }
}

// Random star-shaped sheets held by unevenly drawn-in, turned, moved teams.
TEST(WorldCoordinates, RandomTeamsGetTheModelsBranchesWhereverTheyStand) {
  std::mt19937 rng(2027);
  Tally tally;
  for (int i = 0; i < 60; ++i) {
    SCOPED_TRACE(::testing::Message() << "problem " << i);
    check_everywhere(testing::random_problem(rng, 4 + static_cast<std::size_t>(i) % 6), tally);
  }
  const std::size_t cases = 60 * offsets().size();
  // Generic problems are seldom borderline (the counts are those of these seeds).
  EXPECT_EQ(tally.compared + tally.borderline, cases);
  EXPECT_EQ(tally.compared, 1626U);
  EXPECT_EQ(tally.borderline, 54U);
}

// Convex sheets held as drawn-in copies with noise of about 1 % of the extent, and the exact
// drawn-in families, whose sets of four and five cables have dependent rows: these are
// borderline wherever such a set decides, and are compared where nothing does.
TEST(WorldCoordinates, DrawnInTeamsGetTheModelsBranchesWhereverTheyStand) {
  std::mt19937 rng(59);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Tally noisy;
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE(::testing::Message() << "noisy copy " << i);
    testing::Problem p;
    p.sheet = testing::convex_sheet(rng, 4 + static_cast<std::size_t>(i) % 7);
    const testing::Map2 a =
        testing::rotation(6.3 * unit(rng)) * testing::Map2{0.75 + 0.15 * unit(rng), 0.0, 0.0, 0.75};
    p.formation = testing::drawn_in_copy(p.sheet, a, {0.3F, -0.2F});
    for (Point2& r : p.formation) {
      r.x += static_cast<float>(0.02 * (unit(rng) - 0.5));
      r.y += static_cast<float>(0.02 * (unit(rng) - 0.5));
    }
    p.hold_height = static_cast<float>(0.5 + unit(rng));
    if (!testing::holds_without_tearing(p.sheet, p.formation)) {
      continue;
    }
    check_everywhere(p, noisy);
  }
  EXPECT_EQ(noisy.compared, 1009U);
  EXPECT_EQ(noisy.borderline, 111U);

  Tally exact;
  for (const testing::Family f : testing::kFamilies) {
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(::testing::Message() << testing::family_name(f) << " " << i);
      const testing::FamilyProblem fp =
          testing::family_problem(rng, f, 3 + static_cast<std::size_t>(i));
      check_everywhere({fp.sheet, fp.formation, fp.hold_height}, exact);
    }
  }
  EXPECT_EQ(exact.compared + exact.borderline, testing::kFamilies.size() * 6 * offsets().size());
  EXPECT_EQ(exact.compared, 204U);
  EXPECT_EQ(exact.borderline, 636U);
}

// The warehouse team whose branch list the rounding bands used to change with its position.
TEST(WorldCoordinates, AWarehouseTeamKeepsItsBranches) {
  const std::vector<Point2> sheet{{59.561325F, -39.537037F}, {59.3995F, -39.668385F},
                                  {59.31618F, -39.849968F},  {59.28324F, -40.090504F},
                                  {59.326332F, -40.372528F}, {59.462765F, -40.60984F},
                                  {59.78714F, -40.664967F},  {59.99229F, -40.323635F},
                                  {59.966946F, -39.84909F},  {59.88543F, -39.681778F}};
  const std::vector<Point2> formation{{58.950703F, -37.695236F}, {58.98902F, -37.804306F},
                                      {59.04152F, -37.909927F},  {59.145874F, -38.02059F},
                                      {59.269207F, -38.12442F},  {59.409748F, -38.133163F},
                                      {59.580914F, -37.995995F}, {59.49276F, -37.783566F},
                                      {59.286777F, -37.614174F}, {59.174416F, -37.539104F}};
  const float hold_height = 1.246918F;
  const std::vector<std::vector<std::size_t>> expected{{3, 7, 8}, {4, 6, 7}, {4, 5, 6, 7}};
  // At the warehouse frame's origin, the formation there, and both moved (exact in float).
  for (const auto& [ds, df] :
       {std::pair{false, false}, std::pair{true, true}, std::pair{true, false}}) {
    const auto s = ds ? moved(sheet, -59.0, 40.0) : sheet;
    const auto f = df ? moved(formation, -59.0, 40.0) : formation;
    TrelFk fk = TrelFk::create(hold_height, s).value();
    ASSERT_TRUE(fk.update_stable_solutions(f).has_value());
    const auto entries = fk.solutions().entries();
    ASSERT_EQ(entries.size(), expected.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].taut_cables, expected[i]);
      EXPECT_EQ(entries[i].stable, i < 2);
      EXPECT_EQ(testing::equilibrium_fault(entries[i], s, f, hold_height, 1e-5), "");
    }
    const DoubleUpdate model = testing::solve_update_in_double(s, f, hold_height);
    EXPECT_FALSE(model.borderline) << model.reason;
    EXPECT_EQ(difference(fk, Expected<void>{}, model, testing::problem_extent(s, f)), "");
  }
}

// A decagon held as a drawn-in copy beside the origin, whose five-cable set 1 2 3 8 9 has its
// fifth row miss tautness by 1e-4 of the extent while the others hold: the set's rows do not
// hold within rounding, so no branch may name it, and every branch reported is an
// equilibrium.
TEST(WorldCoordinates, AFiveCableSetWhoseLastRowMissesIsNoBranch) {
  const std::vector<Point2> sheet{
      {0.0278187878F, 0.000798842811F}, {0.0216678679F, 0.0147434138F},
      {0.00486632669F, 0.0246215649F},  {-0.00569164474F, 0.0248904005F},
      {-0.0240289643F, 0.0158295631F},  {-0.0270652808F, -0.00243061269F},
      {-0.0212342981F, -0.0172586925F}, {-0.0134476079F, -0.0235495549F},
      {0.0108922236F, -0.024063671F},   {0.0244857538F, -0.0112465518F}};
  const std::vector<Point2> formation{
      {-0.00655367132F, -0.000878640742F}, {-0.0122094098F, 0.013097222F},
      {-0.0285203736F, 0.0233777817F},     {-0.0389628299F, 0.0239729006F},
      {-0.0573596992F, 0.0155674582F},     {-0.0609198548F, -0.00239480869F},
      {-0.0556074567F, -0.0172344781F},    {-0.0481004603F, -0.0236925967F},
      {-0.0240497719F, -0.0249446519F},    {-0.0102173155F, -0.0126868756F}};
  const float hold_height = 0.0294550806F;
  for (const SolvePath path : {SolvePath::Fast, SolvePath::Reference}) {
    TrelFk fk = TrelFk::create(hold_height, sheet).value();
    fk.set_solve_path(path);
    ASSERT_TRUE(fk.update_stable_solutions(formation).has_value());
    ASSERT_FALSE(fk.solutions().is_empty());
    for (const FkSolution& b : fk.solutions().entries()) {
      EXPECT_NE(b.taut_cables, (std::vector<std::size_t>{1, 2, 3, 8, 9}));
      EXPECT_EQ(testing::equilibrium_fault(b, sheet, formation, hold_height, 1e-5), "");
    }
  }
}

}  // namespace
}  // namespace trelkit
