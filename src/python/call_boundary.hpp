#pragma once

#include <exception>
#include <new>
#include <type_traits>

#include "python/exceptions.hpp"
#include "python/python_api.hpp"
#include "python/python_error_set.hpp"

namespace trelkit::python {

/// Runs `body`, the whole of one entry point called by the interpreter. PythonErrorSet leaves
/// the Python error that the body set; std::bad_alloc becomes MemoryError; any other C++
/// exception escaping it becomes the internal-fault exception, so that no fault unwinds into the
/// interpreter. RAII objects of the body (access claims, references) are released on the way. The body returns a PyObject*
/// (null on error), or an int / Py_ssize_t (-1 on error).
template <typename Body>
auto call_boundary(Body&& body) noexcept -> std::invoke_result_t<Body&> {
  using Result = std::invoke_result_t<Body&>;
  try {
    return body();
  } catch (const PythonErrorSet&) {
    // The error is already pending and is the one to report.
  } catch (const std::bad_alloc&) {
    // The working tables of a team too large for the memory.
    PyErr_NoMemory();
  } catch (const std::exception& fault) {
    raise_internal_fault(fault.what());
  } catch (...) {
    raise_internal_fault(nullptr);
  }
  if constexpr (std::is_pointer_v<Result>) {
    return nullptr;
  } else {
    return Result{-1};
  }
}

}  // namespace trelkit::python
