/*
 * Turns the outcome of a call body into a status code and a per-thread message. run_call passes a
 * returned outcome to finish_call, and a caught exception to finish_out_of_memory or
 * finish_internal_fault. These write to the thread's LastErrorSlot if there is one, and
 * last_error_text reads it back. They are noexcept, so a failure while recording an error must be
 * handled here.
 */
#include "call_frame.hpp"

#include <string>
#include <type_traits>

#include "last_error_slot.hpp"

namespace trelkit::ffi {

namespace {

// Merges the call operators of several lambdas into one overload set, so that std::visit picks the
// lambda by the type of the held alternative.
template <typename... Visitors>
struct Overloaded : Visitors... {
  using Visitors::operator()...;
};
template <typename... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

constexpr const char* kInternalFaultMessage = "panic while running trelkit FFI call";

trelkit_status status_of(const TrelError& error) noexcept {
  switch (error.kind()) {
    case TrelErrorKind::NoSolution:
      return TRELKIT_ERR_NO_SOLUTION;
    case TrelErrorKind::NoStableSolution:
      return TRELKIT_ERR_NO_STABLE_SOLUTION;
    case TrelErrorKind::InfeasibleFormation:
      return TRELKIT_ERR_INFEASIBLE_FORMATION;
    case TrelErrorKind::DimensionMismatch:
      return TRELKIT_ERR_DIMENSION_MISMATCH;
  }
  // Reached only by a kind outside the cases above; without a default label, compilers can warn
  // about an unhandled enumerator.
  return TRELKIT_ERR_INTERNAL;
}

}  // namespace

trelkit_status CallError::status() const noexcept {
  return std::visit(Overloaded{
                        [](const NullPointer&) { return TRELKIT_ERR_NULL_POINTER; },
                        [](const InvalidArgument&) { return TRELKIT_ERR_INVALID_ARGUMENT; },
                        [](const TrelError& error) { return status_of(error); },
                        [](const InternalFault&) { return TRELKIT_ERR_INTERNAL; },
                    },
                    variant_);
}

std::string CallError::message() const {
  // std::visit needs one return type from all lambdas, hence the explicit std::string around the
  // fixed text.
  return std::visit(Overloaded{
                        [](const NullPointer& e) {
                          std::string text = "null pointer passed for ";
                          text += e.label;
                          return text;
                        },
                        [](const InvalidArgument& e) { return e.message; },
                        [](const TrelError& error) { return error.message(); },
                        [](const InternalFault&) { return std::string(kInternalFaultMessage); },
                    },
                    variant_);
}

std::string sanitize_message(std::string_view message) {
  std::string text;
  text.reserve(message.size());
  for (const char c : message) {
    // The three bytes a, NUL, b become the four characters a\0b, so the text can outgrow the
    // reserved size.
    if (c == '\0') {
      text += "\\0";
    } else {
      text += c;
    }
  }
  return text;
}

trelkit_status finish_call(CallResult<void>& outcome) noexcept {
  LastErrorSlot* const slot = LastErrorSlot::current();
  if (outcome) {
    if (slot != nullptr) {
      slot->clear();
    }
    return TRELKIT_OK;
  }
  // Taken before the message is built, because the catch block below needs it when that allocation
  // throws.
  const trelkit_status status = outcome.error().status();
  if (slot == nullptr) {
    return status;  // The thread's storage is being torn down: report the status only.
  }
  try {
    slot->store(sanitize_message(outcome.error().message()));
  } catch (...) {
    // Out of memory while building the message: the fixed text of the status still fits.
    slot->store_static(trelkit_error_message(status));
  }
  return status;
}

trelkit_status finish_internal_fault() noexcept {
  if (LastErrorSlot* const slot = LastErrorSlot::current(); slot != nullptr) {
    slot->store_static(kInternalFaultMessage);
  }
  return TRELKIT_ERR_INTERNAL;
}

trelkit_status finish_out_of_memory() noexcept {
  if (LastErrorSlot* const slot = LastErrorSlot::current(); slot != nullptr) {
    slot->store_static(kOutOfMemoryMessage);
  }
  // Shares its status with InvalidArgument; only the stored text tells the two apart.
  return TRELKIT_ERR_INVALID_ARGUMENT;
}

const char* last_error_text() noexcept {
  const LastErrorSlot* const slot = LastErrorSlot::peek();
  return slot != nullptr ? slot->c_str() : "";
}

}  // namespace trelkit::ffi
