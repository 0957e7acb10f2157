/*
 * Builds a heap class from its spec, then deletes and re-enters the listed members so that the
 * class namespace iterates in the requested order.
 */
#include "python/class_factory.hpp"

#include "python/exceptions.hpp"

namespace trelkit::python {

PyObject* new_class(PyType_Spec& type_spec, std::initializer_list<const char*> member_order) {
  PyRef type = PyRef::steal(PyType_FromSpec(&type_spec));
  if (!type) {
    return nullptr;
  }
  PyObject* const members = reinterpret_cast<PyTypeObject*>(type.get())->tp_dict;
  for (const char* const name : member_order) {
    // Re-entering each member moves it to the end of the (insertion-ordered) namespace.
    PyRef member = PyRef::borrow(PyDict_GetItemString(members, name));
    if (!member) {
      raise_internal_fault("class member missing from its own table");
      return nullptr;
    }
    // `member` keeps the object alive between the deletion and the re-entry.
    if (PyDict_DelItemString(members, name) < 0 ||
        PyDict_SetItemString(members, name, member.get()) < 0) {
      return nullptr;
    }
  }
  // The dictionary was edited directly, so the type's cached lookups must be invalidated.
  PyType_Modified(reinterpret_cast<PyTypeObject*>(type.get()));
  return type.release();
}

}  // namespace trelkit::python
