#include "fk/linear_algebra.hpp"

#include <Eigen/SVD>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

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

namespace {

// The LU of lu_solve: the stationarity system is solved once per candidate set, and Eigen's
// general PartialPivLU spends more on loop and index bookkeeping than on its 140 multiply-subtract
// pairs. This one keeps each row as two 4-float vectors and unrolls the steps at compile time.
// Its arithmetic is Eigen's: the pivot is the first entry of largest magnitude, the multipliers
// are divided (not multiplied by a reciprocal) and each update is a - u * l, rounded after the
// product; the triangular solves sum their products in Eigen's pairwise order.
using Float4 = float __attribute__((vector_size(16)));
using Mask4 = std::int32_t __attribute__((vector_size(16)));

struct LuRow {
  Float4 lo;  // columns 0..3
  Float4 hi;  // columns 4..7
};

using LuRows = std::array<LuRow, 8>;

template <std::size_t K>
float entry(const LuRow& row) {
  if constexpr (K < 4) {
    return row.lo[K];
  } else {
    return row.hi[K - 4];
  }
}

template <std::size_t K>
void set_entry(LuRow& row, float value) {
  if constexpr (K < 4) {
    row.lo[K] = value;
  } else {
    row.hi[K - 4] = value;
  }
}

// Column K of the rows below K: pivot search, row swap, multipliers, update of the columns right
// of K. Returns false at a zero pivot (Eigen carries on there; the solve would fail anyway).
template <std::size_t K>
bool eliminate(LuRows& a, std::array<std::size_t, 8>& pivots) {
  std::size_t p = K;
  float biggest = std::abs(entry<K>(a[K]));
  for (std::size_t i = K + 1; i < 8; ++i) {
    const float v = std::abs(entry<K>(a[i]));
    const bool larger = v > biggest;
    biggest = larger ? v : biggest;
    p = larger ? i : p;
  }
  pivots[K] = p;
  if (biggest == 0.0F) {
    return false;
  }
  std::swap(a[K], a[p]);
  const LuRow top = a[K];
  const float pivot = entry<K>(top);
  // Lanes at or left of column K keep their values: there the row holds L.
  constexpr Mask4 keep_lo = {0 <= K ? -1 : 0, 1 <= K ? -1 : 0, 2 <= K ? -1 : 0, 3 <= K ? -1 : 0};
  constexpr Mask4 keep_hi = {4 <= K ? -1 : 0, 5 <= K ? -1 : 0, 6 <= K ? -1 : 0, 7 <= K ? -1 : 0};
  for (std::size_t i = K + 1; i < 8; ++i) {
    LuRow& row = a[i];
    const float l = entry<K>(row) / pivot;
    const Float4 ls = {l, l, l, l};
    if constexpr (K < 3) {
      const Float4 lo = row.lo - top.lo * ls;
      row.lo = keep_lo ? row.lo : lo;
    }
    const Float4 hi = row.hi - top.hi * ls;
    if constexpr (K <= 3) {
      row.hi = hi;
    } else {
      row.hi = keep_hi ? row.hi : hi;
    }
    set_entry<K>(row, l);
  }
  return true;
}

// Sum over j in [Start, Start + Length) of row[j] * y[j], halves first as Eigen's unrolled
// reduction adds them.
template <std::size_t Start, std::size_t Length>
float pairwise_dot(const float* row, const float* y) {
  if constexpr (Length == 1) {
    return row[Start] * y[Start];
  } else {
    constexpr std::size_t kHalf = Length / 2;
    return pairwise_dot<Start, kHalf>(row, y) + pairwise_dot<Start + kHalf, Length - kHalf>(row, y);
  }
}

// The triangular solves of N systems, row by row in turn, so that one system's chain of
// dependent operations overlaps the others'.
template <std::size_t N, std::size_t... I>
void forward_substitution(const std::array<LuRows, N>& a, std::array<std::array<float, 8>, N>& y,
                          std::index_sequence<I...> /*rows*/) {
  // Unit lower triangle: row I subtracts its products with the entries before it.
  (
      [&] {
        if constexpr (I > 0) {
          for (std::size_t s = 0; s < N; ++s) {
            float row[8];
            std::memcpy(row, &a[s][I], sizeof row);
            y[s][I] -= pairwise_dot<0, I>(row, y[s].data());
          }
        }
      }(),
      ...);
}

template <std::size_t N, std::size_t... I>
void back_substitution(const std::array<LuRows, N>& a, std::array<std::array<float, 8>, N>& y,
                       std::index_sequence<I...> /*steps*/) {
  (
      [&] {
        constexpr std::size_t kRow = 7 - I;
        for (std::size_t s = 0; s < N; ++s) {
          float row[8];
          std::memcpy(row, &a[s][kRow], sizeof row);
          if constexpr (kRow < 7) {
            y[s][kRow] -= pairwise_dot<kRow + 1, 7 - kRow>(row, y[s].data());
          }
          y[s][kRow] /= row[kRow];
        }
      }(),
      ...);
}

// lu_solve of N independent systems, their steps interleaved.
template <std::size_t N>
std::array<bool, N> lu_solve_each(const std::array<const Matrix8*, N>& k,
                                  const std::array<const Vector8*, N>& g,
                                  const std::array<Vector8*, N>& y) {
  std::array<LuRows, N> a;
  static_assert(sizeof(LuRows) == sizeof(float) * 64);
  std::array<std::array<std::size_t, 8>, N> pivots{};
  std::array<bool, N> regular{};
  for (std::size_t s = 0; s < N; ++s) {
    std::memcpy(a[s].data(), k[s]->data(), sizeof(LuRows));
    pivots[s][7] = 7;
    regular[s] = true;
  }
  [&]<std::size_t... K>(std::index_sequence<K...>) {
    (
        [&] {
          for (std::size_t s = 0; s < N; ++s) {
            regular[s] = regular[s] && eliminate<K>(a[s], pivots[s]);
          }
        }(),
        ...);
  }
  (std::make_index_sequence<7>{});
  std::array<std::array<float, 8>, N> x{};
  for (std::size_t s = 0; s < N; ++s) {
    regular[s] = regular[s] && entry<7>(a[s][7]) != 0.0F;
    std::memcpy(x[s].data(), g[s]->data(), sizeof(x[s]));
    // The row swaps in the order they were made apply P.
    for (std::size_t i = 0; i < 8; ++i) {
      std::swap(x[s][i], x[s][pivots[s][i]]);
    }
  }
  if constexpr (N == 1) {
    if (!regular[0]) {
      return regular;  // sets of 3 and 4 cables stop here, at their zero rows
    }
  }
  // In a batch, a system that met a zero pivot is solved all the same, its result unused: no
  // branch in the interleaved solves.
  forward_substitution<N>(a, x, std::make_index_sequence<8>{});
  back_substitution<N>(a, x, std::make_index_sequence<8>{});
  for (std::size_t s = 0; s < N; ++s) {
    if (regular[s]) {
      std::memcpy(y[s]->data(), x[s].data(), sizeof(x[s]));
    }
  }
  return regular;
}

}  // namespace

bool lu_solve(const Matrix8& k, const Vector8& g, Vector8& y) {
  return lu_solve_each<1>({&k}, {&g}, {&y})[0];
}

std::array<bool, 2> lu_solve_pair(const Matrix8& k1, const Vector8& g1, Vector8& y1,
                                  const Matrix8& k2, const Vector8& g2, Vector8& y2) {
  return lu_solve_each<2>({&k1, &k2}, {&g1, &g2}, {&y1, &y2});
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
