#include "fk/plane_algebra.hpp"

#include <gtest/gtest.h>

#include <Eigen/Eigenvalues>
#include <cmath>
#include <limits>
#include <random>

namespace trelkit {
namespace {

constexpr double kUnit = std::numeric_limits<double>::epsilon();

// A symmetric 2 x 2 matrix R diag(l1, l2) R' turned by `angle`, whose eigenvalues are known.
struct Symmetric {
  double p11;
  double p12;
  double p22;
};
Symmetric with_eigenvalues(double l1, double l2, double angle) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  return {l1 * c * c + l2 * s * s, (l1 - l2) * c * s, l1 * s * s + l2 * c * c};
}

// Eigenvalues of either sign and any ratio, from equal down to a singular matrix: the closed
// form keeps the small one to rounding of the large one, as a symmetric eigensolver does.
TEST(SymmetricTwoByTwo, SmallestEigenvalueIsTheEigensolversToRounding) {
  std::mt19937 rng(20270103);
  std::uniform_real_distribution<double> angle(0.0, 6.3);
  std::uniform_real_distribution<double> exponent(-16.0, 0.0);
  std::uniform_real_distribution<double> magnitude(-3.0, 3.0);
  std::bernoulli_distribution negative(0.5);
  for (int trial = 0; trial < 20000; ++trial) {
    const double large = std::pow(10.0, magnitude(rng)) * (negative(rng) ? -1.0 : 1.0);
    const double small = large * std::pow(10.0, exponent(rng)) * (negative(rng) ? -1.0 : 1.0);
    const Symmetric p = with_eigenvalues(large, trial % 7 == 0 ? 0.0 : small, angle(rng));
    Eigen::Matrix2d m;
    m << p.p11, p.p12, p.p12, p.p22;
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix2d> eigen(m, Eigen::EigenvaluesOnly);
    const double want = eigen.eigenvalues().cwiseAbs().minCoeff();
    const double got = smallest_eigenvalue_2x2(p.p11, p.p12, p.p22);
    ASSERT_GE(got, 0.0);
    ASSERT_NEAR(got, want, 1e-14 * std::abs(large)) << "trial " << trial;
    // Unturned, the entries are the eigenvalues: the small one comes out to its own rounding,
    // where the difference of the half trace and the half gap would cancel to nothing.
    const double diagonal = smallest_eigenvalue_2x2(large, 0.0, small);
    ASSERT_NEAR(diagonal, std::abs(small), 4.0 * kUnit * std::abs(small)) << "trial " << trial;
  }
  EXPECT_EQ(smallest_eigenvalue_2x2(0.0, 0.0, 0.0), 0.0);
}

// The solution satisfies both equations to a few roundings of |P| |th| per unit of P's
// condition number (Cramer's rule is forward stable, not backward), and an exactly
// representable system is solved exactly.
TEST(SymmetricTwoByTwo, SolveSatisfiesTheEquations) {
  std::mt19937 rng(20270104);
  std::uniform_real_distribution<double> angle(0.0, 6.3);
  std::uniform_real_distribution<double> value(-10.0, 10.0);
  for (int trial = 0; trial < 20000; ++trial) {
    const double l1 = value(rng) + (trial % 2 == 0 ? 11.0 : -11.0);
    const double l2 = l1 * std::pow(10.0, -4.0 * (trial % 5) / 4.0);
    const Symmetric p = with_eigenvalues(l1, l2, angle(rng));
    const double b1 = value(rng);
    const double b2 = value(rng);
    const auto [th1, th2] = solve_symmetric_2x2(p.p11, p.p12, p.p22, b1, b2);
    const double condition = std::abs(l1) / std::abs(l2);
    const double tol =
        8.0 * kUnit * condition * (std::abs(l1) + std::abs(l2)) * (std::abs(th1) + std::abs(th2));
    ASSERT_NEAR(p.p11 * th1 + p.p12 * th2, b1, tol) << "trial " << trial;
    ASSERT_NEAR(p.p12 * th1 + p.p22 * th2, b2, tol) << "trial " << trial;
  }
  const auto [x, y] = solve_symmetric_2x2(2.0, 1.0, -3.0, 5.0, -11.0);  // det -7
  EXPECT_EQ(x, 4.0 / 7.0);
  EXPECT_EQ(y, 27.0 / 7.0);
}

}  // namespace
}  // namespace trelkit
