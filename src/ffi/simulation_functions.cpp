// The fixed-step simulation: creation, release, driving, positions and views.

#include <memory>
#include <span>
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
using trelkit::ffi::ViewBuffer;

namespace {

constexpr std::string_view kLabel = trelkit::ffi::HandleTraits<trelkit_simulation>::label;

void write_point(const Point3& point, float* out_point) noexcept {
  out_point[0] = point.x;
  out_point[1] = point.y;
  out_point[2] = point.z;
}

/// Rebuilds the buffer first: it is refreshed even when `out_view` turns out to be null.
template <typename Source>
trelkit_status take_view(trelkit_simulation* simulation, ViewBuffer trelkit_simulation::*buffer,
                         Source source, trelkit_point_array* out_view) noexcept {
  return run_call([&]() -> CallResult<void> {
    if (simulation == nullptr) {
      return CallError::null_pointer(kLabel);
    }
    ViewBuffer& view_buffer = simulation->*buffer;
    view_buffer.rebuild(source(simulation->simulation));
    if (out_view == nullptr) {
      return CallError::null_pointer("out_view");
    }
    *out_view = view_buffer.view();
    return {};
  });
}

}  // namespace

extern "C" {

TRELKIT_API trelkit_status trelkit_simulation_new(float hold_height, trelkit_point_array sheet,
                                                  trelkit_point_array initial_formation,
                                                  const float* po_initial, float dt,
                                                  trelkit_simulation** out_simulation) noexcept {
  return run_call([&]() -> CallResult<void> {
    if (out_simulation == nullptr) {
      return CallError::null_pointer("out_simulation");
    }
    *out_simulation = nullptr;
    auto outline = read_point_array(sheet, "sheet");
    if (!outline) {
      return outline.error();
    }
    auto formation = read_point_array(initial_formation, "initial formation");
    if (!formation) {
      return formation.error();
    }
    if (po_initial == nullptr) {
      return CallError::null_pointer("po_initial");
    }
    const Point3 reference{po_initial[0], po_initial[1], po_initial[2]};
    auto simulation = trelkit::TrelSimulation::create(hold_height, std::move(outline.value()),
                                                      formation.value(), reference, dt);
    if (!simulation) {
      return simulation.error();
    }
    *out_simulation = std::make_unique<trelkit_simulation>(
                          trelkit_simulation{std::move(simulation).value(), {}, {}, {}})
                          .release();
    return {};
  });
}

TRELKIT_API void trelkit_simulation_free(trelkit_simulation* simulation) noexcept {
  const std::unique_ptr<trelkit_simulation> owned(simulation);
}

TRELKIT_API trelkit_status trelkit_simulation_set_velocity(trelkit_simulation* simulation,
                                                           trelkit_point_array velocity) noexcept {
  return run_call([&]() -> CallResult<void> {
    if (simulation == nullptr) {
      return CallError::null_pointer(kLabel);
    }
    auto vectors = read_point_array(velocity, "velocity");
    if (!vectors) {
      return vectors.error();
    }
    if (auto set = simulation->simulation.set_velocity(vectors.value()); !set) {
      return set.error();
    }
    return {};
  });
}

TRELKIT_API trelkit_status trelkit_simulation_step(trelkit_simulation* simulation) noexcept {
  return run_call([&]() -> CallResult<void> {
    if (simulation == nullptr) {
      return CallError::null_pointer(kLabel);
    }
    if (auto stepped = simulation->simulation.step(); !stepped) {
      return stepped.error();
    }
    return {};
  });
}

TRELKIT_API trelkit_status trelkit_simulation_dt(const trelkit_simulation* simulation,
                                                 float* out_dt) noexcept {
  return run_call([&]() -> CallResult<void> {
    if (simulation == nullptr) {
      return CallError::null_pointer(kLabel);
    }
    if (out_dt == nullptr) {
      return CallError::null_pointer("out_dt");
    }
    *out_dt = simulation->simulation.dt();
    return {};
  });
}

TRELKIT_API trelkit_status trelkit_simulation_object_position(const trelkit_simulation* simulation,
                                                              float* out_point) noexcept {
  return run_call([&]() -> CallResult<void> {
    if (simulation == nullptr) {
      return CallError::null_pointer(kLabel);
    }
    if (out_point == nullptr) {
      return CallError::null_pointer("out_point");
    }
    write_point(simulation->simulation.object_position(), out_point);
    return {};
  });
}

TRELKIT_API trelkit_status trelkit_simulation_absolute_object_position(
    const trelkit_simulation* simulation, float* out_point) noexcept {
  return run_call([&]() -> CallResult<void> {
    if (simulation == nullptr) {
      return CallError::null_pointer(kLabel);
    }
    if (out_point == nullptr) {
      return CallError::null_pointer("out_point");
    }
    write_point(simulation->simulation.absolute_object_position(), out_point);
    return {};
  });
}

TRELKIT_API trelkit_status trelkit_simulation_global_position(const trelkit_simulation* simulation,
                                                              float* out_point) noexcept {
  return run_call([&]() -> CallResult<void> {
    if (simulation == nullptr) {
      return CallError::null_pointer(kLabel);
    }
    if (out_point == nullptr) {
      return CallError::null_pointer("out_point");
    }
    const Point2 origin = simulation->simulation.global_position();
    out_point[0] = origin.x;
    out_point[1] = origin.y;
    return {};
  });
}

TRELKIT_API trelkit_status trelkit_simulation_formation_view(
    trelkit_simulation* simulation, trelkit_point_array* out_view) noexcept {
  return take_view(
      simulation, &trelkit_simulation::formation_view,
      [](const trelkit::TrelSimulation& s) { return s.formation(); }, out_view);
}

TRELKIT_API trelkit_status trelkit_simulation_absolute_formation_view(
    trelkit_simulation* simulation, trelkit_point_array* out_view) noexcept {
  return take_view(
      simulation, &trelkit_simulation::absolute_formation_view,
      [](const trelkit::TrelSimulation& s) { return s.absolute_formation(); }, out_view);
}

TRELKIT_API trelkit_status trelkit_simulation_velocity_view(
    trelkit_simulation* simulation, trelkit_point_array* out_view) noexcept {
  return take_view(
      simulation, &trelkit_simulation::velocity_view,
      [](const trelkit::TrelSimulation& s) { return s.velocity(); }, out_view);
}

}  // extern "C"
