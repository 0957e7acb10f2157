"""Repeated calls, successful and failing, leak neither references nor memory."""

import gc
import sys

import _trelkit as tk
import numpy as np
import pytest
from trel_fixtures import QUAD_HOLD_HEIGHT, QUAD_SHEET, drawn_in, infeasible

FORMATION = drawn_in(QUAD_SHEET, 0.85, angle=0.2)
REPEATS = 300


def engine_calls(args):
    engine = tk.TrelFk(QUAD_HOLD_HEIGHT, args["sheet"])
    cache = engine.update_stable_solutions(args["formation"])
    cache.closest_stable_to(args["reference"])
    for entry in cache.solutions + cache.stable():
        entry.po, entry.vo, entry.taut_cables, entry.lambda_values, repr(entry)
    engine.sheet, engine.current_formation, engine.solutions, repr(cache), len(cache)


def simulation_calls(args):
    sim = tk.TrelSimulation(QUAD_HOLD_HEIGHT, args["sheet"], args["formation"], args["reference"])
    sim.set_velocity(args["velocity"])
    sim.step()
    sim.fk_engine, sim.solutions(), sim.absolute_formation(), sim.absolute_object_position()
    sim.global_position, sim.formation, sim.object_position, sim.taut_cables, sim.velocity
    manual = tk.TrelManualSimulation(QUAD_HOLD_HEIGHT, args["sheet"])
    manual.init(args["formation"], args["reference"])
    manual.get_new_stable_solution(args["formation"])
    manual.absolute_object_position, manual.formation, manual.fk_engine, manual.solutions()


def failing_calls(args):
    engine = tk.TrelFk(QUAD_HOLD_HEIGHT, args["sheet"])
    for call, error in [
        (lambda: engine.update_stable_solutions(args["infeasible"]), tk.InfeasibleFormationError),
        (lambda: engine.update_stable_solutions(args["sheet"][:3]), tk.DimensionMismatchError),
        (lambda: engine.update_stable_solutions(args["formation"].tolist()), TypeError),
        (lambda: engine.update_stable_solutions(args["wide"]), ValueError),
        (lambda: tk.TrelFk("high", args["sheet"]), TypeError),
        (lambda: tk.TrelFk(1.0, args["sheet"], 3), TypeError),
        (lambda: tk.TrelSimulation(1.0, args["sheet"], args["infeasible"]), tk.InfeasibleFormationError),
        (lambda: tk.FkSolution(), TypeError),
    ]:
        with pytest.raises(error):
            call()


def tracking_calls(args):
    from trelkit import _tracking

    control = _tracking.new(QUAD_HOLD_HEIGHT, args["sheet"], args["formation"], 1e-3, 50.0, 0.05,
                            0.0, 0.999, True, None)
    time, po, robots, taut, extent, steps = _tracking.state(control)
    samples = np.tile([po[0], po[1], QUAD_HOLD_HEIGHT - po[2]], (4, 1))
    _tracking.track(control, samples, np.zeros((4, 3)))
    for call in [lambda: _tracking.track(control, samples[:, :2], samples),
                 lambda: _tracking.track(control, samples, samples[:2]),
                 lambda: _tracking.new(QUAD_HOLD_HEIGHT, args["sheet"], args["formation"], 1e-3,
                                       -1.0, 0.05, 0.0, 0.999, True, args["reference"])]:
        with pytest.raises(ValueError):
            call()


@pytest.mark.parametrize("calls", [engine_calls, simulation_calls, failing_calls, tracking_calls])
def test_repeated_calls_do_not_leak(calls):
    args = {
        "sheet": QUAD_SHEET.copy(),
        "formation": FORMATION.copy(),
        "infeasible": infeasible(FORMATION),
        "wide": np.zeros((4, 3), np.float32),
        "reference": np.zeros(3, np.float32),
        "velocity": np.full((4, 2), 0.5, np.float32),
    }
    for _ in range(20):  # warm up caches of the interpreter and of NumPy
        calls(args)
    gc.collect()
    references = {name: sys.getrefcount(value) for name, value in args.items()}
    # A leak of even one object per call shows as hundreds of blocks in every round; the
    # interpreter's and pytest's own caches may grow once in a while, so the quietest of three
    # rounds is judged.
    growth = []
    for _ in range(3):
        blocks = sys.getallocatedblocks()
        for _ in range(REPEATS):
            calls(args)
        gc.collect()
        growth.append(sys.getallocatedblocks() - blocks)
    assert {name: sys.getrefcount(value) for name, value in args.items()} == references
    assert min(growth) < REPEATS // 3, growth
