// Engine creation, release, properties and update.

#include <memory>
#include <utility>

#include "call_frame.hpp"
#include "create_into.hpp"
#include "handles.hpp"
#include "point_array.hpp"
#include "read_into.hpp"
#include "trelkit/trelkit.h"

using trelkit::ffi::CallError;
using trelkit::ffi::CallResult;
using trelkit::ffi::create_into;
using trelkit::ffi::read_into;
using trelkit::ffi::read_point_array;
using trelkit::ffi::run_call;

extern "C" {

TRELKIT_API trelkit_status trelkit_fk_new(float hold_height, trelkit_point_array sheet,
                                          trelkit_fk** out_fk) noexcept {
  // The lambda runs inside this call, so the reference captures of the parameters stay valid.
  return create_into(out_fk, "out_fk", [&]() -> CallResult<trelkit_fk> {
    auto outline = read_point_array(sheet, "sheet");
    if (!outline) {
      return outline.error();
    }
    // The outline is moved into the engine and must not be read after this line. The height goes
    // in without a test here.
    auto engine = trelkit::TrelFk::create(hold_height, std::move(outline.value()));
    if (!engine) {
      return engine.error();
    }
    // Returned by value; create_into moves it to the heap and gives up ownership, so the caller
    // holds it until trelkit_fk_free.
    return trelkit_fk{std::move(engine).value()};
  });
}

TRELKIT_API void trelkit_fk_free(trelkit_fk* fk) noexcept {
  // Takes back the ownership that create_into released: the destructor deletes a non-null handle
  // at scope end, so each handle may be passed here only once.
  const std::unique_ptr<trelkit_fk> owned(fk);
}

TRELKIT_API trelkit_status trelkit_fk_hold_height(const trelkit_fk* fk,
                                                  float* out_hold_height) noexcept {
  return read_into(fk, out_hold_height, "out_hold_height",
                   [](const trelkit_fk& handle) { return handle.engine.hold_height(); });
}

TRELKIT_API trelkit_status trelkit_fk_robot_count(const trelkit_fk* fk,
                                                  size_t* out_count) noexcept {
  return read_into(fk, out_count, "out_count",
                   [](const trelkit_fk& handle) { return handle.engine.robot_count(); });
}

TRELKIT_API trelkit_status
trelkit_fk_update_stable_solutions(trelkit_fk* fk, trelkit_point_array formation) noexcept {
  return run_call([&]() -> CallResult<void> {
    // Tested before the formation is read, so when both are bad the error names fk.
    if (fk == nullptr) {
      return CallError::null_pointer("fk");
    }
    auto points = read_point_array(formation, "formation");
    if (!points) {
      return points.error();
    }
    // Nothing is rolled back on error: unlike the exits above, this one can leave a changed cache.
    if (auto updated = fk->engine.update_stable_solutions(points.value()); !updated) {
      return updated.error();
    }
    return {};
  });
}

}  // extern "C"
