#pragma once

#include <new>
#include <optional>
#include <type_traits>
#include <utility>

#include "python/access_guard.hpp"
#include "python/call_boundary.hpp"
#include "python/python_api.hpp"
#include "python/python_error_set.hpp"

namespace trelkit::python {

/// The layout of every instance of the module's classes: the object header, the access guard
/// and one core record, owned by value.
template <typename Record>
struct Instance {
  PyObject ob_base;
  AccessGuard guard;
  Record record;
};

template <typename Record>
Instance<Record>& instance_of(PyObject* object) noexcept {
  return *reinterpret_cast<Instance<Record>*>(object);
}

/// A new instance of `type` that takes over `record`. Null with an error set on failure.
template <typename Record>
PyObject* new_instance(PyTypeObject* type, Record&& record) {
  static_assert(std::is_nothrow_move_constructible_v<Record>);
  PyObject* const object = type->tp_alloc(type, 0);
  if (object == nullptr) {
    return nullptr;
  }
  // The interpreter allocated (and zeroed) the memory; the C++ members start their lifetime in
  // it here and end it in dealloc_instance.
  Instance<Record>& instance = instance_of<Record>(object);
  ::new (static_cast<void*>(&instance.guard)) AccessGuard();
  ::new (static_cast<void*>(&instance.record)) Record(std::move(record));
  return object;
}

/// The tp_dealloc of every class: destroys the C++ members and frees the memory.
template <typename Record>
void dealloc_instance(PyObject* object) noexcept {
  PyTypeObject* const type = Py_TYPE(object);
  Instance<Record>& instance = instance_of<Record>(object);
  instance.record.~Record();
  instance.guard.~AccessGuard();
  type->tp_free(object);
  Py_DECREF(type);  // instances of heap types hold a reference to their type
}

/// The granted `claim`, or RuntimeError `refusal` raised and PythonErrorSet thrown.
template <typename Claim>
Claim granted_or_raise(std::optional<Claim> claim, const char* refusal) {
  if (!claim) {
    PyErr_SetString(PyExc_RuntimeError, refusal);
    throw_python_error();
  }
  return std::move(*claim);
}

/// Claims shared access, or raises RuntimeError "Already mutably borrowed".
inline AccessGuard::SharedClaim claim_shared(AccessGuard& guard) {
  return granted_or_raise(guard.try_share(), "Already mutably borrowed");
}

/// Claims exclusive access, or raises RuntimeError "Already borrowed".
inline AccessGuard::ExclusiveClaim claim_exclusive(AccessGuard& guard) {
  return granted_or_raise(guard.try_exclusive(), "Already borrowed");
}

/// A reading member without arguments: claims shared access and hands the record to `Read`,
/// which builds the result. Serves as a property getter and as a METH_NOARGS method.
template <typename Record, PyObject* (*Read)(const Record&)>
PyObject* shared_getter(PyObject* self, void* /*closure*/) noexcept {
  return call_boundary([self]() -> PyObject* {
    Instance<Record>& instance = instance_of<Record>(self);
    const auto claim = claim_shared(instance.guard);
    return Read(instance.record);
  });
}

template <typename Record, PyObject* (*Read)(const Record&)>
PyObject* shared_method(PyObject* self, PyObject* /*unused*/) noexcept {
  return shared_getter<Record, Read>(self, nullptr);
}

/// The same as a one-argument slot (tp_repr).
template <typename Record, PyObject* (*Read)(const Record&)>
PyObject* shared_slot(PyObject* self) noexcept {
  return shared_getter<Record, Read>(self, nullptr);
}

/// Python's None, or the optional value converted by `convert`.
template <typename T, typename Convert>
PyObject* optional_to_python(const std::optional<T>& value, Convert convert) {
  if (!value) {
    Py_RETURN_NONE;
  }
  return convert(*value);
}

}  // namespace trelkit::python
