#pragma once

#include <Eigen/Core>
#include <array>
#include <cstddef>

namespace trelkit::linalg {

// The few dense float operations the per-candidate solve needs, behind an interface of our own
// so that they can be specialised without touching the solve. Everything is fixed-size or of
// fixed maximum size: nothing here allocates on the heap.

/// A matrix of at most 4 rows and 5 columns (the taut equations, plain or augmented).
using SmallMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor, 4, 5>;
/// Row-major, so that a row of the stationarity system is two 4-float vectors in the LU.
using Matrix8 = Eigen::Matrix<float, 8, 8, Eigen::RowMajor>;
using Vector8 = Eigen::Matrix<float, 8, 1>;

/// The number of singular values of `m` strictly greater than `tolerance`. A matrix with a
/// non-finite entry has no defined singular values and counts none.
[[nodiscard]] std::size_t count_singular_values_above(const SmallMatrix& m, float tolerance);

/// Solves k y = g by LU decomposition with partial pivoting. Returns false, leaving `y`
/// unspecified, as soon as a pivot is exactly zero. Every float operation is the one of
/// Eigen 3.4's PartialPivLU and its solve, in the same order, so the results are those bit for
/// bit; only the bookkeeping is cheaper.
[[nodiscard]] bool lu_solve(const Matrix8& k, const Vector8& g, Vector8& y);

/// lu_solve(k1, g1, y1) and lu_solve(k2, g2, y2), their steps interleaved so that each hides
/// the other's latency: the same results, bit for bit, in about two thirds of the time.
[[nodiscard]] std::array<bool, 2> lu_solve_pair(const Matrix8& k1, const Vector8& g1, Vector8& y1,
                                                const Matrix8& k2, const Vector8& g2, Vector8& y2);

/// The least-squares solution y = V * pinv(S) * U^T * g from the singular value decomposition of
/// `k`, where every singular value at or below `cutoff` counts as zero. Returns false when the
/// decomposition fails (a non-finite entry in `k`).
[[nodiscard]] bool svd_least_squares(const Matrix8& k, const Vector8& g, float cutoff, Vector8& y);

}  // namespace trelkit::linalg
