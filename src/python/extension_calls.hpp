#pragma once
// What the package's small extension modules over the C++ headers (_planner, _kinematics,
// _tracking) share: converting arguments to C-contiguous arrays, turning C++ exceptions into
// Python errors, and objects owned by capsules. Include it after <numpy/arrayobject.h>.
//
// Everything here has internal linkage on purpose: each module has its own NumPy API table
// (PY_ARRAY_UNIQUE_SYMBOL), so each must compile its own copy (and may leave some unused).

#include <array>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "python_api.hpp"

namespace trelkit::python {
namespace {

// The point type of every C++ header (an x, y pair of floats).
using Point2 = std::array<float, 2>;

// The array an owned reference holds (one that NumPy made as an array).
[[maybe_unused]] PyArrayObject* array_of(const PyRef& array) noexcept {
  return reinterpret_cast<PyArrayObject*>(array.get());
}

// A C-contiguous array of `type` with `dims` dimensions whose last one is `last` (0: any), or
// an empty reference with a Python error set.
[[maybe_unused]] PyRef c_array(PyObject* object, int type, int dims, npy_intp last,
                               const char* what) {
  PyRef array = PyRef::steal(PyArray_FROMANY(object, type, dims, dims, NPY_ARRAY_IN_ARRAY));
  if (array.get() != nullptr && last != 0 && PyArray_DIM(array_of(array), dims - 1) != last) {
    PyErr_Format(PyExc_ValueError, "%s must have %d columns", what, static_cast<int>(last));
    return {};
  }
  return array;
}

// The points of an (n, 2) float32 array.
[[maybe_unused]] std::vector<Point2> point_copy(const PyRef& array) {
  std::vector<Point2> out(static_cast<std::size_t>(PyArray_DIM(array_of(array), 0)));
  std::memcpy(out.data(), PyArray_DATA(array_of(array)), out.size() * sizeof(Point2));
  return out;
}

// An (n, 2) float32 point list, or nothing with a Python error set.
[[maybe_unused]] std::optional<std::vector<Point2>> point_list(PyObject* object, const char* what) {
  const PyRef array = c_array(object, NPY_FLOAT32, 2, 2, what);
  if (array.get() == nullptr) {
    return std::nullopt;
  }
  return point_copy(array);
}

// A new array holding a copy of `rows` x `columns` values of `data` (float or double; columns 0:
// one dimension of `rows`), or nullptr with a Python error set.
template <typename T>
PyObject* array_copy(const T* data, npy_intp rows, npy_intp columns) {
  static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>);
  constexpr int type = std::is_same_v<T, float> ? NPY_FLOAT32 : NPY_FLOAT64;
  npy_intp shape[2] = {rows, columns};
  PyObject* array = PyArray_SimpleNew(columns == 0 ? 1 : 2, shape, type);
  if (array != nullptr) {
    const npy_intp count = columns == 0 ? rows : rows * columns;
    std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array)), data,
                static_cast<std::size_t>(count) * sizeof(T));
  }
  return array;
}

// Runs a module function's body: invalid input becomes ValueError, exhausted memory
// MemoryError and any other failure RuntimeError, with the exception's message.
template <typename Body>
PyObject* guarded(Body body) noexcept {
  try {
    return body();
  } catch (const std::invalid_argument& error) {
    PyErr_SetString(PyExc_ValueError, error.what());
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& error) {
    PyErr_SetString(PyExc_RuntimeError, error.what());
  }
  return nullptr;
}

template <typename T, const char* Name>
void destroy_capsule(PyObject* capsule) noexcept {
  const std::unique_ptr<T> owned(static_cast<T*>(PyCapsule_GetPointer(capsule, Name)));
}

// A capsule named `Name` that owns `object` (deleted with the capsule), or nullptr with a
// Python error set (the object is then deleted here).
template <typename T, const char* Name>
PyObject* owning_capsule(std::unique_ptr<T> object) {
  PyObject* capsule = PyCapsule_New(object.get(), Name, &destroy_capsule<T, Name>);
  if (capsule != nullptr) {
    static_cast<void>(object.release());
  }
  return capsule;
}

// The object of a capsule made by owning_capsule<T, Name>, or nullptr with a Python error set.
template <typename T, const char* Name>
T* capsule_object(PyObject* capsule) {
  return static_cast<T*>(PyCapsule_GetPointer(capsule, Name));
}

}  // namespace
}  // namespace trelkit::python
