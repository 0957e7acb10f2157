// The iteration's pieces for <trelkit/planner.hpp>: its state, the slopes of a step in shape
// coordinates, and the damped least-norm step that holds pair limits, multiplier floors and
// slack cables. Nothing here is part of the API.
#ifndef TRELKIT_PLANNER_STEPS_HPP
#define TRELKIT_PLANNER_STEPS_HPP

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <trelkit/kinematics.hpp>
#include <trelkit/planner_model.hpp>
#include <trelkit/trelkit.hpp>
#include <vector>

namespace trelkit::planner_detail {

inline constexpr double kBand = 1e-4;          // a pair this near its limit is held
inline constexpr double kHold = 5e-3;          // where a held pair is put, inside its limit
inline constexpr double kStableMargin = 5e-3;  // least multiplier a step leaves a cable
inline constexpr double kSlackMargin = 1e-4;   // least slack a step leaves a slack cable

struct Frame {
  Vector2 centre{};
  double c = 1.0;
  double s = 0.0;
};

// One state of the iteration: shape coordinates, formation, its branches, the tracked one.
struct State {
  std::vector<double> z;
  std::vector<Point2> formation;
  std::vector<Solution> branches;
  std::size_t tracked = 0;
  [[nodiscard]] Vector3 po() const {
    const Point3& p = branches[tracked].po;
    return {p[0], p[1], p[2]};
  }
};

// The floor under a formation's centroid: the default reference of a solve.
inline Vector3 floor_under_centroid(const std::vector<Point2>& formation) {
  double cx = 0.0;
  double cy = 0.0;
  for (const Point2& r : formation) {
    cx += r[0];
    cy += r[1];
  }
  const auto count = static_cast<double>(formation.size());
  return {cx / count, cy / count, 0.0};
}

// The engine's index of the stable branch nearest `reference`, by its own float rule
// (strictly nearer replaces, a distance that is not a number ranks last).
inline std::optional<std::size_t> closest_stable(const std::vector<Solution>& branches,
                                                 const Point3& reference) {
  std::optional<std::size_t> best;
  float best_distance = 0.0F;
  for (std::size_t i = 0; i < branches.size(); ++i) {
    if (!branches[i].stable) {
      continue;
    }
    const float dx = branches[i].po[0] - reference[0];
    const float dy = branches[i].po[1] - reference[1];
    const float dz = branches[i].po[2] - reference[2];
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!best || d < best_distance || (std::isnan(best_distance) && !std::isnan(d))) {
      best = i;
      best_distance = d;
    }
  }
  return best;
}

// The object's derivative (unit extent, 3 x m) and the multipliers' (k x m, NaN rows where
// unknown) with respect to the shape coordinates at `state`.
struct Slopes {
  std::vector<double> object;
  std::vector<double> multipliers;
  // Each slack cable's margin |vo - s_j|^2 - |po - r_j|^2 (unit extent) and its gradient
  // (m values), where the branch has derivatives: a step that would tighten one past
  // kSlackMargin holds it there instead of running into the seam where the taut set changes.
  std::vector<double> slack;
  std::vector<double> slack_gradient;
};

// d(formation)/dz as (2n x m), row-major: the basis turned by the heading and scaled.
inline std::vector<double> formation_jacobian(const TeamModel& model, const Frame& f) {
  const std::size_t n = model.robot_count();
  const std::size_t m = model.freedom();
  const double e = model.extent();
  std::vector<double> g(2 * n * m);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t k = 0; k < m; ++k) {
      const double bx = model.basis(2 * i, k);
      const double by = model.basis(2 * i + 1, k);
      g[(2 * i) * m + k] = e * (f.c * bx - f.s * by);
      g[(2 * i + 1) * m + k] = e * (f.s * bx + f.c * by);
    }
  }
  return g;
}

// The slack cables' margins and their gradients in shape coordinates (unit extent).
inline void slack_rows(const TeamModel& model, std::span<const Point2> sheet, float hold_height,
                       const State& state, const BranchDerivatives& b, const std::vector<double>& g,
                       Slopes& out) {
  const std::size_t n = model.robot_count();
  const std::size_t m = model.freedom();
  const double e = model.extent();
  const double scale = 1.0 / (e * e);
  for (std::size_t j = 0; j < n; ++j) {
    if (std::find(b.taut_cables.begin(), b.taut_cables.end(), j) != b.taut_cables.end()) {
      continue;
    }
    const Vector2 v{b.vo[0] - sheet[j][0], b.vo[1] - sheet[j][1]};
    const Vector3 p{b.po[0] - state.formation[j][0], b.po[1] - state.formation[j][1],
                    b.po[2] - hold_height};
    out.slack.push_back((v[0] * v[0] + v[1] * v[1] - p[0] * p[0] - p[1] * p[1] - p[2] * p[2]) *
                        scale);
    for (std::size_t c = 0; c < m; ++c) {
      double dv = 0.0;
      double dp = 0.0;
      for (std::size_t col = 0; col < 2 * n; ++col) {
        const double gc = g[col * m + c];
        dv += (v[0] * b.vo_jacobian[col] + v[1] * b.vo_jacobian[2 * n + col]) * gc;
        dp += (p[0] * b.po_jacobian[col] + p[1] * b.po_jacobian[2 * n + col] +
               p[2] * b.po_jacobian[4 * n + col]) *
              gc;
      }
      // The robot's own move: d|po - r_j|^2 gains -2 (po - r_j) . dr_j.
      dp -= p[0] * g[(2 * j) * m + c] + p[1] * g[(2 * j + 1) * m + c];
      out.slack_gradient.push_back(2.0 * (dv - dp) * scale);
    }
  }
}

// The least-norm damped step that moves the object by `wanted` (unit extent); pair limits
// and multiplier floors the step would cross become rows that hold them.
inline std::vector<double> damped_step(const TeamModel& model, const State& state,
                                       const Slopes& slope, const Vector3& wanted, double damping) {
  const std::size_t m = model.freedom();
  const Solution& branch = state.branches[state.tracked];
  const std::size_t k = branch.taut_cables.size();
  std::vector<double> rows(slope.object);
  std::vector<double> goals(wanted.begin(), wanted.end());
  std::vector<double> result(m, 0.0);
  for (int round = 0; round < 4; ++round) {
    const std::size_t count = goals.size();
    const auto x = damped_least_norm(rows, goals, count, m, damping);
    if (!x) {
      break;
    }
    result = *x;
    const auto limits = model.limit_rows(state.z, result, kBand, kHold);
    std::vector<std::size_t> weak;
    for (std::size_t r = 0; r < k; ++r) {
      double change = 0.0;
      for (std::size_t c = 0; c < m; ++c) {
        change += slope.multipliers[r * m + c] * result[c];
      }
      if (change < kStableMargin - branch.lambda_values[r]) {  // false where unknown (NaN)
        weak.push_back(r);
      }
    }
    std::vector<std::size_t> tight;
    for (std::size_t r = 0; r < slope.slack.size(); ++r) {
      double change = 0.0;
      for (std::size_t c = 0; c < m; ++c) {
        change += slope.slack_gradient[r * m + c] * result[c];
      }
      if (slope.slack[r] + change < kSlackMargin) {
        tight.push_back(r);
      }
    }
    if (limits.empty() && weak.empty() && tight.empty()) {
      break;
    }
    rows.assign(slope.object.begin(), slope.object.end());
    goals.assign(wanted.begin(), wanted.end());
    for (const std::size_t r : weak) {
      rows.insert(rows.end(), slope.multipliers.begin() + static_cast<std::ptrdiff_t>(r * m),
                  slope.multipliers.begin() + static_cast<std::ptrdiff_t>((r + 1) * m));
      goals.push_back(kStableMargin - branch.lambda_values[r]);
    }
    for (const auto& limit : limits) {
      rows.insert(rows.end(), limit.gradient.begin(), limit.gradient.end());
      goals.push_back(limit.goal);
    }
    for (const std::size_t r : tight) {
      rows.insert(rows.end(), slope.slack_gradient.begin() + static_cast<std::ptrdiff_t>(r * m),
                  slope.slack_gradient.begin() + static_cast<std::ptrdiff_t>((r + 1) * m));
      goals.push_back(std::max(2.0 * kSlackMargin - slope.slack[r], 0.0));
    }
    if (goals.size() > m) {  // more limits than freedom: keep the first ones
      goals.resize(m);
      rows.resize(m * m);
    }
  }
  return result;
}

}  // namespace trelkit::planner_detail

#endif  // TRELKIT_PLANNER_STEPS_HPP
