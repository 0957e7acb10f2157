#pragma once

#include <algorithm>
#include <array>
#include <cmath>

namespace trelkit {

/// A point or direction of the solve's space x = (Po.x, Po.y, Vo.x, Vo.y), in double
/// precision.
using Vec4 = std::array<double, 4>;

[[nodiscard]] inline double dot(const Vec4& a, const Vec4& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
}

/// a' S b with S = diag(1, 1, -1, -1), the metric of the reach defect.
[[nodiscard]] inline double sdot(const Vec4& a, const Vec4& b) {
  return a[0] * b[0] + a[1] * b[1] - a[2] * b[2] - a[3] * b[3];
}

/// x + t d.
[[nodiscard]] inline Vec4 add(const Vec4& x, double t, const Vec4& d) {
  return {x[0] + t * d[0], x[1] + t * d[1], x[2] + t * d[2], x[3] + t * d[3]};
}

[[nodiscard]] inline Vec4 sub(const Vec4& a, const Vec4& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2], a[3] - b[3]};
}

[[nodiscard]] inline Vec4 scaled(const Vec4& a, double t) {
  return {a[0] * t, a[1] * t, a[2] * t, a[3] * t};
}

[[nodiscard]] inline double inf_norm(const Vec4& a) {
  return std::max(std::max(std::abs(a[0]), std::abs(a[1])),
                  std::max(std::abs(a[2]), std::abs(a[3])));
}

[[nodiscard]] inline double one_norm(const Vec4& a) {
  return std::abs(a[0]) + std::abs(a[1]) + std::abs(a[2]) + std::abs(a[3]);
}

}  // namespace trelkit
