#include "simulation/trel_simulation.hpp"

#include <utility>

#include "fk/candidate_branch.hpp"

namespace trelkit {

TrelSimulation::TrelSimulation(TrelFk engine) : engine_(std::move(engine)) {}

Expected<TrelSimulation> TrelSimulation::create(float hold_height, std::vector<Point2> sheet,
                                                std::span<const Point2> initial_formation,
                                                Point3 po_initial, float dt,
                                                InterruptPoll interrupt) {
  // The engine refuses a sheet of fewer than 3 vertices with the same error.
  auto engine = TrelFk::create(hold_height, std::move(sheet));
  if (!engine) {
    return engine.error();
  }
  TrelSimulation simulation(std::move(engine).value());
  const std::size_t n = simulation.engine_.robot_count();
  if (initial_formation.size() != n) {
    return TrelError::dimension_mismatch("robot formation point count", n,
                                         initial_formation.size());
  }

  const Point2 origin = initial_formation[0];
  simulation.formation_.reserve(n);
  for (const Point2& point : initial_formation) {
    simulation.formation_.push_back({point.x - origin.x, point.y - origin.y});
  }
  simulation.absolute_formation_.assign(initial_formation.begin(), initial_formation.end());
  simulation.velocity_.assign(n, Point2{});

  const Point3 reference{po_initial.x - origin.x, po_initial.y - origin.y, po_initial.z};
  if (auto selected = simulation.solve_and_select(reference, interrupt); !selected) {
    return selected.error();
  }
  simulation.global_position_ = origin;
  simulation.dt_ = dt;
  return simulation;
}

Expected<void> TrelSimulation::set_velocity(std::span<const Point2> velocity) {
  if (velocity.size() != engine_.robot_count()) {
    return TrelError::dimension_mismatch("robot velocity count", engine_.robot_count(),
                                         velocity.size());
  }
  velocity_.assign(velocity.begin(), velocity.end());
  return {};
}

Expected<void> TrelSimulation::step(InterruptPoll interrupt) {
  // `==` makes -0 a standstill and a NaN component a motion.
  bool standstill = true;
  for (const Point2& v : velocity_) {
    standstill = standstill && v.x == 0.0F && v.y == 0.0F;
  }
  if (standstill) {
    return {};
  }

  // The local frame travels with robot 0; its displacement is taken out of every robot's.
  const float a = velocity_[0].x * dt_;
  const float b = velocity_[0].y * dt_;
  global_position_ = {global_position_.x + a, global_position_.y + b};
  for (std::size_t i = 0; i < formation_.size(); ++i) {
    formation_[i].x = ((velocity_[i].x * dt_) - a) + formation_[i].x;
    formation_[i].y = ((velocity_[i].y * dt_) - b) + formation_[i].y;
  }
  for (std::size_t i = 0; i < formation_.size(); ++i) {
    absolute_formation_[i] = {formation_[i].x + global_position_.x,
                              formation_[i].y + global_position_.y};
  }

  // The previous selection, in the previous local frame: tracking is purely geometric.
  return solve_and_select(object_position_, interrupt);
}

Expected<void> TrelSimulation::solve_and_select(Point3 reference, InterruptPoll interrupt) {
  if (auto updated = engine_.update_stable_solutions(formation_, interrupt); !updated) {
    return updated.error();
  }
  const FkSolutions& solutions = engine_.solutions();
  const std::optional<std::size_t> index = solutions.closest_stable_to(reference);
  if (!index) {
    // A successful update holds a stable branch; keep the selection if that ever fails.
    return TrelError::no_stable_solution();
  }
  const FkSolution& chosen = solutions[*index];
  solution_index_ = index;
  object_position_ = chosen.po;
  // Room for the largest set once, so that later steps copy without allocating.
  taut_cables_.reserve(kMaxTautCables);
  taut_cables_ = chosen.taut_cables;
  return {};
}

Point3 TrelSimulation::absolute_object_position() const noexcept {
  return {object_position_.x + global_position_.x, object_position_.y + global_position_.y,
          object_position_.z};
}

}  // namespace trelkit
