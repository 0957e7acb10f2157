// trelkit branch events: how far a team can move before the object's branch ends.
//
// For a differentiable branch (<trelkit/kinematics.hpp>) and one planar velocity per robot,
// forecast_branch() lists the branch's margins now (the distance of each limiting quantity
// from its limit) with their first-order rates, and follows the branch in double precision
// along the straight-line motion r + v t to the first time a margin reaches its limit: a
// multiplier reaching the stability threshold -1e-8, a slack cable becoming taut, the object
// reaching an edge of its support polygon or the holding height, a robot pair reaching full
// stretch, or the taut rows becoming dependent. The time is found by following the branch,
// not by extrapolating the margins linearly (their curvature would be far larger an error
// than rounding). Header-only, standard library only.
//
//   const auto d = trelkit::differentiate_branch(hold_height, sheet, formation, branch);
//   const trelkit::BranchForecast f =
//       trelkit::forecast_branch(hold_height, sheet, *d.derivatives, velocity, 10.0);
//   if (f.end_time) { ... *f.end_time, f.end->kind, f.end->first ... }
#ifndef TRELKIT_BRANCH_EVENTS_HPP
#define TRELKIT_BRANCH_EVENTS_HPP

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <trelkit/kinematics.hpp>
#include <vector>

namespace trelkit {

/// What ends a branch.
enum class BranchEnd : std::uint8_t {
  MultiplierThreshold,  ///< the multiplier of cable `first` crosses -1e-8 (stability changes)
  SlackCableTaut,       ///< slack cable `first` becomes taut
  SupportPolygonEdge,   ///< the object reaches the support polygon's edge (first, second)
  HoldingHeight,        ///< the object reaches the holding height
  FullStretch,          ///< robots first and second stand as far apart as their vertices
  DependentTautRows,    ///< the taut cables' equations become dependent
};

/// One margin: positive while the branch holds (a multiplier below the threshold on an
/// unstable branch has a negative one, and its event is the crossing back).
struct BranchMargin {
  BranchEnd kind = BranchEnd::MultiplierThreshold;
  std::size_t first = 0;
  std::size_t second = 0;
  double value = 0.0;  ///< Multipliers: lambda + 1e-8; everything else a length.
  double rate = 0.0;   ///< d value / dt along the motion.
};

/// The branch's margins now and, when it ends within the horizon, when and why.
struct BranchForecast {
  std::vector<BranchMargin> margins;  ///< Multipliers, slack cables, polygon, height, pairs.
  std::optional<double> end_time;
  std::optional<BranchMargin> end;  ///< The margin that reaches its limit (value ~ 0 there).
};

namespace branch_events_detail {

// The branch followed along r + v t: its equilibrium solved in double at any t, from the
// previous solution.
class Follower {
 public:
  Follower(float hold_height, std::span<const Point2> sheet, const BranchDerivatives& d,
           std::span<const Vector2> velocity)
      : h_(hold_height), d_(d), velocity_(velocity.begin(), velocity.end()) {
    const std::size_t n = d.robot_count;
    if (d.taut_cables.size() < 3 || d.formation.size() != n) {
      throw std::invalid_argument("trelkit: a forecast needs the derivatives of a branch");
    }
    if (sheet.size() != n || velocity.size() != n) {
      throw std::invalid_argument("trelkit: one sheet vertex and one velocity per robot");
    }
    for (const Point2& s : sheet) {
      sheet_.push_back({s[0], s[1]});
    }
    std::vector<Point2> start(n);
    for (std::size_t i = 0; i < n; ++i) {
      start[i] = {static_cast<float>(d.formation[i][0]), static_cast<float>(d.formation[i][1])};
    }
    extent_ = kinematics_detail::extent_of(sheet, start);
    t0_ = d.taut_cables[0];
    y_[0] = (d.po[0] - d.formation[t0_][0]) / extent_;
    y_[1] = (d.po[1] - d.formation[t0_][1]) / extent_;
    y_[2] = (d.vo[0] - sheet_[t0_][0]) / extent_;
    y_[3] = (d.vo[1] - sheet_[t0_][1]) / extent_;
  }

  [[nodiscard]] std::size_t robot_count() const { return d_.robot_count; }

  // Every margin at time t, in the order of BranchForecast::margins; values only.
  std::vector<BranchMargin> margins_at(double time) {
    const std::size_t n = d_.robot_count;
    std::vector<Vector2> r(n);
    for (std::size_t i = 0; i < n; ++i) {
      r[i] = {d_.formation[i][0] + velocity_[i][0] * time,
              d_.formation[i][1] + velocity_[i][1] * time};
    }
    const double unit = 1.0 / extent_;
    const auto robot = [&](std::size_t i) {
      return Vector2{(r[i][0] - r[t0_][0]) * unit, (r[i][1] - r[t0_][1]) * unit};
    };
    const auto vertex = [&](std::size_t i) {
      return Vector2{(sheet_[i][0] - sheet_[t0_][0]) * unit,
                     (sheet_[i][1] - sheet_[t0_][1]) * unit};
    };
    const auto& taut = d_.taut_cables;
    const std::size_t k = taut.size();
    const auto sys = kinematics_detail::taut_system(taut, robot, vertex);
    std::vector<BranchMargin> out;
    const double independence = kinematics_detail::row_independence(sys.rows, sys.q);
    out.push_back(
        {BranchEnd::DependentTautRows, taut[0], 0, independence - kDegeneracyTolerance, 0.0});
    if (independence > kDegeneracyTolerance) {
      const kinematics_detail::SmallLu lu(sys.kkt, sys.m);
      y_ = kinematics_detail::newton(sys, lu, y_);
    }
    double mu_sum = 0.0;
    for (std::size_t t = 1; t < k; ++t) {
      mu_sum += y_[3 + t];
    }
    for (std::size_t t = 0; t < k; ++t) {
      const double lambda = t == 0 ? 1.0 - 0.5 * mu_sum : 0.5 * y_[3 + t];
      out.push_back(
          {BranchEnd::MultiplierThreshold, taut[t], 0, lambda - kStabilityThreshold, 0.0});
    }
    const double reach = -(y_[0] * y_[0] + y_[1] * y_[1] - y_[2] * y_[2] - y_[3] * y_[3]);
    const double depth = std::copysign(std::sqrt(std::abs(reach)), reach) * extent_;
    const Vector3 po{r[t0_][0] + y_[0] * extent_, r[t0_][1] + y_[1] * extent_, double{h_} - depth};
    const Vector2 vo{sheet_[t0_][0] + y_[2] * extent_, sheet_[t0_][1] + y_[3] * extent_};
    for (std::size_t j = 0; j < n; ++j) {
      if (std::find(taut.begin(), taut.end(), j) == taut.end()) {
        const double length = std::hypot(vo[0] - sheet_[j][0], vo[1] - sheet_[j][1]);
        const double pull = std::hypot(po[0] - r[j][0], po[1] - r[j][1], po[2] - h_);
        out.push_back({BranchEnd::SlackCableTaut, j, 0, length - pull, 0.0});
      }
    }
    out.push_back(polygon_margin(r, {po[0], po[1]}));
    out.push_back({BranchEnd::HoldingHeight, 0, 0, depth, 0.0});
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = i + 1; j < n; ++j) {
        const double ds = std::hypot(sheet_[i][0] - sheet_[j][0], sheet_[i][1] - sheet_[j][1]);
        const double df = std::hypot(r[i][0] - r[j][0], r[i][1] - r[j][1]);
        out.push_back({BranchEnd::FullStretch, i, j, ds - df, 0.0});
      }
    }
    return out;
  }

 private:
  // Signed distance (inside positive, by the engine's even-odd rule on the taut robots in
  // ascending cable order) from the object to the nearest edge of its support polygon.
  [[nodiscard]] BranchMargin polygon_margin(const std::vector<Vector2>& r, const Vector2& p) const {
    const auto& taut = d_.taut_cables;
    const std::size_t q = taut.size();
    bool inside = false;
    double nearest = std::numeric_limits<double>::infinity();
    std::size_t a_best = 0;
    std::size_t b_best = 0;
    for (std::size_t i = 0; i < q; ++i) {
      const Vector2& vi = r[taut[i]];
      const Vector2& vj = r[taut[i == 0 ? q - 1 : i - 1]];
      if ((p[1] < vi[1]) != (p[1] < vj[1])) {
        const double x = (p[1] - vi[1]) * (vj[0] - vi[0]) / (vj[1] - vi[1]) + vi[0];
        inside = p[0] < x ? !inside : inside;
      }
      const double ex = vj[0] - vi[0];
      const double ey = vj[1] - vi[1];
      const double along =
          std::clamp(((p[0] - vi[0]) * ex + (p[1] - vi[1]) * ey) / (ex * ex + ey * ey), 0.0, 1.0);
      const double distance = std::hypot(p[0] - vi[0] - along * ex, p[1] - vi[1] - along * ey);
      if (distance < nearest) {
        nearest = distance;
        a_best = std::min(taut[i], taut[i == 0 ? q - 1 : i - 1]);
        b_best = std::max(taut[i], taut[i == 0 ? q - 1 : i - 1]);
      }
    }
    return {BranchEnd::SupportPolygonEdge, a_best, b_best, inside ? nearest : -nearest, 0.0};
  }

  float h_;
  const BranchDerivatives& d_;
  std::vector<Vector2> velocity_;
  std::vector<Vector2> sheet_;
  double extent_ = 1.0;
  std::size_t t0_ = 0;
  std::array<double, 8> y_{};
};

inline bool crossed(const BranchMargin& now, double start_sign) {
  return !(now.value * start_sign > 0.0);
}

}  // namespace branch_events_detail

/// The margins of a branch at time t of the motion r + v t (t = 0: now), each followed in
/// double precision; rates are left 0. For plotting a margin along a motion, say.
inline std::vector<BranchMargin> branch_margins_at(float hold_height, std::span<const Point2> sheet,
                                                   const BranchDerivatives& d,
                                                   std::span<const Vector2> velocity, double t) {
  branch_events_detail::Follower follower(hold_height, sheet, d, velocity);
  return follower.margins_at(t);
}

/// The margins now with their first-order rates, and the first time within `horizon` at
/// which one reaches its limit along r + v t, with the margin that does.
inline BranchForecast forecast_branch(float hold_height, std::span<const Point2> sheet,
                                      const BranchDerivatives& d, std::span<const Vector2> velocity,
                                      double horizon) {
  namespace bd = branch_events_detail;
  if (!(horizon > 0.0)) {
    throw std::invalid_argument("trelkit: the forecast horizon must be positive");
  }
  bd::Follower follower(hold_height, sheet, d, velocity);
  BranchForecast f;
  f.margins = follower.margins_at(0.0);
  // First-order rates: a symmetric difference of the followed branch over a step far below
  // any margin's curvature and far above rounding (the motion moves 1e-6 of the extent).
  double speed = 0.0;
  for (const Vector2& v : velocity) {
    speed = std::max(speed, std::hypot(v[0], v[1]));
  }
  const std::size_t count = f.margins.size();
  std::vector<double> sign(count);
  for (std::size_t i = 0; i < count; ++i) {
    sign[i] = f.margins[i].value >= 0.0 ? 1.0 : -1.0;
  }
  if (speed == 0.0) {
    return f;
  }
  std::vector<Point2> start(d.robot_count);
  for (std::size_t i = 0; i < d.robot_count; ++i) {
    start[i] = {static_cast<float>(d.formation[i][0]), static_cast<float>(d.formation[i][1])};
  }
  const double extent = kinematics_detail::extent_of(sheet, start);
  const double probe = 1e-6 * extent / speed;
  {
    bd::Follower ahead(hold_height, sheet, d, velocity);
    bd::Follower behind(hold_height, sheet, d, velocity);
    const auto up = ahead.margins_at(probe);
    const auto down = behind.margins_at(-probe);
    for (std::size_t i = 0; i < count; ++i) {
      f.margins[i].rate = (up[i].value - down[i].value) / (2.0 * probe);
    }
  }
  // March: each step at most a quarter of the time in which a margin heading for its limit
  // would reach it at its latest rate, and at most a 32nd of the horizon.
  double t = 0.0;
  std::vector<BranchMargin> last = f.margins;
  std::vector<double> rate(count);
  for (std::size_t i = 0; i < count; ++i) {
    rate[i] = f.margins[i].rate;
  }
  while (t < horizon) {
    double step = horizon / 32.0;
    for (std::size_t i = 0; i < count; ++i) {
      if (sign[i] * rate[i] < 0.0) {
        step = std::min(step, 0.25 * std::abs(last[i].value / rate[i]));
      }
    }
    step = std::max(step, horizon * 1e-9);
    const double next = std::min(t + step, horizon);
    const std::vector<BranchMargin> now = follower.margins_at(next);
    bool any = false;
    for (std::size_t i = 0; i < count && !any; ++i) {
      any = bd::crossed(now[i], sign[i]);
    }
    if (any) {
      // Bisect [t, next] on "some margin has reached its limit".
      double lo = t;
      double hi = next;
      std::vector<BranchMargin> at_hi = now;
      for (int iteration = 0; iteration < 60 && hi - lo > 1e-15 * std::max(1.0, hi); ++iteration) {
        const double mid = 0.5 * (lo + hi);
        bd::Follower probe_follower(hold_height, sheet, d, velocity);
        const std::vector<BranchMargin> m = probe_follower.margins_at(mid);
        bool mid_crossed = false;
        for (std::size_t i = 0; i < count && !mid_crossed; ++i) {
          mid_crossed = bd::crossed(m[i], sign[i]);
        }
        if (mid_crossed) {
          hi = mid;
          at_hi = m;
        } else {
          lo = mid;
        }
      }
      // The margin that crossed: of those past the limit at hi, the one furthest past it
      // relative to how fast it moves.
      std::size_t which = count;
      double furthest = -1.0;
      for (std::size_t i = 0; i < count; ++i) {
        if (bd::crossed(at_hi[i], sign[i])) {
          const double lead = std::abs(at_hi[i].value) / std::max(std::abs(rate[i]), 1e-300);
          if (lead > furthest) {
            furthest = lead;
            which = i;
          }
        }
      }
      f.end_time = hi;
      f.end = at_hi[which];
      f.end->rate = rate[which];
      return f;
    }
    for (std::size_t i = 0; i < count; ++i) {
      rate[i] = (now[i].value - last[i].value) / (next - t);
    }
    last = now;
    t = next;
  }
  return f;
}

}  // namespace trelkit

#endif  // TRELKIT_BRANCH_EVENTS_HPP
