#pragma once

#include "python/python_api.hpp"

namespace trelkit::python {

// The simulation classes, created once per process on first use. Each returns a borrowed
// reference, or null with an error set.
PyObject* trel_simulation_class();
PyObject* trel_manual_simulation_class();

}  // namespace trelkit::python
