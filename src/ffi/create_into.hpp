#pragma once

#include <memory>
#include <string_view>
#include <utility>

#include "call_frame.hpp"
#include "trelkit/trelkit.h"

namespace trelkit::ffi {

/// The shape of a constructor, under the call frame: a null `out` fails with `out_label`; the
/// target of `out` is set to null and receives a new handle only when `make()` yields its
/// record. `make` converts and tests the remaining arguments in their order.
template <typename Handle, typename Make>
trelkit_status create_into(Handle** out, std::string_view out_label, Make make) noexcept {
  return run_call([&]() -> CallResult<void> {
    if (out == nullptr) {
      return CallError::null_pointer(out_label);
    }
    *out = nullptr;
    CallResult<Handle> record = make();
    if (!record) {
      return record.error();
    }
    *out = std::make_unique<Handle>(std::move(record.value())).release();
    return {};
  });
}

}  // namespace trelkit::ffi
