#pragma once

#include <array>
#include <cmath>
#include <cstddef>

#include "fk/cable_columns.hpp"
#include "fk/cable_rules.hpp"
#include "fk/pruning_bounds.hpp"
#include "fk/quick_cut.hpp"
#include "fk/rounding_tolerances.hpp"
#include "fk/walk_levels.hpp"

namespace trelkit::fast {

// A cable's row seen from a level of the walk: the per-cable rules of cable_rules.hpp applied to
// cable l's entries of the cable columns (the reference cable's RootColumns, the prefix's
// PrefixColumns).

// The coefficients (beta1, beta2) of cable l's row projected on the plane's two taut rows.
inline std::array<double, 2> plane_coefficients(const PairLevel& pair, const PlaneLevel& plane,
                                                const PrefixColumns& prefix, std::size_t l) {
  return trelkit::plane_coefficients(prefix.e1[l], prefix.e2[l], pair.inv11, plane.r12,
                                     plane.inv22);
}

// |beta1| + |beta2| of plane_coefficients.
inline double plane_coefficient_sum(const PairLevel& pair, const PlaneLevel& plane,
                                    const PrefixColumns& prefix, std::size_t l) {
  return coefficient_sum(plane_coefficients(pair, plane, prefix, l));
}

// Bound on the exact residual of taut row l at a point of max-norm m, given tie = tie(m): the
// tie and the reference's and our rounding of the residual.
inline double taut_row_residual(const RootColumns& root, std::size_t l, double m, double tie) {
  return taut_row_bound(tie, root.c_abs[l], root.abs_sum[l], m);
}

// Residual of cable l at th = tb + t w of a four-cable line: linear in t, this at t = 0.
inline double line_residual(const LineLevel& line, const PrefixColumns& prefix, std::size_t l) {
  return trelkit::line_residual(line, prefix.residual[l], prefix.u1[l], prefix.u2[l]);
}

// Cable l's row along the line's direction e4.
inline double along_line(const LineLevel& line, const PrefixColumns& prefix, std::size_t l) {
  return trelkit::along_line(line, prefix.u1[l], prefix.u2[l]);
}

// Cable l's row along e3, the third row's direction in the plane.
inline double along_third_row(const LineLevel& line, const PrefixColumns& prefix, std::size_t l) {
  return trelkit::along_third_row(line, prefix.u1[l], prefix.u2[l]);
}

}  // namespace trelkit::fast
