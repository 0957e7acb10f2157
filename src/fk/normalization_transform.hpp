#pragma once

#include "fk/geometry.hpp"

namespace trelkit {

/// The shift-and-scale that an update applies before solving and undoes afterwards:
/// normalised = (point - origin) * scale; the holding height is only scaled.
struct NormalizationTransform {
  Point2 formation_origin;
  Point2 sheet_origin;
  float scale = 1.0F;

  friend bool operator==(const NormalizationTransform&, const NormalizationTransform&) = default;
};

}  // namespace trelkit
