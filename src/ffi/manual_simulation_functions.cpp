// The manual simulation: creation, release, feeding formations, positions and the view.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "call_frame.hpp"
#include "handles.hpp"
#include "point_array.hpp"
#include "trelkit/trelkit.h"

using trelkit::Point2;
using trelkit::Point3;
using trelkit::ffi::CallError;
using trelkit::ffi::CallResult;
using trelkit::ffi::read_point_array;
using trelkit::ffi::run_call;

namespace {

constexpr std::string_view kLabel = trelkit::ffi::HandleTraits<trelkit_manual_simulation>::label;

void write_point(const Point3& point, float* out_point) noexcept {
  out_point[0] = point.x;
  out_point[1] = point.y;
  out_point[2] = point.z;
}

/// The flag is written before `out_point` is tested; an absent point is written as zeros.
trelkit_status write_optional_point(
    const trelkit_manual_simulation* manual_simulation,
    std::optional<Point3> (*read)(const trelkit::TrelManualSimulation&),
    std::uint8_t* out_has_value, float* out_point) noexcept {
  return run_call([&]() -> CallResult<void> {
    if (manual_simulation == nullptr) {
      return CallError::null_pointer(kLabel);
    }
    if (out_has_value == nullptr) {
      return CallError::null_pointer("out_has_value");
    }
    const std::optional<Point3> point = read(manual_simulation->simulation);
    *out_has_value = point.has_value() ? 1 : 0;
    if (out_point == nullptr) {
      return CallError::null_pointer("out_point");
    }
    write_point(point.value_or(Point3{}), out_point);
    return {};
  });
}

}  // namespace

extern "C" {

TRELKIT_API trelkit_status
trelkit_manual_simulation_new(float hold_height, trelkit_point_array sheet,
                              trelkit_manual_simulation** out_simulation) noexcept {
  return run_call([&]() -> CallResult<void> {
    if (out_simulation == nullptr) {
      return CallError::null_pointer("out_simulation");
    }
    *out_simulation = nullptr;
    auto outline = read_point_array(sheet, "sheet");
    if (!outline) {
      return outline.error();
    }
    auto simulation =
        trelkit::TrelManualSimulation::create(hold_height, std::move(outline.value()));
    if (!simulation) {
      return simulation.error();
    }
    *out_simulation = std::make_unique<trelkit_manual_simulation>(
                          trelkit_manual_simulation{std::move(simulation).value(), {}})
                          .release();
    return {};
  });
}

TRELKIT_API void trelkit_manual_simulation_free(
    trelkit_manual_simulation* manual_simulation) noexcept {
  const std::unique_ptr<trelkit_manual_simulation> owned(manual_simulation);
}

TRELKIT_API trelkit_status trelkit_manual_simulation_init(
    trelkit_manual_simulation* manual_simulation, trelkit_point_array formation,
    const float* po_initial, float* out_point) noexcept {
  return run_call([&]() -> CallResult<void> {
    if (manual_simulation == nullptr) {
      return CallError::null_pointer(kLabel);
    }
    auto points = read_point_array(formation, "formation");
    if (!points) {
      return points.error();
    }
    if (po_initial == nullptr) {
      return CallError::null_pointer("po_initial");
    }
    const Point3 reference{po_initial[0], po_initial[1], po_initial[2]};
    auto selected = manual_simulation->simulation.init(points.value(), reference);
    if (!selected) {
      return selected.error();
    }
    // The initialisation stands even when the caller did not ask for the position.
    if (out_point == nullptr) {
      return CallError::null_pointer("out_point");
    }
    write_point(selected.value(), out_point);
    return {};
  });
}

TRELKIT_API trelkit_status trelkit_manual_simulation_get_new_stable_solution(
    trelkit_manual_simulation* manual_simulation, trelkit_point_array formation,
    float* out_point) noexcept {
  return run_call([&]() -> CallResult<void> {
    if (manual_simulation == nullptr) {
      return CallError::null_pointer(kLabel);
    }
    auto points = read_point_array(formation, "formation");
    if (!points) {
      return points.error();
    }
    auto selected = manual_simulation->simulation.get_new_stable_solution(points.value());
    if (!selected) {
      return selected.error();
    }
    if (out_point == nullptr) {
      return CallError::null_pointer("out_point");
    }
    write_point(selected.value(), out_point);
    return {};
  });
}

TRELKIT_API trelkit_status trelkit_manual_simulation_has_formation(
    const trelkit_manual_simulation* manual_simulation, uint8_t* out_has_value) noexcept {
  return run_call([&]() -> CallResult<void> {
    if (manual_simulation == nullptr) {
      return CallError::null_pointer(kLabel);
    }
    if (out_has_value == nullptr) {
      return CallError::null_pointer("out_has_value");
    }
    *out_has_value = manual_simulation->simulation.formation().has_value() ? 1 : 0;
    return {};
  });
}

TRELKIT_API trelkit_status
trelkit_manual_simulation_object_position(const trelkit_manual_simulation* manual_simulation,
                                          uint8_t* out_has_value, float* out_point) noexcept {
  return write_optional_point(
      manual_simulation, [](const trelkit::TrelManualSimulation& s) { return s.object_position(); },
      out_has_value, out_point);
}

TRELKIT_API trelkit_status trelkit_manual_simulation_absolute_object_position(
    const trelkit_manual_simulation* manual_simulation, uint8_t* out_has_value,
    float* out_point) noexcept {
  return write_optional_point(
      manual_simulation,
      [](const trelkit::TrelManualSimulation& s) { return s.absolute_object_position(); },
      out_has_value, out_point);
}

TRELKIT_API trelkit_status trelkit_manual_simulation_global_position(
    const trelkit_manual_simulation* manual_simulation, float* out_point) noexcept {
  return run_call([&]() -> CallResult<void> {
    if (manual_simulation == nullptr) {
      return CallError::null_pointer(kLabel);
    }
    if (out_point == nullptr) {
      return CallError::null_pointer("out_point");
    }
    const Point2 origin = manual_simulation->simulation.global_position();
    out_point[0] = origin.x;
    out_point[1] = origin.y;
    return {};
  });
}

TRELKIT_API trelkit_status trelkit_manual_simulation_formation_view(
    trelkit_manual_simulation* manual_simulation, trelkit_point_array* out_view) noexcept {
  return run_call([&]() -> CallResult<void> {
    if (manual_simulation == nullptr) {
      return CallError::null_pointer(kLabel);
    }
    const auto& formation = manual_simulation->simulation.formation();
    if (!formation.has_value()) {
      return CallError::invalid_argument("manual simulation is not initialized");
    }
    manual_simulation->formation_view.rebuild(*formation);
    if (out_view == nullptr) {
      return CallError::null_pointer("out_view");
    }
    *out_view = manual_simulation->formation_view.view();
    return {};
  });
}

}  // extern "C"
