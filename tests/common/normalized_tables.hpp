#pragma once
// The normalised problem an engine's last update solved, for tests that call the engine's
// stages (the fast enumeration, the candidate solve, the quick cut) on the update's own tables.

#include <cmath>
#include <span>
#include <vector>

#include "fk/formation_tables.hpp"
#include "fk/geometry.hpp"
#include "fk/normalization.hpp"
#include "fk/normalization_transform.hpp"
#include "fk/trel_fk.hpp"

namespace trelkit::testing {

struct NormalizedProblem {
  NormalizationTransform norm;
  FormationTables tables;
  /// The holding height as the update scales it; not finite where that overflows (the update
  /// then solves at height 0).
  float height = 0.0F;
};

/// `points` in the update's normalised frame, by the engine's own normalisation.
inline std::vector<Point2> normalized_points(std::span<const Point2> points, Point2 origin,
                                             const NormalizationTransform& norm) {
  std::vector<Point2> out;
  normalize_into(points, origin, norm, out);
  return out;
}

/// The tables and height of `engine`'s last update of `formation` (which must have set its
/// normalization). The engine keeps its own tables private, so they are rebuilt here from its
/// transform, with the engine's own normalisation functions.
inline NormalizedProblem normalized_problem(const TrelFk& engine,
                                            std::span<const Point2> formation) {
  NormalizedProblem p;
  p.norm = engine.normalization().value();
  p.tables = FormationTables::build(normalized_points(formation, p.norm.formation_origin, p.norm),
                                    normalized_points(engine.sheet(), p.norm.sheet_origin, p.norm));
  p.height = normalized_height(engine.hold_height(), p.norm);
  return p;
}

}  // namespace trelkit::testing
