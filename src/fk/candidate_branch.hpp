#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "fk/geometry.hpp"

namespace trelkit {

/// Largest number of taut cables in a candidate set.
inline constexpr std::size_t kMaxTautCables = 5;

/// A set of 3 to 5 taut cables, strictly ascending; the first one is the reference cable.
struct TautSet {
  std::array<std::size_t, kMaxTautCables> cables{};
  std::size_t size = 0;

  [[nodiscard]] std::span<const std::size_t> view() const noexcept { return {cables.data(), size}; }
};

/// An accepted candidate, still in the normalised frame. Fixed capacity, so that solving
/// a set allocates nothing.
struct CandidateBranch {
  TautSet taut_cables;
  std::array<float, kMaxTautCables> lambda_values{};
  Point2 vo;
  Point3 po;
  bool stable = false;
  /// Cables outside the set are tied with the taut ones at this point: other sets of the
  /// tied cables may meet here, and the update keeps one branch for the point.
  bool tied = false;
  /// A tied cable's residual is not above the literal slack margin: unless another set meets
  /// this one at its point, the literal slack test rejects it.
  bool tied_within_margin = false;

  [[nodiscard]] std::span<const float> lambdas() const noexcept {
    return {lambda_values.data(), taut_cables.size};
  }
};

}  // namespace trelkit
