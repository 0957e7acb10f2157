/*
 * Computes the object position, the sheet point and the multipliers for a taut set the caller
 * chooses; it does not test slack cables or stability. The first taut cable is the reference, and
 * the others enter as differences from it, so one linear solve gives the planar unknowns and the
 * other multipliers. The height and the first multiplier are recovered from that solution.
 */
#pragma once
// The equilibrium of one taut set with every input, table and operation in double: the pair
// equations and the 8 x 8 stationarity system laid out as the engine lays them out, solved on
// its nonzero block. The reference the derivatives are checked against, by central
// differences.

#include <Eigen/Dense>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

namespace trelkit::kinematics_testing {

struct ModelBranch {
  std::array<double, 3> po{};
  std::array<double, 2> vo{};
  // One entry per taut cable, in the order of the `taut` argument.
  std::vector<double> lambda;
};

using Points = std::vector<std::array<double, 2>>;

inline ModelBranch solve_model(const Points& sheet, const Points& robots, double hold_height,
                               const std::vector<std::size_t>& taut) {
  const std::size_t k = taut.size();
  const std::size_t t0 = taut[0];
  const auto sq = [](const std::array<double, 2>& p) { return p[0] * p[0] + p[1] * p[1]; };
  Eigen::Matrix<double, 8, 8> big = Eigen::Matrix<double, 8, 8>::Zero();
  Eigen::Matrix<double, 8, 1> g = Eigen::Matrix<double, 8, 1>::Zero();
  big(0, 0) = 2.0;
  big(1, 1) = 2.0;
  big(2, 2) = -2.0;
  big(3, 3) = -2.0;
  g << 2.0 * robots[t0][0], 2.0 * robots[t0][1], -2.0 * sheet[t0][0], -2.0 * sheet[t0][1], 0, 0, 0,
      0;
  std::vector<int> active = {0, 1, 2, 3};
  for (std::size_t t = 1; t < k; ++t) {
    const std::size_t j = taut[t];
    const std::array<double, 4> a = {robots[t0][0] - robots[j][0], robots[t0][1] - robots[j][1],
                                     sheet[j][0] - sheet[t0][0], sheet[j][1] - sheet[t0][1]};
    // Equating |po - r|^2 - |vo - s|^2 for cable j and the first cable cancels the quadratic terms
    // and leaves a . x = c.
    const double c = 0.5 * (((sq(robots[t0]) - sq(sheet[t0])) + sq(sheet[j])) - sq(robots[j]));
    // Right-aligned: three cables fill slots 6 and 7, five fill 4 to 7; a sixth would overwrite
    // row 3.
    const int slot = static_cast<int>(8 - k + t);
    for (int col = 0; col < 4; ++col) {
      big(slot, col) = a[static_cast<std::size_t>(col)];
      big(col, slot) = a[static_cast<std::size_t>(col)];
    }
    g(slot) = c;
    active.push_back(slot);
  }
  const auto m = static_cast<Eigen::Index>(active.size());
  Eigen::MatrixXd block(m, m);
  Eigen::VectorXd rhs(m);
  for (Eigen::Index r = 0; r < m; ++r) {
    rhs(r) = g(active[static_cast<std::size_t>(r)]);
    for (Eigen::Index c = 0; c < m; ++c) {
      block(r, c) = big(active[static_cast<std::size_t>(r)], active[static_cast<std::size_t>(c)]);
    }
  }
  const Eigen::VectorXd y = block.fullPivLu().solve(rhs);
  ModelBranch b;
  double mu_sum = 0.0;
  b.lambda.assign(k, 0.0);
  for (std::size_t t = 1; t < k; ++t) {
    const double mu = y(static_cast<Eigen::Index>(3 + t));
    b.lambda[t] = mu * 0.5;
    mu_sum += mu;
  }
  // The multipliers sum to 1: mu of 0.6 and 0.8 give 0.3 and 0.4, leaving 0.3 here.
  b.lambda[0] = (2.0 - mu_sum) * 0.5;
  const double x0 = y(0);
  const double x1 = y(1);
  const double x2 = y(2);
  const double x3 = y(3);
  // Expanded |s - vo|^2 - |r - po|^2 at the first cable: squared length minus squared horizontal
  // distance.
  const double depth_sq =
      -((sq(robots[t0]) - sq(sheet[t0])) + (x0 * x0 + x1 * x1 - x2 * x2 - x3 * x3) -
        2.0 * robots[t0][0] * x0 - 2.0 * robots[t0][1] * x1 + 2.0 * sheet[t0][0] * x2 +
        2.0 * sheet[t0][1] * x3);
  b.po = {x0, x1, hold_height - std::sqrt(depth_sq)};
  b.vo = {x2, x3};
  return b;
}

}  // namespace trelkit::kinematics_testing
