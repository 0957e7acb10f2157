#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "fk/expected.hpp"
#include "fk/fk_solutions.hpp"
#include "fk/geometry.hpp"
#include "fk/interrupt_poll.hpp"
#include "fk/normalization_transform.hpp"

namespace trelkit {

struct UpdateScratch;

/// Owns an engine's working memory (see update_scratch.hpp), created by the first update. A copy
/// starts without any: the working memory is no part of the engine's value.
class UpdateScratchHandle {
 public:
  UpdateScratchHandle() noexcept;
  ~UpdateScratchHandle();
  UpdateScratchHandle(const UpdateScratchHandle& other) noexcept;
  UpdateScratchHandle& operator=(const UpdateScratchHandle& other) noexcept;
  UpdateScratchHandle(UpdateScratchHandle&& other) noexcept;
  UpdateScratchHandle& operator=(UpdateScratchHandle&& other) noexcept;

  UpdateScratch& get();

 private:
  std::unique_ptr<UpdateScratch> scratch_;
};

/// Which implementation of the per-candidate solve an update uses. `Reference` is the
/// straightforward linear algebra; `Fast` gives the same branches and is the default.
enum class SolvePath { Fast, Reference };

/// The forward-kinematics engine: a sheet held by `robot_count` robots at `hold_height`,
/// and the solution cache of its most recent update.
class TrelFk {
 public:
  /// Fails with DimensionMismatch ("sheet vertex count", 3, count) for fewer than 3 vertices.
  /// Nothing else is checked.
  static Expected<TrelFk> create(float hold_height, std::vector<Point2> sheet);

  /// Solves every equilibrium branch of `formation` (one point per robot) and stores them as
  /// the solution cache. See the error model in docs/guide/concepts.md for what each failure
  /// leaves. When `interrupt` says stop, the update ends within a fraction of a second with
  /// NoSolution, leaving the engine as that outcome does: the new formation and normalization, an
  /// empty cache.
  Expected<void> update_stable_solutions(std::span<const Point2> formation,
                                         InterruptPoll interrupt = {});

  [[nodiscard]] float hold_height() const noexcept { return hold_height_; }
  [[nodiscard]] std::span<const Point2> sheet() const noexcept { return sheet_; }
  [[nodiscard]] std::size_t robot_count() const noexcept { return robot_count_; }
  [[nodiscard]] const std::optional<std::vector<Point2>>& current_formation() const noexcept {
    return current_formation_;
  }
  [[nodiscard]] const std::optional<NormalizationTransform>& normalization() const noexcept {
    return normalization_;
  }
  [[nodiscard]] const FkSolutions& solutions() const noexcept { return solutions_; }

  [[nodiscard]] SolvePath solve_path() const noexcept { return solve_path_; }
  void set_solve_path(SolvePath path) noexcept { solve_path_ = path; }

 private:
  TrelFk(float hold_height, std::vector<Point2> sheet);

  std::vector<Point2> sheet_;
  FkSolutions solutions_;
  std::optional<std::vector<Point2>> current_formation_;
  std::optional<NormalizationTransform> normalization_;
  std::size_t robot_count_;
  float hold_height_;
  SolvePath solve_path_ = SolvePath::Fast;
  UpdateScratchHandle scratch_;
};

}  // namespace trelkit
