// The results and options of <trelkit/planner.hpp>: placements, their other stable
// branches, the error for a target out of reach.
#ifndef TRELKIT_PLANNER_TYPES_HPP
#define TRELKIT_PLANNER_TYPES_HPP

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <trelkit/kinematics.hpp>
#include <trelkit/trelkit.hpp>
#include <utility>
#include <vector>

namespace trelkit {

/// How near the object must come to a target, as a fraction of the sheet's extent.
inline constexpr double kPlanTolerance = 1e-4;

/// Limits on every pair of robots.
struct PairLimits {
  double min_spacing = 0.0;  ///< Least distance between two robots (caller's unit).
  /// Most a pair may stand apart as a fraction of its vertices' distance, in (0, 1).
  double max_stretch = 0.999;
};

/// Another stable branch of a planned formation.
struct OtherBranch {
  Solution branch;
  double distance = 0.0;  ///< From the reached object position (caller's unit).
};

/// A formation and the branch it holds the object on.
struct Placement {
  std::vector<Point2> formation;  ///< Absolute, one position per robot.
  Solution branch;                ///< The stable branch nearest the target (absolute po).
  Vector2 offset{};               ///< Where that branch puts the object, team frame.
  double depth = 0.0;             ///< Its depth below the holding height.
  double miss = 0.0;              ///< Its distance from the target, fraction of the extent.
  std::size_t iterations = 0;     ///< Solver steps.
  /// Every other stable branch of the formation, with its distance from the reached object.
  std::vector<OtherBranch> others;
  /// Which branch the default reference (the floor under the team's centroid) selects: empty
  /// for the reached one, else an index into `others`.
  std::optional<std::size_t> default_choice;

  /// The reached branch is the formation's only stable one.
  [[nodiscard]] bool unique() const noexcept { return others.empty(); }
  /// A solve of the formation with the default reference selects the reached branch.
  [[nodiscard]] bool default_selects_reached() const noexcept { return !default_choice; }
};

/// Why a target is out of reach.
enum class Unreachability : std::uint8_t { TooDeep, TooShallow, OffsetUnreachable };

/// "too deep", "too shallow" or "offset unreachable".
inline const char* describe(Unreachability reason) noexcept {
  switch (reason) {
    case Unreachability::TooDeep:
      return "too deep";
    case Unreachability::TooShallow:
      return "too shallow";
    case Unreachability::OffsetUnreachable:
      break;
  }
  return "offset unreachable";
}

/// A target the planner cannot reach, with the nearest target it could (planned again to
/// prove it) when there is one.
class UnreachableTarget : public std::runtime_error {
 public:
  UnreachableTarget(Unreachability reason, Vector2 offset, double depth,
                    std::optional<Placement> nearest)
      : std::runtime_error(message(reason, offset, depth, nearest)),
        reason_(reason),
        offset_(offset),
        depth_(depth),
        nearest_(std::move(nearest)) {}

  [[nodiscard]] Unreachability reason() const noexcept { return reason_; }
  [[nodiscard]] const Vector2& offset() const noexcept { return offset_; }
  [[nodiscard]] double depth() const noexcept { return depth_; }
  [[nodiscard]] const std::optional<Placement>& nearest() const noexcept { return nearest_; }

 private:
  static std::string message(Unreachability reason, const Vector2& offset, double depth,
                             const std::optional<Placement>& nearest) {
    const auto target = [](const Vector2& o, double d) {
      return "offset (" + std::to_string(o[0]) + ", " + std::to_string(o[1]) + "), depth " +
             std::to_string(d);
    };
    return "target " + target(offset, depth) + " is " + describe(reason) + " for this sheet: " +
           (nearest ? "the nearest reachable target is " + target(nearest->offset, nearest->depth)
                    : std::string("no formation with a stable branch was found"));
  }

  Unreachability reason_;
  Vector2 offset_;
  double depth_;
  std::optional<Placement> nearest_;
};

/// How one placement is searched.
struct PlaceOptions {
  /// Absolute formation tried first (the team as it stands; its centroid and heading are
  /// replaced by the target's), or empty.
  std::span<const Point2> start;
  std::size_t starts = 8;        ///< Starting shapes tried in all (that hold the object).
  std::size_t iterations = 200;  ///< Steps per start.
  /// When those starts miss: starts from sampled team shapes (drawn in, every robot nudged)
  /// whose stable branches pass nearest the target.
  std::size_t sampled_starts = 24;
  /// Where the iteration stops, as a fraction of the extent (below kPlanTolerance to leave
  /// room for rounding). A path planned step by step stops early, so that its team drifts
  /// less from one step to the next; a one-off placement may ask for the last digits.
  double goal = 1e-5;
  /// Look on, over the starts, for a formation whose planned branch is the one the default
  /// reference (the floor under the team's centroid) selects (the only stable one counts);
  /// when no start gives one, the first placement found is the answer, and says so.
  bool select_default = false;
};

/// The outcome of one search: the placement, or the nearest placement reached on the way
/// (the last state of the attempt that came nearest; empty when no start held the object).
struct PlanAttempt {
  std::optional<Placement> placement;
  std::optional<Placement> closest;
};

}  // namespace trelkit

#endif  // TRELKIT_PLANNER_TYPES_HPP
