#pragma once

#include "fk/geometry.hpp"

namespace trelkit {

/// The shift-and-scale that an update applies before solving and undoes afterwards:
/// normalised = (point - origin) * 2^exponent * scale, in that order; the holding height is
/// only scaled. `exponent` is 0 except for an extent so small that 1000 / extent overflows
/// (below about 2.9e-36, subnormal coordinates): there the exact power of two first brings the
/// extent to [1, 2) (2^127 at most), and `scale` is 1000 over the extent so raised, so that such
/// a problem normalises exactly as its copy raised by 2^exponent.
struct NormalizationTransform {
  Point2 formation_origin;
  Point2 sheet_origin;
  float scale = 1.0F;
  int exponent = 0;

  friend bool operator==(const NormalizationTransform&, const NormalizationTransform&) = default;
};

}  // namespace trelkit
