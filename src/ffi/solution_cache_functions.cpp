// The solution-cache family, written once over the handle kinds and instantiated for the
// engine and both simulations.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "call_frame.hpp"
#include "handles.hpp"
#include "read_into.hpp"
#include "trelkit/trelkit.h"

namespace trelkit::ffi {
namespace {

// Used by both solution_at and copy_solution_list, so a bad index reads the same from either:
// index 7 gives "solution index 7 is out of range". The error is returned as a value, not thrown.
CallError solution_index_out_of_range(std::size_t index) {
  return CallError::invalid_argument("solution index " + std::to_string(index) +
                                     " is out of range");
}

// HandleTraits<Handle>::solutions finds the cache inside each handle kind, which is what lets one
// body serve all three. The total reported here is the exclusive upper bound that solution_at and
// copy_solution_list hold an index to.
template <typename Handle>
trelkit_status solution_count(const Handle* handle, std::size_t* out_count) noexcept {
  return read_into(handle, out_count, "out_count",
                   [](const Handle& h) { return HandleTraits<Handle>::solutions(h).all_count(); });
}

// This count is no bound for an index, because the indexed functions compare with all_count().
// With five cached solutions of which two are stable, index 4 is still accepted.
template <typename Handle>
trelkit_status stable_solution_count(const Handle* handle, std::size_t* out_count) noexcept {
  return read_into(handle, out_count, "out_count", [](const Handle& h) {
    return HandleTraits<Handle>::solutions(h).stable_count();
  });
}

// Copies one cache entry into a flat C struct. The two variable-length lists are represented by
// their lengths alone; a caller sizes its buffers from those and fetches the contents through
// solution_taut_cables and solution_lambda_values.
template <typename Handle>
trelkit_status solution_at(const Handle* handle, std::size_t index,
                           trelkit_fk_solution* out_solution) noexcept {
  return read_into(handle, out_solution, "out_solution",
                   [index](const Handle& h) -> CallResult<trelkit_fk_solution> {
                     const FkSolutions& solutions = HandleTraits<Handle>::solutions(h);
                     // Must precede solutions[index] below. The index is unsigned, so one
                     // comparison covers the whole range, and with an empty cache even index 0 is
                     // refused.
                     if (index >= solutions.all_count()) {
                       return solution_index_out_of_range(index);
                     }
                     const FkSolution& entry = solutions[index];
                     // C++20 requires designated initialisers to follow the declaration order of
                     // the struct's fields, so reordering trelkit_fk_solution means reordering
                     // these too.
                     return trelkit_fk_solution{
                         .stable = static_cast<std::uint8_t>(entry.stable ? 1 : 0),
                         .po = {entry.po.x, entry.po.y, entry.po.z},
                         .vo = {entry.vo.x, entry.vo.y},
                         .taut_cable_count = entry.taut_cables.size(),
                         .lambda_value_count = entry.lambda_values.size(),
                     };
                   });
}

/// The count-in, count-out protocol: the needed length reaches `*inout_count` once the
/// handle, the index and `inout_count` itself have passed, whatever happens to the buffer.
template <typename Handle, typename Value, typename Select>
trelkit_status copy_solution_list(const Handle* handle, std::size_t index, Value* out_buffer,
                                  std::string_view buffer_label, std::size_t* inout_count,
                                  Select select) noexcept {
  // Written directly on run_call instead of read_into, because the count is an input as well as an
  // output and has to be stored even on some failing paths.
  return run_call([&]() -> CallResult<void> {
    // Comes first because the next step dereferences the handle.
    if (handle == nullptr) {
      return CallError::null_pointer(HandleTraits<Handle>::label);
    }
    const FkSolutions& solutions = HandleTraits<Handle>::solutions(*handle);
    if (index >= solutions.all_count()) {
      return solution_index_out_of_range(index);
    }
    // Tested after the index, so a call with both a bad index and a null count reports the index.
    if (inout_count == nullptr) {
      return CallError::null_pointer("inout_count");
    }
    // The span looks into the cached entry without copying it, and is used up before this call
    // returns.
    const std::span<const Value> list = select(solutions[index]);
    // Has to be read before the next statement overwrites the same variable. In the other order a
    // capacity of 2 for a list of 4 would be read back as 4, and the size check below would let
    // the copy overrun the buffer.
    const std::size_t capacity = *inout_count;
    *inout_count = list.size();
    // An empty list needs no buffer, so this succeeds with a null pointer whatever the capacity
    // was.
    if (list.empty()) {
      return {};
    }
    if (out_buffer == nullptr) {
      // Capacity tells a query from a mistake: null with 0 asks for the length and succeeds, while
      // null with 4 claims a buffer that is not there and fails.
      if (capacity == 0) {
        return {};  // a size query
      }
      return CallError::null_pointer(buffer_label);
    }
    // Nothing is copied in part. Capacity 2 for a list of 4 fails with the buffer untouched and
    // the count set to 4, so the caller can allocate that many and retry. A larger buffer is fine;
    // elements past the list keep their old values.
    if (capacity < list.size()) {
      return TrelError::dimension_mismatch(buffer_label, list.size(), capacity);
    }
    std::copy(list.begin(), list.end(), out_buffer);
    return {};
  });
}

template <typename Handle>
trelkit_status solution_taut_cables(const Handle* handle, std::size_t index,
                                    std::size_t* out_cables, std::size_t* inout_count) noexcept {
  // Value is deduced from the buffer pointer. The selector takes the entry by reference so that
  // the span refers to the cached list and not to one in a temporary copy.
  return copy_solution_list(
      handle, index, out_cables, "out_cables", inout_count,
      [](const FkSolution& entry) { return std::span<const std::size_t>(entry.taut_cables); });
}

template <typename Handle>
trelkit_status solution_lambda_values(const Handle* handle, std::size_t index, float* out_values,
                                      std::size_t* inout_count) noexcept {
  // Same protocol with float elements; the label is the name an error gives for the buffer
  // argument.
  return copy_solution_list(
      handle, index, out_values, "out_values", inout_count,
      [](const FkSolution& entry) { return std::span<const float>(entry.lambda_values); });
}

// Having no index is reported through out_has_value, so no index value is reserved to mean "none".
// Templates are instantiated where they are called, so the traits of a handle kind without such a
// wrapper need no solution_index on its account.
template <typename Handle>
trelkit_status solution_index(const Handle* handle, std::uint8_t* out_has_value,
                              std::size_t* out_index) noexcept {
  return read_optional_into(handle, out_has_value, out_index, "out_index", [](const Handle& h) {
    return HandleTraits<Handle>::solution_index(h);
  });
}

// Counts the list that the handle's traits expose directly, without a solution index, unlike
// solution_taut_cables.
template <typename Handle>
trelkit_status taut_cable_count(const Handle* handle, std::size_t* out_count) noexcept {
  return read_into(handle, out_count, "out_count",
                   [](const Handle& h) { return HandleTraits<Handle>::taut_cables(h).size(); });
}

template <typename Handle>
trelkit_status taut_cable_at(const Handle* handle, std::size_t index,
                             std::size_t* out_cable) noexcept {
  return read_into(
      handle, out_cable, "out_cable", [index](const Handle& h) -> CallResult<std::size_t> {
        const std::span<const std::size_t> cables = HandleTraits<Handle>::taut_cables(h);
        // With three taut cables, indices 0 to 2 pass and 3 fails.
        if (index >= cables.size()) {
          return CallError::invalid_argument("taut cable index " + std::to_string(index) +
                                             " is out of range");
        }
        // The cable index is handed back by value, so the caller keeps no pointer into the handle.
        return cables[index];
      });
}

}  // namespace
}  // namespace trelkit::ffi

namespace ffi = trelkit::ffi;

extern "C" {

// Engine.

TRELKIT_API trelkit_status trelkit_fk_solution_count(const trelkit_fk* fk,
                                                     size_t* out_count) noexcept {
  // The pointer type alone selects the instantiation, here HandleTraits<trelkit_fk>; the same
  // holds for the wrappers below.
  return ffi::solution_count(fk, out_count);
}
TRELKIT_API trelkit_status trelkit_fk_stable_solution_count(const trelkit_fk* fk,
                                                            size_t* out_count) noexcept {
  return ffi::stable_solution_count(fk, out_count);
}
TRELKIT_API trelkit_status trelkit_fk_solution_at(const trelkit_fk* fk, size_t index,
                                                  trelkit_fk_solution* out_solution) noexcept {
  return ffi::solution_at(fk, index, out_solution);
}
TRELKIT_API trelkit_status trelkit_fk_solution_taut_cables(const trelkit_fk* fk, size_t index,
                                                           size_t* out_cables,
                                                           size_t* inout_count) noexcept {
  // Typically called twice: first with a null buffer and a count of 0 to learn the length, then
  // with a buffer of that length.
  return ffi::solution_taut_cables(fk, index, out_cables, inout_count);
}
TRELKIT_API trelkit_status trelkit_fk_solution_lambda_values(const trelkit_fk* fk, size_t index,
                                                             float* out_values,
                                                             size_t* inout_count) noexcept {
  return ffi::solution_lambda_values(fk, index, out_values, inout_count);
}

// Fixed-step simulation.

TRELKIT_API trelkit_status trelkit_simulation_solution_count(const trelkit_simulation* simulation,
                                                             size_t* out_count) noexcept {
  return ffi::solution_count(simulation, out_count);
}
TRELKIT_API trelkit_status trelkit_simulation_stable_solution_count(
    const trelkit_simulation* simulation, size_t* out_count) noexcept {
  return ffi::stable_solution_count(simulation, out_count);
}
TRELKIT_API trelkit_status
trelkit_simulation_solution_at(const trelkit_simulation* simulation, size_t index,
                               trelkit_fk_solution* out_solution) noexcept {
  return ffi::solution_at(simulation, index, out_solution);
}
TRELKIT_API trelkit_status
trelkit_simulation_solution_taut_cables(const trelkit_simulation* simulation, size_t index,
                                        size_t* out_cables, size_t* inout_count) noexcept {
  return ffi::solution_taut_cables(simulation, index, out_cables, inout_count);
}
TRELKIT_API trelkit_status
trelkit_simulation_solution_lambda_values(const trelkit_simulation* simulation, size_t index,
                                          float* out_values, size_t* inout_count) noexcept {
  return ffi::solution_lambda_values(simulation, index, out_values, inout_count);
}
TRELKIT_API trelkit_status trelkit_simulation_solution_index(const trelkit_simulation* simulation,
                                                             uint8_t* out_has_value,
                                                             size_t* out_index) noexcept {
  return ffi::solution_index(simulation, out_has_value, out_index);
}
TRELKIT_API trelkit_status trelkit_simulation_taut_cable_count(const trelkit_simulation* simulation,
                                                               size_t* out_count) noexcept {
  return ffi::taut_cable_count(simulation, out_count);
}
TRELKIT_API trelkit_status trelkit_simulation_taut_cable_at(const trelkit_simulation* simulation,
                                                            size_t index,
                                                            size_t* out_cable) noexcept {
  // Each call reads the list afresh, so a count taken before the simulation changed does not bound
  // this index.
  return ffi::taut_cable_at(simulation, index, out_cable);
}

// Manual simulation.

TRELKIT_API trelkit_status trelkit_manual_simulation_solution_count(
    const trelkit_manual_simulation* manual_simulation, size_t* out_count) noexcept {
  return ffi::solution_count(manual_simulation, out_count);
}
TRELKIT_API trelkit_status trelkit_manual_simulation_stable_solution_count(
    const trelkit_manual_simulation* manual_simulation, size_t* out_count) noexcept {
  return ffi::stable_solution_count(manual_simulation, out_count);
}
TRELKIT_API trelkit_status
trelkit_manual_simulation_solution_at(const trelkit_manual_simulation* manual_simulation,
                                      size_t index, trelkit_fk_solution* out_solution) noexcept {
  return ffi::solution_at(manual_simulation, index, out_solution);
}
TRELKIT_API trelkit_status trelkit_manual_simulation_solution_taut_cables(
    const trelkit_manual_simulation* manual_simulation, size_t index, size_t* out_cables,
    size_t* inout_count) noexcept {
  return ffi::solution_taut_cables(manual_simulation, index, out_cables, inout_count);
}
TRELKIT_API trelkit_status trelkit_manual_simulation_solution_lambda_values(
    const trelkit_manual_simulation* manual_simulation, size_t index, float* out_values,
    size_t* inout_count) noexcept {
  // The count must be set to the buffer's capacity before every call, since the previous call left
  // the list length of its own entry there.
  return ffi::solution_lambda_values(manual_simulation, index, out_values, inout_count);
}
TRELKIT_API trelkit_status
trelkit_manual_simulation_solution_index(const trelkit_manual_simulation* manual_simulation,
                                         uint8_t* out_has_value, size_t* out_index) noexcept {
  return ffi::solution_index(manual_simulation, out_has_value, out_index);
}
TRELKIT_API trelkit_status trelkit_manual_simulation_taut_cable_count(
    const trelkit_manual_simulation* manual_simulation, size_t* out_count) noexcept {
  return ffi::taut_cable_count(manual_simulation, out_count);
}
TRELKIT_API trelkit_status trelkit_manual_simulation_taut_cable_at(
    const trelkit_manual_simulation* manual_simulation, size_t index, size_t* out_cable) noexcept {
  // Fetches one element per call, so reading the whole list takes the count function and then a
  // loop.
  return ffi::taut_cable_at(manual_simulation, index, out_cable);
}

}  // extern "C"
