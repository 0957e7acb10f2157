#pragma once

#include <array>
#include <cstddef>

#include "fk/plane_algebra.hpp"
#include "fk/rounding_model.hpp"
#include "fk/vec4.hpp"

namespace trelkit::fast {

// The finite taut rows of a prefix reduced by Gram-Schmidt as the reference reduces them:
// the orthonormal basis q of the independent rows and its triangular factor r (basis row j
// is sum over l <= j of r[l][j] q_l). `certain` is false once a row's class could differ
// from the reference's. With two rows, det_p is the determinant of the reduced Hessian
// P = Z' S Z on their null space: det(Z' S Z) = det(Y' S Y) for orthonormal bases Y of the
// rows and Z of their complement, here Y = (q0, q1).
struct FiniteFlat {
  std::size_t rank = 0;
  std::array<Vec4, 3> q{};
  std::array<std::array<double, 3>, 3> r{};
  bool certain = true;
  double det_p = 0.0;
};

// det_p from unit vectors: entries of Y' S Y are at most 1, so it errs by a few units of
// double roundoff; this bounds that.
inline constexpr double kPlaneDeterminantError = 64.0 * kDoubleUnit;

// An orthonormal basis f1, f2 of a plane's null space and P on it.
struct PlaneBasis {
  Vec4 f1{};
  Vec4 f2{};
  double p11 = 0.0;
  double p12 = 0.0;
  double p22 = 0.0;
};

inline PlaneBasis plane_basis(const FiniteFlat& flat) {
  PlaneBasis b;
  complete_basis(flat.q[0], flat.q[1], b.f1, b.f2);
  b.p11 = sdot(b.f1, b.f1);
  b.p12 = sdot(b.f1, b.f2);
  b.p22 = sdot(b.f2, b.f2);
  return b;
}

}  // namespace trelkit::fast
