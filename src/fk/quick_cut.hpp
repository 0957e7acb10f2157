#pragma once

#include <cstddef>
#include <span>

#include "fk/pruning_bounds.hpp"
#include "fk/rounding_tolerances.hpp"
#include "fk/vec4.hpp"

namespace trelkit {

/// Per reference cable t0: the pair equations (t0, l) of every cable l, in columns, with the
/// sizes the screening bounds use.
struct RootColumns {
  double* a0;
  double* a1;
  double* a2;
  double* a3;
  double* c;
  double* abs_sum;    ///< |a0| + |a1| + |a2| + |a3|
  double* norm_sq;    ///< a . a
  double* norm;       ///< |a|
  double* c_abs;      ///< |c|
  double* s_norm_sq;  ///< a' S a
};

/// What the quick cut of a pair's three-cable extensions reads: the reference cable's columns;
/// the pair (t0, t1) with its row's unit vector e1, 1 / d1 and 1 / d1^2, and per later cable l
/// the components a_l . e1 and a1' S a_l; the robots' box widened by the support test's rounding
/// (centre, half-widths, largest |coordinate|); the slab bound and the tolerances.
struct QuickCutFrame {
  const RootColumns* root = nullptr;
  const double* along_e1 = nullptr;
  const double* s1 = nullptr;
  std::size_t t0 = 0;
  std::size_t t1 = 0;
  Vec4 e1{};
  double inv11 = 0.0;
  double bound1 = 0.0;
  double centre_x = 0.0;
  double centre_y = 0.0;
  double half_x = 0.0;
  double half_y = 0.0;
  double largest = 0.0;
  PruningBounds::Slab slab;
  RoundingTolerances tolerances;
  double flat_curvature = 0.0;  ///< tolerances.flat_curvature()
};

/// The quick cut of pruning_bounds.hpp for the three-cable prefixes (t0, t1, t2), t2 in
/// [begin, end): sets `empty[t2]` where t2's row is certainly independent of the pair's, the
/// plane's reduced Hessian certainly definite, and one of `killers` (none of them t0 or t1)
/// certainly overstretched over the whole widened box, so that the prefix and every extension
/// can only be rejected. Leaves the other entries as they were. Two prefixes are cut at a time,
/// one per lane of a two-double vector, with the arithmetic of the one-at-a-time cut.
void quick_cut(const QuickCutFrame& frame, std::span<const std::size_t> killers, std::size_t begin,
               std::size_t end, unsigned char* empty);

}  // namespace trelkit
