#include "fk/linear_algebra.hpp"

#include <Eigen/LU>
#include <Eigen/SVD>

namespace trelkit::linalg {

// The decompositions run in double precision on the float input: Eigen's float Jacobi sweeps
// stop at a threshold relative to the largest entry, which leaves least-squares solutions off
// by up to ~1e-3 of the formation's extent; in double they come out correct to float accuracy.
using SmallMatrixD = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor, 4, 5>;
using Matrix8D = Eigen::Matrix<double, 8, 8>;
using Vector8D = Eigen::Matrix<double, 8, 1>;

std::size_t count_singular_values_above(const SmallMatrix& m, float tolerance) {
  const Eigen::JacobiSVD<SmallMatrixD> svd(m.cast<double>());
  if (svd.info() != Eigen::Success) {
    return 0;
  }
  return static_cast<std::size_t>(
      (svd.singularValues().array() > static_cast<double>(tolerance)).count());
}

bool lu_solve(const Matrix8& k, const Vector8& g, Vector8& y) {
  const Eigen::PartialPivLU<Matrix8> lu(k);
  // Eigen carries on past a zero pivot without reporting it: the U diagonal tells.
  if ((lu.matrixLU().diagonal().array() == 0.0F).any()) {
    return false;
  }
  y = lu.solve(g);
  return true;
}

bool svd_least_squares(const Matrix8& k, const Vector8& g, float cutoff, Vector8& y) {
  const Eigen::JacobiSVD<Matrix8D> svd(k.cast<double>(), Eigen::ComputeFullU | Eigen::ComputeFullV);
  if (svd.info() != Eigen::Success) {
    return false;
  }
  // Eigen's own solve uses a cut-off relative to the largest singular value; ours is absolute.
  Vector8D projected = svd.matrixU().transpose() * g.cast<double>();
  const Vector8D& sigma = svd.singularValues();
  for (Eigen::Index i = 0; i < 8; ++i) {
    projected[i] = sigma[i] > static_cast<double>(cutoff) ? projected[i] / sigma[i] : 0.0;
  }
  y = (svd.matrixV() * projected).cast<float>();
  return true;
}

}  // namespace trelkit::linalg
