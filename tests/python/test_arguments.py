"""Argument binding, conversion and the checks of array arguments, for every parameter."""

import _trelkit as tk
import numpy as np
import pytest
from trel_fixtures import QUAD_HOLD_HEIGHT, QUAD_SHEET, drawn_in, f32

H = QUAD_HOLD_HEIGHT
SHEET = QUAD_SHEET
FORMATION = drawn_in(QUAD_SHEET, 0.85, shift=(3.0, -2.0))


def simulation():
    return tk.TrelSimulation(H, SHEET, FORMATION)


def manual():
    return tk.TrelManualSimulation(H, SHEET)


def solutions():
    return tk.TrelFk(H, SHEET).update_stable_solutions(FORMATION)


# Call sites per parameter kind: (call with the value under test, parameter, label).
PLANAR_SITES = {
    "TrelFk(sheet)": (lambda v: tk.TrelFk(H, v), "sheet", "sheet"),
    "update_stable_solutions": (
        lambda v: tk.TrelFk(H, SHEET).update_stable_solutions(v), "formation", "formation"),
    "TrelSimulation(sheet)": (lambda v: tk.TrelSimulation(H, v, FORMATION), "sheet", "sheet"),
    "TrelSimulation(initial_formation)": (
        lambda v: tk.TrelSimulation(H, SHEET, v), "initial_formation", "initial formation"),
    "set_velocity": (lambda v: simulation().set_velocity(v), "velocity", "velocity"),
    "TrelManualSimulation(sheet)": (lambda v: tk.TrelManualSimulation(H, v), "sheet", "sheet"),
    "init": (lambda v: manual().init(v), "formation", "formation"),
    "get_new_stable_solution": (
        lambda v: manual().get_new_stable_solution(v), "formation", "formation"),
}
SPATIAL_SITES = {
    "closest_stable_to": (lambda v: solutions().closest_stable_to(v), "reference", "reference"),
    "TrelSimulation(po_initial)": (
        lambda v: tk.TrelSimulation(H, SHEET, FORMATION, v), "po_initial", "po_initial"),
    "init(po_initial)": (lambda v: manual().init(FORMATION, v), "po_initial", "po_initial"),
}
FLOAT_SITES = {
    "TrelFk(hold_height)": (lambda v: tk.TrelFk(v, SHEET), "hold_height"),
    "TrelSimulation(hold_height)": (lambda v: tk.TrelSimulation(v, SHEET, FORMATION), "hold_height"),
    "TrelSimulation(dt)": (lambda v: tk.TrelSimulation(H, SHEET, FORMATION, None, v), "dt"),
    "TrelManualSimulation(hold_height)": (lambda v: tk.TrelManualSimulation(v, SHEET), "hold_height"),
}


def misaligned(shape):
    count = int(np.prod(shape))
    array = np.frombuffer(bytearray(4 * count + 1), dtype=np.float32, offset=1, count=count)
    array = array.reshape(shape)
    assert not array.flags.aligned and array.flags.c_contiguous
    return array


def valid_planar(site):
    """A value that the site accepts: the sheet, zero velocities or a formation."""
    if "sheet" in site:
        return SHEET.copy()
    if site == "set_velocity":
        return np.zeros_like(SHEET)
    return FORMATION.copy()


WRONG_KIND_PLANAR = {
    "list of lists": FORMATION.tolist(),
    "tuple": tuple(map(tuple, FORMATION.tolist())),
    "float64 array": FORMATION.astype(np.float64),
    "int32 array": FORMATION.astype(np.int32),
    "1-D float32 array": FORMATION.ravel(),
    "3-D float32 array": FORMATION.reshape(4, 2, 1),
    "byte-swapped float32": FORMATION.astype(np.dtype(np.float32).newbyteorder()),
    "None": None,
}
WRONG_KIND_SPATIAL = {
    "list": [0.0, 0.0, 0.0],
    "float64 array": np.zeros(3),
    "(1, 3) float32 array": np.zeros((1, 3), dtype=np.float32),
    "0-D float32 array": np.zeros((), dtype=np.float32),
    "byte-swapped float32": np.zeros(3, dtype=np.dtype(np.float32).newbyteorder()),
}
WRONG_KIND_FLOAT = {"str": "1.0", "None": None, "object": object(), "list": [1.0], "complex": 1j}


def assert_note(error, parameter):
    assert error.__notes__ == [f"while processing '{parameter}'"]


@pytest.mark.parametrize("site", PLANAR_SITES)
@pytest.mark.parametrize("value", WRONG_KIND_PLANAR.values(), ids=WRONG_KIND_PLANAR)
def test_planar_parameter_of_wrong_kind(site, value):
    call, parameter, _ = PLANAR_SITES[site]
    with pytest.raises(TypeError) as caught:
        call(value)
    assert_note(caught.value, parameter)


@pytest.mark.parametrize("site", PLANAR_SITES)
def test_planar_parameter_shape_and_layout(site):
    call, _, label = PLANAR_SITES[site]
    with pytest.raises(ValueError) as caught:
        call(np.zeros((4, 3), dtype=np.float32))
    assert str(caught.value) == f"{label} must have shape (n, 2); got (4, 3)"
    assert not hasattr(caught.value, "__notes__")

    transposed = np.ascontiguousarray(valid_planar(site).T).T
    assert transposed.shape == (4, 2) and not transposed.flags.c_contiguous
    with pytest.raises(TypeError) as caught:
        call(transposed)
    assert str(caught.value) == f"{label} must be C-contiguous"

    unaligned = misaligned((4, 2))
    unaligned[...] = valid_planar(site)
    with pytest.raises(TypeError) as caught:
        call(unaligned)
    assert str(caught.value) == f"{label} must be a C-contiguous, aligned float32 array"


@pytest.mark.parametrize("site", PLANAR_SITES)
def test_planar_parameter_accepts_read_only_arrays_and_subclasses(site):
    call, _, _ = PLANAR_SITES[site]
    read_only = valid_planar(site)
    read_only.flags.writeable = False
    call(read_only)

    class Subclass(np.ndarray):
        pass

    call(valid_planar(site).view(Subclass))


@pytest.mark.parametrize("site", SPATIAL_SITES)
@pytest.mark.parametrize("value", WRONG_KIND_SPATIAL.values(), ids=WRONG_KIND_SPATIAL)
def test_spatial_parameter_of_wrong_kind(site, value):
    call, parameter, _ = SPATIAL_SITES[site]
    with pytest.raises(TypeError) as caught:
        call(value)
    assert_note(caught.value, parameter)


@pytest.mark.parametrize("site", SPATIAL_SITES)
def test_spatial_parameter_shape_and_layout(site):
    call, _, label = SPATIAL_SITES[site]
    with pytest.raises(ValueError) as caught:
        call(np.zeros(4, dtype=np.float32))
    assert str(caught.value) == f"{label} must have shape (3,); got (4,)"
    layout_message = f"{label} must be a C-contiguous, aligned float32 array"
    with pytest.raises(TypeError) as caught:
        call(np.zeros(6, dtype=np.float32)[::2])
    assert str(caught.value) == layout_message
    with pytest.raises(TypeError) as caught:
        call(misaligned((3,)))
    assert str(caught.value) == layout_message

    read_only = np.zeros(3, dtype=np.float32)
    read_only.flags.writeable = False
    call(read_only)


@pytest.mark.parametrize("site", FLOAT_SITES)
@pytest.mark.parametrize("value", WRONG_KIND_FLOAT.values(), ids=WRONG_KIND_FLOAT)
def test_float_parameter_of_wrong_kind(site, value):
    call, parameter = FLOAT_SITES[site]
    with pytest.raises(TypeError) as caught:
        call(value)
    assert_note(caught.value, parameter)


class HasFloat:
    def __float__(self):
        return 2.5


class HasIndex:
    def __index__(self):
        return 3


@pytest.mark.parametrize("value, expected", [
    (2, 2.0),
    (True, 1.0),
    (np.float32(0.25), 0.25),
    (np.float64(0.1), 0.10000000149011612),
    (0.1, 0.10000000149011612),
    (HasFloat(), 2.5),
    (HasIndex(), 3.0),
])
def test_float_parameters_convert_like_float_and_round_to_float32(value, expected):
    assert tk.TrelFk(value, SHEET).hold_height == expected
    assert tk.TrelSimulation(H, SHEET, FORMATION, dt=value).dt == expected


def test_empty_planar_array_passes_its_checks_and_meets_the_count_rules():
    empty = np.zeros((0, 2), dtype=np.float32)
    with pytest.raises(tk.DimensionMismatchError, match="^dimension mismatch for sheet vertex count: expected 3, got 0$"):
        tk.TrelFk(H, empty)
    with pytest.raises(tk.DimensionMismatchError, match="robot formation point count: expected 4, got 0$"):
        tk.TrelFk(H, SHEET).update_stable_solutions(empty)
    with pytest.raises(ValueError, match=r"^sheet must have shape \(n, 2\); got \(0, 3\)$"):
        tk.TrelFk(H, np.zeros((0, 3), dtype=np.float32))


def test_parameters_are_converted_in_order_before_any_array_is_read():
    bad_shape = np.zeros((4, 3), dtype=np.float32)
    with pytest.raises(TypeError) as caught:
        tk.TrelSimulation("high", [[0, 0]], [[0, 0]])
    assert_note(caught.value, "hold_height")
    # A wrong kind further on wins over the shape of an earlier array.
    with pytest.raises(TypeError) as caught:
        tk.TrelSimulation(H, bad_shape, FORMATION.tolist())
    assert_note(caught.value, "initial_formation")
    with pytest.raises(TypeError) as caught:
        tk.TrelSimulation(H, SHEET, FORMATION, np.zeros(4, dtype=np.float32), "fast")
    assert_note(caught.value, "dt")
    with pytest.raises(TypeError) as caught:
        manual().init(bad_shape, [0, 0, 0])
    assert_note(caught.value, "po_initial")
    # Then the arrays are read in parameter order.
    with pytest.raises(ValueError, match="^sheet must"):
        tk.TrelSimulation(H, bad_shape, bad_shape)
    with pytest.raises(ValueError, match="^initial formation must"):
        tk.TrelSimulation(H, SHEET, bad_shape, np.zeros(4, dtype=np.float32))
    with pytest.raises(ValueError, match="^formation must"):
        manual().init(bad_shape, np.zeros(4, dtype=np.float32))


def test_every_parameter_binds_by_keyword():
    engine = tk.TrelFk(hold_height=H, sheet=SHEET)
    engine.update_stable_solutions(formation=FORMATION).closest_stable_to(reference=np.zeros(3, np.float32))
    sim = tk.TrelSimulation(dt=0.5, po_initial=None, initial_formation=FORMATION, sheet=SHEET, hold_height=H)
    sim.set_velocity(velocity=np.zeros_like(SHEET))
    m = tk.TrelManualSimulation(sheet=SHEET, hold_height=H)
    m.init(po_initial=None, formation=FORMATION)
    m.get_new_stable_solution(formation=FORMATION)


BINDING_ERRORS = {
    "TrelFk missing": lambda: tk.TrelFk(H),
    "TrelFk surplus": lambda: tk.TrelFk(H, SHEET, SHEET),
    "TrelFk twice": lambda: tk.TrelFk(H, SHEET, hold_height=H),
    "TrelFk unknown": lambda: tk.TrelFk(H, SHEET, height=H),
    "FkSolutions positional": lambda: tk.FkSolutions(1),
    "FkSolutions keyword": lambda: tk.FkSolutions(cache=None),
    "update missing": lambda: tk.TrelFk(H, SHEET).update_stable_solutions(),
    "update surplus": lambda: tk.TrelFk(H, SHEET).update_stable_solutions(FORMATION, FORMATION),
    "closest unknown": lambda: solutions().closest_stable_to(point=np.zeros(3, np.float32)),
    "stable_count surplus": lambda: solutions().stable_count(1),
    "TrelSimulation missing": lambda: tk.TrelSimulation(H, SHEET),
    "TrelSimulation surplus": lambda: tk.TrelSimulation(H, SHEET, FORMATION, None, 0.1, 1),
    "TrelSimulation twice": lambda: tk.TrelSimulation(H, SHEET, FORMATION, None, dt=0.1, po_initial=None),
    "step surplus": lambda: simulation().step(1),
    "set_velocity missing": lambda: simulation().set_velocity(),
    "solutions surplus": lambda: simulation().solutions(None),
    "manual missing": lambda: tk.TrelManualSimulation(sheet=SHEET),
    "init surplus": lambda: manual().init(FORMATION, None, None),
    "init unknown": lambda: manual().init(FORMATION, reference=None),
    "get_new twice": lambda: manual().get_new_stable_solution(FORMATION, formation=FORMATION),
}


@pytest.mark.parametrize("call", BINDING_ERRORS.values(), ids=BINDING_ERRORS)
def test_binding_errors_raise_type_error(call):
    with pytest.raises(TypeError) as caught:
        call()
    assert not hasattr(caught.value, "__notes__")


def test_arguments_are_read_not_kept():
    sheet = SHEET.copy()
    engine = tk.TrelFk(H, sheet)
    formation = FORMATION.copy()
    engine.update_stable_solutions(formation)
    sheet[:] = 0
    formation[:] = 0
    np.testing.assert_array_equal(engine.sheet, SHEET)
    np.testing.assert_array_equal(engine.current_formation, FORMATION)
