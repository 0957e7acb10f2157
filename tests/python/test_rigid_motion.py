"""The rigid-motion command of `trelkit.Simulation`: a turning, travelling six-robot team keeps
its shape and the object its depth over 10^5 steps, where stepping the chord from the current
positions, or the obvious v + w x (r - c), lets the team drift or swell."""

import numpy as np
import pytest

import trelkit
from trelkit import running, scenario
from trelkit.scenario import Segment

HOLD = 1.5
DT = float(np.float32(1.0 / 30.0))
TRAVEL = (0.02, -0.01)
TURN = 0.5


def team_at(centre):
    radii = np.array([1.0, 1.2, 0.9, 1.1, 1.0, 1.3])
    angles = 2 * np.pi * np.arange(6) / 6 + 0.1 * (np.arange(6) % 2)
    sheet = np.stack([radii * np.cos(angles), radii * np.sin(angles)], axis=1).astype(np.float32)
    formation = (np.float32(0.8) * sheet + np.float32(centre)).astype(np.float32)
    return sheet, formation, 2 * 1.3 * 0.8


def pair_distances(local):
    points = np.asarray(local, dtype=np.float64)
    i, j = np.triu_indices(len(points), 1)
    return np.hypot(*(points[i] - points[j]).T)


def drift(centre, steps, step_once):
    """The worst drift of the pair distances and of the depth, relative to the extent."""
    sheet, formation, extent = team_at(centre)
    sim = trelkit.Simulation(HOLD, sheet, formation, dt=DT)
    start = pair_distances(sim.native.formation)
    start_depth = sim.selected.depth
    shape = depth = 0.0
    for k in range(1, steps + 1):
        step_once(sim, k)
        if k % 1000 == 0 or k == steps:
            shape = max(shape, np.abs(pair_distances(sim.native.formation) - start).max() / extent)
            depth = max(depth, abs(sim.selected.depth - start_depth) / extent)
    return shape, depth


def rigid(sim, k):
    if k == 1:
        sim.set_rigid_motion(TRAVEL, TURN)
    sim.step_rigid_motion()


def chord(sim, _):
    """The chord from the current positions: what the command line's scenarios used to step."""
    points = sim.absolute_formation.astype(np.float64)
    centre = points.mean(axis=0)
    c, s = np.cos(TURN * DT), np.sin(TURN * DT)
    offset = points - centre
    moved = centre + np.asarray(TRAVEL) * DT + offset @ np.array([[c, s], [-s, c]])
    sim.set_velocity(((moved - points) / DT).astype(np.float32))
    sim.step()


def euler(sim, _):
    points = sim.absolute_formation.astype(np.float64)
    offset = points - points.mean(axis=0)
    sim.set_velocity((np.asarray(TRAVEL) + TURN * np.stack([-offset[:, 1], offset[:, 0]],
                                                            axis=1)).astype(np.float32))
    try:
        sim.step()
    except trelkit.TrelError:
        pass  # a swollen team may tear the sheet: the drift is measured all the same


@pytest.mark.parametrize("centre", [(0.3, -0.2), (59.0, -40.0)], ids=["near origin", "far"])
def test_the_rigid_command_keeps_shape_and_depth_over_100000_steps(centre):
    shape, depth = drift(centre, 100_000, rigid)
    assert shape <= 1e-5
    assert depth <= 1e-5


def test_the_chord_from_the_current_positions_drifts():
    shape, _ = drift((59.0, -40.0), 100_000, chord)
    assert shape > 1e-5


def test_the_euler_command_swells_the_team():
    shape, _ = drift((59.0, -40.0), 1000, euler)
    assert shape > 1e-3


def test_the_command_follows_the_rigid_image_and_keeps_velocities_meaning():
    sheet, formation, _ = team_at((59.0, -40.0))
    sim = trelkit.Simulation(HOLD, sheet, formation, dt=DT)
    assert sim.rigid_motion_time is None
    with pytest.raises(RuntimeError):
        sim.step_rigid_motion()
    sim.set_rigid_motion(TRAVEL, TURN)
    steps = round(np.pi / 2 / TURN / DT)
    for _ in range(steps):
        sim.step_rigid_motion()
    t = sim.rigid_motion_time
    assert t == pytest.approx(steps * DT, rel=1e-12)
    centre = formation.astype(np.float64).mean(axis=0)
    c, s = np.cos(TURN * t), np.sin(TURN * t)
    expected = centre + np.asarray(TRAVEL) * t + (formation - centre) @ np.array([[c, s], [-s, c]])
    assert np.abs(sim.absolute_formation - expected).max() <= 2e-5
    before = sim.absolute_formation
    sim.set_velocity((0.0, 0.0))
    sim.step()
    assert np.array_equal(sim.absolute_formation, before)


def test_scenario_segments_run_rigid_motions_with_the_command():
    sheet, formation, extent = team_at((59.0, -40.0))
    plan = scenario.Scenario(
        kind=scenario.FIXED_STEP, hold_height=HOLD, sheet=sheet,
        initial_formation=formation, dt=DT,
        motion=(Segment(3000, travel=TRAVEL, turn_rate=TURN),
                Segment(10, velocity=np.zeros((6, 2), dtype=np.float32))))
    run = running.run(plan)
    final = np.asarray(run.formations[-1], dtype=np.float64)
    assert np.abs(pair_distances(final) - pair_distances(formation)).max() <= 1e-5 * extent
