// trelkit branch jumps: whether a simulation step that changed the selected taut set moved the
// object on continuously or made it jump, and how far.
//
// Moving on continuously, the object follows the previous branch for part of the step and the
// new one for the rest, so that to first order its displacement lies between the two
// branches' displacements (each branch's Jacobian, <trelkit/kinematics.hpp>, times the robots'
// displacements; zero for a branch without a derivative). The distance of the actual
// displacement from that segment is the size of the jump.
//
//   const auto change = trelkit::step_and_report(sim, hold_height, sheet,
//                                                [](trelkit::Simulation& s) { s.step(); });
//   if (change && change->jumped) { ... change->distance ... }
#ifndef TRELKIT_BRANCH_JUMPS_HPP
#define TRELKIT_BRANCH_JUMPS_HPP

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <trelkit/kinematics.hpp>
#include <trelkit/trelkit.hpp>
#include <vector>

namespace trelkit {

/// A step in which the selected branch's taut set changed.
struct BranchChange {
  std::vector<std::size_t> previous;
  std::vector<std::size_t> current;
  /// How far the object's displacement lies off the segment between the two branches'
  /// first-order displacements: the size of the jump.
  double distance = 0.0;
  /// distance above 1e-4 of the extent plus a tenth of the two first-order displacements
  /// (room for second-order terms).
  bool jumped = false;
};

namespace branch_jumps_detail {

struct Selected {
  Solution branch;  // po in absolute coordinates
  std::vector<Point2> formation;
};

inline Selected selected(Simulation& sim) {
  Selected s{sim.solution(*sim.solution_index()), sim.absolute_formation()};
  const Point3 absolute = sim.absolute_object_position();
  s.branch.po = absolute;
  return s;
}

inline Vector3 first_order(float hold_height, std::span<const Point2> sheet, const Selected& s,
                           std::span<const Vector2> displacement) {
  const Differentiation d = differentiate_branch(hold_height, sheet, s.formation, s.branch);
  return d ? d.derivatives->object_velocity(displacement) : Vector3{};
}

}  // namespace branch_jumps_detail

/// Runs `step(sim)` (sim.step() or sim.step_rigid_motion(), say) and, when the selected taut
/// set changed, says how the object moved. `hold_height` and `sheet` are the simulation's.
/// Errors of the step propagate; nothing is reported then.
template <typename Step>
std::optional<BranchChange> step_and_report(Simulation& sim, float hold_height,
                                            std::span<const Point2> sheet, Step step) {
  namespace bj = branch_jumps_detail;
  const bj::Selected before = bj::selected(sim);
  step(sim);
  const bj::Selected after = bj::selected(sim);
  if (after.branch.taut_cables == before.branch.taut_cables) {
    return std::nullopt;
  }
  std::vector<Vector2> displacement(before.formation.size());
  for (std::size_t i = 0; i < displacement.size(); ++i) {
    displacement[i] = {double{after.formation[i][0]} - before.formation[i][0],
                       double{after.formation[i][1]} - before.formation[i][1]};
  }
  const Vector3 a = bj::first_order(hold_height, sheet, before, displacement);
  const Vector3 b = bj::first_order(hold_height, sheet, after, displacement);
  Vector3 moved{};
  Vector3 span{};
  double span_sq = 0.0;
  double along = 0.0;
  for (std::size_t c = 0; c < 3; ++c) {
    moved[c] = double{after.branch.po[c]} - before.branch.po[c];
    span[c] = b[c] - a[c];
    span_sq += span[c] * span[c];
    along += (moved[c] - a[c]) * span[c];
  }
  const double share = span_sq > 0.0 ? std::clamp(along / span_sq, 0.0, 1.0) : 0.0;
  double miss = 0.0;
  for (std::size_t c = 0; c < 3; ++c) {
    const double off = moved[c] - (a[c] + share * span[c]);
    miss += off * off;
  }
  BranchChange change;
  change.previous = before.branch.taut_cables;
  change.current = after.branch.taut_cables;
  change.distance = std::sqrt(miss);
  const double extent = kinematics_detail::extent_of(sheet, before.formation);
  const double second_order = 0.1 * (std::hypot(a[0], a[1], a[2]) + std::hypot(b[0], b[1], b[2]));
  change.jumped = change.distance > 1e-4 * extent + second_order;
  return change;
}

}  // namespace trelkit

#endif  // TRELKIT_BRANCH_JUMPS_HPP
