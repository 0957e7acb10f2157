#pragma once

#include "fk/fk_solutions.hpp"
#include "fk/trel_fk.hpp"
#include "python/python_api.hpp"

namespace trelkit::python {

// The engine classes, created once per process on first use. Each returns a borrowed
// reference, or null with an error set.
PyObject* fk_solution_class();
PyObject* fk_solutions_class();
PyObject* trel_fk_class();

/// A new `FkSolutions` instance holding a copy of `cache` (a new reference, or null).
PyObject* new_fk_solutions(const FkSolutions& cache);

/// A new `TrelFk` instance holding a copy of `engine`, cache included (a new reference, or null).
PyObject* new_trel_fk(const TrelFk& engine);

}  // namespace trelkit::python
