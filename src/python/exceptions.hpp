#pragma once

#include <type_traits>
#include <utility>

#include "fk/expected.hpp"
#include "fk/trel_error.hpp"
#include "python/python_api.hpp"
#include "python/python_error_set.hpp"

namespace trelkit::python {

// The exception classes, created once per process on first use. Each returns a borrowed
// reference, or null with a Python error set.
PyObject* trel_error_class();
PyObject* dimension_mismatch_error_class();
PyObject* infeasible_formation_error_class();
PyObject* no_solution_error_class();
PyObject* no_stable_solution_error_class();

/// The class of internal faults (a broken invariant, a C++ exception escaping the core). It
/// derives from BaseException so that handlers of ordinary errors do not swallow it.
PyObject* internal_fault_class();

/// Raises the exception class of `error`'s kind with the error's message as its only argument.
void raise_core_error(const TrelError& error) noexcept;

/// The value of a core operation's result; on a core error, raises its exception and throws
/// PythonErrorSet.
template <typename T>
T unwrap(Expected<T>&& result) {
  if (!result) {
    raise_core_error(result.error());
    throw_python_error();
  }
  if constexpr (!std::is_void_v<T>) {
    return std::move(result).value();
  }
}

/// Raises an internal fault carrying `description`, or a generic text when it is null or empty.
/// Replaces any pending Python error, which becomes the fault's cause.
void raise_internal_fault(const char* description) noexcept;

}  // namespace trelkit::python
