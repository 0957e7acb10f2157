#pragma once

#include <utility>

#include "fk/expected.hpp"
#include "fk/interrupt_poll.hpp"
#include "python/exceptions.hpp"
#include "python/python_api.hpp"
#include "python/python_error_set.hpp"

namespace trelkit::python {

/// Lets the interpreter's signal handlers stop a long update, so that Ctrl-C interrupts it.
/// The module holds the interpreter lock (its thread state attached) through every update, so
/// the poll may run the handlers: PyErr_CheckSignals does so only on the main thread of the main
/// interpreter and answers 0 at once elsewhere. A handler that raises (the default SIGINT handler
/// raises KeyboardInterrupt) leaves its exception pending and stops the update.
inline InterruptPoll signal_poll() noexcept {
  return {[](void* /*context*/) { return PyErr_CheckSignals() != 0; }, nullptr};
}

/// As unwrap, for a core operation that ran with signal_poll: the exception that a signal
/// handler raised stays the one to report, in place of the NoSolution error of the stopped
/// update.
template <typename T>
T unwrap_interruptible(Expected<T>&& result) {
  if (!result && PyErr_Occurred() != nullptr) {
    throw_python_error();
  }
  return unwrap(std::move(result));
}

}  // namespace trelkit::python
