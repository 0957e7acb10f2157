/*
 * Copies point data between NumPy arrays and the library's own types, in both directions. The
 * readers check shape and memory layout before they touch the buffer through a raw pointer, and
 * throw with a Python error set. The builders allocate a new array, fill it and hand the reference
 * to the caller; they report a failed allocation by returning null instead of throwing.
 */
#include "python/array_args.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <type_traits>

#include "python/python_error_set.hpp"

namespace trelkit::python {
namespace {

// The readers and builders access NumPy buffers through plain float pointers, which is valid only
// while both types are the same.
static_assert(sizeof(npy_float32) == sizeof(float) && std::is_same_v<npy_float32, float>);
static_assert(sizeof(npy_uint64) == sizeof(std::size_t));

/// A new array of shape `dims` with elements of `type`, owning its own buffer.
template <std::size_t N>
PyObject* new_array(const std::array<npy_intp, N>& dims, int type) {
  // NumPy takes the dimensions through a non-const pointer but only reads them, so the const_cast
  // is harmless.
  return PyArray_SimpleNew(static_cast<int>(N), const_cast<npy_intp*>(dims.data()), type);
}

bool is_contiguous_aligned(PyArrayObject* array) {
  return PyArray_IS_C_CONTIGUOUS(array) && PyArray_ISALIGNED(array) &&
         PyArray_DATA(array) != nullptr;
}

}  // namespace

// Needs a 2-D array, since both dimensions are read unchecked. An empty (0, 2) array returns
// before the alignment and data pointer tests, which matter only when there are elements to read.
std::vector<Point2> read_planar_points(const char* name, PyArrayObject* array) {
  const npy_intp rows = PyArray_DIM(array, 0);
  const npy_intp columns = PyArray_DIM(array, 1);
  if (columns != 2) {
    PyErr_Format(PyExc_ValueError, "%s must have shape (n, 2); got (%zd, %zd)", name,
                 static_cast<Py_ssize_t>(rows), static_cast<Py_ssize_t>(columns));
    throw_python_error();
  }
  if (!PyArray_IS_C_CONTIGUOUS(array)) {
    PyErr_Format(PyExc_TypeError, "%s must be C-contiguous", name);
    throw_python_error();
  }
  std::vector<Point2> points;
  if (rows == 0) {
    return points;
  }
  if (!is_contiguous_aligned(array)) {
    PyErr_Format(PyExc_TypeError, "%s must be a C-contiguous, aligned float32 array", name);
    throw_python_error();
  }
  const auto* const values = static_cast<const float*>(PyArray_DATA(array));
  points.reserve(static_cast<std::size_t>(rows));
  for (npy_intp i = 0; i < rows; ++i) {
    // Contiguity makes the row stride exactly two floats: row 1 is values[2] and values[3]. A
    // strided view would break this indexing.
    points.push_back(Point2{values[2 * i], values[2 * i + 1]});
  }
  return points;
}

Point3 read_spatial_point(const char* name, PyArrayObject* array) {
  const npy_intp length = PyArray_DIM(array, 0);
  if (length != 3) {
    PyErr_Format(PyExc_ValueError, "%s must have shape (3,); got (%zd,)", name,
                 static_cast<Py_ssize_t>(length));
    throw_python_error();
  }
  if (!is_contiguous_aligned(array)) {
    PyErr_Format(PyExc_TypeError, "%s must be a C-contiguous, aligned float32 array", name);
    throw_python_error();
  }
  const auto* const values = static_cast<const float*>(PyArray_DATA(array));
  return Point3{values[0], values[1], values[2]};
}

PyObject* floats_to_array(std::span<const float> values) {
  PyObject* const result = new_array(std::array{static_cast<npy_intp>(values.size())}, NPY_FLOAT32);
  // On null the allocation has already set the Python error, so null is passed straight on.
  if (result != nullptr) {
    std::copy(values.begin(), values.end(),
              static_cast<float*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(result))));
  }
  return result;
}

PyObject* indices_to_array(std::span<const std::size_t> indices) {
  PyObject* const result = new_array(std::array{static_cast<npy_intp>(indices.size())}, NPY_UINT64);
  if (result != nullptr) {
    auto* const out =
        static_cast<npy_uint64*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(result)));
    // Converts each element, because std::size_t and npy_uint64 may be distinct types even at
    // equal size.
    std::transform(indices.begin(), indices.end(), out,
                   [](std::size_t index) { return static_cast<npy_uint64>(index); });
  }
  return result;
}

PyObject* planar_points_to_array(std::span<const Point2> points) {
  PyObject* const result =
      new_array(std::array{static_cast<npy_intp>(points.size()), npy_intp{2}}, NPY_FLOAT32);
  if (result != nullptr) {
    auto* out = static_cast<float*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(result)));
    // Writes x and y in turn, which matches the row-major layout of a new array: two points fill
    // it as x0, y0, x1, y1.
    for (const Point2& point : points) {
      *out++ = point.x;
      *out++ = point.y;
    }
  }
  return result;
}

PyObject* point_to_array(Point2 point) {
  const std::array values{point.x, point.y};
  // The local array may go out of scope on return, since floats_to_array copies its values.
  return floats_to_array(values);
}

PyObject* point_to_array(Point3 point) {
  const std::array values{point.x, point.y, point.z};
  return floats_to_array(values);
}

}  // namespace trelkit::python
