#pragma once

// A whole update of the engine's model solved in double precision from the same float input,
// normalisation included, with every decision's margin measured against what float rounding
// can do to it. The engine's answer on a problem is the model's answer wherever no decision of
// the model lies within rounding of its threshold; a problem where one does is borderline.
//
// The model follows the literal rules for sets whose taut rows are clearly independent: the
// stationary point of the reference cable's reach defect on the flat of its taut rows, the
// depth, support polygon and slack tests, and the stability mark. A set whose rows depend on
// each other within rounding, a cable tied with a set within the engine's tie band, or any
// decision that moves when every normalised coordinate is moved by its rounding (delta =
// 4 u X, the engine's own bound), makes the problem borderline. A set whose rows depend on each
// other within rounding counts as rejected only where a test rejects it at every point that
// the engine's float solve of the same rows could reach.

#include <Eigen/Dense>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "common/double_stationarity.hpp"
#include "fk/geometry.hpp"

namespace trelkit::testing {

struct DoubleBranch {
  std::vector<std::size_t> taut;
  std::array<double, 3> po{};  ///< caller's frame
  std::array<double, 2> vo{};  ///< sheet's frame
  std::vector<double> lambdas;
  bool stable = false;
  double po_spread = 0.0;      ///< how far po moved under the rounding perturbations (caller units)
  double lambda_spread = 0.0;  ///< how far the multipliers moved under them
};

enum class DoubleOutcome { Solved, NoSolution, NoStableSolution, Infeasible };

struct DoubleUpdate {
  DoubleOutcome outcome = DoubleOutcome::NoSolution;
  std::vector<DoubleBranch> branches;
  bool borderline = false;
  std::string reason;  ///< the first decision found within rounding of its threshold
};

namespace double_model {

inline constexpr double kUnit = 0x1p-24;
inline constexpr double kStability = -1e-8;

struct Normalised {
  std::vector<std::array<double, 2>> robots;
  std::vector<std::array<double, 2>> sheet;
  double height = 0.0;
  double scale = 1.0;
  std::array<double, 2> formation_origin{};
  std::array<double, 2> sheet_origin{};
  double size = 0.0;  ///< X, the largest normalised coordinate
};

inline Normalised normalise(std::span<const Point2> sheet, std::span<const Point2> formation,
                            float hold_height) {
  const auto box = [](std::span<const Point2> pts) {
    std::array<double, 4> b{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
    for (const Point2 p : pts) {
      b[0] = std::min(b[0], double{p.x});
      b[1] = std::min(b[1], double{p.y});
      b[2] = std::max(b[2], double{p.x});
      b[3] = std::max(b[3], double{p.y});
    }
    return b;
  };
  const auto f = box(formation);
  const auto s = box(sheet);
  const double extent = std::max({f[2] - f[0], f[3] - f[1], s[2] - s[0], s[3] - s[1]});
  Normalised n;
  n.scale = extent > 0.0 ? 1000.0 / extent : 1.0;
  n.formation_origin = {f[0], f[1]};
  n.sheet_origin = {s[0], s[1]};
  for (std::size_t i = 0; i < sheet.size(); ++i) {
    n.robots.push_back({(formation[i].x - f[0]) * n.scale, (formation[i].y - f[1]) * n.scale});
    n.sheet.push_back({(sheet[i].x - s[0]) * n.scale, (sheet[i].y - s[1]) * n.scale});
    for (const double v : {n.robots[i][0], n.robots[i][1], n.sheet[i][0], n.sheet[i][1]}) {
      n.size = std::max(n.size, std::abs(v));
    }
  }
  n.height = double{hold_height} * n.scale;
  return n;
}

/// One set's literal decisions at its solution, with the quantity each one tests.
struct SetResult {
  bool accepted = false;
  double independence = 0.0;  ///< smallest singular value of the taut rows
  double depth = 0.0;         ///< D of the reference cable: accepted only when <= 0
  double inside = 0.0;        ///< distance of the object from the polygon's edges, signed
  double slack = 0.0;         ///< smallest slack residual (infinity when none)
  double max_norm = 0.0;      ///< max-norm of the solution x
  /// Whether the engine may find every taut row independent of the rows before it (each row's
  /// distance from their span at least half the engine's dependent-row tolerance, which its
  /// own rounding of the rows can move by that half) and so solve the whole system in float.
  bool may_solve_whole = false;
  /// Bound (max-norm) on how far that float solution may lie from x, for the stationarity
  /// system K y = g: |K^-1| applied to the LU's residual.
  double float_solve_error = 0.0;
  Eigen::Vector4d x = Eigen::Vector4d::Zero();
  std::vector<double> lambdas;
  double z = 0.0;
};

/// The pair equation (ref, j) of the normalised problem: a0..a3 and c, in double.
inline Eigen::Matrix<double, 5, 1> pair_row(const Normalised& p, std::size_t ref, std::size_t j) {
  const auto& ri = p.robots[ref];
  const auto& rj = p.robots[j];
  const auto& si = p.sheet[ref];
  const auto& sj = p.sheet[j];
  Eigen::Matrix<double, 5, 1> a;
  a << ri[0] - rj[0], ri[1] - rj[1], sj[0] - si[0], sj[1] - si[1],
      0.5 * ((ri[0] * ri[0] + ri[1] * ri[1]) - (si[0] * si[0] + si[1] * si[1]) +
             (sj[0] * sj[0] + sj[1] * sj[1]) - (rj[0] * rj[0] + rj[1] * rj[1]));
  return a;
}

inline bool point_in_polygon(double px, double py, const std::vector<std::array<double, 2>>& v) {
  bool inside = false;
  const std::size_t q = v.size();
  for (std::size_t i = 0, j = q - 1; i < q; j = i++) {
    if ((py < v[i][1]) != (py < v[j][1])) {
      const double x = (py - v[i][1]) * (v[j][0] - v[i][0]) / (v[j][1] - v[i][1]) + v[i][0];
      if (px < x) {
        inside = !inside;
      }
    }
  }
  return inside;
}

inline double edge_distance(double px, double py, const std::vector<std::array<double, 2>>& v) {
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
    const double ex = v[i][0] - v[j][0];
    const double ey = v[i][1] - v[j][1];
    const double ux = px - v[j][0];
    const double uy = py - v[j][1];
    const double len2 = ex * ex + ey * ey;
    const double t = len2 > 0.0 ? std::clamp((ux * ex + uy * ey) / len2, 0.0, 1.0) : 0.0;
    best = std::min(best, std::hypot(ux - t * ex, uy - t * ey));
  }
  return best;
}

inline SetResult solve_set(const Normalised& p, std::span<const std::size_t> taut) {
  const std::size_t n = p.robots.size();
  const std::size_t k = taut.size();
  const std::size_t ref = taut[0];
  const auto row = [&](std::size_t j) { return pair_row(p, ref, j); };
  SetResult r;
  const auto m = static_cast<Eigen::Index>(k - 1);
  Eigen::MatrixXd rows(m, 4);
  Eigen::VectorXd rhs(m);
  for (std::size_t t = 1; t < k; ++t) {
    const auto a = row(taut[t]);
    rows.row(static_cast<Eigen::Index>(t - 1)) = a.head<4>().transpose();
    rhs[static_cast<Eigen::Index>(t - 1)] = a[4];
  }
  r.independence = Eigen::JacobiSVD<Eigen::MatrixXd>(rows).singularValues().minCoeff();
  // The engine's Gram-Schmidt classes row t dependent when its distance from the rows before
  // it is within dependent_row(|beta|_1) = 12 delta (1 + |beta|_1), delta = 4 u X.
  const double delta = 4.0 * kUnit * p.size;
  r.may_solve_whole = true;
  for (Eigen::Index t = 1; t < m; ++t) {
    const Eigen::MatrixXd before = rows.topRows(t).transpose();
    const Eigen::Vector4d a = rows.row(t).transpose();
    const Eigen::VectorXd beta = before.colPivHouseholderQr().solve(a);
    const double distance = (a - before * beta).norm();
    const double tolerance = 12.0 * delta * (1.0 + beta.lpNorm<1>());
    r.may_solve_whole = r.may_solve_whole && distance >= 0.5 * tolerance;
  }
  // Stationarity of D_ref on the flat of the taut rows.
  const DoubleStationaritySystem system = double_stationarity_system(
      rows, rhs, {p.robots[ref][0], p.robots[ref][1], p.sheet[ref][0], p.sheet[ref][1]});
  const Eigen::VectorXd y = system.kkt.fullPivLu().solve(system.g);
  if (r.may_solve_whole) {
    // The engine's rows and right-hand sides, rounded in float, are within eps_a = 6 delta
    // (2-norm) and eps_c = 14 X delta of ours, and its LU leaves a residual of about
    // 8 u (|K| |y| + |g|) per row: x moves by the x rows of K^-1 applied to their sum.
    const Eigen::MatrixXd inverse = system.kkt.fullPivLu().inverse();
    Eigen::VectorXd residual =
        8.0 * kUnit * (system.kkt.cwiseAbs() * y.cwiseAbs() + system.g.cwiseAbs());
    const double eps_a = 6.0 * delta;
    const double eps_c = 14.0 * p.size * delta;
    const double mu_sum = y.tail(y.size() - 4).lpNorm<1>();
    const double x_length = y.head<4>().norm();
    for (Eigen::Index i = 0; i < residual.size(); ++i) {
      residual[i] += i < 4 ? eps_a * mu_sum : eps_a * x_length + eps_c;
    }
    r.float_solve_error = (inverse.topRows<4>().cwiseAbs() * residual).maxCoeff();
  }
  r.x = y.head<4>();
  r.max_norm = r.x.cwiseAbs().maxCoeff();
  double mu_sum = 0.0;
  r.lambdas.assign(k, 0.0);
  for (std::size_t t = 1; t < k; ++t) {
    const double mu = y[double_multiplier_slot(t)];
    mu_sum += mu;
    r.lambdas[t] = 0.5 * mu;
  }
  r.lambdas[0] = 0.5 * (2.0 - mu_sum);
  const auto defect = [&](std::size_t i) {
    const double dx = r.x[0] - p.robots[i][0];
    const double dy = r.x[1] - p.robots[i][1];
    const double sx = r.x[2] - p.sheet[i][0];
    const double sy = r.x[3] - p.sheet[i][1];
    return dx * dx + dy * dy - sx * sx - sy * sy;
  };
  r.depth = defect(ref);
  r.z = p.height - std::sqrt(std::max(0.0, -r.depth));
  std::vector<std::array<double, 2>> polygon;
  for (const std::size_t t : taut) {
    polygon.push_back(p.robots[t]);
  }
  const double edge = edge_distance(r.x[0], r.x[1], polygon);
  r.inside = point_in_polygon(r.x[0], r.x[1], polygon) ? edge : -edge;
  r.slack = std::numeric_limits<double>::infinity();
  for (std::size_t j = 0; j < n; ++j) {
    if (std::find(taut.begin(), taut.end(), j) == taut.end()) {
      // c - a.x = (D_ref - D_j) / 2: positive when cable j is slacker than the taut ones.
      r.slack = std::min(r.slack, 0.5 * (r.depth - defect(j)));
    }
  }
  r.accepted = r.depth <= 0.0 && r.inside > 0.0 && r.slack > 0.0;
  return r;
}

template <class F>
void for_each_set(std::size_t n, F&& f) {
  std::vector<std::size_t> set;
  const auto recurse = [&](auto&& self, std::size_t k, std::size_t next) -> void {
    if (set.size() == k) {
      f(std::span<const std::size_t>(set));
      return;
    }
    for (std::size_t c = next; c + (k - set.size()) <= n; ++c) {
      set.push_back(c);
      self(self, k, c + 1);
      set.pop_back();
    }
  };
  for (std::size_t k = 3; k <= 5 && k <= n; ++k) {
    recurse(recurse, k, 0);
  }
}

}  // namespace double_model

/// The update of `formation` on `sheet` at `hold_height`, in double precision, with the
/// borderline mark. `perturbations` runs of the model on coordinates moved by their rounding
/// measure how far each decision's quantity can move.
inline DoubleUpdate solve_update_in_double(std::span<const Point2> sheet,
                                           std::span<const Point2> formation, float hold_height,
                                           int perturbations = 3) {
  using namespace double_model;
  DoubleUpdate out;
  // The model has nothing to say about coordinates that are not numbers or not finite.
  for (const auto points : {sheet, formation}) {
    for (const Point2 q : points) {
      if (!std::isfinite(q.x) || !std::isfinite(q.y)) {
        out.borderline = true;
        out.reason = "a coordinate is not finite";
        return out;
      }
    }
  }
  const Normalised base = normalise(sheet, formation, hold_height);
  const std::size_t n = sheet.size();
  const double x_size = base.size;
  const double delta = 4.0 * kUnit * x_size;
  const auto mark = [&](const std::string& why) {
    if (!out.borderline) {
      out.borderline = true;
      out.reason = why;
    }
  };
  // Feasibility: a pair at full stretch within rounding is borderline.
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      const auto& ri = base.robots[i];
      const auto& rj = base.robots[j];
      const auto& si = base.sheet[i];
      const auto& sj = base.sheet[j];
      const double df = std::hypot(ri[0] - rj[0], ri[1] - rj[1]);
      const double ds = std::hypot(si[0] - sj[0], si[1] - sj[1]);
      if (std::abs(df - ds) <= 8.0 * delta) {
        std::string why = "pair ";
        why.append(std::to_string(i)).append(" ").append(std::to_string(j));
        mark(why.append(" at full stretch"));
      }
      if (df > ds) {
        out.outcome = DoubleOutcome::Infeasible;
      }
    }
  }
  if (out.outcome == DoubleOutcome::Infeasible) {
    return out;
  }
  std::vector<Normalised> moved;
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> jitter(-delta, delta);
  for (int k = 0; k < perturbations; ++k) {
    Normalised p = base;
    for (auto* pts : {&p.robots, &p.sheet}) {
      for (auto& v : *pts) {
        v[0] += jitter(rng);
        v[1] += jitter(rng);
      }
    }
    moved.push_back(std::move(p));
  }
  bool any_stable = false;
  for_each_set(n, [&](std::span<const std::size_t> taut) {
    const SetResult r = solve_set(base, taut);
    // The band of each quantity: what the rounding perturbations move it by (four times over),
    // and the engine's own bands where it draws them (ties, dependent rows).
    double s_ind = 0.0, s_depth = 0.0, s_inside = 0.0, s_slack = 0.0, s_lambda = 0.0, s_x = 0.0;
    for (const Normalised& p : moved) {
      const SetResult q = solve_set(p, taut);
      s_ind = std::max(s_ind, std::abs(q.independence - r.independence));
      s_depth = std::max(s_depth, std::abs(q.depth - r.depth));
      s_inside = std::max(s_inside, std::abs(q.inside - r.inside));
      s_slack = std::max(s_slack, std::abs(q.slack - r.slack));
      s_x = std::max(s_x, (q.x - r.x).cwiseAbs().maxCoeff());
      for (std::size_t t = 0; t < r.lambdas.size(); ++t) {
        s_lambda = std::max(s_lambda, std::abs(q.lambdas[t] - r.lambdas[t]));
      }
    }
    const double tie = 20.0 * delta * (x_size + r.max_norm);
    const double ind_band = 4.0 * s_ind + 100.0 * delta;
    const double depth_band = 4.0 * s_depth + tie;
    const double inside_band = 4.0 * s_inside + 4.0 * delta + 4.0 * s_x;
    const double slack_band = 4.0 * s_slack + 2.0 * tie;
    const bool dependent = !(r.independence > ind_band);
    const bool depth_clear = std::abs(r.depth) > depth_band;
    const bool inside_clear = std::abs(r.inside) > inside_band;
    const bool slack_clear = std::abs(r.slack) > slack_band;
    // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on string sums.
    std::string name = "set";
    for (const std::size_t t : taut) {
      name.append(" ").append(std::to_string(t));
    }
    const auto because = [&](const char* why) { return std::string(name).append(why); };
    if (dependent) {
      // Only a set that no clear test rejects anyway matters. Where the engine may solve such
      // nearly dependent rows whole, in float, its point may lie float_solve_error from ours:
      // a rejection counts only where it holds wherever that point lies (the depth's gradient
      // is 2 S (x - x_ref), a row's entries are at most 2 X).
      const double e = r.float_solve_error;
      const double far = r.max_norm + x_size;
      const bool rejected_anyway =
          (std::abs(r.depth) > depth_band + 8.0 * far * e + 4.0 * e * e && r.depth > 0.0) ||
          (std::abs(r.inside) > inside_band + 2.0 * e && r.inside < 0.0) ||
          (std::abs(r.slack) > slack_band + 8.0 * x_size * e && r.slack < 0.0);
      if (!rejected_anyway) {
        mark(because(": rows dependent within rounding"));
      }
      return;
    }
    if (r.accepted) {
      if (!depth_clear || !inside_clear || !slack_clear) {
        mark(because(": accepted within rounding of a test"));
      }
    } else {
      const bool clearly_rejected = (depth_clear && r.depth > 0.0) ||
                                    (inside_clear && r.inside < 0.0) ||
                                    (slack_clear && r.slack < 0.0);
      if (!clearly_rejected) {
        mark(because(": rejected within rounding of a test"));
      }
      return;
    }
    DoubleBranch b;
    b.taut.assign(taut.begin(), taut.end());
    b.lambdas = r.lambdas;
    b.stable =
        std::all_of(r.lambdas.begin(), r.lambdas.end(), [](double l) { return l >= kStability; });
    for (const double l : r.lambdas) {
      if (std::abs(l - kStability) <= 4.0 * s_lambda + 1e-6) {
        mark(because(": a multiplier within rounding of the stability threshold"));
      }
    }
    any_stable = any_stable || b.stable;
    const double inv = 1.0 / base.scale;
    b.po = {base.formation_origin[0] + r.x[0] * inv, base.formation_origin[1] + r.x[1] * inv,
            r.z * inv};
    b.vo = {base.sheet_origin[0] + r.x[2] * inv, base.sheet_origin[1] + r.x[3] * inv};
    b.po_spread = (s_x + std::sqrt(s_depth)) * inv;
    b.lambda_spread = s_lambda;
    out.branches.push_back(std::move(b));
  });
  out.outcome = out.branches.empty() ? DoubleOutcome::NoSolution
                : any_stable         ? DoubleOutcome::Solved
                                     : DoubleOutcome::NoStableSolution;
  return out;
}

}  // namespace trelkit::testing
