// trelkit for C++: a header-only layer over the C interface of <trelkit/trelkit.h>.
//
// Handles are owned by move-only classes (Fk, Simulation, ManualSimulation) that free them on
// destruction; point lists go in as std::span<const Point2>; results come out as values
// (arrays, vectors, Solution records) that own their data; a failed call throws trelkit::Error
// with the C status and the library's message. The C++ standard is C++20; link with
// trelkit::trelkit (CMake) or -ltrelkit (pkg-config), as for the C interface.
//
//   const std::vector<trelkit::Point2> sheet = {{0, 0}, {1.1f, -0.15f}, {1.45f, 0.8f}, ...};
//   trelkit::Fk fk(1.2f, sheet);
//   fk.update_stable_solutions(team);             // throws trelkit::Error on failure
//   for (const trelkit::Solution& s : fk.solutions()) { ... s.po, s.taut_cables ... }
//
// The C interface's rules still hold: one object must not be used by two threads at once, and
// what a failed call leaves behind is what the C function leaves (see <trelkit/trelkit.h>).
#ifndef TRELKIT_TRELKIT_HPP
#define TRELKIT_TRELKIT_HPP

#include <trelkit/trelkit.h>
#include <trelkit/version.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace trelkit {

/// A planar point (x, y): a robot position, a sheet vertex or a velocity.
using Point2 = std::array<float, 2>;
/// A spatial point (x, y, z): an object position.
using Point3 = std::array<float, 3>;

static_assert(sizeof(Point2) == 2 * sizeof(float), "Point2 is a packed (x, y) pair");

/// A failed call: the C status (TRELKIT_ERR_...) and the library's message, as what().
class Error : public std::runtime_error {
 public:
  Error(trelkit_status status, const std::string& message)
      : std::runtime_error(message), status_(status) {}

  [[nodiscard]] trelkit_status status() const noexcept { return status_; }

 private:
  trelkit_status status_;
};

/// One equilibrium branch, copied out of a solution cache.
struct Solution {
  bool stable = false;                   ///< Every multiplier is at least -1e-8.
  Point3 po{};                           ///< Object position.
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

 private:
  struct Deleter {
    void operator()(Handle* handle) const noexcept { Free(handle); }
  };
  std::unique_ptr<Handle, Deleter> handle_;
};

// Runs a C constructor and returns the handle it made, or throws its error.
template <typename Handle, typename Create>
Handle* create(Create create_function) {
  Handle* handle = nullptr;
  check(create_function(&handle));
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
        })) {}

  [[nodiscard]] float hold_height() const {
    return detail::read<float>(trelkit_fk_hold_height, get());
  }

  [[nodiscard]] std::size_t robot_count() const {
    return detail::read<std::size_t>(trelkit_fk_robot_count, get());
  }

  /// Solves a formation (one position per robot) into the cache. Throws Error on failure;
  /// with TRELKIT_ERR_NO_STABLE_SOLUTION the unstable branches stay readable.
  void update_stable_solutions(std::span<const Point2> formation) {
    detail::check(trelkit_fk_update_stable_solutions(handle(), detail::points(formation)));
  }
};

/// The fixed-step simulation: robots moved by their velocities times dt, the nearest stable
/// branch followed after every step.
class Simulation : public detail::CacheOwner<trelkit_simulation, trelkit_simulation_free> {
 public:
  Simulation(float hold_height, std::span<const Point2> sheet,
             std::span<const Point2> initial_formation, const Point3& po_initial, float dt)
      : CacheOwner(detail::create<trelkit_simulation>([&](trelkit_simulation** out) {
          return trelkit_simulation_new(hold_height, detail::points(sheet),
                                        detail::points(initial_formation), po_initial.data(), dt,
                                        out);
        })) {}

  /// One velocity per robot, kept for the following steps.
  void set_velocity(std::span<const Point2> velocity) {
    detail::check(trelkit_simulation_set_velocity(handle(), detail::points(velocity)));
  }

  /// Moves the robots by one time step and follows the nearest stable branch.
  void step() { detail::check(trelkit_simulation_step(handle())); }

  [[nodiscard]] float dt() const { return detail::read<float>(trelkit_simulation_dt, get()); }

  /// The selected object position in the local frame (origin at robot 0).
  [[nodiscard]] Point3 object_position() const {
    return point3(trelkit_simulation_object_position);
  }
  /// The selected object position in absolute coordinates.
  [[nodiscard]] Point3 absolute_object_position() const {
    return point3(trelkit_simulation_absolute_object_position);
  }
  /// The local frame's origin (robot 0) in absolute coordinates.
  [[nodiscard]] Point2 global_position() const {
    Point2 point{};
    detail::check(trelkit_simulation_global_position(get(), point.data()));
    return point;
  }

  /// The robots in the local frame.
  [[nodiscard]] std::vector<Point2> formation() { return view(trelkit_simulation_formation_view); }
  /// The robots in absolute coordinates.
  [[nodiscard]] std::vector<Point2> absolute_formation() {
    return view(trelkit_simulation_absolute_formation_view);
  }
  /// The robots' velocities.
  [[nodiscard]] std::vector<Point2> velocity() { return view(trelkit_simulation_velocity_view); }

  /// The cache index of the selected branch, if one is selected.
  [[nodiscard]] std::optional<std::size_t> solution_index() const {
    return detail::selected_index(trelkit_simulation_solution_index, get());
  }

  /// The taut cables of the selected branch.
  [[nodiscard]] std::vector<std::size_t> taut_cables() const {
    return detail::selected_cables(trelkit_simulation_taut_cable_count,
                                   trelkit_simulation_taut_cable_at, get());
  }

 private:
  template <typename Function>
  Point3 point3(Function function) const {
    Point3 point{};
    detail::check(function(get(), point.data()));
    return point;
  }

  template <typename Function>
  std::vector<Point2> view(Function function) {
    trelkit_point_array points{};
    detail::check(function(handle(), &points));
    return detail::copy_points(points);
  }
};

/// The manual simulation: whole absolute formations handed over one at a time, each centred
/// on its centroid, with the stable object position nearest to the previous one returned.
class ManualSimulation
    : public detail::CacheOwner<trelkit_manual_simulation, trelkit_manual_simulation_free> {
 public:
  ManualSimulation(float hold_height, std::span<const Point2> sheet)
      : CacheOwner(detail::create<trelkit_manual_simulation>([&](trelkit_manual_simulation** out) {
          return trelkit_manual_simulation_new(hold_height, detail::points(sheet), out);
        })) {}

  /// Starts from a first formation and the absolute reference `po_initial`; returns the
  /// selected object position, absolute.
  Point3 init(std::span<const Point2> formation, const Point3& po_initial) {
    Point3 point{};
    detail::check(trelkit_manual_simulation_init(handle(), detail::points(formation),
                                                 po_initial.data(), point.data()));
    return point;
  }

  /// Hands over the next formation; returns the selected object position, absolute.
  Point3 get_new_stable_solution(std::span<const Point2> formation) {
    Point3 point{};
    detail::check(trelkit_manual_simulation_get_new_stable_solution(
        handle(), detail::points(formation), point.data()));
    return point;
  }

  /// Whether a formation is held (the simulation is initialised).
  [[nodiscard]] bool has_formation() const {
    return detail::read<std::uint8_t>(trelkit_manual_simulation_has_formation, get()) != 0;
  }

  /// The selected object position in the centroid frame, if one is selected.
  [[nodiscard]] std::optional<Point3> object_position() const {
    return optional_point3(trelkit_manual_simulation_object_position);
  }
  /// The selected object position in absolute coordinates, if one is selected.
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
  [[nodiscard]] std::vector<Point2> formation() {
    trelkit_point_array points{};
    detail::check(trelkit_manual_simulation_formation_view(handle(), &points));
    return detail::copy_points(points);
  }

  /// The cache index of the selected branch, if one is selected.
  [[nodiscard]] std::optional<std::size_t> solution_index() const {
    return detail::selected_index(trelkit_manual_simulation_solution_index, get());
  }

  /// The taut cables of the selected branch (none before the first selection).
  [[nodiscard]] std::vector<std::size_t> taut_cables() const {
    return detail::selected_cables(trelkit_manual_simulation_taut_cable_count,
                                   trelkit_manual_simulation_taut_cable_at, get());
  }

 private:
  template <typename Function>
  std::optional<Point3> optional_point3(Function function) const {
    std::uint8_t has_value = 0;
    Point3 point{};
    detail::check(function(get(), &has_value, point.data()));
    return has_value != 0 ? std::optional<Point3>(point) : std::nullopt;
  }
};

}  // namespace trelkit

#endif  // TRELKIT_TRELKIT_HPP
