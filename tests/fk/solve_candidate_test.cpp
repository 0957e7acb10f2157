#include "fk/solve_candidate.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "common/random_formations.hpp"

namespace trelkit {
namespace {

TautSet set_of(std::initializer_list<std::size_t> cables) {
  TautSet set;
  for (const std::size_t c : cables) {
    set.cables[set.size++] = c;
  }
  return set;
}

std::vector<Point2> scaled_about(const std::vector<Point2>& points, Point2 centre, float factor) {
  std::vector<Point2> result;
  for (const Point2 p : points) {
    result.push_back({centre.x + (p.x - centre.x) * factor, centre.y + (p.y - centre.y) * factor});
  }
  return result;
}

TEST(PointInPolygon, EvenOddRule) {
  const std::vector<Point2> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  // A bow tie: its two lobes are inside, the crossing region between them is not doubled.
  const std::vector<Point2> bow_tie = {{0, 0}, {10, 10}, {10, 0}, {0, 10}};
  const std::vector<Point2> collapsed = {{3, 3}, {3, 3}, {3, 3}};
  struct Case {
    const std::vector<Point2>* polygon;
    Point2 p;
    bool inside;
  };
  const Case cases[] = {{&square, {5, 5}, true},   {&square, {11, 5}, false},
                        {&square, {5, -1}, false}, {&bow_tie, {2, 5}, true},
                        {&bow_tie, {5, 2}, false}, {&collapsed, {3, 3}, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(point_in_polygon(c.p, *c.polygon), c.inside) << c.p.x << ", " << c.p.y;
  }
}

// An equilateral sheet of circumradius 500 held contracted by 0.8 about its centre: the
// object hangs under the centre at depth 500 * sqrt(1 - 0.64) = 300, all three cables alike.
TEST(SolveCandidate, ContractedEquilateralTriangleHangsUnderItsCentre) {
  const Point2 centre{500, 500};
  const auto sheet = testing::regular_polygon(3, 500, centre);
  const auto robots = scaled_about(sheet, centre, 0.8F);
  const auto tables = FormationTables::build(robots, sheet);
  std::vector<CandidateBranch> out;
  solve_candidate(tables, 1000.0F, set_of({0, 1, 2}), out);
  ASSERT_EQ(out.size(), 1U);
  const CandidateBranch& b = out[0];
  EXPECT_NEAR(b.po.x, 500.0F, 1e-2F);
  EXPECT_NEAR(b.po.y, 500.0F, 1e-2F);
  EXPECT_NEAR(b.po.z, 700.0F, 1e-2F);
  EXPECT_NEAR(b.vo.x, 500.0F, 1e-2F);
  EXPECT_NEAR(b.vo.y, 500.0F, 1e-2F);
  for (const float lambda : b.lambdas()) {
    EXPECT_NEAR(lambda, 1.0F / 3.0F, 1e-4F);
  }
  EXPECT_FALSE(b.stable) << "stability is marked by the update, not the solve";
}

TEST(SolveCandidate, RejectsSetsThatFailATest) {
  const Point2 centre{500, 500};
  const auto sheet3 = testing::regular_polygon(3, 500, centre);
  struct Case {
    const char* name;
    std::vector<Point2> robots;
    std::vector<Point2> sheet;
    TautSet taut;
    bool accepted;
  };
  auto with_fourth = [&](Point2 robot, Point2 vertex) {
    Case c{"", scaled_about(sheet3, centre, 0.8F), sheet3, set_of({0, 1, 2}), false};
    c.robots.push_back(robot);
    c.sheet.push_back(vertex);
    return c;
  };
  std::vector<Case> cases;
  // Robots stretched beyond the sheet: the reference cable cannot reach the object.
  cases.push_back(
      {"cable too short", scaled_about(sheet3, centre, 1.2F), sheet3, set_of({0, 1, 2}), false});
  // Collinear robots and vertices whose coefficient rows are proportional but whose
  // right-hand sides are not: the taut conditions contradict each other.
  cases.push_back({"inconsistent taut equations",
                   {{0, 0}, {100, 0}, {200, 0}},
                   {{0, 0}, {50, 0}, {100, 0}},
                   set_of({0, 1, 2}),
                   false});
  // A fourth cable fastened next to the object point but held far away would be overstretched.
  Case overstretched = with_fourth({900, 900}, {501, 501});
  overstretched.name = "fourth cable overstretched";
  cases.push_back(overstretched);
  // The same fourth robot holding a far vertex hangs slack: the triangle set stands.
  Case slack = with_fourth({900, 900}, {1500, 1500});
  slack.name = "fourth cable slack";
  slack.accepted = true;
  cases.push_back(slack);

  for (const Case& c : cases) {
    const auto tables = FormationTables::build(c.robots, c.sheet);
    std::vector<CandidateBranch> out;
    solve_candidate(tables, 1000.0F, c.taut, out);
    EXPECT_EQ(out.size(), c.accepted ? 1U : 0U) << c.name;
  }
}

TEST(FormationTables, PairEquationStatesEqualStretch) {
  const std::vector<Point2> robots = {{1, 2}, {7, 3}, {4, 9}};
  const std::vector<Point2> sheet = {{0, 0}, {8, 1}, {3, 10}};
  const auto t = FormationTables::build(robots, sheet);
  ASSERT_EQ(t.pair_equations.size(), 9U);
  // c - a.x equals (D_i(x) - D_j(x)) / 2 at any x.
  const float x[4] = {2.5F, 4.0F, 3.0F, 1.5F};
  auto defect = [&](std::size_t m) {
    const float px = x[0] - robots[m].x;
    const float py = x[1] - robots[m].y;
    const float vx = x[2] - sheet[m].x;
    const float vy = x[3] - sheet[m].y;
    return px * px + py * py - vx * vx - vy * vy;
  };
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) {
      const PairEquation& e = t.pair(i, j);
      const float lhs = e.c - (e.a0 * x[0] + e.a1 * x[1] + e.a2 * x[2] + e.a3 * x[3]);
      EXPECT_NEAR(lhs, (defect(i) - defect(j)) / 2.0F, 1e-3F) << i << ", " << j;
    }
  }
}

}  // namespace
}  // namespace trelkit
