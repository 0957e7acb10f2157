#pragma once

// Sheets, formations and velocities decoded from fuzz input. Besides arbitrary points, the
// decoders can build the shapes that reach deep into the solver: star-shaped sheets, and
// formations drawn in from the sheet (feasible, with branches), with the degenerate cases
// (coincident and collinear points) among them.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

#include "fuzz_input.hpp"
#include "interface_checks.hpp"

namespace trelkit_fuzz {

/// Sheets have at most this many vertices: an update solves C(n, 3) + C(n, 4) + C(n, 5)
/// candidate sets, and one input must stay fast. The bound is the harness's own.
inline constexpr std::size_t kMaxVertices = 9;

inline std::vector<Point> decode_sheet(FuzzInput& in, std::size_t n) {
  std::vector<Point> sheet;
  switch (in.below(4)) {
    case 0:  // arbitrary points
      for (std::size_t i = 0; i < n; ++i) {
        sheet.push_back({in.coordinate(), in.coordinate()});
      }
      break;
    case 1: {  // star-shaped: uneven angles and radii about an arbitrary centre, any scale
      const float scale = 1.0F + static_cast<float>(in.byte()) / 16.0F;
      const Point centre{in.coordinate(), in.coordinate()};
      for (std::size_t i = 0; i < n; ++i) {
        const float jitter = (static_cast<float>(in.byte()) / 255.0F - 0.5F) * 0.7F;
        const float angle = (static_cast<float>(i) + jitter) * 2.0F * std::numbers::pi_v<float> /
                            static_cast<float>(n == 0 ? 1 : n);
        const float radius = scale * (0.6F + static_cast<float>(in.byte()) / 320.0F);
        sheet.push_back({centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)});
      }
      break;
    }
    case 2: {  // all vertices coincide
      const Point p{in.coordinate(), in.coordinate()};
      sheet.assign(n, p);
      break;
    }
    default: {  // all vertices on one line
      const Point origin{in.coordinate(), in.coordinate()};
      const Point step{in.coordinate(), in.coordinate()};
      for (std::size_t i = 0; i < n; ++i) {
        const auto k = static_cast<float>(i);
        sheet.push_back({origin.x + k * step.x, origin.y + k * step.y});
      }
      break;
    }
  }
  return sheet;
}

/// A formation for `base` (a sheet, or the previous formation): arbitrary points, the base
/// moved rigidly, or the base drawn in about its centroid, turned, shifted and jittered, with
/// perhaps one coordinate replaced by a hostile value.
inline std::vector<Point> decode_formation(FuzzInput& in, const std::vector<Point>& base) {
  const std::size_t n = base.size();
  std::vector<Point> formation;
  const std::size_t mode = in.below(4);
  if (mode == 0) {
    for (std::size_t i = 0; i < n; ++i) {
      formation.push_back({in.coordinate(), in.coordinate()});
    }
    return formation;
  }
  Point centre{0.0F, 0.0F};
  for (const Point p : base) {
    centre.x += p.x / static_cast<float>(n);
    centre.y += p.y / static_cast<float>(n);
  }
  const float shrink = mode == 1 ? 1.0F : 0.55F + static_cast<float>(in.byte()) / 600.0F;
  const float turn = static_cast<float>(in.byte()) * 2.0F * std::numbers::pi_v<float> / 256.0F;
  const Point shift{static_cast<float>(static_cast<std::int8_t>(in.byte())) / 4.0F,
                    static_cast<float>(static_cast<std::int8_t>(in.byte())) / 4.0F};
  const float c = std::cos(turn);
  const float s = std::sin(turn);
  for (const Point p : base) {
    const float jitter =
        mode == 1 ? 0.0F : static_cast<float>(static_cast<std::int8_t>(in.byte())) / 2048.0F;
    const float x = (p.x - centre.x) * (shrink + jitter);
    const float y = (p.y - centre.y) * (shrink + jitter);
    formation.push_back({centre.x + shift.x + c * x - s * y, centre.y + shift.y + s * x + c * y});
  }
  if (mode == 3 && n > 0) {
    Point& victim = formation[in.below(n)];
    const bool x = (in.byte() & 1) == 0;
    const float value = in.coordinate();
    (x ? victim.x : victim.y) = value;
  }
  return formation;
}

/// Velocities: all zero, small multiples of 1/16, hostile values, or one common velocity.
inline std::vector<Point> decode_velocities(FuzzInput& in, std::size_t n) {
  std::vector<Point> velocities;
  const std::size_t mode = in.below(4);
  const Point common{static_cast<float>(static_cast<std::int8_t>(in.byte())) / 16.0F,
                     static_cast<float>(static_cast<std::int8_t>(in.byte())) / 16.0F};
  for (std::size_t i = 0; i < n; ++i) {
    switch (mode) {
      case 0:
        velocities.push_back({0.0F, 0.0F});
        break;
      case 1:
        velocities.push_back({static_cast<float>(static_cast<std::int8_t>(in.byte())) / 16.0F,
                              static_cast<float>(static_cast<std::int8_t>(in.byte())) / 16.0F});
        break;
      case 2:
        velocities.push_back({in.coordinate(), in.coordinate()});
        break;
      default:
        velocities.push_back(common);
        break;
    }
  }
  return velocities;
}

}  // namespace trelkit_fuzz
