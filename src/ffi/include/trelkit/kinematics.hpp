// trelkit differential kinematics: how a branch's object moves when the robots move.
//
// Header-only, double precision, standard library only (no C interface calls, no Eigen), so
// that C++ callers and the Python package share one implementation. For one branch of a
// formation (its taut cables, po and vo, as the engine reports them) and the sheet, formation
// and holding height it came from, differentiate_branch() re-solves the branch's equilibrium
// conditions in double (Newton on the taut-cable equations and stationarity, from the float
// branch) and differentiates them implicitly with respect to the robot positions:
//
//   d po / d r       3 x 2n     d vo / d r    2 x 2n     d lambda / d r    k x 2n
//
// Column 2i + a is the derivative with respect to coordinate a (0 = x, 1 = y) of robot i, in
// the frame of the formation that was passed (a caller's absolute frame, or the fixed-step
// simulation's robot-0 frame: derivatives do not depend on where the origin is). vo is in the
// sheet's frame. Where no derivative exists the result says why instead (NoDerivative).
//
//   const auto d = trelkit::differentiate_branch(hold_height, sheet, formation, branch);
//   if (d) {
//     const auto v = d.derivatives->object_velocity(robot_velocities);     // (vx, vy, vz)
//     const auto u = trelkit::robot_velocities_for(*d.derivatives, {0.1, 0.0, 0.0}, {});
//   } else {
//     std::puts(d.why.c_str());
//   }
#ifndef TRELKIT_KINEMATICS_HPP
#define TRELKIT_KINEMATICS_HPP

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <trelkit/kinematics_linear_algebra.hpp>
#include <utility>
#include <vector>

namespace trelkit {

/// A planar point (x, y), as in <trelkit/trelkit.hpp>.
using Point2 = std::array<float, 2>;
/// A spatial point (x, y, z), as in <trelkit/trelkit.hpp>.
using Point3 = std::array<float, 3>;

/// A planar vector in double precision.
using Vector2 = std::array<double, 2>;
/// A spatial vector in double precision.
using Vector3 = std::array<double, 3>;

/// Why a branch has no derivative with respect to the robot positions.
enum class NoDerivative : std::uint8_t {
  /// The taut cables' equations are linearly dependent (to the degeneracy tolerance): the
  /// multipliers are not unique, as on drawn-in copies of the sheet with 4 or 5 taut cables.
  DependentTautRows,
  /// The depth is stationary along a motion that keeps every taut cable taut: a continuum of
  /// equilibria, as when the sheet is held flat.
  Continuum,
  /// The object hangs at the holding height: the depth's derivative is infinite there.
  AtHoldingHeight,
  /// A slack cable is exactly taut as well (a tie): another taut set meets this one here.
  Tie,
  /// A multiplier sits at the stability threshold (the object on its support polygon's edge).
  MultiplierAtThreshold,
  /// The double-precision solve of the taut set is not the branch given, or breaks its own
  /// conditions (a slack cable overstretched): the branch is not one of this formation.
  NotABranch,
};

/// Margins at or below this (relative to the problem's extent; absolute for the multipliers,
/// which sum to 1) count as zero: about 16 float32 roundings.
inline constexpr double kDegeneracyTolerance = 1e-6;
/// The engine's stability threshold on the multipliers.
inline constexpr double kStabilityThreshold = -1e-8;

/// A differentiable branch, refined to double precision, with its Jacobians.
struct BranchDerivatives {
  std::size_t robot_count = 0;
  std::vector<std::size_t> taut_cables;  ///< Ascending, as the branch lists them.
  Vector3 po{};                          ///< Refined object position.
  Vector2 vo{};                          ///< Refined virtual object point (sheet frame).
  std::vector<double> lambda_values;     ///< Refined multipliers, in taut_cables order.
  std::vector<Vector2> formation;        ///< The robot positions differentiated at.
  std::vector<double> po_jacobian;       ///< 3 x 2n, row-major.
  std::vector<double> vo_jacobian;       ///< 2 x 2n, row-major.
  std::vector<double> lambda_jacobian;   ///< k x 2n, row-major.

  /// d po[row] / d (robot i, axis a) at column 2i + a.
  [[nodiscard]] double dpo(std::size_t row, std::size_t column) const {
    return po_jacobian[row * 2 * robot_count + column];
  }

  /// The object's velocity (x, y, z) for one planar velocity per robot.
  [[nodiscard]] Vector3 object_velocity(std::span<const Vector2> robot_velocity) const {
    return times<3>(po_jacobian, robot_velocity);
  }
  /// The same for float velocities, as the simulations hold them.
  [[nodiscard]] Vector3 object_velocity(std::span<const Point2> robot_velocity) const {
    std::vector<Vector2> u(robot_velocity.size());
    std::transform(robot_velocity.begin(), robot_velocity.end(), u.begin(), [](const Point2& p) {
      return Vector2{p[0], p[1]};
    });
    return object_velocity(std::span<const Vector2>(u));
  }
  /// The virtual object point's velocity (sheet frame) for one velocity per robot.
  [[nodiscard]] Vector2 vo_velocity(std::span<const Vector2> robot_velocity) const {
    return times<2>(vo_jacobian, robot_velocity);
  }
  /// The multipliers' rates for one velocity per robot, in taut_cables order.
  [[nodiscard]] std::vector<double> lambda_rates(std::span<const Vector2> robot_velocity) const {
    check_count(robot_velocity.size());
    std::vector<double> rates(taut_cables.size(), 0.0);
    for (std::size_t r = 0; r < rates.size(); ++r) {
      for (std::size_t i = 0; i < robot_count; ++i) {
        rates[r] += lambda_jacobian[r * 2 * robot_count + 2 * i] * robot_velocity[i][0] +
                    lambda_jacobian[r * 2 * robot_count + 2 * i + 1] * robot_velocity[i][1];
      }
    }
    return rates;
  }

 private:
  void check_count(std::size_t count) const {
    if (count != robot_count) {
      throw std::invalid_argument("trelkit: expected " + std::to_string(robot_count) +
                                  " robot velocities, got " + std::to_string(count));
    }
  }

  template <std::size_t Rows>
  [[nodiscard]] std::array<double, Rows> times(const std::vector<double>& jacobian,
                                               std::span<const Vector2> u) const {
    check_count(u.size());
    std::array<double, Rows> out{};
    for (std::size_t r = 0; r < Rows; ++r) {
      for (std::size_t i = 0; i < robot_count; ++i) {
        out[r] += jacobian[r * 2 * robot_count + 2 * i] * u[i][0] +
                  jacobian[r * 2 * robot_count + 2 * i + 1] * u[i][1];
      }
    }
    return out;
  }
};

/// The outcome of differentiate_branch: the derivatives, or why there are none.
struct Differentiation {
  std::optional<BranchDerivatives> derivatives;
  std::optional<NoDerivative> reason;  ///< Set exactly when derivatives is empty.
  std::string why;                     ///< A sentence naming the cable or multiplier at fault.

  explicit operator bool() const noexcept { return derivatives.has_value(); }
};

/// What the inverse keeps of the team's own motion besides the object's velocity: the
/// centroid's planar velocity and the team's turning rate (the rigid-fit angular velocity
/// sum (r_i - c) x u_i / sum |r_i - c|^2), each as given or, when empty, free.
struct TeamMotion {
  std::optional<Vector2> centroid_velocity;
  std::optional<double> turning_rate;
};

/// Least-norm robot velocities for a requested object velocity.
struct RobotVelocities {
  std::vector<Vector2> velocity;  ///< One planar velocity per robot.
  std::size_t rows = 0;           ///< Conditions asked: 3, plus 2 and 1 for what is kept.
  std::size_t rank = 0;           ///< Independent conditions among them.
  /// |A u - b| / |b| over the conditions (0 for b = 0): at rank loss the velocities are the
  /// least-norm least-squares answer, and this says how far it misses.
  double relative_residual = 0.0;
  /// rank == rows, or the dependent conditions happen to agree (residual at rounding level).
  bool exact = false;
};

namespace kinematics_detail {

inline Differentiation fail(NoDerivative reason, std::string why) {
  Differentiation d;
  d.reason = reason;
  d.why = std::move(why);
  return d;
}

// Largest side of the larger bounding box of the sheet and the formation.
inline double extent_of(std::span<const Point2> sheet, std::span<const Point2> formation) {
  double extent = 0.0;
  for (const auto points : {sheet, formation}) {
    for (std::size_t axis = 0; axis < 2; ++axis) {
      double lo = points[0][axis];
      double hi = lo;
      for (const Point2& p : points) {
        lo = std::min(lo, double{p[axis]});
        hi = std::max(hi, double{p[axis]});
      }
      extent = std::max(extent, hi - lo);
    }
  }
  return extent;
}

// The taut rows a_t x = c_t (t = 1 .. k - 1) of the pair equations (t0, t_t) and the
// stationarity system M y = g, y = (x, mu), M = [H a^T; a 0] with H = diag(2, 2, -2, -2),
// in coordinates relative to the reference cable's robot and vertex (`robot(i)` and
// `vertex(i)` give them): there a_t = (-r_t, s_t), c_t = (|s_t|^2 - |r_t|^2) / 2 and
// g = (0, 0, 0, 0, c), grad D_t0 being H x.
struct TautSystem {
  std::array<std::array<double, 4>, 4> rows{};
  std::array<double, 4> rhs{};
  std::size_t q = 0;  // taut rows
  std::array<double, 64> kkt{};
  std::array<double, 8> g{};
  std::size_t m = 0;  // unknowns: 4 + q
};

template <typename Robot, typename Vertex>
TautSystem taut_system(std::span<const std::size_t> taut_cables, Robot robot, Vertex vertex) {
  TautSystem sys;
  sys.q = taut_cables.size() - 1;
  sys.m = 4 + sys.q;
  for (std::size_t t = 1; t < taut_cables.size(); ++t) {
    const Vector2 r = robot(taut_cables[t]);
    const Vector2 s = vertex(taut_cables[t]);
    sys.rows[t - 1] = {-r[0], -r[1], s[0], s[1]};
    sys.rhs[t - 1] = 0.5 * ((s[0] * s[0] + s[1] * s[1]) - (r[0] * r[0] + r[1] * r[1]));
  }
  sys.kkt[0 * 8 + 0] = 2.0;
  sys.kkt[1 * 8 + 1] = 2.0;
  sys.kkt[2 * 8 + 2] = -2.0;
  sys.kkt[3 * 8 + 3] = -2.0;
  for (std::size_t t = 0; t < sys.q; ++t) {
    for (std::size_t c = 0; c < 4; ++c) {
      sys.kkt[(4 + t) * 8 + c] = sys.rows[t][c];
      sys.kkt[c * 8 + 4 + t] = sys.rows[t][c];
    }
    sys.g[4 + t] = sys.rhs[t];
  }
  return sys;
}

// Newton's method on M y = g from y; the equations are linear in y, so two steps leave only
// double rounding.
inline std::array<double, 8> newton(const TautSystem& sys, const SmallLu& lu,
                                    std::array<double, 8> y) {
  for (int iteration = 0; iteration < 2; ++iteration) {
    std::array<double, 8> residual{};
    for (std::size_t r = 0; r < sys.m; ++r) {
      double s = sys.g[r];
      for (std::size_t c = 0; c < sys.m; ++c) {
        s -= sys.kkt[r * 8 + c] * y[c];
      }
      residual[r] = s;
    }
    lu.solve(residual);
    for (std::size_t r = 0; r < sys.m; ++r) {
      y[r] += residual[r];
    }
  }
  return y;
}

}  // namespace kinematics_detail

/// Differentiates one branch. `taut_cables` ascending (3 to 5 of them), `po` and `vo` the
/// engine's float branch for this very formation, sheet and holding height. Throws
/// std::invalid_argument for inputs of the wrong shape; a branch without a derivative is a
/// result (reason and why), not an exception.
inline Differentiation differentiate_branch(float hold_height, std::span<const Point2> sheet,
                                            std::span<const Point2> formation,
                                            std::span<const std::size_t> taut_cables,
                                            const Point3& po, const Point2& vo) {
  namespace kd = kinematics_detail;
  const std::size_t n = sheet.size();
  const std::size_t k = taut_cables.size();
  if (n < 3 || formation.size() != n) {
    throw std::invalid_argument("trelkit: the formation needs one position per sheet vertex");
  }
  if (k < 3 || k > 5 || !std::is_sorted(taut_cables.begin(), taut_cables.end()) ||
      std::adjacent_find(taut_cables.begin(), taut_cables.end()) != taut_cables.end() ||
      taut_cables.back() >= n) {
    throw std::invalid_argument("trelkit: a branch has 3 to 5 distinct ascending taut cables");
  }
  const double extent = kd::extent_of(sheet, formation);
  if (!(extent > 0.0) || !std::isfinite(extent)) {
    throw std::invalid_argument("trelkit: the sheet and formation need a finite extent");
  }
  // Work relative to the reference cable's robot and vertex, scaled to unit extent: the
  // shift is a constant, so it changes no derivative, and every tolerance is relative.
  const double unit = 1.0 / extent;
  const std::size_t t0 = taut_cables[0];
  const auto robot = [&](std::size_t i) {
    return Vector2{(double{formation[i][0]} - formation[t0][0]) * unit,
                   (double{formation[i][1]} - formation[t0][1]) * unit};
  };
  const auto vertex = [&](std::size_t i) {
    return Vector2{(double{sheet[i][0]} - sheet[t0][0]) * unit,
                   (double{sheet[i][1]} - sheet[t0][1]) * unit};
  };
  const auto sq = [](const Vector2& v) { return v[0] * v[0] + v[1] * v[1]; };
  const kd::TautSystem system = kd::taut_system(taut_cables, robot, vertex);
  const auto& rows = system.rows;
  const std::size_t q = system.q;
  const std::size_t m = system.m;
  const double independence = kd::row_independence(rows, q);
  if (independence <= kDegeneracyTolerance) {
    return kd::fail(NoDerivative::DependentTautRows,
                    "the taut cables' equations are linearly dependent (smallest singular "
                    "value " +
                        std::to_string(independence) + " of the largest)");
  }
  const double curvature = kd::reduced_curvature(rows, q);
  if (curvature <= kDegeneracyTolerance) {
    return kd::fail(NoDerivative::Continuum,
                    "the depth is stationary along a motion that keeps the taut cables taut: "
                    "a continuum of equilibria");
  }
  const kd::SmallLu lu(system.kkt, m);
  // Newton from the float branch.
  std::array<double, 8> y{};
  y[0] = (double{po[0]} - formation[t0][0]) * unit;
  y[1] = (double{po[1]} - formation[t0][1]) * unit;
  y[2] = (double{vo[0]} - sheet[t0][0]) * unit;
  y[3] = (double{vo[1]} - sheet[t0][1]) * unit;
  const Vector3 float_po{y[0], y[1], (double{po[2]} - hold_height) * unit};
  y = kd::newton(system, lu, y);
  const double reach = -(y[0] * y[0] + y[1] * y[1] - y[2] * y[2] - y[3] * y[3]);  // -D_t0
  if (!(reach > kDegeneracyTolerance * kDegeneracyTolerance)) {
    return kd::fail(NoDerivative::AtHoldingHeight,
                    "the object hangs at the holding height: its depth has no derivative");
  }
  const double depth = std::sqrt(reach);
  const double drift = std::hypot(y[0] - float_po[0], y[1] - float_po[1], -depth - float_po[2]);
  if (!(drift <= 1e-2)) {
    return kd::fail(NoDerivative::NotABranch, "the taut set's double-precision equilibrium lies " +
                                                  std::to_string(drift) +
                                                  " of the extent from the branch given");
  }
  // Slack cables: (D_t0 - D_j) / 2 > 0 strictly; at zero the cable is taut too.
  for (std::size_t j = 0; j < n; ++j) {
    if (std::find(taut_cables.begin(), taut_cables.end(), j) != taut_cables.end()) {
      continue;
    }
    const Vector2 r = robot(j);
    const Vector2 s = vertex(j);
    const double slack =
        0.5 * (sq(s) - sq(r)) - (-r[0] * y[0] - r[1] * y[1] + s[0] * y[2] + s[1] * y[3]);
    if (slack < -kDegeneracyTolerance) {
      return kd::fail(NoDerivative::NotABranch,
                      "slack cable " + std::to_string(j) + " would be overstretched");
    }
    if (slack <= kDegeneracyTolerance) {
      return kd::fail(NoDerivative::Tie, "slack cable " + std::to_string(j) +
                                             " is taut as well: the branch meets another here");
    }
  }
  std::vector<double> lambda(k);
  double mu_sum = 0.0;
  for (std::size_t t = 1; t < k; ++t) {
    lambda[t] = 0.5 * y[3 + t];
    mu_sum += y[3 + t];
  }
  lambda[0] = 1.0 - 0.5 * mu_sum;
  for (std::size_t t = 0; t < k; ++t) {
    if (std::abs(lambda[t] - kStabilityThreshold) <= kDegeneracyTolerance) {
      return kd::fail(NoDerivative::MultiplierAtThreshold, "the multiplier of cable " +
                                                               std::to_string(taut_cables[t]) +
                                                               " sits at the stability threshold");
    }
  }

  BranchDerivatives d;
  d.robot_count = n;
  d.taut_cables.assign(taut_cables.begin(), taut_cables.end());
  d.po = {double{formation[t0][0]} + y[0] * extent, double{formation[t0][1]} + y[1] * extent,
          double{hold_height} - depth * extent};
  d.vo = {double{sheet[t0][0]} + y[2] * extent, double{sheet[t0][1]} + y[3] * extent};
  d.lambda_values = lambda;
  d.formation.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    d.formation[i] = {formation[i][0], formation[i][1]};
  }
  const std::size_t columns = 2 * n;
  d.po_jacobian.assign(3 * columns, 0.0);
  d.vo_jacobian.assign(2 * columns, 0.0);
  d.lambda_jacobian.assign(k * columns, 0.0);
  // d y = -M^-1 (dM y - dg). Moving r_t0 by e_a moves every a_t by (+e_a, 0) and c_t by
  // r_t0[a] (= 0 here), and g's first rows (2 r_t0) by 2 e_a; moving r_t (t >= 1) moves a_t by
  // (-e_a, 0) and c_t by -r_t[a]. Robots of slack cables do not enter the equations.
  for (std::size_t t = 0; t < k; ++t) {
    const std::size_t robot_index = taut_cables[t];
    const Vector2 r = robot(robot_index);
    for (std::size_t a = 0; a < 2; ++a) {
      std::array<double, 8> b{};
      if (t == 0) {
        for (std::size_t u = 0; u < q; ++u) {
          b[a] += y[4 + u];
          b[4 + u] += y[a];
        }
        b[a] -= 2.0;
      } else {
        b[a] -= y[3 + t];
        b[3 + t] += r[a] - y[a];
      }
      lu.solve(b);  // now M^-1 b; dy = -b
      const std::size_t column = 2 * robot_index + a;
      d.po_jacobian[0 * columns + column] = -b[0];
      d.po_jacobian[1 * columns + column] = -b[1];
      d.vo_jacobian[0 * columns + column] = -b[2];
      d.vo_jacobian[1 * columns + column] = -b[3];
      // z = h - sqrt(-D_t0), D_t0 = |p - r_t0|^2 - |v - s_t0|^2: dz = dD / (2 depth).
      double d_reach = 2.0 * (y[0] * -b[0] + y[1] * -b[1]) - 2.0 * (y[2] * -b[2] + y[3] * -b[3]);
      if (t == 0) {
        d_reach -= 2.0 * y[a];
      }
      d.po_jacobian[2 * columns + column] = d_reach / (2.0 * depth);
      double dmu_sum = 0.0;
      for (std::size_t u = 1; u < k; ++u) {
        const double dmu = -b[3 + u];
        d.lambda_jacobian[u * columns + column] = 0.5 * dmu * unit;
        dmu_sum += dmu;
      }
      d.lambda_jacobian[column] = -0.5 * dmu_sum * unit;
    }
  }
  Differentiation out;
  out.derivatives = std::move(d);
  return out;
}

/// The same for any branch record with taut_cables, po and vo (trelkit::Solution, say).
template <typename Branch>
requires requires(const Branch& b) {
  b.taut_cables;
  b.po;
  b.vo;
}
Differentiation differentiate_branch(float hold_height, std::span<const Point2> sheet,
                                     std::span<const Point2> formation, const Branch& branch) {
  return differentiate_branch(hold_height, sheet, formation,
                              std::span<const std::size_t>(branch.taut_cables), branch.po,
                              branch.vo);
}

/// Least-norm robot velocities that give the object velocity `object_velocity` (x, y and z,
/// the depth's rate with opposite sign) and keep what `keep` gives. Three conditions, plus two
/// for a given centroid velocity and one for a given turning rate; at rank loss (a Jacobian
/// row dependent on the others or on the kept motion) the answer is the least-norm
/// least-squares one and `rank`, `relative_residual` and `exact` say so.
inline RobotVelocities robot_velocities_for(const BranchDerivatives& d,
                                            const Vector3& object_velocity,
                                            const TeamMotion& keep) {
  namespace kd = kinematics_detail;
  const std::size_t n = d.robot_count;
  const std::size_t columns = 2 * n;
  if (n == 0 || d.formation.size() != n || d.po_jacobian.size() != 3 * columns) {
    throw std::invalid_argument("trelkit: derivatives of " + std::to_string(n) +
                                " robots need their formation and a 3 x 2n po Jacobian");
  }
  std::vector<double> a;  // rows x 2n
  std::array<double, 6> b{};
  std::size_t rows = 0;
  a.reserve(6 * columns);
  for (std::size_t r = 0; r < 3; ++r) {
    a.insert(a.end(), d.po_jacobian.begin() + static_cast<std::ptrdiff_t>(r * columns),
             d.po_jacobian.begin() + static_cast<std::ptrdiff_t>((r + 1) * columns));
    b[rows++] = object_velocity[r];
  }
  Vector2 centre{};
  for (const Vector2& p : d.formation) {
    centre[0] += p[0] / static_cast<double>(n);
    centre[1] += p[1] / static_cast<double>(n);
  }
  if (keep.centroid_velocity) {
    for (std::size_t axis = 0; axis < 2; ++axis) {
      for (std::size_t i = 0; i < n; ++i) {
        a.push_back(axis == 0 ? 1.0 / static_cast<double>(n) : 0.0);
        a.push_back(axis == 1 ? 1.0 / static_cast<double>(n) : 0.0);
      }
      b[rows++] = (*keep.centroid_velocity)[axis];
    }
  }
  if (keep.turning_rate) {
    double spread = 0.0;
    for (const Vector2& p : d.formation) {
      spread += (p[0] - centre[0]) * (p[0] - centre[0]) + (p[1] - centre[1]) * (p[1] - centre[1]);
    }
    for (const Vector2& p : d.formation) {
      a.push_back(-(p[1] - centre[1]) / spread);
      a.push_back((p[0] - centre[0]) / spread);
    }
    b[rows++] = *keep.turning_rate;
  }
  // u = A^T w with (A A^T) w = b, A A^T inverted on its singular values above the tolerance.
  std::array<double, 36> gram{};
  for (std::size_t i = 0; i < rows; ++i) {
    for (std::size_t j = 0; j < rows; ++j) {
      double s = 0.0;
      for (std::size_t c = 0; c < columns; ++c) {
        s += a[i * columns + c] * a[j * columns + c];
      }
      gram[i * 6 + j] = s;
    }
  }
  std::array<double, 6> values{};
  std::array<double, 36> vectors{};
  kd::symmetric_eigen(gram, rows, values, vectors);
  const double largest = *std::max_element(values.begin(), values.begin() + rows);
  std::array<double, 6> w{};
  std::size_t rank = 0;
  for (std::size_t e = 0; e < rows; ++e) {
    if (!(values[e] > largest * kDegeneracyTolerance * kDegeneracyTolerance)) {
      continue;
    }
    ++rank;
    double projection = 0.0;
    for (std::size_t i = 0; i < rows; ++i) {
      projection += vectors[i * 6 + e] * b[i];
    }
    for (std::size_t i = 0; i < rows; ++i) {
      w[i] += vectors[i * 6 + e] * projection / values[e];
    }
  }
  RobotVelocities out;
  out.rows = rows;
  out.rank = rank;
  out.velocity.assign(n, Vector2{});
  for (std::size_t c = 0; c < columns; ++c) {
    double s = 0.0;
    for (std::size_t i = 0; i < rows; ++i) {
      s += a[i * columns + c] * w[i];
    }
    out.velocity[c / 2][c % 2] = s;
  }
  double miss = 0.0;
  double size = 0.0;
  for (std::size_t i = 0; i < rows; ++i) {
    double s = -b[i];
    for (std::size_t c = 0; c < columns; ++c) {
      s += a[i * columns + c] * out.velocity[c / 2][c % 2];
    }
    miss += s * s;
    size += b[i] * b[i];
  }
  out.relative_residual = size > 0.0 ? std::sqrt(miss / size) : 0.0;
  out.exact = rank == rows || out.relative_residual <= 1e-9;
  return out;
}

}  // namespace trelkit

#endif  // TRELKIT_KINEMATICS_HPP
