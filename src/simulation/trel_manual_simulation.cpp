/*
 * Follows a team through formations given in absolute coordinates, solving each one relative to
 * its centroid. Both public updates first run centre, which stores the centroid and the local
 * formation, and then solve_and_select, which solves and keeps the stable branch nearest a
 * reference point. They differ only in that reference. If the solve fails, the new formation and
 * centroid stay in place beside the previous selection.
 */
#include "simulation/trel_manual_simulation.hpp"

#include <utility>

namespace trelkit {

TrelManualSimulation::TrelManualSimulation(TrelFk engine) : engine_(std::move(engine)) {}

Expected<TrelManualSimulation> TrelManualSimulation::create(float hold_height,
                                                            std::vector<Point2> sheet) {
  // The engine refuses a sheet of fewer than 3 vertices with the same error.
  auto engine = TrelFk::create(hold_height, std::move(sheet));
  if (!engine) {
    return engine.error();
  }
  return TrelManualSimulation(std::move(engine).value());
}

Expected<Point3> TrelManualSimulation::init(std::span<const Point2> formation, Point3 po_initial,
                                            InterruptPoll interrupt) {
  if (auto centred = centre(formation); !centred) {
    return centred.error();
  }
  // Needs the centroid that centre has just stored. With centroid (2, 1), an absolute (5, 4, 1)
  // becomes (3, 3, 1); z is kept because the centroid is planar.
  const Point3 reference{po_initial.x - global_position_.x, po_initial.y - global_position_.y,
                         po_initial.z};
  return solve_and_select(reference, interrupt);
}

Expected<Point3> TrelManualSimulation::get_new_stable_solution(std::span<const Point2> formation,
                                                               InterruptPoll interrupt) {
  if (auto centred = centre(formation); !centred) {
    return centred.error();
  }
  // The previous selection stays in its own centroid frame; before any, the new centroid.
  return solve_and_select(object_position_.value_or(Point3{}), interrupt);
}

Expected<void> TrelManualSimulation::centre(std::span<const Point2> formation) {
  const std::size_t n = engine_.robot_count();
  // Checked before anything is written, so a wrong count leaves the previous state untouched.
  if (formation.size() != n) {
    return TrelError::dimension_mismatch("robot formation point count", n, formation.size());
  }
  // Summed in point order in float32: the centroid is pinned bit for bit.
  float sum_x = 0.0F;
  float sum_y = 0.0F;
  for (const Point2& point : formation) {
    sum_x += point.x;
    sum_y += point.y;
  }
  const auto count = static_cast<float>(n);
  // For (1, 0), (3, 0), (2, 3) the sums are 6 and 3, the centroid is (2, 1) and the local points
  // become (-1, -1), (1, -1), (0, 2).
  const Point2 centroid{sum_x / count, sum_y / count};

  std::vector<Point2> local;
  local.reserve(n);
  for (const Point2& point : formation) {
    local.push_back({point.x - centroid.x, point.y - centroid.y});
  }
  // Both members change only once the local copy is complete, so a failed allocation cannot leave
  // a centroid without its matching formation.
  global_position_ = centroid;
  formation_ = std::move(local);
  return {};
}

Expected<Point3> TrelManualSimulation::solve_and_select(Point3 reference, InterruptPoll interrupt) {
  // Dereferencing formation_ relies on centre having succeeded first, as it has in both callers.
  if (auto updated = engine_.update_stable_solutions(*formation_, interrupt); !updated) {
    return updated.error();
  }
  const FkSolutions& solutions = engine_.solutions();
  const std::optional<std::size_t> index = solutions.closest_stable_to(reference);
  if (!index) {
    // A successful update holds a stable branch; keep the selection if that ever fails.
    return TrelError::no_stable_solution();
  }
  // Refers into the engine's cache, which the next update rewrites, so the selection is copied
  // into members.
  const FkSolution& chosen = solutions[*index];
  solution_index_ = index;
  object_position_ = chosen.po;
  taut_cables_ = chosen.taut_cables;
  return Point3{chosen.po.x + global_position_.x, chosen.po.y + global_position_.y, chosen.po.z};
}

std::optional<Point3> TrelManualSimulation::absolute_object_position() const noexcept {
  if (!object_position_) {
    return std::nullopt;
  }
  return Point3{object_position_->x + global_position_.x, object_position_->y + global_position_.y,
                object_position_->z};
}

}  // namespace trelkit
