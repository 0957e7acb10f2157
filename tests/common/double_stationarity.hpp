#pragma once
// The stationarity system of one taut set in double precision, for the models that check the
// engine against a double solve: the engine's own layout (stationarity_system.hpp) in its
// nonzero block, the taut rows given as they model them.

#include <Eigen/Dense>
#include <array>
#include <cstddef>

#include "fk/stationarity_system.hpp"

namespace trelkit::testing {

struct DoubleStationaritySystem {
  Eigen::MatrixXd kkt;
  Eigen::VectorXd g;
};

/// The block of size 3 + k for taut rows a (k - 1 rows of four) and right-hand sides c, the
/// reference cable's robot and sheet vertex being p.
inline DoubleStationaritySystem double_stationarity_system(const Eigen::MatrixXd& a,
                                                           const Eigen::VectorXd& c,
                                                           const std::array<double, 4>& p) {
  const Eigen::Index size = 4 + a.rows();
  DoubleStationaritySystem s{Eigen::MatrixXd::Zero(size, size), Eigen::VectorXd::Zero(size)};
  for_each_stationarity_entry_and_rhs<double>(
      p, static_cast<std::size_t>(a.rows()) + 1, kBlockFirstMultiplierSlot,
      [&](std::size_t t) {
        const auto r = static_cast<Eigen::Index>(t - 1);
        return StationarityRow<double>{{a(r, 0), a(r, 1), a(r, 2), a(r, 3)}, c[r]};
      },
      [&](std::size_t r, std::size_t col, double v) {
        s.kkt(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(col)) = v;
      },
      [&](std::size_t i, double v) { s.g[static_cast<Eigen::Index>(i)] = v; });
  return s;
}

/// Where the block's solution holds mu_t, the multiplier of taut row t (t = 1..k-1).
inline Eigen::Index double_multiplier_slot(std::size_t t) {
  return static_cast<Eigen::Index>(stationarity_multiplier_slot(kBlockFirstMultiplierSlot, t));
}

}  // namespace trelkit::testing
