#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "fk/formation_tables.hpp"
#include "fk/quick_cut.hpp"
#include "fk/rounding_model.hpp"
#include "fk/vec4.hpp"

namespace trelkit::fast {

// The walk's per-cable columns and the passes over them, each a straight loop over
// restrict-qualified arrays that the compiler vectorises.

// Per two- and three-cable prefix, for the cables after it: each one's row against the
// orthonormal basis e1, e2 of the taut rows and f1, f2 of their null space, and its residual
// c - a . base2.
struct PrefixColumns {
  double* s1;  // a1' S a_l, a1 the pair's taut row
  double* e1;
  double* e2;
  double* u1;
  double* u2;
  double* residual;
};

// Per cable, what the tests on the current face read for every set under its prefix: made
// once per non-empty face so that the per-leaf loops are straight arithmetic over columns.
struct FaceColumns {
  double* row_tolerance;         ///< taut_row_residual(l, M, tie(M)), M the face's reach
  double* plane_sum;             ///< |beta1| + |beta2| of the row's plane coefficients
  double* tolerance;             ///< face_tolerance(l), tau_l of pruning_bounds.hpp
  unsigned char* admitted;       ///< per later cable: the current four-cable window admits it
  unsigned char* overstretched;  ///< overstretched wherever the current leaf's point may be
  unsigned char* cut_first;      ///< not cut again (the prefix's, a killer cut first): 0 after
  std::uint64_t* cuts;           ///< cuts the face as its first cuts left it: all ones, else 0
};

// out[l] = a_l . e for l in [begin, end). Separate restrict-qualified arrays let the compiler
// vectorise these per-cable loops.
inline void project_rows(const double* __restrict__ a0, const double* __restrict__ a1,
                         const double* __restrict__ a2, const double* __restrict__ a3,
                         const Vec4& e, std::size_t begin, std::size_t end,
                         double* __restrict__ out) {
  const double e0 = e[0];
  const double e1 = e[1];
  const double e2 = e[2];
  const double e3 = e[3];
  for (std::size_t l = begin; l < end; ++l) {
    out[l] = a0[l] * e0 + a1[l] * e1 + a2[l] * e2 + a3[l] * e3;
  }
}

// u1[l] = a_l . f1, u2[l] = a_l . f2 and residual[l] = c_l - a_l . base for l in [begin, end).
// Compiled for the base instruction set and for AVX2 (vectorised.hpp).
void project_plane(const RootColumns& root, const Vec4& f1, const Vec4& f2, const Vec4& base,
                   std::size_t begin, std::size_t end, double* __restrict__ u1,
                   double* __restrict__ u2, double* __restrict__ residual);

// For l in [0, n): low[l] = r + b and high[l] = r - b, r = c_l - a_l . x the residual of cable
// l at x and b = |a_l|_1 x_slop + kResidualRounding |c_l| its band, in one pass the compiler
// vectorises.
inline void slack_bounds(const RootColumns& root, const Vec4& x, double x_slop, std::size_t n,
                         double* __restrict__ low, double* __restrict__ high) {
  const double* __restrict__ a0 = root.a0;
  const double* __restrict__ a1 = root.a1;
  const double* __restrict__ a2 = root.a2;
  const double* __restrict__ a3 = root.a3;
  const double* __restrict__ c = root.c;
  const double* __restrict__ abs_sum = root.abs_sum;
  const double* __restrict__ c_abs = root.c_abs;
  const double x0 = x[0];
  const double x1 = x[1];
  const double x2 = x[2];
  const double x3 = x[3];
  for (std::size_t l = 0; l < n; ++l) {
    const double r = c[l] - (a0[l] * x0 + a1[l] * x1 + a2[l] * x2 + a3[l] * x3);
    const double b = residual_band(abs_sum[l], c_abs[l], x_slop);
    low[l] = r + b;
    high[l] = r - b;
  }
}

// A cable's (row a, right-hand side c) float residual bound over a ball of points around x,
// c - a . x + |a|_1 slop + kBallResidualRounding |c| (ResidualBound): written once for the
// scalar bound and its vectorised pass.
[[gnu::always_inline]] inline double ball_residual_bound(double c, double a0, double a1, double a2,
                                                         double a3, double abs_sum, double c_abs,
                                                         const Vec4& x, double slop) {
  return c - (a0 * x[0] + a1 * x[1] + a2 * x[2] + a3 * x[3]) + abs_sum * slop +
         kBallResidualRounding * c_abs;
}

// flags[l] for l in [0, n): whether cable l's residual bound over a ball of points,
// c_l - a_l . x + |a_l|_1 slop + kBallResidualRounding |c_l| (ResidualBound, x its centre), is
// below `limit`; the same arithmetic as ResidualBound, in one vectorised pass.
void mark_residual_bound_below(const RootColumns& root, const Vec4& x, double slop, double limit,
                               std::size_t n, unsigned char* flags) noexcept;

// The pair equations (t0, l) of every cable l in columns, with their sizes; returns the
// largest |a|^2.
inline double load_root_columns(const FormationTables& t, std::size_t t0, const RootColumns& root) {
  const std::size_t n = t.size();
  const PairEquation* pairs = &t.pair_equations[t0 * n];
  double largest_sq = 0.0;
  for (std::size_t l = 0; l < n; ++l) {
    const PairEquation& e = pairs[l];
    root.a0[l] = e.a0;
    root.a1[l] = e.a1;
    root.a2[l] = e.a2;
    root.a3[l] = e.a3;
    root.c[l] = e.c;
    root.abs_sum[l] = (std::abs(root.a0[l]) + std::abs(root.a1[l])) +
                      (std::abs(root.a2[l]) + std::abs(root.a3[l]));
    root.norm_sq[l] = (root.a0[l] * root.a0[l] + root.a1[l] * root.a1[l]) +
                      (root.a2[l] * root.a2[l] + root.a3[l] * root.a3[l]);
    root.c_abs[l] = std::abs(root.c[l]);
    root.norm[l] = std::sqrt(root.norm_sq[l]);
    root.s_norm_sq[l] = (root.a0[l] * root.a0[l] + root.a1[l] * root.a1[l]) -
                        (root.a2[l] * root.a2[l] + root.a3[l] * root.a3[l]);
    largest_sq = std::max(largest_sq, root.norm_sq[l]);
  }
  return largest_sq;
}

}  // namespace trelkit::fast
