// The vectorised passes over the cables must give, cable by cable, the tolerances and flags of
// the scalar bounds and tests that the walk would make one cable at a time with PruningBounds
// (the same bits decide), for ranges of any length and start, rows parallel to the line, and
// entries that are not numbers.
#include "fk/leaf_passes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "fk/cable_rules.hpp"
#include "fk/plane_face.hpp"
#include "fk/pruning_bounds.hpp"

namespace trelkit {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Columns {
  std::vector<double> u1, u2, e1, e2, residual, row_tolerance, plane_sum;
  std::vector<unsigned char> touching;

  Columns(std::size_t n, std::mt19937& rng) {
    std::uniform_real_distribution<double> wide(-2.0, 2.0);
    std::uniform_real_distribution<double> small(0.0, 1e-3);
    for (std::size_t l = 0; l < n; ++l) {
      u1.push_back(wide(rng));
      u2.push_back(wide(rng));
      e1.push_back(wide(rng));
      e2.push_back(wide(rng));
      residual.push_back(0.05 * wide(rng));
      row_tolerance.push_back(small(rng));
      plane_sum.push_back(std::abs(wide(rng)));
      touching.push_back(static_cast<unsigned char>(l % 7 != 3));
    }
  }
};

// The scalar window test: the band of cable l against the interval [low, high].
bool window_admits(const WindowPass& p, std::size_t l) {
  const double third = (p.v1 * p.u1[l] + p.v2 * p.u2[l]) * p.inv33;
  PruningBounds::TriangularRows<3> rows;
  rows.rows = p.rows;
  rows.inverse_diagonal = p.inverse_diagonal;
  const auto gamma = PruningBounds::coefficients_over_rows(rows, {p.e1[l], p.e2[l], third});
  // leaf_lean with c_max = rounding_scale, abs_max = 0 gives the pass's rounding term.
  const double band = p.row_tolerance[l] + PruningBounds::leaf_lean(gamma, p.plane_sum[l], p.tau,
                                                                    p.rounding_scale, 0.0, 0.0);
  const double r = p.residual[l] - (p.tb1 * p.u1[l] + p.tb2 * p.u2[l]);
  const double q = p.w1 * p.u1[l] + p.w2 * p.u2[l];
  if (q == 0.0) {
    return !(std::abs(r) > band);
  }
  const double a = (r - band) / q;
  const double b = (r + band) / q;
  return !(std::max(a, b) < p.low || std::min(a, b) > p.high);
}

TEST(LeafPasses, WindowFlagsAreThoseOfTheScalarTest) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::size_t admitted_count = 0;
  std::size_t refused_count = 0;
  for (const std::size_t n : {1U, 3U, 4U, 5U, 17U, 64U, 301U}) {
    Columns c(n, rng);
    // A row parallel to the line (q = 0) inside and outside its band, and entries that are
    // not numbers.
    if (n > 4) {
      c.u1[1] = 0.0;
      c.u2[1] = 0.0;
      c.residual[1] = 1e-9;
      c.u1[2] = 0.0;
      c.u2[2] = 0.0;
      c.residual[2] = 1.0;
      c.e1[3] = kNaN;
      c.residual[4] = kNaN;
    }
    WindowPass p;
    p.u1 = c.u1.data();
    p.u2 = c.u2.data();
    p.e1 = c.e1.data();
    p.e2 = c.e2.data();
    p.residual = c.residual.data();
    p.row_tolerance = c.row_tolerance.data();
    p.plane_sum = c.plane_sum.data();
    p.touching = c.touching.data();
    p.rows = {{{1.3, 0.0, 0.0}, {0.4, 0.9, 0.0}, {unit(rng), unit(rng), 0.02}}};
    p.inverse_diagonal = {1.0 / 1.3, 1.0 / 0.9, 1.0 / 0.02};
    p.tau = {1e-6, 2e-6, 3e-6};
    p.v1 = unit(rng);
    p.v2 = unit(rng);
    p.inv33 = 50.0;
    p.tb1 = unit(rng);
    p.tb2 = unit(rng);
    p.w1 = 0.6;
    p.w2 = 0.8;
    p.rounding_scale = 3.0;
    // A window, one point, and windows with an end or both that are not numbers (such an end
    // bounds nothing).
    const std::array<std::array<double, 2>, 5> windows = {
        {{-0.01, 0.02}, {0.005, 0.005}, {kNaN, 0.02}, {-0.01, kNaN}, {kNaN, kNaN}}};
    for (const auto& [low, high] : windows) {
      p.low = low;
      p.high = high;
      for (const std::size_t begin : {std::size_t{0}, std::size_t{1}, n / 2}) {
        std::vector<unsigned char> flags(n, 7);
        admit_to_window(p, begin, n, flags.data());
        for (std::size_t l = 0; l < begin; ++l) {
          EXPECT_EQ(flags[l], 7) << "cable " << l << " before the range was written";
        }
        for (std::size_t l = begin; l < n; ++l) {
          const bool expected = c.touching[l] != 0 && window_admits(p, l);
          ASSERT_EQ(flags[l], expected ? 1 : 0) << "n " << n << " window " << low << " " << high
                                                << " begin " << begin << " cable " << l;
          // A window that bounds nothing refuses only rows parallel to the line, by their band.
          const bool parallel = c.u1[l] == 0.0 && c.u2[l] == 0.0;
          if (std::isnan(low) && std::isnan(high) && !parallel) {
            EXPECT_EQ(flags[l], c.touching[l] != 0 ? 1 : 0) << "cable " << l;
          }
          (expected ? admitted_count : refused_count)++;
        }
      }
    }
  }
  // Both verdicts occur, so the comparison tells the tests apart.
  EXPECT_GT(admitted_count, 20U);
  EXPECT_GT(refused_count, 20U);
}

// The back substitution, written without loops so that the window pass vectorises, takes a
// textbook loop's operations in the loop's order: the same bits for one to four rows, entries
// that are not numbers included.
template <std::size_t K>
std::array<double, K> substitution_loop(const PruningBounds::TriangularRows<K>& r,
                                        const std::array<double, K>& components) {
  std::array<double, K> gamma{};
  for (std::size_t j = K; j-- > 0;) {
    double rest = components[j];
    for (std::size_t i = j + 1; i < K; ++i) {
      rest -= r.rows[i][j] * gamma[i];
    }
    gamma[j] = rest * r.inverse_diagonal[j];
  }
  return gamma;
}

template <std::size_t K>
void expect_unrolled_substitution_is_the_loop(std::mt19937& rng) {
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int trial = 0; trial < 50; ++trial) {
    PruningBounds::TriangularRows<K> rows;
    std::array<double, K> components{};
    for (std::size_t i = 0; i < K; ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        rows.rows[i][j] = unit(rng);
      }
      rows.rows[i][i] = 0.1 + std::abs(unit(rng));
      rows.inverse_diagonal[i] = 1.0 / rows.rows[i][i];
      components[i] = 10.0 * unit(rng);
    }
    if (trial == 0) {
      components[0] = kNaN;
    }
    const std::array<double, K> loop = substitution_loop(rows, components);
    const std::array<double, K> unrolled = PruningBounds::coefficients_over_rows(rows, components);
    for (std::size_t i = 0; i < K; ++i) {
      ASSERT_EQ(std::bit_cast<std::uint64_t>(unrolled[i]), std::bit_cast<std::uint64_t>(loop[i]))
          << K << " rows, trial " << trial << ", coefficient " << i;
    }
  }
}

TEST(LeafPasses, UnrolledBackSubstitutionIsTheLoop) {
  std::mt19937 rng(14);
  expect_unrolled_substitution_is_the_loop<1>(rng);
  expect_unrolled_substitution_is_the_loop<2>(rng);
  expect_unrolled_substitution_is_the_loop<3>(rng);
  expect_unrolled_substitution_is_the_loop<4>(rng);
}

TEST(LeafPasses, FaceColumnsAreThoseOfTheScalarBounds) {
  std::mt19937 rng(13);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (const std::size_t n : {1U, 6U, 301U}) {
    Columns c(n, rng);
    std::vector<double> c_abs;
    std::vector<double> abs_sum;
    std::vector<double> norm;
    for (std::size_t l = 0; l < n; ++l) {
      c_abs.push_back(unit(rng));
      abs_sum.push_back(4.0 * unit(rng));
      norm.push_back(2.0 * unit(rng));
    }
    FaceColumnsPass p;
    p.e1 = c.e1.data();
    p.e2 = c.e2.data();
    p.c_abs = c_abs.data();
    p.abs_sum = abs_sum.data();
    p.norm = norm.data();
    p.inv11 = 1.0 / 1.3;
    p.inv22 = 1.0 / 0.7;
    p.r12 = 0.4;
    p.reach = 3.0;
    p.tie = 2e-6;
    p.slab = 1e-5;
    p.row_residual1 = 4e-6;
    p.row_residual2 = 3e-6;
    p.gain = 2.5;
    std::vector<double> row_tolerance(n);
    std::vector<double> plane_sum(n);
    std::vector<double> tolerance(n);
    fill_face_columns(p, n, row_tolerance.data(), plane_sum.data(), tolerance.data());
    std::size_t by_slab = 0;
    for (std::size_t l = 0; l < n; ++l) {
      const double row = p.tie + PruningBounds::residual_rounding(c_abs[l], abs_sum[l], p.reach) +
                         PruningBounds::own_rounding(c_abs[l], abs_sum[l], p.reach);
      const double beta2 = c.e2[l] * p.inv22;
      const double beta1 = (c.e1[l] - p.r12 * beta2) * p.inv11;
      const double lean =
          PruningBounds::lean(beta1, beta2, p.row_residual1, p.row_residual2, norm[l], p.gain);
      EXPECT_EQ(row_tolerance[l], row) << "cable " << l;
      EXPECT_EQ(plane_sum[l], std::abs(beta1) + std::abs(beta2)) << "cable " << l;
      EXPECT_EQ(tolerance[l], row + std::min(norm[l] * p.slab, lean)) << "cable " << l;
      by_slab += norm[l] * p.slab < lean ? 1 : 0;
    }
    if (n > 100) {
      // Both bounds of the off-plane move occur.
      EXPECT_GT(by_slab, 10U);
      EXPECT_LT(by_slab, n - 10U);
    }
  }
}

TEST(LeafPasses, OverstretchedFlagsAreThoseOfTheScalarTest) {
  std::mt19937 rng(12);
  std::size_t marked = 0;
  std::size_t total = 0;
  for (const std::size_t n : {1U, 4U, 7U, 300U}) {
    Columns c(n, rng);
    if (n > 2) {
      c.residual[1] = kNaN;
    }
    const double th1 = 0.01;
    const double th2 = -0.02;
    std::vector<unsigned char> flags(n, 7);
    mark_overstretched_at(c.residual.data(), c.u1.data(), c.u2.data(), c.row_tolerance.data(), th1,
                          th2, n, flags.data());
    for (std::size_t l = 0; l < n; ++l) {
      const bool expected = c.residual[l] - c.u1[l] * th1 - c.u2[l] * th2 < -c.row_tolerance[l];
      ASSERT_EQ(flags[l], expected ? 1 : 0) << "n " << n << " cable " << l;
      marked += expected ? 1 : 0;
      ++total;
    }
  }
  EXPECT_GT(marked, 10U);
  EXPECT_LT(marked, total - 10U);
}

// A cable cuts a face exactly where the face's clip by it changes the polygon: the pass marks
// it (all ones) from the same sum at each vertex, for polygons of one to six vertices, half-planes
// through a vertex and residuals that are not numbers.
TEST(LeafPasses, CuttingFlagsAreThoseOfTheClip) {
  std::mt19937 rng(13);
  std::uniform_real_distribution<double> small(0.0, 0.2);
  const std::vector<fast::PlanePoint> hexagon = {{0.3, 0.0},  {0.15, 0.26},   {-0.15, 0.26},
                                                 {-0.3, 0.0}, {-0.15, -0.26}, {0.15, -0.26}};
  std::size_t cutting = 0;
  std::size_t total = 0;
  for (const std::size_t n : {1U, 4U, 7U, 300U}) {
    for (std::size_t count = 1; count <= hexagon.size(); ++count) {
      Columns c(n, rng);
      std::vector<double> tolerance(n);
      for (std::size_t l = 0; l < n; ++l) {
        tolerance[l] = small(rng);
      }
      if (n > 2) {
        c.residual[1] = kNaN;
        // Its half-plane's edge passes through the first vertex, within rounding.
        c.residual[2] = c.u1[2] * hexagon[0][0] + c.u2[2] * hexagon[0][1];
        tolerance[2] = 0.0;
      }
      std::vector<std::uint64_t> flags(n, 7);
      mark_cutting_polygon(c.residual.data(), tolerance.data(), c.u1.data(), c.u2.data(),
                           hexagon.data(), count, n, flags.data());
      std::vector<fast::PlanePoint> in(hexagon.begin(), hexagon.begin() + count);
      std::vector<fast::PlanePoint> out(count + 1);
      const fast::Polygon polygon{in.data(), count};
      for (std::size_t l = 0; l < n; ++l) {
        const fast::Polygon next =
            fast::clip(polygon, c.residual[l] + tolerance[l], c.u1[l], c.u2[l], out.data());
        const bool cuts = next.vertices != polygon.vertices;
        ASSERT_EQ(flags[l], cuts ? ~std::uint64_t{0} : 0)
            << "n " << n << " vertices " << count << " cable " << l;
        cutting += cuts ? 1 : 0;
        ++total;
      }
    }
  }
  EXPECT_GT(cutting, 100U);
  EXPECT_LT(cutting, total - 100U);
}

}  // namespace
}  // namespace trelkit
