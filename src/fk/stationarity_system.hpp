#pragma once

#include <array>
#include <cstddef>

#include "fk/formation_tables.hpp"

namespace trelkit {

// The stationarity system K y = g of a set of k taut cables t_0 < t_1 < ... < t_(k-1), written
// once for every solve that builds it: the reference's float systems (one at a time and in
// batches) and the walk's double blocks. It holds where D_(t_0), the reference cable's stretch,
// is stationary while every other taut cable is exactly as stretched:
//
//     K = [ 2S  A' ]    g = [ 2S p ]    S = diag(1, 1, -1, -1),
//         [ A   0  ]        [ c    ]
//
// x = (Po.x, Po.y, Vo.x, Vo.y) in slots 0..3, p = (robot_x, robot_y, sheet_x, sheet_y) of t_0,
// and row t of A, entry t of c the pair equation (t_0, t_t) for t = 1..k-1, whose multiplier
// mu_t takes slot `first + t - 1`. The first four rows read grad D_(t_0)(x) + sum mu_t a_t = 0,
// the others a_t . x = c_t.
//
// Slots: the reference's system is 8 x 8 whatever k, first = 9 - k (`kReferenceSystemSize`,
// `reference_first_multiplier_slot`), its rows and columns 4 .. 8 - k zero; the walk and the
// double-precision models keep the nonzero block of size 3 + k, first = 4
// (`kBlockFirstMultiplierSlot`). Every entry that is not handed out below is zero.

/// The diagonal of 2S, the Hessian of D_(t_0).
template <class T>
inline constexpr std::array<T, 4> kStationarityHessian = {T{2}, T{2}, T{-2}, T{-2}};

/// grad D_(t_0)(x) = 2S (x - p), from the offset x - p of x from the reference cable's robot
/// and sheet vertex.
template <class T>
constexpr std::array<T, 4> stationarity_gradient(const std::array<T, 4>& offset) {
  std::array<T, 4> g{};
  for (std::size_t i = 0; i < 4; ++i) {
    g[i] = kStationarityHessian<T>[i] * offset[i];
  }
  return g;
}

/// The reference's fixed size, and where it puts the multiplier of t_1 for k taut cables.
inline constexpr std::size_t kReferenceSystemSize = 8;
constexpr std::size_t reference_first_multiplier_slot(std::size_t k) {
  return kReferenceSystemSize + 1 - k;
}

/// Where the nonzero block of size 3 + k puts the multiplier of t_1.
inline constexpr std::size_t kBlockFirstMultiplierSlot = 4;

/// The slot of mu_t, the multiplier of taut row t (t = 1..k-1), in a system whose multiplier
/// of t_1 sits at `first`.
constexpr std::size_t stationarity_multiplier_slot(std::size_t first, std::size_t t) {
  return first + t - 1;
}

/// A taut row's pair equation a . x = c, as the system takes it.
template <class T>
struct StationarityRow {
  std::array<T, 4> a{};
  T c{};
};

/// A float pair equation as a row of the system: the reference's as it is, a double model's
/// widened exactly.
template <class T = float>
inline StationarityRow<T> stationarity_row(const PairEquation& e) {
  return {{T{e.a0}, T{e.a1}, T{e.a2}, T{e.a3}}, T{e.c}};
}

namespace detail {

template <class T, class Put>
[[gnu::always_inline]] inline void put_hessian(const Put& put) {
  for (std::size_t i = 0; i < 4; ++i) {
    put(i, i, kStationarityHessian<T>[i]);
  }
}

// Row and column `slot` of K: a taut row.
template <class T, class Put>
[[gnu::always_inline]] inline void put_taut_row(std::size_t slot, const std::array<T, 4>& a,
                                                const Put& put) {
  for (std::size_t c = 0; c < 4; ++c) {
    put(slot, c, a[c]);
    put(c, slot, a[c]);
  }
}

}  // namespace detail

/// Hands every entry of K that is not zero by its place to put(row, column, value): the
/// diagonal of 2S, then row t of A (`row_of(t)`, its a0..a3 as std::array<T, 4>) in row and
/// column first + t - 1, for t = 1..k-1.
template <class T, class RowOf, class Put>
[[gnu::always_inline]] inline void for_each_stationarity_entry(std::size_t k, std::size_t first,
                                                               const RowOf& row_of,
                                                               const Put& put) {
  detail::put_hessian<T>(put);
  for (std::size_t t = 1; t < k; ++t) {
    detail::put_taut_row<T>(stationarity_multiplier_slot(first, t), row_of(t), put);
  }
}

/// The same for K and g in one pass over the taut rows: put_k(row, column, value) as above and
/// put_g(index, value) for 2S p (p the reference cable's robot and sheet vertex) and for c_t at
/// first + t - 1, row t's equation being `equation_of(t)` (a StationarityRow<T>).
template <class T, class EquationOf, class PutK, class PutG>
[[gnu::always_inline]] inline void for_each_stationarity_entry_and_rhs(
    const std::array<T, 4>& p, std::size_t k, std::size_t first, const EquationOf& equation_of,
    const PutK& put_k, const PutG& put_g) {
  detail::put_hessian<T>(put_k);
  for (std::size_t i = 0; i < 4; ++i) {
    put_g(i, kStationarityHessian<T>[i] * p[i]);
  }
  for (std::size_t t = 1; t < k; ++t) {
    const StationarityRow<T> row = equation_of(t);
    const std::size_t slot = stationarity_multiplier_slot(first, t);
    detail::put_taut_row<T>(slot, row.a, put_k);
    put_g(slot, row.c);
  }
}

}  // namespace trelkit
