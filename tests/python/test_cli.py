"""The command line: solve and demo, help texts, bad input files and solver errors."""

import json
import os
import subprocess
import sys

import numpy as np
import pytest
from trel_fixtures import (
    QUAD_HOLD_HEIGHT,
    QUAD_SHEET,
    UNSTABLE_FORMATION,
    UNSTABLE_HOLD_HEIGHT,
    UNSTABLE_SHEET,
    drawn_in,
    equilateral_sheet,
    infeasible,
)
import trelkit
from trelkit import cli

# Where trelkit and _trelkit were imported from, resolved before any test changes directory.
PACKAGE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(trelkit.__file__)))

RADIUS, DRAW_IN, HOLD = 2.0, 0.8, 3.0
TRIANGLE = equilateral_sheet(RADIUS)
TRIANGLE_TEAM = drawn_in(TRIANGLE, DRAW_IN, angle=0.3, shift=(4.0, -1.0))
QUAD_TEAM = drawn_in(QUAD_SHEET, 0.85, angle=0.2, shift=(3.0, -2.0))
PNG = b"\x89PNG\r\n\x1a\n"


def write_csv(path, points, header=True):
    lines = (["x,y"] if header else []) + [f"{x!r},{y!r}" for x, y in points.tolist()]
    path.write_text("\n".join(lines) + "\n")
    return str(path)


def write_json(path, value):
    path.write_text(json.dumps(value))
    return str(path)


def problem(sheet, team, hold):
    return {"hold_height": hold, "sheet": sheet.tolist(), "formation": team.tolist()}


def run(capsys, *argv):
    """Runs the command in-process: (status, stdout, stderr)."""
    status = cli.main(list(argv))
    out, err = capsys.readouterr()
    return status, out, err


@pytest.fixture(autouse=True)
def in_tmp(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    return tmp_path


def test_solve_prints_every_branch_and_marks_the_nearest_stable_one(tmp_path, capsys):
    sheet = write_csv(tmp_path / "sheet.csv", QUAD_SHEET)
    team = write_json(tmp_path / "team.json", QUAD_TEAM.tolist())
    status, out, err = run(capsys, "solve", "--sheet", sheet, "--formation", team,
                           "--hold-height", str(QUAD_HOLD_HEIGHT))
    assert (status, err) == (0, "")
    lines = out.splitlines()
    assert lines[0] == f"4 robots, holding height {QUAD_HOLD_HEIGHT:g}"
    rows = [line.split() for line in lines[2:-2]]
    marked = [row for row in rows if row[0] == "*"]
    assert len(marked) == 1 and marked[0][2] == "yes"
    stable = sum(1 for row in rows if "yes" in row)
    assert lines[-2].startswith(f"{len(rows)} branches, {stable} stable; * marks")
    assert lines[-1].startswith("closest pair: robots ") and "from overstretching" in lines[-1]


@pytest.mark.parametrize(
    "write",
    [
        lambda path, points: np.savetxt(path, points),  # space-separated, %.18e
        lambda path, points: np.savetxt(path, points, header="x y"),  # "# x y" comment
        lambda path, points: np.savetxt(path, points, delimiter="\t", fmt="%.9g"),
        lambda path, points: path.write_text("x y\n" + "".join(
            f"  {x!r}   {y!r}\n" for x, y in points.tolist())),  # plain header, ragged spaces
        lambda path, points: path.write_text("".join(
            f"{x!r}, {y!r}\n" for x, y in points.tolist())),  # comma and space
    ],
    ids=["savetxt", "savetxt-header", "tabs", "header", "comma-space"],
)
def test_point_files_may_be_whitespace_or_comma_separated(tmp_path, capsys, write):
    write(tmp_path / "sheet.txt", QUAD_SHEET.astype(np.float64))
    write(tmp_path / "team.txt", QUAD_TEAM.astype(np.float64))
    argv = ["solve", "--sheet", "sheet.txt", "--formation", "team.txt", "--hold-height",
            str(QUAD_HOLD_HEIGHT), "--json"]
    status, out, err = run(capsys, *argv)
    assert (status, err) == (0, "")
    doc = json.loads(out)
    np.testing.assert_array_equal(np.float32(doc["sheet"]), QUAD_SHEET)
    np.testing.assert_array_equal(np.float32(doc["formation"]), QUAD_TEAM)


@pytest.mark.parametrize("text, message", [
    ("0 0\n1\n", "line 2: expected 2 values (x, y), got 1"),
    ("0,0\n1,,2\n", "line 2: expected 2 values (x, y), got 3"),
    ("0 0\n1 two\n", "line 2: 'two' is not a number"),
])
def test_malformed_point_lines_name_the_line(tmp_path, capsys, text, message):
    write_json(tmp_path / "base.json", problem(QUAD_SHEET, QUAD_TEAM, QUAD_HOLD_HEIGHT))
    (tmp_path / "s.txt").write_text(text)
    status, _, err = run(capsys, "solve", "base.json", "--sheet", "s.txt")
    assert status == cli.EXIT_BAD_INPUT and err.count("\n") == 1 and f"s.txt: {message}" in err


def test_weight_adds_each_cables_tension(tmp_path, capsys):
    scenario = write_json(tmp_path / "p.json", problem(TRIANGLE, TRIANGLE_TEAM, HOLD))
    status, out, _ = run(capsys, "solve", scenario, "--json", "--weight", "9")
    (branch,) = json.loads(out)["branches"]
    depth = RADIUS * np.sqrt(1 - DRAW_IN**2)
    # Three equal cables of the sheet's radius carry a third of the weight each, vertically.
    np.testing.assert_allclose(branch["tension"], [3 * RADIUS / depth] * 3, rtol=1e-4)
    status, out, _ = run(capsys, "solve", scenario, "--weight", "9", "-o", "table.txt")
    assert (status, out) == (0, "")
    assert "tensions (weight 9)" in (tmp_path / "table.txt").read_text()


def test_solve_json_matches_the_analytic_triangle(tmp_path, capsys):
    scenario = write_json(tmp_path / "p.json", problem(TRIANGLE, TRIANGLE_TEAM, HOLD))
    status, out, _ = run(capsys, "solve", scenario, "--json")
    assert status == 0
    doc = json.loads(out)
    assert (len(doc["branches"]), doc["stable_count"], doc["selected"], doc["error"]) == (
        1, 1, 0, None)
    (branch,) = doc["branches"]
    depth = RADIUS * np.sqrt(1 - DRAW_IN**2)
    np.testing.assert_allclose(branch["po"][:2], TRIANGLE_TEAM.mean(axis=0), atol=1e-4)
    np.testing.assert_allclose([branch["po"][2], branch["depth"]], [HOLD - depth, depth],
                               atol=1e-4)
    assert branch["taut_cables"] == [0, 1, 2]
    assert sum(branch["multipliers"]) == pytest.approx(1.0, abs=1e-5)
    assert trelkit.Equilibria.from_dict(doc) == trelkit.solve(HOLD, TRIANGLE, TRIANGLE_TEAM)


def test_options_override_the_scenario_and_reference_picks_the_branch(tmp_path, capsys):
    scenario = write_json(tmp_path / "p.json", problem(QUAD_SHEET, QUAD_TEAM, 99.0))
    solve = ["solve", scenario, "--json", "--hold-height", str(QUAD_HOLD_HEIGHT)]
    status, out, _ = run(capsys, *solve)
    doc = json.loads(out)
    assert status == 0 and doc["hold_height"] == QUAD_HOLD_HEIGHT
    stable = [i for i, branch in enumerate(doc["branches"]) if branch["stable"]]
    assert len(stable) == 2
    for index in stable:
        reference = ",".join(map(str, doc["branches"][index]["po"]))
        _, out, _ = run(capsys, *solve, "--reference", reference)
        assert json.loads(out)["selected"] == index


def test_solve_draws_a_picture(tmp_path, capsys):
    pytest.importorskip("matplotlib")
    scenario = write_json(tmp_path / "p.json", problem(QUAD_SHEET, QUAD_TEAM, QUAD_HOLD_HEIGHT))
    status, _, err = run(capsys, "solve", scenario, "--plot", "quad.png")
    assert status == 0 and "quad.png" in err
    assert (tmp_path / "quad.png").read_bytes().startswith(PNG)
    assert set(os.listdir(tmp_path)) == {"p.json", "quad.png"}  # no temporary file left


@pytest.mark.parametrize(
    "files, argv, message",
    [
        ({}, ["base.json", "--sheet", "missing.csv"], "missing.csv: no such file"),
        ({"s.csv": "0,0\n1,abc\n"}, ["base.json", "--sheet", "s.csv"],
         "s.csv: line 2: 'abc' is not a number"),
        ({"s.csv": "0,0\n1,2,3\n"}, ["base.json", "--sheet", "s.csv"],
         "s.csv: line 2: expected 2 values (x, y), got 3"),
        ({"s.csv": "0,0\n1,nan\n2,2\n"}, ["base.json", "--sheet", "s.csv"],
         "s.csv: line 2: nan is not a finite single-precision number"),
        ({"s.csv": "0,0\n1,0\n"}, ["base.json", "--sheet", "s.csv"],
         "s.csv: a sheet needs at least 3 vertices, got 2"),
        ({"s.json": "[[0, 0], [1, 0], [1]]"}, ["base.json", "--sheet", "s.json"],
         "s.json: sheet[2]: expected [x, y], got a list of 1"),
        ({"f.csv": "0,0\n1,0\n"}, ["base.json", "--formation", "f.csv"],
         "f.csv: has 2 points, but the sheet has 4 vertices"),
        ({"p.json": '{"hold_height": 1,'}, ["p.json"], "p.json: malformed JSON at line 1"),
        ({"p.json": '{"hold_heigth": 1}'}, ["p.json"], "p.json: hold_heigth: unknown key"),
        ({"p.json": '{"hold_height": true}'}, ["p.json"],
         "p.json: hold_height: expected a number, got true"),
        ({"p.json": '{"hold_height": 1e39}'}, ["p.json"],
         "p.json: hold_height: 1e+39 is not a finite single-precision number"),
        ({"p.json": "[1, 2]"}, ["p.json"], "p.json: expected a JSON object, got a list of 2"),
        ({}, ["base.json", "--plot", "picture.txt"],
         "picture.txt: cannot draw a picture of type '.txt'"),
    ],
)
def test_bad_input_is_one_line_naming_the_file_with_status_2(
    tmp_path, capsys, files, argv, message
):
    if "--plot" in argv:
        pytest.importorskip("matplotlib")
    write_json(tmp_path / "base.json", problem(QUAD_SHEET, QUAD_TEAM, QUAD_HOLD_HEIGHT))
    for name, text in files.items():
        (tmp_path / name).write_text(text)
    status, out, err = run(capsys, "solve", *argv)
    assert status == cli.EXIT_BAD_INPUT
    assert out == ""
    assert err.count("\n") == 1 and message in err and "Traceback" not in err


@pytest.mark.parametrize(
    "sheet, team, hold, message, note, table",
    [
        # infeasible() pulls robot 1 away by (100, 100): farthest from robot 0, across the quad.
        (QUAD_SHEET, infeasible(QUAD_TEAM), QUAD_HOLD_HEIGHT,
         "robot formation is infeasible for the sheet shape", "robots 0 and 1 stand", False),
        (UNSTABLE_SHEET, UNSTABLE_FORMATION, UNSTABLE_HOLD_HEIGHT,
         "no stable TREL solution found", "negative multiplier", True),
        (equilateral_sheet(1.0), np.float32([[0, 0], [0.1, 0], [0.2, 0]]), 1.0,
         "no TREL solution found", "tried all 1 sets of 3, 4 or 5 taut cables", False),
    ],
)
def test_solver_errors_have_their_own_status_a_one_line_reason_and_still_draw_the_team(
    tmp_path, capsys, sheet, team, hold, message, note, table
):
    pytest.importorskip("matplotlib")
    scenario = write_json(tmp_path / "p.json", problem(sheet, team, hold))
    status, out, err = run(capsys, "solve", scenario, "--plot", "failed.png")
    assert status == cli.EXIT_NO_SOLUTION
    lines = err.splitlines()
    assert lines[0] == "picture written to failed.png"
    assert len(lines) == 2 and f"error: {message}; " in lines[1] and note in lines[1]
    assert (out != "") == table  # the unstable branches are still listed
    assert (tmp_path / "failed.png").read_bytes().startswith(PNG)
    _, out, _ = run(capsys, "solve", scenario, "--json")
    error = json.loads(out)["error"]
    assert error["message"] == message and note in error["notes"][0]


@pytest.mark.parametrize(
    "argv, message",
    [
        ([], "trelkit: error: the following arguments are required: COMMAND"),
        (["fly"], "trelkit: error: argument COMMAND: invalid choice: 'fly'"),
        (["solve", "--hold-height", "-1"],
         "trelkit solve: error: argument --hold-height: '-1' is not a positive number"),
        (["solve", "--weight", "heavy"],
         "trelkit solve: error: argument --weight: 'heavy' is not a number"),
        (["solve", "--reference", "1,2"],
         "trelkit solve: error: argument --reference: '1,2' is not three finite numbers x,y,z"),
        (["solve", "--bogus"], "trelkit: error: unrecognized arguments: --bogus"),
        (["simulate"], "trelkit simulate: error: the following arguments are required"),
        (["solve"], "trelkit solve: error: no sheet: give --sheet FILE or a scenario file"),
        # Numbers are taken in single precision: beyond its range they would be infinite.
        (["solve", "--hold-height", "1e39"], "trelkit solve: error: argument --hold-height: "
         "'1e39' is not a finite single-precision number"),
        (["solve", "--reference", "0,0,-1e39"],
         "trelkit solve: error: argument --reference: '0,0,-1e39' is not three finite numbers"),
        (["plan", "place", "--sheet", "s.csv", "--hold-height", "1", "--offset", "0,0",
          "--depth", "4e38"], "trelkit plan place: error: argument --depth: '4e38' is not a "
         "finite single-precision number"),
        (["plan", "path", "--sheet", "s.csv", "--hold-height", "3.5e38", "--waypoints", "w"],
         "trelkit plan path: error: argument --hold-height: '3.5e38' is not a finite "
         "single-precision number"),
        # Bounded work: each depth of a workspace is a panel and a grid of plans.
        (["plan", "workspace", "--sheet", "s.csv", "--hold-height", "1", "--plot", "w.png",
          "--levels", "1000000000"], "trelkit plan workspace: error: argument --levels: "
         "'1000000000' is not a whole number from 1 to 100"),
    ],
)
def test_usage_errors_are_one_line_with_status_2(capsys, argv, message):
    status, out, err = run(capsys, *argv)
    assert (status, out) == (cli.EXIT_BAD_INPUT, "")
    assert err.count("\n") == 1 and err.startswith(message), err


@pytest.mark.parametrize("command", ["solve", "simulate", "demo"])
def test_help_of_each_subcommand_shows_an_example_and_the_exit_statuses(capsys, command):
    with pytest.raises(SystemExit) as exit_info:
        cli.main([command, "--help"])
    assert exit_info.value.code == 0
    out = capsys.readouterr().out
    assert out.startswith(f"usage: trelkit {command}")
    example = out.split("example:\n", 1)[1].splitlines()[0]
    assert example.strip().startswith(f"trelkit {command if command != 'simulate' else 'demo'}")
    assert "4 a simulation finished, but some of its steps failed" in out


def test_demo_prints_its_table_and_draws_its_picture(tmp_path, capsys):
    pytest.importorskip("matplotlib")
    status, out, _ = run(capsys, "demo", "--save-scenario", "demo.json")
    assert status == 0
    assert out.startswith("5 robots, holding height 1.2")
    assert "0 steps failed" in out
    path_rows = [line.split() for line in out.splitlines() if line[:4].strip().isdigit()]
    assert [int(row[0]) for row in path_rows] == list(range(0, 151, 15))
    assert (tmp_path / "trelkit-demo.png").read_bytes().startswith(PNG)
    # The saved scenario is a valid input for `simulate`, starting where the demo starts.
    status, out, _ = run(capsys, "simulate", "demo.json")
    assert status == 0 and len(out.splitlines()) == 1 + 151


def test_module_entry_point(tmp_path):
    env = dict(os.environ, PYTHONPATH=PACKAGE_DIR)
    result = subprocess.run([sys.executable, "-m", "trelkit", "demo", "--no-plot"],
                            capture_output=True, text=True, env=env, cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    assert "* marks the stable branch nearest to (3, 2, 0)" in result.stdout
    assert os.listdir(tmp_path) == []


def test_path_table_shows_sampled_steps_the_last_one_and_every_failure():
    from trelkit import report

    nan = np.full(3, np.nan, np.float32)
    positions = [np.float32([i, 0, 1]) for i in range(5)]
    positions[3] = nan
    errors = [None, None, None, "no TREL solution found", None]
    text = report.path_table([0.0, 0.1, 0.2, 0.3, 0.4], positions, [(0, 1, 2)] * 5, errors, every=2)
    lines = text.splitlines()
    assert lines[0].split() == ["step", "t", "x", "y", "z", "taut", "cables"]
    assert [line.split()[0] for line in lines[1:]] == ["0", "2", "3", "4"]
    assert lines[3].split()[2:] == ["failed:", "no", "TREL", "solution", "found"]


def test_an_unexpected_fault_is_one_line_unless_debugging(tmp_path, capsys, monkeypatch):
    scenario = write_json(tmp_path / "p.json", problem(TRIANGLE, TRIANGLE_TEAM, HOLD))

    def fault(*args, **kwargs):
        raise ZeroDivisionError("float division by zero")

    monkeypatch.setattr(cli, "solve_or_fail", fault)
    monkeypatch.delenv(cli.DEBUG_VARIABLE, raising=False)
    status, out, err = run(capsys, "solve", scenario)
    assert (status, out) == (cli.EXIT_UNAVAILABLE, "")
    assert err == ("trelkit solve: error: unexpected ZeroDivisionError: float division by zero "
                   "(run 'trelkit --debug ...' or set TRELKIT_DEBUG=1 for the traceback)\n")
    with pytest.raises(ZeroDivisionError):
        cli.main(["--debug", "solve", scenario])
    monkeypatch.setenv(cli.DEBUG_VARIABLE, "1")
    with pytest.raises(ZeroDivisionError):
        cli.main(["solve", scenario])


def test_json_output_has_no_nan_or_infinity_literals():
    from trelkit import report

    text = report.dumps({"po": [1.5, float("inf"), float("nan")], "depth": -float("inf"),
                         "branches": [{"multipliers": [float("nan"), 0.25]}]})

    def refuse(literal):
        raise AssertionError(f"non-standard JSON literal {literal}")

    assert json.loads(text, parse_constant=refuse) == {
        "po": [1.5, None, None], "depth": None, "branches": [{"multipliers": [None, 0.25]}]}
