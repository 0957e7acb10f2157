"""Steps that change the selected taut set: `Simulation.last_change` says whether the object
moved on continuously or jumped, and how far; the command line's path CSV marks the jumps."""

import csv
import io

import numpy as np
import pytest

import trelkit
from trelkit import cli, kinematics, running, scenario
from trelkit.scenario import Segment


def random_team(rng, n):
    angles = (np.arange(n) + 0.6 * (rng.random(n) - 0.5)) * 2 * np.pi / n
    radii = 0.7 + 0.6 * rng.random(n)
    sheet = np.stack([radii * np.cos(angles), radii * np.sin(angles)], axis=1)
    formation = sheet * (0.6 + 0.3 * rng.random()) * (1 + 0.08 * (rng.random((n, 1)) - 0.5))
    return sheet.astype(np.float32), formation.astype(np.float32), 0.8 + rng.random()


def changes(seed, count):
    """Runs random teams along random velocities up to the forecast end of their branch and
    a little past it; yields the forecast, the change and what is needed to check it."""
    rng = np.random.default_rng(seed)
    for trial in range(count):
        sheet, formation, height = random_team(rng, 4 + trial % 7)
        try:
            sim = trelkit.Simulation(height, sheet, formation)
        except trelkit.TrelError:
            continue
        try:
            d = kinematics.differentiate(height, sheet, formation, sim.selected)
        except kinematics.NoDerivativeError:
            continue
        extent = float(np.ptp(sheet, axis=0).max())
        u = 0.3 * extent * rng.uniform(-1, 1, d.formation.shape)
        f = d.forecast(u, 1.0)
        if f.end_time is None or f.end.kind == "full_stretch":
            continue
        sim = trelkit.Simulation(height, sheet, formation, dt=f.end_time / 200.5)
        sim.set_velocity(u.astype(np.float32))
        for _ in range(260):
            before, at = sim.selected, sim.absolute_formation
            try:
                sim.step()
            except trelkit.TrelError:
                break
            if sim.last_change is not None:
                yield f, sim, before, at, u
                break


def test_changes_are_flagged_continuous_or_jumped_with_the_distance():
    continuous = jumped = 0
    for forecast, sim, before, at, u in changes(3, 300):
        change = sim.last_change
        assert change.previous == before.taut_cables
        assert change.current == sim.selected.taut_cables != before.taut_cables
        # The jump: how far the object's displacement lies off the segment between the two
        # branches' first-order displacements.
        step = u.astype(np.float32).astype(np.float64) * float(np.float32(sim.dt))
        ends = []
        for branch, formation in ((before, at), (sim.selected, sim.absolute_formation)):
            try:
                d = kinematics.differentiate(sim.hold_height, sim.sheet, formation, branch)
                ends.append(d.object_velocity(step))
            except kinematics.NoDerivativeError:  # just before the end: a tie, say
                ends.append(np.zeros(3))
        moved = sim.selected.po.astype(np.float64) - before.po
        path = np.linspace(ends[0], ends[1], 100001)
        assert np.linalg.norm(path - moved, axis=1).min() == pytest.approx(change.distance,
                                                                           abs=1e-6)
        extent = float(np.ptp(sim.sheet, axis=0).max())
        if forecast.end.kind == "slack_cable_taut":
            # The slack cable joins the taut set: the object goes on from where it was.
            if set(change.current) == set(change.previous) | {forecast.end.first}:
                assert not change.jumped
                continuous += 1
        elif forecast.end.kind == "support_polygon_edge" and len(before.taut_cables) == 3:
            # No branch continues a three-cable one past its support triangle's edge.
            assert change.jumped and change.distance > 1e-4 * extent
            jumped += 1
    assert continuous >= 3 and jumped >= 3


def jump_run():
    """The first jump of `changes`, run again from the step it started at by the runner."""
    for forecast, sim, before, at, u in changes(3, 300):
        if sim.last_change.jumped:
            break
    else:
        raise AssertionError("no jump found")
    # The same step again, from the formation it started at, through the command line's runner.
    plan = scenario.Scenario(kind=scenario.FIXED_STEP, hold_height=sim.hold_height,
                             sheet=sim.sheet, initial_formation=np.asarray(at), dt=sim.dt,
                             po_initial=before.po,
                             motion=(Segment(3, velocity=u.astype(np.float32)),))
    return running.run(plan)


def test_the_path_csv_marks_jumps():
    run = jump_run()
    marked = [k for k, jump in enumerate(run.jumps) if jump is not None]
    assert marked and marked[0] == 1
    assert run.jumps[1] > 0
    text = io.StringIO()
    out = csv.writer(text, lineterminator="\n")
    out.writerow(cli._path_header(run.scenario))
    out.writerows(cli._path_row(run, step) for step in range(len(run.positions)))
    rows = list(csv.DictReader(io.StringIO(text.getvalue())))
    assert [k for k, row in enumerate(rows) if row["jump"]] == marked
    assert float(rows[1]["jump"]) == run.jumps[1]


def test_the_path_picture_marks_jumps():
    pytest.importorskip("matplotlib")
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    from trelkit import plotting

    run = jump_run()
    figure, ax = plt.subplots()
    plotting.draw_path_plan(ax, run)
    marks = [line for line in ax.lines if line.get_marker() == "X"]
    xy = run.position_array()[1, :2].astype(np.float64)
    assert len(marks) == 1 and np.allclose(np.ravel(marks[0].get_xydata()), xy)
    assert "object jumped (taut set changed)" in [t.get_text() for t in ax.get_legend().texts]
    plt.close(figure)
