// The team frame of <trelkit/planner.hpp>: shape coordinates that keep a team's centroid and
// heading, the pair limits on them, the starting shapes, and a small dense least-norm solve.
// Standard library only; nothing here is part of the API.
//
// A team stands with its centroid at c and heading theta: robot i at c + extent R(theta) q_i,
// where the shape q (unit extent) has its mean at the origin and is not turned against the
// sheet (the best-fitting rotation of the centred sheet onto q is the identity). Those three
// conditions are linear in q, so the shapes are q = B z over an orthonormal basis B of
// 2n - 3 columns, and z are the team's shape coordinates.
#ifndef TRELKIT_PLANNER_MODEL_HPP
#define TRELKIT_PLANNER_MODEL_HPP

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

namespace trelkit::planner_detail {

using Pair2 = std::array<double, 2>;

// Solves the square system a x = b (row-major, size m) by Gaussian elimination with partial
// pivoting; empty when a pivot vanishes.
inline std::optional<std::vector<double>> solve_square(std::vector<double> a, std::vector<double> b,
                                                       std::size_t m) {
  for (std::size_t col = 0; col < m; ++col) {
    std::size_t pivot = col;
    for (std::size_t r = col + 1; r < m; ++r) {
      if (std::abs(a[r * m + col]) > std::abs(a[pivot * m + col])) {
        pivot = r;
      }
    }
    if (!(std::abs(a[pivot * m + col]) > 0.0) || !std::isfinite(a[pivot * m + col])) {
      return std::nullopt;
    }
    if (pivot != col) {
      for (std::size_t c = 0; c < m; ++c) {
        std::swap(a[col * m + c], a[pivot * m + c]);
      }
      std::swap(b[col], b[pivot]);
    }
    for (std::size_t r = col + 1; r < m; ++r) {
      const double factor = a[r * m + col] / a[col * m + col];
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
  return b;
}

// The damped least-norm answer x = A^T (A A^T + damping I)^-1 g of A x = g, A being `rows`
// rows of `columns` (row-major).
inline std::optional<std::vector<double>> damped_least_norm(const std::vector<double>& a,
                                                            const std::vector<double>& g,
                                                            std::size_t rows, std::size_t columns,
                                                            double damping) {
  std::vector<double> gram(rows * rows, 0.0);
  for (std::size_t i = 0; i < rows; ++i) {
    for (std::size_t j = i; j < rows; ++j) {
      double s = 0.0;
      for (std::size_t c = 0; c < columns; ++c) {
        s += a[i * columns + c] * a[j * columns + c];
      }
      gram[i * rows + j] = s;
      gram[j * rows + i] = s;
    }
    gram[i * rows + i] += damping;
  }
  const auto w = solve_square(std::move(gram), g, rows);
  if (!w) {
    return std::nullopt;
  }
  std::vector<double> x(columns, 0.0);
  for (std::size_t i = 0; i < rows; ++i) {
    for (std::size_t c = 0; c < columns; ++c) {
      x[c] += a[i * columns + c] * (*w)[i];
    }
  }
  return x;
}

// Normal draws from a fixed seed (splitmix64 and Box-Muller): the same starting shapes on
// every call and on every platform.
class NormalDraws {
 public:
  explicit NormalDraws(std::uint64_t seed) : state_(seed) {}

  double next() {
    if (spare_) {
      const double value = *spare_;
      spare_.reset();
      return value;
    }
    const double u1 = (static_cast<double>(bits() >> 11) + 1.0) * 0x1.0p-53;  // (0, 1]
    const double u2 = static_cast<double>(bits() >> 11) * 0x1.0p-53;
    const double radius = std::sqrt(-2.0 * std::log(u1));
    const double angle = 6.283185307179586 * u2;
    spare_ = radius * std::sin(angle);
    return radius * std::cos(angle);
  }

 private:
  std::uint64_t bits() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }

  std::uint64_t state_;
  std::optional<double> spare_;
};

// One pair-limit row of a step: the gradient of a pair's distance in shape coordinates and
// where the step should put it.
struct LimitRow {
  std::vector<double> gradient;
  double goal = 0.0;
};

// The sheet in the team frame: unit shape, basis of shape coordinates, pair limits.
class TeamModel {
 public:
  TeamModel(std::span<const std::array<float, 2>> sheet, double min_spacing, double max_stretch)
      : n_(sheet.size()), min_spacing_(min_spacing), max_stretch_(max_stretch) {
    if (n_ < 3) {
      throw std::invalid_argument("trelkit: a sheet needs at least 3 vertices");
    }
    if (!(min_spacing >= 0.0) || !std::isfinite(min_spacing)) {
      throw std::invalid_argument("trelkit: min_spacing must be 0 or more");
    }
    if (!(max_stretch > 0.0 && max_stretch < 1.0)) {
      throw std::invalid_argument("trelkit: max_stretch must lie between 0 and 1");
    }
    Pair2 lo{sheet[0][0], sheet[0][1]};
    Pair2 hi = lo;
    for (const auto& p : sheet) {
      for (std::size_t a = 0; a < 2; ++a) {
        if (!std::isfinite(p[a])) {
          throw std::invalid_argument("trelkit: sheet coordinates must be finite");
        }
        centre_[a] += double{p[a]} / static_cast<double>(n_);
        lo[a] = std::min(lo[a], double{p[a]});
        hi[a] = std::max(hi[a], double{p[a]});
      }
    }
    extent_ = std::max(hi[0] - lo[0], hi[1] - lo[1]);
    if (!(extent_ > 0.0)) {
      throw std::invalid_argument("trelkit: the sheet has no extent: all its vertices coincide");
    }
    shape_.resize(n_);
    for (std::size_t i = 0; i < n_; ++i) {
      shape_[i] = {(sheet[i][0] - centre_[0]) / extent_, (sheet[i][1] - centre_[1]) / extent_};
    }
    for (std::size_t i = 0; i < n_; ++i) {
      for (std::size_t j = i + 1; j < n_; ++j) {
        const double d = std::hypot(shape_[i][0] - shape_[j][0], shape_[i][1] - shape_[j][1]);
        if (d * max_stretch <= min_spacing / extent_) {
          throw std::invalid_argument(
              "trelkit: min_spacing leaves no room: two sheet vertices are nearer than "
              "min_spacing / max_stretch");
        }
        pairs_.push_back({i, j});
        vertex_distance_.push_back(d);
      }
    }
    build_basis();
  }

  [[nodiscard]] std::size_t robot_count() const noexcept { return n_; }
  [[nodiscard]] std::size_t freedom() const noexcept { return 2 * n_ - 3; }
  [[nodiscard]] double extent() const noexcept { return extent_; }
  [[nodiscard]] const Pair2& centre() const noexcept { return centre_; }
  [[nodiscard]] const std::vector<Pair2>& shape() const noexcept { return shape_; }
  [[nodiscard]] double min_spacing() const noexcept { return min_spacing_; }
  [[nodiscard]] double max_stretch() const noexcept { return max_stretch_; }
  [[nodiscard]] double least_vertex_distance() const {
    return *std::min_element(vertex_distance_.begin(), vertex_distance_.end());
  }
  // Column k of the basis at row r (robot r / 2, axis r % 2).
  [[nodiscard]] double basis(std::size_t r, std::size_t k) const {
    return basis_[r * freedom() + k];
  }

  // The unit shape B z, as 2n values (x0, y0, x1, ...).
  [[nodiscard]] std::vector<double> shape_of(std::span<const double> z) const {
    std::vector<double> q(2 * n_, 0.0);
    const std::size_t m = freedom();
    for (std::size_t r = 0; r < 2 * n_; ++r) {
      double s = 0.0;
      for (std::size_t k = 0; k < m; ++k) {
        s += basis_[r * m + k] * z[k];
      }
      q[r] = s;
    }
    return q;
  }

  // The shape coordinates B^T q of a unit shape q (2n values); the part of q that moves the
  // centroid or turns the team is dropped.
  [[nodiscard]] std::vector<double> coordinates_of(std::span<const double> q) const {
    const std::size_t m = freedom();
    std::vector<double> z(m, 0.0);
    for (std::size_t r = 0; r < 2 * n_; ++r) {
      for (std::size_t k = 0; k < m; ++k) {
        z[k] += basis_[r * m + k] * q[r];
      }
    }
    return z;
  }

  // Every pair within its limits: at most max_stretch of its vertices' distance, at least
  // min_spacing apart.
  [[nodiscard]] bool allowed(std::span<const double> z) const {
    const std::vector<double> q = shape_of(z);
    const double lower = min_spacing_ / extent_;
    for (std::size_t p = 0; p < pairs_.size(); ++p) {
      const auto [i, j] = pairs_[p];
      const double d = std::hypot(q[2 * i] - q[2 * j], q[2 * i + 1] - q[2 * j + 1]);
      if (!(d <= max_stretch_ * vertex_distance_[p]) || !(d >= lower)) {
        return false;
      }
    }
    return true;
  }

  // Rows that hold every pair limit `step` would cross (less a band `band`) at `hold` inside
  // its limit, both relative.
  [[nodiscard]] std::vector<LimitRow> limit_rows(std::span<const double> z,
                                                 std::span<const double> step, double band,
                                                 double hold) const {
    std::vector<LimitRow> rows;
    const std::vector<double> q = shape_of(z);
    const std::size_t m = freedom();
    const double lower =
        min_spacing_ > 0.0 ? min_spacing_ / extent_ : -std::numeric_limits<double>::infinity();
    for (std::size_t p = 0; p < pairs_.size(); ++p) {
      const auto [i, j] = pairs_[p];
      const double dx = q[2 * i] - q[2 * j];
      const double dy = q[2 * i + 1] - q[2 * j + 1];
      const double d = std::hypot(dx, dy);
      const double ux = dx / std::max(d, 1e-12);
      const double uy = dy / std::max(d, 1e-12);
      std::vector<double> gradient(m, 0.0);
      double predicted = d;
      for (std::size_t k = 0; k < m; ++k) {
        gradient[k] = ux * (basis(2 * i, k) - basis(2 * j, k)) +
                      uy * (basis(2 * i + 1, k) - basis(2 * j + 1, k));
        predicted += gradient[k] * step[k];
      }
      const double upper = max_stretch_ * vertex_distance_[p];
      if (predicted > upper * (1.0 - band)) {
        rows.push_back({std::move(gradient), upper * (1.0 - hold) - d});
      } else if (predicted < lower * (1.0 + band)) {
        rows.push_back({std::move(gradient), lower * (1.0 + hold) - d});
      }
    }
    return rows;
  }

 private:
  // Orthonormal columns spanning the moves that keep the centroid (two rows) and the
  // best-fitting rotation (sum s_i x q_i, one row): Gram-Schmidt of the unit vectors against
  // those rows (mutually orthogonal already, the shape being centred).
  void build_basis() {
    const std::size_t size = 2 * n_;
    std::vector<std::vector<double>> kept;
    std::vector<double> x(size, 0.0);
    std::vector<double> y(size, 0.0);
    std::vector<double> turn(size, 0.0);
    for (std::size_t i = 0; i < n_; ++i) {
      x[2 * i] = 1.0;
      y[2 * i + 1] = 1.0;
      turn[2 * i] = -shape_[i][1];
      turn[2 * i + 1] = shape_[i][0];
    }
    for (auto* row : {&x, &y, &turn}) {
      double norm = 0.0;
      for (const double v : *row) {
        norm += v * v;
      }
      norm = std::sqrt(norm);
      for (double& v : *row) {
        v /= norm;
      }
      kept.push_back(*row);
    }
    std::vector<std::vector<double>> columns;
    for (std::size_t e = 0; e < size && columns.size() < freedom(); ++e) {
      std::vector<double> v(size, 0.0);
      v[e] = 1.0;
      for (int pass = 0; pass < 2; ++pass) {  // twice: orthogonal to rounding
        for (const auto& u : kept) {
          double dot = 0.0;
          for (std::size_t r = 0; r < size; ++r) {
            dot += u[r] * v[r];
          }
          for (std::size_t r = 0; r < size; ++r) {
            v[r] -= dot * u[r];
          }
        }
      }
      double norm = 0.0;
      for (const double value : v) {
        norm += value * value;
      }
      norm = std::sqrt(norm);
      if (norm < 0.1) {  // (nearly) in the span already
        continue;
      }
      for (double& value : v) {
        value /= norm;
      }
      kept.push_back(v);
      columns.push_back(std::move(v));
    }
    if (columns.size() != freedom()) {
      throw std::invalid_argument("trelkit: the sheet's shape coordinates are degenerate");
    }
    basis_.assign(size * freedom(), 0.0);
    for (std::size_t k = 0; k < freedom(); ++k) {
      for (std::size_t r = 0; r < size; ++r) {
        basis_[r * freedom() + k] = columns[k][r];
      }
    }
  }

  std::size_t n_;
  double min_spacing_;
  double max_stretch_;
  double extent_ = 0.0;
  Pair2 centre_{};
  std::vector<Pair2> shape_;
  std::vector<std::array<std::size_t, 2>> pairs_;
  std::vector<double> vertex_distance_;
  std::vector<double> basis_;  // 2n x (2n - 3), row-major
};

// The even draw-in's branch: virtual object point (centred, unit) and circumradius.
struct EvenBranch {
  Pair2 vo{};
  double radius = 0.0;
  [[nodiscard]] double contraction(double depth) const {
    const double ratio = depth / radius;
    return ratio < 1.0 ? std::sqrt(1.0 - ratio * ratio) : 0.0;
  }
  [[nodiscard]] double depth(double contraction) const {
    return std::sqrt(std::max(1.0 - contraction * contraction, 0.0)) * radius;
  }
};

inline constexpr double kSqueeze = 0.6;  // a squeezed start's width across / along
inline constexpr std::size_t kNudgedStarts = 400;

// Shapes that hold the object on one chosen triangle of cables: its three robots drawn in
// evenly (the object then hangs under its circumcentre), every other robot moved halfway
// towards that point so that its cable is slack. Only triangles that contain their
// circumcentre (a stable hold) and only small sheets (the count grows as n^3); the one whose
// object passes nearest the target first. For sheets whose even draw-in holds nothing.
inline constexpr std::size_t kMostTriangleRobots = 12;

inline void triangle_shapes(const TeamModel& model, const Pair2& offset, double depth, double low,
                            double high, std::vector<std::vector<double>>& out) {
  const std::size_t n = model.robot_count();
  if (n > kMostTriangleRobots) {
    return;
  }
  const auto& s = model.shape();
  struct Candidate {
    double rank;
    std::array<std::size_t, 3> corners;
    Pair2 centre;
    double a;
  };
  std::vector<Candidate> candidates;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      for (std::size_t k = j + 1; k < n; ++k) {
        const Pair2 b{s[j][0] - s[i][0], s[j][1] - s[i][1]};
        const Pair2 c{s[k][0] - s[i][0], s[k][1] - s[i][1]};
        const double d = 2.0 * (b[0] * c[1] - b[1] * c[0]);
        if (std::abs(d) < 1e-9) {
          continue;
        }
        const double bb = b[0] * b[0] + b[1] * b[1];
        const double cc = c[0] * c[0] + c[1] * c[1];
        const Pair2 u{(c[1] * bb - b[1] * cc) / d, (b[0] * cc - c[0] * bb) / d};
        // Inside: the circumcentre's barycentric weights are all positive.
        const double wb = (u[0] * c[1] - u[1] * c[0]) / (d / 2.0);
        const double wc = (b[0] * u[1] - b[1] * u[0]) / (d / 2.0);
        if (!(wb > 0.0 && wc > 0.0 && wb + wc < 1.0)) {
          continue;
        }
        const Pair2 centre{s[i][0] + u[0], s[i][1] + u[1]};
        const double radius = std::hypot(u[0], u[1]);
        const double ratio = depth / radius;
        const double a = std::clamp(ratio < 1.0 ? std::sqrt(1.0 - ratio * ratio) : 0.0, low, high);
        const double reached = std::sqrt(std::max(1.0 - a * a, 0.0)) * radius;
        candidates.push_back(
            {std::hypot(a * centre[0] - offset[0], a * centre[1] - offset[1], reached - depth),
             {i, j, k},
             centre,
             a});
      }
    }
  }
  std::sort(candidates.begin(), candidates.end(),
            [](const Candidate& x, const Candidate& y) { return x.rank < y.rank; });
  std::vector<double> q(2 * n);
  for (const Candidate& c : candidates) {
    for (std::size_t r = 0; r < n; ++r) {
      const bool corner = std::find(c.corners.begin(), c.corners.end(), r) != c.corners.end();
      const double pull = corner ? 1.0 : 0.5;
      q[2 * r] = c.a * (c.centre[0] + pull * (s[r][0] - c.centre[0]));
      q[2 * r + 1] = c.a * (c.centre[1] + pull * (s[r][1] - c.centre[1]));
    }
    out.push_back(model.coordinates_of(q));
  }
}

// Starting shapes: even draw-ins (the one whose branch passes nearest the target first),
// a few fixed draw-ins, shapes held on one triangle of cables and squeezed copies.
inline std::vector<std::vector<double>> starting_shapes(const TeamModel& model,
                                                        const std::vector<EvenBranch>& even,
                                                        const Pair2& offset, double depth,
                                                        double hold) {
  const double e = model.extent();
  const Pair2 unit_offset{offset[0] / e, offset[1] / e};
  const double unit_depth = depth / e;
  const double lowest = model.min_spacing() / e / model.least_vertex_distance();
  const double low = std::max(lowest * 1.01, 0.05);
  const double high = model.max_stretch() * (1.0 - 10.0 * hold);
  // An even draw-in that reaches the target's depth may stand as near the stretch limit as a
  // held pair: a shallow target is then planned at once from its own draw-in.
  const double top = model.max_stretch() * (1.0 - hold);
  std::vector<std::pair<double, double>> ranked;
  for (const EvenBranch& b : even) {
    const double a = std::clamp(b.contraction(unit_depth), low, top);
    ranked.emplace_back(std::hypot(a * b.vo[0] - unit_offset[0], a * b.vo[1] - unit_offset[1],
                                   b.depth(a) - unit_depth),
                        a);
  }
  std::sort(ranked.begin(), ranked.end());
  std::vector<double> contractions;
  for (const auto& [_, a] : ranked) {
    contractions.push_back(a);
  }
  for (const double f : {0.5, 0.8, 0.2}) {
    contractions.push_back(low + (high - low) * f);
  }
  std::vector<double> unique;
  for (const double a : contractions) {
    if (std::all_of(unique.begin(), unique.end(),
                    [a](double b) { return std::abs(a - b) > 1e-3; })) {
      unique.push_back(a);
    }
  }
  const auto& shape = model.shape();
  const std::size_t n = model.robot_count();
  std::vector<std::vector<double>> out;
  std::vector<double> q(2 * n);
  for (const double a : unique) {
    for (std::size_t i = 0; i < n; ++i) {
      q[2 * i] = a * shape[i][0];
      q[2 * i + 1] = a * shape[i][1];
    }
    out.push_back(model.coordinates_of(q));
  }
  triangle_shapes(model, unit_offset, unit_depth, low, high, out);
  const double middle = 0.5 * (low + high);
  for (const double angle : {0.0, std::numbers::pi / 3.0, 2.0 * std::numbers::pi / 3.0}) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    // turn * diag(middle, middle * squeeze) * turn^T
    const double across = middle * kSqueeze;
    const double m00 = c * c * middle + s * s * across;
    const double m01 = c * s * (middle - across);
    const double m11 = s * s * middle + c * c * across;
    for (std::size_t i = 0; i < n; ++i) {
      q[2 * i] = m00 * shape[i][0] + m01 * shape[i][1];
      q[2 * i + 1] = m01 * shape[i][0] + m11 * shape[i][1];
    }
    out.push_back(model.coordinates_of(q));
  }
  return out;
}

// Copies with every robot nudged (the same ones on every call and for every target), for
// sheets that hold the object on four or five cables only or whose even draw-in holds nothing.
inline std::vector<std::vector<double>> nudged_shapes(const TeamModel& model, double hold) {
  const double lowest = model.min_spacing() / model.extent() / model.least_vertex_distance();
  const double low = std::max(lowest * 1.01, 0.05);
  const double high = model.max_stretch() * (1.0 - 10.0 * hold);
  const auto& shape = model.shape();
  const std::size_t n = model.robot_count();
  std::vector<std::vector<double>> out;
  std::vector<double> q(2 * n);
  NormalDraws draws(0);
  constexpr std::array<double, 8> kNudgedContractions{0.6, 0.75, 0.85, 0.92, 0.5, 0.7, 0.8, 0.9};
  for (std::size_t k = 0; k < kNudgedStarts; ++k) {
    const double a = std::clamp(kNudgedContractions[k % kNudgedContractions.size()], low, high);
    // Small nudges and, every other round of contractions, larger ones.
    const double spread = (k / kNudgedContractions.size()) % 2 == 0 ? 0.3 : 0.6;
    for (std::size_t i = 0; i < n; ++i) {
      q[2 * i] = a * shape[i][0] + spread * (1.0 - a) * draws.next();
      q[2 * i + 1] = a * shape[i][1] + spread * (1.0 - a) * draws.next();
    }
    out.push_back(model.coordinates_of(q));
  }
  return out;
}

}  // namespace trelkit::planner_detail

#endif  // TRELKIT_PLANNER_MODEL_HPP
