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

/// Advances `set` to the next set of as many cables from {0, ..., n - 1} in lexicographic
/// order: the rightmost index that still has room moves on and the ones after it follow it.
/// Returns false, leaving `set` unchanged, after the last one.
inline bool next_taut_set(TautSet& set, std::size_t n) noexcept {
  const std::size_t k = set.size;
  std::size_t i = k;
  while (i > 0 && set.cables[i - 1] == n - k + (i - 1)) {
    --i;
  }
  if (i == 0) {
    return false;
  }
  ++set.cables[i - 1];
  for (std::size_t j = i; j < k; ++j) {
    set.cables[j] = set.cables[j - 1] + 1;
  }
  return true;
}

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
  /// The solution x = (Po.x, Po.y, Vo.x, Vo.y) that the tests evaluate.
  [[nodiscard]] std::array<float, 4> solution() const noexcept { return {po.x, po.y, vo.x, vo.y}; }
};

}  // namespace trelkit
