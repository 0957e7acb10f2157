/*
 * Flattens points into interleaved floats, so (1, 2), (3, 4) become 1, 2, 3, 4 with count 2, and
 * exposes them without another copy.
 */
#include "view_buffer.hpp"

namespace trelkit::ffi {

void ViewBuffer::rebuild(std::span<const Point2> points) {
  floats_.clear();
  // Zeroed before reserve, which can throw, so that a failed rebuild leaves an empty view.
  count_ = 0;
  floats_.reserve(2 * points.size());
  for (const Point2& point : points) {
    floats_.push_back(point.x);
    floats_.push_back(point.y);
  }
  count_ = points.size();
}

trelkit_point_array ViewBuffer::view() const noexcept {
  return trelkit_point_array{count_ == 0 ? nullptr : floats_.data(), count_, 2};
}

}  // namespace trelkit::ffi
