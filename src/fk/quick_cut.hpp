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

/// What the quick cut of a reference cable's three-cable prefixes reads besides their pair: the
/// reference cable's columns and, per later cable l, the components a_l . e1 and a1' S a_l
/// against the current pair; the robots' box widened by the support test's rounding (centre,
/// half-widths, largest |coordinate|); the slab bound and the tolerances.
struct QuickCutFrame {
  const RootColumns* root = nullptr;
  const double* along_e1 = nullptr;
  const double* s1 = nullptr;
  double centre_x = 0.0;
  double centre_y = 0.0;
  double half_x = 0.0;
  double half_y = 0.0;
  double largest = 0.0;
  PruningBounds::Slab slab;
  RoundingTolerances tolerances;
};

/// The pair (t0, t1) as the quick cut reads it: its second cable t1, its row's unit vector e1,
/// 1 / d1 and 1 / d1^2.
struct QuickCutPair {
  std::size_t t1 = 0;
  Vec4 e1{};
  double inv11 = 0.0;
  double bound1 = 0.0;
};

/// The third row a2 of a three-cable prefix (t0, t1, t2) against the pair's row a1, as the walk
/// and the quick cut compute it: r12 = a2 . e1, w = a2 - r12 e1 orthogonalised once more,
/// d2^2 = |w|^2, the bound2 on ||R^-1||_F^2 of the two rows, and whether a2 is certainly
/// independent of a1 (else the prefix's subtree goes to the reference).
struct ThirdRow {
  Vec4 w{};
  double r12 = 0.0;
  double d2_sq = 0.0;
  double bound2 = 0.0;
  bool independent = false;
};

ThirdRow third_row(const QuickCutFrame& frame, const QuickCutPair& pair, std::size_t t2);

/// The quick cut of pruning_bounds.hpp for the three-cable prefixes (t0, t1, t2), t2 in
/// [begin, end): sets `empty[t2]` where t2's row is certainly independent of the pair's, the
/// plane's reduced Hessian certainly definite, and one of `killers` (none of them t0 or t1)
/// certainly overstretched over the whole widened box, so that the prefix and every extension
/// can only be rejected. Leaves the other entries as they were. Two prefixes are cut at a time,
/// one per lane of a two-double vector, with the arithmetic of the one-at-a-time cut.
void quick_cut(const QuickCutFrame& frame, const QuickCutPair& pair,
               std::span<const std::size_t> killers, std::size_t begin, std::size_t end,
               unsigned char* empty);

}  // namespace trelkit
