#pragma once

namespace trelkit::python {

/// Thrown by a converter once it has set a Python error, so that an entry point reads straight
/// on and leaves at the first failure. call_boundary returns the interpreter's error value and
/// leaves that error pending as it is. Not a std::exception: it is never taken for a fault.
struct PythonErrorSet {};

/// Leaves the entry point with the Python error that the caller has just set.
[[noreturn]] inline void throw_python_error() { throw PythonErrorSet{}; }

}  // namespace trelkit::python
