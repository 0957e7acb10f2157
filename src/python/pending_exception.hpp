#pragma once

#include "python/python_api.hpp"

namespace trelkit::python {

/// Takes the pending exception off the thread as one normalised exception object (a new
/// reference), or null when none is pending.
inline PyObject* take_pending_exception() noexcept {
#if PY_VERSION_HEX >= 0x030C0000
  return PyErr_GetRaisedException();
#else
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  if (type == nullptr) {
    return nullptr;
  }
  PyErr_NormalizeException(&type, &value, &traceback);
  if (traceback != nullptr && value != nullptr) {
    PyException_SetTraceback(value, traceback);
  }
  Py_XDECREF(type);
  Py_XDECREF(traceback);
  return value;
#endif
}

/// Makes `exception` (the reference is stolen) the pending exception again.
inline void restore_pending_exception(PyObject* exception) noexcept {
#if PY_VERSION_HEX >= 0x030C0000
  PyErr_SetRaisedException(exception);
#else
  PyObject* const type = Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(exception)));
  PyObject* const traceback = PyException_GetTraceback(exception);
  PyErr_Restore(type, exception, traceback);
#endif
}

}  // namespace trelkit::python
