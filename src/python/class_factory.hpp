#pragma once

#include <initializer_list>

#include "python/python_api.hpp"

namespace trelkit::python {

/// A new heap class from `type_spec` (a new reference, or null with an error set), with its
/// methods and properties listed in `member_order` placed in its namespace in that order.
/// The interpreter enters all methods before all properties; the documented interface
/// interleaves them.
PyObject* new_class(PyType_Spec& type_spec, std::initializer_list<const char*> member_order);

}  // namespace trelkit::python
