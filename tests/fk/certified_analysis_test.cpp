// The certified tests that answer for the reference's analysis of the taut rows (whether a row
// depends on the rows before it, whether the equilibrium on their flat is isolated, whether a
// row holds at the point of a plane that other rows depend on) and the bound on a cable's float
// residual over a ball of points, each against the engine's own literal test, on inputs drawn
// near its threshold. The walk's side is computed by the walk's own functions from the same
// tables; a threshold is moved to the drawn distance by the tolerances (or a right-hand side)
// that the literal test reads, never by a copy of the literal test.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <vector>

#include "fk/cable_columns.hpp"
#include "fk/certified_test_cases.hpp"
#include "fk/certified_tests.hpp"
#include "fk/formation_tables.hpp"
#include "fk/plane_algebra.hpp"
#include "fk/quick_cut.hpp"
#include "fk/screening_bounds.hpp"
#include "fk/solve_candidate.hpp"
#include "fk/taut_rows.hpp"
#include "fk/walk_levels.hpp"

namespace trelkit::fast {
namespace {

using namespace certified_cases;

// The size of draw `draw`'s frame: about 1, and about 500 as the normalised frame of a team
// much smaller than its sheet (entries of the rows up to 1e3, right-hand sides up to 1e6).
double frame_size(int draw) { return (draw / 4) % 2 == 0 ? 1.0 : 500.0; }

// Tables of random formations and of drawn-in copies of the sheet (robot i at A s_i + t plus
// noise), whose rows nearly depend on two: each row's distance from the span of the rows
// before it then comes from cancellation, where two eliminations differ most.
FormationTables drawn_tables(std::mt19937& rng, int draw) {
  constexpr std::array<double, 4> kCopyNoise = {1e-6, 1e-4, 1e-2, 0.0};
  const double noise = kCopyNoise[static_cast<std::size_t>(draw) % kCopyNoise.size()];
  const double size = frame_size(draw);
  if (noise == 0.0) {
    return random_tables(rng, size);
  }
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const double scale = 0.5 + 0.4 * (unit(rng) + 1.0) / 2.0;
  const double angle = 3.0 * unit(rng);
  const double shift_x = 0.2 * unit(rng);
  const double shift_y = 0.2 * unit(rng);
  std::vector<Point2> robots;
  std::vector<Point2> sheet;
  for (std::size_t i = 0; i < kRobots; ++i) {
    const double sx = 2.0 * unit(rng);
    const double sy = 2.0 * unit(rng);
    sheet.push_back({static_cast<float>(size * sx), static_cast<float>(size * sy)});
    const double rx = scale * (std::cos(angle) * sx - std::sin(angle) * sy) + shift_x;
    const double ry = scale * (std::sin(angle) * sx + std::cos(angle) * sy) + shift_y;
    robots.push_back({static_cast<float>(size * (rx + noise * unit(rng))),
                      static_cast<float>(size * (ry + noise * unit(rng)))});
  }
  return FormationTables::build(robots, sheet);
}

// Four distinct cables in ascending order: a reference cable and three taut rows.
std::array<std::size_t, 4> random_cables(std::mt19937& rng) {
  std::array<std::size_t, kRobots> order{};
  for (std::size_t i = 0; i < kRobots; ++i) {
    order[i] = i;
  }
  std::shuffle(order.begin(), order.end(), rng);
  std::array<std::size_t, 4> cables = {order[0], order[1], order[2], order[3]};
  std::sort(cables.begin(), cables.end());
  return cables;
}

// The set of the first `size` of `cables`.
TautSet taut_set(const std::array<std::size_t, 4>& cables, std::size_t size) {
  TautSet set;
  for (std::size_t i = 0; i < size; ++i) {
    set.cables[set.size++] = cables[i];
  }
  return set;
}

// A three-cable prefix (t0, t1, t2) as the walk enters it: the reference cable's columns, the
// pair's level and frame, the third row, the plane's level and the reference cable's point on
// it, and every cable's components along the plane's basis, all from the walk's functions.
struct PlanePrefix {
  std::vector<double> storage;
  RootColumns root{};
  std::vector<double> along_e1;
  std::vector<double> s1;
  std::vector<double> e2;
  std::vector<double> u1;
  std::vector<double> u2;
  std::vector<double> residual;
  QuickCutFrame frame;
  PairLevel pair;
  ThirdRow third;
  PlaneLevel plane;
  PlaneReference reference;

  PlanePrefix(const FormationTables& t, std::size_t t0, std::size_t t1, std::size_t t2) {
    const std::size_t n = t.size();
    storage.assign(10 * n, 0.0);
    double* c = storage.data();
    root = {c,         c + n,     c + 2 * n, c + 3 * n, c + 4 * n,
            c + 5 * n, c + 6 * n, c + 7 * n, c + 8 * n, c + 9 * n};
    (void)load_root_columns(t, t0, root);
    for (auto* column : {&along_e1, &s1, &e2, &u1, &u2, &residual}) {
      column->assign(n, 0.0);
    }
    // The pair as the walk loads it.
    const Vec4 x_ref = {t.robot_x[t0], t.robot_y[t0], t.sheet_x[t0], t.sheet_y[t0]};
    const Vec4 a1 = row(t1);
    pair.bound1 = 1.0 / root.norm_sq[t1];
    pair.d1 = std::sqrt(root.norm_sq[t1]);
    pair.inv11 = 1.0 / pair.d1;
    pair.e1 = scaled(a1, pair.inv11);
    pair.base1 = add(x_ref, (root.c[t1] - dot(a1, x_ref)) / root.norm_sq[t1], a1);
    project_rows(root.a0, root.a1, root.a2, root.a3, pair.e1, 0, n, along_e1.data());
    project_rows(root.a0, root.a1, root.a2, root.a3, {a1[0], a1[1], -a1[2], -a1[3]}, 0, n,
                 s1.data());
    frame.root = &root;
    frame.along_e1 = along_e1.data();
    frame.s1 = s1.data();
    frame.tolerances = t.tolerances;
    const QuickCutPair cut_pair{
        .t1 = t1, .e1 = pair.e1, .inv11 = pair.inv11, .bound1 = pair.bound1};
    third = third_row(frame, cut_pair, t2);
    build_plane_level(pair, third, row(t2), root.c[t2], plane);
    build_plane_reference(plane, x_ref, t.tolerances.flat_curvature(), reference);
    add_stationary_point(plane, reference);
    project_rows(root.a0, root.a1, root.a2, root.a3, plane.e2, 0, n, e2.data());
    project_plane(root, plane.f1, plane.f2, plane.base2, 0, n, u1.data(), u2.data(),
                  residual.data());
  }
  PlanePrefix(const PlanePrefix&) = delete;
  PlanePrefix& operator=(const PlanePrefix&) = delete;

  [[nodiscard]] Vec4 row(std::size_t l) const {
    return {root.a0[l], root.a1[l], root.a2[l], root.a3[l]};
  }
  // Cable l's row: its distance from the plane's two rows, and |beta1| + |beta2| of its
  // coefficients over them (as the walk forms them from the triangular factor).
  [[nodiscard]] double plane_distance(std::size_t l) const { return std::hypot(u1[l], u2[l]); }
  [[nodiscard]] double plane_coefficient_sum(std::size_t l) const {
    const double beta2 = e2[l] * plane.inv22;
    const double beta1 = (along_e1[l] - plane.r12 * beta2) * pair.inv11;
    return std::abs(beta1) + std::abs(beta2);
  }
  // |D''| along the line that cable l's row leaves in the plane.
  [[nodiscard]] double line_curvature(std::size_t l) const {
    return std::abs(curvature_across(plane.p11, plane.p12, plane.p22, u1[l], u2[l]));
  }
};

// `t` with the tolerance of a dependent row `dependent_row(beta_sum)` set to `tolerance`.
FormationTables with_dependent_row_tolerance(const FormationTables& t, double tolerance,
                                             double beta_sum) {
  FormationTables moved = t;
  moved.tolerances.coordinate_error = tolerance / (12.0 * (1.0 + beta_sum));
  return moved;
}

// The classify_row margin about `tolerance` for a row of size `row_norm`.
double row_margin(double tolerance, double row_norm) {
  return screening::kRowMarginOfTolerance * tolerance + screening::kRowMarginOfRow * row_norm;
}

// The tolerance T at which `distance` lies k margins above it: distance = T + k margin(T).
double tolerance_below(double distance, double row_norm, double k) {
  return (distance - k * screening::kRowMarginOfRow * row_norm) /
         (1.0 + k * screening::kRowMarginOfTolerance);
}

// One row class of the walk (`Independent`, `Dependent`) against is_dependent of the
// reference's Gram-Schmidt (`reference_dependent`); Uncertain is free.
void expect_row_class_agrees(screening::RowKind kind, bool reference_dependent, int draw,
                             double k) {
  if (kind == screening::RowKind::Independent) {
    ASSERT_FALSE(reference_dependent) << "draw " << draw << " k " << k;
  } else if (kind == screening::RowKind::Dependent) {
    ASSERT_TRUE(reference_dependent) << "draw " << draw << " k " << k;
  }
}

Verdict verdict_of(screening::RowKind kind) {
  return kind == screening::RowKind::Uncertain ? Verdict::Uncertain : Verdict::Accept;
}

TEST(CertifiedAnalysis, RowClassAnswersOnlyWhereTheReferencesGramSchmidtAgrees) {
  std::mt19937 rng(21);
  // Per level: the pair's row, the third row against the pair's (third_row, with the lane predicate
  // certainly_independent), the fourth against the plane's two (the walk's plane components).
  Tally pair_rows;
  Tally third_rows;
  Tally fourth_rows;
  std::size_t lane_independent = 0;
  for (int draw = 0; draw < 2000; ++draw) {
    const FormationTables t = drawn_tables(rng, draw);
    const std::array<std::size_t, 4> cables = random_cables(rng);
    const auto [t0, t1, t2, t3] = cables;
    const PlanePrefix at_tables(t, t0, t1, t2);
    const double d2 = std::sqrt(at_tables.third.d2_sq);
    const double beta2 = std::abs(at_tables.along_e1[t2]) * at_tables.pair.inv11;
    const double norm2 = at_tables.root.norm[t2];
    const double d3 = at_tables.plane_distance(t3);
    const double beta3 = at_tables.plane_coefficient_sum(t3);
    const double norm3 = at_tables.root.norm[t3];
    for (const double k : kBandMultiples) {
      // The pair's row against none (the walk's load_pair): its distance is its size.
      const double norm1 = at_tables.root.norm[t1];
      const double tolerance1 = tolerance_below(norm1, norm1, k);
      if (tolerance1 > 0.0) {
        const FormationTables moved = with_dependent_row_tolerance(t, tolerance1, 0.0);
        const bool dependent = analyse_taut_rows(moved, taut_set(cables, 2)).rank == 0;
        const double tolerance = moved.tolerances.dependent_row(0.0);
        const screening::RowKind kind = screening::classify_row(norm1, tolerance, norm1);
        expect_row_class_agrees(kind, dependent, draw, k);
        pair_rows.count(verdict_of(kind),
                        std::abs(norm1 - tolerance) > kFarInBands * row_margin(tolerance, norm1));
      }
    }
    for (const double k : kBandMultiples) {
      // The third row, k margins from the tolerance.
      const double tolerance2 = tolerance_below(d2, norm2, k);
      if (tolerance2 > 0.0) {
        const FormationTables moved = with_dependent_row_tolerance(t, tolerance2, beta2);
        const PlanePrefix p(moved, t0, t1, t2);
        const TautRowAnalysis prefix = analyse_taut_rows(moved, taut_set(cables, 2));
        if (prefix.rank == 0) {
          continue;  // the tolerance swallows the pair's row too
        }
        const bool dependent =
            is_dependent(reduce_last_row(moved, taut_set(cables, 3), prefix), moved.tolerances);
        const double tolerance = moved.tolerances.dependent_row(beta2);
        const screening::RowKind kind = screening::classify_row(d2, tolerance, norm2);
        expect_row_class_agrees(kind, dependent, draw, k);
        // The lane predicate is classify_row's independent side, with the rank bound.
        ASSERT_EQ(p.third.independent, kind == screening::RowKind::Independent &&
                                           p.third.bound2 < screening::kMaxRankBound)
            << "draw " << draw << " k " << k;
        lane_independent += p.third.independent ? 1 : 0;
        third_rows.count(verdict_of(kind),
                         std::abs(d2 - tolerance) > kFarInBands * row_margin(tolerance, norm2));
      }
    }
    for (const double k : kBandMultiples) {
      // The fourth row against the plane, where the pair's and third rows stay independent.
      const double tolerance3 = tolerance_below(d3, norm3, k);
      if (tolerance3 > 0.0) {
        const FormationTables moved = with_dependent_row_tolerance(t, tolerance3, beta3);
        const TautRowAnalysis prefix = analyse_taut_rows(moved, taut_set(cables, 3));
        if (prefix.rank == 2) {
          const bool dependent =
              is_dependent(reduce_last_row(moved, taut_set(cables, 4), prefix), moved.tolerances);
          const double tolerance = moved.tolerances.dependent_row(beta3);
          const screening::RowKind kind = screening::classify_row(d3, tolerance, norm3);
          expect_row_class_agrees(kind, dependent, draw, k);
          fourth_rows.count(verdict_of(kind),
                            std::abs(d3 - tolerance) > kFarInBands * row_margin(tolerance, norm3));
        }
      }
    }
  }
  // A tolerance 1000 margins below a row's distance needs a distance above 1e-6 of the row,
  // and the pair's row must stay independent: most rows of these tables allow both.
  ASSERT_EQ(pair_rows.cases, 2000U * kBandMultiples.size());
  ASSERT_GT(third_rows.cases, 2000U * (kBandMultiples.size() - 2));
  ASSERT_GT(fourth_rows.cases, 2000U * kBandMultiples.size() / 2);
  EXPECT_GT(lane_independent, third_rows.cases / 4);
  // Measured (k from -1000 to 1000 margins): 38,000 pair rows, 34,086 third rows, 36,080
  // fourth rows; uncertain only within one margin (35 % of the cases, the k of -1 to 1), none
  // of the 13,258, 12,040 and 12,523 beyond four margins.
  ASSERT_GT(pair_rows.far, 10000U);
  ASSERT_GT(third_rows.far, 10000U);
  ASSERT_GT(fourth_rows.far, 10000U);
  EXPECT_EQ(pair_rows.far_uncertain, 0U);
  EXPECT_EQ(third_rows.far_uncertain, 0U);
  EXPECT_EQ(fourth_rows.far_uncertain, 0U);
}

// `t` with the threshold of an isolated equilibrium (flat_curvature) set to `threshold`: the
// coordinate size is shrunk so far that no row of these tables counts as dependent.
FormationTables with_flat_curvature(const FormationTables& t, double threshold) {
  FormationTables moved = t;
  const double size = 1e-9 * t.tolerances.coordinate_size;
  moved.tolerances = {(threshold - 16.0 * kFloatUnit) * size / 96.0, size};
  return moved;
}

// The isolation margin about `threshold`.
double isolation_margin(double threshold) {
  return screening::kIsolationMarginOfThreshold * threshold + screening::kIsolationMargin;
}

TEST(CertifiedAnalysis, IsolationAnswersOnlyWhereTheReferencesIsolationTestAgrees) {
  std::mt19937 rng(22);
  // The plane's P (two eigenvalues) and the line's curvature in it (one).
  Tally planes;
  Tally lines;
  for (int draw = 0; draw < 2000; ++draw) {
    const FormationTables t = drawn_tables(rng, draw);
    const std::array<std::size_t, 4> cables = random_cables(rng);
    const auto [t0, t1, t2, t3] = cables;
    const PlanePrefix p(t, t0, t1, t2);
    const std::array<double, 2> smallest = {p.reference.smallest, p.line_curvature(t3)};
    for (std::size_t flat = 0; flat < 2; ++flat) {
      const std::size_t k_cables = flat == 0 ? 3 : 4;
      for (const double k : kBandMultiples) {
        // The threshold T with smallest = T (1 + 1e-6 k) + 1e-12 k.
        const double threshold = (smallest[flat] - k * screening::kIsolationMargin) /
                                 (1.0 + k * screening::kIsolationMarginOfThreshold);
        if (!(threshold > 32.0 * kFloatUnit)) {
          continue;  // below the threshold's own floor (flat sheets)
        }
        const FormationTables moved = with_flat_curvature(t, threshold);
        const TautRowAnalysis a = analyse_taut_rows(moved, taut_set(cables, k_cables));
        if (!a.full_rank()) {
          continue;  // a row that depends on the others: another flat
        }
        const double reference_threshold = moved.tolerances.flat_curvature();
        const Verdict v = judge_isolation(smallest[flat], reference_threshold);
        if (v == Verdict::Accept) {
          ASSERT_TRUE(a.isolated) << "draw " << draw << " flat " << flat << " k " << k;
        } else if (v == Verdict::Reject) {
          ASSERT_FALSE(a.isolated) << "draw " << draw << " flat " << flat << " k " << k;
        }
        const double gap = std::abs(smallest[flat] - reference_threshold);
        (flat == 0 ? planes : lines)
            .count(v, gap > kFarInBands * isolation_margin(reference_threshold));
      }
    }
  }
  ASSERT_GT(planes.cases, 2000U * kBandMultiples.size() / 2);
  ASSERT_GT(lines.cases, 2000U * kBandMultiples.size() / 2);
  EXPECT_GT(planes.certain, planes.cases / 2);
  EXPECT_GT(lines.certain, lines.cases / 2);
  // Measured (k from -1000 to 1000 margins): 38,000 planes and 38,000 lines, uncertain only
  // within one margin, none of the 13,698 and 13,690 beyond four.
  ASSERT_GT(planes.far, 10000U);
  ASSERT_GT(lines.far, 10000U);
  EXPECT_EQ(planes.far_uncertain, 0U);
  EXPECT_EQ(lines.far_uncertain, 0U);
}

// `t` with the right-hand side of cable j's pair equation against `ref` moved by `change`
// (rounded to float as the table holds it).
FormationTables with_moved_right_side(const FormationTables& t, std::size_t ref, std::size_t j,
                                      double change) {
  FormationTables moved = t;
  PairEquation& e = moved.pair_equations[ref * t.size() + j];
  e.c = static_cast<float>(double{e.c} + change);
  return moved;
}

// The row residual as plane_row_fails forms it from the plane's columns at the plane's point.
double plane_point_residual(const PlanePrefix& p, std::size_t l) {
  return p.residual[l] - (p.reference.th1 * p.u1[l] + p.reference.th2 * p.u2[l]);
}

TEST(CertifiedAnalysis, RowAtAPlanesPointAnswersOnlyWhereTheReferencesTautRowTestAgrees) {
  std::mt19937 rng(23);
  Tally tally;
  std::size_t rejected = 0;
  for (int draw = 0; draw < 3000; ++draw) {
    const FormationTables t = drawn_tables(rng, draw);
    const std::array<std::size_t, 4> cables = random_cables(rng);
    const auto [t0, t1, t2, l] = cables;
    const PlanePrefix at_tables(t, t0, t1, t2);
    // Where the walk asks: the plane's rows certainly independent and its point known.
    if (!at_tables.third.independent || !at_tables.reference.point_known) {
      continue;
    }
    // The reference's point of every set whose further rows depend on the plane's two.
    const TautRowAnalysis a = analyse_taut_rows(t, taut_set(cables, 3));
    ASSERT_TRUE(a.full_rank() && a.isolated) << "draw " << draw;
    const std::array<float, 4> y = {static_cast<float>(a.x[0]), static_cast<float>(a.x[1]),
                                    static_cast<float>(a.x[2]), static_cast<float>(a.x[3])};
    const std::array<std::size_t, 1> row = {l};
    const double m = at_tables.reference.point_norm;
    for (const double k : kBandMultiples) {
      // l's residual k bands from +tie or -tie (by draw), by moving its right-hand side: the
      // plane and its point stay as they are.
      const double sign = draw % 2 == 0 ? 1.0 : -1.0;
      const double band0 =
          eliminated_point_band(at_tables.root.abs_sum[l], at_tables.root.c_abs[l], m);
      const double target = sign * (t.tolerances.tie(m) + k * band0);
      const FormationTables moved =
          with_moved_right_side(t, t0, l, target - plane_point_residual(at_tables, l));
      const PlanePrefix p(moved, t0, t1, t2);
      const double r = plane_point_residual(p, l);
      const double band = eliminated_point_band(p.root.abs_sum[l], p.root.c_abs[l], m);
      const Verdict v = judge_taut_row_at_eliminated_point(r, p.root.abs_sum[l], p.root.c_abs[l], m,
                                                           moved.tolerances);
      const bool holds = cables_tied_at(moved, t0, row, y);
      if (v == Verdict::Accept) {
        ASSERT_TRUE(holds) << "draw " << draw << " k " << k;
      } else if (v == Verdict::Reject) {
        ASSERT_FALSE(holds) << "draw " << draw << " k " << k;
        ++rejected;
      }
      tally.count(v, std::abs(std::abs(r) - moved.tolerances.tie(m)) > kFarInBands * band);
    }
  }
  ASSERT_GT(tally.cases, 3000U * kBandMultiples.size() / 2);
  EXPECT_GT(tally.certain, tally.cases / 2);
  EXPECT_GT(rejected, tally.cases / 4);
  // Measured (k from -1000 to 1000 bands): 57,000 cases, none of the 19,537 beyond four bands
  // uncertain; our plane point lay within 8e-14 of the reference's, relatively (the band
  // allows 1e-9).
  ASSERT_GT(tally.far, 15000U);
  EXPECT_EQ(tally.far_uncertain, 0U);
}

// A float point within max-norm `radius` of x: x + radius * move per coordinate, rounded to
// float and, where rounding took it outside, stepped back one float towards x.
std::array<float, 4> float_point_in_ball(const Point4& x, double radius,
                                         const std::array<double, 4>& move) {
  std::array<float, 4> y{};
  for (std::size_t i = 0; i < 4; ++i) {
    y[i] = static_cast<float>(x[i] + radius * move[i]);
    if (std::abs(double{y[i]} - x[i]) > radius) {
      y[i] = std::nextafter(y[i], static_cast<float>(x[i]));
    }
  }
  return y;
}

TEST(CertifiedAnalysis, BallResidualBoundsTheReferencesResidualNearTheBound) {
  std::mt19937 rng(24);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  // Radii relative to the frame's size.
  constexpr std::array<double, 5> kRadii = {0.0, 1e-9, 1e-6, 1e-4, 1e-2};
  // Both uses: below -tie (overstretched over the ball), and at most tie (never slack).
  Tally overstretched;
  Tally not_slack;
  // How much of the bound's own allowance the largest float residual found leaves unused.
  double least_unused = 1.0;
  for (int draw = 0; draw < 2000; ++draw) {
    const FormationTables t = drawn_tables(rng, draw);
    const std::array<std::size_t, 4> cables = random_cables(rng);
    const std::size_t ref = cables[0];
    const std::size_t j = cables[1 + static_cast<std::size_t>(draw) % 3];
    const double radius =
        frame_size(draw) * kRadii[static_cast<std::size_t>(draw / 8) % kRadii.size()];
    const Point4 unit_point = random_point(rng);
    const double size = frame_size(draw);
    const Point4 x = {size * unit_point[0], size * unit_point[1], size * unit_point[2],
                      size * unit_point[3]};
    const double x_norm = max_norm(x);
    const double tie_low = t.tolerances.tie(std::max(0.0, x_norm - radius));
    const double tie_high = t.tolerances.tie(x_norm + radius);
    for (const double threshold_sign : {-1.0, 1.0}) {
      for (const double k : kBandMultiples) {
        // Move j's right-hand side so that the bound lies k allowances from the threshold.
        const PlanePrefix at_tables(t, ref, cables[1], cables[2]);
        const ResidualBound bound0(at_tables.root, x, x_norm, radius);
        const double allowance0 = bound0(j) - (at_tables.root.c[j] - dot(at_tables.row(j), x));
        const double threshold = threshold_sign < 0.0 ? -tie_high : tie_low;
        const FormationTables moved =
            with_moved_right_side(t, ref, j, threshold + k * allowance0 - bound0(j));
        const PlanePrefix p(moved, ref, cables[1], cables[2]);
        const ResidualBound bound(p.root, x, x_norm, radius);
        const double b = bound(j);
        const double allowance = b - (p.root.c[j] - dot(p.row(j), x));
        // The corner where the residual is largest, its neighbours, and points anywhere inside.
        double largest = -std::numeric_limits<double>::infinity();
        const Point4 a = p.row(j);
        for (int s = 0; s < kFloatPointsPerCase; ++s) {
          std::array<double, 4> move{};
          for (std::size_t i = 0; i < 4; ++i) {
            move[i] = s < 2 ? (a[i] > 0.0 ? -1.0 : 1.0) : unit(rng);
          }
          const std::array<float, 4> y = float_point_in_ball(x, radius, move);
          const double residual = taut_residual(moved, ref, j, y);
          ASSERT_LE(residual, b) << "draw " << draw << " k " << k;
          largest = std::max(largest, residual);
          const CableState state = cable_state_at(moved, ref, j, y);
          if (b < -tie_high) {
            ASSERT_EQ(state, CableState::Overstretched) << "draw " << draw << " k " << k;
          }
          if (b <= tie_low) {
            ASSERT_NE(state, CableState::Slack) << "draw " << draw << " k " << k;
          }
        }
        least_unused = std::min(least_unused, (b - largest) / allowance);
        const bool far = std::abs(b - threshold) > kFarInBands * allowance;
        if (threshold_sign < 0.0) {
          overstretched.count(b < -tie_high ? Verdict::Reject : Verdict::Uncertain,
                              far && b < threshold);
        } else {
          not_slack.count(b <= tie_low ? Verdict::Accept : Verdict::Uncertain,
                          far && b < threshold);
        }
      }
    }
  }
  ASSERT_EQ(overstretched.cases, 2000U * kBandMultiples.size());
  ASSERT_EQ(not_slack.cases, 2000U * kBandMultiples.size());
  // Measured: every one of the 6,361 and 6,360 cases four allowances or more on the certifying
  // side certifies; the largest float residual found came within 1e-5 of the bound's
  // allowance (a bound that wasted it would show here).
  ASSERT_GT(overstretched.far, 5000U);
  ASSERT_GT(not_slack.far, 5000U);
  EXPECT_EQ(overstretched.far_uncertain, 0U);
  EXPECT_EQ(not_slack.far_uncertain, 0U);
  EXPECT_LT(least_unused, 1e-3);
}

}  // namespace
}  // namespace trelkit::fast
