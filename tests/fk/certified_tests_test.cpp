// Each certified test of the fast path against the reference's own test that it mirrors, on
// inputs drawn near the test's threshold: a certain answer must be the answer of the reference's
// test at every float point within the stated distance of ours, and away from the threshold the
// certified test must answer.
#include "fk/certified_tests.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <vector>

#include "fk/certified_test_cases.hpp"
#include "fk/formation_tables.hpp"
#include "fk/solve_candidate.hpp"
#include "fk/stability.hpp"

namespace trelkit::fast {
namespace {

using namespace certified_cases;

// How far the reference's point may lie from ours: our double solves' error `solve_error`
// plus the rounding to float (as the fast path's direct points state it).
struct PointError {
  double solve_error = 0.0;
  double delta = 0.0;
};

// Our solves' error as the walk bounds it: none, a double solve's (1e-12 to 1e-9), and the
// wide bounds of badly conditioned leaves (up to 1e-3).
double random_solve_error(std::mt19937& rng) {
  constexpr std::array<double, 6> kSolveErrors = {0.0, 1e-12, 1e-9, 1e-7, 1e-5, 1e-3};
  return kSolveErrors[std::uniform_int_distribution<std::size_t>(0, kSolveErrors.size() - 1)(rng)];
}

PointError point_error(double solve_error, double x_norm) {
  return {solve_error, 2.0 * kFloatUnit * x_norm + solve_error};
}

// A float point within delta of x: each coordinate moved by up to solve_error, then rounded
// to float. Sample 0 and 1 move every coordinate by solve_error along +- the signs of
// `gradient` (the tested quantity's), where the reference's answer moves most; the others
// by solve_error either way, not at all, or anywhere between.
std::array<float, 4> nearby_float_point(std::mt19937& rng, const Point4& x, double solve_error,
                                        const Point4& gradient, int sample) {
  std::uniform_int_distribution<int> pick(0, 3);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::array<float, 4> y{};
  for (std::size_t i = 0; i < 4; ++i) {
    double move = 0.0;
    if (sample < 2) {
      move = (gradient[i] < 0.0) == (sample == 0) ? -1.0 : 1.0;
    } else {
      const int kind = pick(rng);
      move = kind == 0 ? -1.0 : kind == 1 ? 1.0 : kind == 2 ? 0.0 : unit(rng);
    }
    y[i] = static_cast<float>(x[i] + move * solve_error);
  }
  return y;
}

// D_ref(x) in double from the same float tables as the reference's depth test.
double exact_defect(const FormationTables& t, std::size_t ref, const Point4& x) {
  return (double{t.robot_sq[ref]} - double{t.sheet_sq[ref]}) +
         (x[0] * x[0] + x[1] * x[1] - x[2] * x[2] - x[3] * x[3]) - 2.0 * t.robot_x[ref] * x[0] -
         2.0 * t.robot_y[ref] * x[1] + 2.0 * t.sheet_x[ref] * x[2] + 2.0 * t.sheet_y[ref] * x[3];
}

TEST(CertifiedTests, DepthAnswersOnlyWhereTheReferencesDepthTestAgrees) {
  std::mt19937 rng(11);
  Tally tally;
  for (int draw = 0; draw < 400; ++draw) {
    const FormationTables t = random_tables(rng);
    const std::size_t ref = std::uniform_int_distribution<std::size_t>(0, kRobots - 1)(rng);
    const Point4 x_ref = {t.robot_x[ref], t.robot_y[ref], t.sheet_x[ref], t.sheet_y[ref]};
    const double ref_squares = double{t.robot_sq[ref]} + double{t.sheet_sq[ref]};
    const double ref_x_sum =
        std::abs(x_ref[0]) + std::abs(x_ref[1]) + std::abs(x_ref[2]) + std::abs(x_ref[3]);
    for (const double k : kBandMultiples) {
      // D(P, V) = |P - r|^2 + D(r, V): put P on the circle about r where D takes the value
      // k bands, the band taken at a first point and then at the point itself.
      Point4 x = random_point(rng);
      const double angle = std::uniform_real_distribution<double>(0.0, 6.283185307179586)(rng);
      const double solve_error = random_solve_error(rng);
      bool placed = true;
      for (int pass = 0; pass < 3 && placed; ++pass) {
        const double x_norm = max_norm(x);
        const double delta = point_error(solve_error, x_norm).delta;
        // judge_depth's band at this point, to place the case.
        const double band =
            16.0 * kFloatUnit * (ref_squares + x_norm * (4.0 * x_norm + 2.0 * ref_x_sum)) +
            2.0 * (4.0 * x_norm + ref_x_sum) * delta + 4.0 * delta * delta;
        const Point4 at_r = {x_ref[0], x_ref[1], x[2], x[3]};
        const double rho_sq = k * band - exact_defect(t, ref, at_r);
        placed = rho_sq >= 0.0;
        const double rho = std::sqrt(std::max(rho_sq, 0.0));
        x[0] = x_ref[0] + rho * std::cos(angle);
        x[1] = x_ref[1] + rho * std::sin(angle);
      }
      if (!placed) {
        continue;
      }
      const double x_norm = max_norm(x);
      const PointError e = point_error(solve_error, x_norm);
      const double band =
          16.0 * kFloatUnit * (ref_squares + x_norm * (4.0 * x_norm + 2.0 * ref_x_sum)) +
          2.0 * (4.0 * x_norm + ref_x_sum) * e.delta + 4.0 * e.delta * e.delta;
      const double defect = exact_defect(t, ref, x);
      const Point4 gradient = {x[0] - x_ref[0], x[1] - x_ref[1], x_ref[2] - x[2], x_ref[3] - x[3]};
      const Verdict v = judge_depth(defect, ref_squares, ref_x_sum, x_norm, e.delta);
      for (int s = 0; s < kFloatPointsPerCase; ++s) {
        const std::array<float, 4> y = nearby_float_point(rng, x, e.solve_error, gradient, s);
        const bool fails = reach_defect(t, ref, y[0], y[1], y[2], y[3]) > 0.0F;
        if (v == Verdict::Accept) {
          ASSERT_FALSE(fails) << "draw " << draw << " k " << k;
        } else if (v == Verdict::Reject) {
          ASSERT_TRUE(fails) << "draw " << draw << " k " << k;
        }
      }
      tally.count(v, std::abs(defect) > kFarInBands * band);
    }
  }
  // Cases where the circle exists (D(r, V) below the target): about half of them.
  ASSERT_GT(tally.cases, 2000U);
  EXPECT_GT(tally.certain, tally.cases / 2);
  // Measured: no uncertain answer beyond four bands (the test is one comparison with its band).
  ASSERT_GT(tally.far, 500U);
  EXPECT_EQ(tally.far_uncertain, 0U);
}

// A cable j's row of reference cable `ref`, as double columns of the float table.
struct Row {
  Point4 a{};
  double c = 0.0;
  double abs_sum = 0.0;
  double c_abs = 0.0;
};

Row row_of(const FormationTables& t, std::size_t ref, std::size_t j) {
  const PairEquation& e = t.pair(ref, j);
  Row row;
  row.a = {e.a0, e.a1, e.a2, e.a3};
  row.c = e.c;
  row.abs_sum = std::abs(row.a[0]) + std::abs(row.a[1]) + std::abs(row.a[2]) + std::abs(row.a[3]);
  row.c_abs = std::abs(row.c);
  return row;
}

double residual(const Row& row, const Point4& x) {
  return row.c - (row.a[0] * x[0] + row.a[1] * x[1] + row.a[2] * x[2] + row.a[3] * x[3]);
}

// x moved along the row's normal so that the row's residual there is `target`.
Point4 with_residual(const Row& row, const Point4& x, double target) {
  const double a_sq =
      row.a[0] * row.a[0] + row.a[1] * row.a[1] + row.a[2] * row.a[2] + row.a[3] * row.a[3];
  const double step = (residual(row, x) - target) / a_sq;
  return {x[0] + step * row.a[0], x[1] + step * row.a[1], x[2] + step * row.a[2],
          x[3] + step * row.a[3]};
}

// One drawn residual case: a cable's row, our double point with the residual near one of the
// tie thresholds, how far the reference's point may be, and the certified test's inputs there.
struct ResidualCase {
  std::size_t ref = 0;
  std::size_t j = 0;
  Point4 a{};
  Point4 x{};
  PointError e{};
  double r = 0.0;
  double band = 0.0;
  double tie_low = 0.0;
  double tie_high = 0.0;
  double abs_sum = 0.0;
  double c_abs = 0.0;
};

// Cases with the residual at `threshold_sign` tie(|x|) + k band, for every k of kBandMultiples,
// passed to `check`.
template <class Check>
void for_residual_cases(std::mt19937& rng, int draws, double threshold_sign, Check&& check) {
  for (int draw = 0; draw < draws; ++draw) {
    const FormationTables t = random_tables(rng);
    std::uniform_int_distribution<std::size_t> cable(0, kRobots - 1);
    ResidualCase c;
    c.ref = cable(rng);
    do {
      c.j = cable(rng);
    } while (c.j == c.ref);
    const Row row = row_of(t, c.ref, c.j);
    c.a = row.a;
    c.abs_sum = row.abs_sum;
    c.c_abs = row.c_abs;
    for (const double k : kBandMultiples) {
      c.x = random_point(rng);
      const double solve_error = random_solve_error(rng);
      const auto fill_bounds = [&] {
        const double x_norm = max_norm(c.x);
        c.e = point_error(solve_error, x_norm);
        c.band = point_residual_band(row.abs_sum, row.c_abs, c.e.delta, x_norm);
        c.tie_high = t.tolerances.tie(x_norm + c.e.delta);
        c.tie_low = t.tolerances.tie(std::max(0.0, x_norm - c.e.delta));
      };
      for (int pass = 0; pass < 3; ++pass) {
        fill_bounds();
        const double signed_tie = threshold_sign == 0.0 ? 1.0 : threshold_sign;
        const double target = signed_tie * t.tolerances.tie(max_norm(c.x)) + k * c.band;
        c.x = with_residual(row, c.x, threshold_sign == 0.0 && draw % 2 == 1 ? -target : target);
      }
      fill_bounds();
      c.r = residual(row, c.x);
      check(t, c);
    }
  }
}

TEST(CertifiedTests, TautRowAnswersOnlyWhereTheReferencesTautRowTestAgrees) {
  std::mt19937 rng(12);
  Tally tally;
  // The threshold is |r| = tie on either side of zero (sign 0: +tie or -tie by draw).
  for_residual_cases(rng, 300, 0.0, [&](const FormationTables& t, const ResidualCase& c) {
    const Verdict v =
        judge_taut_row_near(c.r, c.abs_sum, c.c_abs, c.e.delta, max_norm(c.x), t.tolerances);
    const std::array<std::size_t, 1> row = {c.j};
    for (int s = 0; s < kFloatPointsPerCase; ++s) {
      const std::array<float, 4> y = nearby_float_point(rng, c.x, c.e.solve_error, c.a, s);
      const bool holds = cables_tied_at(t, c.ref, row, y);
      if (v == Verdict::Accept) {
        ASSERT_TRUE(holds);
      } else if (v == Verdict::Reject) {
        ASSERT_FALSE(holds);
      }
    }
    const double gap = std::abs(std::abs(c.r) - t.tolerances.tie(max_norm(c.x)));
    tally.count(v, gap > kFarInBands * c.band);
  });
  ASSERT_EQ(tally.cases, 300U * kBandMultiples.size());
  EXPECT_GT(tally.certain, tally.cases / 2);
  // Measured: no uncertain answer beyond four bands.
  ASSERT_GT(tally.far, 1000U);
  EXPECT_EQ(tally.far_uncertain, 0U);
}

TEST(CertifiedTests, SlackAnswersOnlyWhereTheReferencesSlackTestAgrees) {
  std::mt19937 rng(13);
  // Both thresholds: slack against tied at +tie, tied against overstretched at -tie.
  for (const double threshold_sign : {1.0, -1.0}) {
    Tally tally;
    for_residual_cases(
        rng, 300, threshold_sign, [&](const FormationTables& t, const ResidualCase& c) {
          const Verdict v = judge_slack(c.r + c.band, c.r - c.band, c.tie_high);
          for (int s = 0; s < kFloatPointsPerCase; ++s) {
            const std::array<float, 4> y = nearby_float_point(rng, c.x, c.e.solve_error, c.a, s);
            const CableState state = cable_state_at(t, c.ref, c.j, y);
            if (v == Verdict::Accept) {
              ASSERT_EQ(state, CableState::Slack);
            } else if (v == Verdict::Reject) {
              ASSERT_EQ(state, CableState::Overstretched);
            }
          }
          const double gap = std::abs(c.r - threshold_sign * t.tolerances.tie(max_norm(c.x)));
          tally.count(v, gap > kFarInBands * c.band);
        });
    ASSERT_EQ(tally.cases, 300U * kBandMultiples.size());
    // Uncertain covers every tied cable (the rates are in the next test).
    EXPECT_GT(tally.certain, tally.cases / 3) << "threshold sign " << threshold_sign;
  }
}

// The slack test's uncertain answers away from both thresholds: none outside [-tie, tie]
// beyond four bands, every one inside (a tied cable is the reference's to judge).
TEST(CertifiedTests, SlackIsUncertainOnlyWithinTheTiedBand) {
  std::mt19937 rng(14);
  Tally outside;
  std::size_t inside = 0;
  std::size_t inside_certain = 0;
  for_residual_cases(rng, 300, 1.0, [&](const FormationTables& t, const ResidualCase& c) {
    const Verdict v = judge_slack(c.r + c.band, c.r - c.band, c.tie_high);
    const double tie = t.tolerances.tie(max_norm(c.x));
    if (std::abs(c.r) < tie - kFarInBands * c.band) {
      ++inside;
      inside_certain += v == Verdict::Uncertain ? 0 : 1;
    } else {
      outside.count(v, std::abs(c.r) > tie + kFarInBands * c.band);
    }
  });
  ASSERT_GT(outside.far, 500U);
  EXPECT_EQ(outside.far_uncertain, 0U);
  ASSERT_GT(inside, 100U);
  EXPECT_EQ(inside_certain, 0U);
}

TEST(CertifiedTests, StabilityAnswersOnlyWhereTheReferencesMarkAgrees) {
  std::mt19937 rng(15);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  Tally tally;
  for (int draw = 0; draw < 2000; ++draw) {
    const std::size_t m = draw % 2 == 0 ? 2 : 3;
    const PointError e = point_error(random_solve_error(rng), 1.0);
    // One of the m + 1 cable multipliers (lambda_0 = 1 - sum mu / 2, lambda_t = mu_t / 2) at
    // the threshold plus k times the certified test's error, the others anywhere.
    const std::size_t near = std::uniform_int_distribution<std::size_t>(0, m)(rng);
    for (const double k : kBandMultiples) {
      std::array<double, 3> mu{};
      for (std::size_t t = 0; t < m; ++t) {
        mu[t] = unit(rng);
      }
      double error = 0.0;
      for (int pass = 0; pass < 3; ++pass) {
        double mu_abs = 0.0;
        for (std::size_t t = 0; t < m; ++t) {
          mu_abs += std::abs(mu[t]);
        }
        error = 4.0 * kFloatUnit * (2.0 + mu_abs) + e.solve_error;
        const double lambda = double{kStabilityThreshold} + k * error;
        if (near == 0) {
          double others = 0.0;
          for (std::size_t t = 1; t < m; ++t) {
            others += mu[t];
          }
          mu[0] = 2.0 - 2.0 * lambda - others;
        } else {
          mu[near - 1] = 2.0 * lambda;
        }
      }
      const Verdict v = judge_stability(mu, m, e.solve_error);
      double gap = std::numeric_limits<double>::infinity();
      double mu_sum = 0.0;
      for (std::size_t t = 0; t < m; ++t) {
        mu_sum += mu[t];
        gap = std::min(gap, std::abs(mu[t] * 0.5 - double{kStabilityThreshold}));
      }
      gap = std::min(gap, std::abs((2.0 - mu_sum) * 0.5 - double{kStabilityThreshold}));
      for (int s = 0; s < kFloatPointsPerCase; ++s) {
        // The reference's multipliers: within solve_error of ours (2-norm), rounded to float.
        std::array<float, 3> mu_ref{};
        const double spread = e.solve_error / std::sqrt(static_cast<double>(m));
        for (std::size_t t = 0; t < m; ++t) {
          const double move = s == 0 ? 1.0 : s == 1 ? -1.0 : unit(rng);
          mu_ref[t] = static_cast<float>(mu[t] + move * spread);
        }
        const std::array<float, kMaxTautCables> lambdas =
            taut_cable_multipliers({mu_ref.data(), m}, m + 1);
        const bool stable = is_locally_stable({lambdas.data(), m + 1});
        if (v == Verdict::Accept) {
          ASSERT_TRUE(stable) << "draw " << draw << " k " << k;
        } else if (v == Verdict::Reject) {
          ASSERT_FALSE(stable) << "draw " << draw << " k " << k;
        }
      }
      tally.count(v, gap > kFarInBands * error);
    }
  }
  ASSERT_EQ(tally.cases, 2000U * kBandMultiples.size());
  EXPECT_GT(tally.certain, tally.cases / 2);
  // Measured: no uncertain answer beyond four errors from the threshold.
  ASSERT_GT(tally.far, 10000U);
  EXPECT_EQ(tally.far_uncertain, 0U);
}

// Distance from p to segment (a, b).
double segment_distance(double px, double py, Point2 a, Point2 b) {
  const double dx = double{b.x} - a.x;
  const double dy = double{b.y} - a.y;
  const double len_sq = dx * dx + dy * dy;
  const double s =
      len_sq > 0.0 ? std::clamp(((px - a.x) * dx + (py - a.y) * dy) / len_sq, 0.0, 1.0) : 0.0;
  return std::hypot(px - (a.x + s * dx), py - (a.y + s * dy));
}

TEST(CertifiedTests, PolygonAnswersOnlyWhereTheReferencesCrossingTestAgrees) {
  std::mt19937 rng(16);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Tally tally;
  for (int draw = 0; draw < 3000; ++draw) {
    const FormationTables t = random_tables(rng);
    // The support polygon of a set of 3 to 5 cables, in the set's order.
    const std::size_t q = 3 + static_cast<std::size_t>(draw % 3);
    std::array<std::size_t, kRobots> order{};
    for (std::size_t i = 0; i < kRobots; ++i) {
      order[i] = i;
    }
    std::shuffle(order.begin(), order.end(), rng);
    std::array<Point2, kMaxTautCables> v{};
    for (std::size_t i = 0; i < q; ++i) {
      v[i] = {t.robot_x[order[i]], t.robot_y[order[i]]};
    }
    const std::size_t edge = std::uniform_int_distribution<std::size_t>(0, q - 1)(rng);
    const Point2 a = v[edge];
    const Point2 b = v[(edge + 1) % q];
    const double s = unit(rng);
    const double dx = double{b.x} - a.x;
    const double dy = double{b.y} - a.y;
    const double len = std::hypot(dx, dy);
    for (const double k : kBandMultiples) {
      // A point at k bands off the edge along its normal, delta as a direct point's (|x0|,
      // |x1| <= 1). The band of a crossing, slope aside: delta, and the reference's rounding
      // of an abscissa of size up to 3 (offset and crossing).
      const PointError e = point_error(random_solve_error(rng), 1.0);
      const double band = 2.0 * e.delta + 24.0 * kFloatUnit;
      Point4 x = random_point(rng);
      x[0] = a.x + s * dx - k * band * dy / len;
      x[1] = a.y + s * dy + k * band * dx / len;
      const Verdict verdict = judge_polygon(x[0], x[1], e.delta, v.data(), q);
      for (int p = 0; p < kFloatPointsPerCase; ++p) {
        const Point4 normal = {-dy, dx, 0.0, 0.0};
        const std::array<float, 4> y = nearby_float_point(rng, x, e.solve_error, normal, p);
        const bool inside = point_in_polygon({y[0], y[1]}, {v.data(), q});
        if (verdict == Verdict::Accept) {
          ASSERT_TRUE(inside) << "draw " << draw << " k " << k;
        } else if (verdict == Verdict::Reject) {
          ASSERT_FALSE(inside) << "draw " << draw << " k " << k;
        }
      }
      double distance = std::numeric_limits<double>::infinity();
      for (std::size_t i = 0; i < q; ++i) {
        distance = std::min(distance, segment_distance(x[0], x[1], v[i], v[(i + 1) % q]));
      }
      tally.count(verdict, distance > kFarInBands * band);
    }
  }
  ASSERT_EQ(tally.cases, 3000U * kBandMultiples.size());
  EXPECT_GT(tally.certain, tally.cases / 2);
  // Away from every edge the test is uncertain only where the point's ordinate is within
  // delta of a vertex's (a strip about each vertex, up to 2e-3 of the polygon's height for the
  // widest delta). Measured: 0.13 % of the cases beyond four bands.
  EXPECT_LT(tally.far_uncertain_rate(), 0.005);
}

// A quantity that is not a number fails every literal comparison: the reference's test then
// rejects or takes another path, and a certified test must leave it to the reference rather
// than accept.
TEST(CertifiedTests, NothingThatIsNotANumberIsAccepted) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* test;
    Verdict verdict;
  };
  const std::array<Case, 6> cases = {{
      {"depth", judge_depth(kNan, 1.0, 1.0, 1.0, 1e-7)},
      {"taut row", judge_taut_row(kNan, 1e-6, 1e-3, 1e-3)},
      {"taut row band", judge_taut_row(0.0, kNan, 1e-3, 1e-3)},
      {"slack", judge_slack(kNan, kNan, 1e-3)},
      {"isolation", judge_isolation(kNan, 1e-5)},
      {"isolation threshold", judge_isolation(0.5, kNan)},
  }};
  for (const Case& c : cases) {
    EXPECT_EQ(c.verdict, Verdict::Uncertain) << c.test;
  }
}

}  // namespace
}  // namespace trelkit::fast
