// trelkit for C++: a header-only layer over the C interface of <trelkit/trelkit.h>.
//
// Handles are owned by move-only classes (Fk, Simulation, ManualSimulation) that free them on
// destruction; point lists go in as std::span<const Point2>; results come out as values
// (arrays, vectors, Solution records) that own their data; a failed call throws trelkit::Error
// with the C status and the library's message (for an infeasible formation followed by the
// robot pair that overstretches the sheet). The C++ standard is C++20; link with
// trelkit::trelkit (CMake; the target asks its consumers for C++20) or -ltrelkit (pkg-config,
// with -std=c++20), as for the C interface.
//
// Frames: a formation and a sheet are given in the caller's coordinates. Every branch's `po`
// has x and y in the frame of the formation that its engine solved: the caller's own for an
// Fk, robot 0's local frame (origin at robot 0, axes unchanged) for a Simulation, and the
// centroid frame (origin at the formation's centroid) for a ManualSimulation; z is above the
// floor, on the holding height's scale. `vo` is in the sheet's frame. The simulations' absolute
// accessors add the frame's origin, global_position(), to x and y.
//
//   const std::vector<trelkit::Point2> sheet = {{0, 0}, {1.1f, -0.15f}, {1.45f, 0.8f}, ...};
//   trelkit::Fk fk(1.2f, sheet);
//   fk.update_stable_solutions(team);             // throws trelkit::Error on failure
//   for (const trelkit::Solution& s : fk.solutions()) { ... s.po, s.taut_cables ... }
//
// The C interface's rules still hold: one object must not be used by two threads at once, not
// even through const accessors (the formation and velocity reads rebuild a buffer inside the
// handle), and what a failed call leaves behind is what the C function leaves (see
// <trelkit/trelkit.h>).
#ifndef TRELKIT_TRELKIT_HPP
#define TRELKIT_TRELKIT_HPP

// One clear message instead of a screen of errors about std::span: the rest of the header is
// skipped below C++20.
#if (defined(_MSVC_LANG) ? _MSVC_LANG : __cplusplus) <= 201703L
#error "<trelkit/trelkit.hpp> needs C++20: compile with -std=c++20 (trelkit::trelkit asks for it)"
#else

#include <trelkit/trelkit.h>
#include <trelkit/version.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <locale>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace trelkit {

/// A planar point (x, y): a robot position, a sheet vertex or a velocity.
using Point2 = std::array<float, 2>;
/// A spatial point (x, y, z): an object position.
using Point3 = std::array<float, 3>;

static_assert(sizeof(Point2) == 2 * sizeof(float), "Point2 is a packed (x, y) pair");

/// The robot pair nearest to overstretching the sheet, or farthest beyond it, in the caller's
/// length unit (distances in double precision).
struct FeasibilityMargin {
  std::array<std::size_t, 2> robots{};  ///< The pair (i < j).
  double robot_distance = 0;            ///< How far apart the two robots stand.
  double sheet_distance = 0;            ///< How far apart the sheet vertices they hold are.

  /// sheet_distance - robot_distance: negative when the pair overstretches the sheet.
  [[nodiscard]] double margin() const noexcept { return sheet_distance - robot_distance; }

  /// "robots i and j stand D apart, but the sheet vertices they hold are S apart:
  /// overstretched by M" (or "... and ...: M from overstretching"), six significant digits.
  [[nodiscard]] std::string describe() const {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text.precision(6);
    text << "robots " << robots[0] << " and " << robots[1] << " stand " << robot_distance
         << " apart";
    const char* held = " the sheet vertices they hold are ";
    if (margin() < 0) {
      text << ", but" << held << sheet_distance << " apart: overstretched by " << -margin();
    } else {
      text << " and" << held << sheet_distance << " apart: " << margin() << " from overstretching";
    }
    return text.str();
  }
};

/// The pair (i < j) whose robots stand nearest to, or farthest beyond, the distance of the
/// sheet vertices they hold. Pairs whose distances are not numbers are skipped, as the
/// engine's feasibility test passes them; ties go to the first pair in (i, j) order. None for
/// fewer than two points.
[[nodiscard]] inline std::optional<FeasibilityMargin> feasibility_margin(
    std::span<const Point2> sheet, std::span<const Point2> formation) {
  const std::size_t n = std::min(sheet.size(), formation.size());
  std::optional<FeasibilityMargin> nearest;
  double least = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      const auto distance = [i, j](std::span<const Point2> points) {
        return std::hypot(double{points[i][0]} - double{points[j][0]},
                          double{points[i][1]} - double{points[j][1]});
      };
      const FeasibilityMargin pair{{i, j}, distance(formation), distance(sheet)};
      const double margin =
          std::isnan(pair.margin()) ? std::numeric_limits<double>::infinity() : pair.margin();
      if (!nearest || margin < least) {
        nearest = pair;
        least = margin;
      }
    }
  }
  return nearest;
}

/// A failed call: the C status (TRELKIT_ERR_...) and the library's message, as what(). For an
/// infeasible formation what() goes on with "; " and the overstretched pair's description.
class Error : public std::runtime_error {
 public:
  Error(trelkit_status status, const std::string& message,
        std::optional<FeasibilityMargin> overstretch = std::nullopt)
      : std::runtime_error(overstretch ? message + "; " + overstretch->describe() : message),
        status_(status),
        overstretch_(std::move(overstretch)) {}

  [[nodiscard]] trelkit_status status() const noexcept { return status_; }

  /// For TRELKIT_ERR_INFEASIBLE_FORMATION: the robot pair that overstretches the sheet most.
  [[nodiscard]] const std::optional<FeasibilityMargin>& overstretch() const noexcept {
    return overstretch_;
  }

 private:
  trelkit_status status_;
  std::optional<FeasibilityMargin> overstretch_;
};

/// One equilibrium branch, copied out of a solution cache.
struct Solution {
  bool stable = false;  ///< Every multiplier is at least -1e-8.
  /// Object position: x and y in the frame of the formation its engine solved (an Fk: the
  /// caller's; a Simulation: robot 0's local frame; a ManualSimulation: the centroid frame),
  /// z above the floor on the holding height's scale.
  Point3 po{};
  Point2 vo{};                           ///< Virtual object point, in the sheet frame.
  std::vector<std::size_t> taut_cables;  ///< Ascending cable (robot) indices.
  std::vector<float> lambda_values;      ///< One Lagrange multiplier per taut cable.

  friend bool operator==(const Solution&, const Solution&) = default;
};

/// The library's version text, "MAJOR.MINOR.PATCH".
inline std::string version() { return trelkit_version(); }

namespace detail {

inline void check(trelkit_status status) {
  if (status != TRELKIT_OK) {
    throw Error(status, trelkit_last_error_message());
  }
}

// As check, for a call that solved a formation over `sheet`: an infeasible formation's error
// also names the pair that overstretches the sheet, found from `formation()` (the robots as
// the call left them). The C message is kept as it is.
template <typename Formation>
void check_formation(trelkit_status status, std::span<const Point2> sheet,
                     const Formation& formation) {
  if (status == TRELKIT_ERR_INFEASIBLE_FORMATION) {
    // Read first: a C call that reads the robots replaces the thread's last error.
    const std::string message = trelkit_last_error_message();
    const auto robots = formation();
    throw Error(status, message, feasibility_margin(sheet, robots));
  }
  check(status);
}

inline trelkit_point_array points(std::span<const Point2> list) noexcept {
  return {list.empty() ? nullptr : list.front().data(), list.size(), 2};
}

inline std::vector<Point2> copy_points(const trelkit_point_array& view) {
  std::vector<Point2> list(view.count);
  const std::size_t stride = view.stride == 0 ? 2 : view.stride;
  for (std::size_t i = 0; i < view.count; ++i) {
    list[i] = {view.data[i * stride], view.data[i * stride + 1]};
  }
  return list;
}

template <typename T, typename Function, typename Handle>
T read(Function function, const Handle* handle) {
  T value{};
  check(function(handle, &value));
  return value;
}

// The selected branch of a simulation: its cache index, and its taut cables one by one.
template <typename Function, typename Handle>
std::optional<std::size_t> selected_index(Function function, const Handle* handle) {
  std::uint8_t has_value = 0;
  std::size_t index = 0;
  check(function(handle, &has_value, &index));
  return has_value != 0 ? std::optional<std::size_t>(index) : std::nullopt;
}

template <typename Count, typename At, typename Handle>
std::vector<std::size_t> selected_cables(Count count, At at, const Handle* handle) {
  std::vector<std::size_t> cables(read<std::size_t>(count, handle));
  for (std::size_t i = 0; i < cables.size(); ++i) {
    check(at(handle, i, &cables[i]));
  }
  return cables;
}

// The selected branch as the cache holds it. After a failed update the selection (index, taut
// cables, object position) is the previous one while the cache holds the new formation's
// branches, or none: the entry at the index then is another branch, or there is none.
template <typename Owner>
std::optional<Solution> selected_solution(const Owner& owner, std::optional<std::size_t> index,
                                          const std::vector<std::size_t>& cables,
                                          const Point3& po) {
  if (!index || *index >= owner.solution_count()) {
    return std::nullopt;
  }
  Solution branch = owner.solution(*index);
  // Bit for bit: the selection is a copy of the branch (a NaN z included).
  if (branch.taut_cables != cables || std::memcmp(branch.po.data(), po.data(), sizeof po) != 0) {
    return std::nullopt;
  }
  return branch;
}

// The solution-cache functions of one handle kind.
template <typename Handle>
struct CacheFunctions;

template <>
struct CacheFunctions<trelkit_fk> {
  static constexpr auto count = &trelkit_fk_solution_count;
  static constexpr auto stable_count = &trelkit_fk_stable_solution_count;
  static constexpr auto at = &trelkit_fk_solution_at;
  static constexpr auto taut_cables = &trelkit_fk_solution_taut_cables;
  static constexpr auto lambda_values = &trelkit_fk_solution_lambda_values;
};

template <>
struct CacheFunctions<trelkit_simulation> {
  static constexpr auto count = &trelkit_simulation_solution_count;
  static constexpr auto stable_count = &trelkit_simulation_stable_solution_count;
  static constexpr auto at = &trelkit_simulation_solution_at;
  static constexpr auto taut_cables = &trelkit_simulation_solution_taut_cables;
  static constexpr auto lambda_values = &trelkit_simulation_solution_lambda_values;
};

template <>
struct CacheFunctions<trelkit_manual_simulation> {
  static constexpr auto count = &trelkit_manual_simulation_solution_count;
  static constexpr auto stable_count = &trelkit_manual_simulation_stable_solution_count;
  static constexpr auto at = &trelkit_manual_simulation_solution_at;
  static constexpr auto taut_cables = &trelkit_manual_simulation_solution_taut_cables;
  static constexpr auto lambda_values = &trelkit_manual_simulation_solution_lambda_values;
};

// Owns one handle and reads its solution cache: the part the three classes share.
template <typename Handle, void (*Free)(Handle*) noexcept>
class CacheOwner {
 public:
  /// Number of branches in the cache.
  [[nodiscard]] std::size_t solution_count() const { return read<std::size_t>(F::count, get()); }

  /// Number of stable branches in the cache.
  [[nodiscard]] std::size_t stable_solution_count() const {
    return read<std::size_t>(F::stable_count, get());
  }

  /// Branch `index` of the cache; an index past the end throws (TRELKIT_ERR_INVALID_ARGUMENT).
  [[nodiscard]] Solution solution(std::size_t index) const {
    trelkit_fk_solution record{};
    check(F::at(get(), index, &record));
    Solution solution;
    solution.stable = record.stable != 0;
    solution.po = {record.po[0], record.po[1], record.po[2]};
    solution.vo = {record.vo[0], record.vo[1]};
    solution.taut_cables.resize(record.taut_cable_count);
    std::size_t count = solution.taut_cables.size();
    check(F::taut_cables(get(), index, solution.taut_cables.data(), &count));
    solution.lambda_values.resize(record.lambda_value_count);
    count = solution.lambda_values.size();
    check(F::lambda_values(get(), index, solution.lambda_values.data(), &count));
    return solution;
  }

  /// Every branch of the cache, in the cache's order.
  [[nodiscard]] std::vector<Solution> solutions() const {
    std::vector<Solution> all;
    const std::size_t count = solution_count();
    all.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      all.push_back(solution(i));
    }
    return all;
  }

  /// The C handle, for the C functions this header does not cover. Still owned here.
  [[nodiscard]] Handle* handle() noexcept { return handle_.get(); }
  [[nodiscard]] const Handle* handle() const noexcept { return handle_.get(); }

 protected:
  using F = CacheFunctions<Handle>;

  explicit CacheOwner(Handle* handle) noexcept : handle_(handle) {}

  [[nodiscard]] const Handle* get() const noexcept { return handle_.get(); }

  // For the view functions, which rebuild a buffer inside the handle: the layer copies the
  // view out at once, so a const accessor changes nothing that a caller can see.
  [[nodiscard]] Handle* viewable() const noexcept { return handle_.get(); }

 private:
  struct Deleter {
    void operator()(Handle* handle) const noexcept { Free(handle); }
  };
  std::unique_ptr<Handle, Deleter> handle_;
};

// Runs a C constructor and returns the handle it made, or throws its error; a constructor that
// solves a first formation over the sheet names an overstretched pair.
template <typename Handle, typename Create>
Handle* create(Create create_function, std::span<const Point2> sheet = {},
               std::span<const Point2> formation = {}) {
  Handle* handle = nullptr;
  check_formation(create_function(&handle), sheet, [formation] { return formation; });
  return handle;
}

}  // namespace detail

/// The forward-kinematics engine: every equilibrium branch of the object for a formation.
class Fk : public detail::CacheOwner<trelkit_fk, trelkit_fk_free> {
 public:
  /// An engine for a sheet of at least three vertices held at `hold_height`.
  Fk(float hold_height, std::span<const Point2> sheet)
      : CacheOwner(detail::create<trelkit_fk>([&](trelkit_fk** out) {
          return trelkit_fk_new(hold_height, detail::points(sheet), out);
        })),
        sheet_(sheet.begin(), sheet.end()) {}

  [[nodiscard]] float hold_height() const {
    return detail::read<float>(trelkit_fk_hold_height, get());
  }

  [[nodiscard]] std::size_t robot_count() const {
    return detail::read<std::size_t>(trelkit_fk_robot_count, get());
  }

  /// Solves a formation (one position per robot, in the caller's frame, which the branches'
  /// `po` share) into the cache. Throws Error on failure; with TRELKIT_ERR_NO_STABLE_SOLUTION
  /// the unstable branches stay readable.
  void update_stable_solutions(std::span<const Point2> formation) {
    detail::check_formation(trelkit_fk_update_stable_solutions(handle(), detail::points(formation)),
                            sheet_, [formation] { return formation; });
  }

 private:
  std::vector<Point2> sheet_;  // for the overstretched pair of an infeasible formation
};

/// The fixed-step simulation: robots moved by their velocities times dt, the nearest stable
/// branch followed after every step.
class Simulation : public detail::CacheOwner<trelkit_simulation, trelkit_simulation_free> {
 public:
  /// `initial_formation` and `po_initial` in absolute coordinates.
  Simulation(float hold_height, std::span<const Point2> sheet,
             std::span<const Point2> initial_formation, const Point3& po_initial, float dt)
      : CacheOwner(detail::create<trelkit_simulation>(
            [&](trelkit_simulation** out) {
              return trelkit_simulation_new(hold_height, detail::points(sheet),
                                            detail::points(initial_formation), po_initial.data(),
                                            dt, out);
            },
            sheet, initial_formation)),
        sheet_(sheet.begin(), sheet.end()) {}

  /// One velocity per robot, kept for the following steps (absolute units per unit of time).
  void set_velocity(std::span<const Point2> velocity) {
    detail::check(trelkit_simulation_set_velocity(handle(), detail::points(velocity)));
  }

  /// The same velocity for every robot: the team translates.
  void set_velocity(const Point2& velocity) {
    set_velocity(std::vector<Point2>(sheet_.size(), velocity));
  }

  /// Moves the robots by one time step and follows the nearest stable branch.
  void step() {
    detail::check_formation(trelkit_simulation_step(handle()), sheet_,
                            [this] { return absolute_formation(); });
  }

  [[nodiscard]] float dt() const { return detail::read<float>(trelkit_simulation_dt, get()); }

  /// The selected object position in the local frame (origin at robot 0, axes unchanged): x
  /// and y relative to robot 0, z above the floor. The branches of solutions() share it.
  [[nodiscard]] Point3 object_position() const {
    return point3(trelkit_simulation_object_position);
  }
  /// The selected object position in absolute coordinates: object_position() with x and y
  /// shifted by global_position(). Note that `Solution::po` read from solutions(),
  /// solution() or selected_solution() is in the robot-0 frame, not in this one: add
  /// global_position() to its x and y.
  [[nodiscard]] Point3 absolute_object_position() const {
    return point3(trelkit_simulation_absolute_object_position);
  }
  /// The local frame's origin (robot 0) in absolute coordinates.
  [[nodiscard]] Point2 global_position() const {
    Point2 point{};
    detail::check(trelkit_simulation_global_position(get(), point.data()));
    return point;
  }

  /// The robots in the local frame (robot 0 at the origin).
  [[nodiscard]] std::vector<Point2> formation() const {
    return view(trelkit_simulation_formation_view);
  }
  /// The robots in absolute coordinates.
  [[nodiscard]] std::vector<Point2> absolute_formation() const {
    return view(trelkit_simulation_absolute_formation_view);
  }
  /// The robots' velocities (absolute units per unit of time; frame-independent).
  [[nodiscard]] std::vector<Point2> velocity() const {
    return view(trelkit_simulation_velocity_view);
  }

  /// The cache index of the selected branch, if one is selected. After a failed step it is
  /// the previous selection's, which the cache may no longer hold at that index.
  [[nodiscard]] std::optional<std::size_t> solution_index() const {
    return detail::selected_index(trelkit_simulation_solution_index, get());
  }

  /// The taut cables of the selected branch.
  [[nodiscard]] std::vector<std::size_t> taut_cables() const {
    return detail::selected_cables(trelkit_simulation_taut_cable_count,
                                   trelkit_simulation_taut_cable_at, get());
  }

  /// The selected branch itself (`po` in the robot-0 frame), as the cache holds it; none after
  /// a failed step, whose cache no longer holds it (object_position() and taut_cables() still
  /// give the previous selection).
  [[nodiscard]] std::optional<Solution> selected_solution() const {
    return detail::selected_solution(*this, solution_index(), taut_cables(), object_position());
  }

 private:
  template <typename Function>
  Point3 point3(Function function) const {
    Point3 point{};
    detail::check(function(get(), point.data()));
    return point;
  }

  template <typename Function>
  std::vector<Point2> view(Function function) const {
    trelkit_point_array points{};
    detail::check(function(viewable(), &points));
    return detail::copy_points(points);
  }

  std::vector<Point2> sheet_;  // for the single velocity and an overstretched pair
 public:
  /// Starts a rigid motion of the whole team from where it stands now: its centre (the
  /// robots' centroid) travels at `centre_velocity` and the team turns about it at
  /// `turning_rate` (radians per unit of time, counter-clockwise). Replaces any earlier
  /// command; set_velocity() and step() keep their own meaning.
  void set_rigid_motion(const std::array<double, 2>& centre_velocity, double turning_rate) {
    const std::vector<Point2> local = formation();
    const Point2 origin = global_position();
    RigidMotion motion;
    motion.origin = {origin[0], origin[1]};
    for (const Point2& p : local) {
      motion.shape.push_back({p[0], p[1]});
      motion.centre[0] += (motion.origin[0] + p[0]) / static_cast<double>(local.size());
      motion.centre[1] += (motion.origin[1] + p[1]) / static_cast<double>(local.size());
    }
    motion.velocity = centre_velocity;
    motion.turning_rate = turning_rate;
    rigid_motion_ = std::move(motion);
  }

  /// One step of the rigid-motion command: every robot's velocity is set so that the step
  /// ends on the rigid image of the command's start shape at the command's new time,
  /// computed in double relative to robot 0 (the local frame), so that rounding does not
  /// accumulate however many steps are taken; then the simulation steps. Throws
  /// std::logic_error when no command is set, Error as step() does. A failed step still
  /// advances the command's time (the robots have moved).
  void step_rigid_motion() {
    if (!rigid_motion_) {
      throw std::logic_error("trelkit: step_rigid_motion() needs set_rigid_motion() first");
    }
    RigidMotion& m = *rigid_motion_;
    const float step_dt = dt();
    const double t = static_cast<double>(m.steps + 1) * step_dt;
    const double c = std::cos(m.turning_rate * t);
    const double s = std::sin(m.turning_rate * t);
    const auto turn = [&](const std::array<double, 2>& v) {
      return std::array<double, 2>{c * v[0] - s * v[1], s * v[0] + c * v[1]};
    };
    const std::vector<Point2> local = formation();
    const Point2 origin = global_position();
    std::vector<Point2> velocity(local.size());
    if (step_dt == 0.0F) {
      // Nothing moves: the velocities are the rigid field itself.
      for (std::size_t i = 0; i < local.size(); ++i) {
        const double rx = double{origin[0]} + local[i][0] - m.centre[0];
        const double ry = double{origin[1]} + local[i][1] - m.centre[1];
        velocity[i] = {static_cast<float>(m.velocity[0] - m.turning_rate * ry),
                       static_cast<float>(m.velocity[1] + m.turning_rate * rx)};
      }
    } else {
      // Robot 0's absolute target, then every other robot's target relative to it; the
      // step computes a = v0 dt in float and moves robot i locally by (v_i dt - a).
      const std::array<double, 2> from_centre =
          turn({m.origin[0] - m.centre[0], m.origin[1] - m.centre[1]});
      const double dtd = step_dt;
      velocity[0] = {
          static_cast<float>((m.centre[0] + m.velocity[0] * t + from_centre[0] - origin[0]) / dtd),
          static_cast<float>((m.centre[1] + m.velocity[1] * t + from_centre[1] - origin[1]) / dtd)};
      const float ax = velocity[0][0] * step_dt;
      const float ay = velocity[0][1] * step_dt;
      for (std::size_t i = 1; i < local.size(); ++i) {
        const std::array<double, 2> target = turn(m.shape[i]);
        velocity[i] = {static_cast<float>((target[0] - local[i][0] + ax) / dtd),
                       static_cast<float>((target[1] - local[i][1] + ay) / dtd)};
      }
    }
    set_velocity(velocity);
    ++m.steps;
    step();
  }

  /// The rigid-motion command's elapsed time (its steps times dt); empty without a command.
  [[nodiscard]] std::optional<double> rigid_motion_time() const {
    if (!rigid_motion_) {
      return std::nullopt;
    }
    return static_cast<double>(rigid_motion_->steps) * dt();
  }

 private:
  struct RigidMotion {
    std::vector<std::array<double, 2>> shape;  // start positions relative to robot 0
    std::array<double, 2> origin{};            // robot 0's absolute start position
    std::array<double, 2> centre{};            // the start centroid, absolute
    std::array<double, 2> velocity{};
    double turning_rate = 0.0;
    std::uint64_t steps = 0;
  };
  std::optional<RigidMotion> rigid_motion_;
};

/// The manual simulation: whole absolute formations handed over one at a time, each centred
/// on its centroid, with the stable object position nearest to the previous one returned.
class ManualSimulation
    : public detail::CacheOwner<trelkit_manual_simulation, trelkit_manual_simulation_free> {
 public:
  ManualSimulation(float hold_height, std::span<const Point2> sheet)
      : CacheOwner(detail::create<trelkit_manual_simulation>([&](trelkit_manual_simulation** out) {
          return trelkit_manual_simulation_new(hold_height, detail::points(sheet), out);
        })),
        sheet_(sheet.begin(), sheet.end()) {}

  /// Starts from a first formation (absolute) and the absolute reference `po_initial`; returns
  /// the selected object position, absolute.
  Point3 init(std::span<const Point2> formation, const Point3& po_initial) {
    Point3 point{};
    detail::check_formation(trelkit_manual_simulation_init(handle(), detail::points(formation),
                                                           po_initial.data(), point.data()),
                            sheet_, [formation] { return formation; });
    return point;
  }

  /// Hands over the next formation (absolute); returns the selected object position, absolute.
  Point3 get_new_stable_solution(std::span<const Point2> formation) {
    Point3 point{};
    detail::check_formation(trelkit_manual_simulation_get_new_stable_solution(
                                handle(), detail::points(formation), point.data()),
                            sheet_, [formation] { return formation; });
    return point;
  }

  /// Whether a formation is held (the simulation is initialised).
  [[nodiscard]] bool has_formation() const {
    return detail::read<std::uint8_t>(trelkit_manual_simulation_has_formation, get()) != 0;
  }

  /// The selected object position in the centroid frame (origin at the latest formation's
  /// centroid, axes unchanged), if one is selected. The branches of solutions() share it.
  [[nodiscard]] std::optional<Point3> object_position() const {
    return optional_point3(trelkit_manual_simulation_object_position);
  }
  /// The selected object position in absolute coordinates, if one is selected: x and y
  /// shifted by global_position(). `Solution::po` of solutions(), solution() and
  /// selected_solution() stays in the centroid frame.
  [[nodiscard]] std::optional<Point3> absolute_object_position() const {
    return optional_point3(trelkit_manual_simulation_absolute_object_position);
  }
  /// The centroid of the latest formation, (0, 0) before any.
  [[nodiscard]] Point2 global_position() const {
    Point2 point{};
    detail::check(trelkit_manual_simulation_global_position(get(), point.data()));
    return point;
  }

  /// The latest formation in the centroid frame; throws while none is held.
  [[nodiscard]] std::vector<Point2> formation() const {
    trelkit_point_array points{};
    detail::check(trelkit_manual_simulation_formation_view(viewable(), &points));
    return detail::copy_points(points);
  }

  /// The cache index of the selected branch, if one is selected. After a failed update it is
  /// the previous selection's, which the cache may no longer hold at that index.
  [[nodiscard]] std::optional<std::size_t> solution_index() const {
    return detail::selected_index(trelkit_manual_simulation_solution_index, get());
  }

  /// The taut cables of the selected branch (none before the first selection).
  [[nodiscard]] std::vector<std::size_t> taut_cables() const {
    return detail::selected_cables(trelkit_manual_simulation_taut_cable_count,
                                   trelkit_manual_simulation_taut_cable_at, get());
  }

  /// The selected branch itself (`po` in the centroid frame), as the cache holds it; none
  /// before the first selection and after a failed update, whose cache no longer holds it.
  [[nodiscard]] std::optional<Solution> selected_solution() const {
    const std::optional<Point3> po = object_position();
    if (!po) {
      return std::nullopt;
    }
    return detail::selected_solution(*this, solution_index(), taut_cables(), *po);
  }

 private:
  template <typename Function>
  std::optional<Point3> optional_point3(Function function) const {
    std::uint8_t has_value = 0;
    Point3 point{};
    detail::check(function(get(), &has_value, point.data()));
    return has_value != 0 ? std::optional<Point3>(point) : std::nullopt;
  }

  std::vector<Point2> sheet_;  // for an overstretched pair
};

}  // namespace trelkit

#endif  // C++20
#endif  // TRELKIT_TRELKIT_HPP
