#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <memory>

#include "fk/candidate_branch.hpp"
#include "fk/lu_batch.hpp"
#include "fk/plane_algebra.hpp"
#include "fk/pruning_bounds.hpp"
#include "fk/quick_cut.hpp"
#include "fk/screening_bounds.hpp"
#include "fk/taut_rows.hpp"
#include "fk/tied_point_group.hpp"
#include "fk/vec4.hpp"

namespace trelkit::fast {

// Notation. For reference cable t0, x = (Po.x, Po.y, Vo.x, Vo.y), x_ref = (r_t0, s_t0) and
// S = diag(1, 1, -1, -1), the reach defect is D(x) = (x - x_ref)' S (x - x_ref). A taut set
// (t0, t1, ..) asks for the stationary point of D on the affine set {a_t . x = c_t}, where
// (a_t, c_t) is the pair equation (t0, t_t): the rows A of the stationarity system
// K = [2S A'; A 0]. Everything here is double precision on the float table values.

enum class Verdict { Reject, Accept, Uncertain };

constexpr std::size_t kNoCable = static_cast<std::size_t>(-1);

// What the walk keeps per level of the tree, each level's state computed when it is entered.
// Gram-Schmidt of the taut rows gives R with diagonal d1, d2, d3 and r12 = a2 . e1; inv.. are
// the entries of R^-1, bound.. bounds on ||R^-1||_F^2 of the first one to three rows.

// The reference cable t0: x_ref = (robot, sheet vertex), |x_ref|^2 in float and |x_ref|_1, and
// the norms of the stationarity system shared by every set under it.
struct ReferenceLevel {
  Vec4 x{};
  double squares = 0.0;
  double x_sum = 0.0;
  double a_norm = 0.0;    ///< bounds ||A||_F for at most four rows
  double kkt_norm = 0.0;  ///< bounds ||K||
  double c_max = 0.0;     ///< largest |c| of its pair equations
  double abs_max = 0.0;   ///< largest |a|_1 of its pair equations
};

// Two cables: one taut row, its unit vector e1 and the point base1 of its equation nearest
// x_ref.
struct PairLevel {
  Vec4 e1{};
  Vec4 base1{};
  double d1 = 0.0;
  double inv11 = 0.0;
  double bound1 = 0.0;
};

// Three cables: x = base2 + th1 f1 + th2 f2 on the plane of two taut equations, with the
// reduced Hessian P = Z' S Z, Z = (f1, f2); e2 completes the rows' orthonormal basis. No
// defaults: build_plane_level sets every field (the walk makes one per three-cable prefix, and
// zeroing it first would cost a tenth of building it).
struct PlaneLevel {
  Vec4 e2;
  Vec4 f1;
  Vec4 f2;
  Vec4 base2;
  double d2;
  double r12;
  double bound2;
  double inv12;
  double inv22;
  double p11;
  double p12;
  double p22;
};

// The plane of the pair's row and a third one (its part w orthogonal to the pair's row, from
// third_row), whose equation has right-hand side c2. Written in place: the walk builds one
// plane per three-cable prefix, and a copy would cost a tenth of what it takes to build.
inline void build_plane_level(const PairLevel& pair, const ThirdRow& third, const Vec4& a2,
                              double c2, PlaneLevel& plane) {
  plane.r12 = third.r12;
  plane.bound2 = third.bound2;
  plane.d2 = std::sqrt(third.d2_sq);
  plane.inv22 = 1.0 / plane.d2;
  plane.inv12 = -plane.r12 * pair.inv11 * plane.inv22;
  plane.e2 = scaled(third.w, plane.inv22);
  plane.base2 = add(pair.base1, (c2 - dot(a2, pair.base1)) / third.d2_sq, third.w);
  complete_basis(pair.e1, plane.e2, plane.f1, plane.f2);
  plane.p11 = sdot(plane.f1, plane.f1);
  plane.p12 = sdot(plane.f1, plane.f2);
  plane.p22 = sdot(plane.f2, plane.f2);
}

// The point of the plane at coordinates (th1, th2).
inline Vec4 point_on_plane(const PlaneLevel& plane, double th1, double th2) {
  return add(add(plane.base2, th1, plane.f1), th2, plane.f2);
}

// The reference cable's stationary point x_ref seen from a plane: D(th) = D(base2) - 2 bt . th
// + th' P th with bt = Z' S (x_ref - base2), the right-hand side of the triple's stationarity
// system P th = bt, which its solve and the tie certificate start from; and whether P's
// smallest |eigenvalue| is certainly above the threshold for an isolated equilibrium. The
// solution (th1, th2) and the point's max-norm are added (`add_stationary_point`) once the
// prefix is walked: four- and five-cable sets whose further rows depend on the plane's two
// share that point.
struct PlaneReference {
  // No defaults: build_plane_reference sets the first five fields, add_stationary_point the
  // point where it is known.
  double bt1;
  double bt2;
  double base2_defect;
  double smallest;  ///< P's smallest |eigenvalue|
  bool point_known;
  double th1;
  double th2;
  double point_norm;
};

// Written in place, as build_plane_level.
inline void build_plane_reference(const PlaneLevel& plane, const Vec4& x_ref, double flat_curvature,
                                  PlaneReference& r) {
  r.point_known = false;
  const Vec4 offset = sub(plane.base2, x_ref);
  r.bt1 = -sdot(plane.f1, offset);
  r.bt2 = -sdot(plane.f2, offset);
  r.base2_defect = sdot(offset, offset);
  r.smallest = smallest_eigenvalue_2x2(plane.p11, plane.p12, plane.p22);
  if (!screening::certainly_isolated(r.smallest, flat_curvature)) {
    return;
  }
  r.point_known = true;
}

// The solution th of P th = bt.
inline std::array<double, 2> stationary_coordinates(const PlaneLevel& plane,
                                                    const PlaneReference& r) {
  return solve_symmetric_2x2(plane.p11, plane.p12, plane.p22, r.bt1, r.bt2);
}

inline void add_stationary_point(const PlaneLevel& plane, PlaneReference& r) {
  if (r.point_known) {
    const auto [th1, th2] = stationary_coordinates(plane, r);
    r.th1 = th1;
    r.th2 = th2;
    r.point_norm = inf_norm(point_on_plane(plane, th1, th2));
  }
}

// Per pair: whether the quick cut marked which three-cable extensions it emptied when the
// pair was entered, with the killers that stood then (`killers_seen` counts their updates).
struct TripleScreen {
  bool ready = false;
  std::size_t killers_seen = 0;
};

// Four cables: the line th = tb + t w of three taut equations (v the third row's plane
// components, w a unit vector) and D along it, D(tb + t w) = defect + 2 t slope + t^2 curvature.
struct LineLevel {
  double v1 = 0.0;
  double v2 = 0.0;
  double d3 = 0.0;
  double bound3 = 0.0;
  double inv13 = 0.0;
  double inv23 = 0.0;
  double inv33 = 0.0;
  double tb1 = 0.0;
  double tb2 = 0.0;
  double w1 = 0.0;
  double w2 = 0.0;
  double defect = 0.0;
  double slope = 0.0;
  double curvature = 0.0;
};

// Five cables with independent rows: their solution x* (plane coordinates th1, th2), the
// rows' components in their orthonormal basis e1..e4 (e3, e4 in the plane; the line's
// direction is e4), and bounds tau on the exact residuals of the four taut rows at any point
// the reference could report.
struct LeafPoint {
  double th1 = 0.0;
  double th2 = 0.0;
  PruningBounds::TriangularRows<4> rows;
  double size = 0.0;  ///< max(M, |x*|_inf), M the face's reach, for our rounding
  std::array<double, 4> tau{};
};

// Four cables with independent rows: the window of their line's parameter s (th = tb + s w)
// where the points of the set and of every extension that the reference could report lie
// (pruning_bounds.hpp), the rows' components in their orthonormal basis e1..e3, and bounds tau
// on their exact residuals there.
struct LeafWindow {
  double low = 0.0;
  double high = 0.0;
  double reach = 0.0;  ///< `PruningBounds::window_reach`
  PruningBounds::TriangularRows<3> rows;
  std::array<double, 3> tau{};
};

// A stationary point of D on a flat in the plane, at plane coordinates (th1, th2), and the
// distance delta (max-norm) within which the reference's float point lies: both paths' double
// solves err by at most solve_error where ||K^-1|| is bounded, and the reference rounds to
// float.
struct DirectPoint {
  bool known = false;
  double th1 = 0.0;
  double th2 = 0.0;
  Vec4 x{};
  double x_norm = 0.0;
  double solve_error = 0.0;
  double delta = 0.0;
};

// The stationary point of D on a four-cable line, where the line is certainly curved (else
// `isolated` is false and the rest unset): its plane coordinates, D there, s >= ||R^-1|| of
// the three rows and a bound on ||K^-1||. `point` is known where that bound is at most
// kMaxAnalysisKktInverse: the point of every extension whose fifth row depends on the
// line's rows (and the set's own, within DirectPoint::delta, where it is at most
// kMaxKktInverse).
struct LinePoint {
  bool isolated = false;
  double s = 0.0;
  double inverse = 0.0;
  double th1 = 0.0;
  double th2 = 0.0;
  double defect = 0.0;
  DirectPoint point;
};

// The reference's analysis of a four-cable prefix, made when the first of its extensions needs
// it and kept for the others. Each four-cable level has its own; its storage stays as it is
// until first use (most four-cable levels never need it, and zeroing it would cost more than
// such a level).
class QuadReference {
 public:
  QuadReference() noexcept {}  // NOLINT(modernize-use-equals-default): leaves rows_ unmade

  // The analysis of `quad`, the four cables (made on the first call).
  const TautRowAnalysis& rows(const FormationTables& tables, const TautSet& quad) {
    if (!known_) {
      std::construct_at(&rows_, analyse_taut_rows(tables, quad));
      known_ = true;
    }
    return rows_;
  }

 private:
  bool known_ = false;
  union {
    TautRowAnalysis rows_;
  };
};

// Five-cable leaves whose stationarity systems wait to be solved together.
struct PendingLeaves {
  std::array<TautSet, linalg::LuBatch::kSize> sets{};
  std::size_t count = 0;
  std::size_t capacity = 2;  // a full batch where the processor solves eight at once
};

// Where every cable is taut at one point (a regular polygon held evenly drawn in), every set
// of 3 to 5 cables meets there and the update keeps one branch of them all. The walk follows
// the group of three-cable candidates at the first such point (TiedPointGroup) and leaves out
// the sets that can only be rejected or join it: skipped once the group is settled, deferred
// before. Per reference cable: whether all its pair rows lie near one plane, so that every row
// certainly depends on any two independent ones (the rows of a drawn-in copy span two
// directions).
struct RootPlane {
  bool near = false;
  double omega = 0.0;        ///< largest distance of a pair row from the plane
  double largest_row = 0.0;  ///< largest |a|
};

// Every set under a three-cable prefix can only be rejected, or be a candidate within `radius`
// (max-norm) of `x`.
struct TieCertificate {
  bool holds = false;
  Vec4 x{};
  double x_norm = 0.0;
  double radius = 0.0;
};

}  // namespace trelkit::fast
