#include "fk/linear_algebra.hpp"

#include <Eigen/LU>
#include <Eigen/SVD>

namespace trelkit::linalg {

std::size_t count_singular_values_above(const SmallMatrix& m, float tolerance) {
  const Eigen::JacobiSVD<SmallMatrix> svd(m);
  if (svd.info() != Eigen::Success) {
    return 0;
  }
  return static_cast<std::size_t>((svd.singularValues().array() > tolerance).count());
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
  const Eigen::JacobiSVD<Matrix8> svd(k, Eigen::ComputeFullU | Eigen::ComputeFullV);
  if (svd.info() != Eigen::Success) {
    return false;
  }
  // Eigen's own solve uses a cut-off relative to the largest singular value; ours is absolute.
  Vector8 projected = svd.matrixU().transpose() * g;
  const Vector8& sigma = svd.singularValues();
  for (Eigen::Index i = 0; i < 8; ++i) {
    projected[i] = sigma[i] > cutoff ? projected[i] / sigma[i] : 0.0F;
  }
  y = svd.matrixV() * projected;
  return true;
}

}  // namespace trelkit::linalg
