#pragma once

// The examples' default problem: five robots hold an irregular pentagon sheet, standing turned,
// shifted and drawn in a little (unevenly) against the sheet's own outline.
#include <cmath>
#include <numbers>
#include <span>
#include <trelkit/trelkit.hpp>
#include <vector>

namespace examples {

using trelkit::Point2;

inline constexpr float kHoldHeight = 1.2F;  // metres

inline const std::vector<Point2> kSheet = {
    {0.00F, 0.00F}, {1.10F, -0.15F}, {1.45F, 0.80F}, {0.60F, 1.40F}, {-0.30F, 0.75F}};

inline Point2 centroid(std::span<const Point2> points) {
  Point2 c{};
  for (const Point2& p : points) {
    c[0] += p[0] / static_cast<float>(points.size());
    c[1] += p[1] / static_cast<float>(points.size());
  }
  return c;
}

// Each vertex pulled towards the sheet's centroid by its own factor, then the whole team
// turned by 25 degrees and moved to (3, 2).
inline std::vector<Point2> default_formation() {
  const float draw_in[] = {0.86F, 0.90F, 0.84F, 0.88F, 0.92F};
  const Point2 c = centroid(kSheet);
  const float angle = 25.0F * std::numbers::pi_v<float> / 180.0F;
  std::vector<Point2> formation;
  for (std::size_t i = 0; i < kSheet.size(); ++i) {
    const float dx = (kSheet[i][0] - c[0]) * draw_in[i];
    const float dy = (kSheet[i][1] - c[1]) * draw_in[i];
    formation.push_back({3.0F + std::cos(angle) * dx - std::sin(angle) * dy,
                         2.0F + std::sin(angle) * dx + std::cos(angle) * dy});
  }
  return formation;
}

}  // namespace examples
