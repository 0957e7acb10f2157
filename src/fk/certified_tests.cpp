// The certified versions of the reference's tests of a candidate (depth, support polygon, taut
// rows, slack and ties, stability): each answers only when rounding cannot change the answer.

#include <algorithm>
#include <cmath>

#include "fk/fast_walk.hpp"
#include "fk/stability.hpp"

namespace trelkit::fast {

// Whether the reference certainly rejects the five-cable `set` extending `triple`, whose third
// row (cable `dep`) depends on the first two and whose last row (cable l) is certainly
// independent of them: the reference's flat is then the line where l's row cuts the plane,
// and its point the stationary point of D there, which it finds in double precision by another
// elimination and rounds to float. Where the line is certainly curved and well conditioned,
// that point is within delta of ours, as for decide_direct: the set fails when dep's row
// certainly fails there (the reference's taut-row test), or the depth or the support polygon
// certainly does. Where it is badly conditioned, the set fails when no point of the line's
// window holds dep's row.
bool Enumeration::line_point_fails(const TriplePrefix& triple, const TautSet& set, std::size_t l,
                                   std::size_t dep) {
  const double v1 = prefix_.u1[l];
  const double v2 = prefix_.u2[l];
  const double d3 = std::sqrt(v1 * v1 + v2 * v2);
  if (plane_row_kind(triple, l, d3) != RowKind::Independent) {
    return false;
  }
  const LineLevel line = line_through(triple, l, v1, v2, d3);
  if (!(line.bound3 < kMaxRankBound) ||
      !certainly_isolated(std::abs(line.curvature), flat_curvature_)) {
    return false;
  }
  const double s = std::sqrt(line.bound3);
  double inverse = kkt_inverse_bound(s, 0.5 / std::abs(line.curvature));
  if (!(inverse <= kMaxKktInverse)) {
    inverse = line_kkt_inverse_norm(triple, line);
  }
  const ReferenceLevel& ref = triple.ref();
  if (!(inverse <= kMaxKktInverse)) {
    return triple.face.known && !window_admits(ref, leaf_window(triple, l, line), line, dep);
  }
  const double t = -line.slope / line.curvature;
  const DirectPoint p =
      direct_point(triple.plane, ref, line.tb1 + t * line.w1, line.tb2 + t * line.w2, s, inverse);
  if (row_fails_at(p, dep)) {
    return true;
  }
  const double defect = line.defect + t * (2.0 * line.slope + t * line.curvature);
  return judge(ref, set, p.x, p.x_norm, p.delta, defect, true) == Verdict::Reject;
}

// Whether the reference's taut-row test certainly fails for cable l's row at the stationary
// point `p` of the first two rows, which is its solution when l's row depends on them. The
// reference finds that point by another elimination (within 1e-9 of it, relatively, when
// the plane is this well conditioned), rounds it to float and evaluates the residual in
// float: the band covers both.
bool Enumeration::plane_row_fails(const PlaneReference& p, std::size_t l) const {
  if (!p.point_known) {
    return false;
  }
  const double r = prefix_.residual[l] - (p.th1 * prefix_.u1[l] + p.th2 * prefix_.u2[l]);
  return judge_taut_row_at_eliminated_point(r, root_.abs_sum[l], root_.c_abs[l], p.point_norm,
                                            t_.tolerances) == Verdict::Reject;
}

// Whether cable l's taut row certainly fails the reference's test at the float point within
// p.delta of p: its float residual, within the band of ours, exceeds the tie tolerance.
bool Enumeration::row_fails_at(const DirectPoint& p, std::size_t l) const {
  const double r = prefix_.residual[l] - (p.th1 * prefix_.u1[l] + p.th2 * prefix_.u2[l]);
  return judge_taut_row_near(r, root_.abs_sum[l], root_.c_abs[l], p.delta, p.x_norm,
                             t_.tolerances) == Verdict::Reject;
}

// Sets of 3 or 4 cables of `triple` (and `line`, null for three) whose stationarity system is
// well conditioned: the reference's least-squares solution is K^-1 g to double accuracy,
// rounded to float, so it is within one float ulp (plus the double solves' error) of ours.
void Enumeration::decide_direct(const TriplePrefix& triple, const LineLevel* line,
                                const TautSet& set, const DirectPoint& p, double defect) {
  const ReferenceLevel& ref = triple.ref();
  const Vec4& x = p.x;
  const Vec4 offset = sub(x, ref.x);
  const double solve_error = p.solve_error;
  switch (judge(ref, set, x, p.x_norm, p.delta, defect)) {
    case Verdict::Reject:
      record(Outcome::Rejected);
      return;
    case Verdict::Uncertain:
      finish_by_reference(set);
      return;
    case Verdict::Accept:
      break;
  }
  std::array<double, 3> mu{};
  multipliers(triple, line, set, offset, mu);
  // The stability mark must come out as the reference's would.
  const std::size_t m = set.size - 1;
  if (judge_stability(mu, m, solve_error) == Verdict::Uncertain) {
    finish_by_reference(set);
    return;
  }
  const std::array<float, 4> xf = {static_cast<float>(x[0]), static_cast<float>(x[1]),
                                   static_cast<float>(x[2]), static_cast<float>(x[3])};
  const std::array<float, 3> muf = {static_cast<float>(mu[0]), static_cast<float>(mu[1]),
                                    static_cast<float>(mu[2])};
  auto& list = list_for(set.size);
  if (finish_candidate(t_, h_, set, xf, {muf.data(), m}, list)) {
    record(Outcome::Accepted);
  } else {
    // Not expected: the margins said every test passes. The reference has the last word.
    finish_by_reference(set);
  }
}

// The taut cables' multipliers from A' mu = 2S (x_ref - x), through A' = Q R.
void Enumeration::multipliers(const TriplePrefix& triple, const LineLevel* line, const TautSet& set,
                              const Vec4& offset, std::array<double, 3>& mu) const {
  const PairLevel& pair = triple.pair->level;
  const PlaneLevel& plane = triple.plane;
  const Vec4 v = {-2.0 * offset[0], -2.0 * offset[1], 2.0 * offset[2], 2.0 * offset[3]};
  if (set.size == 3) {
    mu[1] = dot(plane.e2, v) / plane.d2;
    mu[0] = (dot(pair.e1, v) - plane.r12 * mu[1]) / pair.d1;
    return;
  }
  const double r13 = prefix_.e1[set.cables[3]];
  const double r23 = prefix_.e2[set.cables[3]];
  const Vec4 e3 = scaled(add(scaled(plane.f1, line->v1), line->v2, plane.f2), line->inv33);
  mu[2] = dot(e3, v) / line->d3;
  mu[1] = (dot(plane.e2, v) - r23 * mu[2]) / plane.d2;
  mu[0] = (dot(pair.e1, v) - plane.r12 * mu[1] - r13 * mu[2]) / pair.d1;
}

// The reference's depth, support polygon and slack tests of `set` on a float x within `delta`
// of x(th) (|x| <= x_norm, D(x) = defect): Reject when one test certainly fails, Accept when
// all certainly pass. `every_test`: a five-cable set's taut-row and slack tests too, for a
// point that is not its own solution but that of rows it depends on.
Verdict Enumeration::judge(const ReferenceLevel& ref, const TautSet& set, const Vec4& x,
                           double x_norm, double delta, double defect, bool every_test) {
  // Slack: the reference rounds c - a . x with error <= kResidualRounding (|c| + sum
  // |a_i x_i|), and compares it with the tie tolerance at its own point, within delta of ours.
  const double x_slop = delta + kResidualRounding * x_norm;
  const double tie_high = t_.tolerances.tie(x_norm + delta);
  const double tie_low = t_.tolerances.tie(std::max(0.0, x_norm - delta));
  const auto residual = [&](std::size_t l) {
    return root_.c[l] -
           (root_.a0[l] * x[0] + root_.a1[l] * x[1] + root_.a2[l] * x[2] + root_.a3[l] * x[3]);
  };
  const auto band = [&](std::size_t l) {
    return residual_band(root_.abs_sum[l], root_.c_abs[l], x_slop);
  };
  const auto slack = [&](std::size_t l) {
    const double r = residual(l);
    const double b = band(l);
    return judge_slack(r + b, r - b, tie_high);
  };
  const auto depth = [&] { return judge_depth(defect, ref.squares, ref.x_sum, x_norm, delta); };
  // The cable that last failed is the likeliest to fail again.
  const auto hint_rejects = [&] {
    if (memory_.slack_hint >= n_) {
      return false;
    }
    for (std::size_t t = 0; t < set.size; ++t) {
      if (set.cables[t] == memory_.slack_hint) {
        return false;
      }
    }
    return slack(memory_.slack_hint) == Verdict::Reject;
  };
  // Three-cable sets mostly fail on a slack cable, larger ones on their depth.
  Verdict depth_verdict = Verdict::Accept;
  if (set.size == 3) {
    if (hint_rejects() || (depth_verdict = depth()) == Verdict::Reject) {
      return Verdict::Reject;
    }
  } else if ((depth_verdict = depth()) == Verdict::Reject || hint_rejects()) {
    return Verdict::Reject;
  }
  // The support polygon next: most leaves that pass the depth test land outside it, and it
  // costs a few edges where the slack test costs every cable. A rejection by any test is
  // the verdict; the order only decides which one finds it.
  std::array<Point2, kMaxTautCables> support;
  for (std::size_t t = 0; t < set.size; ++t) {
    support[t] = {t_.robot_x[set.cables[t]], t_.robot_y[set.cables[t]]};
  }
  const Verdict polygon_verdict = judge_polygon(x[0], x[1], delta, support.data(), set.size);
  if (polygon_verdict == Verdict::Reject) {
    return Verdict::Reject;
  }
  if (set.size == kMaxTautCables && !every_test) {
    // A five-cable set goes to the reference unless rejected, and its point lies on an edge
    // of a face, where the other cables are slack or tied: the taut-row and slack tests
    // below almost never reject it (a dozen in 10^5 on near copies), and cost every cable.
    return Verdict::Uncertain;
  }
  Verdict verdict = depth_verdict == Verdict::Accept ? polygon_verdict : depth_verdict;
  // Every taut row must hold within the tie tolerance.
  for (std::size_t t = 1; t < set.size; ++t) {
    const std::size_t l = set.cables[t];
    switch (judge_taut_row(std::abs(residual(l)), band(l), tie_low, tie_high)) {
      case Verdict::Reject:
        return Verdict::Reject;
      case Verdict::Uncertain:
        verdict = Verdict::Uncertain;
        break;
      case Verdict::Accept:
        break;
    }
  }

  // Every other cable: slack(l) of all of them at once, then read in order.
  slack_bounds(root_, x, x_slop, n_, slack_low_, slack_high_);
  std::size_t next_taut = 0;
  for (std::size_t l = 0; l < n_; ++l) {
    if (next_taut < set.size && set.cables[next_taut] == l) {
      ++next_taut;
      continue;
    }
    switch (judge_slack(slack_low_[l], slack_high_[l], tie_high)) {
      case Verdict::Reject:
        memory_.slack_hint = l;
        return Verdict::Reject;
      case Verdict::Uncertain:
        verdict = Verdict::Uncertain;
        break;
      case Verdict::Accept:
        break;
    }
  }
  return verdict;
}

}  // namespace trelkit::fast
