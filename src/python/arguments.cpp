/*
 * Converts Python call arguments to C++ values, and reports each failure by leaving a Python
 * exception set and throwing through throw_python_error. Before throwing, the converters call
 * add_parameter_note, so that the exception names the parameter at fault.
 */
#include "python/arguments.hpp"

#include "python/pending_exception.hpp"

namespace trelkit::python {

void add_parameter_note(const char* parameter) noexcept {
  // The exception is set aside first, so that the calls below run with no error pending and a
  // failure of their own can be cleared without losing it.
  PyObject* const exception = take_pending_exception();
  if (exception == nullptr) {
    return;
  }
  // 3.11 has no C function for notes; the exception's own add_note() does the same.
  PyRef note = PyRef::steal(PyUnicode_FromFormat("while processing '%s'", parameter));
  if (note) {
    PyRef added = PyRef::steal(PyObject_CallMethod(exception, "add_note", "O", note.get()));
    if (!added) {
      PyErr_Clear();  // the original failure matters more than its missing note
    }
  } else {
    PyErr_Clear();
  }
  restore_pending_exception(exception);
}

float convert_float32(PyObject* value, const char* parameter) {
  const double converted = PyFloat_AsDouble(value);
  // -1.0 is also a legitimate result, so only a pending error tells a failed conversion from the
  // number -1.
  if (converted == -1.0 && PyErr_Occurred()) {
    add_parameter_note(parameter);
    throw_python_error();
  }
  return static_cast<float>(converted);
}

PyArrayObject* convert_float32_array(PyObject* value, int ndim, const char* parameter) {
  if (!PyArray_Check(value)) {
    PyErr_Format(PyExc_TypeError, "expected a %d-D numpy.ndarray of dtype float32, got %s", ndim,
                 Py_TYPE(value)->tp_name);
    add_parameter_note(parameter);
    throw_python_error();
  }
  auto* const array = reinterpret_cast<PyArrayObject*>(value);
  PyRef float32 = PyRef::steal(reinterpret_cast<PyObject*>(PyArray_DescrFromType(NPY_FLOAT32)));
  if (!float32) {
    throw_python_error();
  }
  // Nothing is cast: a float64 array is refused, as is a 1-D float32 array where ndim is 2.
  if (PyArray_NDIM(array) != ndim ||
      !PyArray_EquivTypes(PyArray_DESCR(array), reinterpret_cast<PyArray_Descr*>(float32.get()))) {
    PyErr_Format(PyExc_TypeError,
                 "expected a %d-D numpy.ndarray of dtype float32, got a %d-D array of %R", ndim,
                 PyArray_NDIM(array), reinterpret_cast<PyObject*>(PyArray_DESCR(array)));
    add_parameter_note(parameter);
    throw_python_error();
  }
  return array;
}

}  // namespace trelkit::python
