// trelkit closed-loop carrying for C++: a tracking controller that moves the object along a
// desired trajectory. Header-only over the C interface (the fixed-step simulation of
// <trelkit/trelkit.hpp>) and the branch derivatives of <trelkit/kinematics.hpp>; link with
// trelkit::trelkit (C++20).
//
// The trajectory is the object's absolute x and y and its depth below the holding height, over
// time, with their rates (DesiredState). Give it as a callable `DesiredState(double t)` to
// step(trajectory) or run(trajectory, steps), or as samples to step(now, next): `now` at the
// controller's time() and `next` one period dt later (used only to report the error).
//
// Each control step (resolved rate):
//   1. differentiates the simulation's selected branch (d po / d robots, 3 x 2n);
//   2. asks for the object velocity  v = desired velocity + gain * (desired position - object);
//   3. keeps the team frame (optional, on by default), in the planner's convention (see
//      <trelkit/planner.hpp>): the team's centroid travels at v's planar part, so the object
//      keeps its offset in the team frame, and its heading (the best-fitting rotation of the
//      centred sheet onto the centred team) does not change;
//   4. maps these rows through a damped pseudo-inverse (directions of singular value sigma below
//      `damping` are followed at sigma / damping^2 instead of 1 / sigma);
//   5. holds every robot pair inside its limits (PairLimits: at least min_spacing apart, at
//      most max_stretch of its vertices' distance): a pair that the step would take across a
//      limit is held on it by a row met exactly, the tracking rows are solved again in what the
//      held pairs leave free, until no pair is crossed;
//   6. sets the robots' velocities u (plus a translation of the whole team that makes up for
//      what the float rounding of the simulation's origin lost last step, so that a team far
//      from the origin does not lose it again every step) and steps the simulation by dt.
// Where the selected branch has no derivative (a tie, a drawn-in copy on 4 or 5 cables), the
// last derivatives serve and the step says so; on the first step that is an error.
//
//   trelkit::TrackingController control(1.2f, sheet, team, 1e-3f, {.gain = 50.0});
//   const auto path = control.run([](double t) {
//     return trelkit::DesiredState{{0.1 * t, 0.0}, 0.8, {0.1, 0.0}, 0.0};
//   }, 1000);
//   // path[k].object, .desired, .error, .branch, .robots, .velocity
//
// Positions are absolute, in the caller's unit; z is above the floor, as the engine's `po`.
// Errors: std::invalid_argument for bad options, shapes, a start outside the pair limits or a
// trajectory value that is not finite; TrackingError when the first branch has no
// derivative; trelkit::Error from a simulation step that fails (an infeasible formation, no
// stable branch), after which the controller's simulation stands where that step left it.
// A controller holds a simulation: one object must not be used by two threads at once.
#ifndef TRELKIT_TRACKING_HPP
#define TRELKIT_TRACKING_HPP

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <trelkit/kinematics.hpp>
#include <trelkit/planner_types.hpp>
#include <trelkit/tracking_solve.hpp>
#include <trelkit/trelkit.hpp>
#include <type_traits>
#include <utility>
#include <vector>

namespace trelkit {

/// The desired object state at one time: absolute x and y, depth below the holding height,
/// and their rates (per unit of time).
struct DesiredState {
  Vector2 position{};
  double depth = 0.0;
  Vector2 velocity{};
  double depth_rate = 0.0;
};

/// How the controller steers.
struct TrackingOptions {
  /// Error feedback, per unit of time: an error decays by about gain * dt per step. 0 to
  /// 1 / dt (beyond, the loop overshoots every step).
  double gain = 50.0;
  /// Damping of the pseudo-inverse (> 0; the Jacobian's entries are ratios of lengths, so it
  /// is dimensionless): a direction whose singular value sigma lies below it is followed at
  /// sigma / damping^2 instead of 1 / sigma, so that no direction asks for more than
  /// 1 / damping times the velocity it gains (near a singular formation, or with the pair
  /// limits leaving little freedom). Directions above it are followed exactly.
  double damping = 0.05;
  /// The limits held on every robot pair.
  PairLimits limits{};
  /// Keep the team frame (the centroid moving with the object, the heading fixed). Without it
  /// only the object's three rows are asked for and the team drifts as the least norm lets it.
  bool keep_team_frame = true;
};

/// One control step, reported at its end.
struct TrackingStep {
  double time = 0.0;                ///< At the end of the step: (steps taken) * dt.
  Vector3 object{};                 ///< The simulation's object, absolute (x, y, z).
  Vector3 desired{};                ///< The trajectory at that time (x, y, z = hold - depth).
  double error = 0.0;               ///< |object - desired|.
  std::vector<std::size_t> branch;  ///< Taut cables of the branch the simulation selected.
  std::vector<Point2> robots;       ///< The robots, absolute.
  std::vector<Point2> velocity;     ///< The robot velocities commanded for the step.
  std::size_t held_pairs = 0;       ///< Pairs that the step held on one of their limits.
  bool derivatives_reused = false;  ///< The branch had no derivative; the last ones served.
};

/// The controller cannot steer: the branch it starts on has no derivative, or the velocity
/// solve broke down.
class TrackingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Steers a team along a desired object trajectory through the fixed-step simulation.
class TrackingController {
 public:
  /// A controller for `formation` (absolute) holding `sheet` at `hold_height`, stepping by
  /// `dt`. `po_initial` (absolute) picks the starting branch as the simulation does; by default
  /// the floor under the team's centroid.
  TrackingController(float hold_height, std::span<const Point2> sheet,
                     std::span<const Point2> formation, float dt, TrackingOptions options = {},
                     std::optional<Point3> po_initial = std::nullopt)
      : hold_height_(hold_height),
        sheet_(sheet.begin(), sheet.end()),
        options_(checked(options, dt)),
        dt_(dt),
        simulation_(make_simulation(hold_height, sheet, formation, dt, po_initial)) {
    const std::size_t n = sheet_.size();
    Vector2 mean{};
    for (const Point2& v : sheet_) {
      mean[0] += v[0] / static_cast<double>(n);
      mean[1] += v[1] / static_cast<double>(n);
    }
    double lo[2] = {sheet_[0][0], sheet_[0][1]};
    double hi[2] = {lo[0], lo[1]};
    for (const Point2& v : sheet_) {
      centred_sheet_.push_back({v[0] - mean[0], v[1] - mean[1]});
      for (std::size_t a = 0; a < 2; ++a) {
        lo[a] = std::min(lo[a], double{v[a]});
        hi[a] = std::max(hi[a], double{v[a]});
      }
    }
    extent_ = std::max(hi[0] - lo[0], hi[1] - lo[1]);
    make_pair_bounds(formation);
  }

  [[nodiscard]] std::size_t robot_count() const noexcept { return sheet_.size(); }
  [[nodiscard]] float hold_height() const noexcept { return hold_height_; }
  [[nodiscard]] float dt() const noexcept { return dt_; }
  [[nodiscard]] const TrackingOptions& options() const noexcept { return options_; }
  /// The larger side of the sheet's bounding box.
  [[nodiscard]] double extent() const noexcept { return extent_; }
  /// The control steps taken (a step whose simulation step failed counts: its robots moved).
  [[nodiscard]] std::size_t steps() const noexcept { return steps_; }
  /// The controller's time: steps taken times dt.
  [[nodiscard]] double time() const noexcept { return static_cast<double>(steps_) * dt_; }
  /// The simulation it steers (read it; stepping it behind the controller's back is allowed
  /// but the controller then steers from wherever the team stands).
  [[nodiscard]] const Simulation& simulation() const noexcept { return simulation_; }

  /// The object's position, absolute (x, y, z), summed in double from the simulation's frame.
  [[nodiscard]] Vector3 object_position() const {
    const Point2 origin = simulation_.global_position();
    const Point3 local = simulation_.object_position();
    return {double{origin[0]} + local[0], double{origin[1]} + local[1], local[2]};
  }

  /// One control step towards `now` (the trajectory at time()); `next` (at time() + dt) is
  /// what the step's error is measured against.
  TrackingStep step(const DesiredState& now, const DesiredState& next) {
    check_finite(now);
    check_finite(next);
    const std::vector<Point2> local = simulation_.formation();
    const Point2 origin = simulation_.global_position();
    const std::optional<Solution> branch = simulation_.selected_solution();
    if (!branch) {
      throw TrackingError("trelkit: the simulation holds no selected branch to steer");
    }
    TrackingStep out;
    Differentiation d = differentiate_branch(hold_height_, sheet_, local, *branch);
    if (d) {
      derivatives_ = std::move(*d.derivatives);
    } else if (derivatives_) {
      out.derivatives_reused = true;
    } else {
      throw TrackingError("trelkit: the starting branch has no derivative: " + d.why);
    }
    const Vector3 object = {double{origin[0]} + branch->po[0], double{origin[1]} + branch->po[1],
                            branch->po[2]};
    const Vector3 want = target(now);
    const double k = options_.gain;
    const Vector3 v = {now.velocity[0] + k * (want[0] - object[0]),
                       now.velocity[1] + k * (want[1] - object[1]),
                       -now.depth_rate + k * (want[2] - object[2])};

    std::vector<tracking_detail::Pair2> robots(local.size());
    for (std::size_t i = 0; i < local.size(); ++i) {
      robots[i] = {local[i][0], local[i][1]};
    }
    const std::vector<double> u = solve(robots, v, out.held_pairs);
    // The whole team also makes up for what the float origin's rounding lost last step: a
    // translation moves the object by as much, and the loss would otherwise repeat step after
    // step at a team standing far from the origin.
    out.velocity.resize(u.size() / 2);
    for (std::size_t i = 0; i < out.velocity.size(); ++i) {
      out.velocity[i] = {static_cast<float>(u[2 * i] + carry_[0]),
                         static_cast<float>(u[2 * i + 1] + carry_[1])};
    }
    simulation_.set_velocity(out.velocity);
    ++steps_;
    simulation_.step();
    const Point2 moved = simulation_.global_position();
    for (std::size_t a = 0; a < 2; ++a) {
      const double intended = double{origin[a]} + double{out.velocity[0][a]} * double{dt_};
      carry_[a] = (intended - moved[a]) / double{dt_};
    }

    out.time = time();
    out.object = object_position();
    out.desired = target(next);
    out.error = std::hypot(out.object[0] - out.desired[0], out.object[1] - out.desired[1],
                           out.object[2] - out.desired[2]);
    out.branch = simulation_.taut_cables();
    out.robots = simulation_.formation();
    for (Point2& p : out.robots) {
      p = {static_cast<float>(double{moved[0]} + p[0]),
           static_cast<float>(double{moved[1]} + p[1])};
    }
    return out;
  }

  /// One control step along `trajectory`, a callable DesiredState(double t).
  template <typename Trajectory>
  requires std::invocable<Trajectory&, double> &&
      std::convertible_to<std::invoke_result_t<Trajectory&, double>, DesiredState>
          TrackingStep step(Trajectory&& trajectory) {
    const double t = time();
    return step(trajectory(t), trajectory(static_cast<double>(steps_ + 1) * dt_));
  }

  /// `steps` control steps along `trajectory`, one record each.
  template <typename Trajectory>
  requires std::invocable<Trajectory&, double> &&
      std::convertible_to<std::invoke_result_t<Trajectory&, double>, DesiredState>
          std::vector<TrackingStep> run(Trajectory&& trajectory, std::size_t steps) {
    std::vector<TrackingStep> path;
    path.reserve(steps);
    for (std::size_t s = 0; s < steps; ++s) {
      path.push_back(step(trajectory));
    }
    return path;
  }

 private:
  // Kept this far inside the limits (fraction of the extent), so that the float rounding of
  // the simulation's step does not carry a pair held on a limit across it.
  static constexpr double kLimitMargin = 1e-6;

  static TrackingOptions checked(const TrackingOptions& o, float dt) {
    if (!std::isfinite(dt) || !(dt > 0.0F)) {
      throw std::invalid_argument("trelkit: the control period dt must be finite and positive");
    }
    if (!std::isfinite(o.gain) || o.gain < 0.0 || o.gain * dt > 1.0) {
      throw std::invalid_argument("trelkit: the tracking gain must lie in [0, 1 / dt], got " +
                                  std::to_string(o.gain));
    }
    if (!std::isfinite(o.damping) || !(o.damping > 0.0)) {
      throw std::invalid_argument("trelkit: the damping must be finite and positive");
    }
    if (!std::isfinite(o.limits.min_spacing) || o.limits.min_spacing < 0.0) {
      throw std::invalid_argument("trelkit: min_spacing must be finite and 0 or more");
    }
    if (!std::isfinite(o.limits.max_stretch) || !(o.limits.max_stretch > 0.0) ||
        o.limits.max_stretch > 1.0) {
      throw std::invalid_argument("trelkit: max_stretch must lie in (0, 1]");
    }
    return o;
  }

  static Simulation make_simulation(float hold, std::span<const Point2> sheet,
                                    std::span<const Point2> formation, float dt,
                                    const std::optional<Point3>& po_initial) {
    if (sheet.size() < 3 || formation.size() != sheet.size()) {
      throw std::invalid_argument("trelkit: the formation needs one position per sheet vertex (" +
                                  std::to_string(sheet.size()) + "), got " +
                                  std::to_string(formation.size()));
    }
    Point3 reference{};
    if (po_initial) {
      reference = *po_initial;
    } else {
      double cx = 0.0;
      double cy = 0.0;
      for (const Point2& p : formation) {
        cx += p[0] / static_cast<double>(formation.size());
        cy += p[1] / static_cast<double>(formation.size());
      }
      reference = {static_cast<float>(cx), static_cast<float>(cy), 0.0F};
    }
    return {hold, sheet, formation, reference, dt};
  }

  static void check_finite(const DesiredState& s) {
    for (const double x :
         {s.position[0], s.position[1], s.depth, s.velocity[0], s.velocity[1], s.depth_rate}) {
      if (!std::isfinite(x)) {
        throw std::invalid_argument("trelkit: the desired trajectory must be finite");
      }
    }
  }

  [[nodiscard]] Vector3 target(const DesiredState& s) const {
    return {s.position[0], s.position[1], double{hold_height_} - s.depth};
  }

  // The pair bounds, and the start checked against the limits as given.
  void make_pair_bounds(std::span<const Point2> formation) {
    const double margin = kLimitMargin * extent_;
    const PairLimits& limits = options_.limits;
    for (std::size_t i = 0; i < sheet_.size(); ++i) {
      for (std::size_t j = i + 1; j < sheet_.size(); ++j) {
        const double apart = std::hypot(double{formation[j][0]} - formation[i][0],
                                        double{formation[j][1]} - formation[i][1]);
        const double most = limits.max_stretch * std::hypot(double{sheet_[j][0]} - sheet_[i][0],
                                                            double{sheet_[j][1]} - sheet_[i][1]);
        if (limits.min_spacing + 2.0 * margin >= most) {
          throw std::invalid_argument("trelkit: robots " + std::to_string(i) + " and " +
                                      std::to_string(j) + " cannot keep min_spacing " +
                                      std::to_string(limits.min_spacing) + " within max_stretch");
        }
        if (apart < limits.min_spacing || apart > most) {
          throw std::invalid_argument(
              "trelkit: the start breaks the pair limits: robots " + std::to_string(i) + " and " +
              std::to_string(j) + " stand " + std::to_string(apart) + " apart, allowed " +
              std::to_string(limits.min_spacing) + " to " + std::to_string(most));
        }
        const double least = limits.min_spacing > 0.0 ? limits.min_spacing + margin : 0.0;
        pairs_.push_back({i, j, least, most - margin});
      }
    }
  }

  // The robot velocities for the object velocity v, with the pairs that the step would take
  // across a limit held on it (added until none is crossed; at most every pair once).
  std::vector<double> solve(std::span<const tracking_detail::Pair2> robots, const Vector3& v,
                            std::size_t& held) const {
    namespace td = tracking_detail;
    const std::size_t columns = 2 * robots.size();
    td::Rows rows;
    rows.columns = columns;
    for (std::size_t r = 0; r < 3; ++r) {
      rows.add(std::span<const double>(derivatives_->po_jacobian).subspan(r * columns, columns),
               v[r]);
    }
    if (options_.keep_team_frame) {
      std::vector<td::Pair2> centred(robots.begin(), robots.end());
      td::Pair2 mean{};
      for (const td::Pair2& p : centred) {
        mean[0] += p[0] / static_cast<double>(centred.size());
        mean[1] += p[1] / static_cast<double>(centred.size());
      }
      for (td::Pair2& p : centred) {
        p = {p[0] - mean[0], p[1] - mean[1]};
      }
      const double heading = td::heading_of(centred_sheet_, centred);
      td::add_team_frame_rows(rows, centred_sheet_, heading, {v[0], v[1]});
    }
    td::Rows limits;
    limits.columns = columns;
    std::vector<bool> is_held(pairs_.size(), false);
    std::vector<double> u;
    const double dt = dt_;
    for (std::size_t round = 0; round <= pairs_.size(); ++round) {
      if (!td::damped_constrained_solve(rows, limits, options_.damping, u)) {
        throw TrackingError("trelkit: the velocity solve broke down (not a finite system)");
      }
      bool crossed = false;
      for (std::size_t p = 0; p < pairs_.size(); ++p) {
        if (is_held[p]) {
          continue;
        }
        if (const auto bound = td::crossed_bound(pairs_[p], robots, u, dt)) {
          td::add_pair_row(limits, pairs_[p], robots, *bound, dt);
          is_held[p] = true;
          crossed = true;
        }
      }
      if (!crossed) {
        break;
      }
    }
    held = limits.count();
    return u;
  }

  float hold_height_;
  std::vector<Point2> sheet_;
  TrackingOptions options_;
  float dt_;
  Simulation simulation_;
  std::vector<tracking_detail::Pair2> centred_sheet_;
  double extent_ = 0.0;
  std::vector<tracking_detail::PairBounds> pairs_;
  std::optional<BranchDerivatives> derivatives_;
  Vector2 carry_{};  // the origin's rounding loss of the last step, per unit of time
  std::size_t steps_ = 0;
};

}  // namespace trelkit

#endif  // TRELKIT_TRACKING_HPP
