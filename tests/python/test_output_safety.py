"""What the command line does to whatever already sits at an output path.

Regular files and new paths are replaced atomically, symbolic links are followed and their
target replaced, special files (here a FIFO) are written in place and never replaced, `-` is
standard output, and every path problem is one line with status 1 before any work: an
output that names an input or another output, through any link, is such a problem. Pictures
reach a FIFO through a temporary file, and no temporary file outlives SIGTERM or Ctrl-C.
"""

import json
import os
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time

import pytest
from trel_fixtures import QUAD_HOLD_HEIGHT, QUAD_SHEET, drawn_in
import trelkit
from trelkit import atomic, cli, scenario

PACKAGE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(trelkit.__file__)))

TEAM = drawn_in(QUAD_SHEET, 0.85, angle=0.2, shift=(3.0, -2.0))
SCENARIO = {
    "hold_height": QUAD_HOLD_HEIGHT,
    "sheet": QUAD_SHEET.tolist(),
    "initial_formation": TEAM.tolist(),
    "dt": 0.1,
    "motion": [{"steps": 3, "velocity": [0.1, 0.0]}],
}


@pytest.fixture(autouse=True)
def in_tmp(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "run.json").write_text(json.dumps(SCENARIO))


def simulate(capsys, output):
    status = cli.main(["simulate", "run.json", "-o", output])
    out, err = capsys.readouterr()
    return status, out, err


def expected_csv(capsys):
    status, out, _ = simulate(capsys, "-")
    assert status == 0 and out.startswith("step,t,x,y,z,")
    return out


def test_a_regular_file_is_replaced_whole_and_keeps_its_mode(tmp_path, capsys):
    target = tmp_path / "path.csv"
    target.write_text("old")
    target.chmod(0o640)
    inode = target.stat().st_ino
    assert simulate(capsys, "path.csv")[0] == 0
    assert target.read_text() == expected_csv(capsys)
    assert target.stat().st_ino != inode  # a new file was renamed onto the path
    assert stat.S_IMODE(target.stat().st_mode) == 0o640
    assert sorted(os.listdir(tmp_path)) == ["path.csv", "run.json"]


@pytest.mark.parametrize("dangling", [False, True])
def test_a_symbolic_link_is_followed_and_its_target_replaced(tmp_path, capsys, dangling):
    (tmp_path / "data").mkdir()
    real = tmp_path / "data" / "real.csv"
    if not dangling:
        real.write_text("old")
    (tmp_path / "link.csv").symlink_to(os.path.join("data", "real.csv"))
    assert simulate(capsys, "link.csv")[0] == 0
    assert (tmp_path / "link.csv").is_symlink()
    assert os.readlink(tmp_path / "link.csv") == os.path.join("data", "real.csv")
    assert real.read_text() == expected_csv(capsys)
    assert os.listdir(tmp_path / "data") == ["real.csv"]


def test_a_fifo_is_written_in_place_and_stays_a_fifo(tmp_path, capsys):
    fifo = tmp_path / "pipe"
    os.mkfifo(fifo)
    received = []

    def read():
        with open(fifo, encoding="utf-8") as stream:
            received.append(stream.read())

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    status, out, err = simulate(capsys, "pipe")
    reader.join(timeout=30)
    if reader.is_alive():  # the command never opened the FIFO: release the reader
        os.close(os.open(fifo, os.O_WRONLY))
        reader.join()
    assert (status, out, err) == (0, "", "")
    assert received == [expected_csv(capsys)]
    assert stat.S_ISFIFO(fifo.lstat().st_mode)
    assert sorted(os.listdir(tmp_path)) == ["pipe", "run.json"]


def test_a_picture_reaches_a_fifo_through_a_temporary_file(tmp_path, capsys):
    pytest.importorskip("matplotlib")
    fifo = tmp_path / "pipe.png"
    os.mkfifo(fifo)
    received = []

    def read():
        with open(fifo, "rb") as stream:
            received.append(stream.read())

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    status = cli.main(["simulate", "run.json", "-o", "path.csv", "--plot", "pipe.png"])
    reader.join(timeout=30)
    if reader.is_alive():
        os.close(os.open(fifo, os.O_WRONLY))
        reader.join()
    assert status == 0, capsys.readouterr().err
    assert received[0].startswith(b"\x89PNG\r\n\x1a\n")
    assert stat.S_ISFIFO(fifo.lstat().st_mode)
    assert sorted(os.listdir(tmp_path)) == ["path.csv", "pipe.png", "run.json"]


@pytest.mark.parametrize("write", [
    lambda: atomic.write_text("path.csv", "new"),
    lambda: atomic.check_writable("path.csv"),
], ids=["output", "probe"])
def test_ctrl_c_just_after_a_temporary_file_is_made_leaves_no_file(tmp_path, monkeypatch, write):
    # The signal lands between the file's creation and the moment its name is known to the
    # code that removes it, as it can when the process is preempted right there.
    real = tempfile.mkstemp

    def made_then_interrupted(*args, **kwargs):
        made = real(*args, **kwargs)
        signal.raise_signal(signal.SIGINT)
        return made

    (tmp_path / "path.csv").write_text("old")
    monkeypatch.setattr(tempfile, "mkstemp", made_then_interrupted)
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    try:
        with pytest.raises(KeyboardInterrupt):
            write()
    finally:
        signal.signal(signal.SIGINT, previous)
    assert sorted(os.listdir(tmp_path)) == ["path.csv", "run.json"]
    assert (tmp_path / "path.csv").read_text() == "old"
    assert signal.getsignal(signal.SIGINT) is previous


def test_a_fifo_behind_a_symbolic_link_is_written_in_place(tmp_path):
    fifo = tmp_path / "pipe"
    os.mkfifo(fifo)
    (tmp_path / "link").symlink_to("pipe")
    with atomic.atomic_path("link") as destination:
        assert destination == str(fifo)
    atomic.check_writable("link")
    assert stat.S_ISFIFO(fifo.lstat().st_mode)


def test_dash_is_standard_output(capsys):
    status, out, err = simulate(capsys, "-")
    assert (status, err) == (0, "")
    assert out.count("\n") == 1 + 3 + 1


@pytest.mark.parametrize(
    "argv, message",
    [
        (["simulate", "run.json", "-o", "adir"], "adir: is a directory"),
        (["simulate", "run.json", "--plot", "adir"], "adir: is a directory"),
        (["simulate", "run.json", "--gif", "adir"], "adir: is a directory"),
        (["simulate", "run.json", "-o", "dirlink"], "dirlink: is a directory"),
        (["simulate", "run.json", "-o", "no/such/p.csv"], "no/such/p.csv: no such directory"),
        (["simulate", "run.json", "-o", "afile/p.csv"], "afile/p.csv: no such directory"),
        (["simulate", "run.json", "--plot", "-"], "-: this output cannot go to standard output"),
        (["solve", "run.json", "-o", "adir"], "adir: is a directory"),
        (["solve", "run.json", "--plot", "adir"], "adir: is a directory"),
        (["demo", "--no-plot", "--save-scenario", "adir"], "adir: is a directory"),
        (["demo", "--plot", "adir"], "adir: is a directory"),
        # Found before the input file is even read.
        (["simulate", "missing.json", "-o", "adir"], "adir: is a directory"),
    ],
)
def test_output_path_problems_are_one_line_with_status_1_before_any_work(
    tmp_path, capsys, argv, message
):
    (tmp_path / "adir").mkdir()
    (tmp_path / "dirlink").symlink_to("adir")
    (tmp_path / "afile").write_text("")
    before = sorted(os.listdir(tmp_path))
    status = cli.main(argv)
    out, err = capsys.readouterr()
    assert (status, out) == (cli.EXIT_UNAVAILABLE, "")
    assert err.count("\n") == 1 and message in err
    assert sorted(os.listdir(tmp_path)) == before
    assert os.listdir(tmp_path / "adir") == []


def test_a_directory_that_refuses_new_files_is_found_by_the_probe(tmp_path, monkeypatch):
    # Root may write anywhere by permission bits, yet a directory such as /proc still refuses
    # new files: only creating one tells. Simulated here by a refusing mkstemp.
    def refuse(*args, **kwargs):
        raise PermissionError(13, "Permission denied")

    monkeypatch.setattr(atomic.tempfile, "mkstemp", refuse)
    with pytest.raises(atomic.OutputError, match="^x.png: permission denied$"):
        atomic.check_writable("x.png")


# Every subcommand with its input options (a file each, named as the option) and its output
# options; the other arguments only need to parse, since an output that would destroy an input
# is refused before anything is read.
INPUT_FILES = {"SCENARIO": "run.json", "--sheet": "sheet.csv", "--formation": "team.csv",
               "--waypoints": "way.csv"}
COMMANDS = {
    "solve": (["solve", "run.json", "--sheet", "sheet.csv", "--formation", "team.csv"],
              ["SCENARIO", "--sheet", "--formation"], ["-o", "--plot"]),
    "simulate": (["simulate", "run.json"], ["SCENARIO"], ["-o", "--plot", "--gif"]),
    "plan place": (["plan", "place", "--sheet", "sheet.csv", "--hold-height", "5", "--offset",
                    "0,0", "--depth", "1"], ["--sheet"], ["-o", "--plot"]),
    "plan path": (["plan", "path", "--sheet", "sheet.csv", "--hold-height", "5", "--waypoints",
                   "way.csv"], ["--sheet", "--waypoints"], ["-o", "--plot"]),
    "plan workspace": (["plan", "workspace", "--sheet", "sheet.csv", "--hold-height", "5"],
                       ["--sheet"], ["-o", "--plot"]),
    "demo": (["demo"], [], ["--plot", "--gif", "--save-scenario"]),
}
SAME_FILE = [
    (command, output, source, link)
    for command, (_, inputs, outputs) in COMMANDS.items()
    for output in outputs for source in inputs for link in ("same path", "hard link", "symlink")
] + [(command, output, None, "link loop")
     for command, (_, _, outputs) in COMMANDS.items() for output in outputs]


@pytest.mark.parametrize("command, output, source, link", SAME_FILE,
                         ids=[" ".join(filter(None, case)) for case in SAME_FILE])
def test_an_output_that_names_an_input_is_refused_before_any_work(
    tmp_path, capsys, command, output, source, link
):
    (tmp_path / "sheet.csv").write_text("0,0\n10,1\n11,9\n1,8\n")
    (tmp_path / "team.csv").write_text("\n".join(f"{x},{y}" for x, y in TEAM.tolist()) + "\n")
    (tmp_path / "way.csv").write_text("t,x,y,depth\n0,5,4,1\n1,5.2,4,1\n")
    if link == "link loop":
        os.symlink("loop.b", "loop.a")
        os.symlink("loop.a", "loop.b")
        target, message = "loop.a", "loop.a: symbolic link loop"
    else:
        name = INPUT_FILES[source]
        target = {"same path": name, "hard link": "alias", "symlink": "alias"}[link]
        if link == "hard link":
            os.link(name, "alias")
        elif link == "symlink":
            os.symlink(name, "alias")
        message = f"{target}: {output} names the same file as the input {source}"
    files = {p.name: (p.lstat().st_ino, p.read_bytes() if p.is_file() and not p.is_symlink()
                      else None) for p in tmp_path.iterdir()}
    status = cli.main(COMMANDS[command][0] + [output, target])
    out, err = capsys.readouterr()
    assert (status, out) == (cli.EXIT_UNAVAILABLE, "")
    assert err.count("\n") == 1 and message in err, err
    assert {p.name: (p.lstat().st_ino, p.read_bytes() if p.is_file() and not p.is_symlink()
                     else None) for p in tmp_path.iterdir()} == files


@pytest.mark.parametrize("argv", [
    ["solve", "run.json", "-o", "out.png", "--plot", "out.png"],
    ["simulate", "run.json", "-o", "./out.gif", "--gif", "out.gif"],
    ["demo", "--plot", "out.png", "--save-scenario", "out.png"],
])
def test_two_outputs_to_one_file_are_refused(tmp_path, capsys, argv):
    status = cli.main(argv)
    out, err = capsys.readouterr()
    assert (status, out) == (cli.EXIT_UNAVAILABLE, "")
    assert err.count("\n") == 1 and "names the same file as the output" in err
    assert sorted(os.listdir(tmp_path)) == ["run.json"]


def test_one_special_file_may_be_input_and_output(capsys):
    # A terminal or /dev/null read and written is not a file replaced: only regular files count.
    status = cli.main(["solve", "/dev/null", "-o", "/dev/null"])
    assert status == cli.EXIT_BAD_INPUT and "/dev/null: malformed JSON" in capsys.readouterr().err


@pytest.mark.parametrize("signum", [signal.SIGTERM, signal.SIGINT], ids=["SIGTERM", "SIGINT"])
@pytest.mark.parametrize("output", ["-o", "--gif"])
def test_a_signal_removes_the_temporary_file_and_keeps_the_old_output(tmp_path, signum, output):
    if output == "--gif":
        pytest.importorskip("matplotlib")
        pytest.importorskip("PIL")
    # As long as a run may be (seconds): it cannot end before the signal, however loaded the
    # machine that runs this test.
    long_run = dict(SCENARIO, dt=0.001,
                    motion=[{"steps": scenario.MAX_STEPS, "velocity": [0.01, 0.0]}])
    (tmp_path / "run.json").write_text(json.dumps(long_run))
    name = {"-o": "path.csv", "--gif": "run.gif"}[output]
    (tmp_path / name).write_text("old")
    argv = ["simulate", "run.json", output, name]
    if output == "--gif":
        argv += ["-o", "path.csv"]
    env = dict(os.environ, PYTHONPATH=PACKAGE_DIR)
    child = subprocess.Popen([sys.executable, "-m", "trelkit", *argv], cwd=tmp_path, env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)

    def temporary():
        return [n for n in os.listdir(tmp_path) if n.startswith(f".{name}.") and ".tmp" in n]

    try:
        give_up = time.monotonic() + 60
        while not temporary() and child.poll() is None and time.monotonic() < give_up:
            time.sleep(0.01)
        assert temporary(), "the output's temporary file never appeared"
        child.send_signal(signum)
        _, err = child.communicate(timeout=60)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert child.returncode == 128 + signum
    assert "Traceback" not in err
    assert temporary() == []
    assert (tmp_path / name).read_text() == "old"
