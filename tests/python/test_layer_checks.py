"""The layer refuses what the command line refuses, naming the argument: heights that are not
positive finite numbers, coordinates that are not finite, masked entries, negative weights; and
a team too large for memory says so. The native module keeps taking values as given."""

import numpy as np
import pytest
from trel_fixtures import QUAD_HOLD_HEIGHT, QUAD_SHEET, drawn_in
import _trelkit
import trelkit

TEAM = drawn_in(QUAD_SHEET, 0.85, angle=0.2, shift=(3.0, -2.0))
NAN, INF = float("nan"), float("inf")


def with_value(array, index, value):
    out = np.array(array, np.float64)
    out[index] = value
    return out


def masked(array, index):
    mask = np.zeros(np.shape(array), bool)
    mask[index] = True
    return np.ma.masked_array(np.array(array, np.float64), mask=mask)


SOLVE_CASES = [
    (dict(hold_height=-1.0), "hold_height must be a positive finite number; got -1.0"),
    (dict(hold_height=0.0), "hold_height must be a positive finite number; got 0.0"),
    (dict(hold_height=NAN), "hold_height must be a positive finite number; got nan"),
    (dict(hold_height=INF), "hold_height must be a positive finite number; got inf"),
    (dict(hold_height=1e-50), "hold_height must be a positive finite number"),  # 0 in float32
    (dict(sheet=with_value(QUAD_SHEET, (2, 1), NAN)),
     r"sheet\[2\]\[1\] is nan, not a finite number"),
    (dict(formation=with_value(TEAM, (0, 0), -INF)),
     r"formation\[0\]\[0\] is -inf, not a finite number"),
    (dict(reference=[0.0, NAN, 0.0]), r"reference\[1\] is nan"),
    (dict(formation=masked(TEAM, (1, 0))),
     "formation is a masked array with masked entries: fill or drop them first"),
    (dict(sheet=masked(QUAD_SHEET, (3, 1))), "sheet is a masked array with masked entries"),
    (dict(weight=-1.0), "weight must be a finite number, 0 or more; got -1.0"),
    (dict(weight=NAN), "weight must be a finite number, 0 or more; got nan"),
    (dict(weight=INF), "weight must be a finite number, 0 or more; got inf"),
]


@pytest.mark.parametrize("change, message", SOLVE_CASES)
def test_solve_refuses_what_the_command_line_refuses(change, message):
    arguments = dict(hold_height=QUAD_HOLD_HEIGHT, sheet=QUAD_SHEET, formation=TEAM) | change
    with pytest.raises(ValueError, match=message):
        trelkit.solve(**arguments)


def test_a_masked_array_without_masked_entries_is_taken_as_its_values():
    plain = trelkit.solve(QUAD_HOLD_HEIGHT, QUAD_SHEET, TEAM)
    unmasked = np.ma.masked_array(TEAM, mask=np.zeros(TEAM.shape, bool))
    assert trelkit.solve(QUAD_HOLD_HEIGHT, QUAD_SHEET, unmasked) == plain
    # Masked entries hold a value in the raw data that must not be used instead.
    hidden = np.ma.masked_array(with_value(TEAM, (1, 0), 1e6), mask=masked(TEAM, (1, 0)).mask)
    with pytest.raises(ValueError, match="masked entries"):
        trelkit.solve(QUAD_HOLD_HEIGHT, QUAD_SHEET, hidden)


def unaligned(points):
    """A float32 copy of `points` one byte off alignment, as an array unpickled from
    out-of-band buffers (a Dask worker's) may be."""
    values = np.asarray(points, dtype=np.float32)
    raw = np.zeros(values.nbytes + 1, dtype=np.uint8)
    out = np.frombuffer(raw.data, dtype=np.float32, count=values.size, offset=1)
    out = out.reshape(values.shape)
    out[...] = values
    return out


def test_unaligned_arrays_are_taken_as_their_values():
    sheet, team = unaligned(QUAD_SHEET), unaligned(TEAM)
    assert not sheet.flags.aligned and not team.flags.aligned
    assert trelkit.solve(QUAD_HOLD_HEIGHT, sheet, team) == trelkit.solve(
        QUAD_HOLD_HEIGHT, QUAD_SHEET, TEAM)
    assert trelkit.Planner(QUAD_HOLD_HEIGHT, sheet).sheet.tobytes() == trelkit.Planner(
        QUAD_HOLD_HEIGHT, QUAD_SHEET).sheet.tobytes()


def test_a_weight_of_zero_gives_zero_tensions():
    found = trelkit.solve(QUAD_HOLD_HEIGHT, QUAD_SHEET, TEAM, weight=0)
    assert all((b.tension == 0).all() for b in found)
    with pytest.raises(ValueError, match="weight must be"):
        found.with_weight(-2.0)


def test_the_native_module_keeps_taking_values_as_given():
    engine = _trelkit.TrelFk(-1.0, np.float32(QUAD_SHEET))
    assert engine.hold_height == -1.0
    with pytest.raises(trelkit.NoSolutionError):
        engine.update_stable_solutions(np.float32(with_value(TEAM, (0, 0), NAN)))


STEPPED_CASES = [
    (lambda: trelkit.Simulation(NAN, QUAD_SHEET, TEAM), "hold_height must be a positive"),
    (lambda: trelkit.Simulation(QUAD_HOLD_HEIGHT, QUAD_SHEET, with_value(TEAM, (2, 1), INF)),
     r"initial_formation\[2\]\[1\] is inf"),
    (lambda: trelkit.Simulation(QUAD_HOLD_HEIGHT, QUAD_SHEET, TEAM, po_initial=[NAN, 0, 0]),
     r"po_initial\[0\] is nan"),
    (lambda: trelkit.Simulation(QUAD_HOLD_HEIGHT, QUAD_SHEET, TEAM, dt=NAN),
     "dt must be a positive finite number; got nan"),
    (lambda: trelkit.Simulation(QUAD_HOLD_HEIGHT, QUAD_SHEET, TEAM, dt=-0.1),
     "dt must be a positive finite number"),
    (lambda: trelkit.Simulation(QUAD_HOLD_HEIGHT, QUAD_SHEET, TEAM, weight=-1),
     "weight must be a finite number, 0 or more"),
    (lambda: trelkit.Simulation(QUAD_HOLD_HEIGHT, QUAD_SHEET, TEAM).set_velocity([NAN, 0]),
     r"velocity\[0\] is nan"),
    (lambda: trelkit.ManualSimulation(-2.0, QUAD_SHEET), "hold_height must be a positive"),
    (lambda: trelkit.ManualSimulation(QUAD_HOLD_HEIGHT, QUAD_SHEET).init(masked(TEAM, (0, 0))),
     "formation is a masked array"),
    (lambda: trelkit.ManualSimulation(QUAD_HOLD_HEIGHT, QUAD_SHEET, weight=NAN),
     "weight must be"),
    (lambda: trelkit.solve_many(0.0, QUAD_SHEET, [TEAM]), "hold_height must be a positive"),
    (lambda: trelkit.solve_many(QUAD_HOLD_HEIGHT, QUAD_SHEET,
                                [TEAM, with_value(TEAM, (3, 1), NAN)]),
     r"formations\[1\]\[3\]\[1\] is nan"),
    (lambda: trelkit.solve_many(QUAD_HOLD_HEIGHT, QUAD_SHEET, [TEAM], reference=[0, 0, INF]),
     r"reference\[2\] is inf"),
]


@pytest.mark.parametrize("call, message", STEPPED_CASES)
def test_simulations_and_sweeps_refuse_the_same(call, message):
    with pytest.raises(ValueError, match=message):
        call()


def test_a_refused_velocity_leaves_the_simulation_as_it_was():
    simulation = trelkit.Simulation(QUAD_HOLD_HEIGHT, QUAD_SHEET, TEAM)
    simulation.set_velocity([0.5, 0.25])
    with pytest.raises(ValueError):
        simulation.set_velocity([[0.0, 0.0]] * 3 + [[0.0, NAN]])
    np.testing.assert_array_equal(simulation.velocity, np.float32([[0.5, 0.25]] * 4))


PLANNER_CASES = [
    (lambda: trelkit.Planner(NAN, QUAD_SHEET), "hold_height must be a positive finite number"),
    (lambda: trelkit.Planner(-1.2, QUAD_SHEET), "hold_height must be a positive finite number"),
    (lambda: trelkit.Planner(QUAD_HOLD_HEIGHT, with_value(QUAD_SHEET, (1, 0), NAN)),
     r"sheet\[1\]\[0\] is nan"),
    (lambda: trelkit.Planner(QUAD_HOLD_HEIGHT, masked(QUAD_SHEET, (0, 1))),
     "sheet is a masked array with masked entries"),
    (lambda: trelkit.Planner(QUAD_HOLD_HEIGHT, QUAD_SHEET).place(masked([0.0, 0.0], 1), 1.0),
     "offset is a masked array"),
    (lambda: trelkit.Planner(QUAD_HOLD_HEIGHT, QUAD_SHEET).natural_offset(NAN),
     "depth must be a finite number; got nan"),
    (lambda: trelkit.Planner(QUAD_HOLD_HEIGHT, QUAD_SHEET).natural_offset(-1),
     r"depth must be 0 or more \(below the holding height\); got -1.0"),
    (lambda: trelkit.Planner(QUAD_HOLD_HEIGHT, QUAD_SHEET).path(
        [0, 1], masked([[0, 0], [1, 0]], (1, 1)), [1.0, 1.0]), "positions is a masked array"),
]


@pytest.mark.parametrize("call, message", PLANNER_CASES)
def test_the_planner_refuses_the_same(call, message):
    with pytest.raises(ValueError, match=message):
        call()


def test_natural_offsets_of_depths_from_zero_to_beyond_the_deepest_stay_finite():
    planner = trelkit.Planner(QUAD_HOLD_HEIGHT, QUAD_SHEET)
    offsets = [planner.natural_offset(d) for d in (0.0, 1.0, 4.0, 1e3)]
    assert all(np.isfinite(o).all() for o in offsets)
    np.testing.assert_array_equal(offsets[-1], [0.0, 0.0])  # too deep: drawn in to a point


def test_a_team_too_large_for_memory_says_so():
    count = 1_000_000
    sheet = np.zeros((count, 2), np.float32)
    with pytest.raises(MemoryError, match=f"a team of {count} robots is too large: the "
                       r"update's working tables \(a pair table of 1000000\^2 entries, "
                       r"1.86e\+04 GiB\) cannot be allocated"):
        trelkit.solve(1.0, sheet, np.ones((count, 2), np.float32))
    manual = trelkit.ManualSimulation(1.0, sheet)
    with pytest.raises(MemoryError, match="robots is too large"):
        manual.init(np.ones((count, 2), np.float32))
    with pytest.raises(MemoryError, match="robots is too large"):
        trelkit.solve_many(1.0, sheet, np.ones((1, count, 2), np.float32))
