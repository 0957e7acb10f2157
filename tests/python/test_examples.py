"""Every script in examples/python runs to its end and draws its picture where it is told.

The scripts are what a researcher starts from, so each runs as a user would run it: a fresh
interpreter, the package under test on its path, and a temporary folder for the pictures (the
source tree is never written).
"""

from __future__ import annotations

import os
import subprocess
import sys
from pathlib import Path

import pytest

import trelkit

EXAMPLES = Path(__file__).resolve().parents[2] / "examples" / "python"

# Each script and the pictures it must leave in its folder.
PICTURES = {
    "solve_and_plot.py": ["problem.png"],
    "sweep.py": ["sweep.png"],
    "rigid_motion.py": ["rigid_motion.png"],
    "plan_and_replay.py": ["plan.png"],
}


def test_every_example_script_is_listed():
    assert sorted(p.name for p in EXAMPLES.glob("*.py")) == sorted(PICTURES)


@pytest.mark.parametrize("script", sorted(PICTURES))
def test_the_example_runs_and_draws_its_picture(script, tmp_path):
    package_parent = Path(trelkit.__file__).resolve().parents[1]
    env = dict(os.environ, MPLBACKEND="Agg", PYTHONDONTWRITEBYTECODE="1",
               PYTHONPATH=os.pathsep.join(
                   p for p in (str(package_parent), os.environ.get("PYTHONPATH")) if p))
    pictures = tmp_path / "pictures"
    done = subprocess.run([sys.executable, str(EXAMPLES / script), str(pictures)],
                          cwd=tmp_path, env=env, capture_output=True, text=True, timeout=300,
                          check=False)
    assert done.returncode == 0, done.stderr
    assert "failed" not in done.stdout or " 0 failed" in done.stdout, done.stdout
    for name in PICTURES[script]:
        picture = pictures / name
        assert picture.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n", name
    assert sorted(p.name for p in tmp_path.iterdir()) == ["pictures"]
