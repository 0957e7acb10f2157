// The extension module `trelkit._tracking`: the tracking controller of <trelkit/tracking.hpp>
// for the package's `tracking` module. A controller lives in a capsule; arguments arrive
// checked and shaped by the package, and a run comes back as a tuple of NumPy arrays that the
// package turns into its result type.
#include "python_api.hpp"  // Python.h first
// Must come before the NumPy include, which names its function table after it. This module has its
// own table, filled by its own exec_module.
#define PY_ARRAY_UNIQUE_SYMBOL trelkit_tracking_numpy_api
#include <numpy/arrayobject.h>

#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <trelkit/tracking.hpp>
#include <vector>

#include "extension_calls.hpp"

namespace {

using trelkit::python::array_of;
using trelkit::python::c_array;
using trelkit::python::guarded;
using trelkit::python::point_list;
using trelkit::python::PyRef;

// Used as a template argument, which a string literal cannot be. Creation and lookup of the
// capsule must share it.
constexpr char kCapsuleName[] = "trelkit._tracking.TrackingController";

// Returns a pointer that the capsule still owns. On null the callers return at once and leave the
// Python error as it is.
trelkit::TrackingController* controller_of(PyObject* capsule) {
  return trelkit::python::capsule_object<trelkit::TrackingController, kCapsuleName>(capsule);
}

constexpr const char kNewDoc[] =
    "new(hold_height, sheet, formation, dt, gain, damping, min_spacing, max_stretch, "
    "keep_team_frame, po_initial)\n--\n\n"
    "A controller for the sheet (n, 2) and the team (n, 2, absolute), as a capsule; "
    "po_initial (3,) or None.";

// Converts the arguments in turn and returns null at the first failure, before any controller
// exists. The finished controller moves into a capsule, which then owns it.
PyObject* new_controller(PyObject* /*module*/, PyObject* args) noexcept {
  return guarded([&]() -> PyObject* {
    float hold = 0.0F;
    PyObject* sheet_object = nullptr;
    PyObject* formation_object = nullptr;
    float dt = 0.0F;
    trelkit::TrackingOptions options;
    // An int, because the "p" code writes an int; it is turned into a bool only after parsing.
    int keep = 1;
    PyObject* po_object = nullptr;
    // Four of the numbers are written straight into `options`, so those fields must remain doubles
    // to match "dddd", while `hold` and `dt` are floats for "f".
    if (PyArg_ParseTuple(args, "fOOfddddpO", &hold, &sheet_object, &formation_object, &dt,
                         &options.gain, &options.damping, &options.limits.min_spacing,
                         &options.limits.max_stretch, &keep, &po_object) == 0) {
      return nullptr;
    }
    options.keep_team_frame = keep != 0;
    const auto sheet = point_list(sheet_object, "sheet");
    // The formation is converted only if the sheet was accepted. A bad sheet therefore keeps its
    // own error, and the single test below covers both.
    const auto formation = sheet ? point_list(formation_object, "formation") : std::nullopt;
    if (!formation) {
      return nullptr;
    }
    // Stays empty for None, and the constructor receives it that way.
    std::optional<trelkit::Point3> po_initial;
    if (po_object != Py_None) {
      const PyRef po = c_array(po_object, NPY_FLOAT32, 1, 3, "po_initial");
      if (po.get() == nullptr) {
        return nullptr;
      }
      trelkit::Point3 p{};
      // Copies sizeof p bytes, so it relies on c_array having delivered three contiguous float32
      // values that match the layout of Point3.
      std::memcpy(p.data(), PyArray_DATA(array_of(po)), sizeof p);
      po_initial = p;
    }
    auto controller = std::make_unique<trelkit::TrackingController>(hold, *sheet, *formation, dt,
                                                                    options, po_initial);
    return trelkit::python::owning_capsule<trelkit::TrackingController, kCapsuleName>(
        std::move(controller));
  });
}

// The array's memory is not initialised, so a caller must write each element before it is read.
// The const_cast only satisfies NumPy's signature; the shape is read, not changed.
PyObject* new_array(int dims, const npy_intp* shape, int type) {
  return PyArray_SimpleNew(dims, const_cast<npy_intp*>(shape), type);
}

// The cast is unchecked: T must match the array's element type, such as float for NPY_FLOAT32. The
// pointer counts in elements and is valid only while the array lives.
template <typename T>
T* data(const PyRef& array) {
  return static_cast<T*>(PyArray_DATA(array_of(array)));
}

constexpr const char kTrackDoc[] =
    "track(controller, positions, velocities)\n--\n\n"
    "len(positions) - 1 control steps along samples at the controller's time, dt apart: "
    "positions (m + 1, 3) of x, y, depth and velocities (m + 1, 3) of their rates, float64. "
    "Returns (times, object, desired, errors, robots, velocities, branches, held_pairs, "
    "reused, failure): the first len(branches) rows hold the steps taken, all m unless "
    "failure, a message, says why the run stopped.";

// Advances the controller itself, so a second call continues from where the first one stopped. The
// result arrays are allocated for the full run first, and each completed step then fills one row.
PyObject* track(PyObject* /*module*/, PyObject* args) noexcept {
  return guarded([&]() -> PyObject* {
    PyObject* capsule = nullptr;
    PyObject* position_object = nullptr;
    PyObject* velocity_object = nullptr;
    if (PyArg_ParseTuple(args, "OOO", &capsule, &position_object, &velocity_object) == 0) {
      return nullptr;
    }
    trelkit::TrackingController* control = controller_of(capsule);
    if (control == nullptr) {
      return nullptr;
    }
    const PyRef positions = c_array(position_object, NPY_FLOAT64, 2, 3, "positions");
    // Velocities are converted only after positions succeeded; otherwise the empty PyRef is null
    // too, and one test catches either failure without replacing the first error.
    const PyRef velocities = positions.get() == nullptr
                                 ? PyRef()
                                 : c_array(velocity_object, NPY_FLOAT64, 2, 3, "velocities");
    if (velocities.get() == nullptr) {
      return nullptr;
    }
    const npy_intp samples = PyArray_DIM(array_of(positions), 0);
    // Equal lengths keep the reads in `sample` within both arrays. A single sample is valid and
    // gives 0 steps: the loop is skipped and the arrays come back empty.
    if (PyArray_DIM(array_of(velocities), 0) != samples || samples < 1) {
      PyErr_SetString(PyExc_ValueError,
                      "positions and velocities need the same number of samples, 1 or more");
      return nullptr;
    }
    // Each step joins two neighbouring samples, so 5 samples make 4 steps.
    const npy_intp steps = samples - 1;
    const auto n = static_cast<npy_intp>(control->robot_count());
    const npy_intp one[1] = {steps};
    const npy_intp three[2] = {steps, 3};
    const npy_intp team[3] = {steps, n, 2};
    PyRef times = PyRef::steal(new_array(1, one, NPY_FLOAT64));
    PyRef object = PyRef::steal(new_array(2, three, NPY_FLOAT64));
    PyRef desired = PyRef::steal(new_array(2, three, NPY_FLOAT64));
    PyRef errors = PyRef::steal(new_array(1, one, NPY_FLOAT64));
    PyRef robots = PyRef::steal(new_array(3, team, NPY_FLOAT32));
    PyRef commanded = PyRef::steal(new_array(3, team, NPY_FLOAT32));
    PyRef held = PyRef::steal(new_array(1, one, NPY_INTP));
    PyRef reused = PyRef::steal(new_array(1, one, NPY_BOOL));
    // A list of tuples rather than an array, because the number of taut cables can differ from
    // step to step.
    PyRef branches = PyRef::steal(PyList_New(0));
    for (const PyRef* r :
         {&times, &object, &desired, &errors, &robots, &commanded, &held, &reused, &branches}) {
      if (r->get() == nullptr) {
        return nullptr;
      }
    }
    const double* p = data<double>(positions);
    const double* v = data<double>(velocities);
    // Row k starts at element 3k: for k = 2, x and y are p[6] and p[7], and the depth is p[8]. The
    // rates sit at the same indices of `v`.
    const auto sample = [&](npy_intp k) {
      return trelkit::DesiredState{
          {p[3 * k], p[3 * k + 1]}, p[3 * k + 2], {v[3 * k], v[3 * k + 1]}, v[3 * k + 2]};
    };
    // Borrowing adds a reference to None, so the PyRef may release it like any other object when a
    // message replaces it.
    PyRef failure = PyRef::borrow(Py_None);
    npy_intp done = 0;
    for (; done < steps; ++done) {
      // A long run can be interrupted (the controller then stands after the last step).
      if ((done & 1023) == 1023 && PyErr_CheckSignals() != 0) {
        // The mask test first holds at done = 1023, then at 2047, so the cost of polling is spread
        // over 1024 steps. The handler's exception stays pending, and the rows recorded so far are
        // dropped.
        return nullptr;
      }
      trelkit::TrackingStep s;
      // The two specific handlers must come first, since both types derive from std::exception.
      // They rethrow, which abandons the whole result, while other exceptions end the run but keep
      // its completed rows.
      try {
        s = control->step(sample(done), sample(done + 1));
      } catch (const std::invalid_argument&) {
        throw;
      } catch (const std::bad_alloc&) {
        throw;
      } catch (const std::exception& error) {
        // what() is copied into a Python string here because `error` is valid only inside the
        // handler. The break leaves row `done` unwritten.
        failure = PyRef::steal(PyUnicode_FromString(error.what()));
        if (failure.get() == nullptr) {
          return nullptr;
        }
        break;
      }
      data<double>(times)[done] = s.time;
      for (std::size_t a = 0; a < 3; ++a) {
        data<double>(object)[3 * done + static_cast<npy_intp>(a)] = s.object[a];
        data<double>(desired)[3 * done + static_cast<npy_intp>(a)] = s.desired[a];
      }
      data<double>(errors)[done] = s.error;
      // A step takes 2n floats: with n = 4, step 3 starts at element 24. The copy needs n points
      // in `s.robots`, each made of two packed floats.
      std::memcpy(data<float>(robots) + 2 * n * done, s.robots.data(),
                  static_cast<std::size_t>(n) * sizeof(trelkit::Point2));
      std::memcpy(data<float>(commanded) + 2 * n * done, s.velocity.data(),
                  static_cast<std::size_t>(n) * sizeof(trelkit::Point2));
      data<npy_intp>(held)[done] = static_cast<npy_intp>(s.held_pairs);
      data<npy_bool>(reused)[done] = s.derivatives_reused ? NPY_TRUE : NPY_FALSE;
      // A new tuple for each step; SET_ITEM hands it the integers, and an early return releases a
      // partly filled one.
      PyRef taut = PyRef::steal(PyTuple_New(static_cast<Py_ssize_t>(s.branch.size())));
      if (taut.get() == nullptr) {
        return nullptr;
      }
      for (std::size_t i = 0; i < s.branch.size(); ++i) {
        PyObject* const item = PyLong_FromSize_t(s.branch[i]);
        if (item == nullptr) {
          return nullptr;
        }
        PyTuple_SET_ITEM(taut.get(), static_cast<Py_ssize_t>(i), item);
      }
      // Appended last, after the row's other values are written, so the list's length equals the
      // number of complete rows. The list takes its own reference.
      if (PyList_Append(branches.get(), taut.get()) != 0) {
        return nullptr;
      }
    }
    // After a failure the arrays keep their full length, and rows beyond len(branches) hold
    // uninitialised memory. The order of the tuple is fixed by the docstring: `branches` precedes
    // `held` and `reused`.
    return Py_BuildValue("(OOOOOOOOOO)", times.get(), object.get(), desired.get(), errors.get(),
                         robots.get(), commanded.get(), branches.get(), held.get(), reused.get(),
                         failure.get());
  });
}

constexpr const char kStateDoc[] =
    "state(controller)\n--\n\n"
    "(time, object (3,) float64, robots (n, 2) float32 absolute, taut cables, extent, steps "
    "taken).";

// Copies the values into new arrays, so a later track call does not alter a state that was already
// returned.
PyObject* state(PyObject* /*module*/, PyObject* args) noexcept {
  return guarded([&]() -> PyObject* {
    PyObject* capsule = nullptr;
    if (PyArg_ParseTuple(args, "O", &capsule) == 0) {
      return nullptr;
    }
    const trelkit::TrackingController* control = controller_of(capsule);
    if (control == nullptr) {
      return nullptr;
    }
    const trelkit::Vector3 p = control->object_position();
    const std::vector<trelkit::Point2> team = control->simulation().absolute_formation();
    const std::vector<std::size_t> taut = control->simulation().taut_cables();
    const npy_intp three[1] = {3};
    const npy_intp shape[2] = {static_cast<npy_intp>(team.size()), 2};
    PyRef object = PyRef::steal(new_array(1, three, NPY_FLOAT64));
    PyRef robots = PyRef::steal(new_array(2, shape, NPY_FLOAT32));
    PyRef cables = PyRef::steal(PyTuple_New(static_cast<Py_ssize_t>(taut.size())));
    if (object.get() == nullptr || robots.get() == nullptr || cables.get() == nullptr) {
      return nullptr;
    }
    // Relies on Vector3 being three packed doubles, which fill the array exactly.
    std::memcpy(data<double>(object), p.data(), sizeof p);
    // The byte count comes from the same `team` vector as the shape, so the two agree.
    std::memcpy(data<float>(robots), team.data(), team.size() * sizeof(trelkit::Point2));
    for (std::size_t i = 0; i < taut.size(); ++i) {
      PyObject* const item = PyLong_FromSize_t(taut[i]);
      if (item == nullptr) {
        return nullptr;
      }
      PyTuple_SET_ITEM(cables.get(), static_cast<Py_ssize_t>(i), item);
    }
    // "O" adds references, so the PyRefs still release theirs; "n" needs the step count as a
    // Py_ssize_t.
    return Py_BuildValue("(dOOOdn)", control->time(), object.get(), robots.get(), cables.get(),
                         control->extent(), static_cast<Py_ssize_t>(control->steps()));
  });
}

PyMethodDef methods[] = {
    {"new", new_controller, METH_VARARGS, kNewDoc},
    {"track", track, METH_VARARGS, kTrackDoc},
    {"state", state, METH_VARARGS, kStateDoc},
    {nullptr, nullptr, 0, nullptr},
};

// Fills this module's NumPy table at import, before any method can run; a negative result makes
// the import fail.
int exec_module(PyObject* /*module*/) noexcept { return _import_array() < 0 ? -1 : 0; }

// The execution slot stores a plain void*, hence the cast, and the zero entry ends the list.
PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
#ifdef Py_mod_multiple_interpreters
    // NumPy's C interface table is process-wide.
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
#endif
    {0, nullptr},
};

// No per-module state is declared: what persists between calls lives in the controllers' capsules.
PyModuleDef definition = {
    PyModuleDef_HEAD_INIT,
    "trelkit._tracking",
    "The tracking controller of <trelkit/tracking.hpp>.",
    0,
    methods,
    slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

// Multi-phase initialisation: this returns the definition, and exec_module runs later, when the
// import system executes the module.
PyMODINIT_FUNC PyInit__tracking() { return PyModuleDef_Init(&definition); }
