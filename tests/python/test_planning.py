"""The planner: placements that the engine confirms, targets sampled over random sheets,
unreachable targets, planned paths replayed by the fixed-step simulation, and `trelkit plan`."""

import concurrent.futures
import json
import math
import os
import re

import numpy as np
import pytest
import trelkit
from trelkit import Planner, UnreachableTargetError, cli
from trelkit.planning import OFFSET_UNREACHABLE, TOLERANCE, TOO_DEEP, TOO_SHALLOW
from trel_fixtures import PLANNER_HOLD, PLANNER_PENTAGON, rotation

HOLD = PLANNER_HOLD
PENTAGON = PLANNER_PENTAGON
PNG = b"\x89PNG\r\n\x1a\n"


@pytest.fixture(scope="module")
def planner():
    return Planner(HOLD, PENTAGON, min_spacing=0.2)


def team_frame(sheet, formation):
    """The formation's centroid and heading (the best-fitting turn of the centred sheet)."""
    f = np.asarray(formation, np.float64)
    s = np.asarray(sheet, np.float64)
    centre = f.mean(axis=0)
    u, _, vt = np.linalg.svd((s - s.mean(axis=0)).T @ (f - centre))
    turn = (u @ vt).T
    return centre, math.atan2(turn[1, 0], turn[0, 0])


def assert_lands(planner, placement, offset, depth, centroid, heading):
    """The engine, given the formation, holds the object at the target on the stable branch
    nearest it; the team stands where and as it was told, and keeps its spacing."""
    target = np.array([*(np.asarray(centroid) + rotation(heading) @ offset), HOLD - depth])
    found = trelkit.solve(HOLD, planner.sheet, placement.formation, reference=target)
    miss = np.linalg.norm(found.selected.po.astype(np.float64) - target)
    assert miss <= TOLERANCE * planner.extent, miss / planner.extent
    centre, turn = team_frame(planner.sheet, placement.formation)
    assert np.allclose(centre, centroid, atol=1e-5 * planner.extent)
    assert abs(math.remainder(turn - heading, 2 * math.pi)) < 1e-4
    assert trelkit.feasibility_margin(planner.sheet, placement.formation).margin > 0
    gaps = np.linalg.norm(placement.formation[:, None] - placement.formation[None], axis=2)
    assert gaps[np.triu_indices(len(gaps), 1)].min() >= planner.min_spacing * (1 - 1e-5)


@pytest.mark.parametrize("offset, depth, centroid, heading", [
    ((0.0, 0.0), 0.9, (0.0, 0.0), 0.0),
    ((0.3, -0.2), 0.8, (3.0, 2.0), 0.5),
    ((-0.4, 0.35), 0.7, (-10.0, 4.0), -2.0),
    ((0.1, 0.5), 1.05, (0.0, 0.0), math.pi),
    ((0.05, -0.05), 0.25, (1.0, 1.0), 1.0),  # shallow: a nearly stretched team
])
def test_a_placement_puts_the_object_on_target(planner, offset, depth, centroid, heading):
    placement = planner.place(offset, depth, centroid=centroid, heading=heading)
    assert_lands(planner, placement, np.array(offset), depth, centroid, heading)
    assert placement.miss <= TOLERANCE
    assert np.allclose(placement.offset, offset, atol=TOLERANCE * planner.extent)


def test_off_centre_targets_shape_the_team_robot_by_robot(planner):
    """No even draw-in holds the object at this offset: the formation is no scaled sheet."""
    placement = planner.place((0.4, -0.3), 0.8)
    shape = placement.formation - placement.formation.mean(axis=0)
    sheet = planner.sheet - planner.sheet.mean(axis=0)
    scale = float((shape * sheet).sum() / (sheet * sheet).sum())
    assert np.abs(shape - scale * sheet).max() > 0.05 * planner.extent


def random_sheet(rng, n):
    """A star-shaped polygon of n vertices around the origin, a few units across."""
    angles = np.sort(rng.uniform(0, 2 * np.pi, n))
    radii = rng.uniform(0.6, 1.4, n)
    return np.float32(np.stack([radii * np.cos(angles), radii * np.sin(angles)], axis=1) * 2)


def reachable_target(rng, sheet):
    """A target that some formation reaches: the object under a randomly shaped team."""
    while True:
        extent = float((sheet.max(axis=0) - sheet.min(axis=0)).max())
        draw_in = rng.uniform(0.45, 0.9)
        shape = (sheet - sheet.mean(axis=0)) * draw_in
        shape += rng.normal(0, 0.2 * (1 - draw_in) * extent, shape.shape)
        formation = np.float32(shape @ rotation(rng.uniform(-3, 3)).T + rng.normal(0, 3, 2))
        try:
            po = trelkit.solve(HOLD * 2, sheet, formation).selected.po.astype(np.float64)
        except trelkit.TrelError:
            continue
        centre, heading = team_frame(sheet, formation)
        return rotation(heading).T @ (po[:2] - centre), HOLD * 2 - po[2], centre, heading


@pytest.mark.parametrize("n", [4, 6])
def test_targets_sampled_over_random_sheets(n, record_property):
    """Most reachable targets are planned; every miss is the planner's own error, and the
    nearest target it names is one it reaches."""
    rng = np.random.default_rng(n)
    planned, failures = 0, []
    for _ in range(12):
        sheet = random_sheet(rng, n)
        planner = Planner(HOLD * 2, sheet)
        offset, depth, centre, heading = reachable_target(rng, sheet)
        try:
            placement = planner.place(offset, depth, centroid=centre, heading=heading)
        except UnreachableTargetError as error:
            failures.append(error)
            assert error.reason in (TOO_DEEP, TOO_SHALLOW, OFFSET_UNREACHABLE)
            nearest = error.nearest
            assert nearest is not None
            found = trelkit.solve(HOLD * 2, sheet, nearest.formation, reference=nearest.po)
            assert np.array_equal(found.selected.po, nearest.po)
            continue
        target = np.array([*(centre + rotation(heading) @ offset), HOLD * 2 - depth])
        found = trelkit.solve(HOLD * 2, sheet, placement.formation, reference=target)
        assert np.linalg.norm(found.selected.po - target) <= TOLERANCE * planner.extent
        planned += 1
    record_property("success_rate", planned / 12)
    assert planned + len(failures) == 12
    assert planned >= 8, [str(f) for f in failures]


@pytest.mark.parametrize("offset, depth, reason", [
    ((0.0, 0.0), 5.0, TOO_DEEP),
    ((0.0, 0.0), -0.1, TOO_SHALLOW),
    ((6.0, 0.0), 0.8, OFFSET_UNREACHABLE),
])
def test_an_unreachable_target_names_why_and_a_nearest_target_that_is_reachable(
        planner, offset, depth, reason):
    with pytest.raises(UnreachableTargetError) as caught:
        planner.place(offset, depth, centroid=(2.0, 1.0), heading=0.3)
    error = caught.value
    assert error.reason == reason
    assert str(error).startswith(f"target offset ({offset[0]:.6g}, {offset[1]:.6g}), depth "
                                 f"{depth:.6g} is {reason} for this sheet: the nearest "
                                 "reachable target is offset (")
    again = planner.place(error.nearest_offset, error.nearest_depth, centroid=(2.0, 1.0),
                          heading=0.3)
    assert_lands(planner, again, error.nearest_offset, error.nearest_depth, (2.0, 1.0), 0.3)


@pytest.mark.parametrize("arguments, message", [
    (dict(offset=(1.0, 2.0, 3.0), depth=0.8), "offset must be two finite numbers"),
    (dict(offset=(0.0, 0.0), depth=float("nan")), "depth must be a finite number"),
    (dict(offset=(0.0, 0.0), depth=0.8, heading=float("inf")), "heading must be a finite"),
    (dict(offset=(0.0, 0.0), depth=0.8, centroid=(1.0,)), "centroid must be two finite"),
])
def test_bad_targets_are_refused(planner, arguments, message):
    with pytest.raises(ValueError, match=message):
        planner.place(**arguments)


@pytest.mark.parametrize("arguments, message", [
    (dict(sheet=PENTAGON[:2]), "sheet must have at least 3 vertices"),
    (dict(min_spacing=2.0), "min_spacing leaves no room"),
    (dict(min_spacing=-1.0), "min_spacing must be 0 or more"),
    (dict(max_stretch=1.0), "max_stretch must lie between 0 and 1"),
])
def test_bad_planners_are_refused(arguments, message):
    arguments = dict(dict(hold_height=HOLD, sheet=PENTAGON), **arguments)
    with pytest.raises(ValueError, match=message):
        Planner(**arguments)


WAYPOINTS = dict(times=[0.0, 1.5, 3.0], positions=[[5.0, 1.0], [5.8, 1.3], [6.2, 2.0]],
                 depths=[0.8, 0.95, 0.7])


@pytest.fixture(scope="module")
def path_plan(planner):
    return planner.path(**WAYPOINTS, heading=0.4, offset=(0.15, -0.1))


def test_a_planned_path_replayed_by_the_fixed_step_simulation_follows_its_waypoints(
        planner, path_plan):
    plan = path_plan
    assert len(plan.times) == 91 and plan.velocities.shape == (90, 5, 2)
    simulation = trelkit.Simulation(HOLD, PENTAGON, plan.formations[0],
                                    po_initial=plan.planned[0], dt=plan.dt)
    path = [simulation.absolute_object_position]
    for velocity in plan.velocities:
        simulation.set_velocity(velocity)
        path.append(simulation.step().po)
    path = np.array(path, np.float64)
    assert np.array_equal(path, plan.simulated)
    # The planned path runs through the waypoints at their times.
    for t, xy, depth in zip(*WAYPOINTS.values()):
        k = int(round(t / plan.dt))
        assert np.allclose(plan.planned[k], [*xy, HOLD - depth], atol=1e-9)
    miss = np.linalg.norm(path - plan.planned, axis=1)
    assert miss.max() <= plan.tolerance == 1e-3 * planner.extent
    moves = np.linalg.norm(np.diff(path, axis=0), axis=1)
    assert moves.max() <= 2 * plan.planned_step
    assert plan.within_tolerance
    # The team carries the object at the offset asked for: its route is the path less it.
    assert np.allclose(plan.route + rotation(0.4) @ [0.15, -0.1], plan.planned[:, :2])


def test_a_path_scenario_round_trips_through_json(path_plan, tmp_path):
    from trelkit import running, scenario

    (tmp_path / "run.json").write_text(path_plan.scenario().to_json())
    replay = running.run(scenario.load_scenario(tmp_path / "run.json"))
    assert np.array_equal(replay.position_array(), path_plan.simulated.astype(np.float32))


@pytest.mark.parametrize("arguments, message", [
    (dict(WAYPOINTS, times=[0.0, 2.0, 1.0]), "waypoint times must rise strictly"),
    (dict(WAYPOINTS, times=[0.0]), "times must list at least two waypoints"),
    (dict(WAYPOINTS, depths=[0.8, 0.9]), r"depths must have shape \(3,\)"),
    (dict(WAYPOINTS, dt=0.0), "dt must be a positive number"),
])
def test_bad_waypoints_are_refused(planner, arguments, message):
    with pytest.raises(ValueError, match=message):
        planner.path(**arguments)


def test_a_path_through_an_unreachable_depth_names_the_time(planner):
    with pytest.raises(UnreachableTargetError, match=r"^at t = 0\.5\d*: target") as caught:
        planner.path([0.0, 1.0], [[0.0, 0.0], [0.2, 0.0]], [0.9, 3.0], dt=0.25)
    assert caught.value.reason == TOO_DEEP and caught.value.time == 0.5


def test_the_workspace_holds_the_even_draw_in_and_explains_the_rest(planner):
    space = planner.workspace((0.6, 0.8), 2, (-1.0, 1.0), (-1.0, 1.0), 5)
    assert space.reachable.shape == (2, 5, 5) and space.depths[0] > space.depths[1]
    for k, natural in enumerate(space.natural):
        nearest = np.unravel_index(np.argmin(np.hypot(*np.meshgrid(
            space.xs - natural[0], space.ys - natural[1]))), (5, 5))
        assert space.reachable[k][nearest]
    assert set(space.reasons[~space.reachable]) <= {TOO_DEEP, TOO_SHALLOW, OFFSET_UNREACHABLE}
    assert (space.reasons[space.reachable] == "").all()
    assert 0 < space.reachable_fraction < 1


SQUARE = np.float32([[0, 0], [2, 0], [2, 2], [0, 2]])


@pytest.mark.parametrize("sheet, spacing, levels, resolution", [
    (PENTAGON, 0.2, 2, 9),  # the continuation stalls at cells a fresh plan reaches
    (PENTAGON, 0.0, 1, 7),
    (SQUARE, 0.3, 2, 6),
], ids=["pentagon spaced", "pentagon", "square spaced"])
def test_the_workspace_refuses_only_what_place_refuses(sheet, spacing, levels, resolution):
    planner = Planner(HOLD, sheet, min_spacing=spacing)
    space = planner.workspace(levels=levels, resolution=resolution, progress=False)
    refused = list(zip(*np.nonzero(~space.reachable)))
    assert refused and space.reachable.any()
    for k, j, i in refused:
        with pytest.raises(UnreachableTargetError) as caught:
            planner.place((space.xs[i], space.ys[j]), space.depths[k])
        assert caught.value.reason == space.reasons[k, j, i]


@pytest.mark.parametrize("make", [concurrent.futures.ProcessPoolExecutor,
                                  concurrent.futures.ThreadPoolExecutor],
                         ids=["processes", "threads"])
def test_the_workspace_on_an_executor_is_the_serial_map(planner, make):
    arguments = dict(levels=3, resolution=6, progress=False)
    serial = planner.workspace(**arguments)
    assert serial.reachable.any() and not serial.reachable.all()
    seen = []
    with make(max_workers=2) as executor:
        spread = planner.workspace(**dict(arguments, progress=lambda *p: seen.append(p)),
                                   executor=executor)
    assert spread == serial
    assert (spread.reasons == serial.reasons).all()
    assert seen == [(36, 108), (72, 108), (108, 108)]  # a depth at a time


def test_a_failing_worker_cancels_the_depths_not_started(planner):
    class Refusing(concurrent.futures.Executor):
        def __init__(self):
            self.futures = []

        def submit(self, fn, *args, **kwargs):
            future = concurrent.futures.Future()
            if not self.futures:
                future.set_exception(RuntimeError("worker lost"))
            self.futures.append(future)
            return future

    executor = Refusing()
    with pytest.raises(RuntimeError, match="worker lost"):
        planner.workspace(levels=3, resolution=3, progress=False, executor=executor)
    assert [f.cancelled() for f in executor.futures] == [False, True, True]


# ------------------------------------------------------------------------------------------
# The command line


def run(capsys, *argv):
    status = cli.main(list(argv))
    out, err = capsys.readouterr()
    return status, out, err


@pytest.fixture()
def sheet_file(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "sheet.csv").write_text(
        "x,y\n" + "".join(f"{x!r},{y!r}\n" for x, y in PENTAGON.tolist()))
    return "sheet.csv"


def test_plan_place_writes_a_formation_that_solve_reads(capsys, sheet_file):
    common = ["--sheet", sheet_file, "--hold-height", "1.2"]
    status, out, err = run(capsys, "plan", "place", *common, "--offset", "0.3,-0.2",
                           "--depth", "0.8", "--centroid", "3,2", "--heading", "30",
                           "-o", "team.csv")
    assert (status, out) == (0, "") and "taut cables" in err
    status, out, _ = run(capsys, "solve", *common, "--formation", "team.csv", "--json",
                         "--reference", "3,2,0")
    chosen = json.loads(out)["selected"]
    po = np.array(json.loads(out)["branches"][chosen]["po"])
    target = np.array([3, 2]) + rotation(math.radians(30)) @ [0.3, -0.2]
    assert np.allclose(po, [*target, 0.4], atol=TOLERANCE * 3)


def test_plan_path_writes_a_scenario_that_simulate_replays(capsys, sheet_file, tmp_path):
    pytest.importorskip("matplotlib")
    (tmp_path / "way.csv").write_text("t,x,y,depth\n0,0,0,0.8\n1,0.5,0.2,0.9\n")
    status, _, err = run(capsys, "plan", "path", "--sheet", sheet_file, "--hold-height", "1.2",
                         "--waypoints", "way.csv", "-o", "run.json", "--plot", "plan.png")
    assert status == 0 and "within the tolerance" in err
    assert (tmp_path / "plan.png").read_bytes().startswith(PNG)
    status, out, _ = run(capsys, "simulate", "run.json")
    rows = out.splitlines()[1:]
    assert status == 0 and len(rows) == 31
    last = [float(v) for v in rows[-1].split(",")[2:5]]
    assert np.allclose(last, [0.5, 0.2, 1.2 - 0.9], atol=3e-3)


def test_plan_workspace_draws_its_picture(capsys, sheet_file, tmp_path):
    pytest.importorskip("matplotlib")
    status, out, _ = run(capsys, "plan", "workspace", "--sheet", sheet_file, "--hold-height",
                         "1.2", "--levels", "1", "--resolution", "3", "--plot", "ws.png")
    assert status == 0 and "of the offsets reachable" in out
    assert (tmp_path / "ws.png").read_bytes().startswith(PNG)


def read_workspace_csv(text):
    import csv
    import io

    rows = list(csv.DictReader(io.StringIO(text)))
    reachable = np.array([row["reachable"] == "1" for row in rows])
    return rows, reachable, [row["reason"] for row in rows]


def read_workspace_json(text):
    doc = json.loads(text)
    rows = [{"x": x, "y": y, "depth": d} for d in doc["depths"] for y in doc["ys"]
            for x in doc["xs"]]
    return rows, np.ravel(doc["reachable"]), list(np.ravel(doc["reasons"]))


@pytest.mark.parametrize("output, read", [
    ("ws.csv", read_workspace_csv), ("ws.json", read_workspace_json),
    ("WS.JSON", read_workspace_json), ("ws.txt", read_workspace_csv), ("-", read_workspace_csv),
])
def test_plan_workspace_writes_the_grid_without_a_picture(capsys, sheet_file, tmp_path,
                                                          output, read):
    status, out, err = run(capsys, "plan", "workspace", "--sheet", sheet_file, "--hold-height",
                           "1.2", "--min-spacing", "0.2", "--levels", "2", "--resolution", "4",
                           "-o", output)
    assert status == 0 and "of the offsets reachable" in err
    text = out if output == "-" else (tmp_path / output).read_text()
    assert out == ("" if output != "-" else text)
    rows, reachable, reasons = read(text)
    space = Planner(HOLD, PENTAGON, min_spacing=0.2).workspace(levels=2, resolution=4,
                                                               progress=False)
    assert len(rows) == space.reachable.size == 32
    assert (reachable == space.reachable.ravel()).all() and reachable.any()
    assert reasons == list(space.reasons.ravel())
    cells = space.cells()
    for row, cell in zip(rows, cells):
        assert [float(row[key]) for key in ("depth", "x", "y")] == list(cell[2:5])
    written = [] if output == "-" else [output]
    assert sorted(os.listdir(tmp_path)) == sorted(["sheet.csv", *written])


@pytest.mark.parametrize("argv, status, message", [
    (["workspace"], cli.EXIT_BAD_INPUT,
     "trelkit plan workspace: error: give --plot, -o or both"),
    (["place", "--offset", "0,0", "--depth", "5"], cli.EXIT_NO_SOLUTION,
     "trelkit plan place: error: target offset (0, 0), depth 5 is too deep for this sheet: "
     "the nearest reachable target is offset ("),
    (["place", "--offset", "0,0", "--depth", "0.8", "-o", "missing/team.csv"],
     cli.EXIT_UNAVAILABLE, "trelkit plan place: error: missing/team.csv: "),
    (["place", "--offset", "0", "--depth", "0.8"], cli.EXIT_BAD_INPUT,
     "trelkit plan place: error: argument --offset: '0' is not two finite numbers x,y"),
    (["path", "--waypoints", "way.csv"], cli.EXIT_BAD_INPUT,
     "trelkit plan path: error: way.csv: waypoint times must rise strictly"),
    (["workspace", "--plot", "ws.png", "--contraction", "0.9,1.5"], cli.EXIT_BAD_INPUT,
     "trelkit plan workspace: error: contractions must lie in (0, 1)"),
])
def test_plan_errors_are_one_line(capsys, sheet_file, tmp_path, argv, status, message):
    (tmp_path / "way.csv").write_text("0,0,0,0.8\n0,1,0,0.8\n")
    got, out, err = run(capsys, "plan", argv[0], "--sheet", sheet_file, "--hold-height", "1.2",
                        *argv[1:])
    assert (got, out) == (status, "")
    assert err.count("\n") == 1 and err.startswith(message), err
    assert not (tmp_path / "missing").exists()


@pytest.mark.parametrize("mode", ["place", "path", "workspace"])
def test_plan_help_shows_an_example(capsys, mode):
    with pytest.raises(SystemExit) as exit_info:
        cli.main(["plan", mode, "--help"])
    assert exit_info.value.code == 0
    out = capsys.readouterr().out
    assert out.startswith(f"usage: trelkit plan {mode}")
    assert out.split("example:\n", 1)[1].lstrip().startswith(f"trelkit plan {mode}")


def test_placements_list_their_other_branches_as_the_engine_finds_them():
    """An ellipse whose even draw-in holds the object at either end: a target raised above one
    end is ambiguous, and a default solve selects the other end unless asked otherwise."""
    angles = 2 * np.pi * np.arange(8) / 8 + 0.1
    sheet = np.float32(np.stack([2.5 * np.cos(angles), 1.3 * np.sin(angles)], axis=1))
    planner = Planner(2.4, sheet)
    drawn = trelkit.solve(2.4, sheet, 0.8 * sheet)
    ends = [b for b in drawn.branches if b.stable]
    assert len(ends) == 2
    for end in ends:
        target = (float(end.po[0]), float(end.po[1])), 2.4 - float(end.po[2]) - 0.02
        placement = planner.place(*target)
        solved = trelkit.solve(2.4, sheet, placement.formation)
        assert not placement.unique and len(placement.others) == len(solved.stable) - 1
        selected = solved.selected.po
        expected = (placement.po if placement.default_selects_planned
                    else placement.others[placement.default_choice].po)
        assert np.array_equal(selected, expected)
        for other in placement.others:
            assert other.distance == pytest.approx(
                np.linalg.norm(other.po.astype(np.float64) - placement.po), abs=1e-6)
        asked = planner.place(*target, unambiguous=True)
        assert asked.miss <= TOLERANCE
        if asked.default_selects_planned:
            assert np.array_equal(trelkit.solve(2.4, sheet, asked.formation).selected.po, asked.po)


def test_plan_place_warns_of_other_branches_and_its_csv_names_the_planned_one(
        capsys, tmp_path, monkeypatch):
    """The ellipse whose ends both hold the object: `solve` of the written CSV selects the
    planned end by the CSV's reference line, where the floor under the centroid would not;
    the same formation as a plain x,y file still reads, with the floor as the reference."""
    monkeypatch.chdir(tmp_path)
    angles = 2 * np.pi * np.arange(8) / 8 + 0.1
    sheet = np.float32(np.stack([2.5 * np.cos(angles), 1.3 * np.sin(angles)], axis=1))
    (tmp_path / "sheet.csv").write_text(
        "x,y\n" + "".join(f"{x!r},{y!r}\n" for x, y in sheet.tolist()))
    end = next(b for b in trelkit.solve(2.4, sheet, 0.8 * sheet).branches if b.stable)
    common = ["--sheet", "sheet.csv", "--hold-height", "2.4"]
    status, out, err = run(capsys, "plan", "place", *common, "--offset",
                           f"{float(end.po[0])!r},{float(end.po[1])!r}", "--depth",
                           repr(2.4 - float(end.po[2]) - 0.02), "-o", "team.csv")
    assert (status, out) == (0, "")
    assert "warning: the formation holds the object on 1 other stable branch(es)" in err
    assert "the default reference selects another" in err
    lines = (tmp_path / "team.csv").read_text().splitlines()
    assert lines[0].startswith("# reference: ") and lines[1] == "x,y"
    planned = np.array([float(v) for v in lines[0][len("# reference: "):].split(",")])
    status, out, _ = run(capsys, "solve", *common, "--formation", "team.csv", "--json")
    doc = json.loads(out)
    assert np.allclose(doc["branches"][doc["selected"]]["po"], planned, atol=1e-6)
    (tmp_path / "plain.csv").write_text("\n".join(lines[1:]) + "\n")
    status, out, _ = run(capsys, "solve", *common, "--formation", "plain.csv", "--json")
    doc = json.loads(out)
    assert not np.allclose(doc["branches"][doc["selected"]]["po"], planned, atol=1e-3)


@pytest.mark.parametrize("value", [
    (0.1, -0.2), [1, 2], (3.4028234663852886e38, -1e-45), np.array([0.1, 59.000001]),
    np.float32([0.3, -40.0]), (0.1, np.float64(0.2)), np.array([1, 2]),
])
def test_pairs_convert_as_the_general_conversion_does(value):
    """Targets and centroids given as plain pairs take a short cut; it rounds as the general
    conversion of every other array-like does."""
    from trelkit import arrays
    from trelkit.plan_values import _finite_pair
    expected = arrays.real_array("offset", value).astype(np.float64)
    assert _finite_pair("offset", value).tobytes() == expected.tobytes()


@pytest.mark.parametrize("value, error, message", [
    ((float("nan"), 0.0), ValueError, "offset must be two finite numbers"),
    ((float("inf"), 0.0), ValueError, "offset must be two finite numbers"),
    ((1e39, 0.0), ValueError, "offset holds 1e+39, beyond the float32 range"),
    (np.array([1e39, 0.0]), ValueError, "offset holds 1e+39, beyond the float32 range"),
    ((10**400, 0), TypeError, "offset must hold real numbers"),
    (np.ma.array([1.0, 2.0], mask=[1, 0]), ValueError, "offset is a masked array"),
    ((1.0, 2.0, 3.0), ValueError, "offset must be two finite numbers"),
])
def test_pairs_out_of_range_are_refused_in_words(value, error, message):
    from trelkit.plan_values import _finite_pair
    with pytest.raises(error, match=re.escape(message)):
        _finite_pair("offset", value)
