#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "fk/geometry.hpp"
#include "python/numpy_api.hpp"

namespace trelkit::python {

// Array arguments. Each takes an array that already passed convert_float32_array, reads it
// during the call only (never keeps it, never writes it) and raises, with `name` as the label
// of its messages, when the shape or layout is not the required one: it sets ValueError or
// TypeError and throws PythonErrorSet.

/// An (n, 2) float32 array as n planar points.
std::vector<Point2> read_planar_points(const char* name, PyArrayObject* array);

/// A (3,) float32 array as one spatial point.
Point3 read_spatial_point(const char* name, PyArrayObject* array);

// Array results: new, writeable, C-contiguous arrays that own a copy of the values, so that
// nothing handed to Python aliases library state. Null with an error set on failure.

/// A 1-D float32 array.
PyObject* floats_to_array(std::span<const float> values);
/// A 1-D uint64 array.
PyObject* indices_to_array(std::span<const std::size_t> indices);
/// A float32 array of shape (n, 2); row i holds point i.
PyObject* planar_points_to_array(std::span<const Point2> points);

/// A planar point as a (2,) float32 array.
PyObject* point_to_array(Point2 point);
/// A spatial point as a (3,) float32 array.
PyObject* point_to_array(Point3 point);

}  // namespace trelkit::python
