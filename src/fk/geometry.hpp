#pragma once

namespace trelkit {

/// A planar point (or planar vector), single precision.
struct Point2 {
  float x = 0.0F;
  float y = 0.0F;

  friend bool operator==(const Point2&, const Point2&) = default;
};

/// A spatial point, single precision.
struct Point3 {
  float x = 0.0F;
  float y = 0.0F;
  float z = 0.0F;

  friend bool operator==(const Point3&, const Point3&) = default;
};

}  // namespace trelkit
