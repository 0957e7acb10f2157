#pragma once
// The shift-and-scale an update applies before it solves: written once, for the engine and
// for the tests that rebuild an update's normalised tables.

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "fk/geometry.hpp"
#include "fk/normalization_transform.hpp"

namespace trelkit {

inline constexpr float kNormalizedExtent = 1000.0F;
// The largest power of two a float holds is 2^127.
inline constexpr int kLargestPowerOfTwo = std::numeric_limits<float>::max_exponent - 1;

struct BoundingBox {
  Point2 min;
  Point2 max;
};

// fmin/fmax skip a coordinate that is not a number unless every coordinate is one.
inline BoundingBox bounding_box(std::span<const Point2> points) {
  BoundingBox box{points[0], points[0]};
  for (const Point2 p : points.subspan(1)) {
    box.min = {std::fmin(box.min.x, p.x), std::fmin(box.min.y, p.y)};
    box.max = {std::fmax(box.max.x, p.x), std::fmax(box.max.y, p.y)};
  }
  return box;
}

/// The transform an update of `formation` applies: both origins at their bounding boxes'
/// lower corners, the larger side of the two boxes scaled to 1000.
inline NormalizationTransform normalization_for(std::span<const Point2> formation,
                                                std::span<const Point2> sheet) {
  const BoundingBox f = bounding_box(formation);
  const BoundingBox s = bounding_box(sheet);
  const float fw = f.max.x - f.min.x;
  const float fh = f.max.y - f.min.y;
  const float sw = s.max.x - s.min.x;
  const float sh = s.max.y - s.min.y;
  const float extent = std::fmax(std::fmax(fw, fh), std::fmax(sw, sh));
  float scale = 1.0F;
  int exponent = 0;
  if (std::isfinite(extent) && extent > 0.0F) {
    const float candidate = kNormalizedExtent / extent;
    if (std::isfinite(candidate) && candidate > 0.0F) {
      scale = candidate;
    } else {
      // 1000 / extent overflows: at scale 1 every decision would fall below rounding. An exact
      // power of two first raises the extent to [1, 2) (as far as 2^127 reaches), so that the
      // problem normalises bit for bit as its raised copy does.
      exponent = std::min(-std::ilogb(extent), kLargestPowerOfTwo);
      scale = kNormalizedExtent / std::ldexp(extent, exponent);
    }
  }
  return {f.min, s.min, scale, exponent};
}

/// `points` in the normalised frame, as the update rounds them. Multiplying by 2^0 = 1 first
/// leaves the literal (point - origin) * scale bit for bit.
inline void normalize_into(std::span<const Point2> points, Point2 origin,
                           const NormalizationTransform& norm, std::vector<Point2>& out) {
  const float power = std::ldexp(1.0F, norm.exponent);
  out.resize(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    out[i] = {((points[i].x - origin.x) * power) * norm.scale,
              ((points[i].y - origin.y) * power) * norm.scale};
  }
}

/// The holding height as the update scales it (only scaled, never shifted); not finite where
/// that overflows, and the update then solves at height 0.
inline float normalized_height(float hold_height, const NormalizationTransform& norm) {
  return (hold_height * std::ldexp(1.0F, norm.exponent)) * norm.scale;
}

}  // namespace trelkit
