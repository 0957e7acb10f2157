// The velocity solve of <trelkit/tracking.hpp>: the pair limits held exactly, damped least
// squares on the tracking rows in what they leave free, and the team frame's rows in the planner's
// convention. Standard library only; nothing here is part of the API.
#ifndef TRELKIT_TRACKING_SOLVE_HPP
#define TRELKIT_TRACKING_SOLVE_HPP

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <trelkit/kinematics_linear_algebra.hpp>
#include <vector>

namespace trelkit::tracking_detail {

using Pair2 = std::array<double, 2>;

// Rows of a linear system over the 2n robot velocity coordinates (column 2i + a).
struct Rows {
  std::size_t columns = 0;
  std::vector<double> a;    // row-major
  std::vector<double> rhs;  // one per row

  [[nodiscard]] std::size_t count() const noexcept { return rhs.size(); }
  void add(std::span<const double> row, double value) {
    a.insert(a.end(), row.begin(), row.end());
    rhs.push_back(value);
  }
};

// A u = b in the damped least-squares sense subject to C u = c, u_c the least-norm answer of
// C u = c: the pair limits come first and are met exactly (dependent limit rows, as when four
// robots are held on all six of their pair distances, are dropped: their targets follow from
// the others up to the step's linearisation), and the tracking rows are met through the damped
// pseudo-inverse within what the limits leave free (u - u_c in the null space of C).
inline bool damped_constrained_solve(const Rows& tracking, const Rows& limits, double damping,
                                     std::vector<double>& u) {
  const std::size_t columns = tracking.columns;
  if (tracking.count() > 6) {
    return false;  // the object's 3 rows and the team frame's 3 at most
  }
  const auto dot = [columns](const double* x, const double* y) {
    double s = 0.0;
    for (std::size_t c = 0; c < columns; ++c) {
      s += x[c] * y[c];
    }
    return s;
  };
  // An orthonormal basis of the limit rows (modified Gram-Schmidt), targets carried along.
  std::vector<double> basis;
  std::vector<double> target;
  std::vector<double> v(columns);
  for (std::size_t r = 0; r < limits.count(); ++r) {
    const double* row = &limits.a[r * columns];
    std::copy(row, row + columns, v.begin());
    double t = limits.rhs[r];
    for (std::size_t j = 0; j < target.size(); ++j) {
      const double* q = &basis[j * columns];
      const double d = dot(v.data(), q);
      for (std::size_t c = 0; c < columns; ++c) {
        v[c] -= d * q[c];
      }
      t -= d * target[j];
    }
    const double norm = std::sqrt(dot(v.data(), v.data()));
    if (!(norm > 1e-9 * std::sqrt(dot(row, row)))) {
      continue;
    }
    for (double& x : v) {
      basis.push_back(x / norm);
    }
    target.push_back(t / norm);
  }
  u.assign(columns, 0.0);
  for (std::size_t j = 0; j < target.size(); ++j) {
    for (std::size_t c = 0; c < columns; ++c) {
      u[c] += target[j] * basis[j * columns + c];
    }
  }
  // The tracking rows with the limits' directions taken out, and what u_c leaves of them.
  const std::size_t rows = tracking.count();
  std::vector<double> projected(tracking.a);
  std::vector<double> rest(rows);
  for (std::size_t r = 0; r < rows; ++r) {
    double* a = &projected[r * columns];
    rest[r] = tracking.rhs[r] - dot(&tracking.a[r * columns], u.data());
    for (std::size_t j = 0; j < target.size(); ++j) {
      const double* q = &basis[j * columns];
      const double d = dot(a, q);
      for (std::size_t c = 0; c < columns; ++c) {
        a[c] -= d * q[c];
      }
    }
  }
  // The damped inverse of the projected rows on the eigenvectors of their Gram matrix: a
  // direction of singular value sigma gets 1 / sigma, below `damping` only sigma / damping^2
  // (lambda^2 = damping^2 - sigma^2), so that no direction amplifies by more than 1 / damping.
  std::array<double, 36> gram{};
  for (std::size_t i = 0; i < rows; ++i) {
    for (std::size_t j = i; j < rows; ++j) {
      gram[i * 6 + j] = dot(&projected[i * columns], &projected[j * columns]);
      gram[j * 6 + i] = gram[i * 6 + j];
    }
  }
  std::array<double, 6> values{};
  std::array<double, 36> vectors{};
  kinematics_detail::symmetric_eigen(gram, rows, values, vectors);
  std::array<double, 6> y{};
  const double floor = damping * damping;
  for (std::size_t e = 0; e < rows; ++e) {
    const double sigma2 = std::max(values[e], 0.0);
    const double scale = 1.0 / std::max(sigma2, floor);
    double along = 0.0;
    for (std::size_t i = 0; i < rows; ++i) {
      along += vectors[i * 6 + e] * rest[i];
    }
    for (std::size_t i = 0; i < rows; ++i) {
      y[i] += vectors[i * 6 + e] * along * scale;
    }
  }
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < columns; ++c) {
      u[c] += projected[r * columns + c] * y[r];
    }
  }
  return std::all_of(u.begin(), u.end(), [](double x) { return std::isfinite(x); });
}

// The heading of a team in the planner's convention: the angle of the best-fitting rotation
// of the centred sheet onto the centred formation.
inline double heading_of(std::span<const Pair2> centred_sheet,
                         std::span<const Pair2> centred_team) {
  double dot = 0.0;
  double cross = 0.0;
  for (std::size_t i = 0; i < centred_sheet.size(); ++i) {
    dot += centred_sheet[i][0] * centred_team[i][0] + centred_sheet[i][1] * centred_team[i][1];
    cross += centred_sheet[i][0] * centred_team[i][1] - centred_sheet[i][1] * centred_team[i][0];
  }
  return std::atan2(cross, dot);
}

// The rows that keep the team frame while the object moves at `planar` (x, y): the centroid
// travels with the object (so that the object keeps its offset in the team frame) and the
// heading does not change. With w_i the centred sheet vertex turned by the heading, the
// heading's rate is sum w_i x u_i / sum |w_i|^2 once the centroid's motion is taken out, and
// sum w_i = 0 takes it out by itself.
inline void add_team_frame_rows(Rows& rows, std::span<const Pair2> centred_sheet, double heading,
                                const Pair2& planar) {
  const std::size_t n = centred_sheet.size();
  std::vector<double> row(2 * n, 0.0);
  for (std::size_t axis = 0; axis < 2; ++axis) {
    for (std::size_t i = 0; i < n; ++i) {
      row[2 * i] = axis == 0 ? 1.0 / static_cast<double>(n) : 0.0;
      row[2 * i + 1] = axis == 1 ? 1.0 / static_cast<double>(n) : 0.0;
    }
    rows.add(row, planar[axis]);
  }
  const double c = std::cos(heading);
  const double s = std::sin(heading);
  double spread = 0.0;
  for (const Pair2& v : centred_sheet) {
    spread += v[0] * v[0] + v[1] * v[1];
  }
  for (std::size_t i = 0; i < n; ++i) {
    const Pair2 w = {c * centred_sheet[i][0] - s * centred_sheet[i][1],
                     s * centred_sheet[i][0] + c * centred_sheet[i][1]};
    row[2 * i] = -w[1] / spread;
    row[2 * i + 1] = w[0] / spread;
  }
  rows.add(row, 0.0);
}

// One robot pair's distance limits: at least `least` apart, at most `most`.
struct PairBounds {
  std::size_t i = 0;
  std::size_t j = 0;
  double least = 0.0;
  double most = 0.0;
};

// Which side of a pair's limits the step leaves it on: the bound it must be held at, if any.
// The distance after the step is taken exactly; the row that holds it is its linearisation.
inline std::optional<double> crossed_bound(const PairBounds& p, std::span<const Pair2> robots,
                                           std::span<const double> u, double dt) {
  const double dx = (robots[p.j][0] + u[2 * p.j] * dt) - (robots[p.i][0] + u[2 * p.i] * dt);
  const double dy = (robots[p.j][1] + u[2 * p.j + 1] * dt) - (robots[p.i][1] + u[2 * p.i + 1] * dt);
  const double after = std::hypot(dx, dy);
  if (after < p.least) {
    return p.least;
  }
  if (after > p.most) {
    return p.most;
  }
  return std::nullopt;
}

// The row d/dt |r_j - r_i| = (bound - |r_j - r_i|) / dt: the step ends on the bound.
inline void add_pair_row(Rows& rows, const PairBounds& p, std::span<const Pair2> robots,
                         double bound, double dt) {
  const double dx = robots[p.j][0] - robots[p.i][0];
  const double dy = robots[p.j][1] - robots[p.i][1];
  const double distance = std::hypot(dx, dy);
  std::vector<double> row(rows.columns, 0.0);
  row[2 * p.i] = -dx / distance;
  row[2 * p.i + 1] = -dy / distance;
  row[2 * p.j] = dx / distance;
  row[2 * p.j + 1] = dy / distance;
  rows.add(row, (bound - distance) / dt);
}

}  // namespace trelkit::tracking_detail

#endif  // TRELKIT_TRACKING_SOLVE_HPP
