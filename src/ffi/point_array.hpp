#pragma once

#include <string_view>
#include <vector>

#include "call_frame.hpp"
#include "fk/geometry.hpp"
#include "trelkit/trelkit.h"

namespace trelkit::ffi {

/// Copies a caller's strided point array into an owned list. The checks run in this order:
/// null `data` with a non-zero count, a stride of 1, a span ((count - 1) * stride + 2 floats)
/// beyond `size_t`, a count too large to copy (more points than a list can hold, or storage
/// that cannot be allocated). `label` names the parameter in messages and must be static text.
[[nodiscard]] CallResult<std::vector<Point2>> read_point_array(const trelkit_point_array& array,
                                                               std::string_view label);

}  // namespace trelkit::ffi
