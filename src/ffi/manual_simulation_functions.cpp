// The manual simulation: creation, release, feeding formations, positions and the view.

#include <cstdint>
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
using trelkit::ffi::read_optional_into;
using trelkit::ffi::read_point_array;

extern "C" {

// Lets C callers create a simulation, feed it whole formations and read back the selected object
// position. A handle made here takes its first formation through init and later ones through
// get_new_stable_solution, until the free function releases it. Caller arrays are copied into
// owned lists before the simulation object sees them, and results leave through read_into or
// read_optional_into. Both test the handle first and the point or view pointer last, so a call
// that fails on a null output can still have changed the simulation.
TRELKIT_API trelkit_status
trelkit_manual_simulation_new(float hold_height, trelkit_point_array sheet,
                              trelkit_manual_simulation** out_simulation) noexcept {
  return create_into(
      out_simulation, "out_simulation", [&]() -> CallResult<trelkit_manual_simulation> {
        auto outline = read_point_array(sheet, "sheet");
        if (!outline) {
          return outline.error();
        }
        // The outline is moved because this call owns the list and does not use it again. Errors
        // from create are passed on as they are.
        auto simulation =
            trelkit::TrelManualSimulation::create(hold_height, std::move(outline.value()));
        if (!simulation) {
          return simulation.error();
        }
        // The simulation is moved out of its result, and the view buffer beside it starts empty
        // until a formation view is requested.
        return trelkit_manual_simulation{std::move(simulation).value(), {}};
      });
}

TRELKIT_API void trelkit_manual_simulation_free(
    trelkit_manual_simulation* manual_simulation) noexcept {
  // The unique_ptr deletes the handle when it leaves scope, and a null handle deletes nothing. The
  // caller must not use or free the handle again afterwards.
  const std::unique_ptr<trelkit_manual_simulation> owned(manual_simulation);
}

TRELKIT_API trelkit_status trelkit_manual_simulation_init(
    trelkit_manual_simulation* manual_simulation, trelkit_point_array formation,
    const float* po_initial, float* out_point) noexcept {
  // The initialisation stands even when the caller did not ask for the position.
  return read_into(manual_simulation, out_point, "out_point",
                   [&](trelkit_manual_simulation& handle) -> CallResult<Point3> {
                     auto points = read_point_array(formation, "formation");
                     if (!points) {
                       return points.error();
                     }
                     // Tested after the formation, so a call with both arguments bad reports the
                     // formation. The test must precede the three reads below; the caller has to
                     // supply at least three floats.
                     if (po_initial == nullptr) {
                       return CallError::null_pointer("po_initial");
                     }
                     const Point3 reference{po_initial[0], po_initial[1], po_initial[2]};
                     // This runs before read_into tests out_point. With a null out_point the call
                     // returns an error, yet the formation has already been handed over.
                     auto selected = handle.simulation.init(points.value(), reference);
                     if (!selected) {
                       return selected.error();
                     }
                     return selected.value();
                   });
}

TRELKIT_API trelkit_status trelkit_manual_simulation_get_new_stable_solution(
    trelkit_manual_simulation* manual_simulation, trelkit_point_array formation,
    float* out_point) noexcept {
  // The order is handle, formation, solve, then out_point. Repeating a call that failed only on a
  // null out_point therefore feeds the same formation a second time.
  return read_into(manual_simulation, out_point, "out_point",
                   [&](trelkit_manual_simulation& handle) -> CallResult<Point3> {
                     auto points = read_point_array(formation, "formation");
                     if (!points) {
                       return points.error();
                     }
                     auto selected = handle.simulation.get_new_stable_solution(points.value());
                     if (!selected) {
                       return selected.error();
                     }
                     return selected.value();
                   });
}

TRELKIT_API trelkit_status trelkit_manual_simulation_has_formation(
    const trelkit_manual_simulation* manual_simulation, uint8_t* out_has_value) noexcept {
  return read_into(manual_simulation, out_has_value, "out_has_value",
                   [](const trelkit_manual_simulation& handle) {
                     // The optional formation becomes 1 or 0, giving C callers a plain byte to
                     // test.
                     return static_cast<std::uint8_t>(handle.simulation.formation() ? 1 : 0);
                   });
}

TRELKIT_API trelkit_status
trelkit_manual_simulation_object_position(const trelkit_manual_simulation* manual_simulation,
                                          uint8_t* out_has_value, float* out_point) noexcept {
  // The flag is written before out_point is tested. With nothing selected, the caller gets flag 0
  // and the point (0, 0, 0), so the flag must be read to tell that from a real position at the
  // origin.
  return read_optional_into(
      manual_simulation, out_has_value, out_point, "out_point",
      [](const trelkit_manual_simulation& handle) { return handle.simulation.object_position(); });
}

TRELKIT_API trelkit_status trelkit_manual_simulation_absolute_object_position(
    const trelkit_manual_simulation* manual_simulation, uint8_t* out_has_value,
    float* out_point) noexcept {
  return read_optional_into(manual_simulation, out_has_value, out_point, "out_point",
                            [](const trelkit_manual_simulation& handle) {
                              return handle.simulation.absolute_object_position();
                            });
}

TRELKIT_API trelkit_status trelkit_manual_simulation_global_position(
    const trelkit_manual_simulation* manual_simulation, float* out_point) noexcept {
  // The point is planar, so store writes two floats here, not the three written for object
  // positions.
  return read_into(
      manual_simulation, out_point, "out_point",
      [](const trelkit_manual_simulation& handle) { return handle.simulation.global_position(); });
}

TRELKIT_API trelkit_status trelkit_manual_simulation_formation_view(
    trelkit_manual_simulation* manual_simulation, trelkit_point_array* out_view) noexcept {
  // The buffer is rebuilt before `out_view` is tested, and untouched when there is no formation.
  return read_into(manual_simulation, out_view, "out_view",
                   [](trelkit_manual_simulation& handle) -> CallResult<trelkit_point_array> {
                     const auto& formation = handle.simulation.formation();
                     // Having no formation is an error here, whereas has_formation reports the
                     // same state as 0 with a successful status.
                     if (!formation.has_value()) {
                       return CallError::invalid_argument("manual simulation is not initialized");
                     }
                     // Rebuilding writes to a buffer kept in the handle, which is why this read
                     // takes a non-const handle. The view is taken afterwards so that it describes
                     // the new contents.
                     handle.formation_view.rebuild(*formation);
                     return handle.formation_view.view();
                   });
}

}  // extern "C"
