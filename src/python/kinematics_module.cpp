// The extension module `trelkit._kinematics`: the branch derivatives and the least-norm
// inverse of <trelkit/kinematics.hpp> over NumPy arrays, for the package's `kinematics`
// module. Arguments arrive checked and shaped by the package; this layer only converts them,
// calls the header and copies the results into new float64 arrays.
#include "python_api.hpp"  // Python.h first
#define PY_ARRAY_UNIQUE_SYMBOL trelkit_kinematics_numpy_api
#include <numpy/arrayobject.h>

#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <trelkit/branch_events.hpp>
#include <trelkit/kinematics.hpp>
#include <vector>

#include "extension_calls.hpp"

namespace {

using trelkit::python::array_copy;
using trelkit::python::array_of;
using trelkit::python::guarded;
using trelkit::python::PyRef;

// A C-contiguous array of `type` with `rows` rows of `columns` (columns 0: one dimension).
PyRef as_array(PyObject* object, int type, npy_intp columns, const char* what) {
  return trelkit::python::c_array(object, type, columns == 0 ? 1 : 2, columns, what);
}

const char* reason_name(trelkit::NoDerivative reason) {
  switch (reason) {
    case trelkit::NoDerivative::DependentTautRows:
      return "dependent_taut_rows";
    case trelkit::NoDerivative::Continuum:
      return "continuum";
    case trelkit::NoDerivative::AtHoldingHeight:
      return "at_holding_height";
    case trelkit::NoDerivative::Tie:
      return "tie";
    case trelkit::NoDerivative::MultiplierAtThreshold:
      return "multiplier_at_threshold";
    case trelkit::NoDerivative::NotABranch:
      return "not_a_branch";
  }
  return "unknown";
}

// The branch arguments of `differentiate` and `forecast`, converted and differentiated.
struct BranchCall {
  float hold_height = 0.0F;
  std::vector<trelkit::Point2> sheet;
  trelkit::Differentiation result;
};

// Fills `call` from (hold_height, sheet, formation, taut_cables, po, vo); false with a Python
// error set on failure.
bool differentiate_arguments(PyObject* const* objects, float hold_height, BranchCall& call) {
  const PyRef sheet = as_array(objects[0], NPY_FLOAT32, 2, "sheet");
  const PyRef formation = as_array(objects[1], NPY_FLOAT32, 2, "formation");
  const PyRef taut = as_array(objects[2], NPY_INT64, 0, "taut_cables");
  const PyRef po = as_array(objects[3], NPY_FLOAT32, 0, "po");
  const PyRef vo = as_array(objects[4], NPY_FLOAT32, 0, "vo");
  if (sheet.get() == nullptr || formation.get() == nullptr || taut.get() == nullptr ||
      po.get() == nullptr || vo.get() == nullptr) {
    return false;
  }
  if (PyArray_DIM(array_of(po), 0) != 3 || PyArray_DIM(array_of(vo), 0) != 2) {
    PyErr_SetString(PyExc_ValueError, "po needs 3 coordinates and vo 2");
    return false;
  }
  std::vector<std::size_t> cables;
  const auto* taut_data = static_cast<const npy_int64*>(PyArray_DATA(array_of(taut)));
  for (npy_intp i = 0; i < PyArray_DIM(array_of(taut), 0); ++i) {
    if (taut_data[i] < 0) {
      PyErr_SetString(PyExc_ValueError, "taut cable indices cannot be negative");
      return false;
    }
    cables.push_back(static_cast<std::size_t>(taut_data[i]));
  }
  const auto* p = static_cast<const float*>(PyArray_DATA(array_of(po)));
  const auto* v = static_cast<const float*>(PyArray_DATA(array_of(vo)));
  call.hold_height = hold_height;
  call.sheet = trelkit::python::point_copy(sheet);
  const std::vector<trelkit::Point2> robots = trelkit::python::point_copy(formation);
  call.result =
      trelkit::differentiate_branch(hold_height, call.sheet, robots, cables,
                                    trelkit::Point3{p[0], p[1], p[2]}, trelkit::Point2{v[0], v[1]});
  return true;
}

constexpr const char kDifferentiateDoc[] =
    "differentiate(hold_height, sheet, formation, taut_cables, po, vo)\n--\n\n"
    "Either (po, vo, lambda_values, po_jacobian, vo_jacobian, lambda_jacobian) as float64\n"
    "arrays, or (reason, why) as two strings where the branch has no derivative.";

PyObject* differentiate(PyObject* /*module*/, PyObject* args) noexcept {
  return guarded([args]() -> PyObject* {
    float hold_height = 0.0F;
    PyObject* objects[5] = {};
    if (PyArg_ParseTuple(args, "fOOOOO:differentiate", &hold_height, &objects[0], &objects[1],
                         &objects[2], &objects[3], &objects[4]) == 0) {
      return nullptr;
    }
    BranchCall call;
    if (!differentiate_arguments(objects, hold_height, call)) {
      return nullptr;
    }
    const trelkit::Differentiation& d = call.result;
    if (!d) {
      return Py_BuildValue("(ss)", reason_name(*d.reason), d.why.c_str());
    }
    const trelkit::BranchDerivatives& b = *d.derivatives;
    const auto n = static_cast<npy_intp>(b.robot_count);
    const auto k = static_cast<npy_intp>(b.taut_cables.size());
    PyRef out_po = PyRef::steal(array_copy(b.po.data(), 3, 0));
    PyRef out_vo = PyRef::steal(array_copy(b.vo.data(), 2, 0));
    PyRef out_lambda = PyRef::steal(array_copy(b.lambda_values.data(), k, 0));
    PyRef jac_po = PyRef::steal(array_copy(b.po_jacobian.data(), 3, 2 * n));
    PyRef jac_vo = PyRef::steal(array_copy(b.vo_jacobian.data(), 2, 2 * n));
    PyRef jac_lambda = PyRef::steal(array_copy(b.lambda_jacobian.data(), k, 2 * n));
    if (out_po.get() == nullptr || out_vo.get() == nullptr || out_lambda.get() == nullptr ||
        jac_po.get() == nullptr || jac_vo.get() == nullptr || jac_lambda.get() == nullptr) {
      return nullptr;
    }
    return PyTuple_Pack(6, out_po.get(), out_vo.get(), out_lambda.get(), jac_po.get(), jac_vo.get(),
                        jac_lambda.get());
  });
}

const char* end_name(trelkit::BranchEnd kind) {
  switch (kind) {
    case trelkit::BranchEnd::MultiplierThreshold:
      return "multiplier_threshold";
    case trelkit::BranchEnd::SlackCableTaut:
      return "slack_cable_taut";
    case trelkit::BranchEnd::SupportPolygonEdge:
      return "support_polygon_edge";
    case trelkit::BranchEnd::HoldingHeight:
      return "holding_height";
    case trelkit::BranchEnd::FullStretch:
      return "full_stretch";
    case trelkit::BranchEnd::DependentTautRows:
      return "dependent_taut_rows";
  }
  return "unknown";
}

PyObject* margin_tuple(const trelkit::BranchMargin& m) {
  return Py_BuildValue("(snndd)", end_name(m.kind), static_cast<Py_ssize_t>(m.first),
                       static_cast<Py_ssize_t>(m.second), m.value, m.rate);
}

constexpr const char kForecastDoc[] =
    "forecast(hold_height, sheet, formation, taut_cables, po, vo, velocities, horizon)\n--\n\n"
    "(margins, end_time, end): margins a list of (kind, first, second, value, rate); end_time\n"
    "and end None when the branch lasts past the horizon; (reason, why) where the branch has\n"
    "no derivative.";

PyObject* forecast(PyObject* /*module*/, PyObject* args) noexcept {
  return guarded([args]() -> PyObject* {
    float hold_height = 0.0F;
    PyObject* objects[5] = {};
    PyObject* velocity_object = nullptr;
    double horizon = 0.0;
    if (PyArg_ParseTuple(args, "fOOOOOOd:forecast", &hold_height, &objects[0], &objects[1],
                         &objects[2], &objects[3], &objects[4], &velocity_object, &horizon) == 0) {
      return nullptr;
    }
    BranchCall call;
    if (!differentiate_arguments(objects, hold_height, call)) {
      return nullptr;
    }
    if (!call.result) {
      return Py_BuildValue("(ss)", reason_name(*call.result.reason), call.result.why.c_str());
    }
    const PyRef velocity = as_array(velocity_object, NPY_FLOAT64, 2, "velocities");
    if (velocity.get() == nullptr) {
      return nullptr;
    }
    const auto* u = static_cast<const double*>(PyArray_DATA(array_of(velocity)));
    std::vector<trelkit::Vector2> v(static_cast<std::size_t>(PyArray_DIM(array_of(velocity), 0)));
    for (std::size_t i = 0; i < v.size(); ++i) {
      v[i] = {u[2 * i], u[2 * i + 1]};
    }
    const trelkit::BranchForecast f = trelkit::forecast_branch(
        call.hold_height, call.sheet, *call.result.derivatives, v, horizon);
    PyRef margins = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(f.margins.size())));
    if (margins.get() == nullptr) {
      return nullptr;
    }
    for (std::size_t i = 0; i < f.margins.size(); ++i) {
      PyObject* item = margin_tuple(f.margins[i]);
      if (item == nullptr) {
        return nullptr;
      }
      PyList_SET_ITEM(margins.get(), static_cast<Py_ssize_t>(i), item);
    }
    if (!f.end_time) {
      return Py_BuildValue("(OOO)", margins.get(), Py_None, Py_None);
    }
    PyRef end = PyRef::steal(margin_tuple(*f.end));
    if (end.get() == nullptr) {
      return nullptr;
    }
    return Py_BuildValue("(OdO)", margins.get(), *f.end_time, end.get());
  });
}

constexpr const char kLeastNormDoc[] =
    "least_norm_velocities(po_jacobian, formation, object_velocity, centroid_velocity, "
    "turning_rate)\n--\n\n"
    "(velocities, rows, rank, relative_residual, exact); centroid_velocity and turning_rate\n"
    "are None where free.";

PyObject* least_norm_velocities(PyObject* /*module*/, PyObject* args) noexcept {
  return guarded([args]() -> PyObject* {
    PyObject* jacobian_object = nullptr;
    PyObject* formation_object = nullptr;
    double wx = 0.0;
    double wy = 0.0;
    double wz = 0.0;
    PyObject* centroid_object = nullptr;
    PyObject* turning_object = nullptr;
    if (PyArg_ParseTuple(args, "OO(ddd)OO:least_norm_velocities", &jacobian_object,
                         &formation_object, &wx, &wy, &wz, &centroid_object,
                         &turning_object) == 0) {
      return nullptr;
    }
    const PyRef formation = as_array(formation_object, NPY_FLOAT64, 2, "formation");
    if (formation.get() == nullptr) {
      return nullptr;
    }
    const npy_intp n = PyArray_DIM(array_of(formation), 0);
    const PyRef jacobian = as_array(jacobian_object, NPY_FLOAT64, 2 * n, "po_jacobian");
    if (jacobian.get() == nullptr) {
      return nullptr;
    }
    if (PyArray_DIM(array_of(jacobian), 0) != 3) {
      PyErr_SetString(PyExc_ValueError, "po_jacobian must have 3 rows");
      return nullptr;
    }
    trelkit::BranchDerivatives d;
    d.robot_count = static_cast<std::size_t>(n);
    const auto* j = static_cast<const double*>(PyArray_DATA(array_of(jacobian)));
    d.po_jacobian.assign(j, j + 3 * 2 * n);
    const auto* f = static_cast<const double*>(PyArray_DATA(array_of(formation)));
    for (npy_intp i = 0; i < n; ++i) {
      d.formation.push_back({f[2 * i], f[2 * i + 1]});
    }
    trelkit::TeamMotion keep;
    if (centroid_object != Py_None) {
      double cx = 0.0;
      double cy = 0.0;
      if (PyArg_ParseTuple(centroid_object, "dd", &cx, &cy) == 0) {
        return nullptr;
      }
      keep.centroid_velocity = trelkit::Vector2{cx, cy};
    }
    if (turning_object != Py_None) {
      const double w = PyFloat_AsDouble(turning_object);
      if (w == -1.0 && PyErr_Occurred() != nullptr) {
        return nullptr;
      }
      keep.turning_rate = w;
    }
    const trelkit::RobotVelocities u = trelkit::robot_velocities_for(d, {wx, wy, wz}, keep);
    PyRef velocities = PyRef::steal(array_copy(u.velocity.front().data(), n, 2));
    if (velocities.get() == nullptr) {
      return nullptr;
    }
    return Py_BuildValue("(Onndi)", velocities.get(), static_cast<Py_ssize_t>(u.rows),
                         static_cast<Py_ssize_t>(u.rank), u.relative_residual, u.exact ? 1 : 0);
  });
}

PyMethodDef methods[] = {
    {"differentiate", differentiate, METH_VARARGS, kDifferentiateDoc},
    {"least_norm_velocities", least_norm_velocities, METH_VARARGS, kLeastNormDoc},
    {"forecast", forecast, METH_VARARGS, kForecastDoc},
    {nullptr, nullptr, 0, nullptr},
};

int exec_module(PyObject* /*module*/) noexcept {
  // NumPy 1.x's import_array() macro returns NULL, which does not fit an int function.
  return _import_array() < 0 ? -1 : 0;
}

PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
#ifdef Py_mod_multiple_interpreters
    // NumPy's C interface table is process-wide.
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
#endif
#ifdef Py_mod_gil
    // Stateless: every call works on its own copies.
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
#endif
    {0, nullptr},
};

PyModuleDef definition = {
    PyModuleDef_HEAD_INIT,
    "trelkit._kinematics",
    "Branch derivatives in double precision, over <trelkit/kinematics.hpp>.",
    0,
    methods,
    slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__kinematics() { return PyModuleDef_Init(&definition); }
