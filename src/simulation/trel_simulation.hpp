#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "fk/expected.hpp"
#include "fk/geometry.hpp"
#include "fk/trel_fk.hpp"

namespace trelkit {

/// A team moved by per-robot planar velocities in fixed time steps. Robots are kept in a
/// local frame anchored at robot 0; after every step in which some robot moves, the engine
/// re-solves and the stable branch nearest the previous object position is selected.
class TrelSimulation {
 public:
  /// `po_initial` (absolute coordinates) is the reference for the first branch choice.
  /// `interrupt` can stop the first update (see TrelFk::update_stable_solutions): NoSolution.
  static Expected<TrelSimulation> create(float hold_height, std::vector<Point2> sheet,
                                         std::span<const Point2> initial_formation,
                                         Point3 po_initial, float dt, InterruptPoll interrupt = {});

  /// Replaces the velocities; fails with DimensionMismatch ("robot velocity count") and
  /// changes nothing when the count differs from the robot count.
  Expected<void> set_velocity(std::span<const Point2> velocity);

  /// Advances one time step. A failed update leaves the robots moved and the previous selection.
  /// An update that `interrupt` stops is such a failure (NoSolution).
  Expected<void> step(InterruptPoll interrupt = {});

  /// Always present in a constructed simulation (kept optional to match the manual simulation).
  [[nodiscard]] std::optional<std::size_t> solution_index() const noexcept {
    return solution_index_;
  }
  [[nodiscard]] const TrelFk& fk_engine() const noexcept { return engine_; }
  [[nodiscard]] std::span<const Point2> formation() const noexcept { return formation_; }
  [[nodiscard]] std::span<const Point2> absolute_formation() const noexcept {
    return absolute_formation_;
  }
  [[nodiscard]] std::span<const std::size_t> taut_cables() const noexcept { return taut_cables_; }
  [[nodiscard]] std::span<const Point2> velocity() const noexcept { return velocity_; }
  [[nodiscard]] Point2 global_position() const noexcept { return global_position_; }
  [[nodiscard]] Point3 object_position() const noexcept { return object_position_; }
  [[nodiscard]] Point3 absolute_object_position() const noexcept;
  [[nodiscard]] float dt() const noexcept { return dt_; }

 private:
  explicit TrelSimulation(TrelFk engine);

  /// Re-solves the local formation and selects the stable branch nearest `reference`;
  /// on failure the previous selection stays.
  Expected<void> solve_and_select(Point3 reference, InterruptPoll interrupt);

  std::optional<std::size_t> solution_index_;
  TrelFk engine_;
  std::vector<Point2> formation_;
  std::vector<Point2> absolute_formation_;
  std::vector<std::size_t> taut_cables_;
  std::vector<Point2> velocity_;
  Point2 global_position_;
  Point3 object_position_;
  float dt_ = 0.0F;
};

}  // namespace trelkit
