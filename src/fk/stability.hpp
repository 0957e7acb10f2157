#pragma once

#include <span>

namespace trelkit {

/// The nearest float to -1e-8: a multiplier at or above it counts as non-negative.
inline constexpr float kStabilityThreshold = -1e-8F;

/// A branch is locally stable when no taut cable pushes: every multiplier is at least the
/// threshold. A multiplier that is not a number fails.
[[nodiscard]] inline bool is_locally_stable(std::span<const float> lambda_values) noexcept {
  for (const float lambda : lambda_values) {
    if (!(lambda >= kStabilityThreshold)) {
      return false;
    }
  }
  return true;
}

}  // namespace trelkit
