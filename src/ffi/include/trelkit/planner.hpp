// trelkit formation planning for C++: where the robots must stand to put the object at a
// chosen place. Header-only over the C interface (through <trelkit/trelkit.hpp>) and the
// branch derivatives of <trelkit/kinematics.hpp>; link with trelkit::trelkit (C++20).
//
// Team frame: a team stands with its centroid (the mean of the robots' positions) at
// `centroid` and its heading `heading` (radians, counter-clockwise): robot i at
// centroid + R q_i, the shape q centred and not turned against the sheet. A target is the
// object's offset from the centroid in that frame (x along the heading) and its depth below
// the holding height. Tolerances are fractions of the sheet's extent (the larger side of its
// bounding box).
//
// Solving: from even draw-ins of the sheet (the one whose branch passes nearest the target
// first), then squeezed and nudged shapes, and where those miss, sampled team shapes (drawn in,
// every robot nudged, pairs pulled back within their limits; `PlaceOptions::sampled_starts`)
// whose stable branches pass nearest the target; damped Gauss-Newton (Levenberg-Marquardt)
// steps in the 2n - 3 shape coordinates on the branch's analytic derivatives; the engine's
// update of each stepped formation is the check (the step is kept only if the branch it
// follows moved the object about as predicted and nearer the target). The iteration follows
// the stable branch nearest to where the object was (continuation), keeps every pair of robots
// within `max_stretch` of its vertices' distance and `min_spacing` apart, and the taut cables'
// multipliers above a small margin (limits the step would cross become equality rows of the
// step). A branch without a derivative (a drawn-in copy holding the object on 4 or 5 cables)
// falls back on differences over the engine.
//
//   trelkit::Planner planner(1.2f, sheet, {.min_spacing = 0.2});
//   const trelkit::Placement p = planner.place({0.1, 0.0}, 0.8);   // throws UnreachableTarget
//   // p.formation, p.branch.po, p.miss, p.others, p.unique(), p.default_selects_reached()
//
// A Planner holds an engine: one object must not be used by two threads at once.
#ifndef TRELKIT_PLANNER_HPP
#define TRELKIT_PLANNER_HPP

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <trelkit/kinematics.hpp>
#include <trelkit/planner_model.hpp>
#include <trelkit/planner_samples.hpp>
#include <trelkit/planner_steps.hpp>
#include <trelkit/planner_types.hpp>
#include <trelkit/trelkit.hpp>
#include <utility>
#include <vector>

namespace trelkit {

/// Plans formations for one sheet held at one height.
class Planner {
 public:
  Planner(float hold_height, std::span<const Point2> sheet, PairLimits limits = {})
      : hold_height_(hold_height),
        sheet_(sheet.begin(), sheet.end()),
        model_(sheet, limits.min_spacing, limits.max_stretch),
        engine_(hold_height, sheet) {
    find_even_branches();
    nudged_ = planner_detail::nudged_shapes(model_, kHold);
  }

  [[nodiscard]] std::size_t robot_count() const noexcept { return model_.robot_count(); }
  [[nodiscard]] double extent() const noexcept { return model_.extent(); }
  [[nodiscard]] float hold_height() const noexcept { return hold_height_; }

  /// A formation that puts the object at `offset` (team frame) and `depth`, with the team's
  /// centroid at `centroid` and its heading `heading`. Throws UnreachableTarget when the
  /// target cannot be reached, std::invalid_argument for input that is not finite.
  Placement place(const Vector2& offset, double depth, const Vector2& centroid = {},
                  double heading = 0.0, const PlaceOptions& options = {}) {
    const Frame frame = frame_of(centroid, heading);
    check_target(offset, depth);
    std::vector<State> history;
    PlanAttempt result = search(offset, depth, frame, options, &history);
    if (result.placement) {
      return std::move(*result.placement);
    }
    throw unreachable(offset, depth, frame, history);
  }

  /// The search alone: no exception, and the nearest state reached when it fails.
  PlanAttempt attempt(const Vector2& offset, double depth, const Vector2& centroid = {},
                      double heading = 0.0, const PlaceOptions& options = {}) {
    const Frame frame = frame_of(centroid, heading);
    check_target(offset, depth);
    return search(offset, depth, frame, options, nullptr);
  }

  /// The stable branches of `formation` (absolute) with the placement fields filled against
  /// `target` (absolute x, y, z above the floor): the branch nearest it, the others, and the
  /// default reference's choice. Empty when the formation holds nothing stable.
  std::optional<Placement> describe_formation(std::span<const Point2> formation,
                                              const Vector3& target, const Vector2& centroid,
                                              double heading) {
    const Frame frame = frame_of(centroid, heading);
    State state;
    state.formation.assign(formation.begin(), formation.end());
    if (!solve_into(state, target)) {
      return std::nullopt;
    }
    return placement_of(state, target, frame, 0);
  }

 private:
  static constexpr double kDifference = 1e-3;  // difference step where no derivative exists
  static constexpr double kStepLimit = 0.05;   // most the object is asked to move per step
  static constexpr double kHold = planner_detail::kHold;
  using Frame = planner_detail::Frame;
  using State = planner_detail::State;
  using Slopes = planner_detail::Slopes;

  static Frame frame_of(const Vector2& centroid, double heading) {
    if (!std::isfinite(centroid[0]) || !std::isfinite(centroid[1]) || !std::isfinite(heading)) {
      throw std::invalid_argument("trelkit: centroid and heading must be finite");
    }
    return {centroid, std::cos(heading), std::sin(heading)};
  }

  static void check_target(const Vector2& offset, double depth) {
    if (!std::isfinite(offset[0]) || !std::isfinite(offset[1]) || !std::isfinite(depth)) {
      throw std::invalid_argument("trelkit: the target's offset and depth must be finite");
    }
  }

  static Vector3 as_vector(const Point3& p) { return {p[0], p[1], p[2]}; }

  static double distance(const Vector3& a, const Vector3& b) {
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
  }

  [[nodiscard]] Vector3 absolute_target(const Vector2& offset, double depth, const Frame& f) const {
    return {f.centre[0] + f.c * offset[0] - f.s * offset[1],
            f.centre[1] + f.s * offset[0] + f.c * offset[1], double{hold_height_} - depth};
  }

  [[nodiscard]] std::vector<Point2> formation_of(std::span<const double> z, const Frame& f) const {
    const std::vector<double> q = model_.shape_of(z);
    const double e = model_.extent();
    std::vector<Point2> out(robot_count());
    for (std::size_t i = 0; i < out.size(); ++i) {
      out[i] = {static_cast<float>(f.centre[0] + e * (f.c * q[2 * i] - f.s * q[2 * i + 1])),
                static_cast<float>(f.centre[1] + e * (f.s * q[2 * i] + f.c * q[2 * i + 1]))};
    }
    return out;
  }

  // Solves state.formation and tracks the stable branch nearest `reference`.
  bool solve_into(State& state, const Vector3& reference) {
    const trelkit_status status =
        trelkit_fk_update_stable_solutions(engine_.handle(), detail::points(state.formation));
    if (status != TRELKIT_OK) {
      return false;
    }
    state.branches = engine_.solutions();
    const auto index = planner_detail::closest_stable(
        state.branches, {static_cast<float>(reference[0]), static_cast<float>(reference[1]),
                         static_cast<float>(reference[2])});
    if (!index) {
      return false;
    }
    state.tracked = *index;
    return true;
  }

  void find_even_branches() {
    std::vector<Point2> formation(robot_count());
    const double e = model_.extent();
    for (std::size_t i = 0; i < formation.size(); ++i) {
      formation[i] = {static_cast<float>(0.7 * model_.shape()[i][0] * e),
                      static_cast<float>(0.7 * model_.shape()[i][1] * e)};
    }
    if (trelkit_fk_update_stable_solutions(engine_.handle(), detail::points(formation)) !=
        TRELKIT_OK) {
      return;
    }
    for (const Solution& s : engine_.solutions()) {
      if (!s.stable) {
        continue;
      }
      const Vector2 vo{(s.vo[0] - model_.centre()[0]) / e, (s.vo[1] - model_.centre()[1]) / e};
      const auto& vertex = model_.shape()[s.taut_cables.front()];
      even_.push_back({vo, std::hypot(vertex[0] - vo[0], vertex[1] - vo[1])});
    }
  }

  Slopes slopes(const State& state, const Frame& f, const std::vector<double>& g) {
    const std::size_t n = robot_count();
    const std::size_t m = model_.freedom();
    const double e = model_.extent();
    const Solution& branch = state.branches[state.tracked];
    const std::size_t k = branch.taut_cables.size();
    Slopes out{std::vector<double>(3 * m, 0.0),
               std::vector<double>(k * m, std::numeric_limits<double>::quiet_NaN()),
               {},
               {}};
    const Differentiation d =
        differentiate_branch(hold_height_, std::span<const Point2>(sheet_),
                             std::span<const Point2>(state.formation), branch);
    if (d) {
      const BranchDerivatives& b = *d.derivatives;
      for (std::size_t c = 0; c < m; ++c) {
        for (std::size_t r = 0; r < 3; ++r) {
          double s = 0.0;
          for (std::size_t col = 0; col < 2 * n; ++col) {
            s += b.po_jacobian[r * 2 * n + col] * g[col * m + c];
          }
          out.object[r * m + c] = s / e;
        }
        for (std::size_t r = 0; r < k; ++r) {
          double s = 0.0;
          for (std::size_t col = 0; col < 2 * n; ++col) {
            s += b.lambda_jacobian[r * 2 * n + col] * g[col * m + c];
          }
          out.multipliers[r * m + c] = s;
        }
      }
      planner_detail::slack_rows(model_, sheet_, hold_height_, state, b, g, out);
      return out;
    }
    // No derivative here: differences over the engine, along the tracked branch.
    const Vector3 po = state.po();
    for (std::size_t c = 0; c < m; ++c) {
      for (const double sign : {1.0, -1.0}) {
        State moved;
        moved.z = state.z;
        moved.z[c] += sign * kDifference;
        moved.formation = formation_of(moved.z, f);
        if (!solve_into(moved, po)) {
          continue;
        }
        const double slope = sign / kDifference;
        const Vector3 p = moved.po();
        for (std::size_t r = 0; r < 3; ++r) {
          out.object[r * m + c] = (p[r] - po[r]) / e * slope;
        }
        const Solution& other = moved.branches[moved.tracked];
        if (other.taut_cables == branch.taut_cables) {
          for (std::size_t r = 0; r < k; ++r) {
            out.multipliers[r * m + c] =
                (double{other.lambda_values[r]} - branch.lambda_values[r]) * slope;
          }
        }
        break;
      }
    }
    return out;
  }

  // Moves the object towards `goal`; returns the last state and the steps taken, appending
  // the states passed to `history`.
  std::size_t iterate(State& track, const Vector3& goal, const Frame& f, std::size_t iterations,
                      double goal_fraction, std::vector<State>* history) {
    const std::size_t m = model_.freedom();
    const double e = model_.extent();
    const std::vector<double> g = planner_detail::formation_jacobian(model_, f);
    double damping = 1e-6;
    for (std::size_t done = 0; done < iterations; ++done) {
      const Vector3 po = track.po();
      const double gap = distance(po, goal);
      if (gap <= goal_fraction * e) {
        return done;
      }
      const Slopes slope = slopes(track, f, g);
      Vector3 wanted{(goal[0] - po[0]) / e, (goal[1] - po[1]) / e, (goal[2] - po[2]) / e};
      const double length = std::hypot(wanted[0], wanted[1], wanted[2]);
      if (length > kStepLimit) {
        for (double& w : wanted) {
          w *= kStepLimit / length;
        }
      }
      std::optional<State> accepted;
      for (int attempt = 0; attempt < 8 && !accepted; ++attempt) {
        const std::vector<double> dz =
            planner_detail::damped_step(model_, track, slope, wanted, damping);
        Vector3 change{};
        for (std::size_t r = 0; r < 3; ++r) {
          for (std::size_t c = 0; c < m; ++c) {
            change[r] += slope.object[r * m + c] * dz[c];
          }
        }
        for (const double fraction : {1.0, 0.5, 0.25, 0.125}) {
          State next;
          next.z = track.z;
          for (std::size_t c = 0; c < m; ++c) {
            next.z[c] += fraction * dz[c];
          }
          if (!model_.allowed(next.z)) {
            continue;
          }
          next.formation = formation_of(next.z, f);
          if (!solve_into(next, po)) {
            continue;
          }
          const double predicted = fraction * std::hypot(change[0], change[1], change[2]) * e;
          const Vector3 reached = next.po();
          if (distance(reached, po) <= 2.0 * predicted + 1e-6 * e &&
              distance(reached, goal) < gap * (1.0 - 1e-4)) {
            accepted = std::move(next);
            break;
          }
        }
        if (!accepted) {
          damping = std::max(damping * 10.0, 1e-4);
        }
      }
      if (!accepted) {
        // The branch ends or meets a limit: carry on from the formation's stable branch
        // nearest the goal if it is nearer than the tracked one.
        State other = track;
        if (!solve_into(other, goal) || distance(other.po(), goal) >= gap * (1.0 - 1e-3)) {
          return done;
        }
        accepted = std::move(other);
      }
      damping = std::max(damping / 10.0, 1e-9);
      track = std::move(*accepted);
      if (history != nullptr) {
        history->push_back(track);
      }
    }
    return iterations;
  }

  // The result as the rule reads it: the stable branch nearest the target, the others, and
  // what the default reference selects.
  Placement placement_of(const State& state, const Vector3& target, const Frame& f,
                         std::size_t iterations) const {
    const auto index = planner_detail::closest_stable(
        state.branches, {static_cast<float>(target[0]), static_cast<float>(target[1]),
                         static_cast<float>(target[2])});
    Placement p;
    p.formation = state.formation;
    p.branch = state.branches[*index];
    const Vector3 po{p.branch.po[0], p.branch.po[1], p.branch.po[2]};
    const double dx = po[0] - f.centre[0];
    const double dy = po[1] - f.centre[1];
    p.offset = {f.c * dx + f.s * dy, -f.s * dx + f.c * dy};
    p.depth = double{hold_height_} - po[2];
    p.miss = distance(po, target) / model_.extent();
    p.iterations = iterations;
    // The default reference: the floor under the formation's centroid, as float.
    const Vector3 floor = planner_detail::floor_under_centroid(state.formation);
    const auto chosen = planner_detail::closest_stable(
        state.branches, {static_cast<float>(floor[0]), static_cast<float>(floor[1]), 0.0F});
    for (std::size_t i = 0; i < state.branches.size(); ++i) {
      const Solution& b = state.branches[i];
      if (i == *index || !b.stable) {
        continue;
      }
      if (chosen && *chosen == i) {
        p.default_choice = p.others.size();
      }
      p.others.push_back({b, distance(po, {b.po[0], b.po[1], b.po[2]})});
    }
    return p;
  }

  // Uses the freedom the target leaves the team (2n - 6 shape coordinates) to move the stable
  // branch that the default reference prefers farther from it than the planned object, the
  // object held on the target all the while. A placement the default reference reads as
  // planned, or nothing when the push stalls.
  std::optional<Placement> disambiguate(State state, const Vector3& target, const Frame& f,
                                        const PlaceOptions& options) {
    const std::size_t m = model_.freedom();
    const double e = model_.extent();
    const std::vector<double> g = planner_detail::formation_jacobian(model_, f);
    for (int round = 0; round < 30; ++round) {
      const Placement p = placement_of(state, target, f, 0);
      if (p.miss > kPlanTolerance) {
        return std::nullopt;
      }
      if (p.default_selects_reached()) {
        return p;
      }
      const Solution& rival = p.others[*p.default_choice].branch;
      const Differentiation d =
          differentiate_branch(hold_height_, std::span<const Point2>(sheet_),
                               std::span<const Point2>(state.formation), rival);
      if (!d) {
        return std::nullopt;
      }
      const Vector3 floor = planner_detail::floor_under_centroid(state.formation);
      const Vector3 planned{p.branch.po[0], p.branch.po[1], p.branch.po[2]};
      const BranchDerivatives& b = *d.derivatives;
      const double rival_distance = distance(b.po, floor);
      const Vector3 away{(b.po[0] - floor[0]) / rival_distance,
                         (b.po[1] - floor[1]) / rival_distance, b.po[2] / rival_distance};
      const Slopes slope = slopes(state, f, g);
      std::vector<double> rows(slope.object);
      const Vector3 po = state.po();
      std::vector<double> goals{(target[0] - po[0]) / e, (target[1] - po[1]) / e,
                                (target[2] - po[2]) / e};
      const std::size_t n = robot_count();
      for (std::size_t c = 0; c < m; ++c) {
        double s = 0.0;
        for (std::size_t r = 0; r < 3; ++r) {
          for (std::size_t col = 0; col < 2 * n; ++col) {
            s += away[r] * b.po_jacobian[r * 2 * n + col] * g[col * m + c];
          }
        }
        rows.push_back(s / e);
      }
      const double need = (distance(planned, floor) - rival_distance) / e + 0.01;
      goals.push_back(std::min(need, kStepLimit));
      const auto dz = planner_detail::damped_least_norm(rows, goals, 4, m, 1e-6);
      if (!dz) {
        return std::nullopt;
      }
      bool moved = false;
      for (const double fraction : {1.0, 0.5, 0.25}) {
        State next;
        next.z = state.z;
        for (std::size_t c = 0; c < m; ++c) {
          next.z[c] += fraction * (*dz)[c];
        }
        if (!model_.allowed(next.z)) {
          continue;
        }
        next.formation = formation_of(next.z, f);
        if (!solve_into(next, po) || distance(next.po(), po) > 0.1 * e) {
          continue;
        }
        iterate(next, target, f, 20, options.goal, nullptr);
        const Placement q = placement_of(next, target, f, 0);
        if (q.miss > kPlanTolerance) {
          continue;
        }
        const bool better = q.default_selects_reached() ||
                            distance(as_vector(q.others[*q.default_choice].branch.po), floor) >
                                rival_distance + 1e-6 * e;
        if (better) {
          state = std::move(next);
          moved = true;
          break;
        }
      }
      if (!moved) {
        return std::nullopt;
      }
    }
    return std::nullopt;
  }

  // Starts the tracked state from shape coordinates, or nothing when outside the limits or
  // holding nothing stable.
  std::optional<State> track_from(const std::vector<double>& z, const Frame& f,
                                  const Vector3& target) {
    if (!model_.allowed(z)) {
      return std::nullopt;
    }
    State state;
    state.z = z;
    state.formation = formation_of(state.z, f);
    if (!solve_into(state, target)) {
      return std::nullopt;
    }
    return state;
  }

  PlanAttempt search(const Vector2& offset, double depth, const Frame& f,
                     const PlaceOptions& options, std::vector<State>* best_history) {
    const Vector3 target = absolute_target(offset, depth, f);
    const double e = model_.extent();
    std::vector<std::vector<double>> candidates;
    if (!options.start.empty()) {
      if (options.start.size() != robot_count()) {
        throw std::invalid_argument("trelkit: the start formation needs one position per robot");
      }
      std::vector<double> q(2 * robot_count());
      for (std::size_t i = 0; i < robot_count(); ++i) {
        const double dx = (double{options.start[i][0]} - f.centre[0]) / e;
        const double dy = (double{options.start[i][1]} - f.centre[1]) / e;
        q[2 * i] = f.c * dx + f.s * dy;
        q[2 * i + 1] = -f.s * dx + f.c * dy;
      }
      candidates.push_back(model_.coordinates_of(q));
    }
    PlanAttempt out;
    double best_miss = std::numeric_limits<double>::infinity();
    std::vector<State> history;
    // One start: iterate, keep the placement or the nearest miss; true once settled.
    const auto run = [&](const std::vector<double>& z) {
      auto track = track_from(z, f, target);
      if (!track) {
        return std::optional<bool>{};
      }
      history.clear();
      history.push_back(*track);
      const std::size_t steps =
          iterate(*track, target, f, options.iterations, options.goal, &history);
      Placement p = placement_of(*track, target, f, steps);
      if (p.miss <= kPlanTolerance) {
        if (options.select_default && !p.default_selects_reached()) {
          if (auto read_right = disambiguate(*track, target, f, options)) {
            p = std::move(*read_right);
          }
        }
        const bool settled = !options.select_default || p.default_selects_reached();
        if (settled || !out.placement) {
          out.placement = std::move(p);
          if (best_history != nullptr) {
            *best_history = history;
          }
        }
        // Unsettled: another start may give a formation the default reference reads right.
        return std::optional<bool>{settled};
      }
      if (p.miss < best_miss) {
        best_miss = p.miss;
        out.closest = std::move(p);
        if (best_history != nullptr && !out.placement) {
          *best_history = history;
        }
      }
      return std::optional<bool>{false};
    };
    std::size_t tried = 0;
    // The planner's own shapes are made only once the given start has failed: in a control
    // loop the start usually gets there.
    bool own_added = false;
    for (std::size_t index = 0; index < candidates.size() || !own_added; ++index) {
      if (index == candidates.size()) {
        const auto own = planner_detail::starting_shapes(model_, even_, offset, depth, kHold);
        candidates.insert(candidates.end(), own.begin(), own.end());
        candidates.insert(candidates.end(), nudged_.begin(), nudged_.end());
        own_added = true;
        if (index == candidates.size()) {
          break;
        }
      }
      if (tried == options.starts) {
        break;
      }
      const std::optional<bool> outcome = run(candidates[index]);
      tried += outcome.has_value() ? 1 : 0;  // a start counts when it holds the object
      if (outcome.value_or(false)) {
        return out;
      }
    }
    // Missed from the regular starts: the sampled team shapes that hold the object nearest
    // the target (a sliver of a sheet, or a shallow target, may be held on a branch that no
    // even or squeezed draw-in reaches by continuation).
    if (!out.placement && options.sampled_starts > 0) {
      const auto& holds = sampled_holds();
      const std::array<double, 3> unit{offset[0] / e, offset[1] / e, depth / e};
      for (const std::size_t shape : planner_detail::nearest_shapes(
               holds, unit, options.sampled_starts, planner_detail::kSampleReach)) {
        if (run(sampled_.shape(shape)).value_or(false)) {
          return out;
        }
      }
    }
    if (out.placement) {
      out.closest.reset();
    }
    return out;
  }

  // The sampled shapes' holds (team frame, unit extent), drawn on first use.
  const std::vector<planner_detail::SampledHold>& sampled_holds() {
    const double e = model_.extent();
    return sampled_.holds(model_, kHold, [&](const std::vector<double>& z) {
      std::vector<std::array<double, 3>> places;
      const std::vector<Point2> formation = formation_of(z, Frame{});
      if (trelkit_fk_update_stable_solutions(engine_.handle(), detail::points(formation)) ==
          TRELKIT_OK) {
        for (const Solution& b : engine_.solutions()) {
          if (b.stable) {
            places.push_back({b.po[0] / e, b.po[1] / e, (double{hold_height_} - b.po[2]) / e});
          }
        }
      }
      return places;
    });
  }

  static Unreachability reason_for(const Vector2& offset, double depth, const Vector2& reached,
                                   double reached_depth) {
    const double across = std::hypot(offset[0] - reached[0], offset[1] - reached[1]);
    const double down = depth - reached_depth;
    if (depth <= 0.0 || (std::abs(down) >= across && down < 0.0)) {
      return Unreachability::TooShallow;
    }
    return std::abs(down) >= across ? Unreachability::TooDeep : Unreachability::OffsetUnreachable;
  }

  // The error for a target the iteration stalled short of: the nearest state passed that a
  // fresh plan reaches again is the nearest reachable target (failing that, the last state,
  // whose formation reaches it).
  UnreachableTarget unreachable(const Vector2& offset, double depth, const Frame& f,
                                const std::vector<State>& history) {
    std::optional<Placement> nearest;
    for (const std::size_t back : {0, 1, 2, 4, 8, 16}) {
      if (back >= history.size()) {
        break;
      }
      const State& state = history[history.size() - 1 - back];
      const Placement candidate = placement_of(state, state.po(), f, 0);
      nearest = search(candidate.offset, candidate.depth, f, {}, nullptr).placement;
      if (nearest) {
        break;
      }
    }
    if (!nearest && !history.empty()) {
      nearest = placement_of(history.back(), history.back().po(), f, 0);
    }
    if (!nearest) {  // no start held the object: the sampled hold nearest the target
      const double e = model_.extent();
      const Vector3 target = absolute_target(offset, depth, f);
      for (const std::size_t shape : planner_detail::nearest_shapes(
               sampled_holds(), {offset[0] / e, offset[1] / e, depth / e}, 1,
               std::numeric_limits<double>::infinity())) {
        if (const auto state = track_from(sampled_.shape(shape), f, target)) {
          nearest = placement_of(*state, state->po(), f, 0);
        }
      }
    }
    if (!nearest) {
      return {depth <= 0.0 ? Unreachability::TooShallow : Unreachability::TooDeep, offset, depth,
              std::nullopt};
    }
    const Unreachability reason = reason_for(offset, depth, nearest->offset, nearest->depth);
    return {reason, offset, depth, std::move(nearest)};
  }

  float hold_height_;
  std::vector<Point2> sheet_;
  planner_detail::TeamModel model_;
  Fk engine_;
  std::vector<planner_detail::EvenBranch> even_;
  std::vector<std::vector<double>> nudged_;  // starting shapes that depend on no target
  planner_detail::SampledTeams sampled_;
};

}  // namespace trelkit

#endif  // TRELKIT_PLANNER_HPP
