// The window of a four-cable line: the part of it where the points of the set and of every
// extension that the reference could report lie.

#include <algorithm>
#include <cmath>

#include "fk/cable_rules.hpp"
#include "fk/fast_walk.hpp"
#include "fk/leaf_passes.hpp"

namespace trelkit::fast {

// face_columns_.admitted[l] for every cable l from `begin` on: whether it touches the face
// and window_admits(ref, w, line, l), by the same arithmetic in one vectorised pass. Requires
// a non-empty window on a non-empty face.
void Enumeration::admit_to_window(const ReferenceLevel& ref, const LeafWindow& w,
                                  const LineLevel& line, std::size_t begin) {
  WindowPass pass;
  pass.u1 = prefix_.u1;
  pass.u2 = prefix_.u2;
  pass.e1 = prefix_.e1;
  pass.e2 = prefix_.e2;
  pass.residual = prefix_.residual;
  pass.row_tolerance = face_columns_.row_tolerance;
  pass.plane_sum = face_columns_.plane_sum;
  pass.touching = touching_;
  pass.rows = w.rows.rows;
  pass.inverse_diagonal = w.rows.inverse_diagonal;
  pass.tau = w.tau;
  pass.low = w.low;
  pass.high = w.high;
  pass.v1 = line.v1;
  pass.v2 = line.v2;
  pass.inv33 = line.inv33;
  pass.tb1 = line.tb1;
  pass.tb2 = line.tb2;
  pass.w1 = line.w1;
  pass.w2 = line.w2;
  pass.rounding_scale = ref.c_max + ref.abs_max * (2.0 * w.reach);
  trelkit::admit_to_window(pass, begin, n_, face_columns_.admitted);
}

// Cable l's lean over the three taut rows of `line`, with our rounding at the window's points.
double Enumeration::lean_on_line(const ReferenceLevel& ref, const LeafWindow& w,
                                 const LineLevel& line, std::size_t l) const {
  const std::array<double, 3> gamma = PruningBounds::coefficients_over_rows(
      w.rows, {prefix_.e1[l], prefix_.e2[l], along_third_row(line, prefix_, l)});
  return PruningBounds::leaf_lean(gamma, face_columns_.plane_sum[l], w.tau, ref.c_max, ref.abs_max,
                                  2.0 * w.reach);
}

// The window of the line where `triple`'s plane meets cable `third`'s row (line_through), cut
// by the cables that rejected the latest leaves: at a reported point's place on the line,
// cable l's residual line_residual(l) - s q_l is at least -(tau_l + lean_l).
LeafWindow Enumeration::leaf_window(const TriplePrefix& triple, std::size_t third,
                                    const LineLevel& line) const {
  const PairLevel& pair = triple.pair->level;
  const PlaneLevel& plane = triple.plane;
  const PlaneFace& face = triple.face;
  const ReferenceLevel& ref = triple.ref();
  LeafWindow w;
  if (face.empty) {
    // No point of the face is left to any reported point (and not every cable was
    // projected onto its plane).
    w.low = 1.0;
    w.high = 0.0;
    return w;
  }
  w.rows.rows = {{{pair.d1, 0.0, 0.0},
                  {plane.r12, plane.d2, 0.0},
                  {prefix_.e1[third], prefix_.e2[third], line.d3}}};
  w.rows.inverse_diagonal = {pair.inv11, plane.inv22, line.inv33};
  w.tau = {face.row_residual1, face.row_residual2, face_columns_.row_tolerance[third]};
  w.reach =
      PruningBounds::window_reach(face.reach, line.bound3, std::max({w.tau[0], w.tau[1], w.tau[2]}),
                                  std::sqrt(dot(plane.base2, plane.base2)),
                                  std::sqrt(line.tb1 * line.tb1 + line.tb2 * line.tb2));
  w.low = -w.reach;
  w.high = w.reach;
  const auto cut = [&](std::size_t l) {
    if (l >= n_) {
      return;
    }
    const double bound = line_residual(line, prefix_, l) + face_columns_.row_tolerance[l] +
                         lean_on_line(ref, w, line, l);
    const double q = along_line(line, prefix_, l);
    if (q > 0.0) {
      w.high = std::min(w.high, bound / q);
    } else if (q < 0.0) {
      w.low = std::max(w.low, bound / q);
    } else if (bound < 0.0) {
      w.high = -w.reach;
      w.low = w.reach;
    }
  };
  // The faces' killers would narrow it too, but rarely enough to pay for their cuts.
  for (const std::size_t l : memory_.leaf_killers) {
    cut(l);
  }
  return w;
}

// Whether cable l, taut besides the line's rows, can be within its tolerance somewhere in
// the line's window. A window or band that is not a number admits every cable.
bool Enumeration::window_admits(const ReferenceLevel& ref, const LeafWindow& w,
                                const LineLevel& line, std::size_t l) const {
  if (w.low > w.high) {
    return false;
  }
  const WindowCable cable{prefix_.u1[l],
                          prefix_.u2[l],
                          prefix_.e1[l],
                          prefix_.e2[l],
                          prefix_.residual[l],
                          face_columns_.row_tolerance[l],
                          face_columns_.plane_sum[l]};
  return window_admits_cable(line, w.rows, w.tau, ref.c_max + ref.abs_max * (2.0 * w.reach), w.low,
                             w.high, cable);
}

}  // namespace trelkit::fast
