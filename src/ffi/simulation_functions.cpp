// The fixed-step simulation: creation, release, driving, positions and views.

#include <memory>
#include <utility>

#include "call_frame.hpp"
#include "create_into.hpp"
#include "handles.hpp"
#include "point_array.hpp"
#include "read_into.hpp"
#include "trelkit/trelkit.h"

using trelkit::Point3;
using trelkit::ffi::CallError;
using trelkit::ffi::CallResult;
using trelkit::ffi::create_into;
using trelkit::ffi::read_into;
using trelkit::ffi::read_point_array;
using trelkit::ffi::run_call;
using trelkit::ffi::ViewBuffer;

namespace {

// Lets C callers create a simulation with a fixed time step, set robot velocities, advance it and
// read positions or point views. Input arrays are copied before use, and set_velocity and step
// then act on the simulation object inside the handle. These two have no output to write, so they
// use run_call directly and test the handle themselves, with this label naming it in the error.
// The other readers go through read_into, the three views by way of take_view, which refreshes one
// buffer in the handle per kind of view.
constexpr std::string_view kLabel = trelkit::ffi::HandleTraits<trelkit_simulation>::label;

/// Rebuilds the buffer before `out_view` is tested: it is refreshed even when that is null.
template <typename Source>
trelkit_status take_view(trelkit_simulation* simulation, ViewBuffer trelkit_simulation::*buffer,
                         Source source, trelkit_point_array* out_view) noexcept {
  return read_into(simulation, out_view, "out_view", [&](trelkit_simulation& handle) {
    // The member pointer is applied only after read_into has found the handle non-null. It selects
    // one of the separate buffers, so refreshing the velocity view leaves the formation buffers
    // alone.
    ViewBuffer& view_buffer = handle.*buffer;
    view_buffer.rebuild(source(handle.simulation));
    return view_buffer.view();
  });
}

}  // namespace

extern "C" {

TRELKIT_API trelkit_status trelkit_simulation_new(float hold_height, trelkit_point_array sheet,
                                                  trelkit_point_array initial_formation,
                                                  const float* po_initial, float dt,
                                                  trelkit_simulation** out_simulation) noexcept {
  // Arguments are checked in a fixed order: sheet, initial formation, po_initial, then whatever
  // create rejects. The first failure is the one reported.
  return create_into(out_simulation, "out_simulation", [&]() -> CallResult<trelkit_simulation> {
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
    // The sheet list is moved in because it is not needed again, while the formation is passed
    // from the local copy. The caller's arrays are not referred to here.
    auto simulation = trelkit::TrelSimulation::create(hold_height, std::move(outline.value()),
                                                      formation.value(), reference, dt);
    if (!simulation) {
      return simulation.error();
    }
    // The three empty initialisers are the view buffers, which are first filled when their views
    // are requested.
    return trelkit_simulation{std::move(simulation).value(), {}, {}, {}};
  });
}

TRELKIT_API void trelkit_simulation_free(trelkit_simulation* simulation) noexcept {
  // Ownership ends here: the handle is deleted at scope exit, and null is accepted and does
  // nothing.
  const std::unique_ptr<trelkit_simulation> owned(simulation);
}

TRELKIT_API trelkit_status trelkit_simulation_set_velocity(trelkit_simulation* simulation,
                                                           trelkit_point_array velocity) noexcept {
  return run_call([&]() -> CallResult<void> {
    if (simulation == nullptr) {
      return CallError::null_pointer(kLabel);
    }
    // The copy honours the caller's stride. Four velocities with stride 3 are read at offsets 0,
    // 3, 6 and 9, taking two floats each, so the array must hold (4 - 1) * 3 + 2 = 11 floats. A
    // stride of 0 means 2.
    auto vectors = read_point_array(velocity, "velocity");
    if (!vectors) {
      return vectors.error();
    }
    // The list's length is not checked in this function; an error from the simulation object is
    // returned unchanged.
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
    // A successful step hands nothing back, so the caller fetches the new state through the
    // position and view functions.
    if (auto stepped = simulation->simulation.step(); !stepped) {
      return stepped.error();
    }
    return {};
  });
}

TRELKIT_API trelkit_status trelkit_simulation_dt(const trelkit_simulation* simulation,
                                                 float* out_dt) noexcept {
  return read_into(simulation, out_dt, "out_dt",
                   [](const trelkit_simulation& handle) { return handle.simulation.dt(); });
}

TRELKIT_API trelkit_status trelkit_simulation_object_position(const trelkit_simulation* simulation,
                                                              float* out_point) noexcept {
  // The handle is const and no buffer is involved: the point is written straight into the caller's
  // three floats.
  return read_into(simulation, out_point, "out_point", [](const trelkit_simulation& handle) {
    return handle.simulation.object_position();
  });
}

TRELKIT_API trelkit_status trelkit_simulation_absolute_object_position(
    const trelkit_simulation* simulation, float* out_point) noexcept {
  return read_into(simulation, out_point, "out_point", [](const trelkit_simulation& handle) {
    return handle.simulation.absolute_object_position();
  });
}

TRELKIT_API trelkit_status trelkit_simulation_global_position(const trelkit_simulation* simulation,
                                                              float* out_point) noexcept {
  // Only x and y are written, so room for two floats is enough.
  return read_into(simulation, out_point, "out_point", [](const trelkit_simulation& handle) {
    return handle.simulation.global_position();
  });
}

TRELKIT_API trelkit_status trelkit_simulation_formation_view(
    trelkit_simulation* simulation, trelkit_point_array* out_view) noexcept {
  // Each request rebuilds this buffer from the current formation, so a view taken before a step
  // has to be requested again to show the moved robots.
  return take_view(
      simulation, &trelkit_simulation::formation_view,
      [](const trelkit::TrelSimulation& s) { return s.formation(); }, out_view);
}

TRELKIT_API trelkit_status trelkit_simulation_absolute_formation_view(
    trelkit_simulation* simulation, trelkit_point_array* out_view) noexcept {
  // Uses its own buffer, so the local and absolute formations can be viewed side by side without
  // one rebuild overwriting the other.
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
