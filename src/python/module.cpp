// The extension module `_trelkit`: multi-phase initialisation whose one execution step
// registers the version, the exception classes and the classes.
#define TRELKIT_NUMPY_IMPORT_HERE
#include "python/call_boundary.hpp"
#include "python/exceptions.hpp"
#include "python/fk_classes.hpp"
#include "python/numpy_api.hpp"
#include "python/python_api.hpp"
#include "python/simulation_classes.hpp"
#include "trelkit/version.h"

namespace trelkit::python {
namespace {

struct Attribute {
  const char* name;
  PyObject* (*get)();
};

/// The module's attributes after `__version__`, in their order of registration.
constexpr Attribute kAttributes[] = {
    {"TrelError", trel_error_class},
    {"DimensionMismatchError", dimension_mismatch_error_class},
    {"InfeasibleFormationError", infeasible_formation_error_class},
    {"NoSolutionError", no_solution_error_class},
    {"NoStableSolutionError", no_stable_solution_error_class},
    {"FkSolutions", fk_solutions_class},
    {"FkSolution", fk_solution_class},
    {"TrelFk", trel_fk_class},
    {"TrelSimulation", trel_simulation_class},
    {"TrelManualSimulation", trel_manual_simulation_class},
};

int exec_module(PyObject* module) noexcept {
  return call_boundary([module]() -> int {
    // NumPy 1.x's import_array() macro returns NULL, which does not fit an int function.
    if (_import_array() < 0) {
      raise_internal_fault("NumPy's C interface is unavailable");
      return -1;
    }
    if (PyModule_AddStringConstant(module, "__version__", TRELKIT_VERSION_STRING) < 0) {
      return -1;
    }
    for (const Attribute& attribute : kAttributes) {
      PyObject* const object = attribute.get();  // borrowed, kept for the whole process
      if (object == nullptr || PyModule_AddObjectRef(module, attribute.name, object) < 0) {
        return -1;
      }
    }
    return 0;
  });
}

// The interpreter keeps and updates these records for the life of the process.
PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, as_slot(exec_module)},
#ifdef Py_mod_multiple_interpreters
    // The classes are process-wide objects, so one interpreter per process.
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
#endif
#ifdef Py_mod_gil
    // Instances guard themselves (AccessGuard); the module keeps no other mutable state.
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
#endif
    {0, nullptr},
};

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT, "_trelkit", "", 0, nullptr, module_slots, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace trelkit::python

PyMODINIT_FUNC PyInit__trelkit() { return PyModuleDef_Init(&trelkit::python::module_definition); }
