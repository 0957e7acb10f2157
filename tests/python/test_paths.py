"""Planned paths a team can drive: replayed by the fixed-step simulation, they follow the plan,
keep one branch and meet their speed and acceleration limits at every step; waypoints that ask
for more are refused with the time and the limit; turning routes, start formations, teams far
from the origin, and `trelkit plan path` with its new options."""

import csv
import json
import math
import re

import numpy as np
import pytest
import trelkit
from trelkit import PathLimitError, Planner, cli
from trelkit.paths import clamped_spline
from trel_fixtures import PLANNER_HOLD, PLANNER_PENTAGON, rotation

HOLD = PLANNER_HOLD
PENTAGON = PLANNER_PENTAGON
TIMES = [0.0, 2.0, 4.0]
POSITIONS = np.array([[1.1, 1.1], [1.6, 1.4], [2.0, 2.0]])
DEPTHS = [0.8, 0.9, 0.8]
# Limits this path keeps with room to spare (it needs about 0.8 and 0.9 of a robot, 0.5 and
# 0.6 of the object) and the rounding of positions far from the origin cannot eat up.
LIMITS = dict(max_robot_speed=1.0, max_robot_acceleration=1.5, max_object_speed=0.7,
              max_object_acceleration=1.0)


@pytest.fixture(scope="module")
def planner():
    return Planner(HOLD, PENTAGON, min_spacing=0.2)


def team_heading(formation):
    """The turn that best fits the centred sheet onto the centred formation."""
    f = np.asarray(formation, np.float64)
    s = PENTAGON.astype(np.float64)
    u, _, vt = np.linalg.svd((s - s.mean(axis=0)).T @ (f - f.mean(axis=0)))
    turn = (u @ vt).T
    return math.atan2(turn[1, 0], turn[0, 0])


def replay(plan):
    """The plan's velocities through a fresh fixed-step simulation: robots and object per step."""
    simulation = trelkit.Simulation(HOLD, plan.sheet, plan.formations[0],
                                    po_initial=plan.planned[0], dt=plan.dt)
    robots = [simulation.absolute_formation]
    objects = [simulation.absolute_object_position]
    for velocity in plan.velocities:
        simulation.set_velocity(velocity)
        objects.append(simulation.step().po)
        robots.append(simulation.absolute_formation)
    return np.array(robots, np.float64), np.array(objects, np.float64)


def rates(points, dt):
    """Speed over every step and acceleration at every step, from rest and back to rest."""
    velocity = np.diff(points, axis=0) / dt
    rest = np.zeros_like(velocity[:1])
    change = np.diff(np.concatenate([rest, velocity, rest]), axis=0) / dt
    return np.linalg.norm(velocity, axis=-1), np.linalg.norm(change, axis=-1)


def assert_drivable(plan, limits):
    """What a planned path must give when it is driven: the simulated object within 1e-3 of
    the extent of the plan at every step, no branch jump (no step of the object beyond twice
    the largest planned step), and the limits met by robots and object at every step."""
    robots, objects = replay(plan)
    assert np.isfinite(objects).all()
    miss = np.linalg.norm(objects - plan.planned, axis=1)
    assert miss.max() <= 1e-3 * plan.extent
    moves = np.linalg.norm(np.diff(objects, axis=0), axis=1)
    assert moves.max() <= 2 * plan.planned_step
    robot_speed, robot_acceleration = rates(robots, plan.dt)
    object_speed, object_acceleration = rates(objects, plan.dt)
    assert robot_speed.max() <= limits["max_robot_speed"]
    assert robot_acceleration.max() <= limits["max_robot_acceleration"]
    assert object_speed.max() <= limits["max_object_speed"]
    assert object_acceleration.max() <= limits["max_object_acceleration"]
    # The figures the plan reports are those of the drive, to the rounding of positions.
    assert plan.largest_robot_acceleration == pytest.approx(robot_acceleration.max(), abs=0.02)
    assert plan.largest_object_speed == pytest.approx(object_speed.max(), abs=1e-6)
    return robots, objects


@pytest.mark.parametrize("knots", [[0.0, 1.0], [0.0, 0.3, 1.0], [0.0, 0.1, 0.2, 0.7, 0.75, 1.0]])
def test_the_spline_reproduces_a_cubic_that_is_at_rest_at_both_ends(knots):
    """t^2 (3 - 2 t) is a cubic with zero slope at 0 and 1: the spline through any knots of it
    is that cubic, held at its end values outside the knots."""
    knots = np.array(knots)
    at = np.linspace(-0.1, 1.1, 61)

    def ease(t):
        t = np.clip(t, 0.0, 1.0)
        return t * t * (3.0 - 2.0 * t)

    values = np.column_stack([ease(knots), 2.0 * ease(knots) - 5.0])
    got = clamped_spline(knots, values, at)
    assert got.shape == (61, 2)
    assert np.allclose(got, np.column_stack([ease(at), 2.0 * ease(at) - 5.0]), atol=1e-12)


def test_a_path_within_its_limits_is_met_at_every_step(planner):
    plan = planner.path(TIMES, POSITIONS, DEPTHS, **LIMITS)
    assert_drivable(plan, LIMITS)
    assert plan.limits.to_dict() == LIMITS
    # The smoothed path still runs through every waypoint at its time, starting and ending
    # at rest.
    for t, xy, depth in zip(TIMES, POSITIONS, DEPTHS):
        k = int(round(t / plan.dt))
        assert np.allclose(plan.planned[k], [*xy, HOLD - depth], atol=1e-6)
    assert np.linalg.norm(plan.planned[1] - plan.planned[0]) < 0.1 * plan.planned_step


def test_a_velocity_jump_at_a_waypoint_is_smoothed_away(planner):
    """A sharp corner at a waypoint once cost a robot some 18 in one step; the spline turns it
    with an acceleration near what the corner needs over its neighbouring segments."""
    plan = planner.path([0, 2, 4, 6], [[0, 0], [1.0, 0.3], [1.5, 1.2], [1.0, 2.0]],
                        [0.8, 0.95, 0.7, 0.8], heading=0.3, offset=(0.2, -0.1))
    _, objects = replay(plan)
    assert rates(objects, plan.dt)[1].max() < 1.5
    assert plan.largest_robot_acceleration < 4.0


@pytest.mark.parametrize("limit, value", [
    ("max_object_acceleration", 0.3),
    ("max_object_speed", 0.4),
    ("max_robot_acceleration", 0.6),
    ("max_robot_speed", 0.5),
])
def test_a_path_beyond_a_limit_is_refused_at_the_first_step_that_breaks_it(
        planner, limit, value):
    free = planner.path(TIMES, POSITIONS, DEPTHS)
    with pytest.raises(PathLimitError, match=rf"^at t = [0-9.]+: .* beyond {limit} ") as caught:
        planner.path(TIMES, POSITIONS, DEPTHS, **{limit: value})
    error = caught.value
    assert isinstance(error, ValueError)
    assert error.limit == limit and error.maximum == value and error.needed > value
    assert f"{error.time:.6g}" in str(error)
    # The refusal names the first step of the unlimited plan that breaks the limit.
    points = free.formations.astype(np.float64) if "robot" in limit else free.simulated
    speed, acceleration = rates(points, free.dt)
    values = speed if limit.endswith("speed") else acceleration
    worst = values.reshape(len(values), -1).max(axis=1)
    step = int(np.argmax(worst > value))
    assert error.time == pytest.approx(free.times[min(step, len(free.times) - 1)])
    assert (error.robot is None) == ("object" in limit)
    assert error.needed == pytest.approx(worst[step], rel=1e-3)


def test_the_same_waypoints_in_half_the_time_break_the_acceleration_limit(planner):
    """Halving the times quadruples every acceleration: the spline's peak passes the limit."""
    quick = [t / 2 for t in TIMES]
    with pytest.raises(PathLimitError, match="max_object_acceleration 1$"):
        planner.path(quick, POSITIONS, DEPTHS, max_object_acceleration=1.0)


def test_per_robot_limits_name_the_robot_that_breaks_its_own(planner):
    free = planner.path(TIMES, POSITIONS, DEPTHS)
    fastest = np.linalg.norm(free.velocities.astype(np.float64), axis=2).max(axis=0)
    limits = fastest * 1.01
    slow = int(np.argmin(fastest))
    limits[slow] = 0.5 * fastest[slow]
    with pytest.raises(PathLimitError, match=f"robot {slow} needs a speed"):
        planner.path(TIMES, POSITIONS, DEPTHS, max_robot_speed=limits)
    planner.path(TIMES, POSITIONS, DEPTHS, max_robot_speed=fastest * 1.01)


@pytest.mark.parametrize("arguments, message", [
    (dict(max_robot_speed=0.0), "max_robot_speed must be a positive number or 5 of them"),
    (dict(max_robot_acceleration=[1.0, 2.0]), "max_robot_acceleration must be a positive"),
    (dict(max_object_speed=-1.0), "max_object_speed must be a positive number or None"),
    (dict(max_object_acceleration=math.inf), "max_object_acceleration must be a positive"),
    (dict(heading=[0.0, 1.0]), "heading must be a finite number or 3 of them"),
    (dict(start=PENTAGON[:4]), "start must have 5 points, one per robot"),
])
def test_bad_limits_headings_and_starts_are_refused(planner, arguments, message):
    with pytest.raises(ValueError, match=message):
        planner.path(TIMES, POSITIONS, DEPTHS, **arguments)


def test_a_turning_route_turns_the_team_with_its_heading(planner):
    headings = [0.0, 0.5, 1.0]
    plan = planner.path(TIMES, POSITIONS, DEPTHS, heading=headings, **LIMITS)
    robots, _ = assert_drivable(plan, LIMITS)
    for t, heading in zip(TIMES, headings):
        k = int(round(t / plan.dt))
        assert abs(team_heading(robots[k]) - heading) < 1e-3
    turned = np.array([team_heading(f) for f in robots])
    assert np.all(np.diff(turned) > -1e-4)  # the team turns one way, smoothly
    assert np.allclose(plan.headings, turned, atol=1e-3)
    assert plan.heading == plan.headings[0]  # the one heading of a plan before turning routes


def test_a_path_starts_from_the_team_as_it_stands(planner):
    """A team that no planner placed: a turned, drawn-in copy of the sheet with its robots
    nudged. The path starts from it exactly, with the object where it holds it."""
    rng = np.random.default_rng(3)
    shape = 0.72 * (PENTAGON - PENTAGON.mean(axis=0)) + rng.normal(0, 0.03, PENTAGON.shape)
    start = np.float32(shape @ rotation(0.25).T + [1.2, 1.0])
    held = trelkit.solve(HOLD, PENTAGON, start).selected.po.astype(np.float64)
    plan = planner.path(TIMES, POSITIONS, DEPTHS, start=start, **LIMITS)
    assert np.array_equal(plan.formations[0], start)
    robots, objects = assert_drivable(plan, LIMITS)
    assert np.allclose(objects[0], held, atol=1e-6)
    assert abs(plan.headings[0] - team_heading(start)) < 1e-9
    # After the first waypoint the path is the one asked for.
    for t, xy, depth in list(zip(TIMES, POSITIONS, DEPTHS))[1:]:
        k = int(round(t / plan.dt))
        assert np.allclose(plan.planned[k], [*xy, HOLD - depth], atol=1e-6)


def test_a_start_that_holds_nothing_is_refused(planner):
    spread = np.float32(1.5 * (PENTAGON - PENTAGON.mean(axis=0)))
    with pytest.raises(ValueError, match="^the start formation holds the object on no stable"):
        planner.path(TIMES, POSITIONS, DEPTHS, start=spread)


@pytest.mark.parametrize("where", [(59.0, -40.0), (300.0, -300.0)])  # 100 extents away
def test_a_team_far_from_the_origin_drives_the_same_path(where):
    """Sheet and path moved so that the team's centroid stands far from the origin: the plan
    meets the same limits with the same figures, to the rounding of positions there."""
    shift = np.array(where) - POSITIONS.mean(axis=0)
    near = Planner(HOLD, PENTAGON, min_spacing=0.2).path(TIMES, POSITIONS, DEPTHS,
                                                         heading=[0.0, 0.3, 0.6], **LIMITS)
    far = Planner(HOLD, PENTAGON + np.float32(shift), min_spacing=0.2).path(
        TIMES, POSITIONS + shift, DEPTHS, heading=[0.0, 0.3, 0.6], **LIMITS)
    robots, _ = assert_drivable(far, LIMITS)
    assert np.linalg.norm(robots.mean(axis=1)[0] - where) < 1.0
    # Positions there are float32 with a spacing of `ulp`: formations may differ by a few of
    # them (the free directions follow the rounding) and accelerations, second differences of
    # positions over dt^2, by up to 4 ulp / dt^2.
    ulp = float(np.spacing(np.float32(max(abs(w) for w in where))))
    assert np.allclose(far.formations - np.float32(shift), near.formations,
                       atol=1e-4 * near.extent + 10 * ulp)
    for name, slack in (("largest_robot_speed", 2 * ulp / far.dt),
                        ("largest_object_speed", 2 * ulp / far.dt),
                        ("largest_robot_acceleration", 4 * ulp / far.dt**2),
                        ("largest_object_acceleration", 4 * ulp / far.dt**2)):
        assert getattr(far, name) == pytest.approx(getattr(near, name), abs=slack + 0.01), name


# ------------------------------------------------------------------------------------------
# The command line


def run(capsys, *argv):
    status = cli.main(list(argv))
    out, err = capsys.readouterr()
    return status, out, err


@pytest.fixture
def files(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "sheet.csv").write_text("\n".join(f"{x},{y}" for x, y in PENTAGON) + "\n")
    rows = [f"{t},{x},{y},{d}" for t, (x, y), d in zip(TIMES, POSITIONS, DEPTHS)]
    (tmp_path / "way.csv").write_text("t,x,y,depth\n" + "\n".join(rows) + "\n")
    return tmp_path


def test_plan_path_options_round_trip_to_the_python_plan(capsys, files, planner):
    start = planner.place((0.1, 0.0), 0.8, centroid=(1.0, 1.0), heading=0.1).formation
    (files / "team.csv").write_text("x,y\n" + "\n".join(f"{x!r},{y!r}" for x, y in
                                                         start.tolist()) + "\n")
    status, _, err = run(capsys, "plan", "path", "--sheet", "sheet.csv", "--hold-height", "1.2",
                         "--min-spacing", "0.2", "--waypoints", "way.csv", "-o", "run.json",
                         "--heading", "5.7,20,40", "--start", "team.csv",
                         "--max-robot-speed", "1", "--max-robot-acceleration", "1.5",
                         "--max-object-speed", "0.7", "--max-object-acceleration", "1",
                         "--summary", "plan.json")
    assert status == 0, err
    assert "robots up to speed" in err
    plan = planner.path(TIMES, POSITIONS, DEPTHS, heading=np.radians([5.7, 20, 40]),
                        start=start, **LIMITS)
    summary = json.loads((files / "plan.json").read_text())
    assert summary == json.loads(json.dumps(plan.to_dict()))
    assert summary["limits"] == LIMITS
    assert summary["largest_robot_acceleration"] <= 1.5
    assert summary["heading_end"] == pytest.approx(math.radians(40))
    # The scenario replays the plan's own velocities.
    status, _, err = run(capsys, "simulate", "run.json", "-o", "path.csv")
    assert status == 0, err
    with open(files / "path.csv", newline="") as stream:
        rows = list(csv.DictReader(stream))
    replayed = np.array([[float(row[c]) for c in "xyz"] for row in rows])
    assert np.allclose(replayed, plan.simulated, atol=1e-6)
    assert not any(row["jump"] or row["error"] for row in rows)


@pytest.mark.parametrize("extra, status, message", [
    (["--max-object-acceleration", "0.1"], cli.EXIT_NO_SOLUTION,
     r"^trelkit plan path: error: at t = 0: the object needs an acceleration of "
     r"[0-9.]+, beyond max_object_acceleration 0.1$"),
    (["--heading", "0,10"], cli.EXIT_BAD_INPUT, "--heading takes one value or 3"),
    (["--max-robot-speed", "0"], cli.EXIT_BAD_INPUT, "argument --max-robot-speed"),
    (["--summary", "-"], cli.EXIT_BAD_INPUT, "cannot both go to standard output"),
    (["--start", "sheet4.csv"], cli.EXIT_BAD_INPUT,
     "sheet4.csv: start must have 5 points, one per robot"),
])
def test_plan_path_refusals_are_one_line(capsys, files, extra, status, message):
    (files / "sheet4.csv").write_text("0,0\n1,0\n1,1\n0,1\n")
    code, out, err = run(capsys, "plan", "path", "--sheet", "sheet.csv", "--hold-height", "1.2",
                         "--waypoints", "way.csv", *extra)
    assert code == status
    assert len(err.strip().splitlines()) == 1
    assert re.search(message, err.strip())
    assert out == ""
