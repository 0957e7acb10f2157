#pragma once

// The shape shared by the functions that hand a value out through a pointer: the handle is
// tested, the value is produced, the out-parameter is tested, the value is written.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <type_traits>

#include "call_frame.hpp"
#include "fk/geometry.hpp"
#include "handles.hpp"
#include "trelkit/trelkit.h"

namespace trelkit::ffi {

/// Writes `value` to `*out`; a point goes out as its two or three floats.
template <typename T>
void store(T* out, const T& value) noexcept {
  *out = value;
}
inline void store(float* out, const Point2& point) noexcept {
  out[0] = point.x;
  out[1] = point.y;
}
inline void store(float* out, const Point3& point) noexcept {
  out[0] = point.x;
  out[1] = point.y;
  out[2] = point.z;
}
/// Member by member, so that the padding bytes of the caller's record keep their contents: a
/// copy of the whole record would bring in whatever the padding of `value` held.
inline void store(trelkit_fk_solution* out, const trelkit_fk_solution& value) noexcept {
  out->stable = value.stable;
  std::copy(std::begin(value.po), std::end(value.po), std::begin(out->po));
  std::copy(std::begin(value.vo), std::end(value.vo), std::begin(out->vo));
  out->taut_cable_count = value.taut_cable_count;
  out->lambda_value_count = value.lambda_value_count;
}

namespace detail {
template <typename T>
struct ProducedValue {
  using type = T;
};
template <typename T>
struct ProducedValue<CallResult<T>> {
  using type = T;
};
}  // namespace detail

/// Runs under the call frame: a null `handle` fails with the handle kind's label; then
/// `produce(*handle)` yields the value, or a `CallResult` that may fail; a null `out` fails with
/// `out_label`; only then is the value written. Whatever `produce` checks (an index) comes before
/// the test of `out`, and whatever it does (a view rebuilt, an update) stands when `out` is null.
template <typename Handle, typename Out, typename Produce>
trelkit_status read_into(Handle* handle, Out* out, std::string_view out_label,
                         Produce produce) noexcept {
  return run_call([&]() -> CallResult<void> {
    if (handle == nullptr) {
      return CallError::null_pointer(HandleTraits<std::remove_const_t<Handle>>::label);
    }
    using Value = typename detail::ProducedValue<std::invoke_result_t<Produce&, Handle&>>::type;
    CallResult<Value> value = produce(*handle);
    if (!value) {
      return value.error();
    }
    if (out == nullptr) {
      return CallError::null_pointer(out_label);
    }
    store(out, value.value());
    return {};
  });
}

/// The same for an optional value, reported as a flag beside it: the flag is tested and written
/// before `out` is tested, and an absent value is written as a value-initialised one (zeros).
template <typename Handle, typename Out, typename Read>
trelkit_status read_optional_into(const Handle* handle, std::uint8_t* out_has_value, Out* out,
                                  std::string_view out_label, Read read) noexcept {
  return run_call([&]() -> CallResult<void> {
    if (handle == nullptr) {
      return CallError::null_pointer(HandleTraits<Handle>::label);
    }
    if (out_has_value == nullptr) {
      return CallError::null_pointer("out_has_value");
    }
    const auto value = read(*handle);
    *out_has_value = value.has_value() ? 1 : 0;
    if (out == nullptr) {
      return CallError::null_pointer(out_label);
    }
    store(out, value.value_or(typename decltype(value)::value_type{}));
    return {};
  });
}

}  // namespace trelkit::ffi
