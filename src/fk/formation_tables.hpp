#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "fk/geometry.hpp"
#include "fk/rounding_tolerances.hpp"

namespace trelkit {

/// The equal-stretch equation of the ordered cable pair (i, j), cable i as reference:
/// c - (a0 x0 + a1 x1 + a2 x2 + a3 x3) = (D_i(x) - D_j(x)) / 2 for x = (Po.x, Po.y, Vo.x, Vo.y).
struct PairEquation {
  float a0 = 0.0F;
  float a1 = 0.0F;
  float a2 = 0.0F;
  float a3 = 0.0F;
  float c = 0.0F;
};

/// Everything of one update that depends only on the normalised formation and sheet; built
/// once per update and read by every candidate solve.
struct FormationTables {
  std::vector<float> robot_x;
  std::vector<float> robot_y;
  std::vector<float> robot_sq;
  std::vector<float> sheet_x;
  std::vector<float> sheet_y;
  std::vector<float> sheet_sq;
  /// Pair (i, j) at i * n + j; the diagonal entries are zero and never used.
  std::vector<PairEquation> pair_equations;
  /// Tolerances of the decisions that rounding would otherwise take, for these coordinates.
  RoundingTolerances tolerances;

  /// Robot i holds sheet vertex i; both spans have the same length n.
  static FormationTables build(std::span<const Point2> robots, std::span<const Point2> sheet);
  /// Largest size of the pair-equation table (n^2 entries): beyond it (about 29,000 robots)
  /// `build` and `rebuild` throw std::bad_alloc without asking the allocator, as they do when
  /// the allocator has no room.
  static constexpr std::size_t kMaxPairTableBytes = std::size_t{1} << 34;

  /// As `build`, into this object: reuses the tables' storage, so that rebuilding for as many
  /// robots as before allocates nothing.
  void rebuild(std::span<const Point2> robots, std::span<const Point2> sheet);

  [[nodiscard]] std::size_t size() const noexcept { return robot_x.size(); }
  [[nodiscard]] const PairEquation& pair(std::size_t i, std::size_t j) const noexcept {
    return pair_equations[i * size() + j];
  }
};

}  // namespace trelkit
