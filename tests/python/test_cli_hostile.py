"""Hostile input files and hostile standard outputs: every subcommand answers with one line on
stderr and a documented status, never a traceback.

Each input option of each subcommand gets a valid file, then the same file spoilt in each of the
ways below; a byte-order mark or Windows line ends must change nothing.
"""

import json
import os
import re
import subprocess
import sys

import numpy as np
import pytest
from trel_fixtures import QUAD_HOLD_HEIGHT, QUAD_SHEET, drawn_in
import trelkit
from trelkit import cli, planning, scenario

PACKAGE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(trelkit.__file__)))

TEAM = drawn_in(QUAD_SHEET, 0.85, angle=0.2, shift=(3.0, -2.0))
PROBLEM = {"hold_height": QUAD_HOLD_HEIGHT, "sheet": QUAD_SHEET.tolist(),
           "formation": TEAM.tolist()}
RUN = {"hold_height": QUAD_HOLD_HEIGHT, "sheet": QUAD_SHEET.tolist(),
       "initial_formation": TEAM.tolist(), "dt": 0.1,
       "motion": [{"steps": 3, "velocity": [0.1, 0.0]}]}
PENTAGON = np.float32([[0, 0], [2.2, 0.1], [2.6, 1.7], [1.1, 2.5], [-0.4, 1.5]])


def points_csv(points):
    return "x,y\n" + "".join(f"{x!r},{y!r}\n" for x, y in points.tolist())


PLACE = ["plan", "place", "--hold-height", "1.2", "--offset", "0.1,0", "--depth", "0.8"]
PATH = ["plan", "path", "--hold-height", "1.2"]
WORKSPACE = ["plan", "workspace", "--hold-height", "1.2", "--levels", "1", "--resolution", "3",
             "--plot", "ws.png"]
# Each input option: the valid file, and the command with FILE where the file goes (the other
# inputs are valid files of the fixture).
SLOTS = {
    "solve SCENARIO": (json.dumps(PROBLEM), ["solve", "FILE"]),
    "solve --sheet": (points_csv(QUAD_SHEET), ["solve", "problem.json", "--sheet", "FILE"]),
    "solve --formation": (points_csv(TEAM), ["solve", "problem.json", "--formation", "FILE"]),
    "simulate SCENARIO": (json.dumps(RUN), ["simulate", "FILE"]),
    "plan place --sheet": (points_csv(PENTAGON), PLACE + ["--sheet", "FILE"]),
    "plan path --sheet": (points_csv(PENTAGON), PATH + ["--sheet", "FILE", "--waypoints",
                                                        "way.csv"]),
    "plan path --waypoints": ("t,x,y,depth\n0,1,1,0.8\n0.2,1.05,1,0.8\n",
                              PATH + ["--sheet", "pentagon.csv", "--waypoints", "FILE"]),
    "plan workspace --sheet": (points_csv(PENTAGON), WORKSPACE + ["--sheet", "FILE"]),
}
NUMBER = re.compile(r"(?<![\w.])-?\d+(\.\d+)?(e-?\d+)?")


def first_number(replacement):
    return lambda text: NUMBER.sub(replacement, text, count=1).encode()


DEEP = "[" * 100_000 + "]" * 100_000
# How each valid file is spoilt, and the words of the one-line message (None: as the valid
# file, status and output alike).
SPOILT = {
    "byte-order mark": (lambda text: b"\xef\xbb\xbf" + text.encode(), None),
    "CRLF line ends": (lambda text: text.replace("\n", "\r\n").encode(), None),
    "UTF-16": (lambda text: text.encode("utf-16"), "is not UTF-8 text"),
    "NUL byte": (first_number(lambda m: m.group(0) + "\0"), ""),
    "NaN literal": (first_number(lambda m: "NaN"), ""),
    "Infinity literal": (first_number(lambda m: "Infinity"), ""),
    "-Infinity literal": (first_number(lambda m: "-Infinity"), ""),
    "beyond float32": (first_number(lambda m: "1e39"), ""),
    "integer of 5000 digits": (first_number(lambda m: "9" * 5000), ""),
    "nested 100,000 deep": (lambda text: DEEP.encode(), "nested too deeply"),
    "nested deep in an object": (lambda text: ('{"sheet": ' + DEEP + "}").encode(), ""),
    "empty": (lambda text: b"", ""),
    "binary": (lambda text: bytes(range(256)) * 4, "is not UTF-8 text"),
    "a string": (lambda text: b'"sheet"', ""),
    "null": (lambda text: b"null", ""),
    "an empty object": (lambda text: b"{}", ""),
    "an empty list": (lambda text: b"[]", ""),
    "wrong element types": (lambda text: b'[[1, "a"], [true, 2], [null, {}]]', ""),
    "a number": (lambda text: b"42", ""),
}
CASES = [(slot, spoilt) for slot in SLOTS for spoilt in SPOILT]


@pytest.fixture(autouse=True)
def in_tmp(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "problem.json").write_text(json.dumps(PROBLEM))
    (tmp_path / "pentagon.csv").write_text(points_csv(PENTAGON))
    (tmp_path / "way.csv").write_text(SLOTS["plan path --waypoints"][0])
    return tmp_path


def run(capsys, slot, content):
    text, argv = SLOTS[slot]
    with open("input.file", "wb") as stream:
        stream.write(content)
    status = cli.main([a if a != "FILE" else "input.file" for a in argv])
    out, err = capsys.readouterr()
    return status, out, err


@pytest.mark.parametrize("slot, spoilt", CASES, ids=[f"{a}: {b}" for a, b in CASES])
def test_a_spoilt_input_file_is_one_line_with_status_2(capsys, slot, spoilt):
    if slot.startswith("plan workspace"):
        pytest.importorskip("matplotlib")
    text = SLOTS[slot][0]
    spoil, message = SPOILT[spoilt]
    valid = run(capsys, slot, text.encode())
    assert valid[0] in (0, 4) and "Traceback" not in valid[2], valid
    status, out, err = run(capsys, slot, spoil(text))
    assert "Traceback" not in err
    if message is None:
        assert (status, out) == valid[:2]
        return
    assert (status, out) == (cli.EXIT_BAD_INPUT, ""), err
    assert err.count("\n") == 1 and "error: input.file: " in err and message in err, err


@pytest.mark.parametrize("command", [["solve", "FILE"], ["simulate", "FILE"]])
def test_a_team_too_large_for_memory_is_one_line_with_status_1(tmp_path, capsys, command):
    # 40,000 robots: the engine refuses the working tables of n^2 entries before allocating.
    angles = np.linspace(0.0, 2.0 * np.pi, 40_000, endpoint=False)
    sheet = np.stack([np.cos(angles), np.sin(angles)], axis=1)
    doc = {"hold_height": 1.0, "sheet": sheet.tolist()}
    if command[0] == "solve":
        doc["formation"] = (0.8 * sheet).tolist()
    else:
        doc.update(initial_formation=(0.8 * sheet).tolist(),
                   motion=[{"steps": 1, "velocity": [0, 0]}])
    (tmp_path / "huge.json").write_text(json.dumps(doc))
    status = cli.main([command[0], "huge.json", "-o", "out.txt"])
    out, err = capsys.readouterr()
    assert (status, out) == (cli.EXIT_UNAVAILABLE, "")
    assert err.count("\n") == 1 and "error: out of memory" in err
    assert not (tmp_path / "out.txt").exists()


def test_a_step_count_beyond_the_cap_is_refused_before_the_run(tmp_path, capsys):
    assert scenario.MAX_STEPS == planning._MAX_PATH_STEPS  # simulate replays any planned path
    at_cap = dict(RUN, motion=[{"steps": scenario.MAX_STEPS - 1, "velocity": [0, 0]},
                               {"steps": 1, "velocity": [0, 0]}])
    (tmp_path / "run.json").write_text(json.dumps(at_cap))
    assert scenario.load_scenario("run.json").step_count == scenario.MAX_STEPS
    for steps in (scenario.MAX_STEPS + 1, 10**12):
        doc = dict(RUN, motion=[{"steps": 1, "velocity": [0, 0]},
                                {"steps": steps - 1, "velocity": [0, 0]}])
        (tmp_path / "run.json").write_text(json.dumps(doc))
        status = cli.main(["simulate", "run.json"])
        out, err = capsys.readouterr()
        assert (status, out) == (cli.EXIT_BAD_INPUT, "")
        assert err == (f"trelkit simulate: error: run.json: motion: {steps} steps in all, more "
                       f"than the {scenario.MAX_STEPS} a run may take\n")


# Standard output closed (`>&-`) or full (`>/dev/full`), and an output file on a full device.
OUTPUTS = [
    ("closed", ["solve", "problem.json"], "standard output is closed"),
    ("closed", ["simulate", "run.json"], "standard output is closed"),
    ("closed", ["demo", "--no-plot"], "standard output is closed"),
    ("closed", PLACE + ["--sheet", "pentagon.csv"], "standard output is closed"),
    ("full", ["solve", "problem.json", "--json"], "standard output: no space left on device"),
    ("full", ["simulate", "run.json"], "standard output: no space left on device"),
    ("full", ["demo", "--no-plot"], "standard output: no space left on device"),
    ("full", PATH + ["--sheet", "pentagon.csv", "--waypoints", "way.csv"],
     "standard output: no space left on device"),
    ("file", ["simulate", "run.json", "-o", "/dev/full"], "/dev/full: no space left on device"),
    ("file", ["solve", "problem.json", "-o", "/dev/full"], "/dev/full: no space left on device"),
]


@pytest.mark.skipif(not os.path.exists("/dev/full"), reason="needs /dev/full")
@pytest.mark.parametrize("stdout, argv, message", OUTPUTS,
                         ids=[f"{s} {' '.join(a[:2])}" for s, a, _ in OUTPUTS])
def test_an_output_that_fails_is_one_line_with_status_1(tmp_path, stdout, argv, message):
    (tmp_path / "run.json").write_text(json.dumps(RUN))
    env = dict(os.environ, PYTHONPATH=PACKAGE_DIR)
    with open("/dev/full" if stdout == "full" else os.devnull, "wb") as sink:
        result = subprocess.run(
            [sys.executable, "-m", "trelkit", *argv], cwd=tmp_path, env=env, stdout=sink,
            stderr=subprocess.PIPE, text=True,
            preexec_fn=(lambda: os.close(1)) if stdout == "closed" else None)
    assert result.returncode == cli.EXIT_UNAVAILABLE, result.stderr
    assert result.stderr.count("\n") == 1 and message in result.stderr, result.stderr


def test_with_standard_error_closed_messages_never_reach_standard_output(tmp_path):
    # Robot 1 is pulled away at step 2: a failed step, whose report has nowhere to go.
    velocity = [[0, 0]] * 4
    velocity[1] = [50, 50]
    doc = dict(RUN, motion=[{"steps": 1, "velocity": [0, 0]}, {"steps": 1, "velocity": velocity}])
    (tmp_path / "run.json").write_text(json.dumps(doc))
    env = dict(os.environ, PYTHONPATH=PACKAGE_DIR)
    result = subprocess.run([sys.executable, "-m", "trelkit", "simulate", "run.json"],
                            cwd=tmp_path, env=env, capture_output=True, text=True,
                            preexec_fn=lambda: os.close(2))
    assert result.returncode == cli.EXIT_FAILED_STEPS
    lines = result.stdout.splitlines()
    assert len(lines) == 1 + 3 and lines[0].startswith("step,t,x,y,z,")
    assert lines[3].split(",")[6] == "robot formation is infeasible for the sheet shape"
