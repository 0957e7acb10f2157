#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "python/numpy_api.hpp"
#include "python/python_api.hpp"
#include "python/python_error_set.hpp"

namespace trelkit::python {

/// The arguments of one call bound to parameters; an absent optional parameter is null.
template <std::size_t N>
using BoundArguments = std::array<PyRef, N>;

/// Binds `args` and `kwds` to the parameters `names` by Python's rules: by position or by
/// keyword; missing, surplus, unknown or twice-given arguments raise TypeError. `format` is
/// the interpreter's format of N 'O' units with '|' before the optional ones and ':' before the
/// callable's name (e.g. "OO|O:init"). Returns strong references; throws PythonErrorSet with
/// TypeError set.
template <std::size_t N>
BoundArguments<N> bind_arguments(PyObject* args, PyObject* kwds, const char* format,
                                 const std::array<const char*, N>& names) {
  std::array<const char*, N + 1> keywords{};
  std::copy(names.begin(), names.end(), keywords.begin());
  std::array<PyObject*, N> slots{};
  const int bound = [&]<std::size_t... I>(std::index_sequence<I...>) {
    // The interpreter reads the keyword list but, before 3.13, declares it non-const.
    return PyArg_ParseTupleAndKeywords(args, kwds, format, const_cast<char**>(keywords.data()),
                                       &slots[I]...);
  }
  (std::make_index_sequence<N>{});
  if (!bound) {
    throw_python_error();
  }
  BoundArguments<N> result;
  for (std::size_t i = 0; i < N; ++i) {
    result[i] = PyRef::borrow(slots[i]);
  }
  return result;
}

// The converters below throw PythonErrorSet on failure, with the Python error set.

/// Converts `value` as float() does and rounds the double to the nearest float32. On failure
/// the error carries the note "while processing '{parameter}'".
float convert_float32(PyObject* value, const char* parameter);

/// Accepts `value` only as a NumPy array (subclasses included) of exactly `ndim` dimensions
/// whose dtype is equivalent to native-order float32. Otherwise raises TypeError with the note
/// "while processing '{parameter}'". Returns the array, borrowed from `value`.
PyArrayObject* convert_float32_array(PyObject* value, int ndim, const char* parameter);

/// Adds the note "while processing '{parameter}'" to the pending exception.
void add_parameter_note(const char* parameter) noexcept;

}  // namespace trelkit::python
