"""What the command line does to whatever already sits at an output path.

Regular files and new paths are replaced atomically, symbolic links are followed and their
target replaced, special files (here a FIFO) are written in place and never replaced, `-` is
standard output, and every path problem is one line with status 1 before any work.
"""

import json
import os
import stat
import threading

import pytest
from trel_fixtures import QUAD_HOLD_HEIGHT, QUAD_SHEET, drawn_in
from trelkit import atomic, cli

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
