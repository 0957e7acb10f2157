#pragma once

#include <array>
#include <cstddef>

namespace trelkit {

// Per-cable tests of the fast enumeration's five-cable leaves, made for every later cable at
// once: each cable takes the same double operations in the same order as the scalar test (no
// contraction), vectorised, four cables at a time where the processor has AVX2. The flags do
// not depend on the processor.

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

}  // namespace trelkit
