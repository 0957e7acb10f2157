// The lower levels of the walk: four-cable lines and five-cable leaves.

#include <algorithm>
#include <cmath>
#include <optional>

#include "fk/fast_walk.hpp"
#include "fk/leaf_passes.hpp"

namespace trelkit::fast {

void Enumeration::enter_quad(const TriplePrefix& triple, std::size_t t3) {
  if (interrupt_.requested()) {
    return;
  }
  QuadReference quad_rows;
  const double v1 = prefix_.u1[t3];
  const double v2 = prefix_.u2[t3];
  const double d3 = std::sqrt(v1 * v1 + v2 * v2);
  switch (plane_row_kind(triple, t3, d3)) {
    case RowKind::Independent:
      break;
    case RowKind::Dependent:
      dependent_quad(triple, triple.set_with(t3), quad_rows);
      return;
    case RowKind::Uncertain:
      reference_subtree(triple.set_with(t3));
      return;
  }
  const QuadPrefix quad{&triple, triple.set_with(t3), line_through(triple, t3, v1, v2, d3)};
  const LineLevel& line = quad.line;
  if (!(line.bound3 < kMaxRankBound)) {
    reference_subtree(quad.set);
    return;
  }
  const LinePoint point = line_point(triple, line);
  std::optional<LeafWindow> window;
  solve_quad(quad, point, window);
  // Five-cable extensions must reach the face where t3 is taut as well.
  const PlaneFace& face = triple.face;
  const bool prune_leaves =
      face.known &&
      (face.definite || certainly_isolated(std::abs(line.curvature), flat_curvature_));
  if (prune_leaves && !window) {
    window = leaf_window(triple, t3, line);
  }
  if (prune_leaves && window->low > window->high) {
    record_skipped(Skipped::Pruned, n_ - 1 - t3);
    return;
  }
  // The window is where t3 is taut on the face: the part of the face where it may be taut
  // (taut_part_of_face) would cut hardly a leaf more.
  if (prune_leaves) {
    admit_to_window(triple.ref(), *window, line, t3 + 1);
  }
  for (std::size_t t4 = t3 + 1; t4 < n_; ++t4) {
    if (prune_leaves && face_columns_.admitted[t4] == 0) {
      record_skipped(Skipped::Pruned, 1);
      continue;
    }
    solve_leaf(quad, t4, point, quad_rows);
  }
  flush_leaf();
}

// The line where cable l's row, independent of the plane's two, cuts the plane: R^-1 of the
// three rows (with its Frobenius bound), the line's point tb nearest to base2 on l's taut
// equation and its direction w, and D along it. (v1, v2) is l's row across the plane and d3
// its length.
LineLevel Enumeration::line_through(const TriplePrefix& triple, std::size_t l, double v1, double v2,
                                    double d3) const {
  const PairLevel& pair = triple.pair->level;
  const PlaneLevel& plane = triple.plane;
  LineLevel line;
  line.v1 = v1;
  line.v2 = v2;
  line.d3 = d3;
  const double d3_sq = v1 * v1 + v2 * v2;
  // R^-1 of the three rows, upper triangular; ||R^-1||_F^2 >= 1 / sigma_min^2.
  const double r13 = prefix_.e1[l];
  const double r23 = prefix_.e2[l];
  line.inv33 = 1.0 / line.d3;
  line.inv23 = -r23 * plane.inv22 * line.inv33;
  line.inv13 = (plane.r12 * r23 - r13 * plane.d2) * pair.inv11 * plane.inv22 * line.inv33;
  line.bound3 = pair.inv11 * pair.inv11 + plane.inv22 * plane.inv22 + line.inv33 * line.inv33 +
                plane.inv12 * plane.inv12 + line.inv23 * line.inv23 + line.inv13 * line.inv13;
  const double step = prefix_.residual[l] / d3_sq;
  line.tb1 = step * line.v1;
  line.tb2 = step * line.v2;
  line.w1 = line.v2 * line.inv33;
  line.w2 = -line.v1 * line.inv33;
  // D along the line: D(tb + t w) = tb_defect + 2 t g + t^2 h.
  const double ptb1 = plane.p11 * line.tb1 + plane.p12 * line.tb2;
  const double ptb2 = plane.p12 * line.tb1 + plane.p22 * line.tb2;
  const PlaneReference& r = triple.reference;
  line.defect = r.base2_defect - 2.0 * (r.bt1 * line.tb1 + r.bt2 * line.tb2) + line.tb1 * ptb1 +
                line.tb2 * ptb2;
  line.slope = line.w1 * (ptb1 - r.bt1) + line.w2 * (ptb2 - r.bt2);
  line.curvature = line.w1 * (plane.p11 * line.w1 + plane.p12 * line.w2) +
                   line.w2 * (plane.p12 * line.w1 + plane.p22 * line.w2);
  return line;
}

// The four cables `set` = `triple` and t3, whose third row depends on the first two (a
// drawn-in copy of the sheet makes every row depend on two). Where the third row certainly
// fails at the plane's point the set is rejected here, else the reference decides it. Every
// five-cable extension whose fifth cable's row depends on the first two as well has the
// stationary point of the first two, and fails where either further row fails there.
void Enumeration::dependent_quad(const TriplePrefix& triple, const TautSet& set,
                                 QuadReference& quad_rows) {
  const std::size_t t3 = set.cables[3];
  bool taut_rows_fail = plane_row_fails(triple.reference, t3);
  if (taut_rows_fail) {
    record(Outcome::Rejected);
  } else {
    taut_rows_fail = solve_by_reference(set).taut_rows_fail;
  }
  // Where the plane's reduced Hessian is definite, every flat in it is curved: the five-cable
  // extensions must reach the part of the face where t3 is taut too.
  const bool prune_leaves = triple.face.known && triple.face.definite;
  const Polygon thin = prune_leaves ? taut_part_of_face(triple, t3) : Polygon{};
  for (std::size_t t4 = t3 + 1; t4 < n_; ++t4) {
    const TautSet leaf = extended<5>(set, t4);
    if (prune_leaves && (touching_[t4] == 0 || !reaches(thin, t4))) {
      record_skipped(Skipped::Pruned, 1);
    } else if (row_depends_on_plane(triple, t4) &&
               (taut_rows_fail || plane_row_fails(triple.reference, t4))) {
      // The reference's point is the plane's, where one of the two rows fails.
      record(Outcome::Rejected);
      audit_rejection(leaf);
    } else if (line_point_fails(triple, leaf, t4, t3)) {
      record(Outcome::RejectedAtDependentPoint);
      audit_rejection(leaf);
    } else {
      (void)solve_extension_by_reference(leaf, quad_rows);
    }
  }
}

// With z = w1 f1 + w2 f2 a unit null vector of the three rows, the reduced Hessian is
// z' 2S z = 2 h.
LinePoint Enumeration::line_point(const TriplePrefix& triple, const LineLevel& line) const {
  LinePoint p;
  p.s = std::sqrt(line.bound3);
  if (!certainly_isolated(std::abs(line.curvature), flat_curvature_)) {
    return p;
  }
  p.isolated = true;
  p.inverse = kkt_inverse_bound(p.s, 0.5 / std::abs(line.curvature));
  if (!(p.inverse <= kMaxKktInverse)) {
    p.inverse = line_kkt_inverse_norm(triple, line);
  }
  const double t = -line.slope / line.curvature;
  p.th1 = line.tb1 + t * line.w1;
  p.th2 = line.tb2 + t * line.w2;
  p.defect = line.defect - line.slope * line.slope / line.curvature;
  if (p.inverse <= kMaxAnalysisKktInverse) {
    // Where the bound exceeds kMaxKktInverse, not the reference's point of these four cables
    // (its least-squares solve may cut a singular value off), but that of the extensions
    // whose fifth row depends on theirs.
    p.point = direct_point(triple.plane, triple.ref(), p.th1, p.th2, p.s, p.inverse);
  }
  return p;
}

// Four cables: decided at the stationary point of D on the line. `window` is set where the
// line's window was needed.
void Enumeration::solve_quad(const QuadPrefix& quad, const LinePoint& point,
                             std::optional<LeafWindow>& window) {
  if (!point.isolated) {
    finish_by_reference_unless_continuum(quad.set);
    return;
  }
  const TriplePrefix& triple = *quad.triple;
  if (!(point.inverse <= kMaxKktInverse)) {
    // The reference's point may lie far from ours, but only where its taut rows hold: in
    // the line's window.
    if (triple.face.known) {
      window = leaf_window(triple, quad.set.cables[3], quad.line);
      if (window->low > window->high) {
        record(Outcome::Rejected);
        audit_rejection(quad.set);
        return;
      }
    }
    // Where every singular value still passes the cut-off, the reference's point is ours, and
    // a test that certainly fails there rejects the set (a set that passes them all is left
    // to the reference, which reports its own values).
    const ReferenceLevel& ref = triple.ref();
    const double sigma = kkt_smallest_singular_value<7>(quad.set);
    if (sigma > certain_singular_value_floor(ref.kkt_norm)) {
      const DirectPoint p =
          direct_point(triple.plane, ref, point.th1, point.th2, point.s, 1.0 / sigma);
      if (judge(ref, quad.set, p.x, p.x_norm, p.delta, point.defect) == Verdict::Reject) {
        record(Outcome::Rejected);
        audit_rejection(quad.set);
        return;
      }
    }
    finish_by_reference(quad.set);
    return;
  }
  decide_direct(triple, &quad.line, quad.set, point.point, point.defect);
}

// The LeafPoint of the five-cable `quad` and t4, its solution at (th1, th2) and its last row's
// components r3 and q on e3 and e4; only where the face is known (it bounds the reach).
LeafPoint Enumeration::leaf_point(const QuadPrefix& quad, std::size_t t4, double th1, double th2,
                                  double r3, double q) const {
  const TriplePrefix& triple = *quad.triple;
  const PairLevel& pair = triple.pair->level;
  const PlaneLevel& plane = triple.plane;
  const PlaneFace& face = triple.face;
  const std::size_t t3 = quad.set.cables[3];
  LeafPoint p;
  p.th1 = th1;
  p.th2 = th2;
  p.rows.rows = {{{pair.d1, 0.0, 0.0, 0.0},
                  {plane.r12, plane.d2, 0.0, 0.0},
                  {prefix_.e1[t3], prefix_.e2[t3], quad.line.d3, 0.0},
                  {prefix_.e1[t4], prefix_.e2[t4], r3, q}}};
  p.rows.inverse_diagonal = {pair.inv11, plane.inv22, quad.line.inv33, 1.0 / q};
  p.size = std::max(face.reach, inf_norm(point_on_plane(plane, th1, th2)));
  p.tau = {face.row_residual1, face.row_residual2, face_columns_.row_tolerance[t3],
           face_columns_.row_tolerance[t4]};
  return p;
}

// Whether cable l is certainly overstretched at every point that the reference could report
// for the five-cable set (`PruningBounds::leaf_lean`).
bool Enumeration::overstretched_off_leaf_point(const QuadPrefix& quad, const LeafPoint& p,
                                               std::size_t l) const {
  const double at_point = prefix_.residual[l] - prefix_.u1[l] * p.th1 - prefix_.u2[l] * p.th2;
  const double limit = -face_columns_.row_tolerance[l];
  if (!(at_point < limit)) {
    // The lean is never negative: a cable not overstretched at x* needs no lean.
    return false;
  }
  const LineLevel& line = quad.line;
  const std::array<double, 4> gamma = PruningBounds::coefficients_over_rows(
      p.rows, {prefix_.e1[l], prefix_.e2[l], along_third_row(line, prefix_, l),
               along_line(line, prefix_, l)});
  // The rounding of the row's residual also grows with its plane coefficients.
  const ReferenceLevel& ref = quad.triple->ref();
  return at_point + PruningBounds::leaf_lean(gamma, face_columns_.plane_sum[l], p.tau, ref.c_max,
                                             ref.abs_max, p.size) <
         limit;
}

// Whether some cable is certainly overstretched wherever the reference could put the
// five-cable set's point. The cables that did so for the latest sets are tried first; they
// mostly do it again. Most sets that they miss have no such cable at all, so only every
// kLeafScanPeriod-th miss looks for a new one among all cables.
bool Enumeration::some_cable_overstretched_off_leaf_point(const QuadPrefix& quad,
                                                          const LeafPoint& p) {
  if (killer_overstretched_off_leaf_point(quad, p)) {
    return true;
  }
  if (memory_.leaf_misses++ % kLeafScanPeriod != 0) {
    return false;
  }
  // Cables of the set never pass the test: their rows hold at x*, within their own bounds.
  // Most cables are not overstretched at x* at all: that part is one vectorised pass.
  mark_overstretched_at(prefix_.residual, prefix_.u1, prefix_.u2, face_columns_.row_tolerance,
                        p.th1, p.th2, n_, face_columns_.overstretched);
  for (std::size_t l = 0; l < n_; ++l) {
    if (face_columns_.overstretched[l] != 0 && overstretched_off_leaf_point(quad, p, l)) {
      auto& killers = memory_.leaf_killers;
      std::move_backward(killers.begin(), killers.end() - 1, killers.end());
      killers.front() = l;
      return true;
    }
  }
  return false;
}

// The same for the cables that did so for the latest sets only.
bool Enumeration::killer_overstretched_off_leaf_point(const QuadPrefix& quad, const LeafPoint& p) {
  auto& killers = memory_.leaf_killers;
  for (std::size_t i = 0; i < killers.size(); ++i) {
    const std::size_t l = killers[i];
    if (l < n_ && overstretched_off_leaf_point(quad, p, l)) {
      std::rotate(killers.begin(), killers.begin() + static_cast<std::ptrdiff_t>(i),
                  killers.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return true;
    }
  }
  return false;
}

// Five cables: A is square; x is where the line meets a4 . x = c4.
void Enumeration::solve_leaf(const QuadPrefix& quad, std::size_t t4, const LinePoint& line_point,
                             QuadReference& quad_rows) {
  const TriplePrefix& triple = *quad.triple;
  const PairLevel& pair = triple.pair->level;
  const PlaneLevel& plane = triple.plane;
  const LineLevel& line = quad.line;
  const TautSet set = extended<5>(quad.set, t4);
  const double q = along_line(line, prefix_, t4);
  // The fourth row of R is (a4 . e1, a4 . e2, a4 . e3, |q|): extend R^-1 by its last column.
  const double r3 = along_third_row(line, prefix_, t4);
  const double w1 = pair.inv11 * prefix_.e1[t4] + plane.inv12 * prefix_.e2[t4] + line.inv13 * r3;
  const double w2 = plane.inv22 * prefix_.e2[t4] + line.inv23 * r3;
  const double w3 = line.inv33 * r3;
  const double bound = line.bound3 + (w1 * w1 + w2 * w2 + w3 * w3 + 1.0) / (q * q);
  const RowKind kind = classify_row(
      std::abs(q), t_.tolerances.dependent_row(std::abs(w1) + std::abs(w2) + std::abs(w3)),
      root_.norm[t4]);
  const ReferenceLevel& ref = triple.ref();
  const DirectPoint& at_line = line_point.point;
  if (kind == RowKind::Dependent && at_line.known &&
      judge(ref, set, at_line.x, at_line.x_norm, at_line.delta, line_point.defect, true) ==
          Verdict::Reject) {
    // The reference's point is the four cables' own, where this set certainly fails.
    record(Outcome::RejectedAtDependentPoint);
    audit_rejection(set);
    return;
  }
  if (kind != RowKind::Independent) {
    // The reference decides whether the row depends on the others; should it find them
    // independent, its rank test passes when the bound says so.
    flush_leaf();
    (void)solve_extension_by_reference(set, quad_rows, bound < kMaxRankBound);
    return;
  }
  if (!(bound < kMaxRankBound)) {
    flush_leaf();
    reference_subtree(set);
    return;
  }
  const double s = std::sqrt(bound);
  const double condition = s * ref.a_norm;
  const double t = line_residual(line, prefix_, t4) / q;
  const double th1 = line.tb1 + t * line.w1;
  const double th2 = line.tb2 + t * line.w2;
  const PlaneFace& face = triple.face;
  if (!(kkt_inverse_bound(s, 0.0) <= kMaxKktInverse && condition <= kMaxLeafCondition)) {
    // The reference's point may lie far from x*, but not beyond what its taut rows allow,
    // on the face.
    if (face.known && (face.empty || some_cable_overstretched_off_leaf_point(
                                         quad, leaf_point(quad, t4, th1, th2, r3, q)))) {
      record(Outcome::Rejected);
      audit_rejection(set);
      return;
    }
    finish_leaf_by_reference(set);
    return;
  }
  const Vec4 x = point_on_plane(plane, th1, th2);
  const double x_norm = inf_norm(x);
  const double delta = kLeafErrorFactor * kFloatUnit * condition * (x_norm + 1.0);
  const double defect = line.defect + t * (2.0 * line.slope + t * line.curvature);
  const Verdict verdict = judge(ref, set, x, x_norm, delta, defect);
  // judge leaves five-cable sets' slack cables to the reference; the latest leaves' killers
  // reject many of them wherever the taut rows let the reference's point lie.
  if (verdict == Verdict::Reject) {
    record(Outcome::Rejected);
    return;
  }
  if (face.known && !face.empty &&
      killer_overstretched_off_leaf_point(quad, leaf_point(quad, t4, th1, th2, r3, q))) {
    record(Outcome::Rejected);
    audit_rejection(set);
    return;
  }
  finish_leaf_by_reference(set);
}

}  // namespace trelkit::fast
