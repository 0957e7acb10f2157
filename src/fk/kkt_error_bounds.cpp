// Bounds on ||K^-1|| of the stationarity system, where the cheap bound is too coarse.

#include <Eigen/Eigenvalues>
#include <Eigen/LU>
#include <limits>

#include "fk/fast_walk.hpp"
#include "fk/stationarity_system.hpp"

namespace trelkit::fast {

// The nonzero block (size M = 3 + k) of the stationarity system of `set`, k + 1 cables
// (stationarity_system.hpp), its multipliers from kBlockFirstMultiplierSlot on.
template <int M>
Eigen::Matrix<double, M, M> Enumeration::kkt_block(const TautSet& set) const {
  Eigen::Matrix<double, M, M> kkt = Eigen::Matrix<double, M, M>::Zero();
  for_each_stationarity_entry<double>(
      static_cast<std::size_t>(M - 3), kBlockFirstMultiplierSlot,
      [&](std::size_t t) { return row(set.cables[t]); },
      [&](std::size_t r, std::size_t c, double v) {
        kkt(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(c)) = v;
      });
  return kkt;
}

// ||K^-1||_F for kkt_block, from an explicit inverse: sharper than kkt_inverse_bound where
// that one is too coarse to tell. Infinite when the block is singular.
template <int M>
double Enumeration::kkt_inverse_norm(const TautSet& set) const {
  const Eigen::FullPivLU<Eigen::Matrix<double, M, M>> lu(kkt_block<M>(set));
  if (!lu.isInvertible()) {
    return std::numeric_limits<double>::infinity();
  }
  return lu.inverse().norm();
}

// The smallest singular value of kkt_block, from the eigenvalues of that symmetric block.
template <int M>
double Enumeration::kkt_smallest_singular_value(const TautSet& set) const {
  const Eigen::SelfAdjointEigenSolver<Eigen::Matrix<double, M, M>> eigen(kkt_block<M>(set),
                                                                         Eigen::EigenvaluesOnly);
  return eigen.info() == Eigen::Success ? eigen.eigenvalues().cwiseAbs().minCoeff() : 0.0;
}

// kkt_inverse_norm<7>() of the four-cable set whose line in `triple`'s plane is `line`, from
// the line's factors, without an explicit inverse. With A' = Q R (Q = [e1 e2 e3]), z the unit null
// vector of A, H = 2S, G = z' H z, y = R^-1 Q' H z and W = Q' H Q, the columns of K^-1 for the
// stationarity rows have x part z z' / G and mu part R^-1 Q' (I - H z z' / G); those for the
// taut rows x part (I - z z' H / G) Q R^-T and mu part -(R^-1 W R^-T - y y' / G). Q' z = 0
// removes the cross terms:
// ||K^-1||_F^2 = 1/G^2 + 2 ||R^-1||_F^2 + 2 |y|^2 / G^2 + ||R^-1 W R^-T - y y'/G||_F^2.
double Enumeration::line_kkt_inverse_norm(const TriplePrefix& triple, const LineLevel& line) const {
  const PairLevel& pair = triple.pair->level;
  const PlaneLevel& plane = triple.plane;
  const Vec4 e3 = scaled(add(scaled(plane.f1, line.v1), line.v2, plane.f2), line.inv33);
  const Vec4 z = add(scaled(plane.f1, line.w1), line.w2, plane.f2);
  const std::array<Vec4, 3> q = {pair.e1, plane.e2, e3};
  const double g = 2.0 * sdot(z, z);
  if (!(g != 0.0)) {
    return std::numeric_limits<double>::infinity();
  }
  // R^-1, upper triangular.
  const double inv[3][3] = {{pair.inv11, plane.inv12, line.inv13},
                            {0.0, plane.inv22, line.inv23},
                            {0.0, 0.0, line.inv33}};
  std::array<double, 3> hz{};
  std::array<std::array<double, 3>, 3> w{};
  for (std::size_t i = 0; i < 3; ++i) {
    hz[i] = 2.0 * sdot(q[i], z);
    for (std::size_t j = 0; j < 3; ++j) {
      w[i][j] = 2.0 * sdot(q[i], q[j]);
    }
  }
  std::array<double, 3> y{};
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = i; j < 3; ++j) {
      y[i] += inv[i][j] * hz[j];
    }
  }
  // B = R^-1 W, then B R^-T - y y' / G.
  std::array<std::array<double, 3>, 3> b{};
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) {
      for (std::size_t l = i; l < 3; ++l) {
        b[i][j] += inv[i][l] * w[l][j];
      }
    }
  }
  double mu_block = 0.0;
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) {
      double m = -y[i] * y[j] / g;
      for (std::size_t l = j; l < 3; ++l) {
        m += b[i][l] * inv[j][l];
      }
      mu_block += m * m;
    }
  }
  const double y_sq = y[0] * y[0] + y[1] * y[1] + y[2] * y[2];
  return std::sqrt(1.0 / (g * g) + 2.0 * line.bound3 + 2.0 * y_sq / (g * g) + mu_block);
}

// The sizes the walk asks for: three cables (6 x 6) and four (7 x 7).
template double Enumeration::kkt_inverse_norm<6>(const TautSet& set) const;
template double Enumeration::kkt_smallest_singular_value<7>(const TautSet& set) const;

}  // namespace trelkit::fast
