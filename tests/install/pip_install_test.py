"""`pip install .` as a Python user does it, with the distribution's packages only.

Copies the source tree (without build trees) into WORK, makes a venv there with
--system-site-packages, runs `pip install --no-build-isolation --no-index` on the copy, and
then, from a directory outside every tree, imports trelkit, solves a problem, and runs the
installed `trelkit` command. The copy must be left as it was (the build happens out of tree).
Exits 77 (skipped) when the interpreter cannot make a venv.

Usage: pip_install_test.py SOURCE_DIR WORK_DIR
"""

import os
import shutil
import subprocess
import sys
import textwrap
from pathlib import Path

SKIP = 77

CHECK = textwrap.dedent(
    """
    import importlib.metadata, pathlib, sys
    import numpy as np
    import _trelkit, trelkit

    venv = pathlib.Path(sys.prefix).resolve()
    for module in (_trelkit, trelkit):
        where = pathlib.Path(module.__file__).resolve()
        assert venv in where.parents, f"{module.__name__} imported from {where}"
    package = pathlib.Path(trelkit.__file__).parent
    for name in ("__init__.pyi", "py.typed", "cli.py"):
        assert (package / name).is_file(), f"{name} not installed"
    assert importlib.metadata.version("trelkit") == trelkit.__version__
    meta = importlib.metadata.metadata("trelkit")
    assert "MIT" in (meta.get("License-Expression"), meta.get("License")), meta.get("License")

    # An equilateral sheet of circumradius 1 drawn in by 0.8: one stable branch, under the
    # centre, 0.6 below the holding height.
    angles = np.deg2rad([90.0, 210.0, 330.0])
    sheet = np.stack([np.cos(angles), np.sin(angles)], axis=1).astype(np.float32)
    solutions = trelkit.TrelFk(2.0, sheet).update_stable_solutions(sheet * np.float32(0.8))
    (branch,) = solutions.stable()
    np.testing.assert_allclose(branch.po, [0.0, 0.0, 1.4], atol=1e-4)
    # The derivatives' extension module is installed inside the package: drawing the team out
    # (robot i moving along s_i) raises the object at a / sqrt(1 - a^2) = 4/3.
    from trelkit import kinematics
    assert venv in pathlib.Path(kinematics._kinematics.__file__).resolve().parents
    d = kinematics.derivatives_of(trelkit.solve(2.0, sheet, sheet * np.float32(0.8)))
    np.testing.assert_allclose(d.object_velocity(sheet)[2], 4.0 / 3.0, rtol=1e-5)
    # So is the tracking controller's: held where it stands, the object stays put.
    from trelkit import tracking
    assert venv in pathlib.Path(tracking._tracking.__file__).resolve().parents
    control = trelkit.TrackingController(2.0, sheet, sheet * np.float32(0.8))
    here = np.tile([0.0, 0.0, 0.6], (11, 1))
    assert control.track(here, np.zeros((11, 3))).largest_error < 1e-5
    print("installed trelkit", trelkit.__version__, "solves:", branch)
    """
)


def run(command, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        print("failed:", " ".join(map(str, command)), file=sys.stderr)
        print(result.stdout, result.stderr, sep="\n", file=sys.stderr)
        sys.exit(1)
    return result.stdout


def files_below(root: Path) -> set:
    return {str(path.relative_to(root)) for path in root.rglob("*")}


def main() -> None:
    source, work = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)

    venv = work / "venv"
    made = subprocess.run(
        [sys.executable, "-m", "venv", "--system-site-packages", str(venv)],
        capture_output=True, text=True,
    )
    if made.returncode != 0 or not (venv / "bin" / "pip").exists():
        print(f"SKIP: {sys.executable} cannot make a venv with pip (on Debian: apt install "
              f"python3-venv): {made.stderr.strip()}")
        sys.exit(SKIP)
    python = venv / "bin" / "python"

    tree = work / "source"
    ignore = shutil.ignore_patterns("build", "build-*", ".git", "__pycache__", "*.egg-info",
                                    ".venv*")
    shutil.copytree(source, tree, ignore=ignore)
    env = dict(os.environ, PIP_DISABLE_PIP_VERSION_CHECK="1")
    env.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", "2")
    env.pop("PYTHONPATH", None)
    before = files_below(tree)
    run([python, "-m", "pip", "install", "--no-build-isolation", "--no-index", str(tree)],
        env=env, cwd=work)
    left = sorted(files_below(tree) - before)
    if left:
        print("pip install left files in the source tree:", *left[:20], sep="\n  ",
              file=sys.stderr)
        sys.exit(1)

    outside = work / "elsewhere"
    outside.mkdir()
    print(run([python, "-c", CHECK], env=env, cwd=outside), end="")

    scenario = outside / "problem.json"
    scenario.write_text(
        '{"hold_height": 2.0, "sheet": [[0, 1], [-0.8660254, -0.5], [0.8660254, -0.5]],'
        ' "formation": [[0, 0.8], [-0.69282032, -0.4], [0.69282032, -0.4]]}'
    )
    print(run([venv / "bin" / "trelkit", "solve", scenario.name], env=env, cwd=outside), end="")


if __name__ == "__main__":
    main()
