// A reported point may lie off its prefix's plane by any offset n in the span of the two taut
// rows that keeps their residuals within their bounds; the lean must bound what that does to
// every other cable's residual, at the worst such offsets.
#include "fk/pruning_bounds.hpp"

#include <gtest/gtest.h>

// g++ 16 at -O3 reports -Warray-bounds inside Eigen 5's Householder solves of the small
// fixed-size systems below (vector loads past a 3- or 4-vector on paths that never run): false
// positives, silenced for Eigen's own code only.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif
#include <Eigen/Dense>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace trelkit {
namespace {

using Row = Eigen::Vector4d;

// Pair rows of reference cable 0 in a near copy of an elliptic sheet of 300 vertices (robot i
// at 0.8 s_i + u_i, |u_i| up to 1 % of an edge), in a frame of size 1000. Neighbouring cables
// give nearly parallel rows.
std::vector<Row> near_copy_rows(std::mt19937& rng) {
  constexpr std::size_t kCables = 300;
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<Row> rows;
  Eigen::Vector2d r0;
  Eigen::Vector2d s0;
  for (std::size_t i = 0; i < kCables; ++i) {
    const double angle = 2.0 * std::numbers::pi * (static_cast<double>(i) + 0.4 * unit(rng)) /
                         static_cast<double>(kCables);
    const Eigen::Vector2d s(500.0 * std::cos(angle), 350.0 * std::sin(angle));
    const double noise = 0.01 * 2.0 * std::numbers::pi * 350.0 / kCables * unit(rng);
    const double turn = 2.0 * std::numbers::pi * unit(rng);
    const Eigen::Vector2d r = 0.8 * s + noise * Eigen::Vector2d(std::cos(turn), std::sin(turn));
    if (i == 0) {
      r0 = r;
      s0 = s;
    }
    rows.push_back({r0.x() - r.x(), r0.y() - r.y(), s.x() - s0.x(), s.y() - s0.y()});
  }
  return rows;
}

TEST(PruningBounds, LeanBoundsWhatAnOffsetFromThePlaneDoesToEveryCable) {
  std::mt19937 rng(5);
  std::size_t planes = 0;
  std::size_t neighbours = 0;
  for (int draw = 0; draw < 4; ++draw) {
    const std::vector<Row> rows = near_copy_rows(rng);
    // Planes of neighbouring cables (nearly parallel rows) and of cables far apart.
    for (const auto [t1, t2] :
         std::array<std::array<std::size_t, 2>, 4>{{{1, 2}, {1, 3}, {2, 5}, {40, 170}}}) {
      ++planes;
      const Row& a1 = rows[t1];
      const Row& a2 = rows[t2];
      // Gram-Schmidt as the walk does it: R = [[d1, r12], [0, d2]].
      const double d1 = a1.norm();
      const Row e1 = a1 / d1;
      const double r12 = a2.dot(e1);
      const Row w = a2 - r12 * e1;
      const double d2 = w.norm();
      const Row e2 = w / d2;
      Eigen::Matrix2d r_inverse;
      r_inverse << 1.0 / d1, -r12 / (d1 * d2), 0.0, 1.0 / d2;
      const double gain = std::sqrt(2.0) * r_inverse.norm();
      const double tau1 = 1.5;
      const double tau2 = 2.5;
      Eigen::Matrix<double, 2, 4> a;
      a.row(0) = a1.transpose();
      a.row(1) = a2.transpose();
      const Eigen::Matrix2d gram_inverse = (a * a.transpose()).inverse();
      for (std::size_t l = 0; l < rows.size(); ++l) {
        if (l == 0 || l == t1 || l == t2) {
          continue;
        }
        const Row& al = rows[l];
        const double beta2 = al.dot(e2) / d2;
        const double beta1 = (al.dot(e1) - r12 * beta2) / d1;
        const double lean = PruningBounds::lean(beta1, beta2, tau1, tau2, al.norm(), gain);
        // The worst offsets sit at the corners of the residual box.
        double worst = 0.0;
        for (const double s1 : {-1.0, 1.0}) {
          for (const double s2 : {-1.0, 1.0}) {
            const Eigen::Vector2d residuals(s1 * tau1, s2 * tau2);
            const Row n = a.transpose() * (gram_inverse * residuals);
            ASSERT_NEAR((a * n - residuals).norm(), 0.0, 1e-9 * (tau1 + tau2));
            worst = std::max(worst, std::abs(al.dot(n)));
          }
        }
        EXPECT_LE(worst, lean) << "plane " << t1 << ", " << t2 << ", cable " << l;
        // Nor is it loose: within the slack of the worst case.
        EXPECT_LE(lean, worst * PruningBounds::kWidthSlack * 1.0001 +
                            2.0 * PruningBounds::kLeanSlack * al.norm() * gain * tau2);
        const double isotropic = al.norm() * gain * tau2;
        // Where the rows are nearly parallel, the cables near them (the ones nearly tied with
        // them in a near copy) lean far less than |a_l| |n|.
        if (t2 < 10 && (l < 10 || l > 290)) {
          ++neighbours;
          EXPECT_GT(isotropic, 5.0 * lean) << "plane " << t1 << ", " << t2 << ", cable " << l;
        }
      }
    }
  }
  EXPECT_EQ(planes, 16U);
  EXPECT_EQ(neighbours, 4U * 3U * (7U + 9U));
}

// For K taut rows of a near copy, rows lower triangular in an orthonormal basis (as the walk
// holds them): the coefficients of every cable's projection on their span must match a pivoted
// QR, and the lean must bound what any offset in their span that keeps their residuals within
// tau does to that cable's residual, at the corners of the residual box. Returns the number of
// row sets checked.
template <int K>
std::size_t check_leans_over_rows(unsigned seed,
                                  const std::array<std::array<std::size_t, K>, 4>& row_sets,
                                  const std::array<double, K>& tau) {
  std::mt19937 rng(seed);
  std::size_t checked = 0;
  for (int draw = 0; draw < 4; ++draw) {
    const std::vector<Row> rows = near_copy_rows(rng);
    for (const auto& cables : row_sets) {
      ++checked;
      Eigen::Matrix<double, K, 4> a;
      for (int i = 0; i < K; ++i) {
        a.row(i) = rows[cables[static_cast<std::size_t>(i)]].transpose();
      }
      // A' = Q R, so row i has the components of R's column i.
      const Eigen::HouseholderQR<Eigen::Matrix<double, 4, K>> qr(a.transpose());
      const Eigen::Matrix4d q = qr.householderQ();
      const Eigen::Matrix<double, 4, K> r = q.transpose() * a.transpose();
      PruningBounds::TriangularRows<K> triangular;
      for (std::size_t i = 0; i < K; ++i) {
        for (std::size_t j = 0; j <= i; ++j) {
          triangular.rows[i][j] = r(static_cast<int>(j), static_cast<int>(i));
        }
        triangular.inverse_diagonal[i] = 1.0 / triangular.rows[i][i];
      }
      const Eigen::CompleteOrthogonalDecomposition<Eigen::Matrix<double, K, 4>> rows_solve(a);
      const Eigen::ColPivHouseholderQR<Eigen::Matrix<double, 4, K>> projection(a.transpose());
      for (std::size_t l = 0; l < rows.size(); ++l) {
        const Row components = q.transpose() * rows[l];
        std::array<double, K> in_basis{};
        for (std::size_t i = 0; i < K; ++i) {
          in_basis[i] = components[static_cast<int>(i)];
        }
        const std::array<double, K> gamma =
            PruningBounds::coefficients_over_rows(triangular, in_basis);
        const Eigen::Matrix<double, K, 1> direct = projection.solve(rows[l]);
        for (int i = 0; i < K; ++i) {
          EXPECT_NEAR(gamma[static_cast<std::size_t>(i)], direct[i],
                      1e-9 * (1.0 + direct.cwiseAbs().sum()));
        }
        const double lean = PruningBounds::leaf_lean(gamma, 0.0, tau, 0.0, 0.0, 0.0);
        double worst = 0.0;
        for (int corner = 0; corner < (1 << K); ++corner) {
          Eigen::Matrix<double, K, 1> rho;
          for (int i = 0; i < K; ++i) {
            rho[i] = ((corner >> i) & 1) != 0 ? tau[static_cast<std::size_t>(i)]
                                              : -tau[static_cast<std::size_t>(i)];
          }
          // The offset in the rows' span (the least-norm solution) with these residuals.
          const Row n = rows_solve.solve(rho);
          EXPECT_NEAR((a * n - rho).norm(), 0.0, 1e-9 * rho.cwiseAbs().sum());
          worst = std::max(worst, std::abs(rows[l].dot(n)));
        }
        EXPECT_LE(worst, lean) << "row set " << checked << ", cable " << l;
      }
    }
  }
  return checked;
}

// A five-cable set's reference point may lie anywhere its four taut rows' residuals stay
// within their bounds; the leaf lean must bound every other cable's residual there, with the
// coefficients over the rows that the walk computes from its orthonormal basis.
TEST(PruningBounds, LeafLeanBoundsEveryCableWhereTheTautRowsHold) {
  EXPECT_EQ(check_leans_over_rows<4>(
                6, {{{1, 2, 3, 4}, {1, 2, 5, 9}, {2, 3, 150, 151}, {30, 90, 170, 250}}},
                {1.5, 2.5, 2.0, 3.0}),
            16U);
}

// The window of a four-cable prefix rests on the same bound over its three taut rows: an
// offset in their span that keeps their residuals within bounds moves another cable's residual
// by at most its lean over them.
TEST(PruningBounds, LeanOverThreeRowsBoundsOffsetsFromTheirLine) {
  EXPECT_EQ(check_leans_over_rows<3>(7, {{{1, 2, 3}, {1, 2, 9}, {2, 3, 150}, {30, 90, 250}}},
                                     {1.5, 2.5, 2.0}),
            16U);
}

// The leaf lean's sums start from their first terms: the same bits as sums from 0.0 for every
// input the walk can give (bounds and maxima of absolute values never below zero, though a
// bound may be -0.0), zeros of either sign, infinities and values that are not numbers among
// the coefficients.
template <std::size_t K>
double leaf_lean_summed_from_zero(const std::array<double, K>& gamma, double plane_coefficients,
                                  const std::array<double, K>& tau, double c_max, double abs_max,
                                  double m) {
  double lean = 0.0;
  double gamma_sum = 0.0;
  for (std::size_t i = 0; i < K; ++i) {
    lean += std::abs(gamma[i]) * tau[i];
    gamma_sum += std::abs(gamma[i]);
  }
  return lean * PruningBounds::kWidthSlack + PruningBounds::kLeafRounding *
                                                 (1.0 + gamma_sum + plane_coefficients) *
                                                 (c_max + abs_max * m);
}

template <std::size_t K>
void expect_leaf_lean_is_the_sum_from_zero(std::mt19937& rng) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const std::array<double, 7> coefficients = {0.0, -0.0, 1e-300, -3.5, 2.0, kInf, kNaN};
  const std::array<double, 5> bounds = {0.0, -0.0, 1e-310, 0.25, kInf};
  const std::array<double, 3> scales = {0.0, 1e-20, 7.0};
  std::uniform_int_distribution<std::size_t> pick(0, 1000);
  for (int trial = 0; trial < 4000; ++trial) {
    std::array<double, K> gamma{};
    std::array<double, K> tau{};
    for (std::size_t i = 0; i < K; ++i) {
      gamma[i] = coefficients[pick(rng) % coefficients.size()];
      tau[i] = bounds[pick(rng) % bounds.size()];
    }
    const double plane = scales[pick(rng) % scales.size()];
    const double c_max = scales[pick(rng) % scales.size()];
    const double abs_max = scales[pick(rng) % scales.size()];
    const double m = scales[pick(rng) % scales.size()];
    const double got = PruningBounds::leaf_lean(gamma, plane, tau, c_max, abs_max, m);
    const double want = leaf_lean_summed_from_zero(gamma, plane, tau, c_max, abs_max, m);
    if (std::isnan(want)) {
      EXPECT_TRUE(std::isnan(got)) << K << " rows, trial " << trial;
    } else {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want))
          << K << " rows, trial " << trial << ": " << got << " against " << want;
    }
  }
}

TEST(PruningBounds, LeafLeanIsItsSumFromZero) {
  std::mt19937 rng(20270103);
  expect_leaf_lean_is_the_sum_from_zero<3>(rng);
  expect_leaf_lean_is_the_sum_from_zero<4>(rng);
}

}  // namespace
}  // namespace trelkit
