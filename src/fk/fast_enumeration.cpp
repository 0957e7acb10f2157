#include "fk/fast_enumeration.hpp"

#include <Eigen/Eigenvalues>
#include <Eigen/LU>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "fk/leaf_passes.hpp"
#include "fk/lu_batch.hpp"
#include "fk/pruning_bounds.hpp"
#include "fk/quick_cut.hpp"
#include "fk/rounding_model.hpp"
#include "fk/screening_bounds.hpp"
#include "fk/solve_candidate.hpp"
#include "fk/stability.hpp"
#include "fk/taut_rows.hpp"
#include "fk/tied_point_group.hpp"
#include "fk/vec4.hpp"

namespace trelkit {

namespace {

// Notation. For reference cable t0, x = (Po.x, Po.y, Vo.x, Vo.y), x_ref = (r_t0, s_t0) and
// S = diag(1, 1, -1, -1), the reach defect is D(x) = (x - x_ref)' S (x - x_ref). A taut set
// (t0, t1, ..) asks for the stationary point of D on the affine set {a_t . x = c_t}, where
// (a_t, c_t) is the pair equation (t0, t_t): the rows A of the stationarity system
// K = [2S A'; A 0]. Everything here is double precision on the float table values.

using screening::certain_singular_value_floor;
using screening::certainly_isolated;
using screening::classify_row;
using screening::kDirectSolveErrorFactor;
using screening::kkt_inverse_bound;
using screening::kLeafErrorFactor;
using screening::kMaxAnalysisKktInverse;
using screening::kMaxKktInverse;
using screening::kMaxLeafCondition;
using screening::kMaxRankBound;
using screening::plane_point_error;
using screening::RowKind;
using screening::rows_depend_on_every_plane_pair;

enum class Verdict { Reject, Accept, Uncertain };

constexpr std::size_t kNoCable = static_cast<std::size_t>(-1);
// How often a five-cable set that the latest leaf killers miss is tried against every cable.
constexpr std::size_t kLeafScanPeriod = 8;
// Cuts of a face that project their cable alone; the face's later cables are projected together.
constexpr std::size_t kCutsProjectedOneByOne = 2;

// The smallest |eigenvalue| of the symmetric 2 x 2 matrix (p11 p12; p12 p22), as |det| over the
// largest one, without cancellation; 0 for the zero matrix.
double smallest_eigenvalue_2x2(double p11, double p12, double p22) {
  const double det = p11 * p22 - p12 * p12;
  const double largest =
      std::abs(0.5 * (p11 + p22)) + std::sqrt(0.25 * (p11 - p22) * (p11 - p22) + p12 * p12);
  return largest > 0.0 ? std::abs(det) / largest : 0.0;
}

// w' P w for the unit vector w of a plane orthogonal to (v1, v2), P = (p11 p12; p12 p22): the
// curvature along the line that a further row with plane components v leaves.
double curvature_across(double p11, double p12, double p22, double v1, double v2) {
  return (p11 * v2 * v2 - 2.0 * p12 * v1 * v2 + p22 * v1 * v1) / (v1 * v1 + v2 * v2);
}

// The even-odd crossing test as the reference runs it on a float point within `delta` of
// (px, py): Uncertain when a comparison could go either way.
Verdict judge_polygon(double px, double py, double delta, const Point2* v, std::size_t q) {
  bool inside = false;
  for (std::size_t i = 0, j = q - 1; i < q; j = i++) {
    const double yi = v[i].y;
    const double yj = v[j].y;
    const double di = py - yi;
    if (std::abs(di) <= delta || std::abs(py - yj) <= delta) {
      return Verdict::Uncertain;
    }
    if ((di < 0.0) != (py - yj < 0.0)) {
      const double xi = v[i].x;
      const double slope = (double{v[j].x} - xi) / (yj - yi);
      const double offset = di * slope;
      const double crossing = offset + xi;
      // The reference rounds five times on the way to its crossing abscissa.
      const double error =
          std::abs(slope) * delta + 8.0 * kFloatUnit * (std::abs(offset) + std::abs(crossing));
      const double gap = px - crossing;
      if (std::abs(gap) <= delta + error) {
        return Verdict::Uncertain;
      }
      if (gap < 0.0) {
        inside = !inside;
      }
    }
  }
  return inside ? Verdict::Accept : Verdict::Reject;
}

// An upper bound of cable l's float residual c - a . y (rounded as the reference rounds it) at
// every float point y within max-norm `radius` of x: r(x) + |a|_1 radius +
// kBallResidualRounding (|c| + |a|_1 |y|_inf).
class ResidualBound {
 public:
  ResidualBound(const RootColumns& root, const Vec4& x, double x_norm, double radius)
      : root_(root), x_(x), slop_(radius + kBallResidualRounding * (x_norm + radius)) {}

  double operator()(std::size_t l) const {
    return root_.c[l] -
           (root_.a0[l] * x_[0] + root_.a1[l] * x_[1] + root_.a2[l] * x_[2] + root_.a3[l] * x_[3]) +
           root_.abs_sum[l] * slop_ + kBallResidualRounding * root_.c_abs[l];
  }

 private:
  const RootColumns& root_;
  Vec4 x_;
  double slop_;
};

// The sums of the principal 2 x 2 and 3 x 3 minors of a symmetric 4 x 4 matrix: the sums of
// the products of two and of three of its eigenvalues.
double principal_minor_sum2(const Eigen::Matrix4d& g) {
  double sum = 0.0;
  for (int i = 0; i < 4; ++i) {
    for (int j = i + 1; j < 4; ++j) {
      sum += g(i, i) * g(j, j) - g(i, j) * g(i, j);
    }
  }
  return sum;
}

double principal_minor_sum3(const Eigen::Matrix4d& g) {
  double sum = 0.0;
  for (int skip = 0; skip < 4; ++skip) {
    std::array<int, 3> k{};
    for (int i = 0, m = 0; i < 4; ++i) {
      if (i != skip) {
        k[m++] = i;
      }
    }
    sum += g(k[0], k[0]) * (g(k[1], k[1]) * g(k[2], k[2]) - g(k[1], k[2]) * g(k[1], k[2])) -
           g(k[0], k[1]) * (g(k[0], k[1]) * g(k[2], k[2]) - g(k[1], k[2]) * g(k[0], k[2])) +
           g(k[0], k[2]) * (g(k[0], k[1]) * g(k[1], k[2]) - g(k[1], k[1]) * g(k[0], k[2]));
  }
  return sum;
}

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

// out[l] = a_l . e for l in [begin, end). Separate restrict-qualified arrays let the compiler
// vectorise these per-cable loops.
void project_rows(const double* __restrict__ a0, const double* __restrict__ a1,
                  const double* __restrict__ a2, const double* __restrict__ a3, const Vec4& e,
                  std::size_t begin, std::size_t end, double* __restrict__ out) {
  const double e0 = e[0];
  const double e1 = e[1];
  const double e2 = e[2];
  const double e3 = e[3];
  for (std::size_t l = begin; l < end; ++l) {
    out[l] = a0[l] * e0 + a1[l] * e1 + a2[l] * e2 + a3[l] * e3;
  }
}

// u1[l] = a_l . f1, u2[l] = a_l . f2 and residual[l] = c_l - a_l . base for l in [begin, end).
void project_plane(const RootColumns& root, const Vec4& f1, const Vec4& f2, const Vec4& base,
                   std::size_t begin, std::size_t end, double* __restrict__ u1,
                   double* __restrict__ u2, double* __restrict__ residual) {
  const double* __restrict__ a0 = root.a0;
  const double* __restrict__ a1 = root.a1;
  const double* __restrict__ a2 = root.a2;
  const double* __restrict__ a3 = root.a3;
  const double* __restrict__ c = root.c;
  const double f10 = f1[0];
  const double f11 = f1[1];
  const double f12 = f1[2];
  const double f13 = f1[3];
  const double f20 = f2[0];
  const double f21 = f2[1];
  const double f22 = f2[2];
  const double f23 = f2[3];
  const double b0 = base[0];
  const double b1 = base[1];
  const double b2 = base[2];
  const double b3 = base[3];
  for (std::size_t l = begin; l < end; ++l) {
    u1[l] = a0[l] * f10 + a1[l] * f11 + a2[l] * f12 + a3[l] * f13;
    u2[l] = a0[l] * f20 + a1[l] * f21 + a2[l] * f22 + a3[l] * f23;
    residual[l] = c[l] - (a0[l] * b0 + a1[l] * b1 + a2[l] * b2 + a3[l] * b3);
  }
}

// f1, f2: an orthonormal basis of the complement of span(e, e2) (orthonormal). Read as a
// quaternion, e1 times i, j and k gives an orthonormal basis of e1's complement; e2 has coordinates
// u in it, and two unit vectors of R^3 orthogonal to u and to each other give f1 and f2.
void complete_basis(const Vec4& e, const Vec4& e2, Vec4& f1, Vec4& f2) {
  const Vec4 ie = {-e[1], e[0], -e[3], e[2]};
  const Vec4 je = {-e[2], e[3], e[0], -e[1]};
  const Vec4 ke = {-e[3], -e[2], e[1], e[0]};
  const double u0 = dot(e2, ie);
  const double u1 = dot(e2, je);
  const double u2 = dot(e2, ke);
  // u crossed with the axis of its smallest component keeps at least sqrt(2/3) of its length.
  const double a0 = std::abs(u0);
  const double a1 = std::abs(u1);
  const double a2 = std::abs(u2);
  double v0 = 0.0;
  double v1 = 0.0;
  double v2 = 0.0;
  if (a0 <= a1 && a0 <= a2) {
    v1 = u2;
    v2 = -u1;
  } else if (a1 <= a2) {
    v0 = -u2;
    v2 = u0;
  } else {
    v0 = u1;
    v1 = -u0;
  }
  const double scale = 1.0 / std::sqrt(v0 * v0 + v1 * v1 + v2 * v2);
  v0 *= scale;
  v1 *= scale;
  v2 *= scale;
  const double w0 = u1 * v2 - u2 * v1;
  const double w1 = u2 * v0 - u0 * v2;
  const double w2 = u0 * v1 - u1 * v0;
  f1 = add(add(scaled(ie, v0), v1, je), v2, ke);
  f2 = add(add(scaled(ie, w0), w1, je), w2, ke);
}

// For l in [0, n): low[l] = r + b and high[l] = r - b, r = c_l - a_l . x the residual of cable
// l at x and b = |a_l|_1 x_slop + kResidualRounding |c_l| its band, in one pass the compiler
// vectorises.
void slack_bounds(const RootColumns& root, const Vec4& x, double x_slop, std::size_t n,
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
    const double b = abs_sum[l] * x_slop + kResidualRounding * c_abs[l];
    low[l] = r + b;
    high[l] = r - b;
  }
}

// A convex polygon in the plane coordinates th = (th1, th2), its vertices in order.
struct Polygon {
  PlanePoint* vertices = nullptr;
  std::size_t size = 0;
};

// out = the part of `in` where h - u1 th1 - u2 th2 >= 0 (Sutherland-Hodgman, one edge).
// `out` must hold in.size + 1 vertices.
Polygon clip(const Polygon& in, double h, double u1, double u2, PlanePoint* out) {
  Polygon result{out, 0};
  if (in.size == 0) {
    return result;
  }
  const auto value = [&](const PlanePoint& p) { return h - u1 * p[0] - u2 * p[1]; };
  // Most cables of a face that stays non-empty cut nothing: the polygon is its own result.
  bool cuts = false;
  for (std::size_t i = 0; i < in.size && !cuts; ++i) {
    cuts = !(value(in.vertices[i]) >= 0.0);
  }
  if (!cuts) {
    return in;
  }
  PlanePoint previous = in.vertices[in.size - 1];
  double previous_value = value(previous);
  for (std::size_t i = 0; i < in.size; ++i) {
    const PlanePoint current = in.vertices[i];
    const double current_value = value(current);
    if ((current_value >= 0.0) != (previous_value >= 0.0)) {
      const double t = previous_value / (previous_value - current_value);
      out[result.size++] = {previous[0] + t * (current[0] - previous[0]),
                            previous[1] + t * (current[1] - previous[1])};
    }
    if (current_value >= 0.0) {
      out[result.size++] = current;
    }
    previous = current;
    previous_value = current_value;
  }
  return result;
}

// Where the support test can find the object: the robots' bounding box, widened by the
// test's rounding.
struct RobotBox {
  double x_low = 0.0;
  double x_high = 0.0;
  double y_low = 0.0;
  double y_high = 0.0;

  static RobotBox of(const FormationTables& t) {
    RobotBox box{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                 std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    double largest = 0.0;
    for (std::size_t i = 0; i < t.size(); ++i) {
      const double x = t.robot_x[i];
      const double y = t.robot_y[i];
      box.x_low = std::min(box.x_low, x);
      box.x_high = std::max(box.x_high, x);
      box.y_low = std::min(box.y_low, y);
      box.y_high = std::max(box.y_high, y);
      largest = std::max(std::max(largest, std::abs(x)), std::abs(y));
    }
    const double margin = PruningBounds::support_margin(largest);
    box.x_low -= margin;
    box.x_high += margin;
    box.y_low -= margin;
    box.y_high += margin;
    return box;
  }
};

// The face of a three-cable prefix on the plane of its taut equations: the polygon of plane
// points where no cable is overstretched beyond rounding, with the bounds that it was cut with.
struct PlaneFace {
  /// The polygon bounds every point that an extension could report: extensions may be skipped.
  bool known = false;
  /// No point of the plane is a point that an extension could report.
  bool empty = false;
  /// The reduced Hessian on the plane is certainly definite: every flat in it is isolated.
  bool definite = false;
  double reach = 0.0;  ///< M, bound on |x|_inf of any point an extension could report
  double slab = 0.0;   ///< bound on the distance of such a point from the plane
  double tie = 0.0;    ///< tie(M)
  /// Bounds on the exact residuals of the prefix's two taut rows at such a point, and
  /// sqrt(2) ||R^-1||_2 of the rows (`PruningBounds::lean`).
  double row_residual1 = 0.0;
  double row_residual2 = 0.0;
  double gain = 0.0;
  Polygon polygon;
};

// Per cable, what the tests on the current face read for every set under its prefix: made
// once per non-empty face so that the per-leaf loops are straight arithmetic over columns.
struct FaceColumns {
  double* row_tolerance;         ///< taut_row_residual(l, M, tie(M)), M the face's reach
  double* plane_sum;             ///< |beta1| + |beta2| of the row's plane coefficients
  double* tolerance;             ///< face_tolerance(l), tau_l of pruning_bounds.hpp
  unsigned char* admitted;       ///< per later cable: the current four-cable window admits it
  unsigned char* overstretched;  ///< overstretched wherever the current leaf's point may be
};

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

// Three cables: x = base2 + th1 f1 + th2 f2 on the plane of two taut equations, where
// D(th) = D(base2) - 2 bt . th + th' P th with P = Z' S Z, bt = Z' S (x_ref - base2),
// Z = (f1, f2); e2 completes the rows' orthonormal basis. The stationary point of D on the
// plane (th1, th2, its max-norm) when certainly isolated.
struct PlaneLevel {
  Vec4 e2{};
  Vec4 f1{};
  Vec4 f2{};
  Vec4 base2{};
  double d2 = 0.0;
  double r12 = 0.0;
  double bound2 = 0.0;
  double inv12 = 0.0;
  double inv22 = 0.0;
  double p11 = 0.0;
  double p12 = 0.0;
  double p22 = 0.0;
  double bt1 = 0.0;
  double bt2 = 0.0;
  double base2_defect = 0.0;
  bool point_known = false;
  double th1 = 0.0;
  double th2 = 0.0;
  double point_norm = 0.0;
};

// Per pair: which three-cable extensions the quick cut emptied when the pair was entered, with
// the killers that stood then (`killers_seen` counts their updates).
struct TripleScreen {
  unsigned char* empty = nullptr;  ///< per cable after the pair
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

// The reference's analysis of the current four-cable prefix, made when the first of its
// extensions needs it.
struct QuadReference {
  bool known = false;
  TautRowAnalysis rows;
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
// before. `root` is the reference cable's: whether all its pair rows lie near one plane, so
// that every row certainly depends on any two independent ones (the rows of a drawn-in copy
// span two directions).
struct TiedPointWalk {
  TiedPointGroup* group = nullptr;       ///< null: every set is walked
  std::size_t triples_noted = 0;         ///< three-cable candidates passed to the group
  std::size_t hint = kNoCable;           ///< the cable that last broke a tie certificate
  std::size_t overstretched = kNoCable;  ///< the cable last found overstretched at a plane point
  /// The normals of the plane near which every reference cable's rows may lie, found once.
  bool normals_known = false;
  bool no_common_plane = false;
  Vec4 normal1{};
  Vec4 normal2{};
  bool root_near_plane = false;
  double root_omega = 0.0;        ///< largest distance of a pair row from the plane
  double root_largest_row = 0.0;  ///< largest |a|
};

// Every set under a three-cable prefix can only be rejected, or be a candidate within `radius`
// (max-norm) of `x`.
struct TieCertificate {
  bool holds = false;
  Vec4 x{};
  double x_norm = 0.0;
  double radius = 0.0;
};

// The tree walk: a set of k cables is entered from its prefix of k - 1, whose level state it
// reuses; from three cables on, x lives on the plane of the first two taut equations, a third
// one leaves a line on it and a fourth one point.
class Enumeration {
 public:
  Enumeration(const FormationTables& tables, float hold_height, double* work,
              PlanePoint* polygon_work, unsigned char* touching, unsigned char* flags,
              unsigned char* screened, std::array<std::vector<CandidateBranch>, 3>& by_size,
              FastSolveStats& stats, InterruptPoll interrupt, TiedPointGroup* tied_group = nullptr)
      : t_(tables),
        h_(hold_height),
        n_(tables.size()),
        root_{work,          work + n_,     work + 2 * n_, work + 3 * n_, work + 4 * n_,
              work + 5 * n_, work + 6 * n_, work + 7 * n_, work + 8 * n_, work + 9 * n_},
        prefix_{work + 10 * n_, work + 11 * n_, work + 12 * n_,
                work + 13 * n_, work + 14 * n_, work + 15 * n_},
        slack_low_(work + 16 * n_),
        slack_high_(work + 17 * n_),
        face_columns_{work + 18 * n_, work + 19 * n_, work + 20 * n_, flags, flags + n_},
        face_buffer_(polygon_work),
        clip_buffer_(polygon_work + (n_ + 5)),
        thin_buffer_(polygon_work + 2 * (n_ + 5)),
        touching_(touching),
        triple_screen_{screened},
        by_size_(by_size),
        stats_(stats),
        interrupt_(interrupt),
        flat_curvature_(tables.tolerances.flat_curvature()) {
    tied_.group = tied_group;
    quick_frame_.root = &root_;
    quick_frame_.along_e1 = prefix_.e1;
    quick_frame_.s1 = prefix_.s1;
    quick_frame_.tolerances = t_.tolerances;
    if (linalg::lu_batch_supported()) {
      pending_leaves_.capacity = linalg::LuBatch::kSize;
    }
  }

  void run() {
    robot_box_ = RobotBox::of(t_);
    frame_box();
    for (std::size_t t0 = 0; t0 + 2 < n_; ++t0) {
      enter_root(t0);
    }
    note_new_triples();
  }

  // The extensions of the given three-cable prefixes (in enumeration order), which the first
  // walk left for a tied group they turned out not to join: their sets are appended to the
  // lists after the rest.
  void run_extensions(std::span<const DeferredPrefix> prefixes) {
    robot_box_ = RobotBox::of(t_);
    frame_box();
    std::size_t root = kNoCable;
    std::size_t pair = kNoCable;
    extensions_only_ = true;
    for (const DeferredPrefix& p : prefixes) {
      if (interrupt_.requested()) {
        break;
      }
      if (p.cables[0] != root) {
        load_root(p.cables[0]);
        root = p.cables[0];
        pair = kNoCable;
      }
      // A deferred prefix's pair is certainly independent: the first walk reached its triple.
      if (p.cables[1] != pair && load_pair(p.cables[1])) {
        pair = p.cables[1];
      }
      if (p.cables[1] == pair) {
        enter_triple(p.cables[2]);
      }
    }
    extensions_only_ = false;
  }

  void run_reference() {
    for (std::size_t t0 = 0; t0 + 2 < n_; ++t0) {
      TautSet prefix;
      prefix.cables[0] = t0;
      prefix.size = 1;
      reference_subtree(prefix);
    }
  }

  // Only the sets that hold every cable of `required` (ascending): the cables whose pair
  // equations are not numbers, every other value being finite. A set without one of them fails
  // its slack test on it. A set whose reference cable is one of them fails its slack test on
  // any cable outside it (that cable's residual is not a number). Any other set holding them
  // has their rows as dependent rows, which change nothing in the reference's reduction: where
  // its finite rows leave an isolated equilibrium, the taut-row test fails on them; only the
  // rest goes to the reference.
  void run_not_numbers(std::span<const std::size_t> required) {
    TautSet prefix;
    holding_subtree(prefix, required, FiniteFlat{});
  }

  [[nodiscard]] bool interrupted() const noexcept { return interrupt_.stopped(); }

  // See FastEnumerator::audit_screens.
  void audit_screens(std::vector<TautSet>* sink) noexcept { audit_ = sink; }

 private:
  // The finite taut rows of a prefix reduced by Gram-Schmidt as the reference reduces them:
  // the orthonormal basis q of the independent rows and its triangular factor r (basis row j
  // is sum over l <= j of r[l][j] q_l). `certain` is false once a row's class could differ
  // from the reference's. With two rows, det_p is the determinant of the reduced Hessian
  // P = Z' S Z on their null space: det(Z' S Z) = det(Y' S Y) for orthonormal bases Y of the
  // rows and Z of their complement, here Y = (q0, q1).
  struct FiniteFlat {
    std::size_t rank = 0;
    std::array<Vec4, 3> q{};
    std::array<std::array<double, 3>, 3> r{};
    bool certain = true;
    double det_p = 0.0;
  };

  // An orthonormal basis f1, f2 of a plane's null space and P on it.
  struct PlaneBasis {
    Vec4 f1{};
    Vec4 f2{};
    double p11 = 0.0;
    double p12 = 0.0;
    double p22 = 0.0;
  };

  static PlaneBasis plane_basis(const FiniteFlat& flat) {
    PlaneBasis b;
    complete_basis(flat.q[0], flat.q[1], b.f1, b.f2);
    b.p11 = sdot(b.f1, b.f1);
    b.p12 = sdot(b.f1, b.f2);
    b.p22 = sdot(b.f2, b.f2);
    return b;
  }

  // det_p from unit vectors: entries of Y' S Y are at most 1, so it errs by a few units of
  // double roundoff; this bounds that.
  static constexpr double kPlaneDeterminantError = 64.0 * kDoubleUnit;

  void add_row(FiniteFlat& flat, std::size_t ref, std::size_t l) const {
    if (!flat.certain) {
      return;
    }
    const PairEquation& e = t_.pair(ref, l);
    const Vec4 a = {e.a0, e.a1, e.a2, e.a3};
    const ReducedRow reduced = reduce_row(flat.q, flat.r, flat.rank, a);
    switch (classify_row(reduced.distance, t_.tolerances.dependent_row(reduced.beta_sum),
                         std::sqrt(dot(a, a)))) {
      case RowKind::Dependent:
        return;
      case RowKind::Uncertain:
        flat.certain = false;
        return;
      case RowKind::Independent:
        break;
    }
    if (flat.rank == flat.q.size()) {
      // A fourth finite row: no set of this walk holds one (see every_subflat_isolated).
      flat.certain = false;
      return;
    }
    const std::size_t j = flat.rank;
    for (std::size_t m = 0; m < j; ++m) {
      flat.r[m][j] = reduced.coef[m];
    }
    flat.r[j][j] = reduced.distance;
    flat.q[j] = scaled(reduced.w, 1.0 / reduced.distance);
    ++flat.rank;
    if (flat.rank == 2) {
      const double s01 = sdot(flat.q[0], flat.q[1]);
      flat.det_p = sdot(flat.q[0], flat.q[0]) * sdot(flat.q[1], flat.q[1]) - s01 * s01;
    }
  }

  // Whether the reference certainly finds the flat's equilibrium isolated: the smallest
  // |eigenvalue| of the reduced Hessian on the flat (S restricted to the null space of its
  // rows) certainly above the threshold. One row a (unit): S on a's complement has eigenvalues
  // 1, -1 and, by the trace, -a' S a. Two rows: P's eigenvalues lie in [-1, 1], so |det P|
  // bounds the smallest from below; else from P itself. Three rows: the curvature of S along
  // the flat's line, which lies in the plane of the first two orthogonally to the third row.
  bool certainly_isolated_flat(const FiniteFlat& flat) const {
    if (!flat.certain) {
      return false;
    }
    const double threshold = flat_curvature_;
    switch (flat.rank) {
      case 1:
        return certainly_isolated(std::abs(sdot(flat.q[0], flat.q[0])), threshold);
      case 2: {
        if (certainly_isolated(std::abs(flat.det_p) - kPlaneDeterminantError, threshold)) {
          return true;
        }
        const PlaneBasis b = plane_basis(flat);
        return certainly_isolated(smallest_eigenvalue_2x2(b.p11, b.p12, b.p22), threshold);
      }
      case 3: {
        const PlaneBasis b = plane_basis(flat);
        const double curvature =
            curvature_across(b.p11, b.p12, b.p22, dot(flat.q[2], b.f1), dot(flat.q[2], b.f2));
        return certainly_isolated(std::abs(curvature), threshold);
      }
      default:
        return false;
    }
  }

  // Every flat inside this one is isolated as well: a plane whose reduced Hessian is certainly
  // definite (every line in it is curved at least as much as its smallest eigenvalue, which
  // det P bounds), or a line (no finite row can follow: a set holds at most four finite
  // cables here).
  bool every_subflat_isolated(const FiniteFlat& flat) const {
    if (!flat.certain) {
      return false;
    }
    if (flat.rank == 2) {
      return certainly_isolated(flat.det_p - kPlaneDeterminantError, flat_curvature_);
    }
    return flat.rank == 3 && certainly_isolated_flat(flat);
  }

  // For every cable l from `first` on: whether its row (against ref) is certainly independent
  // of the plane's two rows and leaves a certainly curved line, as add_row and
  // certainly_isolated_flat would find it; one pass over the cables per plane.
  void mark_isolated_lines(const FiniteFlat& flat, std::size_t ref, std::size_t first) {
    line_flat_ = flat;
    line_ref_ = ref;
    line_flat_first_ = first;
    const PlaneBasis basis = plane_basis(flat);
    // The root columns hold ref's pair equations; the prefix columns serve as scratch here.
    double* const v1 = prefix_.u1;
    double* const v2 = prefix_.u2;
    double* const q0 = prefix_.e1;
    double* const q1 = prefix_.e2;
    project_rows(root_.a0, root_.a1, root_.a2, root_.a3, basis.f1, first, n_, v1);
    project_rows(root_.a0, root_.a1, root_.a2, root_.a3, basis.f2, first, n_, v2);
    project_rows(root_.a0, root_.a1, root_.a2, root_.a3, flat.q[0], first, n_, q0);
    project_rows(root_.a0, root_.a1, root_.a2, root_.a3, flat.q[1], first, n_, q1);
    const double threshold = flat_curvature_;
    for (std::size_t l = first; l < n_; ++l) {
      const double d_sq = v1[l] * v1[l] + v2[l] * v2[l];
      // The row's coefficients over the two basis rows: R beta = (a . q0, a . q1).
      const double beta1 = q1[l] / flat.r[1][1];
      const double beta0 = (q0[l] - flat.r[0][1] * beta1) / flat.r[0][0];
      const bool independent =
          classify_row(std::sqrt(d_sq),
                       t_.tolerances.dependent_row(std::abs(beta0) + std::abs(beta1)),
                       root_.norm[l]) == RowKind::Independent;
      const double curvature = curvature_across(basis.p11, basis.p12, basis.p22, v1[l], v2[l]);
      touching_[l] = static_cast<unsigned char>(independent &&
                                                certainly_isolated(std::abs(curvature), threshold));
    }
  }

  void holding_subtree(TautSet& prefix, std::span<const std::size_t> required,
                       const FiniteFlat& flat) {
    if (prefix.size < kMaxTautCables && interrupt_.requested()) {
      return;
    }
    std::size_t held = 0;
    for (std::size_t t = 0; t < prefix.size; ++t) {
      held +=
          static_cast<std::size_t>(held < required.size() && prefix.cables[t] == required[held]);
    }
    if (prefix.size >= 3) {
      if (held != required.size()) {
        ++stats_.pruned;
      } else if (certainly_isolated_flat(flat)) {
        ++stats_.sets;
        ++stats_.rejected;
      } else {
        ++stats_.sets;
        ++stats_.solved_by_reference;
        solve_candidate(t_, h_, prefix, list_for(prefix.size));
      }
    }
    if (prefix.size == kMaxTautCables) {
      return;
    }
    const std::size_t first = prefix.size == 0 ? 0 : prefix.cables[prefix.size - 1] + 1;
    const bool plane = flat.certain && flat.rank == 2;
    if (plane && (line_ref_ != prefix.cables[0] || line_flat_.rank != 2 || line_flat_.q != flat.q ||
                  line_flat_first_ > first)) {
      mark_isolated_lines(flat, prefix.cables[0], first);
    }
    for (std::size_t c = first; c < n_; ++c) {
      // Every required cable before c must be in the set already.
      if (held < required.size() && required[held] < c) {
        stats_.pruned += sets_under(prefix.size + 1, c);
        break;
      }
      const bool not_a_number = held < required.size() && required[held] == c;
      if (plane && !not_a_number && touching_[c] != 0) {
        // c's row leaves a line of the plane that is certainly curved.
        stats_.pruned += sets_extending(prefix.size + 1, c);
        continue;
      }
      if (prefix.size == 0 && not_a_number && n_ > kMaxTautCables) {
        // Reference cable c: every set under it has a cable outside it.
        stats_.pruned += sets_extending(1, c);
        continue;
      }
      if (prefix.size == 0 && !not_a_number) {
        (void)load_root_columns(c);
      }
      FiniteFlat next = flat;
      if (prefix.size > 0 && !not_a_number) {
        add_row(next, prefix.cables[0], c);
      }
      if (every_subflat_isolated(next)) {
        stats_.pruned += sets_extending(prefix.size + 1, c);
        continue;
      }
      prefix.cables[prefix.size++] = c;
      holding_subtree(prefix, required, next);
      --prefix.size;
    }
  }

  // How many sets of 3 to 5 cables (as the walk counts them) start with a prefix of `size`
  // cables, the last one c, and everything after: the sets skipped when the walk stops at c.
  // Summed over the last cable, C(n - 1 - last, m) adds up to C(n - c, m + 1).
  std::size_t sets_under(std::size_t size, std::size_t c) const {
    std::size_t total = 0;
    for (std::size_t k = std::max<std::size_t>(size, 3); k <= kMaxTautCables; ++k) {
      total += binomial(n_ - c, k - size + 1);
    }
    return total;
  }

  // How many sets of 3 to 5 cables extend a prefix of `size` cables whose last one is c (the
  // prefix itself included).
  std::size_t sets_extending(std::size_t size, std::size_t c) const {
    std::size_t total = 0;
    for (std::size_t k = std::max<std::size_t>(size, 3); k <= kMaxTautCables; ++k) {
      total += binomial(n_ - 1 - c, k - size);
    }
    return total;
  }

  static std::size_t binomial(std::size_t n, std::size_t k) {
    if (k > n) {
      return 0;
    }
    std::size_t result = 1;
    for (std::size_t i = 0; i < k; ++i) {
      result = result * (n - i) / (i + 1);
    }
    return result;
  }

 private:
  std::vector<CandidateBranch>& list_for(std::size_t k) { return by_size_[k - 3]; }

  // The current set, badly conditioned or with dependent rows, was rejected without the
  // reference's solve (see FastEnumerator::audit_screens).
  void audit_rejection() {
    if (audit_ != nullptr) {
      audit_->push_back(set_);
    }
  }

  // Every set that starts with `prefix` (the prefix itself included), solved the reference way.
  void reference_subtree(TautSet& prefix) { reference_subtree(prefix, nullptr); }

  // `parent`: the reference's analysis of the prefix without its last cable, if made. A set
  // whose last row depends on its prefix's rows takes that analysis over (a drawn-in copy
  // makes every row depend on two).
  void reference_subtree(TautSet& prefix, const TautRowAnalysis* parent) {
    if (prefix.size < kMaxTautCables && interrupt_.requested()) {
      return;
    }
    TautRowAnalysis rows;
    if (prefix.size >= 3) {
      ++stats_.sets;
      ++stats_.solved_by_reference;
      if (parent == nullptr || !extend_with_dependent_row(t_, prefix, *parent, rows)) {
        rows = analyse_taut_rows(t_, prefix);
      }
      solve_analysed_candidate(t_, h_, prefix, rows, list_for(prefix.size));
    }
    if (prefix.size == kMaxTautCables) {
      return;
    }
    for (std::size_t c = prefix.cables[prefix.size - 1] + 1; c < n_; ++c) {
      prefix.cables[prefix.size++] = c;
      reference_subtree(prefix, prefix.size > 3 ? &rows : nullptr);
      --prefix.size;
    }
  }

  // The current set's rows are certainly independent, its rank test certain to pass and its
  // equilibrium isolated: the reference's stationarity system and tests do the rest.
  void finish_by_reference() {
    ++stats_.finished_by_reference;
    (void)solve_independent_candidate(t_, h_, set_, list_for(set_.size));
  }

  // As finish_by_reference for a five-cable leaf, which waits for the next leaves that the
  // reference must finish, so that their systems are solved together. Candidates keep their
  // order: within a prefix's leaves, every other path that may append one flushes first.
  void finish_leaf_by_reference() {
    ++stats_.finished_by_reference;
    pending_leaves_.sets[pending_leaves_.count++] = set_;
    if (pending_leaves_.count == pending_leaves_.capacity) {
      flush_leaf();
    }
  }

  // Finishes the leaves that wait, if any.
  void flush_leaf() {
    if (pending_leaves_.count > 0) {
      solve_independent_candidates(t_, h_, {pending_leaves_.sets.data(), pending_leaves_.count},
                                   list_for(kMaxTautCables));
      pending_leaves_.count = 0;
    }
  }

  // As finish_by_reference, but whether the equilibrium is isolated is for the reference to
  // find.
  void finish_by_reference_unless_continuum() {
    ++stats_.finished_by_reference;
    (void)solve_candidate(t_, h_, set_, list_for(set_.size), true);
  }

  // The whole reference solve of the current set (but the rank test, where certified).
  SolveOutcome solve_by_reference(bool rank_test_certified = false) {
    ++stats_.sets;
    ++stats_.solved_by_reference;
    return solve_candidate(t_, h_, set_, list_for(set_.size), rank_test_certified);
  }

  // As solve_by_reference for a five-cable set, with the reference's analysis of its
  // four-cable prefix made once for all the prefix's extensions that come here.
  SolveOutcome solve_extension_by_reference(bool rank_test_certified = false) {
    ++stats_.sets;
    ++stats_.solved_by_reference;
    if (!quad_rows_.known) {
      TautSet prefix = set_;
      prefix.size = 4;
      quad_rows_.rows = analyse_taut_rows(t_, prefix);
      quad_rows_.known = true;
    }
    return solve_candidate_extending(t_, h_, set_, quad_rows_.rows, list_for(set_.size),
                                     rank_test_certified);
  }

  Vec4 row(std::size_t l) const { return {root_.a0[l], root_.a1[l], root_.a2[l], root_.a3[l]}; }

  // The nonzero block (size M = 3 + k) of the current set's stationarity system.
  template <int M>
  Eigen::Matrix<double, M, M> kkt_block() const {
    Eigen::Matrix<double, M, M> kkt = Eigen::Matrix<double, M, M>::Zero();
    kkt.diagonal().template head<4>() << 2.0, 2.0, -2.0, -2.0;
    for (int r = 4; r < M; ++r) {
      const Vec4 a = row(set_.cables[static_cast<std::size_t>(r - 3)]);
      for (int c = 0; c < 4; ++c) {
        kkt(r, c) = a[static_cast<std::size_t>(c)];
        kkt(c, r) = a[static_cast<std::size_t>(c)];
      }
    }
    return kkt;
  }

  // ||K^-1||_F for kkt_block, from an explicit inverse: sharper than kkt_inverse_bound where
  // that one is too coarse to tell. Infinite when the block is singular.
  template <int M>
  double kkt_inverse_norm() const {
    const Eigen::FullPivLU<Eigen::Matrix<double, M, M>> lu(kkt_block<M>());
    if (!lu.isInvertible()) {
      return std::numeric_limits<double>::infinity();
    }
    return lu.inverse().norm();
  }

  // The smallest singular value of kkt_block, from the eigenvalues of that symmetric block.
  template <int M>
  double kkt_smallest_singular_value() const {
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix<double, M, M>> eigen(kkt_block<M>(),
                                                                           Eigen::EigenvaluesOnly);
    return eigen.info() == Eigen::Success ? eigen.eigenvalues().cwiseAbs().minCoeff() : 0.0;
  }

  // kkt_inverse_norm<7>() of the four-cable set whose line is `line`, from the line's factors,
  // without an explicit inverse. With A' = Q R (Q = [e1 e2 e3]), z the unit null vector of A,
  // H = 2S, G = z' H z, y = R^-1 Q' H z and W = Q' H Q, the columns of K^-1 for the
  // stationarity rows have x part z z' / G and mu part R^-1 Q' (I - H z z' / G); those for the
  // taut rows x part (I - z z' H / G) Q R^-T and mu part -(R^-1 W R^-T - y y' / G). Q' z = 0
  // removes the cross terms:
  // ||K^-1||_F^2 = 1/G^2 + 2 ||R^-1||_F^2 + 2 |y|^2 / G^2 + ||R^-1 W R^-T - y y'/G||_F^2.
  double line_kkt_inverse_norm(const LineLevel& line) const {
    const Vec4 e3 = scaled(add(scaled(plane_.f1, line.v1), line.v2, plane_.f2), line.inv33);
    const Vec4 z = add(scaled(plane_.f1, line.w1), line.w2, plane_.f2);
    const std::array<Vec4, 3> q = {pair_.e1, plane_.e2, e3};
    const double g = 2.0 * sdot(z, z);
    if (!(g != 0.0)) {
      return std::numeric_limits<double>::infinity();
    }
    // R^-1, upper triangular.
    const double inv[3][3] = {{pair_.inv11, plane_.inv12, line.inv13},
                              {0.0, plane_.inv22, line.inv23},
                              {0.0, 0.0, line.inv33}};
    std::array<double, 3> hz{};
    std::array<std::array<double, 3>, 3> w{};
    for (std::size_t i = 0; i < 3; ++i) {
      hz[i] = 2.0 * sdot(q[i], z);
      for (std::size_t j = 0; j < 3; ++j) {
        w[i][j] = 2.0 * sdot(q[i], q[j]);
      }
    }
    std::array<double, 3> y{};
    for (std::size_t i = 0; i < 3; ++i) {
      for (std::size_t j = i; j < 3; ++j) {
        y[i] += inv[i][j] * hz[j];
      }
    }
    // B = R^-1 W, then B R^-T - y y' / G.
    std::array<std::array<double, 3>, 3> b{};
    for (std::size_t i = 0; i < 3; ++i) {
      for (std::size_t j = 0; j < 3; ++j) {
        for (std::size_t l = i; l < 3; ++l) {
          b[i][j] += inv[i][l] * w[l][j];
        }
      }
    }
    double mu_block = 0.0;
    for (std::size_t i = 0; i < 3; ++i) {
      for (std::size_t j = 0; j < 3; ++j) {
        double m = -y[i] * y[j] / g;
        for (std::size_t l = j; l < 3; ++l) {
          m += b[i][l] * inv[j][l];
        }
        mu_block += m * m;
      }
    }
    const double y_sq = y[0] * y[0] + y[1] * y[1] + y[2] * y[2];
    return std::sqrt(1.0 / (g * g) + 2.0 * line.bound3 + 2.0 * y_sq / (g * g) + mu_block);
  }

  // The pair equations (t0, l) of every cable l in columns, with their sizes; returns the
  // largest |a|^2.
  double load_root_columns(std::size_t t0) {
    const PairEquation* pairs = &t_.pair_equations[t0 * n_];
    double largest_sq = 0.0;
    for (std::size_t l = 0; l < n_; ++l) {
      const PairEquation& e = pairs[l];
      root_.a0[l] = e.a0;
      root_.a1[l] = e.a1;
      root_.a2[l] = e.a2;
      root_.a3[l] = e.a3;
      root_.c[l] = e.c;
      root_.abs_sum[l] = (std::abs(root_.a0[l]) + std::abs(root_.a1[l])) +
                         (std::abs(root_.a2[l]) + std::abs(root_.a3[l]));
      root_.norm_sq[l] = (root_.a0[l] * root_.a0[l] + root_.a1[l] * root_.a1[l]) +
                         (root_.a2[l] * root_.a2[l] + root_.a3[l] * root_.a3[l]);
      root_.c_abs[l] = std::abs(root_.c[l]);
      root_.norm[l] = std::sqrt(root_.norm_sq[l]);
      root_.s_norm_sq[l] = (root_.a0[l] * root_.a0[l] + root_.a1[l] * root_.a1[l]) -
                           (root_.a2[l] * root_.a2[l] + root_.a3[l] * root_.a3[l]);
      largest_sq = std::max(largest_sq, root_.norm_sq[l]);
    }
    return largest_sq;
  }

  void enter_root(std::size_t t0) {
    load_root(t0);
    for (std::size_t t1 = t0 + 1; t1 + 1 < n_; ++t1) {
      enter_pair(t1);
    }
  }

  void load_root(std::size_t t0) {
    const double largest_sq = load_root_columns(t0);
    find_root_plane(std::sqrt(largest_sq));
    double c_max = 0.0;
    double abs_max = 0.0;
    for (std::size_t l = 0; l < n_; ++l) {
      c_max = std::max(c_max, root_.c_abs[l]);
      abs_max = std::max(abs_max, root_.abs_sum[l]);
    }
    slab_ = PruningBounds::slab_width(t_.tolerances, c_max, abs_max);
    ref_.c_max = c_max;
    ref_.abs_max = abs_max;
    quick_frame_.slab = slab_;
    // ||A||_F for at most four rows, and ||K|| <= ||2S|| + ||A||.
    ref_.a_norm = 2.0 * std::sqrt(largest_sq);
    ref_.kkt_norm = 2.0 + ref_.a_norm;
    ref_.x = {t_.robot_x[t0], t_.robot_y[t0], t_.sheet_x[t0], t_.sheet_y[t0]};
    ref_.squares = double{t_.robot_sq[t0]} + double{t_.sheet_sq[t0]};
    ref_.x_sum = one_norm(ref_.x);
    set_.cables[0] = t0;
    set_.size = 1;
  }

  // Two cables: one taut equation; its base point is the nearest point to x_ref on it.
  void enter_pair(std::size_t t1) {
    if (interrupt_.requested() || !load_pair(t1)) {
      return;
    }
    for (std::size_t t2 = t1 + 1; t2 < n_; ++t2) {
      enter_triple(t2);
    }
  }

  // False when the pair's row is not certainly independent: its subtree went to the reference.
  bool load_pair(std::size_t t1) {
    triple_screen_.ready = false;
    set_.cables[1] = t1;
    set_.size = 2;
    const Vec4 a1 = row(t1);
    const double norm_sq = root_.norm_sq[t1];
    pair_.bound1 = 1.0 / norm_sq;
    const double distance = std::sqrt(norm_sq);
    if (!(pair_.bound1 < kMaxRankBound) || classify_row(distance, t_.tolerances.dependent_row(0.0),
                                                        distance) != RowKind::Independent) {
      reference_subtree(set_);
      return false;
    }
    pair_.d1 = std::sqrt(norm_sq);
    pair_.inv11 = 1.0 / pair_.d1;
    pair_.e1 = scaled(a1, pair_.inv11);
    pair_.base1 = add(ref_.x, (root_.c[t1] - dot(a1, ref_.x)) / norm_sq, a1);
    // Later cables need their component along e1 for the triangular factor, every cable for
    // its lean on the faces of the pair's planes.
    project_rows(root_.a0, root_.a1, root_.a2, root_.a3, pair_.e1, 0, n_, prefix_.e1);
    // For the plane's reduced Hessian without its basis (empty_by_hint_over_robots).
    if (n_ >= PruningBounds::kMinRobots) {
      project_rows(root_.a0, root_.a1, root_.a2, root_.a3, {a1[0], a1[1], -a1[2], -a1[3]}, t1 + 1,
                   n_, prefix_.s1);
    }
    // The third rows and the quick cut read the pair from the frame.
    quick_frame_.t1 = t1;
    quick_frame_.e1 = pair_.e1;
    quick_frame_.inv11 = pair_.inv11;
    quick_frame_.bound1 = pair_.bound1;
    filter_pair_killers();
    screen_pair_triples();
    return true;
  }

  // The quick cut sees the robots' box as centre, half-widths and largest |coordinate|.
  void frame_box() {
    const RobotBox& b = robot_box_;
    quick_frame_.centre_x = 0.5 * (b.x_low + b.x_high);
    quick_frame_.centre_y = 0.5 * (b.y_low + b.y_high);
    quick_frame_.half_x = 0.5 * (b.x_high - b.x_low);
    quick_frame_.half_y = 0.5 * (b.y_high - b.y_low);
    quick_frame_.largest = std::max(std::max(std::abs(b.x_low), std::abs(b.x_high)),
                                    std::max(std::abs(b.y_low), std::abs(b.y_high)));
  }

  std::span<const std::size_t> pair_killers() const {
    return {pair_killers_.data(), pair_killer_count_};
  }

  // Every three-cable extension of the pair at once, with the killers as they stand: one tight
  // pass, two prefixes at a time, costs far less than the same cuts spread over the walk.
  void screen_pair_triples() {
    const std::size_t t1 = set_.cables[1];
    if (n_ < PruningBounds::kMinRobots || extensions_only_) {
      return;
    }
    std::fill(triple_screen_.empty + t1 + 1, triple_screen_.empty + n_,
              static_cast<unsigned char>(0));
    quick_cut(quick_frame_, pair_killers(), t1 + 1, n_, triple_screen_.empty);
    triple_screen_.ready = true;
    triple_screen_.killers_seen = killer_updates_;
  }

  void enter_triple(std::size_t t2) {
    if (interrupt_.requested()) {
      return;
    }
    note_new_triples();
    if (triple_screen_.ready && triple_screen_.empty[t2] != 0) {
      // The pair's screen found the face empty: the set and every extension could report only
      // a point of it.
      stats_.pruned += sets_extending(3, t2);
      return;
    }
    set_.cables[2] = t2;
    set_.size = 3;
    const Vec4 a2 = row(t2);
    const ThirdRow third = third_row(quick_frame_, t2);
    const Vec4& w = third.w;
    const double d2_sq = third.d2_sq;
    plane_.r12 = third.r12;
    plane_.bound2 = third.bound2;
    if (!third.independent) {
      reference_subtree(set_);
      return;
    }
    // The pair's screen tried the killers as they stood when it was entered.
    const bool killers_new =
        !triple_screen_.ready || triple_screen_.killers_seen != killer_updates_;
    if (n_ >= PruningBounds::kMinRobots && killers_new && empty_by_hint_over_robots(t2)) {
      // The three-cable set and every extension could report only a point of the empty face.
      stats_.pruned += sets_extending(3, t2);
      return;
    }
    plane_.d2 = std::sqrt(d2_sq);
    plane_.inv22 = 1.0 / plane_.d2;
    plane_.inv12 = -plane_.r12 * pair_.inv11 * plane_.inv22;
    plane_.e2 = scaled(w, plane_.inv22);
    plane_.base2 = add(pair_.base1, (root_.c[t2] - dot(a2, pair_.base1)) / d2_sq, w);
    complete_basis(pair_.e1, plane_.e2, plane_.f1, plane_.f2);
    plane_.p11 = sdot(plane_.f1, plane_.f1);
    plane_.p12 = sdot(plane_.f1, plane_.f2);
    plane_.p22 = sdot(plane_.f2, plane_.f2);
    // Once the tied group has its seed, the certificate mostly skips the subtree before its
    // face is built (at a tied point faces are never empty); before, the face is cheaper and
    // mostly prunes first.
    TieCertificate tie;
    const bool certify_first = tied_.root_near_plane && tied_.group->seed_known();
    if (certify_first && subtree_settled_at_plane_point(t2, tie)) {
      return;
    }
    // Most faces are empty after a cut or two: the face projects only what it is cut with.
    const bool projected = build_face();
    if (face_.known && face_.empty && face_.definite) {
      // The three-cable set and every extension could report only a point of the empty face.
      stats_.pruned += sets_extending(3, t2);
      return;
    }
    if (!tied_.root_near_plane) {
      locate_reference_on_plane();
    } else if (!certify_first && subtree_settled_at_plane_point(t2, tie)) {
      return;
    }
    // Only later cables extend the set.
    if (!projected) {
      project_rows(root_.a0, root_.a1, root_.a2, root_.a3, plane_.e2, t2 + 1, n_, prefix_.e2);
      project_plane(root_, plane_.f1, plane_.f2, plane_.base2, t2 + 1, n_, prefix_.u1, prefix_.u2,
                    prefix_.residual);
    }
    if (extensions_only_) {
      // The set was reported by the first walk: solve it for the state its extensions use.
      const FastSolveStats counted = stats_;
      const std::size_t reported = list_for(3).size();
      solve_triple();
      stats_ = counted;
      list_for(3).resize(reported);
    } else {
      solve_triple();
    }
    if (defer_for_tied_group(tie)) {
      // The extensions wait for the group: once it is settled and they meet its seed, they
      // join it; otherwise they are walked after all.
      tied_.group->defer({set_.cables[0], set_.cables[1], t2}, tie.x, tie.radius);
      stats_.joined_tied_point += sets_extending(3, t2) - 1;
      return;
    }
    for (std::size_t t3 = t2 + 1; t3 < n_; ++t3) {
      if (face_.known && touching_[t3] == 0 && extensions_isolated(t3)) {
        // The four-cable set and its n - 1 - t3 extensions.
        stats_.pruned += sets_extending(4, t3);
        continue;
      }
      enter_quad(t3);
    }
  }

  // The face of the current three-cable prefix cut by the cables that emptied the latest faces,
  // without the plane's orthonormal basis (quick_cut.hpp): true when one of them certainly
  // empties it and the plane's reduced Hessian is certainly definite (every extension then has
  // an isolated equilibrium).
  bool empty_by_hint_over_robots(std::size_t t2) {
    triple_screen_.empty[t2] = 0;
    quick_cut(quick_frame_, pair_killers(), t2, t2 + 1, triple_screen_.empty);
    return triple_screen_.empty[t2] != 0;
  }

  // The killers that may cut the current pair's planes: every one but the pair's own cables.
  void filter_pair_killers() {
    pair_killer_count_ = 0;
    for (const std::size_t k : killers_) {
      if (k < n_ && k != set_.cables[0] && k != set_.cables[1]) {
        pair_killers_[pair_killer_count_++] = k;
      }
    }
  }

  // The cables that emptied the latest faces, the latest first.
  void remember_killer(std::size_t l) {
    auto found = std::find(killers_.begin(), killers_.end(), l);
    if (found == killers_.end()) {
      found = killers_.end() - 1;
    }
    std::move_backward(killers_.begin(), found, found + 1);
    killers_.front() = l;
    ++killer_updates_;
    filter_pair_killers();
  }

  // tau_l of pruning_bounds.hpp for the current face: how far off the plane a reported point
  // may move cable l's residual is the lesser of the two bounds there.
  double face_tolerance(std::size_t l) const {
    const auto [beta1, beta2] = plane_coefficients(l);
    const double lean = PruningBounds::lean(beta1, beta2, face_.row_residual1, face_.row_residual2,
                                            root_.norm[l], face_.gain);
    return taut_row_residual(l, face_.reach, face_.tie) +
           std::min(root_.norm[l] * face_.slab, lean);
  }

  // The coefficients (beta1, beta2) of cable l's row projected on the plane's two taut rows.
  std::array<double, 2> plane_coefficients(std::size_t l) const {
    const double beta2 = prefix_.e2[l] * plane_.inv22;
    return {(prefix_.e1[l] - plane_.r12 * beta2) * pair_.inv11, beta2};
  }

  // |beta1| + |beta2| of plane_coefficients.
  double plane_coefficient_sum(std::size_t l) const {
    const auto [beta1, beta2] = plane_coefficients(l);
    return std::abs(beta1) + std::abs(beta2);
  }

  // Bound on the exact residual of taut row l at a point of max-norm m: tie(m) and the
  // reference's rounding of it.
  double taut_row_residual(std::size_t l, double m) const {
    return taut_row_residual(l, m, t_.tolerances.tie(m));
  }
  // The same with tie(m) given.
  double taut_row_residual(std::size_t l, double m, double tie) const {
    return tie + PruningBounds::residual_rounding(root_.c_abs[l], root_.abs_sum[l], m) +
           PruningBounds::own_rounding(root_.c_abs[l], root_.abs_sum[l], m);
  }

  // Whether cable l's residual is at most tau_l somewhere on `polygon` (affine: at a vertex).
  bool reaches(const Polygon& polygon, std::size_t l) const {
    const double limit = face_columns_.tolerance[l];
    for (std::size_t i = 0; i < polygon.size; ++i) {
      const PlanePoint& p = polygon.vertices[i];
      if (prefix_.residual[l] - prefix_.u1[l] * p[0] - prefix_.u2[l] * p[1] <= limit) {
        return true;
      }
    }
    return false;
  }

  // The current three-cable prefix's face, and which later cables touch it. Left unknown when
  // the plane's parameters are not bounded by the support test, or the slab around the plane
  // is not thin: then nothing under the prefix is skipped. Each cable is projected onto the
  // plane just before it cuts; returns whether every cable after the prefix has been.
  bool build_face() {
    face_.known = false;
    face_.empty = false;
    if (n_ < PruningBounds::kMinRobots) {
      return false;
    }
    const double det = plane_.f1[0] * plane_.f2[1] - plane_.f2[0] * plane_.f1[1];
    if (!(std::abs(det) > PruningBounds::kMinPlaneDeterminant)) {
      return false;
    }
    // B: how far the plane's points move (max-norm) per unit that the box widens.
    const double growth =
        std::sqrt(2.0 * (plane_.f1[0] * plane_.f1[0] + plane_.f1[1] * plane_.f1[1] +
                         plane_.f2[0] * plane_.f2[0] + plane_.f2[1] * plane_.f2[1])) /
        std::abs(det);
    // ||R^-1||_2 sqrt(2), with slack for our rounding.
    const double gain = std::sqrt(2.0 * plane_.bound2) * PruningBounds::kWidthSlack;
    const double kappa = gain * slab_.beta * (growth + 1.0);
    if (!(kappa <= PruningBounds::kMaxSlabGain)) {
      return false;
    }
    // The parallelogram of plane points whose Po lies in the box; the largest |x|_inf at its
    // corners bounds it on the whole parallelogram.
    const double inverse_det = 1.0 / det;
    const double xs[4] = {robot_box_.x_low, robot_box_.x_high, robot_box_.x_high, robot_box_.x_low};
    const double ys[4] = {robot_box_.y_low, robot_box_.y_low, robot_box_.y_high, robot_box_.y_high};
    double unwidened = 0.0;
    for (std::size_t i = 0; i < 4; ++i) {
      const double dx = xs[i] - plane_.base2[0];
      const double dy = ys[i] - plane_.base2[1];
      face_buffer_[i] = {(plane_.f2[1] * dx - plane_.f2[0] * dy) * inverse_det,
                         (plane_.f1[0] * dy - plane_.f1[1] * dx) * inverse_det};
      unwidened = std::max(unwidened, inf_norm(point_at(face_buffer_[i][0], face_buffer_[i][1])));
    }
    const double slab = gain * (slab_.alpha + slab_.beta * unwidened) / (1.0 - kappa);
    face_.slab = slab;
    // Widened by the slab, the box moves each corner by (±slab, ±slab) in Po, so by at most
    // slab B in max-norm: M = unwidened + slab B, and the slab itself on top.
    face_.reach = unwidened + slab * growth + slab;
    if (!std::isfinite(face_.reach)) {
      return false;
    }
    for (std::size_t i = 0; i < 4; ++i) {
      const double dx = (i == 0 || i == 3) ? -slab : slab;
      const double dy = i < 2 ? -slab : slab;
      face_buffer_[i][0] += (plane_.f2[1] * dx - plane_.f2[0] * dy) * inverse_det;
      face_buffer_[i][1] += (plane_.f1[0] * dy - plane_.f1[1] * dx) * inverse_det;
    }
    face_.tie = t_.tolerances.tie(face_.reach);
    face_.row_residual1 = taut_row_residual(set_.cables[1], face_.reach, face_.tie);
    face_.row_residual2 = taut_row_residual(set_.cables[2], face_.reach, face_.tie);
    face_.gain = gain;
    face_.known = true;
    face_.definite = plane_.p11 * plane_.p22 - plane_.p12 * plane_.p12 > 0.0 &&
                     certainly_isolated(smallest_eigenvalue_2x2(plane_.p11, plane_.p12, plane_.p22),
                                        flat_curvature_);

    // Cut by every cable but the prefix's, the one that emptied the last face first. A face
    // still there after a few cuts mostly stays: the other cables are projected at once.
    Polygon polygon{face_buffer_, 4};
    PlanePoint* spare = clip_buffer_;
    std::size_t cuts = 0;
    bool all_projected = false;
    const auto cut = [&](std::size_t l) {
      if (!all_projected && ++cuts > kCutsProjectedOneByOne) {
        project_plane(root_, plane_.f1, plane_.f2, plane_.base2, 0, n_, prefix_.u1, prefix_.u2,
                      prefix_.residual);
        project_rows(root_.a0, root_.a1, root_.a2, root_.a3, plane_.e2, 0, n_, prefix_.e2);
        all_projected = true;
      } else if (!all_projected) {
        project_plane(root_, plane_.f1, plane_.f2, plane_.base2, l, l + 1, prefix_.u1, prefix_.u2,
                      prefix_.residual);
        project_rows(root_.a0, root_.a1, root_.a2, root_.a3, plane_.e2, l, l + 1, prefix_.e2);
      }
      const Polygon next = clip(polygon, prefix_.residual[l] + face_tolerance(l), prefix_.u1[l],
                                prefix_.u2[l], spare);
      if (next.vertices != polygon.vertices) {
        spare = polygon.vertices;
        polygon = next;
      }
      return polygon.size > 0;
    };
    const std::size_t t1 = set_.cables[1];
    const std::size_t t2 = set_.cables[2];
    const auto in_prefix = [&](std::size_t l) { return l == set_.cables[0] || l == t1 || l == t2; };
    const std::size_t hint = killers_.front();
    bool empty = hint < n_ && !in_prefix(hint) && !cut(hint);
    for (std::size_t l = 0; l < n_ && !empty; ++l) {
      if (!in_prefix(l) && l != hint && !cut(l)) {
        remember_killer(l);
        empty = true;
      }
    }
    face_.polygon = polygon;
    face_.empty = empty;
    if (empty) {
      std::fill(touching_ + t2 + 1, touching_ + n_, static_cast<unsigned char>(0));
      return false;
    }
    // Every cable is projected now (a face that survives its cuts was cut by all of them).
    FaceColumnsPass columns;
    columns.e1 = prefix_.e1;
    columns.e2 = prefix_.e2;
    columns.c_abs = root_.c_abs;
    columns.abs_sum = root_.abs_sum;
    columns.norm = root_.norm;
    columns.inv11 = pair_.inv11;
    columns.inv22 = plane_.inv22;
    columns.r12 = plane_.r12;
    columns.reach = face_.reach;
    columns.tie = face_.tie;
    columns.slab = face_.slab;
    columns.row_residual1 = face_.row_residual1;
    columns.row_residual2 = face_.row_residual2;
    columns.gain = face_.gain;
    fill_face_columns(columns, n_, face_columns_.row_tolerance, face_columns_.plane_sum,
                      face_columns_.tolerance);
    for (std::size_t l = t2 + 1; l < n_; ++l) {
      touching_[l] = static_cast<unsigned char>(reaches(polygon, l));
    }
    return true;
  }

  // Whether every set that extends the current prefix by t3 has an isolated equilibrium, so
  // that the rules check its taut rows: where the plane's reduced Hessian is definite, every
  // flat in the plane is curved; else t3's row must certainly be independent of the first two
  // (five-cable extensions then have a point or the line of the three as flat) and that line
  // certainly curved.
  bool extensions_isolated(std::size_t t3) const {
    if (face_.definite) {
      return true;
    }
    const double v1 = prefix_.u1[t3];
    const double v2 = prefix_.u2[t3];
    if (plane_row_kind(t3, std::sqrt(v1 * v1 + v2 * v2)) != RowKind::Independent) {
      return false;
    }
    const double curvature = curvature_across(plane_.p11, plane_.p12, plane_.p22, v1, v2);
    return certainly_isolated(std::abs(curvature), flat_curvature_);
  }

  // Passes the three-cable candidates appended since the last call to the tied group, in
  // order.
  // Where the current reference cable's rows lie near one plane: certifies the three-cable
  // prefix's subtree (into `tie`) and returns true when it need not be walked, counting its
  // sets. Kept out of enter_triple, whose code the common case runs.
  [[gnu::noinline]] bool subtree_settled_at_plane_point(std::size_t t2, TieCertificate& tie) {
    locate_reference_on_plane();
    tie = certify_plane_subtree();
    if (tie.holds && some_cable_overstretched_near(tie.x, tie.x_norm, tie.radius)) {
      // Every candidate of the subtree would lie where this cable is more stretched than the
      // taut ones: the set and every extension are rejected.
      stats_.pruned += sets_extending(3, t2);
      return true;
    }
    if (tie.holds && tied_.group->settled() && tied_.group->meets_seed(tie.x, tie.radius)) {
      // The set and all its extensions can only be rejected or join the settled group.
      stats_.joined_tied_point += sets_extending(3, t2);
      return true;
    }
    return false;
  }

  // The offset of the plane's base point from the reference cable's own stationary point, along
  // the plane's null-space basis and in the S metric: the right-hand side of the triple's
  // stationarity system, which its solve and the tie certificate start from.
  void locate_reference_on_plane() {
    const Vec4 offset = sub(plane_.base2, ref_.x);
    plane_.bt1 = -sdot(plane_.f1, offset);
    plane_.bt2 = -sdot(plane_.f2, offset);
    plane_.base2_defect = sdot(offset, offset);
  }

  void note_new_triples() {
    if (tied_.group == nullptr) {
      return;
    }
    const auto& triples = list_for(3);
    for (; tied_.triples_noted < triples.size(); ++tied_.triples_noted) {
      tied_.group->note(t_, triples[tied_.triples_noted]);
    }
  }

  // Whether the current reference cable's pair rows all lie so near one plane that every row
  // certainly depends on any two certainly independent ones (rows_depend_on_every_plane_pair
  // decides per pair); a row's distance from the plane is its length along the plane's normals.
  void find_root_plane(double largest_row) {
    tied_.root_near_plane = false;
    if (tied_.group == nullptr || tied_.no_common_plane) {
      return;
    }
    const double limit = t_.tolerances.dependent_row(0.0);
    if (!tied_.normals_known && !find_common_plane(2.0 * limit)) {
      tied_.no_common_plane = true;
      return;
    }
    double omega = 0.0;
    for (std::size_t l = 0; l < n_; ++l) {
      const Vec4 a = row(l);
      const double d1 = dot(a, tied_.normal1);
      const double d2 = dot(a, tied_.normal2);
      omega = std::max(omega, std::sqrt(d1 * d1 + d2 * d2));
    }
    tied_.root_omega = omega;
    tied_.root_largest_row = largest_row;
    tied_.root_near_plane = omega < limit;
  }

  // The rows of every reference cable t0 are differences g_l - g_t0 of one vector per cable
  // (as rounded), so if one reference cable's rows are within `limit` of a plane, every other
  // cable's are within twice that of it: the plane is found once, from the first reference
  // cable's rows (the two leading eigenvectors of sum a a'), and reused. False when those rows
  // are not within `limit` of any plane.
  bool find_common_plane(double limit) {
    Eigen::Matrix4d gram = Eigen::Matrix4d::Zero();
    for (std::size_t l = 0; l < n_; ++l) {
      const Eigen::Vector4d a(root_.a0[l], root_.a1[l], root_.a2[l], root_.a3[l]);
      gram.noalias() += a * a.transpose();
    }
    // Rows within `limit` of a plane leave the second smallest eigenvalue at most n limit^2,
    // and it is at least e3 / (4 e2) (e_k the sums of the principal k x k minors): most
    // formations are decided here without the eigen solve.
    const double bound = static_cast<double>(n_) * limit * limit;
    if (principal_minor_sum3(gram) > 4.0 * principal_minor_sum2(gram) * bound) {
      return false;
    }
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix4d> eigen(gram);
    if (eigen.info() != Eigen::Success) {
      return false;
    }
    // Eigenvalues ascend: the first two vectors are the plane's normals.
    const auto& v = eigen.eigenvectors();
    tied_.normal1 = {v(0, 0), v(1, 0), v(2, 0), v(3, 0)};
    tied_.normal2 = {v(0, 1), v(1, 1), v(2, 1), v(3, 1)};
    tied_.normals_known = true;
    return true;
  }

  // The current three-cable prefix, its plane computed: whether every set under it can only be
  // rejected or be a candidate near the plane's stationary point.
  // - The plane's equilibrium is certainly isolated and its stationarity system well
  //   conditioned, so the reference reports the set's own candidate within DirectPoint::delta
  //   of our point, and every extension whose further rows depend on the plane at the plane's
  //   Gram-Schmidt point, within plane_point_error of it.
  // - Every further row certainly depends on the plane (rows_depend_on_every_plane_pair).
  TieCertificate certify_plane_subtree() const {
    if (tied_.group == nullptr || !tied_.root_near_plane) {
      return {};
    }
    const double threshold = flat_curvature_;
    const double smallest = smallest_eigenvalue_2x2(plane_.p11, plane_.p12, plane_.p22);
    if (!certainly_isolated(smallest, threshold)) {
      return {};
    }
    const double s = std::sqrt(plane_.bound2);
    if (!rows_depend_on_every_plane_pair(tied_.root_omega, s, tied_.root_largest_row,
                                         t_.tolerances.dependent_row(0.0))) {
      return {};
    }
    const double inverse = kkt_inverse_bound(s, 0.5 / smallest);
    if (!(inverse <= kMaxKktInverse)) {
      return {};
    }
    const double det = plane_.p11 * plane_.p22 - plane_.p12 * plane_.p12;
    const double th1 = (plane_.p22 * plane_.bt1 - plane_.p12 * plane_.bt2) / det;
    const double th2 = (plane_.p11 * plane_.bt2 - plane_.p12 * plane_.bt1) / det;
    const DirectPoint p = direct_point(th1, th2, s, inverse);
    return {true, p.x, p.x_norm, plane_point_error(p.delta, p.x_norm)};
  }

  // Whether the current prefix's extensions wait for the tied group (see TiedPointGroup): when
  // its seed is known, if they meet it; before, if no cable can be slack near their point, so
  // that they are likely to tie with the seed to come.
  bool defer_for_tied_group(const TieCertificate& tie) {
    if (!tie.holds) {
      return false;
    }
    switch (tied_.group->phase()) {
      case TiedPointGroup::Phase::Looking:
        return no_cable_slack_near(tie.x, tie.x_norm, tie.radius);
      case TiedPointGroup::Phase::Off:
        return false;
      case TiedPointGroup::Phase::Open:
      case TiedPointGroup::Phase::Settled:
        return tied_.group->meets_seed(tie.x, tie.radius);
    }
    return false;
  }

  // Whether every cable's float residual stays at or below the tie tolerance at every point
  // within `radius` of x (bounded by ResidualBound). The cable that broke it last is tried
  // first.
  bool no_cable_slack_near(const Vec4& x, double x_norm, double radius) {
    const ResidualBound bound(root_, x, x_norm, radius);
    const double tie = t_.tolerances.tie(std::max(0.0, x_norm - radius));
    if (tied_.hint < n_ && !(bound(tied_.hint) <= tie)) {
      return false;
    }
    double largest = -std::numeric_limits<double>::infinity();
    std::size_t worst = 0;
    for (std::size_t l = 0; l < n_; ++l) {
      const double b = bound(l);
      if (!(b <= largest)) {
        largest = b;
        worst = l;
      }
    }
    if (!(largest <= tie)) {
      tied_.hint = worst;
      return false;
    }
    return true;
  }

  // Whether some cable's float residual stays below minus the tie tolerance at every point
  // within `radius` of x (bounded the same way): the reference rejects any set whose
  // solution lies there, whether that cable is taut in it (its row does not hold) or not (it is
  // more stretched than the taut ones). The cable found last is tried first.
  bool some_cable_overstretched_near(const Vec4& x, double x_norm, double radius) {
    const ResidualBound bound(root_, x, x_norm, radius);
    const double tie = t_.tolerances.tie(x_norm + radius);
    if (tied_.overstretched < n_ && bound(tied_.overstretched) < -tie) {
      return true;
    }
    for (std::size_t l = 0; l < n_; ++l) {
      if (bound(l) < -tie) {
        tied_.overstretched = l;
        return true;
      }
    }
    return false;
  }

  Vec4 point_at(double th1, double th2) const {
    return add(add(plane_.base2, th1, plane_.f1), th2, plane_.f2);
  }

  // Three cables: the stationary point of D on the plane, P th = bt.
  void solve_triple() {
    ++stats_.sets;
    plane_.point_known = false;
    const double det = plane_.p11 * plane_.p22 - plane_.p12 * plane_.p12;
    const double smallest = smallest_eigenvalue_2x2(plane_.p11, plane_.p12, plane_.p22);
    const double s = std::sqrt(plane_.bound2);
    if (!certainly_isolated(smallest, flat_curvature_)) {
      finish_by_reference_unless_continuum();
      return;
    }
    const double th1 = (plane_.p22 * plane_.bt1 - plane_.p12 * plane_.bt2) / det;
    const double th2 = (plane_.p11 * plane_.bt2 - plane_.p12 * plane_.bt1) / det;
    // Four- and five-cable sets whose further rows depend on these two share this point.
    plane_.point_known = true;
    plane_.th1 = th1;
    plane_.th2 = th2;
    plane_.point_norm = inf_norm(point_at(th1, th2));
    double inverse = kkt_inverse_bound(s, 0.5 / smallest);
    if (!(inverse <= kMaxKktInverse)) {
      inverse = kkt_inverse_norm<6>();
    }
    if (!(inverse <= kMaxKktInverse)) {
      finish_by_reference();
      return;
    }
    decide_direct(direct_point(th1, th2, s, inverse),
                  plane_.base2_defect - (plane_.bt1 * th1 + plane_.bt2 * th2));
  }

  void enter_quad(std::size_t t3) {
    if (interrupt_.requested()) {
      return;
    }
    set_.cables[3] = t3;
    set_.size = 4;
    quad_rows_.known = false;
    quad_point_.known = false;
    line_.v1 = prefix_.u1[t3];
    line_.v2 = prefix_.u2[t3];
    const double d3_sq = line_.v1 * line_.v1 + line_.v2 * line_.v2;
    line_.d3 = std::sqrt(d3_sq);
    switch (plane_row_kind(t3, line_.d3)) {
      case RowKind::Independent:
        break;
      case RowKind::Dependent:
        dependent_quad(t3);
        return;
      case RowKind::Uncertain:
        reference_subtree(set_);
        return;
    }
    line_ = line_through(t3, line_.v1, line_.v2, line_.d3);
    if (!(line_.bound3 < kMaxRankBound)) {
      reference_subtree(set_);
      return;
    }
    std::optional<LeafWindow> window;
    solve_quad(window);
    // Five-cable extensions must reach the face where t3 is taut as well.
    const bool prune_leaves =
        face_.known &&
        (face_.definite || certainly_isolated(std::abs(line_.curvature), flat_curvature_));
    if (prune_leaves && !window) {
      window = leaf_window(t3, line_);
    }
    if (prune_leaves && window->low > window->high) {
      stats_.pruned += n_ - 1 - t3;
      return;
    }
    // The window is where t3 is taut on the face: the part of the face where it may be taut
    // (taut_part_of_face) would cut hardly a leaf more.
    if (prune_leaves) {
      admit_to_window(*window, line_, t3 + 1);
    }
    for (std::size_t t4 = t3 + 1; t4 < n_; ++t4) {
      if (prune_leaves && face_columns_.admitted[t4] == 0) {
        ++stats_.pruned;
        continue;
      }
      solve_leaf(t4);
    }
    flush_leaf();
  }

  // face_columns_.admitted[l] for every cable l from `begin` on: whether it touches the face
  // and window_admits(w, line, l), by the same arithmetic in one vectorised pass. Requires a
  // non-empty window on a non-empty face.
  void admit_to_window(const LeafWindow& w, const LineLevel& line, std::size_t begin) {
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
    pass.rounding_scale = ref_.c_max + ref_.abs_max * (2.0 * w.reach);
    trelkit::admit_to_window(pass, begin, n_, face_columns_.admitted);
  }

  // Cable l's lean over the three taut rows of `line`, with our rounding at the window's points.
  double lean_on_line(const LeafWindow& w, const LineLevel& line, std::size_t l) const {
    const std::array<double, 3> gamma = PruningBounds::coefficients_over_rows(
        w.rows, {prefix_.e1[l], prefix_.e2[l], along_third_row(line, l)});
    return PruningBounds::leaf_lean(gamma, face_columns_.plane_sum[l], w.tau, ref_.c_max,
                                    ref_.abs_max, 2.0 * w.reach);
  }

  // The window of the line where the plane meets cable `third`'s row (line_through), cut by
  // the cables that rejected the latest leaves: at a reported point's place on the line,
  // cable l's residual line_residual(l) - s q_l is at least -(tau_l + lean_l).
  LeafWindow leaf_window(std::size_t third, const LineLevel& line) const {
    LeafWindow w;
    if (face_.empty) {
      // No point of the face is left to any reported point (and not every cable was
      // projected onto its plane).
      w.low = 1.0;
      w.high = 0.0;
      return w;
    }
    w.rows.rows = {{{pair_.d1, 0.0, 0.0},
                    {plane_.r12, plane_.d2, 0.0},
                    {prefix_.e1[third], prefix_.e2[third], line.d3}}};
    w.rows.inverse_diagonal = {pair_.inv11, plane_.inv22, line.inv33};
    w.tau = {face_.row_residual1, face_.row_residual2, face_columns_.row_tolerance[third]};
    w.reach = PruningBounds::window_reach(face_.reach, line.bound3,
                                          std::max({w.tau[0], w.tau[1], w.tau[2]}),
                                          std::sqrt(dot(plane_.base2, plane_.base2)),
                                          std::sqrt(line.tb1 * line.tb1 + line.tb2 * line.tb2));
    w.low = -w.reach;
    w.high = w.reach;
    const auto cut = [&](std::size_t l) {
      if (l >= n_) {
        return;
      }
      const double bound =
          line_residual(line, l) + face_columns_.row_tolerance[l] + lean_on_line(w, line, l);
      const double q = along_line(line, l);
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
    for (const std::size_t l : leaf_killers_) {
      cut(l);
    }
    return w;
  }

  // Whether cable l, taut besides the line's rows, can be within its tolerance somewhere in
  // the line's window. A window or band that is not a number admits every cable.
  bool window_admits(const LeafWindow& w, const LineLevel& line, std::size_t l) const {
    if (w.low > w.high) {
      return false;
    }
    const double band = face_columns_.row_tolerance[l] + lean_on_line(w, line, l);
    const double r = line_residual(line, l);
    const double q = along_line(line, l);
    if (q == 0.0) {
      return !(std::abs(r) > band);
    }
    const double a = (r - band) / q;
    const double b = (r + band) / q;
    return !(std::max(a, b) < w.low || std::min(a, b) > w.high);
  }

  // The part of the face where cable l may be taut as well (its residual at most tau_l).
  Polygon taut_part_of_face(std::size_t l) {
    return clip(face_.polygon, face_tolerance(l) - prefix_.residual[l], -prefix_.u1[l],
                -prefix_.u2[l], thin_buffer_);
  }

  // The line where cable l's row, independent of the plane's two, cuts the plane: R^-1 of the
  // three rows (with its Frobenius bound), the line's point tb nearest to base2 on l's taut
  // equation and its direction w, and D along it. (v1, v2) is l's row across the plane and d3
  // its length.
  LineLevel line_through(std::size_t l, double v1, double v2, double d3) const {
    LineLevel line;
    line.v1 = v1;
    line.v2 = v2;
    line.d3 = d3;
    const double d3_sq = v1 * v1 + v2 * v2;
    // R^-1 of the three rows, upper triangular; ||R^-1||_F^2 >= 1 / sigma_min^2.
    const double r13 = prefix_.e1[l];
    const double r23 = prefix_.e2[l];
    line.inv33 = 1.0 / line.d3;
    line.inv23 = -r23 * plane_.inv22 * line.inv33;
    line.inv13 = (plane_.r12 * r23 - r13 * plane_.d2) * pair_.inv11 * plane_.inv22 * line.inv33;
    line.bound3 = pair_.inv11 * pair_.inv11 + plane_.inv22 * plane_.inv22 +
                  line.inv33 * line.inv33 + plane_.inv12 * plane_.inv12 + line.inv23 * line.inv23 +
                  line.inv13 * line.inv13;
    const double step = prefix_.residual[l] / d3_sq;
    line.tb1 = step * line.v1;
    line.tb2 = step * line.v2;
    line.w1 = line.v2 * line.inv33;
    line.w2 = -line.v1 * line.inv33;
    // D along the line: D(tb + t w) = tb_defect + 2 t g + t^2 h.
    const double ptb1 = plane_.p11 * line.tb1 + plane_.p12 * line.tb2;
    const double ptb2 = plane_.p12 * line.tb1 + plane_.p22 * line.tb2;
    line.defect = plane_.base2_defect - 2.0 * (plane_.bt1 * line.tb1 + plane_.bt2 * line.tb2) +
                  line.tb1 * ptb1 + line.tb2 * ptb2;
    line.slope = line.w1 * (ptb1 - plane_.bt1) + line.w2 * (ptb2 - plane_.bt2);
    line.curvature = line.w1 * (plane_.p11 * line.w1 + plane_.p12 * line.w2) +
                     line.w2 * (plane_.p12 * line.w1 + plane_.p22 * line.w2);
    return line;
  }

  // Four cables whose third row depends on the first two (a drawn-in copy of the sheet makes
  // every row depend on two). Where the third row certainly fails at the plane's point the set
  // is rejected here, else the reference decides it. Every five-cable extension whose fifth
  // cable's row depends on the first two as well has the stationary point of the first two, and
  // fails where either further row fails there.
  void dependent_quad(std::size_t t3) {
    quad_rows_.known = false;
    bool taut_rows_fail = plane_row_fails(t3);
    if (taut_rows_fail) {
      ++stats_.sets;
      ++stats_.rejected;
    } else {
      taut_rows_fail = solve_by_reference().taut_rows_fail;
    }
    // Where the plane's reduced Hessian is definite, every flat in it is curved: the five-cable
    // extensions must reach the part of the face where t3 is taut too.
    const bool prune_leaves = face_.known && face_.definite;
    const Polygon thin = prune_leaves ? taut_part_of_face(t3) : Polygon{};
    for (std::size_t t4 = t3 + 1; t4 < n_; ++t4) {
      set_.cables[4] = t4;
      set_.size = 5;
      if (prune_leaves && (touching_[t4] == 0 || !reaches(thin, t4))) {
        ++stats_.pruned;
      } else if (row_depends_on_plane(t4) && (taut_rows_fail || plane_row_fails(t4))) {
        // The reference's point is the plane's, where one of the two rows fails.
        ++stats_.sets;
        ++stats_.rejected;
        audit_rejection();
      } else if (line_point_fails(t4, t3)) {
        ++stats_.sets;
        ++stats_.rejected;
        ++stats_.rejected_at_dependent_point;
        audit_rejection();
      } else {
        (void)solve_extension_by_reference();
      }
    }
    set_.size = 4;
  }

  // Whether the reference certainly rejects the current five-cable set, whose third row (cable
  // `dep`) depends on the first two and whose last row (cable l) is certainly independent of
  // them: the reference's flat is then the line where l's row cuts the plane, and its point the
  // stationary point of D there, which it finds in double precision by another elimination
  // and rounds to float. Where the line is certainly curved and well conditioned, that point
  // is within delta of ours, as for decide_direct: the set fails when dep's row certainly
  // fails there (the reference's taut-row test), or the depth or the support polygon
  // certainly does. Where it is badly conditioned, the set fails when no point of the line's
  // window holds dep's row.
  bool line_point_fails(std::size_t l, std::size_t dep) {
    const double v1 = prefix_.u1[l];
    const double v2 = prefix_.u2[l];
    const double d3 = std::sqrt(v1 * v1 + v2 * v2);
    if (plane_row_kind(l, d3) != RowKind::Independent) {
      return false;
    }
    const LineLevel line = line_through(l, v1, v2, d3);
    if (!(line.bound3 < kMaxRankBound) ||
        !certainly_isolated(std::abs(line.curvature), flat_curvature_)) {
      return false;
    }
    const double s = std::sqrt(line.bound3);
    double inverse = kkt_inverse_bound(s, 0.5 / std::abs(line.curvature));
    if (!(inverse <= kMaxKktInverse)) {
      inverse = line_kkt_inverse_norm(line);
    }
    if (!(inverse <= kMaxKktInverse)) {
      return face_.known && !window_admits(leaf_window(l, line), line, dep);
    }
    const double t = -line.slope / line.curvature;
    const DirectPoint p = direct_point(line.tb1 + t * line.w1, line.tb2 + t * line.w2, s, inverse);
    if (row_fails_at(p, dep)) {
      return true;
    }
    const double defect = line.defect + t * (2.0 * line.slope + t * line.curvature);
    return judge(p.x, p.x_norm, p.delta, defect, true) == Verdict::Reject;
  }

  // Whether the reference's taut-row test certainly fails for cable l's row at the stationary
  // point of the first two rows, which is its solution when l's row depends on them. The
  // reference finds that point by another elimination (within 1e-9 of it, relatively, when
  // the plane is this well conditioned), rounds it to float and evaluates the residual in
  // float: the band covers both.
  bool plane_row_fails(std::size_t l) const {
    if (!plane_.point_known) {
      return false;
    }
    const double m = plane_.point_norm;
    const double r =
        prefix_.residual[l] - (plane_.th1 * prefix_.u1[l] + plane_.th2 * prefix_.u2[l]);
    const double band = root_.abs_sum[l] * (1e-9 + 2.0 * kFloatUnit) * m +
                        kResidualRounding * root_.c_abs[l] +
                        kResidualRounding * root_.abs_sum[l] * m;
    return std::abs(r) - band > t_.tolerances.tie(m * (1.0 + 1e-6));
  }

  // How cable l's row, at distance d3 from the plane's two rows, stands to them; its
  // coefficients over them set the tolerance.
  RowKind plane_row_kind(std::size_t l, double d3) const {
    return classify_row(d3, t_.tolerances.dependent_row(plane_coefficient_sum(l)), root_.norm[l]);
  }

  // Whether cable l's row certainly depends on the first two taut rows.
  bool row_depends_on_plane(std::size_t l) const {
    const double v1 = prefix_.u1[l];
    const double v2 = prefix_.u2[l];
    return plane_row_kind(l, std::sqrt(v1 * v1 + v2 * v2)) == RowKind::Dependent;
  }

  // Residual of cable l at th = tb + t w: linear in t.
  double line_residual(std::size_t l) const { return line_residual(line_, l); }
  double line_residual(const LineLevel& line, std::size_t l) const {
    return prefix_.residual[l] - (line.tb1 * prefix_.u1[l] + line.tb2 * prefix_.u2[l]);
  }
  // Cable l's row along the line's direction e4 and along e3, the third row's direction in
  // the plane.
  double along_line(std::size_t l) const { return along_line(line_, l); }
  double along_line(const LineLevel& line, std::size_t l) const {
    return line.w1 * prefix_.u1[l] + line.w2 * prefix_.u2[l];
  }
  double along_third_row(std::size_t l) const { return along_third_row(line_, l); }
  double along_third_row(const LineLevel& line, std::size_t l) const {
    return (line.v1 * prefix_.u1[l] + line.v2 * prefix_.u2[l]) * line.inv33;
  }

  // Four cables: the stationary point of D on the line. With z = w1 f1 + w2 f2 a unit null
  // vector of the three rows, the reduced Hessian is z' 2S z = 2 h. `window` is set where the
  // line's window was needed.
  void solve_quad(std::optional<LeafWindow>& window) {
    ++stats_.sets;
    const double s = std::sqrt(line_.bound3);
    if (!certainly_isolated(std::abs(line_.curvature), flat_curvature_)) {
      finish_by_reference_unless_continuum();
      return;
    }
    double inverse = kkt_inverse_bound(s, 0.5 / std::abs(line_.curvature));
    if (!(inverse <= kMaxKktInverse)) {
      inverse = line_kkt_inverse_norm(line_);
    }
    // The stationary point on the line, and D there.
    const double t = -line_.slope / line_.curvature;
    const double th1 = line_.tb1 + t * line_.w1;
    const double th2 = line_.tb2 + t * line_.w2;
    quad_defect_ = line_.defect - line_.slope * line_.slope / line_.curvature;
    if (!(inverse <= kMaxKktInverse)) {
      if (inverse <= kMaxAnalysisKktInverse) {
        // Not the reference's point of these four cables (its least-squares solve may cut a
        // singular value off), but that of the extensions whose fifth row depends on theirs.
        quad_point_ = direct_point(th1, th2, s, inverse);
      }
      // The reference's point may lie far from ours, but only where its taut rows hold: in
      // the line's window.
      if (face_.known) {
        window = leaf_window(set_.cables[3], line_);
        if (window->low > window->high) {
          ++stats_.rejected;
          audit_rejection();
          return;
        }
      }
      // Where every singular value still passes the cut-off, the reference's point is ours, and
      // a test that certainly fails there rejects the set (a set that passes them all is left
      // to the reference, which reports its own values).
      const double sigma = kkt_smallest_singular_value<7>();
      if (sigma > certain_singular_value_floor(ref_.kkt_norm)) {
        const DirectPoint p = direct_point(th1, th2, s, 1.0 / sigma);
        if (judge(p.x, p.x_norm, p.delta, quad_defect_) == Verdict::Reject) {
          ++stats_.rejected;
          audit_rejection();
          return;
        }
      }
      finish_by_reference();
      return;
    }
    quad_point_ = direct_point(th1, th2, s, inverse);
    decide_direct(quad_point_, quad_defect_);
  }

  // The current five-cable set's LeafPoint, its solution at (th1, th2) and its last row's
  // components r3 and q on e3 and e4; only where the face is known (it bounds the reach).
  LeafPoint leaf_point(double th1, double th2, double r3, double q) const {
    const std::size_t t3 = set_.cables[3];
    const std::size_t t4 = set_.cables[4];
    LeafPoint p;
    p.th1 = th1;
    p.th2 = th2;
    p.rows.rows = {{{pair_.d1, 0.0, 0.0, 0.0},
                    {plane_.r12, plane_.d2, 0.0, 0.0},
                    {prefix_.e1[t3], prefix_.e2[t3], line_.d3, 0.0},
                    {prefix_.e1[t4], prefix_.e2[t4], r3, q}}};
    p.rows.inverse_diagonal = {pair_.inv11, plane_.inv22, line_.inv33, 1.0 / q};
    p.size = std::max(face_.reach, inf_norm(point_at(th1, th2)));
    p.tau = {face_.row_residual1, face_.row_residual2, face_columns_.row_tolerance[t3],
             face_columns_.row_tolerance[t4]};
    return p;
  }

  // Whether cable l is certainly overstretched at every point that the reference could report
  // for the current five-cable set (`PruningBounds::leaf_lean`).
  bool overstretched_off_leaf_point(const LeafPoint& p, std::size_t l) const {
    const double at_point = prefix_.residual[l] - prefix_.u1[l] * p.th1 - prefix_.u2[l] * p.th2;
    const double limit = -face_columns_.row_tolerance[l];
    if (!(at_point < limit)) {
      // The lean is never negative: a cable not overstretched at x* needs no lean.
      return false;
    }
    const std::array<double, 4> gamma = PruningBounds::coefficients_over_rows(
        p.rows, {prefix_.e1[l], prefix_.e2[l], along_third_row(l), along_line(l)});
    // The rounding of the row's residual also grows with its plane coefficients.
    return at_point + PruningBounds::leaf_lean(gamma, face_columns_.plane_sum[l], p.tau, ref_.c_max,
                                               ref_.abs_max, p.size) <
           limit;
  }

  // Whether some cable is certainly overstretched wherever the reference could put the current
  // five-cable set's point. The cables that did so for the latest sets are tried first; they
  // mostly do it again. Most sets that they miss have no such cable at all, so only every
  // kLeafScanPeriod-th miss looks for a new one among all cables.
  bool some_cable_overstretched_off_leaf_point(const LeafPoint& p) {
    if (killer_overstretched_off_leaf_point(p)) {
      return true;
    }
    if (leaf_misses_++ % kLeafScanPeriod != 0) {
      return false;
    }
    // Cables of the set never pass the test: their rows hold at x*, within their own bounds.
    // Most cables are not overstretched at x* at all: that part is one vectorised pass.
    mark_overstretched_at(prefix_.residual, prefix_.u1, prefix_.u2, face_columns_.row_tolerance,
                          p.th1, p.th2, n_, face_columns_.overstretched);
    for (std::size_t l = 0; l < n_; ++l) {
      if (face_columns_.overstretched[l] != 0 && overstretched_off_leaf_point(p, l)) {
        std::move_backward(leaf_killers_.begin(), leaf_killers_.end() - 1, leaf_killers_.end());
        leaf_killers_.front() = l;
        return true;
      }
    }
    return false;
  }

  // The same for the cables that did so for the latest sets only.
  bool killer_overstretched_off_leaf_point(const LeafPoint& p) {
    for (std::size_t i = 0; i < leaf_killers_.size(); ++i) {
      const std::size_t l = leaf_killers_[i];
      if (l < n_ && overstretched_off_leaf_point(p, l)) {
        std::rotate(leaf_killers_.begin(), leaf_killers_.begin() + static_cast<std::ptrdiff_t>(i),
                    leaf_killers_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        return true;
      }
    }
    return false;
  }

  // Five cables: A is square; x is where the line meets a4 . x = c4.
  void solve_leaf(std::size_t t4) {
    ++stats_.sets;
    set_.cables[4] = t4;
    set_.size = 5;
    const double q = along_line(t4);
    // The fourth row of R is (a4 . e1, a4 . e2, a4 . e3, |q|): extend R^-1 by its last column.
    const double r3 = along_third_row(t4);
    const double w1 =
        pair_.inv11 * prefix_.e1[t4] + plane_.inv12 * prefix_.e2[t4] + line_.inv13 * r3;
    const double w2 = plane_.inv22 * prefix_.e2[t4] + line_.inv23 * r3;
    const double w3 = line_.inv33 * r3;
    const double bound = line_.bound3 + (w1 * w1 + w2 * w2 + w3 * w3 + 1.0) / (q * q);
    const RowKind kind = classify_row(
        std::abs(q), t_.tolerances.dependent_row(std::abs(w1) + std::abs(w2) + std::abs(w3)),
        root_.norm[t4]);
    if (kind == RowKind::Dependent && quad_point_.known &&
        judge(quad_point_.x, quad_point_.x_norm, quad_point_.delta, quad_defect_, true) ==
            Verdict::Reject) {
      // The reference's point is the four cables' own, where this set certainly fails.
      ++stats_.rejected;
      ++stats_.rejected_at_dependent_point;
      audit_rejection();
      return;
    }
    if (kind != RowKind::Independent) {
      // The reference decides whether the row depends on the others; should it find them
      // independent, its rank test passes when the bound says so.
      --stats_.sets;
      flush_leaf();
      (void)solve_extension_by_reference(bound < kMaxRankBound);
      return;
    }
    if (!(bound < kMaxRankBound)) {
      --stats_.sets;
      flush_leaf();
      reference_subtree(set_);
      return;
    }
    const double s = std::sqrt(bound);
    const double condition = s * ref_.a_norm;
    const double t = line_residual(t4) / q;
    const double th1 = line_.tb1 + t * line_.w1;
    const double th2 = line_.tb2 + t * line_.w2;
    if (!(kkt_inverse_bound(s, 0.0) <= kMaxKktInverse && condition <= kMaxLeafCondition)) {
      // The reference's point may lie far from x*, but not beyond what its taut rows allow,
      // on the face.
      if (face_.known &&
          (face_.empty || some_cable_overstretched_off_leaf_point(leaf_point(th1, th2, r3, q)))) {
        ++stats_.rejected;
        audit_rejection();
        return;
      }
      finish_leaf_by_reference();
      return;
    }
    const Vec4 x = point_at(th1, th2);
    const double x_norm = inf_norm(x);
    const double delta = kLeafErrorFactor * kFloatUnit * condition * (x_norm + 1.0);
    const double defect = line_.defect + t * (2.0 * line_.slope + t * line_.curvature);
    const Verdict verdict = judge(x, x_norm, delta, defect);
    // judge leaves five-cable sets' slack cables to the reference; the latest leaves' killers
    // reject many of them wherever the taut rows let the reference's point lie.
    if (verdict == Verdict::Reject) {
      ++stats_.rejected;
      return;
    }
    if (face_.known && !face_.empty &&
        killer_overstretched_off_leaf_point(leaf_point(th1, th2, r3, q))) {
      ++stats_.rejected;
      audit_rejection();
      return;
    }
    finish_leaf_by_reference();
  }

  // The stationary point at (th1, th2) of a set whose ||K^-1|| is at most `inverse`, s the bound
  // on ||R^-1|| of its taut rows.
  DirectPoint direct_point(double th1, double th2, double s, double inverse) const {
    DirectPoint p;
    p.known = true;
    p.th1 = th1;
    p.th2 = th2;
    p.x = point_at(th1, th2);
    p.x_norm = inf_norm(p.x);
    const double mu_bound = 2.0 * s * one_norm(sub(p.x, ref_.x));
    p.solve_error = kDirectSolveErrorFactor * kDoubleUnit * inverse * ref_.kkt_norm *
                    (2.0 * p.x_norm + mu_bound + 1.0);
    p.delta = 2.0 * kFloatUnit * p.x_norm + p.solve_error;
    return p;
  }

  // Whether cable l's taut row certainly fails the reference's test at the float point within
  // p.delta of p: its float residual, within the band of ours, exceeds the tie tolerance.
  bool row_fails_at(const DirectPoint& p, std::size_t l) const {
    const double r = prefix_.residual[l] - (p.th1 * prefix_.u1[l] + p.th2 * prefix_.u2[l]);
    const double band = root_.abs_sum[l] * (p.delta + kResidualRounding * p.x_norm) +
                        kResidualRounding * root_.c_abs[l];
    return std::abs(r) - band > t_.tolerances.tie(p.x_norm + p.delta);
  }

  // Sets of 3 or 4 cables whose stationarity system is well conditioned: the reference's
  // least-squares solution is K^-1 g to double accuracy, rounded to float, so it is within one
  // float ulp (plus the double solves' error) of ours.
  void decide_direct(const DirectPoint& p, double defect) {
    const Vec4& x = p.x;
    const Vec4 offset = sub(x, ref_.x);
    const double solve_error = p.solve_error;
    switch (judge(x, p.x_norm, p.delta, defect)) {
      case Verdict::Reject:
        ++stats_.rejected;
        return;
      case Verdict::Uncertain:
        finish_by_reference();
        return;
      case Verdict::Accept:
        break;
    }
    std::array<double, 3> mu{};
    multipliers(offset, mu);
    // The stability mark must come out as the reference's would.
    double mu_sum = 0.0;
    double mu_abs = 0.0;
    const std::size_t m = set_.size - 1;
    for (std::size_t t = 0; t < m; ++t) {
      mu_sum += mu[t];
      mu_abs += std::abs(mu[t]);
    }
    const double lambda_error = 4.0 * kFloatUnit * (2.0 + mu_abs) + solve_error;
    const auto near_threshold = [&](double lambda) {
      return std::abs(lambda - double{kStabilityThreshold}) <= lambda_error;
    };
    bool borderline = near_threshold((2.0 - mu_sum) * 0.5);
    for (std::size_t t = 0; t < m; ++t) {
      borderline = borderline || near_threshold(mu[t] * 0.5);
    }
    if (borderline) {
      finish_by_reference();
      return;
    }
    const std::array<float, 4> xf = {static_cast<float>(x[0]), static_cast<float>(x[1]),
                                     static_cast<float>(x[2]), static_cast<float>(x[3])};
    const std::array<float, 3> muf = {static_cast<float>(mu[0]), static_cast<float>(mu[1]),
                                      static_cast<float>(mu[2])};
    auto& list = list_for(set_.size);
    if (finish_candidate(t_, h_, set_, xf, {muf.data(), m}, list)) {
      ++stats_.accepted;
    } else {
      // Not expected: the margins said every test passes. The reference has the last word.
      finish_by_reference();
    }
  }

  // The taut cables' multipliers from A' mu = 2S (x_ref - x), through A' = Q R.
  void multipliers(const Vec4& offset, std::array<double, 3>& mu) const {
    const Vec4 v = {-2.0 * offset[0], -2.0 * offset[1], 2.0 * offset[2], 2.0 * offset[3]};
    if (set_.size == 3) {
      mu[1] = dot(plane_.e2, v) / plane_.d2;
      mu[0] = (dot(pair_.e1, v) - plane_.r12 * mu[1]) / pair_.d1;
      return;
    }
    const double r13 = prefix_.e1[set_.cables[3]];
    const double r23 = prefix_.e2[set_.cables[3]];
    const Vec4 e3 = scaled(add(scaled(plane_.f1, line_.v1), line_.v2, plane_.f2), line_.inv33);
    mu[2] = dot(e3, v) / line_.d3;
    mu[1] = (dot(plane_.e2, v) - r23 * mu[2]) / plane_.d2;
    mu[0] = (dot(pair_.e1, v) - plane_.r12 * mu[1] - r13 * mu[2]) / pair_.d1;
  }

  // The reference's depth, support polygon and slack tests on a float x within `delta` of
  // x(th) (|x| <= x_norm, D(x) = defect): Reject when one test certainly fails, Accept when
  // all certainly pass. `every_test`: a five-cable set's taut-row and slack tests too, for a
  // point that is not its own solution but that of rows it depends on.
  Verdict judge(const Vec4& x, double x_norm, double delta, double defect,
                bool every_test = false) {
    // Slack: the reference rounds c - a . x with error <= kResidualRounding (|c| + sum
    // |a_i x_i|), and compares it with the tie tolerance at its own point, within delta of ours.
    const double x_slop = delta + kResidualRounding * x_norm;
    const double tie_high = t_.tolerances.tie(x_norm + delta);
    const double tie_low = t_.tolerances.tie(std::max(0.0, x_norm - delta));
    const auto residual = [&](std::size_t l) {
      return root_.c[l] -
             (root_.a0[l] * x[0] + root_.a1[l] * x[1] + root_.a2[l] * x[2] + root_.a3[l] * x[3]);
    };
    const auto residual_band = [&](std::size_t l) {
      return root_.abs_sum[l] * x_slop + kResidualRounding * root_.c_abs[l];
    };
    const auto slack = [&](std::size_t l) {
      const double r = residual(l);
      const double b = residual_band(l);
      if (r + b < -tie_high) {
        return Verdict::Reject;
      }
      return r - b > tie_high ? Verdict::Accept : Verdict::Uncertain;
    };
    // Depth: the reference sums a dozen rounded terms, each at most of the size bounded here.
    const auto depth = [&] {
      const double terms = ref_.squares + x_norm * (4.0 * x_norm + 2.0 * ref_.x_sum);
      const double band = 16.0 * kFloatUnit * terms + 2.0 * (4.0 * x_norm + ref_.x_sum) * delta +
                          4.0 * delta * delta;
      if (defect > band) {
        return Verdict::Reject;
      }
      return defect < -band ? Verdict::Accept : Verdict::Uncertain;
    };
    // The cable that last failed is the likeliest to fail again.
    const auto hint_rejects = [&] {
      if (hint_ >= n_) {
        return false;
      }
      for (std::size_t t = 0; t < set_.size; ++t) {
        if (set_.cables[t] == hint_) {
          return false;
        }
      }
      return slack(hint_) == Verdict::Reject;
    };
    // Three-cable sets mostly fail on a slack cable, larger ones on their depth.
    Verdict depth_verdict = Verdict::Accept;
    if (set_.size == 3) {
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
    for (std::size_t t = 0; t < set_.size; ++t) {
      support[t] = {t_.robot_x[set_.cables[t]], t_.robot_y[set_.cables[t]]};
    }
    const Verdict polygon_verdict = judge_polygon(x[0], x[1], delta, support.data(), set_.size);
    if (polygon_verdict == Verdict::Reject) {
      return Verdict::Reject;
    }
    if (set_.size == kMaxTautCables && !every_test) {
      // A five-cable set goes to the reference unless rejected, and its point lies on an edge
      // of a face, where the other cables are slack or tied: the taut-row and slack tests
      // below almost never reject it (a dozen in 10^5 on near copies), and cost every cable.
      return Verdict::Uncertain;
    }
    Verdict verdict = depth_verdict == Verdict::Accept ? polygon_verdict : depth_verdict;
    // Every taut row must hold within the tie tolerance.
    for (std::size_t t = 1; t < set_.size; ++t) {
      const std::size_t l = set_.cables[t];
      const double r = std::abs(residual(l));
      const double b = residual_band(l);
      if (r - b > tie_high) {
        return Verdict::Reject;
      }
      if (r + b > tie_low) {
        verdict = Verdict::Uncertain;
      }
    }

    // Every other cable: slack(l) of all of them at once, then read in order.
    slack_bounds(root_, x, x_slop, n_, slack_low_, slack_high_);
    std::size_t next_taut = 0;
    for (std::size_t l = 0; l < n_; ++l) {
      if (next_taut < set_.size && set_.cables[next_taut] == l) {
        ++next_taut;
        continue;
      }
      if (slack_low_[l] < -tie_high) {
        hint_ = l;
        return Verdict::Reject;
      }
      if (!(slack_high_[l] > tie_high)) {
        verdict = Verdict::Uncertain;
      }
    }
    return verdict;
  }

  const FormationTables& t_;
  float h_;
  std::size_t n_;
  RootColumns root_;
  PrefixColumns prefix_;
  // judge's slack bounds per cable, r + b and r - b.
  double* slack_low_;
  double* slack_high_;
  FaceColumns face_columns_;
  PlanePoint* face_buffer_;
  PlanePoint* clip_buffer_;
  PlanePoint* thin_buffer_;
  unsigned char* touching_;
  TripleScreen triple_screen_;
  QuickCutFrame quick_frame_;
  std::array<std::vector<CandidateBranch>, 3>& by_size_;
  FastSolveStats& stats_;
  // Asked per prefix of two to four cables (a few microseconds of work apart; the cost does not
  // show at 30 robots), and per reference prefix of up to four; once it says stop, every level
  // leaves at once.
  InterruptLatch interrupt_;
  double flat_curvature_;  ///< the tolerances' largest |eigenvalue| that counts as zero
  RobotBox robot_box_;
  PruningBounds::Slab slab_;
  PlaneFace face_;
  /// Not-a-number walk: the plane (and reference cable) whose lines `touching_` marks, from
  /// which cable on.
  FiniteFlat line_flat_;
  std::size_t line_ref_ = kNoCable;
  std::size_t line_flat_first_ = 0;
  /// The cables that emptied the latest faces, the latest first, tried first on the next
  /// ones; and the cable that last failed a slack test.
  std::array<std::size_t, 8> killers_ = {kNoCable, kNoCable, kNoCable, kNoCable,
                                         kNoCable, kNoCable, kNoCable, kNoCable};
  decltype(killers_) pair_killers_{};  ///< killers_ without the current pair's cables
  /// The cables that were certainly overstretched off the latest five-cable sets' points.
  std::array<std::size_t, 4> leaf_killers_ = {kNoCable, kNoCable, kNoCable, kNoCable};
  std::size_t leaf_misses_ = 0;
  std::size_t pair_killer_count_ = 0;
  std::size_t killer_updates_ = 0;
  std::size_t hint_ = kNoCable;

  TautSet set_;
  ReferenceLevel ref_;
  PairLevel pair_;
  PlaneLevel plane_;
  LineLevel line_;
  // The four-cable prefix's stationary point, where its error is bounded: the point of every
  // extension whose fifth row depends on the prefix's rows.
  DirectPoint quad_point_;
  double quad_defect_ = 0.0;  // D there
  std::vector<TautSet>* audit_ = nullptr;
  QuadReference quad_rows_;
  PendingLeaves pending_leaves_;
  bool extensions_only_ = false;  ///< run_extensions: the triples themselves are not reported
  TiedPointWalk tied_;
};

bool all_finite(const FormationTables& t) {
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (!std::isfinite(t.robot_x[i]) || !std::isfinite(t.robot_y[i]) ||
        !std::isfinite(t.sheet_x[i]) || !std::isfinite(t.sheet_y[i])) {
      return false;
    }
  }
  return true;
}

// The cables whose robot or sheet coordinates are not numbers, when every other value of the
// tables (coordinates, squares, the pair equations between the other cables) is finite: the
// only sets that can pass hold all of them. Empty when that does not apply.
bool cables_not_numbers(const FormationTables& t, std::vector<std::size_t>& out) {
  out.clear();
  const std::size_t n = t.size();
  for (std::size_t i = 0; i < n; ++i) {
    const float values[6] = {t.robot_x[i], t.robot_y[i], t.robot_sq[i],
                             t.sheet_x[i], t.sheet_y[i], t.sheet_sq[i]};
    bool nan = false;
    bool finite = true;
    for (const float v : values) {
      nan = nan || std::isnan(v);
      finite = finite && std::isfinite(v);
    }
    if (nan) {
      out.push_back(i);
    } else if (!finite) {
      out.clear();
      return false;
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      if (i == j || std::binary_search(out.begin(), out.end(), i) ||
          std::binary_search(out.begin(), out.end(), j)) {
        continue;
      }
      const PairEquation& e = t.pair(i, j);
      if (!std::isfinite(e.a0) || !std::isfinite(e.a1) || !std::isfinite(e.a2) ||
          !std::isfinite(e.a3) || !std::isfinite(e.c)) {
        out.clear();
        return false;
      }
    }
  }
  return !out.empty();
}

// Sets of one size, each reported at most once, by their cables.
bool in_enumeration_order(const CandidateBranch& a, const CandidateBranch& b) {
  const auto x = a.taut_cables.view();
  const auto y = b.taut_cables.view();
  return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}

// The first walk counted the extensions of deferred prefixes as joining the tied point; those
// walked after all count as walked.
void count_walked_extensions(const FastSolveStats& walked, FastSolveStats& counts) {
  counts.joined_tied_point -= walked.sets + walked.pruned + walked.joined_tied_point;
  counts.sets += walked.sets;
  counts.rejected += walked.rejected;
  counts.rejected_at_dependent_point += walked.rejected_at_dependent_point;
  counts.accepted += walked.accepted;
  counts.finished_by_reference += walked.finished_by_reference;
  counts.solved_by_reference += walked.solved_by_reference;
  counts.pruned += walked.pruned;
}

}  // namespace

FastEnumerator::FastEnumerator(std::size_t robot_count)
    : work_(21 * robot_count),
      polygon_work_(3 * (robot_count + 5)),
      touching_(robot_count),
      cable_flags_(2 * robot_count),
      screened_(robot_count) {
  // The prefixes deferred before a tied point's first set is found are those of its first
  // reference cable and pair, at most one per cable as a rule.
  early_deferrals_.reserve(robot_count);
}

void FastEnumerator::solve_all(const FormationTables& tables, float hold_height,
                               std::vector<CandidateBranch>& candidates, FastSolveStats* stats,
                               InterruptPoll interrupt) {
  FastSolveStats local;
  FastSolveStats& counts = stats != nullptr ? *stats : local;
  counts = FastSolveStats{};
  for (auto& list : by_size_) {
    list.clear();
  }
  const bool finite = all_finite(tables);
  // A group of tied candidates can only settle when more cables than a set holds tie.
  TiedPointGroup tied_group(early_deferrals_);
  const bool follow_ties = finite && tables.size() > kMaxTautCables;
  Enumeration enumeration(tables, hold_height, work_.data(), polygon_work_.data(), touching_.data(),
                          cable_flags_.data(), screened_.data(), by_size_, counts, interrupt,
                          follow_ties ? &tied_group : nullptr);
  enumeration.audit_screens(audit_);
  // The error bounds assume finite coordinates; anything else takes the reference path.
  if (finite) {
    enumeration.run();
  } else if (cables_not_numbers(tables, not_numbers_)) {
    enumeration.run_not_numbers(not_numbers_);
  } else {
    enumeration.run_reference();
  }
  if (enumeration.interrupted()) {
    return;
  }
  if (tied_group.any_deferred() && !tied_group.settled()) {
    // Sets were left for a group that did not settle: walk them all.
    for (auto& list : by_size_) {
      list.clear();
    }
    counts = FastSolveStats{};
    Enumeration again(tables, hold_height, work_.data(), polygon_work_.data(), touching_.data(),
                      cable_flags_.data(), screened_.data(), by_size_, counts, interrupt);
    again.audit_screens(audit_);
    again.run();
    if (again.interrupted()) {
      return;
    }
  } else if (tied_group.any_deferred()) {
    const std::span<const DeferredPrefix> prefixes = tied_group.prefixes_to_walk();
    if (!prefixes.empty()) {
      // Extensions left for the settled group before its seed was known, whose candidates may
      // not meet it: walk them, and put their sets in enumeration order among the others.
      FastSolveStats walked;
      Enumeration again(tables, hold_height, work_.data(), polygon_work_.data(), touching_.data(),
                        cable_flags_.data(), screened_.data(), by_size_, walked, interrupt);
      again.audit_screens(audit_);
      again.run_extensions(prefixes);
      if (again.interrupted()) {
        return;
      }
      count_walked_extensions(walked, counts);
      counts.prefixes_walked_after_all = prefixes.size();
      for (std::size_t k = 1; k < by_size_.size(); ++k) {
        std::sort(by_size_[k].begin(), by_size_[k].end(), in_enumeration_order);
      }
    }
  }
  for (const auto& list : by_size_) {
    candidates.insert(candidates.end(), list.begin(), list.end());
  }
}

}  // namespace trelkit
