#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "fk/expected.hpp"
#include "fk/geometry.hpp"
#include "fk/trel_fk.hpp"

namespace trelkit {

/// A team whose absolute formations are handed over one at a time. Each formation is centred
/// on its centroid and re-solved; the stable object position nearest the previous one (or the
/// given starting point) is selected and returned in absolute coordinates.
class TrelManualSimulation {
 public:
  static Expected<TrelManualSimulation> create(float hold_height, std::vector<Point2> sheet);

  /// Centres `formation`, solves it and selects the stable branch nearest `po_initial`
  /// (absolute coordinates). Returns the selected object position, absolute. An update that
  /// `interrupt` stops fails with NoSolution, as any failed update (see TrelFk).
  Expected<Point3> init(std::span<const Point2> formation, Point3 po_initial,
                        InterruptPoll interrupt = {});

  /// Centres `formation`, solves it and selects the stable branch nearest the previous
  /// selection (or the new centroid at height 0 before any). Returns it, absolute. `interrupt`
  /// as for init.
  Expected<Point3> get_new_stable_solution(std::span<const Point2> formation,
                                           InterruptPoll interrupt = {});

  [[nodiscard]] std::optional<std::size_t> solution_index() const noexcept {
    return solution_index_;
  }
  [[nodiscard]] const TrelFk& fk_engine() const noexcept { return engine_; }
  [[nodiscard]] std::span<const std::size_t> taut_cables() const noexcept { return taut_cables_; }
  /// The most recent formation in the centroid frame; absent until initialised.
  [[nodiscard]] const std::optional<std::vector<Point2>>& formation() const noexcept {
    return formation_;
  }
  [[nodiscard]] bool is_initialized() const noexcept { return formation_.has_value(); }
  [[nodiscard]] std::optional<Point3> object_position() const noexcept { return object_position_; }
  [[nodiscard]] Point2 global_position() const noexcept { return global_position_; }
  [[nodiscard]] std::optional<Point3> absolute_object_position() const noexcept;

 private:
  explicit TrelManualSimulation(TrelFk engine);

  /// Checks the point count, then stores the centroid and the centred formation.
  Expected<void> centre(std::span<const Point2> formation);
  /// Re-solves the centred formation and selects the stable branch nearest `reference`
  /// (centroid frame); returns it in absolute coordinates.
  Expected<Point3> solve_and_select(Point3 reference, InterruptPoll interrupt);

  std::optional<std::size_t> solution_index_;
  TrelFk engine_;
  std::vector<std::size_t> taut_cables_;
  std::optional<std::vector<Point2>> formation_;
  std::optional<Point3> object_position_;
  Point2 global_position_;
};

}  // namespace trelkit
