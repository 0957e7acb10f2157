"""Ctrl-C stops a long update: KeyboardInterrupt, and the object as after a failed update.

The interrupt is the interpreter's own: a timer's SIGALRM handler raises SIGINT, which the
default SIGINT handler turns into KeyboardInterrupt at the update's next poll, as Ctrl-C does.
No thread is involved. Timing is only bounded generously: the point is that the update is
stopped long before it would have finished.
"""

import signal
import time

import _trelkit as tk
import numpy as np
import pytest

pytestmark = pytest.mark.skipif(
    not hasattr(signal, "setitimer"), reason="needs signal.setitimer"
)

ROBOTS = 80
HOLD_HEIGHT = 1.0
# After the timer fires the update polls every few milliseconds; the bound leaves room for a
# loaded machine and is still far below the update's own time (seconds).
DELAY = 0.1
LATENCY_BOUND = 1.0


def polygon(count, radius):
    angles = 2.0 * np.pi * np.arange(count) / count
    return np.stack([radius * np.cos(angles), radius * np.sin(angles)], axis=1).astype(np.float32)


SHEET = polygon(ROBOTS, 1.0)
# Drawn in by uneven factors about the centre: solved in a fraction of a second.
rng = np.random.default_rng(5)
QUICK = (SHEET * (0.7 * (1.0 + 0.08 * (rng.uniform(size=(ROBOTS, 1)) - 0.5)))).astype(np.float32)
# Drawn in evenly, each robot moved by up to 1 % of an edge: seconds (5 s on the machine where
# this was written), nearly every set of a few cables worth a try.
EDGE = 2.0 * np.sin(np.pi / ROBOTS)
SLOW = (polygon(ROBOTS, 0.8) + rng.uniform(-1.0, 1.0, (ROBOTS, 2)) * (0.01 * EDGE / 1.5)).astype(
    np.float32
)


def interrupt(call):
    """Runs `call` with Ctrl-C pressed DELAY seconds in; returns the KeyboardInterrupt and the
    time from the press to the exception."""
    pressed = []

    def press_ctrl_c(signum, frame):
        pressed.append(time.monotonic())
        signal.raise_signal(signal.SIGINT)

    previous_alarm = signal.signal(signal.SIGALRM, press_ctrl_c)
    previous_int = signal.signal(signal.SIGINT, signal.default_int_handler)
    start = time.monotonic()
    try:
        signal.setitimer(signal.ITIMER_REAL, DELAY)
        try:
            call()
        except KeyboardInterrupt as error:
            return error, time.monotonic() - pressed[0]
        pytest.fail(
            f"the update finished in {time.monotonic() - start:.2f} s, before Ctrl-C: "
            "the test needs a slower team"
        )
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous_alarm)
        signal.signal(signal.SIGINT, previous_int)


def assert_plain_interrupt(error, latency):
    assert type(error) is KeyboardInterrupt
    # Not wrapped, chained or replaced by the NoSolution error of the stopped update.
    assert error.__cause__ is None and error.__context__ is None
    assert latency < LATENCY_BOUND


def test_engine_update_leaves_the_engine_as_after_no_solution():
    engine = tk.TrelFk(HOLD_HEIGHT, SHEET)
    assert engine.update_stable_solutions(QUICK).all_count() > 0

    assert_plain_interrupt(*interrupt(lambda: engine.update_stable_solutions(SLOW)))
    np.testing.assert_array_equal(engine.current_formation, SLOW)
    assert engine.solutions.all_count() == 0
    # Nothing is left claimed or half-done: the engine takes the next update.
    assert engine.update_stable_solutions(QUICK).stable_count() > 0


def test_simulation_construction_is_interrupted():
    assert_plain_interrupt(*interrupt(lambda: tk.TrelSimulation(HOLD_HEIGHT, SHEET, SLOW)))


def test_simulation_step_is_a_failed_step():
    simulation = tk.TrelSimulation(HOLD_HEIGHT, SHEET, QUICK, dt=1.0)
    index = simulation.solution_index
    position = simulation.object_position
    taut = simulation.taut_cables
    simulation.set_velocity(SLOW - QUICK)

    assert_plain_interrupt(*interrupt(simulation.step))
    # The robots have moved, the selection stays, the engine's cache is empty.
    np.testing.assert_allclose(simulation.absolute_formation(), SLOW, atol=1e-6)
    np.testing.assert_array_equal(simulation.fk_engine.current_formation, simulation.formation)
    assert simulation.solutions().all_count() == 0
    assert simulation.solution_index == index
    np.testing.assert_array_equal(simulation.object_position, position)
    np.testing.assert_array_equal(simulation.taut_cables, taut)


@pytest.mark.parametrize("method", ["init", "get_new_stable_solution"])
def test_manual_simulation_update_is_a_failed_update(method):
    simulation = tk.TrelManualSimulation(HOLD_HEIGHT, SHEET)
    simulation.init(QUICK)
    index = simulation.solution_index
    position = simulation.object_position

    assert_plain_interrupt(*interrupt(lambda: getattr(simulation, method)(SLOW)))
    centre = SLOW.mean(axis=0)
    np.testing.assert_allclose(simulation.global_position, centre, atol=1e-6)
    np.testing.assert_allclose(simulation.formation, SLOW - centre, atol=1e-6)
    np.testing.assert_array_equal(simulation.fk_engine.current_formation, simulation.formation)
    assert simulation.solutions().all_count() == 0
    assert simulation.solution_index == index
    np.testing.assert_array_equal(simulation.object_position, position)
