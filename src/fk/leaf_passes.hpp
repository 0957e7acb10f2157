#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace trelkit {

// Per-cable tests of the fast enumeration's five-cable leaves, made for every later cable at
// once: each cable takes the same double operations in the same order as the scalar test (no
// contraction), vectorised, four cables at a time where the processor has AVX2. The flags do
// not depend on the processor.

/// What a face's per-cable tolerances are made from: per cable its components along the pair's
/// and the plane's row directions e1, e2, |c|, |a|_1 and |a|; for the face its reach M, tie(M),
/// slab, the bounds on its two taut rows' residuals and `gain` (PruningBounds::lean), and the
/// rows' triangular factor (1 / d1, 1 / d2, r12).
struct FaceColumnsPass {
  const double* e1 = nullptr;
  const double* e2 = nullptr;
  const double* c_abs = nullptr;
  const double* abs_sum = nullptr;
  const double* norm = nullptr;
  double inv11 = 0.0;
  double inv22 = 0.0;
  double r12 = 0.0;
  double reach = 0.0;
  double tie = 0.0;
  double slab = 0.0;
  double row_residual1 = 0.0;
  double row_residual2 = 0.0;
  double gain = 0.0;
};

/// For every cable l < n: row_tolerance[l], the tie and both roundings of its residual at the
/// face's reach; plane_sum[l], |beta1| + |beta2| of its row over the plane's two rows; and
/// tolerance[l], tau_l of pruning_bounds.hpp (row_tolerance plus the lesser of |a_l| slab and
/// its lean).
void fill_face_columns(const FaceColumnsPass& pass, std::size_t n, double* row_tolerance,
                       double* plane_sum, double* tolerance) noexcept;

/// What the window test of a four-cable prefix's leaves reads, per later cable l in columns and
/// for the prefix in scalars. The window is the interval [low, high] of the parameter s of the
/// line th = tb + s w (plane coordinates) where the prefix's three taut rows meet; cable l may be
/// taut as well only where its residual there, at_base_l - s q_l, is within its band: its tie
/// and rounding tolerance plus its lean over the three rows (PruningBounds::leaf_lean), from
/// the coefficients gamma of a_l over the rows (their lower triangular factor `rows`, with the
/// inverse of its diagonal).
struct WindowPass {
  // Columns, indexed by cable.
  const double* u1 = nullptr;               ///< a_l . f1
  const double* u2 = nullptr;               ///< a_l . f2
  const double* e1 = nullptr;               ///< a_l . e1
  const double* e2 = nullptr;               ///< a_l . e2
  const double* residual = nullptr;         ///< c_l - a_l . base2
  const double* row_tolerance = nullptr;    ///< tie and rounding of l's residual on the face
  const double* plane_sum = nullptr;        ///< |beta1| + |beta2| of l over the plane's rows
  const unsigned char* touching = nullptr;  ///< l may be within its tolerance on the face
  // The prefix.
  std::array<std::array<double, 3>, 3> rows{};
  std::array<double, 3> inverse_diagonal{};
  std::array<double, 3> tau{};  ///< bounds on the three taut rows' residuals in the window
  double low = 0.0;
  double high = 0.0;
  double v1 = 0.0;  ///< the third row's plane components, and 1 / its distance from the plane
  double v2 = 0.0;
  double inv33 = 0.0;
  double tb1 = 0.0;
  double tb2 = 0.0;
  double w1 = 0.0;
  double w2 = 0.0;
  double rounding_scale = 0.0;  ///< c_max + abs_max m of leaf_lean at the window's reach
};

/// admitted[l] for l in [begin, end): whether cable l touches the face and its band meets the
/// window somewhere. A window or band that is not a number admits the cable.
void admit_to_window(const WindowPass& pass, std::size_t begin, std::size_t end,
                     unsigned char* admitted) noexcept;

/// overstretched[l] for l in [0, n): whether cable l is overstretched beyond its row tolerance
/// at the point (th1, th2) of the face's plane, residual_l - u1_l th1 - u2_l th2 <
/// -row_tolerance_l.
void mark_overstretched_at(const double* residual, const double* u1, const double* u2,
                           const double* row_tolerance, double th1, double th2, std::size_t n,
                           unsigned char* overstretched) noexcept;

/// cuts[l] for l in [0, n): all ones where cable l cuts, else 0; it cuts the polygon of `count`
/// vertices, that is h_l - u1_l x - u2_l y >= 0 fails at one of them, h_l = residual_l +
/// tolerance_l (the test of the face's clip, in its order of operations).
void mark_cutting_polygon(const double* residual, const double* tolerance, const double* u1,
                          const double* u2, const std::array<double, 2>* vertices,
                          std::size_t count, std::size_t n, std::uint64_t* cuts) noexcept;

}  // namespace trelkit
