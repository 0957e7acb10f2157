#include "fk/plane_algebra.hpp"

namespace trelkit::fast {

// f1, f2: an orthonormal basis of the complement of span(e, e2) (orthonormal). Read as a
// quaternion, e1 times i, j and k gives an orthonormal basis of e1's complement; e2 has coordinates
// u in it, and two unit vectors of R^3 orthogonal to u and to each other give f1 and f2.
void complete_basis(const Vec4& e, const Vec4& e2, Vec4& f1, Vec4& f2) {
  const Vec4 ie = {-e[1], e[0], -e[3], e[2]};
  const Vec4 je = {-e[2], e[3], e[0], -e[1]};
  const Vec4 ke = {-e[3], -e[2], e[1], e[0]};
  const double u0 = dot(e2, ie);
  const double u1 = dot(e2, je);
  const double u2 = dot(e2, ke);
  // u crossed with the axis of its smallest component keeps at least sqrt(2/3) of its length.
  const double a0 = std::abs(u0);
  const double a1 = std::abs(u1);
  const double a2 = std::abs(u2);
  double v0 = 0.0;
  double v1 = 0.0;
  double v2 = 0.0;
  if (a0 <= a1 && a0 <= a2) {
    v1 = u2;
    v2 = -u1;
  } else if (a1 <= a2) {
    v0 = -u2;
    v2 = u0;
  } else {
    v0 = u1;
    v1 = -u0;
  }
  const double scale = 1.0 / std::sqrt(v0 * v0 + v1 * v1 + v2 * v2);
  v0 *= scale;
  v1 *= scale;
  v2 *= scale;
  const double w0 = u1 * v2 - u2 * v1;
  const double w1 = u2 * v0 - u0 * v2;
  const double w2 = u0 * v1 - u1 * v0;
  f1 = add(add(scaled(ie, v0), v1, je), v2, ke);
  f2 = add(add(scaled(ie, w0), w1, je), w2, ke);
}

}  // namespace trelkit::fast
