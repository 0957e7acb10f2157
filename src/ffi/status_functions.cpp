// Status texts, the last-error message and the version.

#include "call_frame.hpp"
#include "trelkit/trelkit.h"
#include "trelkit/version.h"

extern "C" {

// Maps a status to a fixed text. The results are string literals, which live as long as the
// library is loaded and must not be freed.
TRELKIT_API const char* trelkit_error_message(trelkit_status status) noexcept {
  switch (status) {
    case TRELKIT_OK:
      return "ok";
    case TRELKIT_ERR_NULL_POINTER:
      return "null pointer";
    case TRELKIT_ERR_INVALID_ARGUMENT:
      return "invalid argument";
    case TRELKIT_ERR_DIMENSION_MISMATCH:
      return "dimension mismatch";
    case TRELKIT_ERR_NO_SOLUTION:
      return "no TREL solution found";
    case TRELKIT_ERR_NO_STABLE_SOLUTION:
      return "no stable TREL solution found";
    case TRELKIT_ERR_INFEASIBLE_FORMATION:
      return "infeasible robot formation";
    case TRELKIT_ERR_INTERNAL:
      return "panic while running trelkit FFI call";
    // Statuses cross a C boundary as plain integers, so a value outside the list still gets a text
    // instead of a null pointer.
    default:
      return "unknown trelkit error";
  }
}

// Unlike trelkit_error_message, this takes no status: the text comes from state kept by the call
// frame.
TRELKIT_API const char* trelkit_last_error_message(void) noexcept {
  return trelkit::ffi::last_error_text();
}

TRELKIT_API const char* trelkit_version(void) noexcept { return TRELKIT_VERSION_STRING; }

}  // extern "C"
