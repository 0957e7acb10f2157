// trelkit::TrackingController through the installed headers: the error decays at the gain's
// rate towards a fixed target, a moving target is tracked with the team frame kept wherever
// the team stands, the pair limits hold when the trajectory pushes against them, and bad input
// is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <numbers>
#include <ostream>
#include <stdexcept>
#include <string>
#include <trelkit/tracking.hpp>
#include <vector>

#include "planning/planning_targets.hpp"

namespace {

using trelkit::DesiredState;
using trelkit::Point2;
using trelkit::TrackingController;
using trelkit::TrackingOptions;
using trelkit::TrackingStep;
using trelkit::Vector2;
using trelkit::Vector3;
using trelkit::planning_testing::extent_of;

constexpr float kHold = 1.5F;
constexpr float kDt = 1e-3F;

// An irregular hexagon, about 2.2 across.
std::vector<Point2> hexagon() {
  const double radii[] = {1.0, 1.2, 0.9, 1.1, 1.0, 1.3};
  std::vector<Point2> sheet;
  for (int i = 0; i < 6; ++i) {
    const double angle = std::numbers::pi / 3.0 * i + 0.1 * (i % 2);
    sheet.push_back({static_cast<float>(radii[i] * std::cos(angle)),
                     static_cast<float>(radii[i] * std::sin(angle))});
  }
  return sheet;
}

// A convex pentagon whose vertices are not about their centroid.
std::vector<Point2> pentagon() {
  return {{0.0F, 0.0F}, {1.1F, -0.15F}, {1.45F, 0.8F}, {0.6F, 1.4F}, {-0.3F, 0.75F}};
}

// The sheet drawn in about its centroid by `scale`, each vertex a few per cent more or less
// (an exact drawn-in copy holds the object on dependent cable sets where the taut set
// changes), turned by `heading` and put at `centre`.
std::vector<Point2> team(const std::vector<Point2>& sheet, double scale, double heading,
                         const Vector2& centre) {
  Vector2 mean{};
  for (const Point2& v : sheet) {
    mean[0] += v[0] / static_cast<double>(sheet.size());
    mean[1] += v[1] / static_cast<double>(sheet.size());
  }
  const double c = std::cos(heading);
  const double s = std::sin(heading);
  std::vector<Point2> out;
  for (std::size_t i = 0; i < sheet.size(); ++i) {
    const double f = scale * (1.0 + 0.04 * std::sin(2.3 * static_cast<double>(i)));
    const double x = f * (sheet[i][0] - mean[0]);
    const double y = f * (sheet[i][1] - mean[1]);
    out.push_back({static_cast<float>(centre[0] + c * x - s * y),
                   static_cast<float>(centre[1] + s * x + c * y)});
  }
  return out;
}

// The team frame as the planner defines it, computed here on its own: the centroid, and the
// angle of the best-fitting rotation of the centred sheet onto the centred team.
struct Frame {
  Vector2 centroid{};
  double heading = 0.0;
};

Frame frame_of(const std::vector<Point2>& sheet, const std::vector<Point2>& robots) {
  const std::size_t n = sheet.size();
  Vector2 sm{};
  Frame f;
  for (std::size_t i = 0; i < n; ++i) {
    sm[0] += sheet[i][0] / static_cast<double>(n);
    sm[1] += sheet[i][1] / static_cast<double>(n);
    f.centroid[0] += robots[i][0] / static_cast<double>(n);
    f.centroid[1] += robots[i][1] / static_cast<double>(n);
  }
  double dot = 0.0;
  double cross = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double sx = sheet[i][0] - sm[0];
    const double sy = sheet[i][1] - sm[1];
    const double rx = robots[i][0] - f.centroid[0];
    const double ry = robots[i][1] - f.centroid[1];
    dot += sx * rx + sy * ry;
    cross += sx * ry - sy * rx;
  }
  f.heading = std::atan2(cross, dot);
  return f;
}

// The object's offset from the centroid, in the team frame.
Vector2 offset_in(const Frame& f, const Vector3& object) {
  const double dx = object[0] - f.centroid[0];
  const double dy = object[1] - f.centroid[1];
  const double c = std::cos(f.heading);
  const double s = std::sin(f.heading);
  return {c * dx + s * dy, -s * dx + c * dy};
}

DesiredState at_rest(const Vector3& object, const Vector3& shift) {
  return {{object[0] + shift[0], object[1] + shift[1]},
          double{kHold} - object[2] + shift[2],
          {0.0, 0.0},
          0.0};
}

TEST(TrackingController, ErrorDecaysAtTheGainsRateTowardsAFixedTarget) {
  const std::vector<Point2> sheet = hexagon();
  const double extent = extent_of(sheet);
  TrackingOptions options;
  options.gain = 40.0;
  TrackingController control(kHold, sheet, team(sheet, 0.8, 0.3, {1.0, -2.0}), kDt, options);
  const Vector3 start = control.object_position();
  // Off by 2 % of the extent sideways and 1 % in depth.
  const DesiredState goal = at_rest(start, {0.02 * extent, -0.015 * extent, 0.01 * extent});
  const double first = std::hypot(0.02 * extent, 0.015 * extent, 0.01 * extent);
  std::vector<double> errors;
  for (int k = 0; k < 400; ++k) {
    errors.push_back(control.step(goal, goal).error);
  }
  // A resolved-rate loop shrinks the error by (1 - gain dt) per step, up to the
  // linearisation's second-order part.
  for (const int k : {10, 25, 50}) {
    const double expected = first * std::pow(1.0 - options.gain * double{kDt}, k + 1);
    EXPECT_NEAR(errors[static_cast<std::size_t>(k)], expected, 0.02 * expected) << "step " << k;
  }
  EXPECT_LT(errors.back(), 1e-6 * extent);
  EXPECT_TRUE(std::is_sorted(errors.begin(), errors.begin() + 200, std::greater<>()));
}

// A line through the start at constant speed with the depth changing, for teams standing at
// the origin, at world coordinates, and 100 and 1,000 extents away: the error stays small and
// the team frame (heading, and the object's offset in it) stays what it was.
struct LineCase {
  const char* name;
  std::vector<Point2> (*sheet)();
  Vector2 centre;
  double heading;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class TrackingAlongALine : public testing::TestWithParam<LineCase> {};

TEST_P(TrackingAlongALine, KeepsTheErrorSmallAndTheTeamFrame) {
  const LineCase& c = GetParam();
  const std::vector<Point2> sheet = c.sheet();
  const double extent = extent_of(sheet);
  TrackingController control(kHold, sheet, team(sheet, 0.82, c.heading, c.centre), kDt);
  const Vector3 start = control.object_position();
  const Frame frame = frame_of(sheet, control.simulation().absolute_formation());
  const Vector2 offset = offset_in(frame, start);
  const Vector2 velocity = {0.12 * extent, -0.05 * extent};  // per second
  const double depth_rate = 0.01 * extent;
  const auto line = [&](double t) {
    return DesiredState{{start[0] + velocity[0] * t, start[1] + velocity[1] * t},
                        double{kHold} - start[2] + depth_rate * t,
                        velocity,
                        depth_rate};
  };
  const std::vector<TrackingStep> path = control.run(line, 2000);
  double worst = 0.0;
  for (const TrackingStep& s : path) {
    worst = std::max(worst, s.error);
  }
  EXPECT_LT(worst, 1e-4 * extent);
  const TrackingStep& last = path.back();
  EXPECT_NEAR(last.desired[2], start[2] - depth_rate * 2.0, 1e-9 * extent);
  const Frame moved = frame_of(sheet, last.robots);
  EXPECT_NEAR(moved.heading, frame.heading, 1e-4);
  const Vector2 kept = offset_in(moved, last.object);
  EXPECT_NEAR(kept[0], offset[0], 1e-4 * extent);
  EXPECT_NEAR(kept[1], offset[1], 1e-4 * extent);
  // The centroid went along with the object.
  EXPECT_NEAR(moved.centroid[0] - frame.centroid[0], velocity[0] * 2.0, 1e-3 * extent);
  EXPECT_NEAR(moved.centroid[1] - frame.centroid[1], velocity[1] * 2.0, 1e-3 * extent);
}

INSTANTIATE_TEST_SUITE_P(
    Teams, TrackingAlongALine,
    testing::Values(LineCase{"hexagon_at_origin", hexagon, {0.0, 0.0}, 0.0},
                    LineCase{"hexagon_at_59_m40", hexagon, {59.0, -40.0}, 0.4},
                    LineCase{"pentagon_at_59_m40", pentagon, {59.0, -40.0}, -1.1},
                    LineCase{"hexagon_100_extents_away", hexagon, {230.0, -120.0}, 2.0},
                    LineCase{"pentagon_1000_extents_away", pentagon, {-1700.0, 900.0}, 0.7}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// A depth change that brings a pair against a limit: the pair stops there while the others go
// on, and without the limit the same trajectory crosses it (so the case shows the fault).
struct LimitCase {
  const char* name;
  double depth_rate;  // fraction of the extent per second; deeper draws the team in
  bool spacing;       // hold min_spacing (else max_stretch)
};

struct PairDistances {
  double least_gap = 0.0;   // smallest (distance - min_spacing)
  double least_room = 0.0;  // smallest (max_stretch * vertex distance - distance)
};

PairDistances distances(const std::vector<Point2>& sheet, const std::vector<Point2>& robots,
                        const trelkit::PairLimits& limits) {
  PairDistances d{1e300, 1e300};
  for (std::size_t i = 0; i < sheet.size(); ++i) {
    for (std::size_t j = i + 1; j < sheet.size(); ++j) {
      const double apart =
          std::hypot(double{robots[j][0]} - robots[i][0], double{robots[j][1]} - robots[i][1]);
      const double held =
          std::hypot(double{sheet[j][0]} - sheet[i][0], double{sheet[j][1]} - sheet[i][1]);
      d.least_gap = std::min(d.least_gap, apart - limits.min_spacing);
      d.least_room = std::min(d.least_room, limits.max_stretch * held - apart);
    }
  }
  return d;
}

// The largest ratio of a pair's distance to its vertices' distance.
double largest_stretch(const std::vector<Point2>& sheet, const std::vector<Point2>& robots) {
  double ratio = 0.0;
  for (std::size_t i = 0; i < sheet.size(); ++i) {
    for (std::size_t j = i + 1; j < sheet.size(); ++j) {
      ratio = std::max(
          ratio,
          std::hypot(double{robots[j][0]} - robots[i][0], double{robots[j][1]} - robots[i][1]) /
              std::hypot(double{sheet[j][0]} - sheet[i][0], double{sheet[j][1]} - sheet[i][1]));
    }
  }
  return ratio;
}

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class TrackingAgainstALimit : public testing::TestWithParam<LimitCase> {};

TEST_P(TrackingAgainstALimit, HoldsThePairOnTheLimit) {
  const LimitCase& c = GetParam();
  const std::vector<Point2> sheet = hexagon();
  const double extent = extent_of(sheet);
  const std::vector<Point2> start_team = team(sheet, 0.85, 0.2, {59.0, -40.0});
  // The limit sits just beyond where the team stands.
  trelkit::PairLimits limits;
  const PairDistances at_start = distances(sheet, start_team, {0.0, 1.0});
  if (c.spacing) {
    limits.min_spacing = 0.995 * at_start.least_gap;
  } else {
    limits.max_stretch = largest_stretch(sheet, start_team) + 0.002;
  }
  const auto run = [&](const trelkit::PairLimits& held, std::size_t& held_steps, double& worst_gap,
                       double& worst_room) {
    TrackingOptions options;
    options.limits = held;
    TrackingController control(kHold, sheet, start_team, kDt, options);
    const Vector3 start = control.object_position();
    const double rate = c.depth_rate * extent;
    held_steps = 0;
    worst_gap = 1e300;
    worst_room = 1e300;
    for (int k = 0; k < 1500; ++k) {
      const DesiredState want = {
          {start[0], start[1]}, double{kHold} - start[2] + rate * control.time(), {0.0, 0.0}, rate};
      const TrackingStep s = control.step(want, want);
      held_steps += s.held_pairs > 0 ? 1 : 0;
      const PairDistances d = distances(sheet, s.robots, limits);
      worst_gap = std::min(worst_gap, d.least_gap);
      worst_room = std::min(worst_room, d.least_room);
    }
  };
  std::size_t held_steps = 0;
  double gap = 0.0;
  double room = 0.0;
  run(limits, held_steps, gap, room);
  // Float rounding of robots standing ~70 from the origin.
  const double tolerance = 1e-5 * extent;
  EXPECT_GT(held_steps, 100U);
  EXPECT_GE(gap, -tolerance);
  EXPECT_GE(room, -tolerance);
  // The same trajectory, free of the limit, crosses it.
  std::size_t free_held = 0;
  run({0.0, 1.0}, free_held, gap, room);
  EXPECT_EQ(free_held, 0U);
  EXPECT_LT(c.spacing ? gap : room, -100.0 * tolerance);
}

INSTANTIATE_TEST_SUITE_P(Limits, TrackingAgainstALimit,
                         testing::Values(LimitCase{"deeper_against_min_spacing", 0.05, true},
                                         LimitCase{"shallower_against_max_stretch", -0.05, false}),
                         [](const testing::TestParamInfo<LimitCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(TrackingController, RefusesBadInput) {
  const std::vector<Point2> sheet = hexagon();
  const std::vector<Point2> good = team(sheet, 0.8, 0.0, {0.0, 0.0});
  const double nan = std::nan("");
  struct Case {
    const char* name;
    TrackingOptions options;
    float dt;
    const char* says;  // part of the message
  };
  const auto with = [](auto change) {
    TrackingOptions o;
    change(o);
    return o;
  };
  // The start's closest pair.
  double closest = 1e300;
  for (std::size_t i = 0; i < good.size(); ++i) {
    for (std::size_t j = i + 1; j < good.size(); ++j) {
      closest = std::min(
          closest, std::hypot(double{good[j][0]} - good[i][0], double{good[j][1]} - good[i][1]));
    }
  }
  const Case cases[] = {
      {"negative gain", with([](TrackingOptions& o) { o.gain = -1.0; }), kDt, "gain"},
      {"gain beyond 1 / dt", with([](TrackingOptions& o) { o.gain = 1001.0; }), kDt, "gain"},
      {"gain not a number", with([&](TrackingOptions& o) { o.gain = nan; }), kDt, "gain"},
      {"no damping", with([](TrackingOptions& o) { o.damping = 0.0; }), kDt, "damping"},
      {"damping not finite", with([](TrackingOptions& o) { o.damping = INFINITY; }), kDt,
       "damping"},
      {"negative spacing", with([](TrackingOptions& o) { o.limits.min_spacing = -0.1; }), kDt,
       "min_spacing"},
      {"no stretch", with([](TrackingOptions& o) { o.limits.max_stretch = 0.0; }), kDt,
       "max_stretch"},
      {"stretch beyond the sheet", with([](TrackingOptions& o) { o.limits.max_stretch = 1.2; }),
       kDt, "max_stretch"},
      {"spacing the pairs cannot keep",
       with([](TrackingOptions& o) { o.limits.min_spacing = 5.0; }), kDt, "cannot keep"},
      {"start closer than min_spacing",
       with([&](TrackingOptions& o) { o.limits.min_spacing = 1.01 * closest; }), kDt,
       "start breaks"},
      {"start beyond max_stretch", with([](TrackingOptions& o) { o.limits.max_stretch = 0.5; }),
       kDt, "start breaks"},
      {"zero period", {}, 0.0F, "dt"},
      {"negative period", {}, -kDt, "dt"},
      {"period not a number", {}, static_cast<float>(nan), "dt"},
  };
  for (const Case& c : cases) {
    try {
      const TrackingController refused(kHold, sheet, good, c.dt, c.options);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const std::invalid_argument& error) {
      EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos)
          << c.name << ": " << error.what();
    }
  }
  const std::vector<Point2> short_team(good.begin(), good.end() - 1);
  EXPECT_THROW(TrackingController(kHold, sheet, short_team, kDt), std::invalid_argument);

  TrackingController control(kHold, sheet, good, kDt);
  const DesiredState fine = at_rest(control.object_position(), {0.0, 0.0, 0.0});
  for (const DesiredState& bad :
       {DesiredState{{nan, 0.0}, 0.5, {0.0, 0.0}, 0.0}, DesiredState{{0.0, 0.0}, INFINITY, {}, 0.0},
        DesiredState{{0.0, 0.0}, 0.5, {0.0, nan}, 0.0},
        DesiredState{{0.0, 0.0}, 0.5, {0.0, 0.0}, -INFINITY}}) {
    EXPECT_THROW(control.step(bad, fine), std::invalid_argument);
    EXPECT_THROW(control.step(fine, bad), std::invalid_argument);
  }
  // A refused step leaves the team where it stood.
  EXPECT_EQ(control.time(), 0.0);
  EXPECT_EQ(control.simulation().absolute_formation(), good);
}

// A square held as an exact drawn-in copy holds the object on all four cables, whose equations
// are dependent: there is no derivative to steer by, and the first step says so without moving.
TEST(TrackingController, RefusesToStartOnABranchWithoutDerivative) {
  const std::vector<Point2> square = {{0.0F, 0.0F}, {1.0F, 0.0F}, {1.0F, 1.0F}, {0.0F, 1.0F}};
  std::vector<Point2> copy;
  for (const Point2& v : square) {
    copy.push_back({0.125F + 0.75F * v[0], 0.125F + 0.75F * v[1]});
  }
  TrackingController control(1.0F, square, copy, kDt);
  ASSERT_EQ(control.simulation().taut_cables().size(), 4U);
  const DesiredState here = at_rest(control.object_position(), {0.0, 0.0, 0.0});
  try {
    static_cast<void>(control.step(here, here));
    ADD_FAILURE() << "stepped without a derivative";
  } catch (const trelkit::TrackingError& error) {
    EXPECT_NE(std::string(error.what()).find("linearly dependent"), std::string::npos)
        << error.what();
  }
  EXPECT_EQ(control.steps(), 0U);
  EXPECT_EQ(control.simulation().absolute_formation(), copy);
}

// The step record says what happened: the velocities commanded moved the robots by one period,
// the robots and object are the simulation's, and the callable and sampled forms agree.
TEST(TrackingController, StepRecordsAreTheSimulationsState) {
  const std::vector<Point2> sheet = pentagon();
  const std::vector<Point2> start = team(sheet, 0.8, 0.5, {59.0, -40.0});
  TrackingController by_function(kHold, sheet, start, kDt);
  TrackingController by_samples(kHold, sheet, start, kDt);
  const Vector3 p = by_function.object_position();
  const auto circle = [&](double t) {
    return DesiredState{{p[0] + 0.1 * std::sin(t), p[1] + 0.1 * (1.0 - std::cos(t))},
                        double{kHold} - p[2],
                        {0.1 * std::cos(t), 0.1 * std::sin(t)},
                        0.0};
  };
  std::vector<Point2> before = start;
  for (int k = 0; k < 50; ++k) {
    const double t = by_samples.time();
    const TrackingStep a = by_function.step(circle);
    const TrackingStep b = by_samples.step(circle(t), circle(t + double{kDt}));
    ASSERT_EQ(a.robots, b.robots);
    ASSERT_EQ(a.object, b.object);
    EXPECT_EQ(a.time, static_cast<double>(k + 1) * double{kDt});
    EXPECT_EQ(a.robots, by_function.simulation().absolute_formation());
    EXPECT_EQ(a.branch, by_function.simulation().taut_cables());
    for (std::size_t i = 0; i < start.size(); ++i) {
      for (std::size_t axis = 0; axis < 2; ++axis) {
        EXPECT_NEAR(a.robots[i][axis] - before[i][axis], a.velocity[i][axis] * kDt, 2e-5);
      }
    }
    before = a.robots;
  }
}

}  // namespace
