/*
 * Exposes the solver and its results to Python as three classes: an engine, a cache of candidate
 * solutions and a single candidate. Each instance owns its core record by value, and results are
 * copied out, so objects handed out earlier do not change when the engine solves again. Members
 * that read or solve enter through call_boundary, claim the instance's guard (shared to read,
 * exclusive to solve) and convert between Python and core values. Static tables describe each
 * class, and the class functions near the end build it from them on first use.
 */
#include "python/fk_classes.hpp"

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "python/arguments.hpp"
#include "python/array_args.hpp"
#include "python/call_boundary.hpp"
#include "python/class_factory.hpp"
#include "python/exceptions.hpp"
#include "python/instance.hpp"
#include "python/process_object.hpp"
#include "python/signal_poll.hpp"

namespace trelkit::python {
namespace {

// These stay empty until the matching class function below first succeeds. Constant initialisation
// makes them usable whatever the order of start-up.
constinit ProcessObject fk_solution_object;
constinit ProcessObject fk_solutions_object;
constinit ProcessObject trel_fk_object;

PyTypeObject* as_type(PyObject* object) { return reinterpret_cast<PyTypeObject*>(object); }

// The explicit copy is an rvalue, so new_instance deduces the plain record type and moves from it.
// The copy is made before the object is allocated, so one that throws leaves no half-built
// instance behind.
PyObject* new_fk_solution(const FkSolution& entry) {
  PyObject* const type = fk_solution_class();
  if (type == nullptr) {
    return nullptr;
  }
  return new_instance(as_type(type), FkSolution(entry));
}

/// A new list of new FkSolution instances, one per entry.
PyObject* solution_list(std::span<const FkSolution> entries) {
  // The slots start out null and are filled in order. If an item fails, `list` releases the partly
  // filled list together with the items already stored; a list may be freed with null slots.
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(entries.size())));
  if (!list) {
    return nullptr;
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    PyObject* const item = new_fk_solution(entries[i]);
    if (item == nullptr) {
      return nullptr;
    }
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);  // steals item
  }
  return list.release();
}

// --- FkSolution -----------------------------------------------------------------------------

PyObject* solution_stable(const FkSolution& entry) { return PyBool_FromLong(entry.stable); }
PyObject* solution_po(const FkSolution& entry) { return point_to_array(entry.po); }
PyObject* solution_vo(const FkSolution& entry) { return point_to_array(entry.vo); }
PyObject* solution_taut_cables(const FkSolution& entry) {
  return indices_to_array(entry.taut_cables);
}
PyObject* solution_lambda_values(const FkSolution& entry) {
  return floats_to_array(entry.lambda_values);
}

// Shows only stability and the cable indices. A stable entry with taut cables 0 and 2 gives
// `FkSolution(stable=true, taut_cables=[0, 2])`; without cables the brackets are empty.
PyObject* solution_repr(const FkSolution& entry) {
  std::string text = "FkSolution(stable=";
  text += entry.stable ? "true" : "false";
  text += ", taut_cables=[";
  for (std::size_t i = 0; i < entry.taut_cables.size(); ++i) {
    if (i > 0) {
      text += ", ";
    }
    text += std::to_string(entry.taut_cables[i]);
  }
  text += "])";
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

// The interpreter keeps pointers into these tables for the life of the class, and its API
// takes them as non-const.
PyGetSetDef solution_properties[] = {
    {"stable", shared_getter<FkSolution, solution_stable>, nullptr,
     "Whether the candidate is locally stable.", nullptr},
    {"po", shared_getter<FkSolution, solution_po>, nullptr,
     "Object position `Po` as a `float32` array with shape `(3,)`.", nullptr},
    {"vo", shared_getter<FkSolution, solution_vo>, nullptr,
     "Virtual object point `Vo` as a `float32` array with shape `(2,)`.", nullptr},
    {"taut_cables", shared_getter<FkSolution, solution_taut_cables>, nullptr,
     "Taut cable indices for this candidate.", nullptr},
    {"lambda_values", shared_getter<FkSolution, solution_lambda_values>, nullptr,
     "Lagrange multiplier coefficients matching `taut_cables`.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot solution_slots[] = {
    {Py_tp_dealloc, as_slot(dealloc_instance<FkSolution>)},
    {Py_tp_getset, solution_properties},
    {Py_tp_repr, as_slot(shared_slot<FkSolution, solution_repr>)},
    {0, nullptr},
};

// Python code cannot call this class: instances come from new_fk_solution. The basic size must be
// that of the whole Instance, because new_instance constructs the guard and the record in the
// memory that the type allocates.
PyType_Spec solution_spec = {
    "trelkit.FkSolution", sizeof(Instance<FkSolution>), 0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    solution_slots};

// --- FkSolutions ----------------------------------------------------------------------------

PyObject* solutions_new(PyTypeObject* type, PyObject* args, PyObject* kwds) noexcept {
  // The empty format makes any argument an error; the text after the colon is the name shown in
  // the message. A cache made this way starts from a default-constructed record, independent of
  // any engine.
  return call_boundary([&]() -> PyObject* {
    bind_arguments<0>(args, kwds, ":FkSolutions", {});
    return new_instance(type, FkSolutions());
  });
}

// Each read builds a new list of copied entries, so changing the list in Python leaves the cache
// as it was.
PyObject* solutions_entries(const FkSolutions& cache) { return solution_list(cache.entries()); }
PyObject* solutions_stable(const FkSolutions& cache) { return solution_list(cache.stable()); }
PyObject* solutions_is_empty(const FkSolutions& cache) { return PyBool_FromLong(cache.is_empty()); }
PyObject* solutions_stable_count(const FkSolutions& cache) {
  return PyLong_FromSize_t(cache.stable_count());
}
PyObject* solutions_all_count(const FkSolutions& cache) {
  return PyLong_FromSize_t(cache.all_count());
}

// Takes an argument, so shared_method does not fit, and the boundary and the claim are written out
// here. The claim lasts until the result has been built.
PyObject* solutions_closest_stable_to(PyObject* self, PyObject* args, PyObject* kwds) noexcept {
  return call_boundary([&]() -> PyObject* {
    const auto [reference_arg] =
        bind_arguments<1>(args, kwds, "O:closest_stable_to", {"reference"});
    Instance<FkSolutions>& instance = instance_of<FkSolutions>(self);
    const auto claim = claim_shared(instance.guard);
    PyArrayObject* const reference = convert_float32_array(reference_arg.get(), 1, "reference");
    const Point3 point = read_spatial_point("reference", reference);
    // An empty optional becomes None, so index 0 stays distinct from "no branch found". Callers in
    // Python should test for None, not for truth.
    return optional_to_python(instance.record.closest_stable_to(point), PyLong_FromSize_t);
  });
}

// The slot returns a Py_ssize_t, which shared_slot cannot produce. A refused claim comes back as
// -1 with the error set, which the interpreter reads as failure. The length also decides truth in
// Python: a cache with an all_count of 0 is false.
Py_ssize_t solutions_length(PyObject* self) noexcept {
  return call_boundary([self]() -> Py_ssize_t {
    Instance<FkSolutions>& instance = instance_of<FkSolutions>(self);
    const auto claim = claim_shared(instance.guard);
    return static_cast<Py_ssize_t>(instance.record.all_count());
  });
}

PyObject* solutions_repr(const FkSolutions& cache) {
  return PyUnicode_FromFormat("FkSolutions(all_count=%zu, stable_count=%zu)", cache.all_count(),
                              cache.stable_count());
}

PyGetSetDef solutions_properties[] = {
    {"solutions", shared_getter<FkSolutions, solutions_entries>, nullptr,
     "Ordered candidate solutions from the most recent FK update.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The interpreter splits each text at the `--` line: the part before it becomes the signature
// shown by introspection, the rest the docstring. Keep that layout when editing, and keep the null
// entry last, since it ends the table.
PyMethodDef solutions_methods[] = {
    {"stable", as_py_cfunction(shared_method<FkSolutions, solutions_stable>), METH_NOARGS,
     "stable($self)\n--\n\nReturn locally stable candidate solutions."},
    {"is_empty", as_py_cfunction(shared_method<FkSolutions, solutions_is_empty>), METH_NOARGS,
     "is_empty($self)\n--\n\nReturn `True` when no candidates are stored."},
    {"stable_count", as_py_cfunction(shared_method<FkSolutions, solutions_stable_count>),
     METH_NOARGS, "stable_count($self)\n--\n\nCount locally stable candidate solutions."},
    {"all_count", as_py_cfunction(shared_method<FkSolutions, solutions_all_count>), METH_NOARGS,
     "all_count($self)\n--\n\nCount all candidate solutions, stable and unstable."},
    {"closest_stable_to", as_py_cfunction(solutions_closest_stable_to),
     METH_VARARGS | METH_KEYWORDS,
     "closest_stable_to($self, reference)\n--\n\nReturn the index of the stable branch closest "
     "to `reference`, or `None`."},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot solutions_slots[] = {
    {Py_tp_doc, const_cast<char*>("FkSolutions()\n--\n\n")},
    {Py_tp_new, as_slot(solutions_new)},
    {Py_tp_dealloc, as_slot(dealloc_instance<FkSolutions>)},
    {Py_tp_getset, solutions_properties},
    {Py_tp_methods, solutions_methods},
    {Py_mp_length, as_slot(solutions_length)},
    {Py_tp_repr, as_slot(shared_slot<FkSolutions, solutions_repr>)},
    {0, nullptr},
};

// Unlike FkSolution, this class can be called from Python, through solutions_new. Without the
// base-type flag, Python code cannot subclass it.
PyType_Spec solutions_spec = {"trelkit.FkSolutions", sizeof(Instance<FkSolutions>), 0,
                              Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, solutions_slots};

// --- TrelFk ---------------------------------------------------------------------------------

PyObject* engine_new(PyTypeObject* type, PyObject* args, PyObject* kwds) noexcept {
  // No claim is needed, because no instance exists until the last step. Both arguments are
  // converted and the core engine is created first, so a failure in any of them leaves no Python
  // object to undo.
  return call_boundary([&]() -> PyObject* {
    const auto [hold_height_arg, sheet_arg] =
        bind_arguments<2>(args, kwds, "OO:TrelFk", {"hold_height", "sheet"});
    const float hold_height = convert_float32(hold_height_arg.get(), "hold_height");
    PyArrayObject* const sheet_array = convert_float32_array(sheet_arg.get(), 2, "sheet");
    auto sheet = read_planar_points("sheet", sheet_array);
    // A core error from `create` is raised as its Python exception and leaves by PythonErrorSet,
    // which call_boundary turns into null.
    return new_instance(type, unwrap(TrelFk::create(hold_height, std::move(sheet))));
  });
}

PyObject* engine_update_stable_solutions(PyObject* self, PyObject* args, PyObject* kwds) noexcept {
  return call_boundary([&]() -> PyObject* {
    const auto [formation_arg] =
        bind_arguments<1>(args, kwds, "O:update_stable_solutions", {"formation"});
    Instance<TrelFk>& instance = instance_of<TrelFk>(self);
    // Held through solving and copying the result. While it is held, a property read on this
    // engine that is refused shared access raises RuntimeError instead of seeing a half-updated
    // cache.
    const auto claim = claim_exclusive(instance.guard);
    PyArrayObject* const formation_array =
        convert_float32_array(formation_arg.get(), 2, "formation");
    const auto formation = read_planar_points("formation", formation_array);
    unwrap_interruptible(instance.record.update_stable_solutions(formation, signal_poll()));
    // Returns a copy with its own guard, so it can be read while this engine solves again, and a
    // later update does not alter it.
    return new_fk_solutions(instance.record.solutions());
  });
}

PyObject* engine_robot_count(const TrelFk& engine) {
  return PyLong_FromSize_t(engine.robot_count());
}
// Widening to double is exact, so Python sees the float32 value and not the decimal that was
// typed: 0.1 reads back as 0.10000000149011612.
PyObject* engine_hold_height(const TrelFk& engine) {
  return PyFloat_FromDouble(static_cast<double>(engine.hold_height()));
}
PyObject* engine_sheet(const TrelFk& engine) { return planar_points_to_array(engine.sheet()); }
// Gives None while the engine holds no formation; otherwise each read builds its array from the
// stored points.
PyObject* engine_current_formation(const TrelFk& engine) {
  return optional_to_python(engine.current_formation(), [](const std::vector<Point2>& points) {
    return planar_points_to_array(points);
  });
}
// Each read copies the whole cache into a new object, so `engine.solutions is engine.solutions` is
// false. Keep the result in a variable when reading it repeatedly.
PyObject* engine_solutions(const TrelFk& engine) { return new_fk_solutions(engine.solutions()); }

PyMethodDef engine_methods[] = {
    {"update_stable_solutions", as_py_cfunction(engine_update_stable_solutions),
     METH_VARARGS | METH_KEYWORDS,
     "update_stable_solutions($self, formation)\n--\n\nSolve and store forward-kinematics "
     "branches for `formation`."},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef engine_properties[] = {
    {"robot_count", shared_getter<TrelFk, engine_robot_count>, nullptr,
     "Fixed number of robots solved by this engine.", nullptr},
    {"hold_height", shared_getter<TrelFk, engine_hold_height>, nullptr,
     "Fixed robot holding height used to recover the object Z coordinate.", nullptr},
    {"sheet", shared_getter<TrelFk, engine_sheet>, nullptr,
     "Fixed sheet geometry as a `float32` array with shape `(n, 2)`.", nullptr},
    {"current_formation", shared_getter<TrelFk, engine_current_formation>, nullptr,
     "Most recent formation passed to `update_stable_solutions`, if any.", nullptr},
    {"solutions", shared_getter<TrelFk, engine_solutions>, nullptr, "Most recent solution cache.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// There is no repr slot here, so the engine shows the default object representation.
PyType_Slot engine_slots[] = {
    {Py_tp_doc, const_cast<char*>("TrelFk(hold_height, sheet)\n--\n\n")},
    {Py_tp_new, as_slot(engine_new)},
    {Py_tp_dealloc, as_slot(dealloc_instance<TrelFk>)},
    {Py_tp_methods, engine_methods},
    {Py_tp_getset, engine_properties},
    {0, nullptr},
};

PyType_Spec engine_spec = {"trelkit.TrelFk", sizeof(Instance<TrelFk>), 0,
                           Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, engine_slots};

}  // namespace

// The names must match the tables and slots above exactly, because new_class raises an internal
// fault for one it cannot find. A member left out of the list still works but stays ahead of the
// listed ones.
PyObject* fk_solution_class() {
  return fk_solution_object.get_or_create([] {
    return new_class(solution_spec,
                     {"stable", "po", "vo", "taut_cables", "lambda_values", "__repr__"});
  });
}

// `__len__` and `__repr__` are not in the method table; the interpreter adds them to the namespace
// from the slots, which is why they can be ordered here.
PyObject* fk_solutions_class() {
  return fk_solutions_object.get_or_create([] {
    return new_class(solutions_spec, {"solutions", "stable", "is_empty", "stable_count",
                                      "all_count", "closest_stable_to", "__len__", "__repr__"});
  });
}

PyObject* trel_fk_class() {
  return trel_fk_object.get_or_create([] {
    return new_class(engine_spec, {"update_stable_solutions", "robot_count", "hold_height", "sheet",
                                   "current_formation", "solutions"});
  });
}

// Does not catch C++ exceptions: a copy that throws passes through, so callers must run inside
// call_boundary, as the engine's members here do.
PyObject* new_fk_solutions(const FkSolutions& cache) {
  PyObject* const type = fk_solutions_class();
  if (type == nullptr) {
    return nullptr;
  }
  return new_instance(as_type(type), FkSolutions(cache));
}

// The copy gets a fresh guard, so claims on an existing engine object do not affect it. As with
// new_fk_solutions, an exception from the copy reaches the caller.
PyObject* new_trel_fk(const TrelFk& engine) {
  PyObject* const type = trel_fk_class();
  if (type == nullptr) {
    return nullptr;
  }
  return new_instance(as_type(type), TrelFk(engine));
}

}  // namespace trelkit::python
