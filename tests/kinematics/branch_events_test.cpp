// Branch events of <trelkit/branch_events.hpp>: the margins' rates against the Jacobians, and
// the forecast end of random branches moved along random velocities against where the float32
// engine, bisected along the same motion, stops listing the branch's taut set with its
// stable mark.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <trelkit/branch_events.hpp>
#include <trelkit/branch_jumps.hpp>
#include <trelkit/kinematics.hpp>
#include <trelkit/trelkit.hpp>

#include "kinematics/problem_table.hpp"

namespace trelkit::kinematics_testing {
namespace {

struct Moved {
  const PlainProblem* problem;
  Solution branch;
  BranchDerivatives derivatives;
  std::vector<Vector2> velocity;
};

double extent_of(const PlainProblem& p) {
  double extent = 0.0;
  for (const auto* list : {&p.sheet, &p.formation}) {
    for (std::size_t a = 0; a < 2; ++a) {
      double lo = (*list)[0][a];
      double hi = lo;
      for (const auto& q : *list) {
        lo = std::min(lo, double{q[a]});
        hi = std::max(hi, double{q[a]});
      }
      extent = std::max(extent, hi - lo);
    }
  }
  return extent;
}

// Stable differentiable branches of random teams, each with random robot velocities that
// change the formation by about 30 % of its extent per unit of time.
std::vector<Moved> moved_branches(const std::vector<PlainProblem>& problems, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::vector<Moved> out;
  for (const PlainProblem& p : problems) {
    Fk fk(p.hold_height, p.sheet);
    try {
      fk.update_stable_solutions(p.formation);
    } catch (const Error&) {
      continue;
    }
    for (const Solution& s : fk.solutions()) {
      if (!s.stable) {
        continue;
      }
      Differentiation d = differentiate_branch(p.hold_height, p.sheet, p.formation, s);
      if (!d) {
        continue;
      }
      std::vector<Vector2> v;
      const double size = 0.3 * extent_of(p);
      for (std::size_t i = 0; i < p.formation.size(); ++i) {
        v.push_back({size * unit(rng), size * unit(rng)});
      }
      out.push_back({&p, s, std::move(*d.derivatives), std::move(v)});
    }
  }
  return out;
}

// Teams near the origin: there the engine's float32 decisions are at rounding level, so it
// can be the referee. (Far from the origin its tolerances are coarser; the forecast itself is
// checked there by translation below.)
std::vector<PlainProblem> table() { return random_problems(31, 3, false, {}); }

TEST(BranchEvents, RatesAreTheJacobiansAlongTheMotion) {
  const std::vector<PlainProblem> problems = table();
  std::size_t checked = 0;
  for (const Moved& m : moved_branches(problems, 5)) {
    const BranchForecast f =
        forecast_branch(m.problem->hold_height, m.problem->sheet, m.derivatives, m.velocity, 1.0);
    const std::vector<double> lambda_rates = m.derivatives.lambda_rates(m.velocity);
    const Vector3 po_rate = m.derivatives.object_velocity(std::span<const Vector2>(m.velocity));
    double scale = 0.0;
    for (const double r : lambda_rates) {
      scale = std::max(scale, std::abs(r));
    }
    std::size_t multiplier = 0;
    for (const BranchMargin& margin : f.margins) {
      if (margin.kind == BranchEnd::MultiplierThreshold) {
        EXPECT_NEAR(margin.rate, lambda_rates[multiplier], 1e-6 * scale + 1e-12);
        EXPECT_NEAR(margin.value, m.derivatives.lambda_values[multiplier] + 1e-8, 1e-12);
        ++multiplier;
      }
      if (margin.kind == BranchEnd::HoldingHeight) {
        EXPECT_NEAR(margin.rate, -po_rate[2], 1e-6 * (std::abs(po_rate[2]) + 1.0));
        EXPECT_NEAR(margin.value, m.problem->hold_height - m.derivatives.po[2], 1e-9);
      }
      EXPECT_GT(margin.value, 0.0);  // a stable branch that holds
    }
    EXPECT_EQ(multiplier, m.derivatives.taut_cables.size());
    ++checked;
  }
  EXPECT_GE(checked, 40U);
}

// The float32 engine at r + v t: its outcome, and the branch of the taut set if it lists it.
struct EngineView {
  trelkit_status status = TRELKIT_OK;
  std::vector<Point2> formation;
  std::optional<Solution> branch;

  [[nodiscard]] bool lists(const Solution& original) const {
    return branch && branch->stable == original.stable;
  }
};

EngineView engine_at(const Moved& m, double t) {
  const PlainProblem& p = *m.problem;
  EngineView view;
  for (std::size_t i = 0; i < p.formation.size(); ++i) {
    view.formation.push_back(
        {static_cast<float>(m.derivatives.formation[i][0] + m.velocity[i][0] * t),
         static_cast<float>(m.derivatives.formation[i][1] + m.velocity[i][1] * t)});
  }
  Fk fk(p.hold_height, p.sheet);
  try {
    fk.update_stable_solutions(view.formation);
  } catch (const Error& e) {
    view.status = e.status();
  }
  for (const Solution& s : fk.solutions()) {
    if (s.taut_cables == m.branch.taut_cables) {
      view.branch = s;
    }
  }
  return view;
}

// The forecast margin, measured on the engine's float branch (lengths relative to the extent).
double engine_margin(const Moved& m, const BranchMargin& end, const EngineView& v) {
  const PlainProblem& p = *m.problem;
  const Solution& b = *v.branch;
  const double extent = extent_of(p);
  const auto r = [&](std::size_t i) { return Vector2{v.formation[i][0], v.formation[i][1]}; };
  switch (end.kind) {
    case BranchEnd::MultiplierThreshold: {
      const auto at = std::find(b.taut_cables.begin(), b.taut_cables.end(), end.first);
      return double{b.lambda_values[static_cast<std::size_t>(at - b.taut_cables.begin())]} + 1e-8;
    }
    case BranchEnd::SlackCableTaut: {
      const std::size_t j = end.first;
      const double length =
          std::hypot(double{b.vo[0]} - p.sheet[j][0], double{b.vo[1]} - p.sheet[j][1]);
      const double pull =
          std::hypot(b.po[0] - r(j)[0], b.po[1] - r(j)[1], double{b.po[2]} - p.hold_height);
      return (length - pull) / extent;
    }
    case BranchEnd::SupportPolygonEdge: {
      const Vector2 a = r(end.first);
      const Vector2 c = r(end.second);
      const double cross = (c[0] - a[0]) * (b.po[1] - a[1]) - (c[1] - a[1]) * (b.po[0] - a[0]);
      return cross / std::hypot(c[0] - a[0], c[1] - a[1]) / extent;
    }
    case BranchEnd::HoldingHeight:
      return (double{p.hold_height} - b.po[2]) / extent;
    case BranchEnd::FullStretch:
    case BranchEnd::DependentTautRows:
      break;
  }
  return 0.0;
}

// The engine's tolerance on a slack cable, as a length relative to the extent: it takes a
// residual c_j - a_j x within its tie tolerance 20 delta (X + M) (normalised frame of extent
// 1000, X and M up to 1000, delta = 4 u (X + O), O the normalised origins) as tied rather than
// overstretched, and the residual is about the cable's length times its length margin.
double slack_tolerance(const Moved& m, std::size_t j) {
  const PlainProblem& p = *m.problem;
  const double extent = extent_of(p);
  const double scale = 1000.0 / extent;
  double origin = 0.0;
  for (const auto* list : {&p.sheet, &p.formation}) {
    double lo_x = (*list)[0][0];
    double lo_y = (*list)[0][1];
    for (const auto& q : *list) {
      lo_x = std::min(lo_x, double{q[0]});
      lo_y = std::min(lo_y, double{q[1]});
    }
    origin = std::max(origin, std::hypot(lo_x, lo_y) * scale);
  }
  const double delta = 4.0 * 0x1p-24 * (1000.0 + origin);
  const double tie = 20.0 * delta * 2000.0;
  const double length =
      std::hypot(m.derivatives.vo[0] - p.sheet[j][0], m.derivatives.vo[1] - p.sheet[j][1]);
  return tie / (scale * scale) / length / extent;
}

// Rounding-level tolerances of the engine's decisions on the margin that ends the branch:
// lengths relative to the extent (the literal float tests of the support polygon and of full
// stretch; the tie tolerance for slack cables), and multipliers, which the engine's float
// least-squares path for four and five taut cables gives to about 1e-4.
double tolerance(const Moved& m, const BranchMargin& end) {
  switch (end.kind) {
    case BranchEnd::MultiplierThreshold:
      return m.branch.taut_cables.size() > 3 ? 1e-3 : 1e-5;
    case BranchEnd::SlackCableTaut:
      return std::max(1e-5, slack_tolerance(m, end.first));
    default:
      return 1e-5;
  }
}

TEST(BranchEvents, ForecastEndMatchesTheEngineBisectedAlongTheMotion) {
  const std::vector<PlainProblem> problems = table();
  std::map<BranchEnd, std::size_t> kinds;
  std::size_t checked = 0;
  for (const Moved& m : moved_branches(problems, 9)) {
    const BranchForecast f =
        forecast_branch(m.problem->hold_height, m.problem->sheet, m.derivatives, m.velocity, 1.0);
    if (!f.end_time) {
      continue;
    }
    const BranchMargin& end = *f.end;
    SCOPED_TRACE(m.problem->label + ", end kind " + std::to_string(static_cast<int>(end.kind)) +
                 " at " + std::to_string(*f.end_time));
    // The engine's own end: bisection between a time at which it lists the taut set with
    // its stable mark and one at which it does not.
    const double forecast = *f.end_time;
    const double extent = extent_of(*m.problem);
    const double unit = end.kind == BranchEnd::MultiplierThreshold ? 1.0 : extent;
    const double window = tolerance(m, end) * unit / std::abs(end.rate);
    double lo = 0.0;
    double hi = std::min(1.0, forecast + 2.0 * window);
    ASSERT_FALSE(engine_at(m, hi).lists(m.branch));
    for (int i = 0; i < 60; ++i) {
      const double mid = 0.5 * (lo + hi);
      (engine_at(m, mid).lists(m.branch) ? lo : hi) = mid;
    }
    EXPECT_NEAR(hi, forecast, window);
    // The kind and cable: just before its end the engine's branch has the forecast margin at
    // its limit; a pair at full stretch makes the formation infeasible just after.
    if (end.kind == BranchEnd::FullStretch) {
      EXPECT_EQ(engine_at(m, hi).status, TRELKIT_ERR_INFEASIBLE_FORMATION);
    } else {
      const EngineView before = engine_at(m, lo);
      ASSERT_TRUE(before.branch.has_value());
      EXPECT_LE(std::abs(engine_margin(m, end, before)), 2.0 * tolerance(m, end));
    }
    ++kinds[end.kind];
    ++checked;
  }
  EXPECT_GE(checked, 50U);
  EXPECT_GE(kinds[BranchEnd::SlackCableTaut], 5U);
  EXPECT_GE(kinds[BranchEnd::SupportPolygonEdge], 5U);
  EXPECT_GE(kinds[BranchEnd::FullStretch], 5U);
}

// The same team and motion at (59, -40): the same end at the same time. The team near the
// origin is the far one moved back (exact in float, both coordinates within a factor 2 of
// the shift), so both stand for one geometry and only double rounding may differ.
TEST(BranchEvents, DoNotDependOnWhereTheTeamStands) {
  std::vector<PlainProblem> near = table();
  std::vector<PlainProblem> far = near;
  for (std::size_t i = 0; i < near.size(); ++i) {
    for (std::size_t j = 0; j < near[i].formation.size(); ++j) {
      auto& r = far[i].formation[j];
      r = {r[0] + 59.0F, r[1] - 40.0F};
      near[i].formation[j] = {r[0] - 59.0F, r[1] + 40.0F};
    }
  }
  std::size_t checked = 0;
  for (const Moved& m : moved_branches(near, 9)) {
    const PlainProblem& p = *m.problem;
    const PlainProblem& q = far[static_cast<std::size_t>(m.problem - near.data())];
    const BranchForecast here =
        forecast_branch(p.hold_height, p.sheet, m.derivatives, m.velocity, 1.0);
    const Point3 po{m.branch.po[0] + 59.0F, m.branch.po[1] - 40.0F, m.branch.po[2]};
    const Differentiation d = differentiate_branch(q.hold_height, q.sheet, q.formation,
                                                   m.branch.taut_cables, po, m.branch.vo);
    ASSERT_TRUE(d) << d.why;
    const BranchForecast there =
        forecast_branch(q.hold_height, q.sheet, *d.derivatives, m.velocity, 1.0);
    ASSERT_EQ(there.end_time.has_value(), here.end_time.has_value());
    if (!here.end_time) {
      continue;
    }
    EXPECT_EQ(there.end->kind, here.end->kind);
    EXPECT_EQ(there.end->first, here.end->first);
    EXPECT_NEAR(*there.end_time, *here.end_time, 1e-9 * *here.end_time);
    ++checked;
  }
  EXPECT_GE(checked, 50U);
}

// A team that stands still forecasts no end, and at a forecast end the margin that ends the
// branch is at its limit.
TEST(BranchEvents, StandstillHasNoEndAndTheEndingMarginIsAtItsLimit) {
  const std::vector<PlainProblem> problems = table();
  const std::vector<Moved> moved = moved_branches(problems, 3);
  ASSERT_FALSE(moved.empty());
  const Moved& m = moved.front();
  const std::vector<Vector2> still(m.velocity.size(), Vector2{0.0, 0.0});
  const BranchForecast f =
      forecast_branch(m.problem->hold_height, m.problem->sheet, m.derivatives, still, 1.0);
  EXPECT_FALSE(f.end_time.has_value());
  EXPECT_THROW(
      (void)forecast_branch(m.problem->hold_height, m.problem->sheet, m.derivatives, still, 0.0),
      std::invalid_argument);
  // Along the motion the margins the follower reports at the end time are at their limit.
  const BranchForecast g =
      forecast_branch(m.problem->hold_height, m.problem->sheet, m.derivatives, m.velocity, 1.0);
  if (g.end_time) {
    const auto at_end = branch_margins_at(m.problem->hold_height, m.problem->sheet, m.derivatives,
                                          m.velocity, *g.end_time);
    double smallest = 1e300;
    for (const BranchMargin& margin : at_end) {
      if (margin.kind == g.end->kind && margin.first == g.end->first) {
        smallest = std::min(smallest, std::abs(margin.value));
      }
    }
    EXPECT_LE(smallest, 1e-9 * extent_of(*m.problem));
  }
}

// Runs the team of `m` at its velocities, in steps of a 200th of its forecast end time, until
// the selected taut set changes (or the step fails, or 260 steps pass).
std::optional<BranchChange> run_to_change(const Moved& m, double end_time) {
  const PlainProblem& p = *m.problem;
  Simulation sim(p.hold_height, p.sheet, p.formation, m.branch.po,
                 static_cast<float>(end_time / 200.5));
  if (sim.taut_cables() != m.branch.taut_cables) {
    return std::nullopt;
  }
  std::vector<Point2> v;
  for (const Vector2& u : m.velocity) {
    v.push_back({static_cast<float>(u[0]), static_cast<float>(u[1])});
  }
  sim.set_velocity(v);
  for (int i = 0; i < 260; ++i) {
    try {
      auto change = step_and_report(sim, p.hold_height, p.sheet, [](Simulation& s) { s.step(); });
      if (change) {
        return change;
      }
    } catch (const Error&) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// A slack cable that joins the taut set lets the object go on from where it was; no branch
// continues a three-cable one past its support triangle's edge, so the object jumps.
TEST(BranchJumps, StepsThatChangeTheTautSetSayWhetherTheObjectJumped) {
  const std::vector<PlainProblem> problems = table();
  std::size_t continuous = 0;
  std::size_t jumped = 0;
  for (const Moved& m : moved_branches(problems, 9)) {
    const BranchForecast f =
        forecast_branch(m.problem->hold_height, m.problem->sheet, m.derivatives, m.velocity, 1.0);
    if (!f.end_time) {
      continue;
    }
    const std::optional<BranchChange> change = run_to_change(m, *f.end_time);
    if (!change) {
      continue;
    }
    EXPECT_EQ(change->previous, m.branch.taut_cables);
    EXPECT_NE(change->current, change->previous);
    std::vector<std::size_t> joined = change->previous;
    joined.push_back(f.end->first);
    std::sort(joined.begin(), joined.end());
    if (f.end->kind == BranchEnd::SlackCableTaut && change->current == joined) {
      EXPECT_FALSE(change->jumped) << change->distance;
      ++continuous;
    } else if (f.end->kind == BranchEnd::SupportPolygonEdge && change->previous.size() == 3) {
      EXPECT_TRUE(change->jumped) << change->distance;
      ++jumped;
    }
  }
  EXPECT_GE(continuous, 3U);
  EXPECT_GE(jumped, 3U);
}

}  // namespace
}  // namespace trelkit::kinematics_testing
