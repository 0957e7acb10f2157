#pragma once

// NumPy's C interface is a table of function pointers that `_import_array` fills in once, in
// module.cpp; every other translation unit shares that table through the unique symbol.
#include "python/python_api.hpp"

#define PY_ARRAY_UNIQUE_SYMBOL trelkit_numpy_api
#ifndef TRELKIT_NUMPY_IMPORT_HERE
#define NO_IMPORT_ARRAY
#endif
#include <numpy/arrayobject.h>
