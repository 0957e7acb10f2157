#pragma once

#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "fk/trel_error.hpp"
#include "trelkit/trelkit.h"

namespace trelkit::ffi {

/// Why a call through the C interface failed. Each variant has its status and message.
class CallError {
 public:
  /// A required pointer was null. `label` must name text of static storage duration.
  static CallError null_pointer(std::string_view label) noexcept {
    return CallError(NullPointer{label});
  }
  static CallError invalid_argument(std::string message) noexcept {
    return CallError(InvalidArgument{std::move(message)});
  }
  /// An error of the engine or a simulation, or a count check of the interface itself.
  CallError(const TrelError& error) noexcept : variant_(error) {}  // NOLINT
  /// An exception that escaped a body.
  static CallError internal_fault() noexcept { return CallError(InternalFault{}); }

  [[nodiscard]] trelkit_status status() const noexcept;
  [[nodiscard]] std::string message() const;

 private:
  struct NullPointer {
    std::string_view label;
  };
  struct InvalidArgument {
    std::string message;
  };
  struct InternalFault {};
  using Variant = std::variant<NullPointer, InvalidArgument, TrelError, InternalFault>;

  explicit CallError(Variant variant) noexcept : variant_(std::move(variant)) {}

  Variant variant_;
};

/// The outcome of a body: a value or a `CallError`.
template <typename T>
class [[nodiscard]] CallResult {
 public:
  CallResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}          // NOLINT
  CallResult(CallError error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT
  CallResult(const TrelError& error) : CallResult(CallError(error)) {}               // NOLINT

  explicit operator bool() const noexcept { return state_.index() == 0; }
  [[nodiscard]] T& value() & { return std::get<0>(state_); }
  [[nodiscard]] CallError& error() & { return std::get<1>(state_); }

 private:
  std::variant<T, CallError> state_;
};

/// Success without a value, or a `CallError`.
template <>
class [[nodiscard]] CallResult<void> {
 public:
  CallResult() = default;
  CallResult(CallError error) : error_(std::move(error)) {}         // NOLINT
  CallResult(const TrelError& error) : error_(CallError(error)) {}  // NOLINT

  explicit operator bool() const noexcept { return !error_.has_value(); }
  [[nodiscard]] CallError& error() & { return *error_; }

 private:
  std::optional<CallError> error_;
};

/// Replaces every NUL byte of `message` by the two characters `\0`, so that the stored text
/// is never cut short when read as a C string.
[[nodiscard]] std::string sanitize_message(std::string_view message);

/// Stores the outcome in the calling thread's last-error slot and returns its status.
trelkit_status finish_call(CallResult<void>& outcome) noexcept;
/// Reports an internal fault: status 7 and its fixed message.
trelkit_status finish_internal_fault() noexcept;
/// Reports memory that could not be allocated: status 2 and kOutOfMemoryMessage.
trelkit_status finish_out_of_memory() noexcept;
inline constexpr const char* kOutOfMemoryMessage =
    "out of memory: the working tables of this call cannot be allocated";

/// The calling thread's last-error text; "" before any call and after a success.
[[nodiscard]] const char* last_error_text() noexcept;

/// Runs `body` (returning CallResult<void>) under the call frame: its outcome becomes the
/// status and the last-error message, and no exception escapes.
template <typename Body>
trelkit_status run_call(Body&& body) noexcept {
  try {
    CallResult<void> outcome = std::forward<Body>(body)();
    return finish_call(outcome);
  } catch (const std::bad_alloc&) {
    // The working tables of a team too large for the memory: the caller's to avoid.
    return finish_out_of_memory();
  } catch (...) {
    // Whatever the fault carried is discarded; the caller only learns that it happened.
    return finish_internal_fault();
  }
}

}  // namespace trelkit::ffi
