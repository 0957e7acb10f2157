// Small dense linear algebra in double for <trelkit/kinematics.hpp>: a symmetric
// eigen-decomposition, an LU solve with partial pivoting, and the two rank tests of a branch's
// taut rows. Standard library only; nothing here is part of the API.
#ifndef TRELKIT_KINEMATICS_LINEAR_ALGEBRA_HPP
#define TRELKIT_KINEMATICS_LINEAR_ALGEBRA_HPP

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

namespace trelkit::kinematics_detail {

// Eigen-decomposition of a symmetric n x n matrix (n <= 6, row-major in a), by cyclic Jacobi
// rotations: values in `values`, vectors as the columns of `vectors`.
inline void symmetric_eigen(std::array<double, 36>& a, std::size_t n, std::array<double, 6>& values,
                            std::array<double, 36>& vectors) {
  vectors.fill(0.0);
  for (std::size_t i = 0; i < n; ++i) {
    vectors[i * 6 + i] = 1.0;
  }
  for (int sweep = 0; sweep < 60; ++sweep) {
    double off = 0.0;
    double scale = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      scale += a[i * 6 + i] * a[i * 6 + i];
      for (std::size_t j = i + 1; j < n; ++j) {
        off += a[i * 6 + j] * a[i * 6 + j];
      }
    }
    if (off <= 1e-34 * scale || off == 0.0) {
      break;
    }
    for (std::size_t p = 0; p < n; ++p) {
      for (std::size_t q = p + 1; q < n; ++q) {
        const double apq = a[p * 6 + q];
        if (apq == 0.0) {
          continue;
        }
        const double theta = (a[q * 6 + q] - a[p * 6 + p]) / (2.0 * apq);
        const double t = std::copysign(1.0, theta) / (std::abs(theta) + std::hypot(theta, 1.0));
        const double c = 1.0 / std::hypot(t, 1.0);
        const double s = t * c;
        for (std::size_t k = 0; k < n; ++k) {
          const double akp = a[k * 6 + p];
          const double akq = a[k * 6 + q];
          a[k * 6 + p] = c * akp - s * akq;
          a[k * 6 + q] = s * akp + c * akq;
        }
        for (std::size_t k = 0; k < n; ++k) {
          const double apk = a[p * 6 + k];
          const double aqk = a[q * 6 + k];
          a[p * 6 + k] = c * apk - s * aqk;
          a[q * 6 + k] = s * apk + c * aqk;
        }
        for (std::size_t k = 0; k < n; ++k) {
          const double vkp = vectors[k * 6 + p];
          const double vkq = vectors[k * 6 + q];
          vectors[k * 6 + p] = c * vkp - s * vkq;
          vectors[k * 6 + q] = s * vkp + c * vkq;
        }
      }
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    values[i] = a[i * 6 + i];
  }
}

// LU with partial pivoting of an m x m matrix (m <= 8), solved for several right-hand sides.
struct SmallLu {
  std::array<double, 64> lu{};
  std::array<std::size_t, 8> pivot{};
  std::size_t m = 0;

  SmallLu(const std::array<double, 64>& a, std::size_t size) : lu(a), m(size) {
    for (std::size_t c = 0; c < m; ++c) {
      std::size_t best = c;
      for (std::size_t r = c + 1; r < m; ++r) {
        if (std::abs(lu[r * 8 + c]) > std::abs(lu[best * 8 + c])) {
          best = r;
        }
      }
      pivot[c] = best;
      if (best != c) {
        for (std::size_t j = 0; j < m; ++j) {
          std::swap(lu[c * 8 + j], lu[best * 8 + j]);
        }
      }
      for (std::size_t r = c + 1; r < m; ++r) {
        const double f = lu[r * 8 + c] / lu[c * 8 + c];
        lu[r * 8 + c] = f;
        for (std::size_t j = c + 1; j < m; ++j) {
          lu[r * 8 + j] -= f * lu[c * 8 + j];
        }
      }
    }
  }

  void solve(std::array<double, 8>& b) const {
    // The stored multipliers are in the final row order: interchange first, then eliminate.
    for (std::size_t c = 0; c < m; ++c) {
      std::swap(b[c], b[pivot[c]]);
    }
    for (std::size_t c = 0; c < m; ++c) {
      for (std::size_t r = c + 1; r < m; ++r) {
        b[r] -= lu[r * 8 + c] * b[c];
      }
    }
    for (std::size_t c = m; c-- > 0;) {
      for (std::size_t j = c + 1; j < m; ++j) {
        b[c] -= lu[c * 8 + j] * b[j];
      }
      b[c] /= lu[c * 8 + c];
    }
  }
};

// The smallest singular value of the taut rows relative to the largest (rows of a, k - 1 x 4).
inline double row_independence(const std::array<std::array<double, 4>, 4>& rows,
                               std::size_t count) {
  std::array<double, 36> gram{};
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t j = 0; j < count; ++j) {
      double s = 0.0;
      for (std::size_t c = 0; c < 4; ++c) {
        s += rows[i][c] * rows[j][c];
      }
      gram[i * 6 + j] = s;
    }
  }
  std::array<double, 6> values{};
  std::array<double, 36> vectors{};
  symmetric_eigen(gram, count, values, vectors);
  const auto [lo, hi] = std::minmax_element(values.begin(), values.begin() + count);
  return *hi > 0.0 ? std::sqrt(std::max(*lo, 0.0) / *hi) : 0.0;
}

// The smallest |eigenvalue| / 2 of the depth's Hessian diag(2, 2, -2, -2) on the motions that
// keep the taut rows satisfied (their null space): 0 means a continuum, 1 the best case.
inline double reduced_curvature(const std::array<std::array<double, 4>, 4>& rows,
                                std::size_t count) {
  std::array<std::array<double, 4>, 4> basis{};  // orthonormal rows of the row space, then N
  std::size_t filled = 0;
  const auto orthogonalise = [&](std::array<double, 4> v) {
    for (int pass = 0; pass < 2; ++pass) {
      for (std::size_t b = 0; b < filled; ++b) {
        double dot = 0.0;
        for (std::size_t c = 0; c < 4; ++c) {
          dot += v[c] * basis[b][c];
        }
        for (std::size_t c = 0; c < 4; ++c) {
          v[c] -= dot * basis[b][c];
        }
      }
    }
    return v;
  };
  const auto norm = [](const std::array<double, 4>& v) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
  };
  const auto append = [&](std::array<double, 4> v) {
    const double length = norm(v);
    for (double& x : v) {
      x /= length;
    }
    basis[filled++] = v;
  };
  for (std::size_t r = 0; r < count; ++r) {
    append(orthogonalise(rows[r]));
  }
  const std::size_t free = 4 - count;
  for (std::size_t f = 0; f < free; ++f) {
    std::array<double, 4> best{};
    double best_length = -1.0;
    for (std::size_t e = 0; e < 4; ++e) {
      std::array<double, 4> unit{};
      unit[e] = 1.0;
      const auto v = orthogonalise(unit);
      if (norm(v) > best_length) {
        best_length = norm(v);
        best = v;
      }
    }
    append(best);
  }
  std::array<double, 36> reduced{};
  constexpr std::array<double, 4> hessian{2.0, 2.0, -2.0, -2.0};
  for (std::size_t i = 0; i < free; ++i) {
    for (std::size_t j = 0; j < free; ++j) {
      double s = 0.0;
      for (std::size_t c = 0; c < 4; ++c) {
        s += basis[count + i][c] * hessian[c] * basis[count + j][c];
      }
      reduced[i * 6 + j] = s;
    }
  }
  std::array<double, 6> values{};
  std::array<double, 36> vectors{};
  symmetric_eigen(reduced, free, values, vectors);
  double smallest = 1.0;
  for (std::size_t i = 0; i < free; ++i) {
    smallest = std::min(smallest, std::abs(values[i]) / 2.0);
  }
  return smallest;
}

}  // namespace trelkit::kinematics_detail

#endif  // TRELKIT_KINEMATICS_LINEAR_ALGEBRA_HPP
