#include "fk/fk_solutions.hpp"

#include <algorithm>
#include <cmath>

namespace trelkit {

std::size_t FkSolutions::stable_count() const noexcept {
  return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(),
                                                [](const FkSolution& s) { return s.stable; }));
}

std::vector<FkSolution> FkSolutions::stable() const {
  std::vector<FkSolution> result;
  std::copy_if(entries_.begin(), entries_.end(), std::back_inserter(result),
               [](const FkSolution& s) { return s.stable; });
  return result;
}

std::optional<std::size_t> FkSolutions::closest_stable_to(Point3 reference) const noexcept {
  std::optional<std::size_t> best;
  float best_distance = 0.0F;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const FkSolution& entry = entries_[i];
    if (!entry.stable) {
      continue;
    }
    const float dx = entry.po.x - reference.x;
    const float dy = entry.po.y - reference.y;
    const float dz = entry.po.z - reference.z;
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Only a strictly nearer entry replaces the best, so ties keep the earlier one. An entry
    // whose distance is not a number ranks behind every entry whose distance is one.
    const bool nearer =
        distance < best_distance || (std::isnan(best_distance) && !std::isnan(distance));
    if (!best || nearer) {
      best = i;
      best_distance = distance;
    }
  }
  return best;
}

}  // namespace trelkit
