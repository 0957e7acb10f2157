#include "point_array.hpp"

#include <cstddef>
#include <new>
#include <string>

namespace trelkit::ffi {

namespace {

CallError too_large(std::string_view label) {
  return CallError::invalid_argument(std::string(label) + " is too large to copy");
}

}  // namespace

CallResult<std::vector<Point2>> read_point_array(const trelkit_point_array& array,
                                                 std::string_view label) {
  if (array.count != 0 && array.data == nullptr) {
    return CallError::null_pointer(label);
  }
  const std::size_t stride = array.stride == 0 ? 2 : array.stride;
  if (stride < 2) {
    return CallError::invalid_argument(std::string(label) + " stride must be at least 2");
  }
  std::vector<Point2> points;
  if (array.count == 0) {
    return points;
  }
  // The last point's y must be addressable: (count - 1) * stride + 2 floats in all.
  std::size_t span = 0;
  if (__builtin_mul_overflow(array.count - 1, stride, &span) ||
      __builtin_add_overflow(span, std::size_t{2}, &span)) {
    return CallError::invalid_argument(std::string(label) + " shape overflows usize");
  }
  // A count that no list can hold, or whose storage cannot be had, is the caller's mistake
  // rather than a fault of the library. Reserving before reading anything means a failed
  // allocation never follows a partial read of the caller's array.
  if (array.count > points.max_size()) {
    return too_large(label);
  }
  try {
    points.reserve(array.count);
  } catch (const std::bad_alloc&) {
    return too_large(label);
  }
  for (std::size_t i = 0; i < array.count; ++i) {
    const std::size_t at = i * stride;  // cannot overflow: at most span - 2
    points.push_back(Point2{array.data[at], array.data[at + 1]});
  }
  return points;
}

}  // namespace trelkit::ffi
