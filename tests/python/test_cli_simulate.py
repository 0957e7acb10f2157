"""The command line's simulate subcommand, scenario checks, and outputs that are all or nothing."""

import csv
import io
import json
import os
import signal
import subprocess
import sys

import numpy as np
import pytest
from trel_fixtures import QUAD_HOLD_HEIGHT, QUAD_SHEET, drawn_in, infeasible
import trelkit
from trelkit import atomic, cli, plotting, scenario

PACKAGE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(trelkit.__file__)))

TEAM = drawn_in(QUAD_SHEET, 0.85, angle=0.2, shift=(3.0, -2.0))
VELOCITY = (0.5, -0.25)
STEPS, DT = 12, 0.05


def fixed_step(**changes):
    scenario = {
        "hold_height": QUAD_HOLD_HEIGHT,
        "sheet": QUAD_SHEET.tolist(),
        "initial_formation": TEAM.tolist(),
        "dt": DT,
        "motion": [{"steps": STEPS, "velocity": list(VELOCITY)}],
    }
    scenario.update(changes)
    return scenario


def manual(formations):
    return {"hold_height": QUAD_HOLD_HEIGHT, "sheet": QUAD_SHEET.tolist(),
            "formations": [f.tolist() for f in formations]}


def simulate(tmp_path, capsys, scenario, *options):
    (tmp_path / "scenario.json").write_text(json.dumps(scenario))
    status = cli.main(["simulate", "scenario.json", *options])
    out, err = capsys.readouterr()
    return status, out, err


def rows(text):
    return list(csv.DictReader(io.StringIO(text)))


@pytest.fixture(autouse=True)
def in_tmp(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)


def test_a_translating_team_carries_the_object_along_unchanged(tmp_path, capsys):
    status, out, err = simulate(tmp_path, capsys, fixed_step())
    assert (status, err) == (0, "")  # no progress bar when stderr is not a terminal
    path = rows(out)
    assert [int(r["step"]) for r in path] == list(range(STEPS + 1))
    start = np.array([float(path[0][k]) for k in "xyz"])
    for row in path:
        t = float(row["t"])
        assert t == pytest.approx(int(row["step"]) * DT, rel=1e-6)
        moved = start + np.array([VELOCITY[0] * t, VELOCITY[1] * t, 0.0])
        np.testing.assert_allclose([float(row[k]) for k in "xyz"], moved, atol=1e-4)
        assert row["taut_cables"] == path[0]["taut_cables"] and row["error"] == ""


def test_path_csv_carries_double_precision_times_and_every_robots_position(tmp_path, capsys):
    # 47 steps of 0.1: in float32 the last time would read 4.7000003.
    status, out, _ = simulate(tmp_path, capsys, fixed_step(dt=0.1, motion=[
        {"steps": 47, "velocity": [[0.5, -0.25], [0.5, -0.25], [0.5, -0.25], [0.6, -0.25]]}]))
    assert status == 0
    path = rows(out)
    assert list(path[0])[-8:] == [f"robot{i}_{a}" for i in range(4) for a in "xy"]
    assert [r["t"] for r in path[::10]] == ["0", "1", "2", "3", "4"] and path[47]["t"] == "4.7"
    for k in (0, 47):
        robots = np.array([float(path[k][f"robot{i}_{a}"]) for i in range(4) for a in "xy"])
        t = 0.1 * k
        moved = TEAM + t * np.array([[0.5, -0.25]] * 3 + [[0.6, -0.25]])
        np.testing.assert_allclose(robots.reshape(4, 2), moved, atol=1e-4)


def test_failed_steps_give_status_4_and_the_whole_path(tmp_path, capsys):
    # Robot 1 walks away: after a while the team can no longer hold the sheet.
    away = [[0, 0], [5.0, 5.0], [0, 0], [0, 0]]
    status, out, err = simulate(tmp_path, capsys, fixed_step(motion=[
        {"steps": 10, "velocity": away}]), "-o", "path.csv")
    assert (status, out) == (cli.EXIT_FAILED_STEPS, "")
    path = rows((tmp_path / "path.csv").read_text())
    failed = [int(r["step"]) for r in path if r["error"]]
    assert len(path) == 11 and failed and failed == list(range(failed[0], 11))
    assert err.splitlines()[-1] == f"{len(failed)} of 10 steps failed"


def test_a_rigid_turn_keeps_the_team_shape_and_the_object_depth(tmp_path, capsys):
    turn = fixed_step(motion=[{"steps": 30, "travel": [0.0, 0.0], "turn_rate": 1.0}], dt=0.01)
    status, out, _ = simulate(tmp_path, capsys, turn, "-o", "path.csv")
    assert (status, out) == (0, "")
    path = rows((tmp_path / "path.csv").read_text())
    z = np.array([float(r["z"]) for r in path])
    # Turning in place changes neither the team's shape nor the sag of the sheet: the object
    # keeps its height and turns about the team's centroid, by the team's angle.
    np.testing.assert_allclose(z, z[0], atol=1e-4)
    offset = np.array([[float(r["x"]), float(r["y"])] for r in path]) - TEAM.mean(axis=0)
    np.testing.assert_allclose(np.hypot(*offset.T), np.hypot(*offset[0]), atol=1e-4)
    turned = np.unwrap(np.arctan2(offset[:, 1], offset[:, 0])) - np.arctan2(*offset[0][::-1])
    np.testing.assert_allclose(turned, np.arange(31) * 0.01, atol=1e-4)


def test_manual_run_reports_a_failed_formation_and_goes_on(tmp_path, capsys):
    shifts = [TEAM + np.float32(0.1 * k) for k in range(5)]
    shifts[2] = infeasible(shifts[2])
    status, out, err = simulate(tmp_path, capsys, manual(shifts))
    assert status == cli.EXIT_FAILED_STEPS
    failed, summary = err.splitlines()
    assert failed.startswith("formation 2 failed: robot formation is infeasible for the sheet "
                             "shape; robots 0 and 1 stand ")
    assert summary == "1 of 5 formations failed"
    path = rows(out)
    assert "t" not in path[0]
    # The CSV keeps the engine's message; the reason goes to stderr.
    infeasible_message = "robot formation is infeasible for the sheet shape"
    assert [r["error"] for r in path] == ["", "", infeasible_message, "", ""]
    assert path[2]["x"] == path[2]["taut_cables"] == ""
    # After the failure the run picks up the same branch, moved with the team.
    np.testing.assert_allclose(float(path[3]["x"]) - float(path[1]["x"]), 0.2, atol=1e-4)


def test_a_team_that_cannot_start_is_a_solver_error(tmp_path, capsys):
    status, out, err = simulate(tmp_path, capsys,
                                fixed_step(initial_formation=infeasible(TEAM).tolist()),
                                "-o", "path.csv")
    assert status == cli.EXIT_NO_SOLUTION and out == ""
    assert err.count("\n") == 1
    assert "error: robot formation is infeasible for the sheet shape; robots 0 and 1" in err
    assert not (tmp_path / "path.csv").exists()


@pytest.mark.parametrize(
    "changes, message",
    [
        ({"motion": [{"steps": 3, "velocity": [[0, 0]] * 3}]},
         "motion[0].velocity: has 3 velocities, but the team has 4 robots"),
        ({"motion": [{"steps": -1, "velocity": [0, 0]}]},
         "motion[0].steps: expected a whole number of steps, got -1"),
        ({"motion": [{"steps": 2}]}, "motion[0]: missing 'velocity'"),
        ({"motion": [{"steps": 2, "velocity": [0, "fast"]}]},
         "motion[0].velocity[1]: expected a number, got the text 'fast'"),
        ({"initial_formation": [[0, 0]] * 5},
         "initial_formation: has 5 points, but the sheet has 4 vertices"),
        ({"dt": 0}, "dt: must be positive, got 0.0"),
        ({"simulation": "continuous"}, "simulation: expected 'fixed_step' or 'manual'"),
        ({"po_initial": [1, 2]}, "po_initial: expected [x, y, z], got a list of 2"),
    ],
)
def test_bad_scenarios_name_the_place_in_the_file(tmp_path, capsys, changes, message):
    status, out, err = simulate(tmp_path, capsys, fixed_step(**changes))
    assert (status, out) == (cli.EXIT_BAD_INPUT, "")
    assert err.count("\n") == 1 and f"scenario.json: {message}" in err


def test_pictures_of_a_run(tmp_path, capsys):
    pytest.importorskip("matplotlib")
    pytest.importorskip("PIL")
    status, _, _ = simulate(tmp_path, capsys, fixed_step(), "-o", "p.csv", "--plot", "p.png",
                            "--gif", "p.gif")
    assert status == 0
    assert (tmp_path / "p.png").read_bytes().startswith(b"\x89PNG")
    assert (tmp_path / "p.gif").read_bytes().startswith(b"GIF8")
    assert sorted(os.listdir(tmp_path)) == ["p.csv", "p.gif", "p.png", "scenario.json"]


def test_a_failed_drawing_leaves_no_file_and_keeps_an_old_one(tmp_path, capsys, monkeypatch):
    pytest.importorskip("matplotlib")

    def broken_save(figure, path, suffix):
        with open(path, "wb") as stream:
            stream.write(b"half a picture")
        raise OSError(28, "No space left on device")

    monkeypatch.setattr(plotting, "save", broken_save)
    (tmp_path / "old.png").write_bytes(b"old picture")
    for target in ("new.png", "old.png"):
        status, _, err = simulate(tmp_path, capsys, fixed_step(), "-o", "p.csv", "--plot", target)
        assert status == cli.EXIT_UNAVAILABLE
        assert err.strip().endswith(f"{target}: no space left on device")
    assert (tmp_path / "old.png").read_bytes() == b"old picture"
    assert sorted(os.listdir(tmp_path)) == ["old.png", "p.csv", "scenario.json"]


def test_outputs_are_checked_before_the_run(tmp_path, capsys):
    status, out, err = simulate(tmp_path, capsys, fixed_step(), "-o", "no/such/dir/p.csv")
    assert (status, out) == (cli.EXIT_UNAVAILABLE, "")
    assert "no/such/dir/p.csv: no such directory" in err


def test_atomic_path_replaces_only_on_success(tmp_path):
    target = tmp_path / "out.txt"
    atomic.write_text(target, "first")
    with pytest.raises(RuntimeError):
        with atomic.atomic_path(target) as temporary:
            with open(temporary, "w") as stream:
                stream.write("second, unfinished")
            raise RuntimeError("interrupted")
    assert target.read_text() == "first"
    assert os.listdir(tmp_path) == ["out.txt"]
    assert (target.stat().st_mode & 0o777) == 0o666 & ~_umask()


def _umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def test_a_missing_pillow_is_reported_before_the_run(tmp_path, capsys, monkeypatch):
    real = cli.importlib.util.find_spec
    monkeypatch.setattr(cli.importlib.util, "find_spec",
                        lambda name, *args: None if name == "PIL" else real(name, *args))
    status, out, err = simulate(tmp_path, capsys, fixed_step(), "-o", "p.csv", "--gif", "p.gif")
    assert (status, out) == (cli.EXIT_UNAVAILABLE, "")
    assert "needs Pillow; on Debian: apt install python3-pil" in err
    assert sorted(os.listdir(tmp_path)) == ["scenario.json"]


def test_an_interrupted_run_to_standard_output_leaves_the_rows_done(tmp_path):
    long_run = fixed_step(motion=[{"steps": scenario.MAX_STEPS, "velocity": [0.001, 0.0]}])
    (tmp_path / "scenario.json").write_text(json.dumps(long_run))
    env = dict(os.environ, PYTHONPATH=PACKAGE_DIR)
    # Unbuffered bytes: communicate() reads the pipe itself, so whatever a buffered reader had
    # read ahead beyond the first lines would be missing from what it returns.
    child = subprocess.Popen([sys.executable, "-m", "trelkit", "simulate", "scenario.json"],
                             cwd=tmp_path, env=env, bufsize=0, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
    try:
        first = [child.stdout.readline() for _ in range(11)]  # the header and 10 steps
        child.send_signal(signal.SIGINT)
        rest, err = child.communicate(timeout=60)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert child.returncode == 130 and b"Traceback" not in err
    done = rows(b"".join(first + [rest]).decode())
    assert 10 <= len(done) < scenario.MAX_STEPS + 1
    assert [int(row["step"]) for row in done] == list(range(len(done)))  # whole rows, in order
    assert all(row["error"] == "" and row["z"] != "" for row in done)


def test_help_states_the_step_cap_and_how_the_path_is_written(capsys):
    with pytest.raises(SystemExit):
        cli.main(["simulate", "--help"])
    text = " ".join(capsys.readouterr().out.split())
    assert f"A run takes at most {scenario.MAX_STEPS} steps (as many as 'plan path' writes)" in text
    assert "goes out row by row" in text and "an interrupted run leaves the steps done" in text
