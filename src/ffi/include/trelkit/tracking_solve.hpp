// The velocity solve of <trelkit/tracking.hpp>: damped least squares on the tracking rows with
// the pair limits as equality rows, and the team frame's rows in the planner's convention.
// Standard library only; nothing here is part of the API.
#ifndef TRELKIT_TRACKING_SOLVE_HPP
#define TRELKIT_TRACKING_SOLVE_HPP

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace trelkit::tracking_detail {

using Pair2 = std::array<double, 2>;

// Solves a x = b in place (row-major, size m) by elimination with partial pivoting; false when
// a pivot vanishes or is not a number.
inline bool solve_in_place(std::vector<double>& a, std::vector<double>& b, std::size_t m) {
  for (std::size_t col = 0; col < m; ++col) {
    std::size_t pivot = col;
    for (std::size_t r = col + 1; r < m; ++r) {
      if (std::abs(a[r * m + col]) > std::abs(a[pivot * m + col])) {
        pivot = r;
      }
    }
    const double p = a[pivot * m + col];
    if (!(std::abs(p) > 0.0) || !std::isfinite(p)) {
      return false;
    }
    if (pivot != col) {
      for (std::size_t c = col; c < m; ++c) {
        std::swap(a[col * m + c], a[pivot * m + c]);
      }
      std::swap(b[col], b[pivot]);
    }
    for (std::size_t r = col + 1; r < m; ++r) {
      const double factor = a[r * m + col] / p;
      if (factor == 0.0) {
        continue;
      }
      for (std::size_t c = col; c < m; ++c) {
        a[r * m + c] -= factor * a[col * m + c];
      }
      b[r] -= factor * b[col];
    }
  }
  for (std::size_t r = m; r-- > 0;) {
    double s = b[r];
    for (std::size_t c = r + 1; c < m; ++c) {
      s -= a[r * m + c] * b[c];
    }
    b[r] = s / a[r * m + r];
  }
  return true;
}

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

// min |A u - b|^2 + damping^2 |u|^2 subject to C u = c: the damped pseudo-inverse of the
// tracking rows, with the pair limits held exactly. The constraint block carries a tiny
// negative diagonal so that dependent limit rows (several pairs at a limit at once) still give
// a solvable system: they are then met in the least-squares sense.
inline bool damped_constrained_solve(const Rows& tracking, const Rows& limits, double damping,
                                     std::vector<double>& u) {
  const std::size_t columns = tracking.columns;
  const std::size_t m = columns + limits.count();
  std::vector<double> kkt(m * m, 0.0);
  std::vector<double> rhs(m, 0.0);
  for (std::size_t r = 0; r < tracking.count(); ++r) {
    const double* row = &tracking.a[r * columns];
    for (std::size_t i = 0; i < columns; ++i) {
      if (row[i] == 0.0) {
        continue;
      }
      for (std::size_t j = 0; j < columns; ++j) {
        kkt[i * m + j] += row[i] * row[j];
      }
      rhs[i] += row[i] * tracking.rhs[r];
    }
  }
  double scale = 0.0;
  for (std::size_t i = 0; i < columns; ++i) {
    kkt[i * m + i] += damping * damping;
    scale = std::max(scale, kkt[i * m + i]);
  }
  for (std::size_t r = 0; r < limits.count(); ++r) {
    for (std::size_t j = 0; j < columns; ++j) {
      kkt[(columns + r) * m + j] = limits.a[r * columns + j];
      kkt[j * m + columns + r] = limits.a[r * columns + j];
    }
    kkt[(columns + r) * m + columns + r] = -1e-12 * scale;
    rhs[columns + r] = limits.rhs[r];
  }
  if (!solve_in_place(kkt, rhs, m)) {
    return false;
  }
  u.assign(rhs.begin(), rhs.begin() + static_cast<std::ptrdiff_t>(columns));
  return true;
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
