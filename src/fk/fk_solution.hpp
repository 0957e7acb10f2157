#pragma once

#include <cstddef>
#include <vector>

#include "fk/geometry.hpp"

namespace trelkit {

/// One equilibrium branch of the carried object.
struct FkSolution {
  /// The taut cables, strictly ascending; 3, 4 or 5 entries.
  std::vector<std::size_t> taut_cables;
  /// One Lagrange multiplier per taut cable, in `taut_cables` order (normalised problem's values).
  std::vector<float> lambda_values;
  /// The virtual object point, in the sheet frame.
  Point2 vo;
  /// The object position: x, y in the formation frame, z on the holding height's scale.
  Point3 po;
  /// Whether every multiplier is at least -1e-8.
  bool stable = false;

  friend bool operator==(const FkSolution&, const FkSolution&) = default;
};

}  // namespace trelkit
