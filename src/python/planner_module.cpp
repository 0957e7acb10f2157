// The extension module `trelkit._planner`: the formation planner of <trelkit/planner.hpp> for
// the package's `planning` module. A planner lives in a capsule; arguments arrive checked and
// shaped by the package, and placements come back as plain tuples of NumPy arrays and numbers
// that the package turns into its result types.
#include "python_api.hpp"  // Python.h first
// NumPy's header names its function table after this macro, so it must be defined before the
// include below. NO_IMPORT_ARRAY stays undefined here, so this translation unit defines the table
// itself and exec_module fills it.
#define PY_ARRAY_UNIQUE_SYMBOL trelkit_planner_numpy_api
#include <numpy/arrayobject.h>

#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <trelkit/planner.hpp>
#include <vector>

#include "extension_calls.hpp"

namespace {

using trelkit::python::array_copy;
using trelkit::python::array_of;
using trelkit::python::guarded;
using trelkit::python::point_list;
using trelkit::python::PyRef;

// A named array because a string literal cannot be a template argument. new_planner and planner_of
// must pass the same constant, since it identifies the capsule's content.
constexpr char kCapsuleName[] = "trelkit._planner.Planner";

// Converts indices to a new tuple of Python integers in the same order: {0, 2} gives (0, 2), and
// an empty vector gives (). Returns null with the Python error set on failure.
PyObject* cables(const std::vector<std::size_t>& taut) {
  PyRef tuple = PyRef::steal(PyTuple_New(static_cast<Py_ssize_t>(taut.size())));
  if (tuple.get() == nullptr) {
    return nullptr;
  }
  for (std::size_t i = 0; i < taut.size(); ++i) {
    PyObject* const item = PyLong_FromSize_t(taut[i]);
    // On an early return PyRef drops the half-filled tuple; slots not yet filled are null, which
    // tuple deallocation accepts.
    if (item == nullptr) {
      return nullptr;
    }
    // The macro steals `item` and does not release an earlier occupant, so it suits only a slot of
    // a fresh tuple.
    PyTuple_SET_ITEM(tuple.get(), static_cast<Py_ssize_t>(i), item);
  }
  return tuple.release();
}

// (formation, po, taut_cables, (x, y), depth, miss, iterations, others, default_choice), the
// others as a list of (po, taut_cables, distance) and default_choice an index or None.
PyObject* placement_tuple(const trelkit::Placement& p) {
  // front() requires a formation of at least one point. The points are read as consecutive
  // coordinate pairs starting at the first one.
  PyRef formation = PyRef::steal(
      array_copy(p.formation.front().data(), static_cast<npy_intp>(p.formation.size()), 2));
  PyRef po = PyRef::steal(array_copy(p.branch.po.data(), 3, 0));
  PyRef taut = PyRef::steal(cables(p.branch.taut_cables));
  PyRef others = PyRef::steal(PyList_New(0));
  // One test covers all four objects; whichever were created are released by their PyRef.
  if (formation.get() == nullptr || po.get() == nullptr || taut.get() == nullptr ||
      others.get() == nullptr) {
    return nullptr;
  }
  for (const trelkit::OtherBranch& other : p.others) {
    PyRef other_po = PyRef::steal(array_copy(other.branch.po.data(), 3, 0));
    PyRef other_taut = PyRef::steal(cables(other.branch.taut_cables));
    if (other_po.get() == nullptr || other_taut.get() == nullptr) {
      return nullptr;
    }
    // The "O" codes and PyList_Append add references of their own, so the PyRefs of this iteration
    // can still drop theirs.
    PyRef item =
        PyRef::steal(Py_BuildValue("(OOd)", other_po.get(), other_taut.get(), other.distance));
    if (item.get() == nullptr || PyList_Append(others.get(), item.get()) != 0) {
      return nullptr;
    }
  }
  // The test asks whether an index is present, not whether it is nonzero, so index 0 stays 0 and
  // does not become None. Py_NewRef makes both arms new references, as steal needs.
  PyRef choice =
      PyRef::steal(p.default_choice ? PyLong_FromSize_t(*p.default_choice) : Py_NewRef(Py_None));
  if (choice.get() == nullptr) {
    return nullptr;
  }
  // Arguments pass through varargs without conversion, so "n" needs the explicit cast to
  // Py_ssize_t.
  return Py_BuildValue("(OOO(dd)ddnOO)", formation.get(), po.get(), taut.get(), p.offset[0],
                       p.offset[1], p.depth, p.miss, static_cast<Py_ssize_t>(p.iterations),
                       others.get(), choice.get());
}

// The capsule keeps ownership, so the pointer must not be deleted or outlive it. Callers treat
// null as a failure whose Python error is already set.
trelkit::Planner* planner_of(PyObject* capsule) {
  return trelkit::python::capsule_object<trelkit::Planner, kCapsuleName>(capsule);
}

// CPython splits the text at "--" into signature and docstring, provided that it starts with the
// method's name in the table below.
constexpr const char kNewDoc[] =
    "new(hold_height, sheet, min_spacing, max_stretch)\n--\n\n"
    "A planner for the sheet (n, 2) held at hold_height, as a capsule.";

// The body runs inside guarded because this function is noexcept: a C++ exception leaving it would
// terminate the process.
PyObject* new_planner(PyObject* /*module*/, PyObject* args) noexcept {
  return guarded([&]() -> PyObject* {
    float hold = 0.0F;
    PyObject* sheet_object = nullptr;
    double min_spacing = 0.0;
    double max_stretch = 0.0;
    // The parser writes through untyped pointers, so "f" must meet a float and "d" a double. The
    // sheet reference is borrowed from `args`.
    if (PyArg_ParseTuple(args, "fOdd", &hold, &sheet_object, &min_spacing, &max_stretch) == 0) {
      return nullptr;
    }
    const auto sheet = point_list(sheet_object, "sheet");
    if (!sheet) {
      return nullptr;
    }
    // The unique_ptr owns the planner until the capsule takes over, so an exception in between
    // leaks nothing.
    auto planner = std::make_unique<trelkit::Planner>(
        hold, *sheet, trelkit::PairLimits{min_spacing, max_stretch});
    return trelkit::python::owning_capsule<trelkit::Planner, kCapsuleName>(std::move(planner));
  });
}

// The arguments shared by `attempt` and `place`.
struct Target {
  // Borrowed from the capsule, which the argument tuple keeps alive during the call.
  trelkit::Planner* planner = nullptr;
  trelkit::Vector2 offset{};
  double depth = 0.0;
  trelkit::Vector2 centroid{};
  double heading = 0.0;
  // Stays empty when the caller passes None.
  std::vector<trelkit::Point2> start;
  trelkit::PlaceOptions options;
};

// Fills `t` step by step and returns false with a Python error set at the first failure, when `t`
// may be only partly filled.
bool parse_target(PyObject* args, Target& t) {
  PyObject* capsule = nullptr;
  PyObject* start = nullptr;
  Py_ssize_t starts = 0;
  Py_ssize_t iterations = 0;
  double goal = 0.0;
  int select_default = 0;
  // Ten arguments: each "(dd)" takes one pair and fills two doubles, "n" writes a Py_ssize_t, and
  // "p" writes the truth value as an int, not a bool.
  if (PyArg_ParseTuple(args, "O(dd)d(dd)dOnndp", &capsule, &t.offset[0], &t.offset[1], &t.depth,
                       &t.centroid[0], &t.centroid[1], &t.heading, &start, &starts, &iterations,
                       &goal, &select_default) == 0) {
    return false;
  }
  t.planner = planner_of(capsule);
  if (t.planner == nullptr) {
    return false;
  }
  if (start != Py_None) {
    auto formation = point_list(start, "start");
    if (!formation) {
      return false;
    }
    t.start = std::move(*formation);
    t.options.start = t.start;
  }
  // This must precede the casts below: -1 would turn into the largest std::size_t. Zero is let
  // through.
  if (starts < 0 || iterations < 0) {
    PyErr_SetString(PyExc_ValueError, "starts and iterations must be 0 or more");
    return false;
  }
  t.options.starts = static_cast<std::size_t>(starts);
  t.options.iterations = static_cast<std::size_t>(iterations);
  t.options.goal = goal;
  t.options.select_default = select_default != 0;
  return true;
}

constexpr const char kAttemptDoc[] =
    "attempt(planner, offset, depth, centroid, heading, start, starts, iterations, goal, "
    "select_default)\n--\n\n"
    "(placement or None, closest placement or None): the search alone.";

PyObject* attempt(PyObject* /*module*/, PyObject* args) noexcept {
  return guarded([&]() -> PyObject* {
    Target t;
    if (!parse_target(args, t)) {
      return nullptr;
    }
    // The planner holds an engine, so the call keeps the interpreter lock: two threads never
    // share one planner.
    const trelkit::PlanAttempt result =
        t.planner->attempt(t.offset, t.depth, t.centroid, t.heading, t.options);
    // The two results are converted independently. An absent one becomes None, so a search without
    // a placement is an ordinary return value, not an exception.
    PyRef placed =
        PyRef::steal(result.placement ? placement_tuple(*result.placement) : Py_NewRef(Py_None));
    PyRef closest =
        PyRef::steal(result.closest ? placement_tuple(*result.closest) : Py_NewRef(Py_None));
    if (placed.get() == nullptr || closest.get() == nullptr) {
      return nullptr;
    }
    return PyTuple_Pack(2, placed.get(), closest.get());
  });
}

constexpr const char kPlaceDoc[] =
    "place(planner, offset, depth, centroid, heading, start, starts, iterations, goal, "
    "select_default)\n--\n\n"
    "(True, placement) or (False, (reason, nearest placement or None)).";

PyObject* place(PyObject* /*module*/, PyObject* args) noexcept {
  return guarded([&]() -> PyObject* {
    Target t;
    if (!parse_target(args, t)) {
      return nullptr;
    }
    // Declared outside the try so that the Python objects are built after the handler has ended.
    // The code below relies on exactly one of the two being set; other exceptions go on to
    // guarded.
    std::optional<trelkit::Placement> placed;
    std::optional<trelkit::UnreachableTarget> missed;
    try {
      placed = t.planner->place(t.offset, t.depth, t.centroid, t.heading, t.options);
    } catch (const trelkit::UnreachableTarget& error) {
      // Copies the exception, because the caught object may be gone once the handler ends.
      missed = error;
    }
    if (placed) {
      PyRef tuple = PyRef::steal(placement_tuple(*placed));
      return tuple.get() == nullptr ? nullptr : Py_BuildValue("(OO)", Py_True, tuple.get());
    }
    PyRef nearest =
        PyRef::steal(missed->nearest() ? placement_tuple(*missed->nearest()) : Py_NewRef(Py_None));
    if (nearest.get() == nullptr) {
      return nullptr;
    }
    // The inner parentheses build the nested pair, giving (False, (reason, nearest)); "s" makes a
    // new str from the C string.
    return Py_BuildValue("(O(sO))", Py_False, trelkit::describe(missed->reason()), nearest.get());
  });
}

// The null entry ends the table.
PyMethodDef methods[] = {
    {"new", new_planner, METH_VARARGS, kNewDoc},
    {"attempt", attempt, METH_VARARGS, kAttemptDoc},
    {"place", place, METH_VARARGS, kPlaceDoc},
    {nullptr, nullptr, 0, nullptr},
};

// Must succeed before any array function is called, as the table is empty until then. Returning -1
// makes the import fail.
int exec_module(PyObject* /*module*/) noexcept { return _import_array() < 0 ? -1 : 0; }

PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
#ifdef Py_mod_multiple_interpreters
    // NumPy's C interface table is process-wide.
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
#endif
    {0, nullptr},
};

// The size 0 declares no per-module state: each planner belongs to its capsule. The record is not
// const because the interpreter writes to it.
PyModuleDef definition = {
    PyModuleDef_HEAD_INIT,
    "trelkit._planner",
    "The formation planner of <trelkit/planner.hpp>.",
    0,
    methods,
    slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

// Only hands over the definition; the import machinery then creates the module and runs
// exec_module. The suffix after PyInit_ must match the module's last name component.
PyMODINIT_FUNC PyInit__planner() { return PyModuleDef_Init(&definition); }
