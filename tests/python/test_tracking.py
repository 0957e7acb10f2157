"""trelkit.TrackingController: the package's closed loop is the C++ header's, bit for bit, it
tracks and keeps its limits as the header does, and bad input is refused with the name of the
argument at fault."""

from __future__ import annotations

import math
import os
import subprocess
from pathlib import Path

import numpy as np
import pytest

import trelkit

HOLD = 1.5


def hexagon() -> np.ndarray:
    radii = [1.0, 1.2, 0.9, 1.1, 1.0, 1.3]
    return np.array([[r * math.cos(math.pi / 3 * i + 0.1 * (i % 2)),
                      r * math.sin(math.pi / 3 * i + 0.1 * (i % 2))]
                     for i, r in enumerate(radii)], dtype=np.float32)


def pentagon() -> np.ndarray:
    return np.array([[0.0, 0.0], [1.1, -0.15], [1.45, 0.8], [0.6, 1.4], [-0.3, 0.75]],
                    dtype=np.float32)


def team(sheet: np.ndarray, scale: float, heading: float, centre) -> np.ndarray:
    """The sheet drawn in about its centroid (each vertex by its own few per cent), turned and
    moved."""
    s64 = sheet.astype(np.float64)
    factors = scale * (1.0 + 0.04 * np.sin(2.3 * np.arange(len(sheet))))
    local = (s64 - s64.mean(axis=0)) * factors[:, None]
    c, s = math.cos(heading), math.sin(heading)
    turned = local @ np.array([[c, s], [-s, c]])
    return (turned + np.asarray(centre, dtype=np.float64)).astype(np.float32)


def line_samples(start: np.ndarray, steps: int, dt: float, velocity, depth_rate: float):
    """A straight line through the object's start with its depth changing, at the times the
    controller takes its samples."""
    t = np.arange(steps + 1, dtype=np.float64) * dt
    positions = np.column_stack([start[0] + velocity[0] * t, start[1] + velocity[1] * t,
                                 (HOLD - start[2]) + depth_rate * t])
    velocities = np.tile([velocity[0], velocity[1], depth_rate], (steps + 1, 1))
    return positions, velocities


def replay_program() -> Path:
    named = os.environ.get("TRELKIT_TRACKING_REPLAY")
    if named:
        return Path(named)
    # The build tree holds the package in <build>/python/trelkit.
    return (Path(trelkit.__file__).resolve().parents[2] / "tests" / "planning" /
            "trelkit_tracking_replay")


def cpp_steps(sheet, formation, dt, positions, velocities, *, gain, damping, min_spacing,
              max_stretch, keep):
    program = replay_program()
    if not program.exists():
        pytest.skip(f"the C++ replay program is not built ({program})")
    numbers = [HOLD, float(np.float32(dt)), gain, damping, min_spacing, max_stretch,
               1.0 if keep else 0.0, len(sheet)]
    numbers += [float(x) for x in sheet.ravel()] + [float(x) for x in formation.ravel()]
    numbers.append(len(positions))
    for p, v in zip(positions, velocities):
        numbers += [float(x) for x in p] + [float(x) for x in v]
    text = " ".join(x.hex() if isinstance(x, float) else str(x) for x in numbers)
    done = subprocess.run([str(program)], input=text, capture_output=True, text=True,
                          check=True, timeout=120)
    steps = []
    for line in done.stdout.splitlines():
        fields = line.split()
        cables = int(fields[10])
        steps.append({
            "time": float.fromhex(fields[0]),
            "object": [float.fromhex(x) for x in fields[1:4]],
            "desired": [float.fromhex(x) for x in fields[4:7]],
            "error": float.fromhex(fields[7]),
            "held": int(fields[8]),
            "reused": fields[9] == "1",
            "branch": tuple(int(x) for x in fields[11:11 + cables]),
            "robots": [float.fromhex(x) for x in fields[11 + cables:]],
        })
    return steps


# Lines, with and without the team frame, near the origin and at world coordinates, one with a
# pair limit that the depth change runs into.
SAME_STEP_CASES = [
    ("hexagon_at_origin", hexagon, 0.8, 0.0, (0.0, 0.0), dict(), (0.2, 0.05), 0.02),
    ("pentagon_at_59_m40", pentagon, 0.82, -1.1, (59.0, -40.0), dict(), (0.15, -0.1), -0.02),
    ("hexagon_free_frame", hexagon, 0.85, 0.4, (59.0, -40.0), dict(keep_team_frame=False),
     (-0.1, 0.1), 0.01),
    # min_spacing None: just under the start's closest pair, so that going deeper reaches it.
    ("hexagon_against_spacing", hexagon, 0.85, 0.2, (59.0, -40.0), dict(min_spacing=None),
     (0.0, 0.0), 0.1),
]


@pytest.mark.parametrize("name, make_sheet, scale, heading, centre, options, velocity, rate",
                         SAME_STEP_CASES, ids=[c[0] for c in SAME_STEP_CASES])
def test_python_and_cpp_take_the_same_steps(name, make_sheet, scale, heading, centre, options,
                                            velocity, rate):
    sheet = make_sheet()
    formation = team(sheet, scale, heading, centre)
    if options.get("min_spacing", 0.0) is None:
        f = formation.astype(np.float64)
        i, j = np.triu_indices(len(f), k=1)
        options = dict(options, min_spacing=0.995 * np.hypot(*(f[i] - f[j]).T).min())
    control = trelkit.TrackingController(HOLD, sheet, formation, 1e-3, **options)
    start = control.object_position
    positions, velocities = line_samples(start, 400, control.dt, velocity, rate)
    result = control.track(positions, velocities)
    expected = cpp_steps(sheet, formation, 1e-3, positions, velocities, gain=control.gain,
                         damping=control.damping, min_spacing=control.min_spacing,
                         max_stretch=control.max_stretch, keep=control.keep_team_frame)
    assert len(expected) == len(result) == 400
    for k, step in enumerate(expected):
        assert result.times[k] == step["time"]
        assert result.object[k].tolist() == step["object"], k
        assert result.desired[k].tolist() == step["desired"], k
        assert result.errors[k] == step["error"]
        assert result.branches[k] == step["branch"]
        assert result.held_pairs[k] == step["held"]
        assert bool(result.derivatives_reused[k]) == step["reused"]
        assert result.robots[k].astype(np.float64).ravel().tolist() == step["robots"], k
    if "min_spacing" in options:
        assert result.held_pairs.max() > 0  # the case reaches its limit


def test_follow_samples_the_trajectory_at_the_controllers_times():
    sheet = hexagon()
    formation = team(sheet, 0.8, 0.3, (59.0, -40.0))
    by_samples = trelkit.TrackingController(HOLD, sheet, formation)
    by_function = trelkit.TrackingController(HOLD, sheet, formation)
    start = by_samples.object_position

    def circle(t):
        return ((start[0] + 0.1 * math.sin(t), start[1] + 0.1 * (1 - math.cos(t)),
                 HOLD - start[2]),
                (0.1 * math.cos(t), 0.1 * math.sin(t), 0.0))

    for _ in range(2):  # the second run goes on from where the first stopped
        times = by_samples.sample_times(150)
        samples = [circle(float(t)) for t in times]
        a = by_samples.track([p for p, _ in samples], [v for _, v in samples])
        b = by_function.follow(circle, 150)
        assert np.array_equal(a.robots, b.robots) and np.array_equal(a.object, b.object)
        assert a.times[0] == times[1] and a.times[-1] == times[-1]
    assert by_function.time == 300 * by_function.dt
    assert b.largest_error < 1e-4 * by_function.extent


def test_result_holds_the_run_read_only_and_says_so_briefly():
    sheet = pentagon()
    control = trelkit.TrackingController(HOLD, sheet, team(sheet, 0.8, 0.0, (2.0, 1.0)))
    start = control.object_position
    positions, velocities = line_samples(start, 300, control.dt, (0.1, 0.0), 0.0)
    result = control.track(positions, velocities)
    n = len(sheet)
    assert result.object.shape == result.desired.shape == (300, 3)
    assert result.robots.shape == result.velocities.shape == (300, n, 2)
    assert result.robots.dtype == np.float32 and result.object.dtype == np.float64
    assert np.array_equal(result.robots[-1], control.formation)
    assert np.array_equal(result.object[-1], control.object_position)
    assert result.branches[-1] == control.branch
    np.testing.assert_allclose(result.errors,
                               np.linalg.norm(result.object - result.desired, axis=1),
                               rtol=1e-12, atol=0)
    with pytest.raises(ValueError):
        result.robots[0, 0, 0] = 1.0
    text = repr(result)
    assert text.startswith("TrackingResult(300 steps to t=0.3, 5 robots, largest error ")
    assert len(text) < 160
    assert repr(control).startswith("TrackingController(5 robots")
    empty = control.track(positions[-1:], velocities[-1:])
    assert len(empty) == 0 and empty.largest_error == 0.0
    assert repr(empty) == "TrackingResult(0 steps)"


GOOD = dict(gain=50.0, damping=0.05, min_spacing=0.0, max_stretch=0.999)
BAD_CONTROLLERS = [
    (dict(gain=-1.0), "gain"),
    (dict(gain=2000.0), "gain"),
    (dict(gain=float("nan")), "gain"),
    (dict(damping=0.0), "damping"),
    (dict(min_spacing=-0.5), "min_spacing"),
    (dict(max_stretch=1.5), "max_stretch"),
    (dict(min_spacing=0.9), "pair limits"),
    (dict(dt=0.0), "dt"),
    (dict(dt=float("inf")), "dt"),
]


@pytest.mark.parametrize("change, message", BAD_CONTROLLERS,
                         ids=[f"{next(iter(c))}={list(c.values())[0]}" for c, _ in BAD_CONTROLLERS])
def test_bad_controllers_are_refused(change, message):
    sheet = hexagon()
    formation = team(sheet, 0.8, 0.0, (0.0, 0.0))
    arguments = dict(GOOD, **change)
    dt = arguments.pop("dt", 1e-3)
    with pytest.raises(ValueError, match=message):
        trelkit.TrackingController(HOLD, sheet, formation, dt, **arguments)


def test_bad_trajectories_are_refused_and_leave_the_team_standing():
    sheet = hexagon()
    formation = team(sheet, 0.8, 0.0, (0.0, 0.0))
    with pytest.raises(ValueError, match="formation"):
        trelkit.TrackingController(HOLD, sheet, formation[:-1])
    control = trelkit.TrackingController(HOLD, sheet, formation)
    start = control.object_position
    positions, velocities = line_samples(start, 10, control.dt, (0.1, 0.0), 0.0)
    broken = positions.copy()
    broken[4, 2] = np.nan
    for p, v, message in [(broken, velocities, "positions must be finite"),
                          (positions, velocities[:-1], "differ in length"),
                          (positions[:, :2], velocities, r"shape \(m \+ 1, 3\)"),
                          (positions[:0], velocities[:0], r"shape \(m \+ 1, 3\)")]:
        with pytest.raises(ValueError, match=message):
            control.track(p, v)
    assert control.time == 0.0
    assert np.array_equal(control.formation, formation)


def test_a_run_that_cannot_start_raises_with_the_steps_taken():
    # A square held as an exact drawn-in copy: four taut cables with dependent equations.
    square = np.array([[0, 0], [1, 0], [1, 1], [0, 1]], dtype=np.float32)
    control = trelkit.TrackingController(1.0, square, square * 0.75 + 0.125)
    assert control.branch == (0, 1, 2, 3)
    start = control.object_position
    positions, velocities = line_samples(start, 5, control.dt, (0.0, 0.0), 0.0)
    positions[:, 2] += 1.0 - HOLD  # this sheet hangs from 1.0
    with pytest.raises(trelkit.TrackingError, match="no derivative") as caught:
        control.track(positions, velocities)
    assert isinstance(caught.value, RuntimeError)
    assert len(caught.value.result) == 0 and caught.value.result.robots.shape == (0, 4, 2)
    assert control.time == 0.0
