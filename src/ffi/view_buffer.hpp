#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "fk/geometry.hpp"
#include "trelkit/trelkit.h"

namespace trelkit::ffi {

/// Storage inside a handle that backs one kind of view. A view is a copy of the points at the
/// moment it was built; it stays valid until the buffer is rebuilt or the handle is freed.
class ViewBuffer {
 public:
  /// Replaces the contents with x, y of every point, in order.
  void rebuild(std::span<const Point2> points);
  /// The view of the last rebuild: stride 2, data null when there are no points.
  [[nodiscard]] trelkit_point_array view() const noexcept;

 private:
  std::vector<float> floats_;
  std::size_t count_ = 0;
};

}  // namespace trelkit::ffi
