// The walk's part for tied points: three-cable subtrees certified to meet one point, where
// every cable of a regular polygon held evenly drawn in is taut.

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>
#include <limits>

#include "fk/fast_walk.hpp"

namespace trelkit::fast {

namespace {

// From this many cables on, a vectorised pass over all of them costs less than a loop that
// stops at the first overstretched one (measured on regular polygons held drawn in).
constexpr std::size_t kMinCablesScannedAtOnce = 16;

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

}  // namespace

// Where the reference cable's rows lie near one plane: certifies `triple`'s subtree (into
// `tie`) and returns true when it need not be walked, counting its sets. Kept out of
// enter_triple, whose code the common case runs. Its plane reference must be located.
bool Enumeration::subtree_settled_at_plane_point(const TriplePrefix& triple, TieCertificate& tie) {
  const std::size_t t2 = triple.t2;
  tie = certify_plane_subtree(triple);
  if (tie.holds && some_cable_overstretched_near(tie.x, tie.x_norm, tie.radius)) {
    // Every candidate of the subtree would lie where this cable is more stretched than the
    // taut ones: the set and every extension are rejected.
    record_skipped(Skipped::Pruned, sets_extending(3, t2));
    return true;
  }
  if (tie.holds && tied_group_->settled() && tied_group_->meets_seed(tie.x, tie.radius)) {
    // The set and all its extensions can only be rejected or join the settled group.
    record_skipped(Skipped::JoinedTiedPoint, sets_extending(3, t2));
    return true;
  }
  return false;
}

// Whether the reference cable's pair rows all lie so near one plane that every row certainly
// depends on any two certainly independent ones (rows_depend_on_every_plane_pair decides per
// pair); a row's distance from the plane is its length along the plane's normals.
RootPlane Enumeration::find_root_plane(double largest_row) {
  RootPlane plane;
  if (tied_group_ == nullptr || memory_.no_common_plane) {
    return plane;
  }
  const double limit = t_.tolerances.dependent_row(0.0);
  if (!memory_.normals_known && !find_common_plane(2.0 * limit)) {
    memory_.no_common_plane = true;
    return plane;
  }
  double omega = 0.0;
  for (std::size_t l = 0; l < n_; ++l) {
    const Vec4 a = row(l);
    const double d1 = dot(a, memory_.normal1);
    const double d2 = dot(a, memory_.normal2);
    omega = std::max(omega, std::sqrt(d1 * d1 + d2 * d2));
  }
  plane.omega = omega;
  plane.largest_row = largest_row;
  plane.near = omega < limit;
  return plane;
}

// The rows of every reference cable t0 are differences g_l - g_t0 of one vector per cable
// (as rounded), so if one reference cable's rows are within `limit` of a plane, every other
// cable's are within twice that of it: the plane is found once, from the first reference
// cable's rows (the two leading eigenvectors of sum a a'), and reused. False when those rows
// are not within `limit` of any plane.
bool Enumeration::find_common_plane(double limit) {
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
  memory_.normal1 = {v(0, 0), v(1, 0), v(2, 0), v(3, 0)};
  memory_.normal2 = {v(0, 1), v(1, 1), v(2, 1), v(3, 1)};
  memory_.normals_known = true;
  return true;
}

// `triple`, its plane computed: whether every set under it can only be rejected or be a
// candidate near the plane's stationary point.
// - The plane's equilibrium is certainly isolated and its stationarity system well
//   conditioned, so the reference reports the set's own candidate within DirectPoint::delta
//   of our point, and every extension whose further rows depend on the plane at the plane's
//   Gram-Schmidt point, within plane_point_error of it.
// - Every further row certainly depends on the plane (rows_depend_on_every_plane_pair).
inline TieCertificate Enumeration::certify_plane_subtree(const TriplePrefix& triple) const {
  const RootPlane& root_plane = triple.root->plane;
  if (tied_group_ == nullptr || !root_plane.near) {
    return {};
  }
  const PlaneReference& r = triple.reference;
  if (!r.point_known) {
    return {};
  }
  const double s = std::sqrt(triple.plane.bound2);
  if (!rows_depend_on_every_plane_pair(root_plane.omega, s, root_plane.largest_row,
                                       t_.tolerances.dependent_row(0.0))) {
    return {};
  }
  const double inverse = kkt_inverse_bound(s, 0.5 / r.smallest);
  if (!(inverse <= kMaxKktInverse)) {
    return {};
  }
  const auto [th1, th2] = stationary_coordinates(triple.plane, r);
  const DirectPoint p = direct_point(triple.plane, triple.ref(), th1, th2, s, inverse);
  return {true, p.x, p.x_norm, plane_point_error(p.delta, p.x_norm)};
}

// Whether every cable's float residual stays at or below the tie tolerance at every point
// within `radius` of x (bounded by ResidualBound). The cable that broke it last is tried
// first.
bool Enumeration::no_cable_slack_near(const Vec4& x, double x_norm, double radius) {
  const ResidualBound bound(root_, x, x_norm, radius);
  const double tie = t_.tolerances.tie(std::max(0.0, x_norm - radius));
  if (memory_.tie_hint < n_ && !(bound(memory_.tie_hint) <= tie)) {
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
    memory_.tie_hint = worst;
    return false;
  }
  return true;
}

// Whether some cable's float residual stays below minus the tie tolerance at every point
// within `radius` of x (bounded the same way): the reference rejects any set whose
// solution lies there, whether that cable is taut in it (its row does not hold) or not (it is
// more stretched than the taut ones). The cable found last is tried first.
inline bool Enumeration::some_cable_overstretched_near(const Vec4& x, double x_norm,
                                                       double radius) {
  const ResidualBound bound(root_, x, x_norm, radius);
  const double tie = t_.tolerances.tie(x_norm + radius);
  if (memory_.overstretched_hint < n_ && bound(memory_.overstretched_hint) < -tie) {
    return true;
  }
  if (n_ < kMinCablesScannedAtOnce) {
    for (std::size_t l = 0; l < n_; ++l) {
      if (bound(l) < -tie) {
        memory_.overstretched_hint = l;
        return true;
      }
    }
    return false;
  }
  // Mostly no cable is: one vectorised pass over all of them, then the first one found. The
  // leaves' flags serve as scratch (no leaf is open while a three-cable prefix is certified).
  unsigned char* const below = face_columns_.overstretched;
  mark_residual_bound_below(root_, bound.centre(), bound.slop(), -tie, n_, below);
  const unsigned char* const first = std::find(below, below + n_, 1);
  if (first == below + n_) {
    return false;
  }
  memory_.overstretched_hint = static_cast<std::size_t>(first - below);
  return true;
}

}  // namespace trelkit::fast
