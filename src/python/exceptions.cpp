/*
 * Creates the exception classes on first use and turns core errors and C++ faults into pending
 * Python errors. Ordinary classes descend from TrelError, and creating one creates that base
 * first. The raising functions only set the thread's error and return nothing, so the caller must
 * still return its own error value or throw.
 */
#include "python/exceptions.hpp"

#include "python/pending_exception.hpp"
#include "python/process_object.hpp"

namespace trelkit::python {
namespace {

constexpr const char* kGenericFault = "internal fault in trelkit";

constinit ProcessObject trel_error;
constinit ProcessObject dimension_mismatch_error;
constinit ProcessObject infeasible_formation_error;
constinit ProcessObject no_solution_error;
constinit ProcessObject no_stable_solution_error;
constinit ProcessObject internal_fault;

// A null base means that creating the parent class already set an error, which is passed on
// unchanged. A failure here becomes an internal fault with the original error as its cause.
PyObject* new_exception_class(const char* dotted_name, PyObject* base) {
  if (base == nullptr) {
    return nullptr;
  }
  PyObject* const created = PyErr_NewException(dotted_name, base, nullptr);
  if (created == nullptr) {
    raise_internal_fault("Failed to initialize new exception type.");
  }
  return created;
}

template <PyObject* (*Base)()>
PyObject* derived_class(ProcessObject& slot, const char* dotted_name) {
  return slot.get_or_create([dotted_name] { return new_exception_class(dotted_name, Base()); });
}

// A template argument must be a constant, while PyExc_Exception is a variable filled at run time,
// so a function supplies it.
PyObject* base_exception() { return PyExc_Exception; }

}  // namespace

PyObject* trel_error_class() {
  return derived_class<base_exception>(trel_error, "trelkit.TrelError");
}

PyObject* dimension_mismatch_error_class() {
  return derived_class<trel_error_class>(dimension_mismatch_error,
                                         "trelkit.DimensionMismatchError");
}

PyObject* infeasible_formation_error_class() {
  return derived_class<trel_error_class>(infeasible_formation_error,
                                         "trelkit.InfeasibleFormationError");
}

PyObject* no_solution_error_class() {
  return derived_class<trel_error_class>(no_solution_error, "trelkit.NoSolutionError");
}

PyObject* no_stable_solution_error_class() {
  return derived_class<trel_error_class>(no_stable_solution_error, "trelkit.NoStableSolutionError");
}

// Built directly rather than through new_exception_class, which reports failures by raising this
// very class and would recurse.
PyObject* internal_fault_class() {
  return internal_fault.get_or_create([] {
    return PyErr_NewExceptionWithDoc(
        "trelkit.InternalFault",
        "An internal fault of trelkit: a broken invariant, never an ordinary error.",
        PyExc_BaseException, nullptr);
  });
}

void raise_core_error(const TrelError& error) noexcept {
  PyObject* type = nullptr;
  switch (error.kind()) {
    case TrelErrorKind::NoSolution:
      type = no_solution_error_class();
      break;
    case TrelErrorKind::NoStableSolution:
      type = no_stable_solution_error_class();
      break;
    case TrelErrorKind::InfeasibleFormation:
      type = infeasible_formation_error_class();
      break;
    case TrelErrorKind::DimensionMismatch:
      type = dimension_mismatch_error_class();
      break;
  }
  // Null has two sources: a class that could not be created, with its error pending, or a kind
  // outside the switch, with none pending. Only the second needs a new error here.
  if (type == nullptr) {
    if (!PyErr_Occurred()) {
      raise_internal_fault("unknown error kind");
    }
    return;
  }
  try {
    const std::string message = error.message();
    PyRef text = PyRef::steal(
        PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size())));
    if (text) {
      // A single object (not a tuple) becomes the exception's only argument.
      PyErr_SetObject(type, text.get());
    }
  } catch (...) {
    // Building the message may throw, and nothing may leave a noexcept function.
    raise_internal_fault(nullptr);
  }
}

void raise_internal_fault(const char* description) noexcept {
  // Taken off first, because the Python calls below must not run with an error pending.
  PyRef cause = PyRef::steal(take_pending_exception());
  PyObject* const type = internal_fault_class();
  if (type == nullptr) {
    return;  // the failure to create the class is the error to report
  }
  const char* const text =
      (description != nullptr && *description != '\0') ? description : kGenericFault;
  PyRef message = PyRef::steal(PyUnicode_FromString(text));
  if (!message) {
    return;
  }
  PyRef fault = PyRef::steal(PyObject_CallOneArg(type, message.get()));
  if (!fault) {
    return;
  }
  if (cause) {
    PyException_SetCause(fault.get(), cause.release());  // steals the cause
  }
  PyErr_SetObject(type, fault.get());
}

}  // namespace trelkit::python
