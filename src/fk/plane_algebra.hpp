#pragma once

#include <array>
#include <cmath>

#include "fk/vec4.hpp"

namespace trelkit {

// The closed forms of a symmetric 2 x 2 matrix P = (p11 p12; p12 p22), shared by the walk's
// planes and the reference's flats of two directions.

// The smallest |eigenvalue| of P, as |det| over the largest one, without cancellation; 0 for
// the zero matrix.
inline double smallest_eigenvalue_2x2(double p11, double p12, double p22) {
  const double det = p11 * p22 - p12 * p12;
  const double largest =
      std::abs(0.5 * (p11 + p22)) + std::sqrt(0.25 * (p11 - p22) * (p11 - p22) + p12 * p12);
  return largest > 0.0 ? std::abs(det) / largest : 0.0;
}

// The solution of P th = (b1, b2) by Cramer's rule (P regular).
inline std::array<double, 2> solve_symmetric_2x2(double p11, double p12, double p22, double b1,
                                                 double b2) {
  const double det = p11 * p22 - p12 * p12;
  return {(p22 * b1 - p12 * b2) / det, (p11 * b2 - p12 * b1) / det};
}

}  // namespace trelkit

namespace trelkit::fast {

/// A point of a plane of taut equations, in the plane's own coordinates.
using PlanePoint = std::array<double, 2>;

// The other small closed forms of the walk's planes: the curvature a further row leaves, and
// an orthonormal complement.

// w' P w for the unit vector w of a plane orthogonal to (v1, v2), P = (p11 p12; p12 p22): the
// curvature along the line that a further row with plane components v leaves.
inline double curvature_across(double p11, double p12, double p22, double v1, double v2) {
  return (p11 * v2 * v2 - 2.0 * p12 * v1 * v2 + p22 * v1 * v1) / (v1 * v1 + v2 * v2);
}

// f1, f2: an orthonormal basis of the complement of span(e, e2) (orthonormal). Read as a
// quaternion, e1 times i, j and k gives an orthonormal basis of e1's complement; e2 has coordinates
// u in it, and two unit vectors of R^3 orthogonal to u and to each other give f1 and f2.
void complete_basis(const Vec4& e, const Vec4& e2, Vec4& f1, Vec4& f2);

}  // namespace trelkit::fast
