/*
 * Exposes TrelSimulation and TrelManualSimulation to Python as two types whose instances hold the
 * C++ object, the record, beside a guard. An entry point with arguments binds them, converts them,
 * reads the points into C++ values, calls the core and turns the result into a Python object, all
 * inside call_boundary. Failures leave by exception, so no step tests the one before it. Calls
 * that change a simulation claim its guard first, and those that solve also pass signal_poll, so
 * that Ctrl-C can stop them. Read-only members are plain functions on a const simulation, adapted
 * by shared_method or shared_getter. Method, property and slot tables feed a type spec, from which
 * each class is built on first request.
 */
#include "python/simulation_classes.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "python/arguments.hpp"
#include "python/array_args.hpp"
#include "python/call_boundary.hpp"
#include "python/class_factory.hpp"
#include "python/exceptions.hpp"
#include "python/fk_classes.hpp"
#include "python/instance.hpp"
#include "python/process_object.hpp"
#include "python/signal_poll.hpp"
#include "simulation/trel_manual_simulation.hpp"
#include "simulation/trel_simulation.hpp"

namespace trelkit::python {
namespace {

// constinit rules out a run-time constructor, so a class can be requested at any point of start-up
// without depending on the order of static initialisation.
constinit ProcessObject trel_simulation_object;
constinit ProcessObject trel_manual_simulation_object;

/// The float32 nearest to 1/30, the default time step.
constexpr float kDefaultDt = 0.033333335F;

/// Converts an optional (3,) float32 parameter: null when absent or None.
PyArrayObject* convert_optional_point(PyObject* value, const char* parameter) {
  // Null here means "not given", not failure: a failed conversion leaves by exception. That is why
  // read_optional_point can map null to the origin without asking whether a Python error is
  // pending.
  if (value == nullptr || value == Py_None) {
    return nullptr;
  }
  return convert_float32_array(value, 1, parameter);
}

/// Reads an optional spatial point; (0, 0, 0) when absent.
Point3 read_optional_point(const char* name, PyArrayObject* array) {
  return array == nullptr ? Point3{} : read_spatial_point(name, array);
}

PyObject* index_to_python(const std::optional<std::size_t>& index) {
  return optional_to_python(index, PyLong_FromSize_t);
}

// point_to_array accepts both Point2 and Point3 in this file, so its bare name would not say which
// one to pass; the lambda settles on Point3.
PyObject* local_point_to_python(const std::optional<Point3>& point) {
  return optional_to_python(point, [](Point3 p) { return point_to_array(p); });
}

// --- TrelSimulation -------------------------------------------------------------------------

PyObject* simulation_new(PyTypeObject* type, PyObject* args, PyObject* kwds) noexcept {
  // The function is noexcept and is called from C, so an exception must not get past this lambda's
  // caller; call_boundary turns it into the interpreter's error value.
  return call_boundary([&]() -> PyObject* {
    // Names after the `|` in the format are optional and arrive null when left out.
    // TrelSimulation(h, s, f, dt=0.01), for example, gives a null po_initial_arg and a set dt_arg.
    // The bindings, the format and the name list must keep the same order.
    const auto [hold_height_arg, sheet_arg, formation_arg, po_initial_arg, dt_arg] =
        bind_arguments<5>(args, kwds, "OOO|OO:TrelSimulation",
                          {"hold_height", "sheet", "initial_formation", "po_initial", "dt"});
    const float hold_height = convert_float32(hold_height_arg.get(), "hold_height");
    PyArrayObject* const sheet_array = convert_float32_array(sheet_arg.get(), 2, "sheet");
    PyArrayObject* const formation_array =
        convert_float32_array(formation_arg.get(), 2, "initial_formation");
    PyArrayObject* const po_initial = convert_optional_point(po_initial_arg.get(), "po_initial");
    // None is no number here: only an absent dt takes the default.
    const float dt = dt_arg ? convert_float32(dt_arg.get(), "dt") : kDefaultDt;

    // Points are read only after all five arguments have been converted, so an unusable dt is
    // reported ahead of anything read_planar_points rejects. `sheet` is not const because create
    // takes it over by move.
    auto sheet = read_planar_points("sheet", sheet_array);
    const auto formation = read_planar_points("initial formation", formation_array);
    const Point3 reference = read_optional_point("po_initial", po_initial);
    // The Python object is made only once create has succeeded, so a wrong point count, a failed
    // first solve or an interrupt leaves no half-built instance behind.
    return new_instance(
        type, unwrap_interruptible(TrelSimulation::create(hold_height, std::move(sheet), formation,
                                                          reference, dt, signal_poll())));
  });
}

// Replaces the velocities of the whole team without moving it; they stay in force for each later
// step until replaced again. With dt = 0.1, a robot given (0.3, 0) moves 0.03 along x per step.
PyObject* simulation_set_velocity(PyObject* self, PyObject* args, PyObject* kwds) noexcept {
  return call_boundary([&]() -> PyObject* {
    const auto [velocity_arg] = bind_arguments<1>(args, kwds, "O:set_velocity", {"velocity"});
    Instance<TrelSimulation>& instance = instance_of<TrelSimulation>(self);
    // A local object, so the claim lasts until the lambda returns or throws. It is taken before
    // the conversion and thus covers everything from there to the assignment.
    const auto claim = claim_exclusive(instance.guard);
    PyArrayObject* const velocity_array = convert_float32_array(velocity_arg.get(), 2, "velocity");
    const auto velocity = read_planar_points("velocity", velocity_array);
    // Plain unwrap is enough: set_velocity neither solves nor polls for signals, so no handler's
    // exception can be waiting. A count that differs from the robot count fails here and keeps the
    // old velocities.
    unwrap(instance.record.set_velocity(velocity));
    Py_RETURN_NONE;
  });
}

// Moves the robots first and solves afterwards. If the solve fails or is interrupted, the robots
// stay moved while the old selection remains, so calling step again after KeyboardInterrupt
// advances by a second dt rather than repeating the first. With all velocities zero the core
// returns at once, without solving or polling.
PyObject* simulation_step(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_boundary([self]() -> PyObject* {
    Instance<TrelSimulation>& instance = instance_of<TrelSimulation>(self);
    // Must stay ahead of the solve: signal_poll can run Python signal handlers in the middle of
    // it, and such a handler may call back into this same object while its record is half updated.
    const auto claim = claim_exclusive(instance.guard);
    unwrap_interruptible(instance.record.step(signal_poll()));
    Py_RETURN_NONE;
  });
}

// The core stores these coordinates. They equal the constructor's input until a step moves some
// robot, and are then rebuilt as local formation plus global position.
PyObject* simulation_absolute_formation(const TrelSimulation& simulation) {
  return planar_points_to_array(simulation.absolute_formation());
}
// Computed on each call from the local selection and the frame origin; z needs no shift because
// the origin is planar.
PyObject* simulation_absolute_object_position(const TrelSimulation& simulation) {
  return point_to_array(simulation.absolute_object_position());
}
PyObject* simulation_fk_engine(const TrelSimulation& simulation) {
  return new_trel_fk(simulation.fk_engine());
}
PyObject* simulation_global_position(const TrelSimulation& simulation) {
  return point_to_array(simulation.global_position());
}
// Coordinates relative to robot 0, not to the centroid. An initial formation starting (2, 1), (3,
// 1) reads back as (0, 0), (1, 0), with global_position (2, 1).
PyObject* simulation_formation(const TrelSimulation& simulation) {
  return planar_points_to_array(simulation.formation());
}
PyObject* simulation_object_position(const TrelSimulation& simulation) {
  return point_to_array(simulation.object_position());
}
PyObject* simulation_taut_cables(const TrelSimulation& simulation) {
  return indices_to_array(simulation.taut_cables());
}
// The number counts positions in the list that `solutions` returns, unstable branches included,
// and is chosen anew by each successful solve.
PyObject* simulation_solution_index(const TrelSimulation& simulation) {
  return index_to_python(simulation.solution_index());
}
// Widening float32 to double is exact, so Python sees the rounded float32 value: the default reads
// as about 0.0333333351 and does not compare equal to 1/30.
PyObject* simulation_dt(const TrelSimulation& simulation) {
  return PyFloat_FromDouble(static_cast<double>(simulation.dt()));
}
// Holds (0, 0) for each robot until set_velocity is first called.
PyObject* simulation_velocity(const TrelSimulation& simulation) {
  return planar_points_to_array(simulation.velocity());
}
PyObject* simulation_solutions(const TrelSimulation& simulation) {
  return new_fk_solutions(simulation.fk_engine().solutions());
}

// Functions taking keywords have three parameters, unlike PyCFunction, hence the cast; the METH_
// flags tell the interpreter which shape to call, so flags and signature must change together. The
// text before `--` in a docstring is what Python shows as the signature. The null row ends the
// table.
PyMethodDef simulation_methods[] = {
    {"set_velocity", as_py_cfunction(simulation_set_velocity), METH_VARARGS | METH_KEYWORDS,
     "set_velocity($self, velocity)\n--\n\nSet one XY velocity vector per robot from a `(n, 2)` "
     "`float32` array."},
    {"step", as_py_cfunction(simulation_step), METH_NOARGS,
     "step($self)\n--\n\nAdvance the simulation by one fixed time step."},
    {"absolute_formation",
     as_py_cfunction(shared_method<TrelSimulation, simulation_absolute_formation>), METH_NOARGS,
     "absolute_formation($self)\n--\n\nCurrent robot formation in absolute coordinates."},
    {"absolute_object_position",
     as_py_cfunction(shared_method<TrelSimulation, simulation_absolute_object_position>),
     METH_NOARGS,
     "absolute_object_position($self)\n--\n\nSelected object position in absolute coordinates."},
    {"solutions", as_py_cfunction(shared_method<TrelSimulation, simulation_solutions>), METH_NOARGS,
     "solutions($self)\n--\n\nCached FK solutions from the underlying solver."},
    {nullptr, nullptr, 0, nullptr},
};

// The null after each getter is the missing setter, which makes the property read-only: assigning
// to it raises AttributeError. Velocity is therefore changed through set_velocity alone.
PyGetSetDef simulation_properties[] = {
    {"fk_engine", shared_getter<TrelSimulation, simulation_fk_engine>, nullptr,
     "Snapshot of the underlying FK engine and its latest solution cache.", nullptr},
    {"global_position", shared_getter<TrelSimulation, simulation_global_position>, nullptr,
     "Local-frame origin in absolute coordinates.", nullptr},
    {"formation", shared_getter<TrelSimulation, simulation_formation>, nullptr,
     "Current robot formation in the local frame.", nullptr},
    {"object_position", shared_getter<TrelSimulation, simulation_object_position>, nullptr,
     "Selected object position in the local frame.", nullptr},
    {"taut_cables", shared_getter<TrelSimulation, simulation_taut_cables>, nullptr,
     "Taut cable indices for the currently selected branch.", nullptr},
    {"solution_index", shared_getter<TrelSimulation, simulation_solution_index>, nullptr,
     "Index of the selected branch in the FK solution cache.", nullptr},
    {"dt", shared_getter<TrelSimulation, simulation_dt>, nullptr, "Fixed integration time step.",
     nullptr},
    {"velocity", shared_getter<TrelSimulation, simulation_velocity>, nullptr,
     "Current per-robot velocity array.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// There is no Py_tp_init slot: construction happens entirely in simulation_new, so calling
// __init__ again on an existing object does not reset it.
PyType_Slot simulation_slots[] = {
    {Py_tp_doc, const_cast<char*>("TrelSimulation(hold_height, sheet, initial_formation, "
                                  "po_initial=None, dt=0.033333335)\n--\n\n")},
    {Py_tp_new, as_slot(simulation_new)},
    {Py_tp_dealloc, as_slot(dealloc_instance<TrelSimulation>)},
    {Py_tp_methods, simulation_methods},
    {Py_tp_getset, simulation_properties},
    {0, nullptr},
};

// The instance size must be that of the whole Instance, guard included, since the record lives
// inside the Python object. Without Py_TPFLAGS_BASETYPE Python code cannot subclass the type, and
// IMMUTABLETYPE keeps it from replacing attributes on the class.
PyType_Spec simulation_spec = {"trelkit.TrelSimulation", sizeof(Instance<TrelSimulation>), 0,
                               Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, simulation_slots};

// --- TrelManualSimulation -------------------------------------------------------------------

PyObject* manual_new(PyTypeObject* type, PyObject* args, PyObject* kwds) noexcept {
  // Needs neither unwrap_interruptible nor a poll, because creating a manual simulation solves
  // nothing; the first solve comes with the first formation.
  return call_boundary([&]() -> PyObject* {
    const auto [hold_height_arg, sheet_arg] =
        bind_arguments<2>(args, kwds, "OO:TrelManualSimulation", {"hold_height", "sheet"});
    const float hold_height = convert_float32(hold_height_arg.get(), "hold_height");
    PyArrayObject* const sheet_array = convert_float32_array(sheet_arg.get(), 2, "sheet");
    auto sheet = read_planar_points("sheet", sheet_array);
    return new_instance(type, unwrap(TrelManualSimulation::create(hold_height, std::move(sheet))));
  });
}

// An ordinary method named `init`, not Python's __init__. It may be called again at any time to
// choose the branch by an explicit reference instead of by the previous selection.
PyObject* manual_init(PyObject* self, PyObject* args, PyObject* kwds) noexcept {
  return call_boundary([&]() -> PyObject* {
    const auto [formation_arg, po_initial_arg] =
        bind_arguments<2>(args, kwds, "O|O:init", {"formation", "po_initial"});
    Instance<TrelManualSimulation>& instance = instance_of<TrelManualSimulation>(self);
    const auto claim = claim_exclusive(instance.guard);
    PyArrayObject* const formation_array =
        convert_float32_array(formation_arg.get(), 2, "formation");
    PyArrayObject* const po_initial = convert_optional_point(po_initial_arg.get(), "po_initial");
    const auto formation = read_planar_points("formation", formation_array);
    // Left out or None, po_initial becomes the absolute origin, not the team's centroid, so a team
    // far from (0, 0) gets a reference far off to one side.
    const Point3 reference = read_optional_point("po_initial", po_initial);
    return point_to_array(
        unwrap_interruptible(instance.record.init(formation, reference, signal_poll())));
  });
}

// Also works before `init`: with no earlier selection, the core measures from the new centroid at
// height 0.
PyObject* manual_get_new_stable_solution(PyObject* self, PyObject* args, PyObject* kwds) noexcept {
  return call_boundary([&]() -> PyObject* {
    const auto [formation_arg] =
        bind_arguments<1>(args, kwds, "O:get_new_stable_solution", {"formation"});
    Instance<TrelManualSimulation>& instance = instance_of<TrelManualSimulation>(self);
    const auto claim = claim_exclusive(instance.guard);
    PyArrayObject* const formation_array =
        convert_float32_array(formation_arg.get(), 2, "formation");
    const auto formation = read_planar_points("formation", formation_array);
    // The returned point is absolute, whereas the object_position property gives the same
    // selection relative to the centroid.
    return point_to_array(
        unwrap_interruptible(instance.record.get_new_stable_solution(formation, signal_poll())));
  });
}

PyObject* manual_fk_engine(const TrelManualSimulation& simulation) {
  return new_trel_fk(simulation.fk_engine());
}
PyObject* manual_global_position(const TrelManualSimulation& simulation) {
  return point_to_array(simulation.global_position());
}
// Present as soon as a formation has passed the point count check, even if its solve then failed;
// object_position and solution_index appear only after a successful selection.
PyObject* manual_formation(const TrelManualSimulation& simulation) {
  return optional_to_python(simulation.formation(), [](const std::vector<Point2>& points) {
    return planar_points_to_array(points);
  });
}
PyObject* manual_object_position(const TrelManualSimulation& simulation) {
  return local_point_to_python(simulation.object_position());
}
PyObject* manual_absolute_object_position(const TrelManualSimulation& simulation) {
  return local_point_to_python(simulation.absolute_object_position());
}
// Has no absent state, unlike the optional members: before the first selection the array is simply
// empty.
PyObject* manual_taut_cables(const TrelManualSimulation& simulation) {
  return indices_to_array(simulation.taut_cables());
}
PyObject* manual_solution_index(const TrelManualSimulation& simulation) {
  return index_to_python(simulation.solution_index());
}
PyObject* manual_solutions(const TrelManualSimulation& simulation) {
  return new_fk_solutions(simulation.fk_engine().solutions());
}

PyMethodDef manual_methods[] = {
    {"init", as_py_cfunction(manual_init), METH_VARARGS | METH_KEYWORDS,
     "init($self, formation, po_initial=None)\n--\n\nInitialize with the first absolute "
     "formation and reference object position."},
    {"get_new_stable_solution", as_py_cfunction(manual_get_new_stable_solution),
     METH_VARARGS | METH_KEYWORDS,
     "get_new_stable_solution($self, formation)\n--\n\nUpdate from a new formation and return "
     "the closest stable object position."},
    {"solutions", as_py_cfunction(shared_method<TrelManualSimulation, manual_solutions>),
     METH_NOARGS, "solutions($self)\n--\n\nCached FK solutions from the underlying solver."},
    {nullptr, nullptr, 0, nullptr},
};

// Here absolute_object_position is a property, while on TrelSimulation it is a method to be
// called; code written for one class does not carry over to the other unchanged.
PyGetSetDef manual_properties[] = {
    {"fk_engine", shared_getter<TrelManualSimulation, manual_fk_engine>, nullptr,
     "Snapshot of the underlying FK engine and its latest solution cache.", nullptr},
    {"global_position", shared_getter<TrelManualSimulation, manual_global_position>, nullptr,
     "Current local-frame origin in absolute coordinates.", nullptr},
    {"formation", shared_getter<TrelManualSimulation, manual_formation>, nullptr,
     "Current robot formation in the centroid-relative local frame, if initialized.", nullptr},
    {"object_position", shared_getter<TrelManualSimulation, manual_object_position>, nullptr,
     "Selected object position in the local frame, if initialized.", nullptr},
    {"absolute_object_position",
     shared_getter<TrelManualSimulation, manual_absolute_object_position>, nullptr,
     "Selected object position in absolute coordinates, if initialized.", nullptr},
    {"taut_cables", shared_getter<TrelManualSimulation, manual_taut_cables>, nullptr,
     "Taut cable indices for the currently selected branch.", nullptr},
    {"solution_index", shared_getter<TrelManualSimulation, manual_solution_index>, nullptr,
     "Index of the selected branch in the FK solution cache.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot manual_slots[] = {
    {Py_tp_doc, const_cast<char*>("TrelManualSimulation(hold_height, sheet)\n--\n\n")},
    {Py_tp_new, as_slot(manual_new)},
    {Py_tp_dealloc, as_slot(dealloc_instance<TrelManualSimulation>)},
    {Py_tp_methods, manual_methods},
    {Py_tp_getset, manual_properties},
    {0, nullptr},
};

// The same flags as for TrelSimulation: no subclassing from Python and no changes to the class
// attributes.
PyType_Spec manual_spec = {"trelkit.TrelManualSimulation", sizeof(Instance<TrelManualSimulation>),
                           0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, manual_slots};

}  // namespace

// The name list repeats the five methods and eight properties of the tables above, so a member
// added, renamed or removed there has to be changed here as well.
PyObject* trel_simulation_class() {
  return trel_simulation_object.get_or_create([] {
    return new_class(simulation_spec,
                     {"set_velocity", "step", "absolute_formation", "absolute_object_position",
                      "fk_engine", "global_position", "formation", "object_position", "taut_cables",
                      "solution_index", "dt", "velocity", "solutions"});
  });
}

// As for TrelSimulation, the list mirrors the tables: three methods and seven properties.
PyObject* trel_manual_simulation_class() {
  return trel_manual_simulation_object.get_or_create([] {
    return new_class(manual_spec,
                     {"init", "get_new_stable_solution", "fk_engine", "global_position",
                      "formation", "object_position", "absolute_object_position", "taut_cables",
                      "solution_index", "solutions"});
  });
}

}  // namespace trelkit::python
