"""TrelSimulation and TrelManualSimulation driven from Python, checked against recomputation."""

import _trelkit as tk
import numpy as np
import pytest
from trel_fixtures import (
    QUAD_HOLD_HEIGHT,
    QUAD_SHEET,
    STABLE_FORMATION,
    UNSTABLE_FORMATION,
    UNSTABLE_HOLD_HEIGHT,
    UNSTABLE_SHEET,
    centroid,
    closest_stable,
    drawn_in,
    f32,
    infeasible,
)

H = QUAD_HOLD_HEIGHT
SHEET = QUAD_SHEET
FORMATION = drawn_in(QUAD_SHEET, 0.85, angle=0.2, shift=(5.0, 7.0))
DEFAULT_DT = 0.03333333507180214

SIMULATION_STATE = ["global_position", "formation", "object_position", "taut_cables",
                    "solution_index", "dt", "velocity"]
MANUAL_STATE = ["global_position", "formation", "object_position", "absolute_object_position",
                "taut_cables", "solution_index"]


def state(sim):
    """Every readable value of a simulation, for before/after comparisons."""
    if isinstance(sim, tk.TrelSimulation):
        values = {name: getattr(sim, name) for name in SIMULATION_STATE}
        values["absolute_formation"] = sim.absolute_formation()
        values["absolute_object_position"] = sim.absolute_object_position()
    else:
        values = {name: getattr(sim, name) for name in MANUAL_STATE}
    values["solutions"] = [(e.stable, e.po.tolist(), e.taut_cables.tolist())
                           for e in sim.solutions().solutions]
    return values


def assert_same_state(a, b):
    assert a.keys() == b.keys()
    for name in a:
        if isinstance(a[name], np.ndarray):
            np.testing.assert_array_equal(a[name], b[name], err_msg=name)
        else:
            assert a[name] == b[name], name


def assert_selected(sim, reference):
    """The selection is the stable branch nearest `reference` (local frame), recomputed."""
    entries = sim.solutions().solutions
    index = closest_stable(entries, reference)
    assert sim.solution_index == index
    np.testing.assert_array_equal(sim.object_position, entries[index].po)
    np.testing.assert_array_equal(sim.taut_cables, entries[index].taut_cables)
    return entries[index]


# --- TrelSimulation --------------------------------------------------------------------------


def test_defaults_and_construction_state():
    sim = tk.TrelSimulation(H, SHEET, FORMATION)
    assert sim.dt == DEFAULT_DT
    origin = FORMATION[0]
    np.testing.assert_array_equal(sim.global_position, origin)
    np.testing.assert_array_equal(sim.formation, FORMATION - origin)
    np.testing.assert_array_equal(sim.formation[0], [0.0, 0.0])
    np.testing.assert_array_equal(sim.absolute_formation(), FORMATION)
    velocity = sim.velocity
    assert velocity.dtype == np.float32 and velocity.shape == (4, 2) and not velocity.any()
    assert sim.solutions().stable_count() >= 2
    # The default reference is the absolute origin.
    assert_selected(sim, f32([-origin[0], -origin[1], 0.0]))
    obj, glob = sim.object_position, sim.global_position
    np.testing.assert_array_equal(sim.absolute_object_position(), [obj[0] + glob[0], obj[1] + glob[1], obj[2]])
    assert sim.taut_cables.dtype == np.uint64
    assert_same_state(state(sim), state(tk.TrelSimulation(H, SHEET, FORMATION, None)))
    assert_same_state(state(sim), state(tk.TrelSimulation(H, SHEET, FORMATION, po_initial=None, dt=DEFAULT_DT)))
    with pytest.raises(TypeError) as caught:
        tk.TrelSimulation(H, SHEET, FORMATION, None, None)
    assert caught.value.__notes__ == ["while processing 'dt'"]


def test_po_initial_selects_the_nearest_stable_branch():
    probe = tk.TrelSimulation(H, SHEET, FORMATION)
    origin = np.append(probe.global_position, np.float32(0))
    stable = [(i, e) for i, e in enumerate(probe.solutions().solutions) if e.stable]
    for index, entry in stable:
        sim = tk.TrelSimulation(H, SHEET, FORMATION, f32(entry.po + origin))
        assert sim.solution_index == index
    far = f32([1000.0, -1000.0, 50.0])
    sim = tk.TrelSimulation(H, SHEET, FORMATION, far)
    assert_selected(sim, f32(far - origin))


@pytest.mark.parametrize("args, error, message", [
    ((H, SHEET[:2].copy(), FORMATION[:2].copy()), tk.DimensionMismatchError,
     "dimension mismatch for sheet vertex count: expected 3, got 2"),
    ((H, SHEET, FORMATION[:3].copy()), tk.DimensionMismatchError,
     "dimension mismatch for robot formation point count: expected 4, got 3"),
    ((H, SHEET, infeasible(FORMATION)), tk.InfeasibleFormationError,
     "robot formation is infeasible for the sheet shape"),
    ((H, SHEET, SHEET), tk.NoSolutionError, "no TREL solution found"),
    ((UNSTABLE_HOLD_HEIGHT, UNSTABLE_SHEET, UNSTABLE_FORMATION), tk.NoStableSolutionError,
     "no stable TREL solution found"),
], ids=["sheet-count", "formation-count", "infeasible", "no-solution", "no-stable-solution"])
def test_construction_failures(args, error, message):
    with pytest.raises(error) as caught:
        tk.TrelSimulation(*args)
    assert caught.value.args == (message,)


def test_wrong_initial_formation_shape():
    with pytest.raises(ValueError) as caught:
        tk.TrelSimulation(H, SHEET, np.zeros((4, 3), np.float32))
    assert str(caught.value) == "initial formation must have shape (n, 2); got (4, 3)"


def test_step_at_standstill_changes_nothing():
    sim = tk.TrelSimulation(H, SHEET, FORMATION)
    before = state(sim)
    assert sim.step() is None
    sim.set_velocity(f32([[0.0, -0.0]] * 4))
    assert sim.step() is None
    assert_same_state(before, state(sim))


def test_set_velocity_failures_keep_the_old_velocities():
    sim = tk.TrelSimulation(H, SHEET, FORMATION)
    velocity = f32([[1, 2], [3, 4], [5, 6], [7, 8]])
    assert sim.set_velocity(velocity) is None
    np.testing.assert_array_equal(sim.velocity, velocity)
    before = state(sim)
    with pytest.raises(tk.DimensionMismatchError) as caught:
        sim.set_velocity(np.zeros((5, 2), np.float32))
    assert caught.value.args == ("dimension mismatch for robot velocity count: expected 4, got 5",)
    with pytest.raises(TypeError, match="^velocity must be C-contiguous$"):
        sim.set_velocity(np.asfortranarray(np.zeros((4, 2), np.float32)))
    assert_same_state(before, state(sim))


def test_steps_agree_with_an_independent_recomputation():
    sim = tk.TrelSimulation(H, SHEET, FORMATION, dt=0.05)
    dt = np.float32(0.05)
    velocity = f32([[0.4, -0.2], [0.1, 0.3], [-0.3, 0.2], [0.2, 0.1]])
    sim.set_velocity(velocity)
    local, glob = sim.formation, sim.global_position
    for _ in range(6):
        previous = sim.object_position
        sim.step()
        shift = f32([velocity[0, 0] * dt, velocity[0, 1] * dt])
        glob = f32(glob + shift)
        local = f32((velocity * dt - shift) + local)
        np.testing.assert_array_equal(sim.global_position, glob)
        np.testing.assert_array_equal(sim.formation, local)
        np.testing.assert_array_equal(sim.absolute_formation(), f32(local + glob))
        np.testing.assert_array_equal(sim.fk_engine.current_formation, local)
        assert_selected(sim, previous)
        obj = sim.object_position
        np.testing.assert_array_equal(sim.absolute_object_position(), f32([obj[0] + glob[0], obj[1] + glob[1], obj[2]]))


def test_uniform_velocity_moves_only_the_frame():
    sim = tk.TrelSimulation(H, SHEET, FORMATION)
    local, obj = sim.formation, sim.object_position
    sim.set_velocity(f32([[3.0, -1.5]] * 4))
    for _ in range(4):
        sim.step()
        np.testing.assert_array_equal(sim.formation, local)
        np.testing.assert_array_equal(sim.object_position, obj)
    np.testing.assert_allclose(sim.global_position, FORMATION[0] + 4 * DEFAULT_DT * f32([3.0, -1.5]), rtol=1e-6)


def test_only_robot_zero_moving_leaves_the_others_in_place():
    sim = tk.TrelSimulation(H, SHEET, FORMATION)
    velocity = np.zeros((4, 2), np.float32)
    velocity[0] = [1.5, 0.75]
    sim.set_velocity(velocity)
    sim.step()
    np.testing.assert_allclose(sim.absolute_formation()[1:], FORMATION[1:], atol=1e-5)
    np.testing.assert_allclose(sim.global_position, FORMATION[0] + DEFAULT_DT * velocity[0], atol=1e-6)


def test_failed_step_moves_the_robots_and_keeps_the_selection():
    sim = tk.TrelSimulation(H, SHEET, FORMATION, dt=1.0)
    outward = np.zeros((4, 2), np.float32)
    outward[1] = [100.0, 100.0]
    sim.set_velocity(outward)
    kept = {name: getattr(sim, name) for name in ("object_position", "taut_cables", "solution_index")}
    moved = f32(sim.formation + outward)
    with pytest.raises(tk.InfeasibleFormationError):
        sim.step()
    np.testing.assert_array_equal(sim.formation, moved)
    np.testing.assert_array_equal(sim.absolute_formation(), f32(moved + sim.global_position))
    assert sim.solutions().is_empty()
    for name, value in kept.items():
        np.testing.assert_array_equal(getattr(sim, name), value)
    # Coming back, the branch nearest the kept position is selected.
    sim.set_velocity(-outward)
    sim.step()
    np.testing.assert_allclose(sim.absolute_formation(), FORMATION, atol=1e-4)
    assert_selected(sim, kept["object_position"])


def test_zero_time_step_keeps_positions():
    sim = tk.TrelSimulation(H, SHEET, FORMATION, dt=0)
    assert sim.dt == 0.0
    before = state(sim)
    sim.set_velocity(f32([[1, 1]] * 4))
    sim.step()
    after = state(sim)
    del before["velocity"], after["velocity"]
    assert_same_state(before, after)


def test_snapshots_are_independent_of_the_simulation():
    sim = tk.TrelSimulation(H, SHEET, FORMATION)
    engine, cache = sim.fk_engine, sim.solutions()
    assert engine is not sim.fk_engine and isinstance(engine, tk.TrelFk)
    assert (engine.robot_count, engine.hold_height) == (4, H)
    np.testing.assert_array_equal(engine.sheet, SHEET)
    np.testing.assert_array_equal(engine.current_formation, sim.formation)
    assert engine.solutions.all_count() == cache.all_count()
    with pytest.raises(tk.InfeasibleFormationError):
        engine.update_stable_solutions(infeasible(FORMATION))
    assert sim.solutions().all_count() == cache.all_count() > 0
    sim.set_velocity(f32([[0, 0], [0.5, 0], [0, 0.5], [0.2, 0.2]]))
    sim.step()
    assert engine.solutions.is_empty()
    np.testing.assert_array_equal(engine.current_formation, infeasible(FORMATION))


def test_absolute_object_position_is_a_method_here_and_a_property_there():
    assert callable(tk.TrelSimulation(H, SHEET, FORMATION).absolute_object_position)
    assert tk.TrelManualSimulation(H, SHEET).absolute_object_position is None


# --- TrelManualSimulation --------------------------------------------------------------------


def test_new_manual_simulation():
    sim = tk.TrelManualSimulation(H, SHEET)
    for name in ("formation", "object_position", "absolute_object_position", "solution_index"):
        assert getattr(sim, name) is None
    assert sim.taut_cables.dtype == np.uint64 and sim.taut_cables.shape == (0,)
    np.testing.assert_array_equal(sim.global_position, [0.0, 0.0])
    assert sim.solutions().is_empty()
    assert sim.fk_engine.current_formation is None
    with pytest.raises(tk.DimensionMismatchError, match="sheet vertex count: expected 3, got 2$"):
        tk.TrelManualSimulation(H, SHEET[:2].copy())


def test_init_centres_and_selects_like_a_recomputation():
    sim = tk.TrelManualSimulation(H, SHEET)
    po_initial = f32([9.0, 6.0, -3.0])
    result = sim.init(FORMATION, po_initial)
    c = centroid(FORMATION)
    np.testing.assert_array_equal(sim.global_position, c)
    np.testing.assert_array_equal(sim.formation, f32(FORMATION - c))
    np.testing.assert_array_equal(sim.fk_engine.current_formation, sim.formation)
    branch = assert_selected(sim, f32([po_initial[0] - c[0], po_initial[1] - c[1], po_initial[2]]))
    expected = f32([branch.po[0] + c[0], branch.po[1] + c[1], branch.po[2]])
    assert result.dtype == np.float32 and result.shape == (3,)
    np.testing.assert_array_equal(result, expected)
    np.testing.assert_array_equal(sim.absolute_object_position, expected)


def test_init_without_po_initial_means_the_origin():
    a, b, c = (tk.TrelManualSimulation(H, SHEET) for _ in range(3))
    results = [a.init(FORMATION), b.init(FORMATION, None), c.init(FORMATION, np.zeros(3, np.float32))]
    for result in results[1:]:
        np.testing.assert_array_equal(result, results[0])
    for sim in (b, c):
        assert_same_state(state(a), state(sim))


def test_repeated_and_translated_formations():
    sim = tk.TrelManualSimulation(H, SHEET)
    first = sim.get_new_stable_solution(FORMATION)
    index = sim.solution_index
    again = sim.get_new_stable_solution(FORMATION)
    np.testing.assert_array_equal(again, first)
    assert sim.solution_index == index
    np.testing.assert_array_equal(again, sim.absolute_object_position)

    local = sim.formation
    shift = f32([12.0, -30.0])
    moved = sim.get_new_stable_solution(f32(FORMATION + shift))
    np.testing.assert_allclose(sim.global_position, centroid(FORMATION) + shift, atol=1e-4)
    np.testing.assert_allclose(sim.formation, local, atol=1e-4)
    np.testing.assert_allclose(moved, first + np.append(shift, 0), atol=1e-2)


def test_get_new_stable_solution_without_init_starts_from_the_centroid():
    sim = tk.TrelManualSimulation(H, SHEET)
    result = sim.get_new_stable_solution(FORMATION)
    branch = assert_selected(sim, f32([0.0, 0.0, 0.0]))
    c = centroid(FORMATION)
    np.testing.assert_array_equal(result, f32([branch.po[0] + c[0], branch.po[1] + c[1], branch.po[2]]))


@pytest.mark.parametrize("method", ["init", "get_new_stable_solution"])
def test_wrong_point_count_changes_nothing(method):
    sim = tk.TrelManualSimulation(H, SHEET)
    sim.init(FORMATION)
    before = state(sim)
    with pytest.raises(tk.DimensionMismatchError) as caught:
        getattr(sim, method)(f32(FORMATION[:3] + 50))
    assert caught.value.args == ("dimension mismatch for robot formation point count: expected 4, got 3",)
    assert_same_state(before, state(sim))


# (error, engine arguments, a formation it solves, one whose update fails, entries left)
MANUAL_FAILURES = {
    "infeasible": (tk.InfeasibleFormationError, (H, SHEET), FORMATION, infeasible(FORMATION), 0),
    "no-solution": (tk.NoSolutionError, (H, SHEET), FORMATION, SHEET, 0),
    "no-stable-solution": (tk.NoStableSolutionError, (UNSTABLE_HOLD_HEIGHT, UNSTABLE_SHEET),
                           STABLE_FORMATION, UNSTABLE_FORMATION, 1),
}


@pytest.mark.parametrize("method", ["init", "get_new_stable_solution"])
@pytest.mark.parametrize("error, args, good, bad, entries", MANUAL_FAILURES.values(), ids=MANUAL_FAILURES)
def test_failed_update_stores_the_formation_and_keeps_the_selection(method, error, args, good, bad, entries):
    sim = tk.TrelManualSimulation(*args)
    sim.init(good)
    kept = {name: getattr(sim, name) for name in ("object_position", "solution_index", "taut_cables")}
    with pytest.raises(error):
        getattr(sim, method)(bad)
    c = centroid(bad)
    np.testing.assert_array_equal(sim.global_position, c)
    np.testing.assert_array_equal(sim.formation, f32(bad - c))
    for name, value in kept.items():
        np.testing.assert_array_equal(getattr(sim, name), value)
    obj = kept["object_position"]
    np.testing.assert_array_equal(sim.absolute_object_position, f32([obj[0] + c[0], obj[1] + c[1], obj[2]]))
    assert sim.solutions().all_count() == entries
    assert sim.solutions().stable_count() == 0
    # The next formation is selected relative to the kept position.
    sim.get_new_stable_solution(good)
    assert_selected(sim, obj)


@pytest.mark.parametrize("error, args, good, bad, entries", MANUAL_FAILURES.values(), ids=MANUAL_FAILURES)
def test_failed_first_call_initializes_without_a_selection(error, args, good, bad, entries):
    sim = tk.TrelManualSimulation(*args)
    with pytest.raises(error):
        sim.init(bad, np.ones(3, np.float32))
    np.testing.assert_array_equal(sim.formation, f32(bad - centroid(bad)))
    for name in ("object_position", "absolute_object_position", "solution_index"):
        assert getattr(sim, name) is None
    assert sim.taut_cables.shape == (0,)
    assert sim.solutions().all_count() == entries


def test_manual_snapshots_are_independent():
    sim = tk.TrelManualSimulation(H, SHEET)
    sim.init(FORMATION)
    engine = sim.fk_engine
    assert engine.robot_count == 4
    np.testing.assert_array_equal(engine.current_formation, sim.formation)
    with pytest.raises(tk.NoSolutionError):
        engine.update_stable_solutions(SHEET)
    assert sim.solutions().stable_count() > 0
    cache = sim.solutions()
    count = cache.all_count()
    with pytest.raises(tk.InfeasibleFormationError):
        sim.get_new_stable_solution(infeasible(FORMATION))
    assert cache.all_count() == count
    for array in (sim.global_position, sim.object_position, sim.absolute_object_position, sim.formation):
        array[...] = 99
    assert not np.any(sim.formation == 99) and not np.any(sim.global_position == 99)
